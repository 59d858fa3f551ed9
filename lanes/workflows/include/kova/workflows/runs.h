// Creating workflow runs and moving them forward. Advancing walks the steps
// in ordinal order and lets the first unfinished one act: a time wait
// completes or parks the run, a user gate parks it, an operation step is
// linked to exactly one engine operation (the same one after a restart) and
// dispatched, an observe step captures one observation under an active
// grant. Advancing goes on step after step until the run parks, ends or is
// blocked. Everything here runs on the caller's thread.
//
//   NodePorts ports = ...;                     // the engine's ports, the observers
//   auto run = create_run(store, ports, run_id, definition, now);   // takes the lock
//   auto outcome = advance_run(store, ports, run_id, now);          // Parked at a gate
//
// `create_run` and `advance_run` take the coordinator lock; the `_inner`
// forms, `advance_step` and `close_run` expect the caller to hold it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "kova/contracts/context.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/workflow.h"
#include "kova/routine_storage/workflows.h"
#include "kova/workflows/vocabulary.h"

namespace kova::store {
class SqliteStore;
}  // namespace kova::store
namespace kova::engine {
class OperationJournal;
class EffectExecutor;
class EffectVerifier;
class EngineRuntime;
class CoreServices;
}  // namespace kova::engine

namespace kova::workflows {

namespace capture {
class ObservationPort;
}  // namespace capture

// What a step needs besides the store: the node's effect ports for the
// engine, and the providers of observations. The node builds one per call
// on the thread that runs it.
class StepPorts {
 public:
  virtual ~StepPorts() = default;
  // The engine's journal: the store the run lives in.
  [[nodiscard]] virtual engine::OperationJournal& journal() = 0;
  [[nodiscard]] virtual engine::EffectExecutor& executor() = 0;
  [[nodiscard]] virtual engine::EffectVerifier& verifier() = 0;
  [[nodiscard]] virtual engine::EngineRuntime& runtime() = 0;
  [[nodiscard]] virtual const engine::CoreServices& core() = 0;
  // The provider that reads `source` for a run; `native` for the advance
  // that follows an approved gate (the native provider of window sources).
  // `clock` is the capture's own: a provider that stamps its reading (a
  // metrics snapshot) stamps it on the capture's time line. Null when the
  // provider is absent: the capture answers "unavailable".
  [[nodiscard]] virtual capture::ObservationPort* observer(
      const contracts::context::ObservationSource& source, bool native,
      const std::function<contracts::Timestamp()>& clock) = 0;
  // Keeps a checked social statistics observation for the metrics history;
  // false when it could not be kept (or no social lane is present).
  [[nodiscard]] virtual bool retain_social_observation(
      const contracts::context::Observation& observation, contracts::Timestamp at) {
    (void)observation;
    (void)at;
    return false;
  }
};

// At most this many open runs; the next creation is Busy.
inline constexpr std::uint32_t kMaxOpenRuns = 32;

namespace create_run {

// Checks the definition (version 1, accepted operation kinds with a domain
// context), refuses a 33rd open run as Busy and stores the run "ready" with
// every step "pending", created and updated at `now` cut to milliseconds.
// Does not advance it.
[[nodiscard]] std::expected<contracts::workflow::WorkflowRun, WorkflowFailure> create_run(
    const store::SqliteStore& store, const contracts::Uuid& run_id,
    const contracts::workflow::WorkflowDefinition& definition, contracts::Timestamp now);
// The creation itself; the caller holds the coordinator lock (to advance the
// new run before any other thread can).
[[nodiscard]] std::expected<contracts::workflow::WorkflowRun, WorkflowFailure> create_run_inner(
    const store::SqliteStore& store, const contracts::Uuid& run_id,
    const contracts::workflow::WorkflowDefinition& definition, contracts::Timestamp now);

// One move of a step with the run's new waits (at most one).
struct StepUpdate {
  std::optional<routine_storage::WorkflowWait> wait;
  std::uint32_t expected_revision = 0;
  contracts::Timestamp now;
  contracts::workflow::WorkflowRunState run_state{};
  contracts::workflow::WorkflowStepState step_state{};
};

// Moves step `ordinal` and the run by compare-and-set on the revision, then
// replaces the run's waits and tells the memo. False, with nothing else
// written, when the step or run had moved.
[[nodiscard]] std::expected<bool, WorkflowFailure> advance_step(const store::SqliteStore& store,
                                                                const contracts::Uuid& run_id,
                                                                std::uint8_t ordinal,
                                                                const StepUpdate& update);

// Sets the run's state (a revision that moved changes nothing and is not
// reported) and clears its waits.
[[nodiscard]] std::expected<void, WorkflowFailure> close_run(
    const store::SqliteStore& store, const contracts::Uuid& run_id,
    contracts::workflow::WorkflowRunState state, std::uint32_t expected_revision,
    contracts::Timestamp now);

}  // namespace create_run

// How observe steps capture: with the workflow providers, or (for the
// advance that follows an approved gate) the native one.
enum class CaptureMember : std::uint8_t { Workflow, Native };

// Takes the coordinator lock and advances the run.
[[nodiscard]] std::expected<AdvanceOutcome, WorkflowFailure> advance_run(
    const store::SqliteStore& store, StepPorts& ports, const contracts::Uuid& run_id,
    contracts::Timestamp now);
// The advance itself; the caller holds the coordinator lock.
[[nodiscard]] std::expected<AdvanceOutcome, WorkflowFailure> advance_run_inner(
    const store::SqliteStore& store, StepPorts& ports, const contracts::Uuid& run_id,
    contracts::Timestamp now, CaptureMember member = CaptureMember::Workflow);

}  // namespace kova::workflows
