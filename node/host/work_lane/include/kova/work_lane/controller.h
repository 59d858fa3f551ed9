// The work lane: the user's requests about long-running work items, run on
// the scene host's worker. It lists, opens, creates and changes work items
// through the operation engine, records what the user says about an item
// as work events, asks the cortex worker for an item's next step and keeps
// the proposals the user may accept. It writes no work table itself.
//
//   work_lane::Controller lane(work_lane::WorkerSetup::installed());
//   WorkLaneOutcome outcome = lane.execute(store, std::move(request), cancel);
//   if (!std::holds_alternative<Failed>(outcome.v))
//     outcome = work_lane::generate(store, brain, std::move(outcome), cancel);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/code_queue.h"
#include "kova/contracts/cortex.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/work.h"
#include "kova/contracts/workflow.h"
#include "kova/core/brain_escalation.h"
#include "kova/models/cortex_client.h"
#include "kova/store/sqlite_store.h"

namespace kova::work_lane {

using contracts::cortex::RefusalReason;

// Why a request failed, one byte.
enum class WorkLaneFailure : std::uint8_t {
  General = 0,
  Denied = 1,
  Malformed = 2,
  ModelUnavailable = 3,
  BadRequest = 4,
  Conflict = 5,
};

enum class WorkCommand : std::uint8_t {
  Create = 0,
  List = 1,
  OpenByGoal = 2,
  Continue = 3,
  AddConstraint = 4,
  AddCriterion = 5,
  Correct = 6,
  Pause = 7,
  Resume = 8,
  Assess = 9,
  TrainingConsent = 10,
  ClearHistory = 11,
};

// ---------------------------------------------------------------- requests

struct CommandRequest {
  std::optional<contracts::WorkId> work_id;
  std::optional<contracts::Uuid> project_id;
  contracts::Uuid request_id;
  WorkCommand command = WorkCommand::List;
  std::string text;  // the goal, constraint, criterion, correction or proof
  bool consent = false;
};
struct OpenRequest {
  contracts::WorkId work_id;
};
struct ConfirmRequest {
  contracts::WorkId work_id;
  bool confirm = true;
  contracts::ConfirmationId confirmation_id;
  contracts::OperationId operation_id;
};
struct AskRequest {
  contracts::WorkId work_id;
  contracts::Uuid request_id;
  std::string query;
};
struct AcceptRequest {
  contracts::Uuid proposal_id;
};
struct WorkRequest {
  std::variant<CommandRequest, OpenRequest, ConfirmRequest, AskRequest, AcceptRequest> v;
};

// ---------------------------------------------------------------- outcomes

struct Works {
  std::vector<contracts::work::Work> works;
};
struct Work {
  contracts::work::Work work;
};
// The item, once the project selection had to change to bring its project
// into focus; the status is the selection's.
struct Focused {
  contracts::work::Work work;
  contracts::OperationStatusProjection status;
};
struct Changed {
  contracts::work::Work work;  // the state the change leads to
  contracts::OperationStatusProjection status;
};
struct Proposed {
  contracts::work::Work work;
  contracts::cortex::Decision decision;
  std::vector<std::string> lines;
  contracts::Uuid proposal_id;
};
struct Delegated {
  contracts::work::Work work;
  contracts::cortex::CandidateAction action;
  contracts::cortex::Snapshot snapshot;
  std::size_t candidate = 0;
};
struct Unproposed {
  contracts::cortex::Snapshot snapshot;
};
// The brain's proposed step.
struct BrainAction {
  contracts::work::Work work;
  core::ContextualProposal step;
};
struct BrainReply {
  contracts::work::Work work;
  std::string text;
};
struct Refused {
  RefusalReason reason = RefusalReason::Invalid;
};
struct Stopped {};
struct Failed {
  WorkLaneFailure reason = WorkLaneFailure::General;
};

struct WorkLaneOutcome {
  std::variant<Works, Work, Changed, Proposed, Delegated, Unproposed, BrainAction, BrainReply,
               Refused, Stopped, Failed, Focused>
      v;
};

// ---------------------------------------------------------------- the controller

// Where the cortex worker program and its files are; made once.
struct WorkerSetup {
  models::cortex::WorkerPaths paths;
  // The daemon's own: "kova-model-host" beside the running executable, the
  // cortex bundle and trust file of the application's resources, the
  // version floors in the data folder; why not when one cannot be found.
  [[nodiscard]] static std::expected<WorkerSetup, WorkLaneFailure> installed();
};

// One proposal the user may accept.
struct ProposalRecord {
  contracts::cortex::Snapshot snapshot;
  contracts::cortex::Proposal proposal;
  std::vector<std::string> lines;
  std::string latent_key;
  contracts::Uuid proposal_id;
};

inline constexpr std::size_t kHistoryLimit = 16;
inline constexpr std::chrono::seconds kStepDeadline{4};

class Controller {
 public:
  // `setup` none: every step that needs the cortex worker finds it
  // unavailable.
  explicit Controller(std::optional<WorkerSetup> setup) : setup_(std::move(setup)) {}
  explicit Controller(WorkerSetup setup) : setup_(std::move(setup)) {}
  // A setup that could not be made fails those steps for its reason.
  explicit Controller(std::expected<WorkerSetup, WorkLaneFailure> setup)
      : setup_(setup ? std::optional<WorkerSetup>(*std::move(setup)) : std::nullopt),
        setup_failure_(setup ? WorkLaneFailure::ModelUnavailable : setup.error()) {}

  [[nodiscard]] WorkLaneOutcome execute(store::SqliteStore& store, WorkRequest request,
                                        const std::atomic<bool>& cancel);

  [[nodiscard]] const std::deque<ProposalRecord>& history() const noexcept { return history_; }
  [[nodiscard]] bool worker_started() const noexcept { return client_ != nullptr; }

 private:
  friend struct Thinking;
  WorkLaneOutcome command(store::SqliteStore& store, CommandRequest request,
                          const std::atomic<bool>& cancel);
  WorkLaneOutcome accept(store::SqliteStore& store, const AcceptRequest& request);
  WorkLaneOutcome think(store::SqliteStore& store, const contracts::WorkId& work_id,
                        std::string query, const contracts::Uuid& request_id,
                        const std::atomic<bool>& cancel);
  void stop_worker();

  std::optional<WorkerSetup> setup_;
  WorkLaneFailure setup_failure_ = WorkLaneFailure::ModelUnavailable;
  std::unique_ptr<models::cortex::Client> client_;
  std::deque<ProposalRecord> history_;
};

// ---------------------------------------------------------------- shared steps

// A text the user typed for a work item: not blank after trimming, at most
// 16384 bytes, no NUL.
[[nodiscard]] bool valid_work_text(std::string_view text) noexcept;

// The first criterion of `work`'s goal that has no assessment yet, the one
// an assessment is made for; none when every criterion has one.
[[nodiscard]] const contracts::work::Criterion* first_unassessed_criterion(
    const contracts::work::Work& work) noexcept;

// The works whose goal text equals `query` once both are lower-cased, in
// order; an item's identifier is never read as its goal.
[[nodiscard]] std::vector<contracts::work::Work> work_items_matching(
    std::vector<contracts::work::Work> works, std::string_view query);

// The work choice of each of `works`, in order, each read under the
// store's lock alone; an item no longer stored makes none.
[[nodiscard]] std::expected<std::vector<contracts::cortex::WorkChoice>, WorkLaneFailure>
work_choices_for(store::SqliteStore& store, std::span<const contracts::work::Work> works);

// Records `event` for the item under the request's identity: already there
// (among the last 128 events) counts as recorded and writes nothing.
[[nodiscard]] bool record_event(store::SqliteStore& store, const contracts::WorkId& work_id,
                                const contracts::Uuid& request_id,
                                contracts::work::EventKind event);

// A thinking step's context: the user's turn recorded and the snapshot of
// the item's context taken from the store, as it goes to the cortex
// worker; the outcome that ends the step instead (a refusal before
// anything is recorded, or a failure).
struct GatheredContext {
  contracts::cortex::Snapshot snapshot;
  std::uint64_t sequence_before_turn = 0;
};
//
// The project's code excerpts are read by the deadline and until `cancel`
// (Budget past either).
[[nodiscard]] std::expected<GatheredContext, WorkLaneOutcome> gather_context(
    store::SqliteStore& store, const contracts::WorkId& work_id, const std::string& query,
    const contracts::Uuid& request_id, std::chrono::steady_clock::time_point deadline,
    const std::atomic<bool>& cancel);

// Whether the item's snapshot still stands as it was taken: none, or why not.
[[nodiscard]] std::optional<RefusalReason> still_current(store::SqliteStore& store,
                                                        const contracts::cortex::Snapshot& snapshot);

// The entity read again from where it came (a work product, or a code
// file through its discovery grant): the same source and text, not
// expired; else Stale (changed, expired or unreadable) or Scope (an origin
// that cannot be read again, or a code file no longer shared).
[[nodiscard]] std::expected<contracts::cortex::Entity, RefusalReason> revalidate_source(
    store::SqliteStore& store, const contracts::cortex::Snapshot& snapshot,
    const contracts::cortex::Entity& entity);

// The snapshot with the next window of each named entity's origin appended
// (384 bytes on from where the windows loaded so far end; windows of a
// code file are those of the same path) and linked to
// the entity it continues: Invalid for an index that names no entity,
// Stale or Scope as revalidate_source, Budget for 0 or more than 8 indices,
// more than 256 entities or a binding that cannot be made, Uncertain when
// the origin has nothing more to read. The input is not changed.
[[nodiscard]] std::expected<contracts::cortex::Snapshot, RefusalReason> read_more_sources(
    store::SqliteStore& store, const contracts::cortex::Snapshot& snapshot,
    std::span<const std::uint16_t> indices);

// The snapshot's entities read again from the store, in entity order; the
// refusal of the first that cannot be read again as it was (Stale or Scope,
// as revalidate_source).
[[nodiscard]] std::expected<std::vector<contracts::cortex::Source>, RefusalReason>
refreshed_sources(store::SqliteStore& store, const contracts::cortex::Snapshot& snapshot);

// The candidates that continue the item's linked processes (its links,
// then its processes newest first) that one of `entities` names: a coding
// checkpoint in the coding lane, a workflow run in the daily lane, at most
// six, "continue-0" on; a process no longer stored is skipped.
[[nodiscard]] std::expected<std::vector<contracts::cortex::Candidate>, WorkLaneFailure>
continuation_candidates(store::SqliteStore& store, const contracts::work::Work& work,
                        const std::vector<contracts::cortex::Entity>& entities);
// Where a continued process stands, as its candidate's state.
[[nodiscard]] contracts::cortex::CandidateState candidate_state_of(
    contracts::workflow::WorkflowRunState state) noexcept;
[[nodiscard]] contracts::cortex::CandidateState candidate_state_of(
    contracts::coding::CheckpointPhase phase) noexcept;

// The relations between the entities, grouped by target in entity order:
// each operation that is a step of a workflow run's entity is its result,
// and each entity of a project references the project's entity; at most
// 1024.
[[nodiscard]] std::expected<std::vector<contracts::cortex::Relation>, WorkLaneFailure>
snapshot_relations(store::SqliteStore& store, const std::vector<contracts::cortex::Entity>& entities);

// Sent and prepared candidates agree: same ids, actions, lanes, order,
// descriptions and required entities (by key, ignoring those the worker
// dropped and positions out of range), a state unchanged or gone from
// ready to waiting.
[[nodiscard]] bool candidates_agree(const contracts::cortex::Snapshot& sent,
                                    const contracts::cortex::Snapshot& prepared);

// What the brain proposes for a work step: the request, the snapshot and
// the accepted candidate's index when the step comes from a proposal. None
// when the brain answered without a proposal.
using BrainStep =
    std::function<std::expected<std::optional<core::ContextualProposal>, WorkLaneFailure>(
        std::string_view request, const contracts::cortex::Snapshot& snapshot,
        std::optional<std::size_t> selected)>;

// Finishes what execute left open: an accepted "generate" step of the
// coding lane becomes a coding goal, any other accepted generate step and
// an Unproposed one are asked of the brain; every other outcome passes
// unchanged. Writes nothing.
[[nodiscard]] WorkLaneOutcome generate(store::SqliteStore& store, const BrainStep& brain,
                                       WorkLaneOutcome outcome, const std::atomic<bool>& cancel);

// The goal text handed to a coding agent for an accepted step.
[[nodiscard]] std::string coding_goal_text(const contracts::work::Work& work,
                                           std::string_view step, std::string_view query);
// Whether a text passes the rule of a coding agent's goal
// (`contracts::coding::AgentGoal`): trimmed, not blank, at most 4096
// characters, no control character.
[[nodiscard]] bool coding_goal_fits(std::string_view text);

}  // namespace kova::work_lane
