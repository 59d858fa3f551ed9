/*
 * Judges the social contracts and carries a request from plan to effect to evidence. A variant's
 * index stands for its capability throughout, by way of one shared table, so the alternatives and
 * that table must keep the same order. Payload::validate holds the platform rules; effect() strips
 * a plan down to its payload, and matches_evidence() ties an acknowledgement back to that effect.
 * projection() and observed_entity() reduce evidence to an account and a provider id, which the
 * comparisons near the end check.
 */
#include "kova/contracts/social.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/social.h"

namespace kova::contracts::social {

namespace {

// Position here is the variant index: 0 publish, 1 update, 2 reply, 3 moderate. effect() and
// from_ack() use the same numbers in their switches, so a reorder must change them together.
constexpr std::array<Capability, 4> kCapabilities = {
    Capability::SocialPostPublish,
    Capability::SocialPostUpdate,
    Capability::SocialCommentReply,
    Capability::SocialCommentModerate,
};

std::optional<std::size_t> index_of(Capability capability) noexcept {
  for (std::size_t i = 0; i < kCapabilities.size(); ++i) {
    if (kCapabilities[i] == capability) return i;
  }
  return std::nullopt;
}

bool is_identity_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '@' || c == '_';
}

// Unlike an account id, a target may not hold '@'. Bytes of non-ASCII characters fall outside
// these ranges and are refused.
bool is_target_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// An optional "-", then digits, within int64 and not zero.
bool is_nonzero_int64(std::string_view text) noexcept {
  std::string_view digits = text;
  // The sign is dropped only for the digit check, so "-" fails as empty and "+5" fails on its
  // first character.
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return false;
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::int64_t value = 0;
  // Parsing the whole text, sign included, lets -9223372036854775808 through while
  // 9223372036854775808 is out of range. "-0" parses as 0 and is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value != 0;
}

// Goes by the last four characters of the path, ignoring ASCII case, so "clip.MP4" counts. Absent
// media gives false, which Payload::validate relies on before it dereferences media.
bool is_mp4(const std::optional<content::MediaFile>& media) noexcept {
  if (!media) return false;
  const std::string& path = media->path.str();
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".mp4";
}

std::size_t characters(std::string_view text) noexcept {
  return base::utf8::count(text);
}

// The window is strictly positive and at most 300 s; exactly 300 s only
// without a fraction.
bool window_fits(const PublicationWindow& window) noexcept {
  if (!(window.expires_at > window.not_before)) return false;
  const std::int64_t seconds = window.expires_at.seconds() - window.not_before.seconds();
  // This may be negative. From 10.9 s to 310.5 s gives 300 seconds and -400,000,000 nanos, 299.6 s
  // in all, which fits.
  const std::int64_t nanos = static_cast<std::int64_t>(window.expires_at.nanos()) -
                             static_cast<std::int64_t>(window.not_before.nanos());
  // seconds * 1e9 + nanos <= 300e9, without overflow for far-apart instants.
  if (seconds > kMaxWindowSeconds + 2) return false;
  return seconds * 1'000'000'000 + nanos <= kMaxWindowSeconds * 1'000'000'000;
}

}  // namespace

std::string_view validation_code(SocialError error) noexcept {
  switch (error) {
    case SocialError::InvalidText:
      return "social.invalid_text";
    case SocialError::InvalidIdentity:
      return "social.invalid_identity";
    case SocialError::InvalidInterval:
      return "social.invalid_interval";
    case SocialError::InvalidMetrics:
      return "social.invalid_metrics";
    case SocialError::Unsupported:
      return "social.unsupported";
    case SocialError::Stale:
      // Leaving the switch here lets a value outside the enumerators end in the same final return.
      break;
  }
  return "social.stale";
}

bool is_bounded_text(std::string_view text, std::uint32_t max) noexcept {
  if (!base::utf8::is_valid(text)) return false;
  // max is widened before the +1, because at 4294967295 a 32-bit sum would wrap to 0. One past max
  // is enough to tell too long from just fitting.
  if (base::utf8::count_up_to(text, std::uint64_t{max} + 1) > max) return false;
  if (base::unicode::is_blank(text)) return false;
  return !base::unicode::contains_control(text, /*allow_tab_and_line_feed=*/true);
}

std::expected<void, SocialError> Account::validate() const {
  if (!std::ranges::all_of(id, is_identity_byte)) {
    return std::unexpected(SocialError::InvalidIdentity);
  }
  // These two platforms need a number on top of the byte rule: "-100" passes, while "@name" passes
  // only elsewhere.
  if ((platform == Platform::Telegram || platform == Platform::Vk) && !is_nonzero_int64(id)) {
    return std::unexpected(SocialError::InvalidIdentity);
  }
  return {};
}

std::expected<void, SocialError> Snapshot::validate() const {
  if (auto ok = account.validate(); !ok) return ok;
  if (from > until || until > captured_at) return std::unexpected(SocialError::InvalidInterval);
  // A cumulative reading is a single instant and an interval reading must have length, so the two
  // conditions have to agree.
  if ((scope == MetricScope::Cumulative) != (from == until)) {
    return std::unexpected(SocialError::InvalidInterval);
  }
  if (values.empty() || values.size() > kMaxSnapshotValues) {
    return std::unexpected(SocialError::InvalidMetrics);
  }
  // One slot per metric number: the array's size bounds the enum value before it is used as an
  // index, and a set slot marks a repeat.
  std::array<bool, kMaxSnapshotValues> seen{};
  for (const MetricValue& value : values) {
    const auto index = static_cast<std::size_t>(value.metric);
    if (index >= seen.size() || seen[index]) return std::unexpected(SocialError::InvalidMetrics);
    seen[index] = true;
    if (value.metric == Metric::ClickThroughRateBasisPoints && value.value &&
        *value.value > kMaxClickThroughRateBasisPoints) {
      return std::unexpected(SocialError::InvalidMetrics);
    }
  }
  return {};
}

std::expected<void, SocialError> Comments::validate() const {
  if (auto ok = account.validate(); !ok) return ok;
  // The cap comes first because the duplicate search below compares every pair.
  if (items.size() > kMaxCommentsPerPage) return std::unexpected(SocialError::InvalidInterval);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].published_at > captured_at) return std::unexpected(SocialError::InvalidInterval);
    for (std::size_t j = 0; j < i; ++j) {
      if (items[j].id == items[i].id) return std::unexpected(SocialError::InvalidInterval);
    }
  }
  return {};
}

bool PublicationWindow::within_plan_horizon(Timestamp planned_at) const noexcept {
  if (not_before < planned_at) return false;
  // Whole seconds from planned_at to not_before, the fraction cut off.
  std::int64_t seconds = not_before.seconds() - planned_at.seconds();
  // Borrows a second: from 10.9 to 20.1 the seconds differ by 10, yet only 9 whole ones have
  // passed. A start less than one second past the horizon therefore still fits.
  if (not_before.nanos() < planned_at.nanos()) --seconds;
  return seconds <= kPlanHorizonSeconds;
}

bool Payload::validate(Capability capability) const noexcept {
  const auto index = index_of(capability);
  if (!index) return false;
  const bool publish = capability == Capability::SocialPostPublish;
  const Platform platform = publication.account.platform;

  if (platform == Platform::Vk && is_mp4(media) && characters(publication.body.str()) > 2048) {
    return false;
  }
  if (platform == Platform::Instagram || platform == Platform::TikTok) return false;

  // Set only where media is known to be present, so the later dereference is valid. YouTube
  // publishing sets it early, having made its own account and revision checks.
  bool to_media_step = false;
  if (platform == Platform::YouTube) {
    if (!publish && capability != Capability::SocialCommentReply) return false;
    if (publish) {
      if (!is_mp4(media) || !publication.account.validate() || publication.revision == 0) {
        return false;
      }
      to_media_step = true;
    }
  }
  if (!to_media_step) {
    if (platform == Platform::Telegram) {
      if (publication.visibility != Visibility::Public) return false;
      if (publish || capability == Capability::SocialPostUpdate) {
        // With media, a 20-character title leaves room for 1002 characters of body, since 20 +
        // 1002 + 2 is exactly 1024. The 2 is added even when the title is empty.
        const std::size_t total =
            characters(publication.title.str()) + characters(publication.body.str()) + 2;
        if (total > (media ? 1024U : 4096U)) return false;
      }
    } else if (platform == Platform::Vk) {
      if (publication.visibility != Visibility::Public) return false;
    }
    if (!publication.account.validate() || publication.revision == 0) return false;
    if (!media) {
      if (schedule && !publish) return false;
    } else {
      if (!publish) return false;
      to_media_step = true;
    }
  }
  if (to_media_step && !media->valid()) return false;

  // Only a publish gets here with a schedule, as the branches above refuse one for the other
  // capabilities; hence no target is allowed.
  if (schedule) {
    if (!window_fits(*schedule) || connection_revision.is_nil()) return false;
    return !target.has_value();
  }
  if (connection_revision.is_nil()) return false;
  if (publish) return !target.has_value();
  if (!target) return false;
  return std::ranges::all_of(target->str(), is_target_byte);
}

// An index past the table, such as that of a valueless variant, falls back to the first entry
// instead of reading out of bounds.
Capability capability_at(std::size_t index) noexcept {
  return kCapabilities[index < kCapabilities.size() ? index : 0];
}

Capability capability(const Intent& intent) noexcept {
  return capability_at(intent.v.index());
}
Capability capability(const Plan& plan) noexcept {
  return capability_at(plan.v.index());
}
Capability capability(const Effect& effect) noexcept {
  return capability_at(effect.v.index());
}

const Uuid& intent_id(const Plan& plan) noexcept {
  return std::visit([](const auto& p) -> const Uuid& { return p.intent_id; }, plan.v);
}

const Payload& payload(const Plan& plan) noexcept {
  return std::visit([](const auto& p) -> const Payload& { return p.payload; }, plan.v);
}

const Payload& payload(const Effect& effect) noexcept {
  return std::visit([](const auto& e) -> const Payload& { return e.payload; }, effect.v);
}

const Acknowledgement& Evidence::ack() const noexcept {
  return std::visit([](const Acknowledgement& a) -> const Acknowledgement& { return a; }, v);
}

// Yields nothing only for a capability outside the table; the payload is not judged here. The
// index is taken before ack is moved from.
std::optional<Evidence> Evidence::from_ack(Acknowledgement ack) {
  const auto index = index_of(ack.capability);
  if (!index) return std::nullopt;
  using Value = decltype(Evidence::v);
  switch (*index) {
    case 0:
      return Evidence{Value(std::in_place_index<0>, std::move(ack))};
    case 1:
      return Evidence{Value(std::in_place_index<1>, std::move(ack))};
    case 2:
      return Evidence{Value(std::in_place_index<2>, std::move(ack))};
    default:
      return Evidence{Value(std::in_place_index<3>, std::move(ack))};
  }
}

Effect effect(const Plan& plan) {
  const Payload& carried = payload(plan);
  switch (plan.v.index()) {
    case 0:
      return Effect{PublishEffect{carried}};
    case 1:
      return Effect{UpdateEffect{carried}};
    case 2:
      return Effect{ReplyEffect{carried}};
    default:
      return Effect{ModerateEffect{carried}};
  }
}

bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  const std::size_t index = v.index();
  if (evidence.v.index() != index) return false;
  const Acknowledgement& ack = evidence.ack();
  // The variant and the acknowledgement name the capability separately, and the JSON holds them
  // under different keys, so both are compared with this effect.
  if (ack.capability != capability_at(index)) return false;
  if (ack.payload != payload(*this)) return false;
  return ack.payload.validate(ack.capability);
}

Projection projection(const Evidence& evidence) {
  const Acknowledgement& ack = evidence.ack();
  return Projection{AcknowledgementView{ack.payload.publication.account, ack.provider_id}};
}

ObservedEntity Evidence::observed_entity() const {
  const Acknowledgement& ack = this->ack();
  return ObservedEntity{Resource{ack.payload.publication.account, ack.provider_id}};
}

bool Evidence::matches_projection(const Projection& projection) const noexcept {
  const Acknowledgement& ack = this->ack();
  const AcknowledgementView& view = std::get<0>(projection.v);
  return view.account == ack.payload.publication.account && view.provider_id == ack.provider_id;
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const noexcept {
  const AcknowledgementView& view = std::get<0>(v);
  const Resource& resource = std::get<0>(entity.v);
  return view.account == resource.account && view.provider_id == resource.provider_id;
}

RequestBinding Plan::request_binding() const {
  FieldDigest digest("kova.social.review.v1");
  digest.add_uuid(intent_id(*this));
  // The digest covers the plan's JSON text, so renaming a key, reordering fields or changing how a
  // codec writes alters the binding of an otherwise equal plan.
  digest.add_text(json::to_json(*this));
  return std::move(digest).finish();
}

}  // namespace kova::contracts::social
