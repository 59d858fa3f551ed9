/*
 * Applies a user's answer to a waiting workflow step, cancels runs, and starts a run that asks
 * before creating a task. decide_gate stores a decision for the waiting step; apply_gate_decision
 * then checks and applies it under the coordinator lock and advances the run if approved.
 * Cancelling takes the same lock. Run revisions link these steps: a decision made for an older
 * revision ends as Stale.
 */
#include "kova/workflows/gates.h"

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/engine/engine.h"
#include "kova/routine_storage/workflows.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/coordinator.h"

namespace kova::workflows {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace wf = kova::contracts::workflow;
namespace rs = kova::routine_storage;

// Indexed by the value of GateDecisionOutcome, so both must keep the same order.
constexpr std::array<std::string_view, 5> kGateDecisionOutcomeNames = {
    "approved", "declined", "stale", "expired", "notFound"};

std::unexpected<WorkflowFailure> gate_fail(WorkflowFailure failure) {
  return std::unexpected(failure);
}

bool open_state(wf::WorkflowRunState state) {
  return !wf::is_terminal(state);
}

// The pointer leads into `run`, which must outlive it.
const wf::WorkflowRunStep* step_with_ordinal(const wf::WorkflowRun& run, std::uint8_t ordinal) {
  for (const auto& step : run.steps()) {
    if (step.ordinal == ordinal) return &step;
  }
  return nullptr;
}

// The ordinal serves as a zero-based index into the definition: with two steps, ordinal 2 is out
// of range and is no gate.
bool is_gate(const wf::WorkflowRun& run, std::uint8_t ordinal) {
  const auto& entries = run.definition().steps();
  return ordinal < entries.size() &&
         std::holds_alternative<wf::WorkflowStepDefinition::WaitUser>(entries[ordinal].value);
}

}  // namespace

std::string_view name(GateDecisionOutcome outcome) noexcept {
  return kGateDecisionOutcomeNames[static_cast<std::size_t>(outcome)];
}

namespace decide_gate {

// Reads the run without the coordinator lock, so these checks only filter early;
// apply_gate_decision repeats the important ones once it holds the lock.
std::expected<GateDecisionOutcome, WorkflowFailure> decide_gate(const store::SqliteStore& store,
                                                                StepPorts& ports,
                                                                const GateRequest& request,
                                                                c::Timestamp now) {
  auto loaded = store.workflow_run(request.run_id);
  if (!loaded) return gate_fail(WorkflowFailure::Storage);
  if (!*loaded) return gate_fail(WorkflowFailure::Missing);
  const wf::WorkflowRun& run = **loaded;
  if (run.revision() != request.expected_revision ||
      run.state() != wf::WorkflowRunState::WaitingUser) {
    return GateDecisionOutcome::Stale;
  }
  const wf::WorkflowRunStep* waiting = nullptr;
  for (const auto& step : run.steps()) {
    if (step.state == wf::WorkflowStepState::Waiting) {
      waiting = &step;
      break;
    }
  }
  // A run parked at an operation's confirmation moves on by that confirmation.
  if (waiting == nullptr) return gate_fail(WorkflowFailure::Missing);
  // The waiting step may be waiting for something other than the user's answer.
  if (!is_gate(run, waiting->ordinal)) return GateDecisionOutcome::Stale;

  // Binds the answer to this definition, revision and step, so it cannot count for a later state
  // of the run. It expires kDecisionLifetimeSeconds after `now`.
  const rs::WorkflowGateDecision decision{
      .action_binding = rs::action_binding(run.definition()),
      .decision_id = c::Uuid::new_v4(),
      .run_id = request.run_id,
      .expected_revision = request.expected_revision,
      .expires_at =
          *c::Timestamp::from_parts(now.seconds() + kDecisionLifetimeSeconds, now.nanos()),
      .step_ordinal = waiting->ordinal,
      .choice = request.approve ? rs::GateChoice::Approve : rs::GateChoice::Decline};
  // Must come before applying: apply_gate_decision looks the decision up by id and answers
  // NotFound if it is not open.
  if (!store.insert_workflow_decision(decision)) return gate_fail(WorkflowFailure::Storage);
  return apply_gate_decision(store, ports, decision, now);
}

}  // namespace decide_gate

std::expected<GateDecisionOutcome, WorkflowFailure> apply_gate_decision(
    const store::SqliteStore& store, StepPorts& ports, const rs::WorkflowGateDecision& decision,
    c::Timestamp now) {
  // Held to the end, including the advance. The mutex is not recursive, so a caller must not
  // already hold it, and the inner advance function is used below.
  auto held = coordinator::lock();
  if (!held) return gate_fail(held.error());
  auto loaded = store.workflow_run(decision.run_id);
  if (!loaded) return gate_fail(WorkflowFailure::Storage);
  if (!*loaded) return gate_fail(WorkflowFailure::Missing);
  const wf::WorkflowRun& run = **loaded;
  if (step_with_ordinal(run, decision.step_ordinal) == nullptr) {
    return gate_fail(WorkflowFailure::Missing);
  }
  // A decision already applied has moved its run on; it is gone, not
  // outdated, whatever the run looks like now.
  auto still_open = store.with_connection(
      [&](sql::Connection& db) { return rs::workflow_decision_open(db, decision.decision_id); });
  if (!still_open) return gate_fail(WorkflowFailure::Storage);
  if (!*still_open) return GateDecisionOutcome::NotFound;
  // The run may have moved between the decision and the lock, so its state, revision and step are
  // tested again.
  if (!open_state(run.state()) || run.revision() != decision.expected_revision ||
      !is_gate(run, decision.step_ordinal)) {
    return GateDecisionOutcome::Stale;
  }
  // The store judges the decision too, and only Applied goes on; its other answers become outcomes
  // for the user, not failures.
  auto applied = store.apply_workflow_gate_decision(decision, now);
  if (!applied) return gate_fail(WorkflowFailure::Storage);
  switch (*applied) {
    case rs::GateDecisionOutcome::Mismatch:
      return GateDecisionOutcome::Stale;
    case rs::GateDecisionOutcome::Expired:
      return GateDecisionOutcome::Expired;
    case rs::GateDecisionOutcome::Missing:
      return GateDecisionOutcome::NotFound;
    case rs::GateDecisionOutcome::Applied:
      break;
  }
  // Done only after the store accepted the decision. A memo entry left behind would keep reporting
  // waits that the run has already passed.
  coordinator::note_cleared_waits(decision.run_id);
  if (decision.choice == rs::GateChoice::Decline) return GateDecisionOutcome::Declined;
  // The decision is already applied at this point, so a failure here reports the advance and does
  // not take the answer back.
  auto advanced = advance_run_inner(store, ports, decision.run_id, now, CaptureMember::Native);
  if (!advanced) return gate_fail(advanced.error());
  return GateDecisionOutcome::Approved;
}

namespace cancel_run {

std::expected<bool, WorkflowFailure> cancel_run(const store::SqliteStore& store, StepPorts& ports,
                                                const c::Uuid& run_id, c::Timestamp now) {
  // Code that already holds the coordinator lock must call cancel_run_inner instead, or it would
  // block on itself.
  auto held = coordinator::lock();
  if (!held) return gate_fail(held.error());
  return cancel_run_inner(store, ports, run_id, now);
}

// Takes no lock, so the caller must hold it. Operations and grants are dealt with before the run's
// state changes: a failure in between leaves the run open, and a repeated cancel goes through the
// steps again.
std::expected<bool, WorkflowFailure> cancel_run_inner(const store::SqliteStore& store,
                                                      StepPorts& ports, const c::Uuid& run_id,
                                                      c::Timestamp now) {
  auto loaded = store.workflow_run(run_id);
  if (!loaded) return gate_fail(WorkflowFailure::Storage);
  if (!*loaded) return gate_fail(WorkflowFailure::Missing);
  const wf::WorkflowRun& run = **loaded;
  // False says there was nothing to cancel; a finished run is left untouched.
  if (wf::is_terminal(run.state())) return false;

  const engine::OperationEngine engine(ports.journal(), ports.executor(), ports.verifier(),
                                       ports.runtime(), ports.core());
  for (const auto& step : run.steps()) {
    if (!step.operation_id) continue;
    auto status = engine.operation_status(engine::ByOperation{*step.operation_id});
    if (!status) return gate_fail(WorkflowFailure::Storage);
    // Operations that are unknown or no longer pending have nothing to decline. The check also
    // guarantees that the std::get below finds a PendingOperation.
    if (!*status || !(*status)->is_pending()) continue;
    const auto& pending = std::get<c::PendingOperation>((*status)->v);
    if (!pending.confirmation) continue;
    const c::ConfirmationStatus confirmation = pending.confirmation->status;
    // A publication confirmed earlier still waits for its time: it must
    // not go out once the user has given the run up.
    const bool decline = confirmation == c::ConfirmationStatus::Awaiting ||
                         (confirmation == c::ConfirmationStatus::Confirmed &&
                          pending.capability == c::Capability::SocialPostPublish);
    if (!decline) continue;
    auto declined = engine.handle_confirmation(c::ConfirmationIntent{
        c::CancelIntent{pending.confirmation->descriptor.confirmation_id, pending.operation_id}});
    if (!declined) return gate_fail(WorkflowFailure::Storage);
  }
  // Revoked grants make check_context_grant refuse further captures for these steps.
  for (const auto& step : run.steps()) {
    const cx::ContextConsumer consumer{cx::WorkflowStep{run_id, step.ordinal}};
    if (!store.revoke_context_consumer(consumer, now)) return gate_fail(WorkflowFailure::Storage);
  }
  // Raising the revision by one, say from 4 to 5, also makes any decision still held for revision
  // 4 outdated.
  if (!store.set_workflow_run_state(run_id, wf::WorkflowRunState::Cancelled, run.revision(),
                                    run.revision() + 1, now)) {
    return gate_fail(WorkflowFailure::Storage);
  }
  if (!store.set_workflow_waits(run_id, {})) return gate_fail(WorkflowFailure::Storage);
  // Follows the store write, so the memo is not cleared while the waits are still persisted.
  coordinator::note_cleared_waits(run_id);
  return true;
}

// The title «Молоко» gives the question "Создать задачу «Молоко»?".
std::string task_question(std::string_view title) {
  std::string question = "Создать задачу «";
  question += title;
  question += "»?";
  return question;
}

std::expected<c::Uuid, StartTaskFailure> start_task(const store::SqliteStore& store,
                                                    StepPorts& ports, std::string_view title,
                                                    c::Timestamp now) {
  auto ask = wf::AskText::try_new(task_question(title));
  // Only a rejected question counts as Invalid; a title the task type rejects is reported as
  // Failed.
  if (!ask) return std::unexpected(StartTaskFailure::Invalid);
  auto task_title = c::day::TaskTitle::try_new(std::string(title));
  if (!task_title) return std::unexpected(StartTaskFailure::Failed);
  std::vector<wf::WorkflowStepDefinition> steps;
  // The question is the first step, so the run stops for the user before it reaches the operation
  // that creates the task.
  steps.push_back({wf::WorkflowStepDefinition::WaitUser{std::move(*ask)}});
  steps.push_back(
      {wf::WorkflowStepDefinition::Operation{c::Intent{c::day::Intent{c::day::CreateTaskIntent{
          c::Uuid::new_v4(), std::move(*task_title), std::nullopt, std::nullopt, std::nullopt}}}}});
  auto definition = wf::WorkflowDefinition::try_new(
      c::Uuid::new_v4(), wf::kWorkflowDefinitionVersion, std::move(steps));
  if (!definition) return std::unexpected(StartTaskFailure::Failed);
  const c::Uuid run_id = c::Uuid::new_v4();
  if (!create_run::create_run(store, run_id, *definition, now)) {
    return std::unexpected(StartTaskFailure::Failed);
  }
  // The run has already been created here, so Failed does not mean that nothing was stored.
  if (!advance_run(store, ports, run_id, now)) return std::unexpected(StartTaskFailure::Failed);
  return run_id;
}

}  // namespace cancel_run

}  // namespace kova::workflows
