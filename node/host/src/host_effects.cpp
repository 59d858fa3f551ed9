#include "kova/node_host/host_effects.h"

#include <chrono>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/contracts/calendar.h"
#include "kova/contracts/code.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/web.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/engine.h"
#include "kova/media/effects/artifact.h"
#include "kova/media/effects/images.h"
#include "kova/media/effects/videos.h"
#include "kova/media/social.h"
#include "kova/node_host/coding_hooks.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/os/content/package.h"
#include "kova/os/native/executor.h"
#include "kova/os/native/handoff.h"
#include "kova/phone/effects/lanes.h"
#include "kova/types/core_error.h"
#include "kova/workflows/engine_failure.h"
#include "project_export.h"

namespace kova::node_host {
namespace {

using contracts::OperationError;
using contracts::OperationErrorCode;

static_assert(workflows::kStorageFailureCode ==
              static_cast<std::uint16_t>(OperationErrorCode::StorageUnavailable));

// Nothing ran: the lane that would run it is not part of this build.
constexpr OperationError kLaneAbsent{OperationErrorCode::ExecutionFailed, false};
// Whether it ran is not known here; a later observation may settle it.
constexpr OperationError kLaneAbsentRecoverable{OperationErrorCode::ExecutionFailed, true};

// The observation of a calendar, web, machine or code effect, checked
// against the effect, and the projection its domain derives from it.
engine::VerificationOutcome verify_native(const contracts::Effect& effect,
                                          const contracts::Evidence& evidence) {
  if (effect.domain() != evidence.domain() || !effect.matches_evidence(evidence)) {
    return engine::VerificationOutcome::unknown(
        OperationError{OperationErrorCode::EvidenceMismatch, false});
  }
  std::optional<contracts::Projection> projection;
  if (const auto* seen = evidence.as<contracts::machine::Evidence>()) {
    projection.emplace(contracts::machine::projection_of(*seen));
  } else if (const auto* page = evidence.as<contracts::web::Evidence>()) {
    projection.emplace(contracts::web::projection_of(*page));
  } else if (const auto* event = evidence.as<contracts::calendar::Evidence>()) {
    const bool saved = std::holds_alternative<contracts::calendar::EventSavedEvidence>(event->v);
    projection.emplace(contracts::calendar::Projection{
        contracts::calendar::CalendarEventProjection{event->uid(), saved}});
  } else if (const auto* code = evidence.as<contracts::coding::Evidence>()) {
    projection.emplace(code->projection());
  }
  if (!projection) {
    return engine::VerificationOutcome::unknown(
        OperationError{OperationErrorCode::EffectMismatch, false});
  }
  return engine::VerificationOutcome::verified(
      engine::VerifiedEffect{std::move(*projection), evidence.observed_entity(),
                             core::domain_module(evidence.domain()).verification(evidence)});
}

// An element act planned under a context grant runs only while that grant
// holds, unchanged, for the very window the act names.
bool element_grant_holds(const store::SqliteStore& store, const contracts::Effect& effect,
                         contracts::Timestamp now) {
  namespace cx = contracts::context;
  const auto* machine = effect.as<contracts::machine::Effect>();
  if (machine == nullptr) return true;
  const auto* act = std::get_if<contracts::machine::ActEffect>(&machine->v);
  // An act chosen on the computer screen itself names no grant.
  if (act == nullptr || !act->expected || !act->expected->grant_id) return true;
  const contracts::machine::ElementExpectation& expected = *act->expected;
  if (!(now < expected.expires_at)) return false;
  const auto grant = store.context_grant(*expected.grant_id);
  if (!grant || !*grant) return false;
  const cx::ContextGrant& held = **grant;
  const bool window_kind = held.data_kind() == cx::DataKind::VisibleText ||
                           held.data_kind() == cx::DataKind::ScreenReading;
  const auto* window = std::get_if<contracts::machine::WindowRef>(&held.source().value);
  return held.revision() == expected.grant_revision && !held.revoked_at() &&
         now < held.expires_at() && window_kind && window != nullptr && *window == act->target;
}

}  // namespace

std::string_view code(DesktopFailureKind kind) noexcept {
  return brain::code_text(kind);
}

std::uint16_t engine_failure_code(const engine::EngineError& error) noexcept {
  return workflows::engine_failure_code(error);
}

DesktopFailureKind failure_kind(std::uint16_t engine_code) noexcept {
  if (engine_code < workflows::kStorageFailureCode) return DesktopFailureKind::InvalidInput;
  if (engine_code == workflows::kStorageFailureCode) return DesktopFailureKind::StorageUnavailable;
  if (engine_code == workflows::kInProgressCode) return DesktopFailureKind::OperationInProgress;
  return DesktopFailureKind::OperationFailed;
}

DesktopFailure DesktopFailure::from_engine(const engine::EngineError& error) noexcept {
  return DesktopFailure{failure_kind(engine_failure_code(error))};
}

EffectLane lane_of(const contracts::Effect& effect) noexcept {
  return core::domain_module(effect.domain()).lane(effect);
}

HostEffects HostEffects::create(store::SqliteStore& store) {
  NativeEffects native;
  if (auto folder = host_runtime::desktop_data_dir()) native.data_dir = std::move(*folder);
  return assemble(store, std::move(native));
}

HostEffects HostEffects::assemble(store::SqliteStore& store, NativeEffects native,
                                  MediaEffects media) {
  // With a data folder, a lane not handed in is built over its folder there
  // with the gateway installed now, or none: without one the lane runs
  // nothing new, yet still checks what an earlier run stored. Each artifact
  // folder is pruned once per process.
  if (native.data_dir) {
    namespace fx = media::effects;
    const auto now = std::chrono::system_clock::now();
    if (!media.images) {
      const auto root = *native.data_dir / "images";
      fx::prune_artifacts_once(fx::ArtifactFolder::Images, root, now);
      media.images = std::make_shared<fx::ImageEffects>(
          root, std::make_shared<fx::OutcomeRecord>(),
          host_effects::commission_diagnostics(fx::ArtifactFolder::Images, root),
          media_gateways::images().current());
    }
    if (!media.videos) {
      const auto root = *native.data_dir / "videos";
      fx::prune_artifacts_once(fx::ArtifactFolder::Videos, root, now);
      media.videos = std::make_shared<fx::VideoEffects>(
          root, std::make_shared<fx::OutcomeRecord>(),
          host_effects::commission_diagnostics(fx::ArtifactFolder::Videos, root),
          media_gateways::videos().current());
    }
  }
  if (!media.social) media.social = host_effects::daemon_social_lane();
  if (!native.adapter) native.adapter = host_effects::daemon_native_adapter();
  return HostEffects(store, std::move(native), std::move(media),
                     std::make_shared<phone::effects::PhoneEffects>(phone::effects::current()));
}

engine::ExecutionOutcome HostEffects::execute(const engine::PreparedEffect& prepared,
                                              const engine::ClaimToken& token,
                                              const engine::EvidenceId& evidence_id,
                                              engine::Timestamp observed_at) {
  if (!element_grant_holds(*store_, prepared.effect, observed_at)) {
    return engine::ExecutionOutcome::failed(
        OperationError{OperationErrorCode::PolicyDenied, false});
  }
  switch (lane_of(prepared.effect)) {
    case EffectLane::Store:
      return store_->execute(prepared, token, evidence_id, observed_at);
    case EffectLane::Native: {
      const auto started = std::chrono::steady_clock::now();
      engine::ExecutionOutcome outcome = engine::ExecutionOutcome::failed(kLaneAbsent);
      if (project_export::is_export(prepared.effect)) {
        outcome = project_export::execute(native_.data_dir, prepared, evidence_id, observed_at);
      } else if (prepared.effect.domain() == contracts::ContractDomain::Content) {
        outcome = os::content::execute(native_.data_dir, prepared, evidence_id, observed_at);
      } else if (prepared.effect.domain() == contracts::ContractDomain::Code) {
        if (const CodingHooks* coding = coding_hooks()) {
          outcome = coding->execute_effect(prepared, evidence_id, observed_at, store_);
        }
      } else if (native_.adapter) {
        outcome =
            os::native::native_execution(prepared, *native_.adapter, evidence_id, observed_at);
      }
      host_effects::emit_native_diag(prepared.capability, outcome, started);
      return outcome;
    }
    case EffectLane::PhoneStoreWrite:
      if (phone_->writes) return phone_->writes->execute(prepared, token, evidence_id, observed_at);
      return engine::ExecutionOutcome::unknown(kLaneAbsentRecoverable);
    case EffectLane::PhoneCall:
      if (phone_->calls) return phone_->calls->execute(prepared, token, evidence_id, observed_at);
      return engine::ExecutionOutcome::unknown(kLaneAbsentRecoverable);
    case EffectLane::Image:
      if (media_.images) return media_.images->execute(prepared, token, evidence_id, observed_at);
      return engine::ExecutionOutcome::failed(kLaneAbsent);
    case EffectLane::Video:
      if (media_.videos) return media_.videos->execute(prepared, token, evidence_id, observed_at);
      return engine::ExecutionOutcome::failed(kLaneAbsent);
    case EffectLane::Social:
      if (media_.social) return media_.social->execute(prepared, token, evidence_id, observed_at);
      return engine::ExecutionOutcome::failed(kLaneAbsent);
  }
  return engine::ExecutionOutcome::failed(kLaneAbsent);
}

engine::VerificationOutcome HostEffects::verify(const engine::Effect& effect,
                                                const engine::Evidence& evidence) {
  switch (lane_of(effect)) {
    case EffectLane::Store:
      return store_->verify(effect, evidence);
    case EffectLane::Image:
      if (media_.images) return media_.images->verify(effect, evidence);
      break;
    case EffectLane::Video:
      if (media_.videos) return media_.videos->verify(effect, evidence);
      break;
    case EffectLane::Native:
      if (effect.domain() == contracts::ContractDomain::Projects) {
        return project_export::verify(effect, evidence);
      }
      if (effect.domain() == contracts::ContractDomain::Content) {
        return os::content::verify(native_.data_dir, effect, evidence);
      }
      return verify_native(effect, evidence);
    case EffectLane::Social:
      if (media_.social) return media_.social->verify(effect, evidence);
      break;
    case EffectLane::PhoneStoreWrite:
      if (phone_->writes) return phone_->verify(effect, evidence);
      break;
    case EffectLane::PhoneCall:
      if (phone_->calls) return phone_->verify(effect, evidence);
      break;
  }
  return engine::VerificationOutcome::unknown(kLaneAbsentRecoverable);
}

std::expected<std::uint64_t, DesktopFailure> HostEffects::recover_interrupted() {
  HostEngineRuntime runtime;
  return recover_interrupted(runtime);
}

std::expected<std::uint64_t, DesktopFailure> HostEffects::recover_interrupted(
    engine::EngineRuntime& runtime) {
  const engine::OperationEngine engine(*store_, *this, *this, runtime, host_core::services());
  std::optional<engine::RecoveryCursor> from;
  std::uint64_t unrecovered = 0;
  for (;;) {
    auto report = engine.recover_interrupted_from(from);
    if (!report) return std::unexpected(DesktopFailure::from_engine(report.error()));
    // A count, not a budget: it stops at the largest value.
    if (__builtin_add_overflow(unrecovered, report->unrecovered, &unrecovered)) {
      unrecovered = std::numeric_limits<std::uint64_t>::max();
    }
    if (!report->next) return unrecovered;
    from = report->next;
  }
}

namespace host_effects {

std::shared_ptr<media::social::SocialEffects> daemon_social_lane() {
  static const std::shared_ptr<media::social::SocialEffects> lane =
      std::make_shared<media::social::SocialEffects>(media::social::SocialPorts{
          .keychain = std::shared_ptr<os::Keychain>(os::secret_service_keychain()),
          .read_reviewed =
              [](const contracts::content::MediaFile& file, std::uint64_t limit) {
                return os::content::read_reviewed(file, limit);
              },
          .now = [] { return contracts::Timestamp(canonical_host_now()); },
          .endpoints = {}});
  return lane;
}

std::shared_ptr<os::native::NativeAdapter> daemon_native_adapter() {
  static const std::shared_ptr<os::native::NativeAdapter> adapter =
      std::make_shared<os::native::SystemNativeHandoff>();
  return adapter;
}

namespace {

class CommissionDiagnostics final : public media::effects::OutcomeObserver {
 public:
  CommissionDiagnostics(media::effects::ArtifactFolder folder, std::filesystem::path data_dir)
      : folder_(folder), data_dir_(std::move(data_dir)) {}

  void report(media::effects::LaneOutcome outcome, std::uint32_t elapsed_ms) override {
    namespace diag = node_runtime::diag;
    if (data_dir_.empty()) return;
    diag::CommissionOutcome written = diag::CommissionOutcome::Unknown;
    switch (outcome) {
      case media::effects::LaneOutcome::Stored:
        written = diag::CommissionOutcome::Succeeded;
        break;
      case media::effects::LaneOutcome::Refused:
        written = diag::CommissionOutcome::Rejected;
        break;
      case media::effects::LaneOutcome::RateLimited:
        written = diag::CommissionOutcome::RateLimited;
        break;
      case media::effects::LaneOutcome::Unavailable:
        written = diag::CommissionOutcome::Unavailable;
        break;
      case media::effects::LaneOutcome::Failed:
      case media::effects::LaneOutcome::None:
        break;
    }
    if (folder_ == media::effects::ArtifactFolder::Images) {
      diag::ryx_outcome::write(data_dir_, diag::ImageCommission{written, elapsed_ms});
    } else {
      diag::ryx_outcome::write(data_dir_, diag::VideoCommission{written, elapsed_ms});
    }
  }

 private:
  media::effects::ArtifactFolder folder_;
  std::filesystem::path data_dir_;
};

}  // namespace

std::shared_ptr<media::effects::OutcomeObserver> commission_diagnostics(
    media::effects::ArtifactFolder folder, std::filesystem::path artifact_folder) {
  return std::make_shared<CommissionDiagnostics>(folder, artifact_folder.parent_path());
}

contracts::Uuid derived_id(const contracts::Uuid& namespace_id, std::string_view name) noexcept {
  return contracts::Uuid::new_v5(namespace_id, name);
}

contracts::Timestamp canonical_host_now(SystemRuntime::Clock clock) noexcept {
  const contracts::Timestamp now = clock();
  // Whole milliseconds since the epoch, rounded towards the past.
  std::int64_t millis = 0;
  // A timestamp always fits in milliseconds, so neither stop is ever taken.
  if (__builtin_mul_overflow(now.seconds(), std::int64_t{1000}, &millis) ||
      __builtin_add_overflow(millis, static_cast<std::int64_t>(now.nanos() / 1'000'000), &millis)) {
    stop_process("internal error: entered unreachable code: host clock");
  }
  const auto rebuilt = contracts::Timestamp::from_unix_millis(millis);
  if (!rebuilt) stop_process("internal error: entered unreachable code: host clock");
  return *rebuilt;
}

}  // namespace host_effects
}  // namespace kova::node_host
