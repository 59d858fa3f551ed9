#include "kova/brain_lane/persona_classifier.h"

#include <limits>
#include <mutex>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/brain/vision_settings.h"
#include "kova/core/conversation.h"
#include "kova/core/persona_head.h"
#include "kova/node_models/models.h"
#include "kova/os/data_dir.h"
#include "lane_shared.h"

namespace kova::brain_lane {

namespace {

// The failure codes of a classification.
constexpr std::uint8_t kCodeUnavailable = 3;
constexpr std::uint8_t kCodeTimeout = 4;
constexpr std::uint8_t kCodeProtocol = 5;
constexpr std::uint8_t kCodeRejected = 6;
constexpr auto kRetryAfter = std::chrono::seconds(60);
constexpr std::size_t kTextMaxChars = 4000;

std::uint8_t start_code(brain::EncoderStartError error) noexcept {
  return error == brain::EncoderStartError::NotReadyInTime ? kCodeTimeout : kCodeUnavailable;
}

std::uint8_t embed_code(brain::EmbedError error) noexcept {
  switch (error) {
    case brain::EmbedError::Unavailable:
      return kCodeUnavailable;
    case brain::EmbedError::Timeout:
      return kCodeTimeout;
    case brain::EmbedError::BadResponse:
      return kCodeProtocol;
  }
  return kCodeProtocol;
}

PersonaVerdict::Failure failure_of(std::uint8_t code) noexcept {
  if (code <= kCodeUnavailable) return PersonaVerdict::Failure::Unavailable;
  if (code == kCodeTimeout) return PersonaVerdict::Failure::Timeout;
  if (code == kCodeProtocol) return PersonaVerdict::Failure::Protocol;
  return PersonaVerdict::Failure::Rejected;
}

}  // namespace

EncoderPersonaClassifier::EncoderPersonaClassifier(brain::EncoderBundle bundle,
                                                   llama::CancelFlag cancel, LaneEventSink events,
                                                   llama::BrainClock clock)
    : bundle_(std::move(bundle)),
      cancel_(std::move(cancel)),
      events_(std::move(events)),
      clock_(std::move(clock)) {}

std::optional<int> EncoderPersonaClassifier::server_pid() const noexcept {
  if (!server_) return std::nullopt;
  return static_cast<int>(server_->pid());
}

void EncoderPersonaClassifier::log(bool ok, std::chrono::steady_clock::time_point start) const {
  const auto elapsed = clock_.now() - start;
  std::uint64_t ms = 0;
  if (elapsed.count() > 0) {
    ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  emit(events_,
       PersonaEncodedEvent{.ok = ok,
                           .elapsed_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                               ms, std::numeric_limits<std::uint32_t>::max()))});
}

PersonaVerdict EncoderPersonaClassifier::fail(std::uint8_t code,
                                              std::chrono::steady_clock::time_point start) {
  server_.reset();
  log(false, start);
  return PersonaVerdict::failed(failure_of(code));
}

PersonaVerdict EncoderPersonaClassifier::classify(std::string_view text, bool skip) {
  if (cancel_->load(std::memory_order_acquire)) {
    return PersonaVerdict::failed(PersonaVerdict::Failure::Unavailable);
  }
  if (skip) return PersonaVerdict::none();
  const auto start = clock_.now();
  // The white space around the text is neither counted nor encoded.
  text = base::unicode::trim(text);
  if (text.empty() || base::utf8::count_up_to(text, kTextMaxChars) > kTextMaxChars) {
    return fail(kCodeRejected, start);
  }
  if (retry_after_) {
    if (start < *retry_after_) return fail(kCodeUnavailable, start);
    retry_after_.reset();
  }
  if (server_ && server_->exited()) server_.reset();
  if (!server_) {
    auto started = brain::EncoderServer::start(bundle_.folder(), cancel_);
    if (!started) {
      retry_after_ = clock_.now() + kRetryAfter;
      return fail(start_code(started.error()), start);
    }
    server_.emplace(std::move(*started));
  }
  auto embedding = server_->embed(text);
  if (!embedding) {
    const std::uint8_t code = embed_code(embedding.error());
    if (code == kCodeTimeout || code == kCodeProtocol) retry_after_ = clock_.now() + kRetryAfter;
    return fail(code, start);
  }
  auto picked = core::pick(*embedding, bundle_.head(), bundle_.head().threshold());
  if (!picked) {
    retry_after_ = clock_.now() + kRetryAfter;
    return fail(kCodeProtocol, start);
  }
  PersonaVerdict verdict = PersonaVerdict::none();
  if (*picked) {
    const auto situation = core::PersonaSituation::from_id((*picked)->label);
    if (!situation) return fail(kCodeProtocol, start);
    if (situation->index() >= 2 && situation->index() <= 14) {
      verdict = {PersonaVerdict::kSituation, situation->index()};
    }
  }
  log(true, start);
  return verdict;
}

std::optional<std::filesystem::path> admitted_encoder_bundle() {
  const std::filesystem::path home = node_models::resolve_model_home(std::nullopt);
  auto admitted = node_models::admit_persona_encoder_bundle(home);
  if (!admitted || !*admitted) return std::nullopt;
  return (*admitted)->root;
}

std::optional<core::PersonaSituation> persona_situation(const BrainLaneState& lane,
                                                        std::string_view text, bool skip) {
  if (lane.cancelled() || core::asks_about_past_activity(text) ||
      core::is_information_question(text)) {
    return std::nullopt;
  }
  bool wanted = false;
  if (const auto data_dir = os::desktop_data_dir()) {
    wanted = brain::vision_settings::load(*data_dir).persona_encoder_enabled;
  }
  BrainLaneState::Shared& shared = lane.shared();
  std::unique_lock lock(shared.encoder_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  if (!wanted) {
    shared.encoder.classifier.reset();
    shared.encoder.attempted = false;
    return std::nullopt;
  }
  if (!shared.encoder.attempted) {
    shared.encoder.attempted = true;
    const std::optional<std::filesystem::path> folder =
        shared.locator ? shared.locator() : admitted_encoder_bundle();
    if (!folder) return std::nullopt;
    auto bundle = brain::EncoderBundle::open(*folder);
    if (!bundle) return std::nullopt;
    shared.encoder.classifier.emplace(std::move(*bundle), lane.cancellation(), shared.events,
                                      shared.encoder_clock);
  }
  if (!shared.encoder.classifier) return std::nullopt;
  const PersonaVerdict verdict = shared.encoder.classifier->classify(text, skip);
  if (verdict.tag != PersonaVerdict::kSituation || verdict.value >= 16) return std::nullopt;
  return core::PersonaSituation::from_index(verdict.value);
}

void set_encoder_seams(const BrainLaneState& lane, EncoderLocator locator,
                       llama::BrainClock clock) {
  BrainLaneState::Shared& shared = lane.shared();
  const std::lock_guard lock(shared.encoder_mutex);
  shared.locator = std::move(locator);
  shared.encoder_clock = std::move(clock);
}

}  // namespace kova::brain_lane
