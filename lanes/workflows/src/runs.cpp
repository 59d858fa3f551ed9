/*
 * Creates workflow runs in the store and moves them forward until they end or have to wait. An
 * advance loads the run, takes its first unfinished step, and lets that step's kind and state
 * choose between a wait, an operation sent through the engine, or a captured observation. The
 * result is written back against the revision that was loaded, and while the run can go on it is
 * loaded again for the next pass. The store carries the run between calls; the coordinator
 * supplies the lock and remembers which waits are already written, and it is told about a wait
 * after the store has taken it.
 */
#include "kova/workflows/runs.h"

#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "kova/engine/engine.h"
#include "kova/routine_storage/workflows.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/capture.h"
#include "kova/workflows/coordinator.h"
#include "kova/workflows/engine_failure.h"

namespace kova::workflows {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace wf = kova::contracts::workflow;
namespace rs = kova::routine_storage;
using Result = std::expected<AdvanceOutcome, WorkflowFailure>;

// Each pass of an advance either finishes a step or moves the run, so a
// run of 16 steps never needs this many; past it the run keeps moving under
// the caller and the advance gives up as a conflict.
constexpr int kMaxPasses = 96;

std::unexpected<WorkflowFailure> fail(WorkflowFailure failure) {
  return std::unexpected(failure);
}

// Lives on the stack of advance_run_inner, so its references need to last just for that call.
// `now` stays fixed for the whole advance: a time wait that falls due meanwhile is left to a later
// call. `passes` keeps counting across the reloads made through again().
struct Advance {
  const store::SqliteStore& store;
  StepPorts& ports;
  const c::Uuid& run_id;
  c::Timestamp now;
  CaptureMember member;
  int passes = 0;

  Result run();
  // Recursion instead of a loop: the run loaded by the outer pass stays alive underneath, and
  // kMaxPasses bounds the depth.
  Result again() { return run(); }
  Result wait_step(const wf::WorkflowRun& run, const wf::WorkflowRunStep& step,
                   const wf::WorkflowStepDefinition* entry);
  Result start_operation(const wf::WorkflowRun& run, const wf::WorkflowRunStep& step,
                         const wf::WorkflowStepDefinition* entry);
  Result resume_operation(const wf::WorkflowRun& run, std::uint8_t ordinal, std::uint32_t revision);
  Result observe(const wf::WorkflowRun& run, const wf::WorkflowRunStep& step,
                 const wf::WorkflowStepDefinition::Observe& entry);
};

Result Advance::run() {
  // The count rises before the test, so pass 96 still works and pass 97 answers Conflict without
  // loading the run.
  if (++passes > kMaxPasses) return fail(WorkflowFailure::Conflict);
  auto loaded = store.workflow_run(run_id);
  if (!loaded) return fail(WorkflowFailure::Storage);
  // The outer result tells whether the read worked, the inner one whether a run with this id
  // exists.
  if (!*loaded) return fail(WorkflowFailure::Missing);
  const wf::WorkflowRun& run = **loaded;
  const std::uint32_t v = run.revision();
  switch (run.state()) {
    case wf::WorkflowRunState::BlockedUnknown:
    case wf::WorkflowRunState::Completed:
    case wf::WorkflowRunState::Failed:
    case wf::WorkflowRunState::Cancelled:
      // An ended run is answered from its stored state with no write, so advancing it again is
      // harmless. BlockedUnknown counts as ended here.
      return reached(run.state());
    default:
      break;
  }

  const wf::WorkflowRunStep* step = nullptr;
  // Steps go strictly in order: a later step is not looked at until this one is Completed or
  // Skipped. `step` points into the run loaded by this pass.
  for (const auto& s : run.steps()) {
    if (s.state != wf::WorkflowStepState::Completed && s.state != wf::WorkflowStepState::Skipped) {
      step = &s;
      break;
    }
  }
  if (step == nullptr) {
    // Finishing the last step leaves the run Running, so the run is closed by the pass after it,
    // which finds no open step.
    auto set = store.set_workflow_run_state(run_id, wf::WorkflowRunState::Completed, v, v + 1, now);
    if (!set) return fail(WorkflowFailure::Storage);
    if (!store.set_workflow_waits(run_id, {})) return fail(WorkflowFailure::Storage);
    coordinator::note_cleared_waits(run_id);
    return AdvanceOutcome::Completed;
  }

  const auto& entries = run.definition().steps();
  // An ordinal outside the definition gives a null entry instead of a bad index; the step methods
  // answer it with Missing when they need the entry.
  const wf::WorkflowStepDefinition* entry =
      step->ordinal < entries.size() ? &entries[step->ordinal] : nullptr;
  const bool is_wait =
      entry != nullptr &&
      (std::holds_alternative<wf::WorkflowStepDefinition::WaitTime>(entry->value) ||
       std::holds_alternative<wf::WorkflowStepDefinition::WaitUser>(entry->value));
  // Wait entries leave here on the first visit and on later ones, so the switch below sees
  // operations, observations and steps without an entry.
  if (is_wait) return wait_step(run, *step, entry);
  if (step->state == wf::WorkflowStepState::Pending && entry != nullptr) {
    if (const auto* observe_entry =
            std::get_if<wf::WorkflowStepDefinition::Observe>(&entry->value)) {
      return observe(run, *step, *observe_entry);
    }
  }
  switch (step->state) {
    case wf::WorkflowStepState::Failed: {
      // The step is already marked Failed while the run is still open; closing the run also clears
      // its waits.
      auto closed = create_run::close_run(store, run_id, wf::WorkflowRunState::Failed, v, now);
      if (!closed) return fail(closed.error());
      return AdvanceOutcome::Failed;
    }
    case wf::WorkflowStepState::Unknown: {
      // An operation whose result is unknown is not sent again from here. The run stops, and the
      // next advance reports it as ended.
      auto closed =
          create_run::close_run(store, run_id, wf::WorkflowRunState::BlockedUnknown, v, now);
      if (!closed) return fail(closed.error());
      return AdvanceOutcome::BlockedUnknown;
    }
    case wf::WorkflowStepState::Pending:
      return start_operation(run, *step, entry);
    case wf::WorkflowStepState::Waiting:
      // A step that is Waiting without a wait entry has nothing to wait for, and wait_step answers
      // Missing.
      return wait_step(run, *step, entry);
    default:  // OperationLinked
      return resume_operation(run, step->ordinal, v);
  }
}

// Parks the run on a time or user wait, or completes a time wait that is due. The step moves
// first, then the wait is stored, then the coordinator is told. If storing the wait fails, the
// next advance finds the run already in its waiting state, leaves the step alone and tries the
// wait again. Nothing here completes a user wait, so an advance that meets one parks.
Result Advance::wait_step(const wf::WorkflowRun& run, const wf::WorkflowRunStep& step,
                          const wf::WorkflowStepDefinition* entry) {
  if (entry == nullptr) return fail(WorkflowFailure::Missing);
  const std::uint32_t v = run.revision();
  const std::uint8_t k = step.ordinal;
  if (const auto* timed = std::get_if<wf::WorkflowStepDefinition::WaitTime>(&entry->value)) {
    const c::Timestamp until = timed->until;
    // The end instant itself counts as due: with `until` at 10:00:00, an advance at 09:59:59 parks
    // and one at 10:00:00 completes the step.
    if (!(now < until)) {
      auto moved = store.advance_workflow_step(run_id, k, wf::WorkflowStepState::Completed,
                                               wf::WorkflowRunState::Running, v, v + 1, now);
      if (!moved) return fail(WorkflowFailure::Storage);
      if (!store.set_workflow_waits(run_id, {})) return fail(WorkflowFailure::Storage);
      coordinator::note_cleared_waits(run_id);
      return again();
    }
    // The first visit moves the step and raises the revision; later advances of a parked run leave
    // both unchanged.
    if (run.state() != wf::WorkflowRunState::WaitingTime) {
      auto moved = store.advance_workflow_step(run_id, k, wf::WorkflowStepState::Waiting,
                                               wf::WorkflowRunState::WaitingTime, v, v + 1, now);
      if (!moved) return fail(WorkflowFailure::Storage);
      if (!*moved) return fail(WorkflowFailure::Conflict);
    }
    // When the coordinator already knows this wait with the same end time, the store write is
    // skipped.
    if (coordinator::waits_persisted(run_id, rs::name(rs::WaitKind::Time), until)) {
      return AdvanceOutcome::Parked;
    }
    const rs::WorkflowWait wait{rs::WaitKind::Time, until};
    if (!store.set_workflow_waits(run_id, std::span(&wait, 1))) {
      return fail(WorkflowFailure::Storage);
    }
    coordinator::note_persisted_waits(run_id, rs::name(rs::WaitKind::Time), until);
    return AdvanceOutcome::Parked;
  }
  if (!std::holds_alternative<wf::WorkflowStepDefinition::WaitUser>(entry->value)) {
    return fail(WorkflowFailure::Missing);
  }
  if (run.state() != wf::WorkflowRunState::WaitingUser) {
    auto moved = store.advance_workflow_step(run_id, k, wf::WorkflowStepState::Waiting,
                                             wf::WorkflowRunState::WaitingUser, v, v + 1, now);
    if (!moved) return fail(WorkflowFailure::Storage);
    if (!*moved) return fail(WorkflowFailure::Conflict);
  }
  // No time is given to compare: a user wait is stored with the `now` of the advance that wrote
  // it, which a later advance cannot know.
  if (coordinator::waits_persisted(run_id, rs::name(rs::WaitKind::User), std::nullopt)) {
    return AdvanceOutcome::Parked;
  }
  const rs::WorkflowWait wait{rs::WaitKind::User, now};
  if (!store.set_workflow_waits(run_id, std::span(&wait, 1))) {
    return fail(WorkflowFailure::Storage);
  }
  coordinator::note_persisted_waits(run_id, rs::name(rs::WaitKind::User), now);
  return AdvanceOutcome::Parked;
}

// Stores the link between step and operation before anything is dispatched. The operation id is
// derived from the run and the ordinal, not drawn at random, so a repeated attempt arrives at the
// same id, and an advance interrupted after this write leaves a linked step that resume_operation
// can pick up.
Result Advance::start_operation(const wf::WorkflowRun& run, const wf::WorkflowRunStep& step,
                                const wf::WorkflowStepDefinition* entry) {
  const auto* operation = entry == nullptr
                              ? nullptr
                              : std::get_if<wf::WorkflowStepDefinition::Operation>(&entry->value);
  if (operation == nullptr) return fail(WorkflowFailure::Missing);
  const std::uint32_t v = run.revision();
  const c::Intent step_intent = wf::derive_step_intent(operation->intent, run_id, step.ordinal);
  const c::Uuid intent_id = step_intent.intent_id();
  const auto identity = resolve_wait::derive_step_identity(run_id, step.ordinal, intent_id);
  auto linked = store.link_workflow_step(run_id, step.ordinal, v, identity.operation_id, intent_id,
                                         identity.request_binding, v + 1);
  if (!linked) return fail(WorkflowFailure::Storage);
  // Linked by another advance first, or the run moved: start from the store.
  if (!*linked) return again();
  // `run` still carries the old revision, so the new one is passed along. Loaded at 5, the link
  // stores 6, and the operation's result is then written expecting 6 and storing 7.
  return resume_operation(run, step.ordinal, v + 1);
}

// Dispatches the linked operation and records where it stands. It serves the first dispatch as
// well as later advances of a step left waiting, so it rebuilds intent and plan from stored
// values: the link, the definition and the run's creation time.
Result Advance::resume_operation(const wf::WorkflowRun& run, std::uint8_t ordinal,
                                 std::uint32_t revision) {
  auto link = store.workflow_step_link(run_id, ordinal);
  if (!link) return fail(WorkflowFailure::Storage);
  if (!*link) return fail(WorkflowFailure::Missing);
  const auto [operation_id, intent_id] = **link;
  const auto& entries = run.definition().steps();
  const auto* operation =
      ordinal < entries.size()
          ? std::get_if<wf::WorkflowStepDefinition::Operation>(&entries[ordinal].value)
          : nullptr;
  if (operation == nullptr) return fail(WorkflowFailure::Missing);
  const c::Intent step_intent = wf::derive_step_intent(operation->intent, run_id, ordinal);
  // Planned at the run's creation, so every attempt plans the same step.
  auto domain = coordinator::domain_context_for(step_intent, intent_id, run.created_at());
  if (!domain) return fail(WorkflowFailure::Invalid);
  // The plan id is a name-based UUID of the operation id and the planning time is the creation
  // time, not `now`, so neither differs between attempts.
  const core::PlanningContext context{.domain = std::move(*domain),
                                      .operation_id = operation_id,
                                      .plan_id = c::Uuid::new_v5(operation_id, "workflow-plan"),
                                      .planned_at = run.created_at()};
  auto plan = ports.core().plan(step_intent, context);
  if (!plan) return fail(failure_of_code(core_failure_code(plan.error())));

  const engine::OperationEngine engine(ports.journal(), ports.executor(), ports.verifier(),
                                       ports.runtime(), ports.core());
  auto outcome = engine.dispatch_plan(*plan, types::OperationOrigin::manual());
  // Nothing is written on an engine error: the step stays linked, and the next advance dispatches
  // it again under the same operation id.
  if (!outcome) return fail(failure_of(outcome.error()));

  // Holds what the outcomes share; the branches change the rest. While an operation waits, its
  // step stays OperationLinked, which is what brings a later advance back into this method.
  create_run::StepUpdate update{.wait = std::nullopt,
                                .expected_revision = revision,
                                .now = now,
                                .run_state = wf::WorkflowRunState::Running,
                                .step_state = wf::WorkflowStepState::OperationLinked};
  if (std::holds_alternative<engine::AwaitingConfirmationOutcome>(outcome->v)) {
    update.wait = rs::WorkflowWait{rs::WaitKind::User, now};
    update.run_state = wf::WorkflowRunState::WaitingUser;
  } else if (const auto* scheduled = std::get_if<engine::ScheduledOutcome>(&outcome->v)) {
    update.wait = rs::WorkflowWait{rs::WaitKind::Time, scheduled->not_before};
    update.run_state = wf::WorkflowRunState::WaitingTime;
  } else {
    const auto& terminal = std::get<engine::TerminalOutcome>(outcome->v);
    switch (terminal.receipt.outcome) {
      case c::ReceiptOutcome::Succeeded:
        // The run state stays Running, so the next pass goes on to the following step.
        update.step_state = wf::WorkflowStepState::Completed;
        break;
      case c::ReceiptOutcome::Failed:
        update.step_state = wf::WorkflowStepState::Failed;
        update.run_state = wf::WorkflowRunState::Failed;
        break;
      case c::ReceiptOutcome::Unknown:
        update.step_state = wf::WorkflowStepState::Unknown;
        update.run_state = wf::WorkflowRunState::BlockedUnknown;
        break;
    }
    auto moved = create_run::advance_step(store, run_id, ordinal, update);
    if (!moved) return fail(moved.error());
    // Whether the write landed makes no difference here: the reload meets the next step, the ended
    // run, or whatever another advance stored.
    return again();
  }
  auto moved = create_run::advance_step(store, run_id, ordinal, update);
  if (!moved) return fail(moved.error());
  // Parked is reported just when this advance stored the wait; if the run had moved, the store is
  // read again.
  if (*moved) return AdvanceOutcome::Parked;
  return again();
}

// Reads one source under a stored grant that names exactly this run and step. Both states start as
// Failed, so a missing grant, or a refusal other than Unavailable and TimedOut, fails the run.
// Those two block it as unknown instead.
Result Advance::observe(const wf::WorkflowRun& run, const wf::WorkflowRunStep& step,
                        const wf::WorkflowStepDefinition::Observe& entry) {
  const cx::ContextConsumer consumer{cx::WorkflowStep{run_id, step.ordinal}};
  auto grant =
      store.active_context_grant_for(now, consumer, entry.source, entry.data_kind, entry.purpose);
  if (!grant) return fail(WorkflowFailure::Storage);
  wf::WorkflowStepState step_state = wf::WorkflowStepState::Failed;
  wf::WorkflowRunState run_state = wf::WorkflowRunState::Failed;
  if (*grant) {
    // Naming the revision that was looked up lets the capture notice a grant that has changed
    // since.
    const capture::CaptureRequest request{.grant_id = (*grant)->grant_id(),
                                          .grant_revision = (*grant)->revision(),
                                          .requested_byte_limit = (*grant)->byte_limit(),
                                          .consumer = consumer,
                                          .purpose = entry.purpose};
    // Pairs the fixed `now` with a steady instant, from which the times during and after the
    // capture are worked out.
    const auto instant = std::chrono::steady_clock::now();
    const capture::Clock clock = capture::reference_clock(now, instant);
    auto seen = capture::capture_under_grant(
        store, ports.observer(entry.source, member == CaptureMember::Native, clock), request,
        clock);
    if (seen) {
      step_state = wf::WorkflowStepState::Completed;
      run_state = wf::WorkflowRunState::Running;
      if (entry.data_kind == cx::DataKind::SocialStatistics &&
          std::holds_alternative<cx::SocialSource>(entry.source.value)) {
        const c::Timestamp at = capture::wall_time_since(now, instant);
        // For social statistics a capture is not enough: it must read back as Valid and then be
        // retained. The retaining call is skipped when the read-back fails, and either failure
        // turns the step into Failed.
        const bool kept =
            capture::read_context_observation(store, seen->record(), consumer, entry.purpose, at) ==
                capture::ReadBack::Valid &&
            ports.retain_social_observation(*seen, at);
        if (!kept) {
          step_state = wf::WorkflowStepState::Failed;
          run_state = wf::WorkflowRunState::Failed;
        }
      }
    } else if (seen.error() == capture::RefusalReason::Unavailable ||
               seen.error() == capture::RefusalReason::TimedOut) {
      step_state = wf::WorkflowStepState::Unknown;
      run_state = wf::WorkflowRunState::BlockedUnknown;
    }
  }
  auto moved = create_run::advance_step(store, run_id, step.ordinal,
                                        {.wait = std::nullopt,
                                         .expected_revision = run.revision(),
                                         .now = now,
                                         .run_state = run_state,
                                         .step_state = step_state});
  if (!moved) return fail(moved.error());
  // An ended run is answered directly. A running one goes on with its next step, and a write that
  // did not land is followed by a reload.
  if (*moved && run_state != wf::WorkflowRunState::Running) return reached(run_state);
  return again();
}

}  // namespace

namespace create_run {

std::expected<wf::WorkflowRun, WorkflowFailure> create_run(const store::SqliteStore& store,
                                                           const c::Uuid& run_id,
                                                           const wf::WorkflowDefinition& definition,
                                                           c::Timestamp now) {
  // Held until return, so counting the open runs and inserting the new one happen under one lock.
  auto held = coordinator::lock();
  if (!held) return fail(held.error());
  return create_run_inner(store, run_id, definition, now);
}

// Takes no lock itself; the caller has to hold the coordinator's, or another creation could slip
// in between the count and the insert.
std::expected<wf::WorkflowRun, WorkflowFailure> create_run_inner(
    const store::SqliteStore& store, const c::Uuid& run_id,
    const wf::WorkflowDefinition& definition, c::Timestamp now) {
  if (definition.version() != wf::kWorkflowDefinitionVersion) {
    return fail(WorkflowFailure::Invalid);
  }
  for (const auto& entry : definition.steps()) {
    const auto* operation = std::get_if<wf::WorkflowStepDefinition::Operation>(&entry.value);
    if (operation == nullptr) continue;
    // Operations are checked before the run is stored, so that one which could not be planned does
    // not surface halfway through. The context built here is dropped; resume_operation builds its
    // own from the run's creation time.
    if (!step_intent_accepted(operation->intent) ||
        !coordinator::domain_context_for(operation->intent, operation->intent.intent_id(), now)) {
      return fail(WorkflowFailure::Invalid);
    }
  }
  auto open = store.nonterminal_workflow_runs(kMaxOpenRuns + 1);
  if (!open) return fail(WorkflowFailure::Storage);
  // With kMaxOpenRuns - 1 runs open one more is let in; at kMaxOpenRuns the answer is Busy.
  if (open->size() >= kMaxOpenRuns) return fail(WorkflowFailure::Busy);

  std::vector<wf::WorkflowRunStep> steps;
  steps.reserve(definition.steps().size());
  for (std::size_t i = 0; i < definition.steps().size(); ++i) {
    // The ordinal is the index in the definition, which is how an advance finds the entry for a
    // step.
    steps.push_back(wf::WorkflowRunStep{.ordinal = static_cast<std::uint8_t>(i),
                                        .state = wf::WorkflowStepState::Pending,
                                        .operation_id = std::nullopt,
                                        .intent_id = std::nullopt,
                                        .request_binding = std::nullopt});
  }
  // Creation time in whole milliseconds; it later serves as the planning time of the run's
  // operations.
  const c::Timestamp at = now.truncated_to_millis();
  auto run =
      wf::WorkflowRun::try_new(run_id, definition.definition_id(), definition.version(), 1,
                               wf::WorkflowRunState::Ready, definition, at, at, std::move(steps));
  if (!run) return fail(WorkflowFailure::Invalid);
  if (!store.insert_workflow_run(*run, definition)) return fail(WorkflowFailure::Storage);
  return std::move(*run);
}

// Moves step and run together to the next revision, then replaces the run's waits with the one in
// `update`, or with none. False means the store did not make the move; waits and notes are then
// left alone and the callers reload.
std::expected<bool, WorkflowFailure> advance_step(const store::SqliteStore& store,
                                                  const c::Uuid& run_id, std::uint8_t ordinal,
                                                  const StepUpdate& update) {
  auto moved = store.advance_workflow_step(run_id, ordinal, update.step_state, update.run_state,
                                           update.expected_revision, update.expected_revision + 1,
                                           update.now);
  if (!moved) return fail(WorkflowFailure::Storage);
  if (!*moved) return false;
  const std::span<const rs::WorkflowWait> waits =
      update.wait ? std::span(&*update.wait, 1) : std::span<const rs::WorkflowWait>();
  if (!store.set_workflow_waits(run_id, waits)) return fail(WorkflowFailure::Storage);
  if (update.wait) {
    // Noted after the store took the wait, so a failed write is not remembered as persisted, which
    // would make wait_step skip it.
    coordinator::note_persisted_waits(run_id, rs::name(update.wait->kind), update.wait->wake_at);
  } else {
    coordinator::note_cleared_waits(run_id);
  }
  return true;
}

// Ends the run first and clears its waits afterwards. When the clearing fails the caller gets
// Storage although the run's state is already written, and the coordinator's note is left as it
// was.
std::expected<void, WorkflowFailure> close_run(const store::SqliteStore& store,
                                               const c::Uuid& run_id, wf::WorkflowRunState state,
                                               std::uint32_t expected_revision, c::Timestamp now) {
  if (!store.set_workflow_run_state(run_id, state, expected_revision, expected_revision + 1, now)) {
    return fail(WorkflowFailure::Storage);
  }
  if (!store.set_workflow_waits(run_id, {})) return fail(WorkflowFailure::Storage);
  coordinator::note_cleared_waits(run_id);
  return {};
}

}  // namespace create_run

std::expected<AdvanceOutcome, WorkflowFailure> advance_run(const store::SqliteStore& store,
                                                           StepPorts& ports, const c::Uuid& run_id,
                                                           c::Timestamp now) {
  // Kept for the whole advance, so operations dispatched and observations captured along the way
  // run under the lock too.
  auto held = coordinator::lock();
  if (!held) return fail(held.error());
  return advance_run_inner(store, ports, run_id, now);
}

// Expects the lock to be held already. `member` decides whether observe asks the ports for a
// native observer.
std::expected<AdvanceOutcome, WorkflowFailure> advance_run_inner(const store::SqliteStore& store,
                                                                 StepPorts& ports,
                                                                 const c::Uuid& run_id,
                                                                 c::Timestamp now,
                                                                 CaptureMember member) {
  Advance advance{store, ports, run_id, now, member};
  return advance.run();
}

}  // namespace kova::workflows
