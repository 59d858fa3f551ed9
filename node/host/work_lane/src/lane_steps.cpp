/*
 * Holds work items, snapshots and proposals against the store's current records, brings an item's
 * project into focus, and finds the worker's files. The checks run in sequence and the first
 * refusal is the answer, so their order decides which reason a caller sees. validate_proposal and
 * still_current share the project, operation and source checks; the first passes the reread
 * sources on to the core validation, while the second compares them with the snapshot itself. No
 * result is kept between calls, so a verdict speaks only for the moment it was taken. Of these
 * functions, focus is the one that dispatches an intent.
 */
#include "lane_steps.h"

#include <algorithm>
#include <utility>

#include "kova/contracts/envelope_variants.h"
#include "kova/core/cortex_validation.h"
#include "kova/core/text.h"
#include "kova/engine/engine.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_models/models.h"
#include "kova/os/data_dir.h"
#include "kova/project_storage/reads.h"
#include "kova/work_storage/context.h"

namespace kova::work_lane {

namespace lane_steps {
namespace {

namespace w = contracts::work;
namespace cx = contracts::cortex;
namespace host_effects = node_host::host_effects;

// The callers here use only selected_id and version, so a page of one is enough. The read error is
// dropped, and each caller picks its own reason for an empty result.
std::optional<project_storage::ProjectCockpit> cockpit(store::SqliteStore& store) {
  auto read = store.project_cockpit(project_storage::ProjectCockpitRequest{
      .cursor = std::nullopt, .include_archived = true, .page_limit = 1});
  if (!read) return std::nullopt;
  return *std::move(read);
}

}  // namespace

std::string lower(std::string_view text) {
  return core::to_lower(text);
}

// The order of the checks decides the reason: missing resources are reported even when the data
// folder is unknown too. For `self` at /opt/app/bin/daemon the program is
// /opt/app/bin/kova-model-host, while a bare file name has no parent path and ends as
// ModelUnavailable.
std::expected<WorkerSetup, WorkLaneFailure> worker_setup(
    const std::expected<std::filesystem::path, std::error_code>& self,
    const std::expected<std::filesystem::path, os::DataDirError>& data) {
  if (!self) return std::unexpected(WorkLaneFailure::General);
  if (!self->has_parent_path()) return std::unexpected(WorkLaneFailure::ModelUnavailable);
  const auto resources = node_host::host_runtime::native_resource_root(*self);
  if (!resources) return std::unexpected(WorkLaneFailure::ModelUnavailable);
  if (!data) return std::unexpected(WorkLaneFailure::Malformed);
  return WorkerSetup{models::cortex::WorkerPaths{
      .program = self->parent_path() / "kova-model-host",
      .bundle = node_models::cortex_bundle(resources),
      .trust_file = *resources / "model-bundle-trust.json",
      .floors_file = *data / "model-version-floors.json",
  }};
}

std::expected<WorkerSetup, WorkLaneFailure> installed_worker() {
  std::error_code error;
  // On Linux this link names the running executable. The error_code overload reports a failed read
  // through `error` instead of throwing, and worker_setup turns that into General.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return worker_setup(
      error ? std::expected<std::filesystem::path, std::error_code>(std::unexpected(error))
            : std::move(self),
      os::desktop_data_dir());
}

std::optional<RefusalReason> project_mismatch(store::SqliteStore& store, const w::Work& work) {
  const auto read = cockpit(store);
  if (!read) return RefusalReason::Stale;
  // Both sides are optional, so an item without a project agrees with an empty selection.
  if (read->selected_id != work.goal.project) return RefusalReason::Scope;
  return std::nullopt;
}

WorkLaneFailure failure_of_engine_code(std::uint16_t code) noexcept {
  using C = contracts::OperationErrorCode;
  // The engine's own failures, after the operation error codes.
  constexpr std::uint16_t kConfirmationExpired = 23;
  constexpr std::uint16_t kConfirmationStale = 24;
  constexpr std::uint16_t kInvalidState = 26;
  // These codes are matched before the range check below, which would turn any code past the
  // operation codes into General.
  if (code == kConfirmationExpired || code == kConfirmationStale) {
    return WorkLaneFailure::BadRequest;
  }
  if (code == kInvalidState) return WorkLaneFailure::Malformed;
  // Only codes below the count reach the cast, so the switch sees no value from beyond the
  // operation codes.
  if (code >= contracts::kOperationErrorCodeCount) return WorkLaneFailure::General;
  switch (static_cast<C>(code)) {
    case C::PolicyDenied:
      return WorkLaneFailure::Denied;
    case C::InvalidIntent:
    case C::InvalidStateTransition:
    case C::EvidenceMismatch:
      return WorkLaneFailure::Malformed;
    case C::TaskTitleEmpty:
    case C::TaskTitleNotCanonical:
    case C::TaskTitleTooLong:
    case C::PlanInvariantViolation:
    case C::ConfirmationCancelled:
    case C::ConfirmationExpired:
    case C::ConfirmationStale:
    case C::IdempotencyCollision:
      return WorkLaneFailure::BadRequest;
    case C::EntityAlreadyExists:
    case C::EntityNotFound:
    case C::VersionConflict:
    case C::VersionExhausted:
    case C::EffectMismatch:
      return WorkLaneFailure::Conflict;
    // An operation code without a case of its own ends here, and with a default present the
    // compiler will not warn about a newly added one.
    default:
      return WorkLaneFailure::General;
  }
}

WorkLaneOutcome focus(store::SqliteStore& store, const w::Work& work) {
  const auto read = cockpit(store);
  if (!read) return {Failed{}};
  // An item without a project never clears the selection: it goes on when nothing is selected and
  // is refused otherwise.
  if (!work.goal.project) {
    if (read->selected_id) return {Refused{RefusalReason::Scope}};
    return {Work{work}};
  }
  if (read->selected_id == work.goal.project) return {Work{work}};
  namespace p = contracts::projects;
  // The id is derived from the item and the cockpit version. Two tries at version 7 pass the same
  // inputs, while a try after the version has moved to 8 passes different ones.
  const contracts::Uuid intent_id =
      host_effects::derived_id(work.id.uuid(), std::to_string(read->version));
  const p::Intent intent{p::SelectProjectIntent{intent_id, read->version, *work.goal.project}};
  // The same road as a selection made on the project screens.
  auto status = node_host::projects::dispatch_native(store.for_work(work.id), intent,
                                                     host_effects::canonical_host_now());
  if (!status) return {Failed{failure_of_engine_code(status.error().engine_code)}};
  // An operation that has not ended counts as a failure here, just like one that ended without
  // success; nothing waits for it.
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v);
  if (ended == nullptr || ended->receipt.outcome != contracts::ReceiptOutcome::Succeeded) {
    return {Failed{}};
  }
  // Success of the operation is not enough: the selection is read again, so a different project
  // selected in the meantime ends as Failed rather than Focused.
  const auto after = cockpit(store);
  if (!after || after->selected_id != work.goal.project) return {Failed{}};
  return {Focused{work, *std::move(status)}};
}

OperationsState operations_state(store::SqliteStore& store, const contracts::WorkId& work_id) {
  auto operations = store.work_operations(work_id);
  if (!operations) return OperationsState::Unreadable;
  return node_host::with_host_engine(
      store, [&](const engine::OperationEngine& engine) -> OperationsState {
        // A running operation is only remembered, because a later one may still give a stronger
        // answer: running then unknown gives UnknownOutcome, running then succeeded gives Running.
        // The first unreadable or unknown operation ends the walk. An empty list is Settled, and
        // so is an operation that ended in failure, since only the outcome Unknown is singled out.
        bool running = false;
        for (const contracts::Uuid& id : *operations) {
          auto status = engine.operation_status(engine::ByOperation{contracts::OperationId{id}});
          if (!status || !*status) return OperationsState::Unreadable;
          const auto* ended = std::get_if<contracts::TerminalOperation>(&(*status)->v);
          if (ended == nullptr) {
            running = true;
          } else if (ended->receipt.outcome == contracts::ReceiptOutcome::Unknown) {
            return OperationsState::UnknownOutcome;
          }
        }
        return running ? OperationsState::Running : OperationsState::Settled;
      });
}

std::optional<RefusalReason> operations_unsettled(store::SqliteStore& store,
                                                  const contracts::WorkId& work_id) {
  // The switch has no default, so a compiler that checks enum switches can point out a new state.
  // Running and Unreadable share the Stale answer below it.
  switch (operations_state(store, work_id)) {
    case OperationsState::Settled:
      return std::nullopt;
    case OperationsState::UnknownOutcome:
      return RefusalReason::UnknownOutcome;
    case OperationsState::Running:
    case OperationsState::Unreadable:
      break;
  }
  return RefusalReason::Stale;
}

std::optional<RefusalReason> validate_proposal(store::SqliteStore& store,
                                               const cx::Snapshot& snapshot,
                                               const cx::Proposal& proposal,
                                               const cx::Calibration& calibration) {
  if (auto mismatch = project_mismatch(store, snapshot.work)) return mismatch;
  auto head = store.read_work(snapshot.work.id);
  auto sequence = store.work_sequence(snapshot.work.id);
  // The outer test catches a failed read and the inner one a missing record, and both must come
  // before the double dereference. The record and the sequence must each match, so a change in
  // either makes the proposal stale.
  if (!head || !*head || **head != snapshot.work || !sequence || *sequence != snapshot.sequence) {
    return RefusalReason::Stale;
  }
  using D = cx::Decision;
  if (const auto* select = std::get_if<D::SelectWork>(&proposal.decision.v)) {
    // `choice` is an index into the list the snapshot carried, so it is bounded before use. The
    // chosen item is then read again, because it is a different record from the one checked above.
    if (select->choice >= snapshot.work_choices.size()) return RefusalReason::Invalid;
    const cx::WorkChoice& choice = snapshot.work_choices[select->choice];
    auto now = store.work_choice(choice.work.id);
    if (!now || !*now || (*now)->work != choice.work ||
        (*now)->project_name != choice.project_name) {
      return RefusalReason::Stale;
    }
  }
  const auto* steps = std::get_if<D::ProposeSteps>(&proposal.decision.v);
  // Only proposing steps or delegating needs settled operations; other decisions, such as
  // SelectWork, may pass while one is running.
  if (steps != nullptr || std::holds_alternative<D::Delegate>(proposal.decision.v)) {
    if (auto unsettled = operations_unsettled(store, snapshot.work.id)) return unsettled;
  }
  if (steps != nullptr) {
    // At most one proposed step may be a Generate. Entries are counted, not distinct candidates,
    // so [2, 2] is Invalid when candidate 2 is a Generate.
    std::size_t generated = 0;
    for (const std::uint16_t at : steps->candidates) {
      if (at >= snapshot.candidates.size()) return RefusalReason::Invalid;
      if (std::holds_alternative<cx::CandidateAction::Generate>(snapshot.candidates[at].action.v)) {
        ++generated;
      }
    }
    if (generated > 1) return RefusalReason::Invalid;
  }
  if (auto moved = processes_still_stand(store, snapshot)) return moved;
  const auto fresh = refreshed_sources(store, snapshot);
  if (!fresh) return fresh.error();
  // The core check comes last, so it gets sources read during this call and the current host time
  // rather than what the snapshot recorded.
  if (auto verdict = core::cortex::validate(snapshot, proposal, calibration, *fresh,
                                            host_effects::canonical_host_now());
      !verdict) {
    return verdict.error();
  }
  return std::nullopt;
}

}  // namespace lane_steps

// The result has one source per entity in the snapshot's order, which still_current relies on when
// it pairs them by index. The first entity that cannot be revalidated ends the loop, and no
// partial list is returned.
std::expected<std::vector<contracts::cortex::Source>, RefusalReason> refreshed_sources(
    store::SqliteStore& store, const contracts::cortex::Snapshot& snapshot) {
  std::vector<contracts::cortex::Source> fresh;
  for (const contracts::cortex::Entity& entity : snapshot.entities) {
    auto read = revalidate_source(store, snapshot, entity);
    if (!read) return std::unexpected(read.error());
    fresh.push_back(read->source);
  }
  return fresh;
}

std::optional<RefusalReason> still_current(store::SqliteStore& store,
                                           const contracts::cortex::Snapshot& snapshot) {
  // The state is taken from the snapshot, and the comparison with the stored record below makes
  // sure the store still says the same.
  if (snapshot.work.state == contracts::work::WorkState::Paused) return RefusalReason::Paused;
  if (snapshot.work.state == contracts::work::WorkState::Completed) return RefusalReason::Completed;
  if (auto mismatch = lane_steps::project_mismatch(store, snapshot.work)) return mismatch;
  auto head = store.read_work(snapshot.work.id);
  auto sequence = store.work_sequence(snapshot.work.id);
  if (!head || !*head || **head != snapshot.work || !sequence || *sequence != snapshot.sequence) {
    return RefusalReason::Stale;
  }
  if (auto unsettled = lane_steps::operations_unsettled(store, snapshot.work.id)) return unsettled;
  const auto fresh = refreshed_sources(store, snapshot);
  if (!fresh) return fresh.error();
  // A source can be read without error and still have changed: an entity recorded with digest d1
  // that now reads as d2 makes the whole snapshot Stale. A snapshot without entities passes.
  for (std::size_t i = 0; i < fresh->size(); ++i) {
    if ((*fresh)[i].key != snapshot.entities[i].source.key ||
        (*fresh)[i].digest != snapshot.entities[i].source.digest) {
      return RefusalReason::Stale;
    }
  }
  return std::nullopt;
}

}  // namespace kova::work_lane
