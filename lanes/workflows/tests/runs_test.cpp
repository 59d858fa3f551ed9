// Runs through the real engine on a real store file: the task prepared for
// confirmation and its gate, operation steps across a restart and at a
// confirmation, the lifecycle's walk over waits and ended steps, the limit
// of open runs, and cancellation.
#include <gtest/gtest.h>

#include "kova/engine/engine.h"
#include "kova/workflows/coordinator.h"
#include "kova/workflows/gates.h"
#include "run_kit.h"

namespace kova::workflows::runs_test {

using run_kit::at;
namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace wf = kova::contracts::workflow;
using wf::WorkflowRunState;
using wf::WorkflowStepState;

// Calls the workflow functions with the fixture's store, ports and now_. now_ is read at each
// call, so a test moves time forward by assigning it between calls.
class RunsTest : public run_kit::RunFixture {
 protected:
  std::expected<AdvanceOutcome, WorkflowFailure> advance(const c::Uuid& id) {
    return advance_run(store_, ports_, id, now_);
  }
  std::expected<GateDecisionOutcome, WorkflowFailure> decide(const c::Uuid& id,
                                                             std::uint32_t revision, bool approve) {
    return decide_gate::decide_gate(store_, ports_, {id, revision, approve}, now_);
  }
  engine::OperationEngine engine() {
    // Each call builds a new engine over the same journal, which is the store, so it finds the
    // operations that advance_run recorded there.
    return engine::OperationEngine(ports_.journal(), ports_.executor(), ports_.verifier(),
                                   ports_.runtime(), ports_.core());
  }
};

TEST_F(RunsTest, ApprovingAPreparedTaskCreatesItInTheSameCall) {
  auto id = cancel_run::start_task(store_, ports_, "Купить хлеб", now_);
  ASSERT_TRUE(id);
  // start_task has already moved the run to its first stop: step 0 is the question to the user,
  // step 1 creates the task.
  wf::WorkflowRun parked = run(*id);
  EXPECT_EQ(parked.state(), WorkflowRunState::WaitingUser);
  EXPECT_EQ(parked.steps()[0].state, WorkflowStepState::Waiting);
  EXPECT_EQ(waits(*id), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_waits WHERE kind = 'user'"), 1);

  // The screen was drawn before the run moved: outdated.
  EXPECT_EQ(decide(*id, parked.revision() - 1, true), GateDecisionOutcome::Stale);
  EXPECT_EQ(tasks(), 0);

  // Approval passes the gate and goes straight on through step 1, so the run is completed and its
  // wait removed without a separate advance.
  EXPECT_EQ(decide(*id, parked.revision(), true), GateDecisionOutcome::Approved);
  const wf::WorkflowRun done = run(*id);
  EXPECT_EQ(done.state(), WorkflowRunState::Completed);
  EXPECT_EQ(done.steps()[1].state, WorkflowStepState::Completed);
  EXPECT_EQ(tasks(), 1);
  EXPECT_EQ(waits(*id), 0);

  // Answering the old screen again: outdated, and nothing is written.
  const std::int64_t before = writes();
  EXPECT_EQ(decide(*id, parked.revision(), true), GateDecisionOutcome::Stale);
  EXPECT_EQ(tasks(), 1);
  EXPECT_EQ(writes(), before);
}

TEST_F(RunsTest, ADecisionAppliedTwiceIsNotFound) {
  auto id = cancel_run::start_task(store_, ports_, "Позвонить маме", now_);
  ASSERT_TRUE(id);
  const wf::WorkflowRun parked = run(*id);
  // Building the record here lets the same decision be applied twice. It names the run, the gate's
  // ordinal, the revision the user saw and a binding computed from the definition.
  const routine_storage::WorkflowGateDecision decision{
      .action_binding = routine_storage::action_binding(parked.definition()),
      .decision_id = c::Uuid::new_v4(),
      .run_id = *id,
      .expected_revision = parked.revision(),
      .expires_at = at(3600),
      .step_ordinal = 0,
      .choice = routine_storage::GateChoice::Approve};
  ASSERT_TRUE(store_.insert_workflow_decision(decision));
  EXPECT_EQ(apply_gate_decision(store_, ports_, decision, now_), GateDecisionOutcome::Approved);
  // The second use is answered with NotFound rather than Stale, although the run has moved on, and
  // no second task appears.
  EXPECT_EQ(apply_gate_decision(store_, ports_, decision, now_), GateDecisionOutcome::NotFound);
  EXPECT_EQ(tasks(), 1);
}

TEST_F(RunsTest, ADecisionPastItsHourHasExpired) {
  auto id = cancel_run::start_task(store_, ports_, "Полить цветы", now_);
  ASSERT_TRUE(id);
  const wf::WorkflowRun parked = run(*id);
  const routine_storage::WorkflowGateDecision decision{
      .action_binding = routine_storage::action_binding(parked.definition()),
      .decision_id = c::Uuid::new_v4(),
      .run_id = *id,
      .expected_revision = parked.revision(),
      .expires_at = at(kDecisionLifetimeSeconds),
      .step_ordinal = 0,
      .choice = routine_storage::GateChoice::Approve};
  ASSERT_TRUE(store_.insert_workflow_decision(decision));
  // The decision is applied exactly at its expires_at and is refused, so the limit itself is
  // already too late. The run keeps waiting, so the user can still be asked.
  EXPECT_EQ(apply_gate_decision(store_, ports_, decision, at(kDecisionLifetimeSeconds)),
            GateDecisionOutcome::Expired);
  EXPECT_EQ(run(*id).state(), WorkflowRunState::WaitingUser);
  EXPECT_EQ(tasks(), 0);
}

TEST_F(RunsTest, DecliningCancelsTheRunAndCreatesNothing) {
  auto id = cancel_run::start_task(store_, ports_, "Купить хлеб", now_);
  ASSERT_TRUE(id);
  EXPECT_EQ(decide(*id, run(*id).revision(), false), GateDecisionOutcome::Declined);
  const wf::WorkflowRun cancelled = run(*id);
  EXPECT_EQ(cancelled.state(), WorkflowRunState::Cancelled);
  // Only the declined gate becomes Skipped. The step after it was never reached and stays Pending,
  // although the run as a whole is Cancelled.
  EXPECT_EQ(cancelled.steps()[0].state, WorkflowStepState::Skipped);
  EXPECT_EQ(cancelled.steps()[1].state, WorkflowStepState::Pending);
  EXPECT_EQ(tasks(), 0);
  EXPECT_EQ(waits(*id), 0);
}

TEST_F(RunsTest, TheTaskQuestionHoldsAtMost256Characters) {
  const auto title = [](std::size_t n) {
    std::string text;
    // Each letter takes two bytes in UTF-8, so a limit counted in bytes would refuse far shorter
    // titles: 238 letters are already 476 bytes.
    for (std::size_t i = 0; i < n; ++i) text += "д";
    return text;
  };
  // The question around an empty title has 18 characters. A title of 238 therefore gives 18 + 238
  // = 256, which is accepted, and 239 gives 257, which is refused.
  EXPECT_EQ(cancel_run::task_question(""), "Создать задачу «»?");
  EXPECT_TRUE(cancel_run::start_task(store_, ports_, title(238), now_));
  EXPECT_EQ(cancel_run::start_task(store_, ports_, title(239), now_),
            std::unexpected(cancel_run::StartTaskFailure::Invalid));
}

TEST_F(RunsTest, ALinkedStepResumedAfterARestartRunsItsOneOperation) {
  const c::Uuid id = create({create_task("Отчёт")});
  // An advance linked the step and the process ended before the dispatch.
  const wf::WorkflowRun ready = run(id);
  const auto& entry =
      std::get<wf::WorkflowStepDefinition::Operation>(ready.definition().steps()[0].value);
  // The step runs under an intent id derived from the run and the step's ordinal, and the
  // operation's identity is derived from that in turn. The link must hold these exact values,
  // because resuming is expected to arrive at the same operation.
  const c::Uuid intent_id = wf::derive_step_intent(entry.intent, id, 0).intent_id();
  const auto identity = resolve_wait::derive_step_identity(id, 0, intent_id);
  // The link is made at the run's current revision and moves it on by one. Comparing with true
  // fails on an error as well as on a false result.
  ASSERT_EQ(store_.link_workflow_step(id, 0, ready.revision(), identity.operation_id, intent_id,
                                      identity.request_binding, ready.revision() + 1),
            true);
  // The memo lives only in the process, so emptying it stands in for the restart; the link stays
  // in the store.
  coordinator::forget_waits();

  EXPECT_EQ(advance(id), AdvanceOutcome::Completed);
  const wf::WorkflowRun done = run(id);
  // The resumed step kept the linked operation instead of starting another, which is why the
  // journal holds one row. Advancing the completed run again reports Completed and adds no task.
  EXPECT_EQ(done.steps()[0].operation_id, identity.operation_id);
  EXPECT_EQ(tasks(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM operation_journal"), 1);
  EXPECT_EQ(advance(id), AdvanceOutcome::Completed);
  EXPECT_EQ(tasks(), 1);
}

TEST_F(RunsTest, AnOperationAwaitingConfirmationParksUntilTheUserConfirms) {
  const c::Uuid id = create({quit_app()});
  EXPECT_EQ(advance(id), AdvanceOutcome::Parked);
  const wf::WorkflowRun parked = run(id);
  EXPECT_EQ(parked.state(), WorkflowRunState::WaitingUser);
  // The run waits for the user, but the step is OperationLinked and not Waiting. This difference
  // is what separates an operation's confirmation from a gate, and why decide below answers
  // Missing.
  EXPECT_EQ(parked.steps()[0].state, WorkflowStepState::OperationLinked);
  EXPECT_EQ(waits(id), 1);

  // Asked again before the user answers: parked again, one revision on.
  EXPECT_EQ(advance(id), AdvanceOutcome::Parked);
  EXPECT_EQ(run(id).revision(), parked.revision() + 1);
  EXPECT_EQ(ports_.lanes().machine_runs, 0);
  // Not a gate: deciding finds no waiting step.
  EXPECT_EQ(decide(id, parked.revision() + 1, true), std::unexpected(WorkflowFailure::Missing));

  // The confirmation belongs to the engine, not to the workflow: the linked operation's id leads
  // to its status, and the status holds the confirmation id to answer with.
  const c::Uuid operation = *parked.steps()[0].operation_id;
  auto status = engine().operation_status(engine::ByOperation{operation});
  ASSERT_TRUE(status && *status && (*status)->confirmation());
  ASSERT_TRUE(engine().handle_confirmation(c::ConfirmationIntent{
      c::ConfirmIntent{(*status)->confirmation()->descriptor.confirmation_id, operation}}));
  // Confirming already carries out the effect. The advance that follows only takes over the
  // result, so the count stays at 1.
  EXPECT_EQ(ports_.lanes().machine_runs, 1);

  EXPECT_EQ(advance(id), AdvanceOutcome::Completed);
  EXPECT_EQ(ports_.lanes().machine_runs, 1);
  EXPECT_EQ(waits(id), 0);
}

TEST_F(RunsTest, OneAdvancePassesADueTimeWaitAndParksAtTheNext) {
  // At now_ = at(0) the first wait has been due for 5 seconds and the second has 30 to go, so a
  // single advance completes step 0 and stops at step 1.
  const c::Uuid id = create({wait_until(at(-5)), wait_until(at(30))});
  EXPECT_EQ(advance(id), AdvanceOutcome::Parked);
  const wf::WorkflowRun parked = run(id);
  EXPECT_EQ(parked.state(), WorkflowRunState::WaitingTime);
  EXPECT_EQ(parked.steps()[0].state, WorkflowStepState::Completed);
  EXPECT_EQ(parked.steps()[1].state, WorkflowStepState::Waiting);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_waits WHERE kind = 'time' AND wake_at = '" +
                  routine_storage::time_text(at(30)) + "'"),
            1);
  // Parked again: the memo knows the wait, nothing is written.
  const std::int64_t before = writes();
  EXPECT_EQ(advance(id), AdvanceOutcome::Parked);
  EXPECT_EQ(writes(), before);

  // The wait is over at its exact wake time: now_ equal to at(30) is enough.
  now_ = at(30);
  EXPECT_EQ(advance(id), AdvanceOutcome::Completed);
  EXPECT_EQ(waits(id), 0);
}

TEST_F(RunsTest, AGateParkedRunIsRewrittenOnlyAfterARestart) {
  const c::Uuid id = create({ask("Продолжить?")});
  EXPECT_EQ(advance(id), AdvanceOutcome::Parked);
  // Once the first advance has parked the run, the memo answers for its wait and the next advance
  // leaves the store alone.
  const std::int64_t before = writes();
  EXPECT_EQ(advance(id), AdvanceOutcome::Parked);
  EXPECT_EQ(writes(), before);
  // With the memo empty the next advance cannot tell that the wait is stored, so it writes again.
  // The rewrite replaces the wait rather than adding one: the run still has a single row.
  coordinator::forget_waits();
  EXPECT_EQ(advance(id), AdvanceOutcome::Parked);
  EXPECT_GT(writes(), before);
  EXPECT_EQ(waits(id), 1);
}

TEST_F(RunsTest, AnEndedStepFoundWhileWalkingEndsTheRun) {
  struct Case {
    WorkflowStepState step;
    WorkflowRunState closed;
    AdvanceOutcome outcome;
  };
  for (const Case& cs :
       {Case{WorkflowStepState::Failed, WorkflowRunState::Failed, AdvanceOutcome::Failed},
        Case{WorkflowStepState::Unknown, WorkflowRunState::BlockedUnknown,
             AdvanceOutcome::BlockedUnknown}}) {
    const c::Uuid id = create({create_task("Первая"), create_task("Вторая")});
    // Puts step 0 into its ended state directly in the store while the run is still Running. The
    // new run is at revision 1 and moves to 2; the second step leaves the run with work after the
    // ended one.
    ASSERT_EQ(store_.advance_workflow_step(id, 0, cs.step, WorkflowRunState::Running, 1, 2, now_),
              true);
    // A failed step closes the run as Failed, while an unknown outcome blocks it, since nobody can
    // tell whether the task was created.
    EXPECT_EQ(advance(id), cs.outcome);
    EXPECT_EQ(run(id).state(), cs.closed);
    // Ended or blocked: nothing is written any more.
    const std::int64_t before = writes();
    EXPECT_EQ(advance(id), cs.outcome);
    EXPECT_EQ(writes(), before);
  }
}

TEST_F(RunsTest, ThirtyTwoOpenRunsRefuseTheNextOne) {
  // These 31 runs and the blocked one below make 32, so the next creation must be refused.
  for (int i = 0; i < 31; ++i) create({ask("Да?")});
  // The 32nd open run blocked on an unknown outcome still counts.
  const c::Uuid blocked = create({ask("Да?")});
  ASSERT_EQ(store_.set_workflow_run_state(blocked, WorkflowRunState::BlockedUnknown, 1, 2, now_),
            true);
  const std::int64_t before = writes();
  const std::int64_t runs = count("SELECT COUNT(*) FROM workflow_runs");
  // The refusal is Busy, and it comes before anything is written: both the change total and the
  // number of runs stay as they were.
  EXPECT_EQ(create_run::create_run(store_, c::Uuid::new_v4(), definition({ask("Да?")}), now_),
            std::unexpected(WorkflowFailure::Busy));
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs"), runs);

  // A blocked run can still be cancelled. That takes it out of the open runs, leaving 31, so there
  // is room for one more.
  ASSERT_TRUE(cancel_run::cancel_run(store_, ports_, blocked, now_));
  EXPECT_TRUE(create_run::create_run(store_, c::Uuid::new_v4(), definition({ask("Да?")}), now_));
}

TEST_F(RunsTest, ADefinitionWithARefusedOperationStartsNoRun) {
  const c::Uuid id = c::Uuid::new_v4();
  // The definition itself can be built with a delete operation in it. The refusal comes from
  // create_run, before a run is stored.
  const wf::WorkflowDefinition refused = definition({wf::WorkflowStepDefinition{
      wf::WorkflowStepDefinition::Operation{c::Intent{c::day::Intent{c::day::DeleteTaskIntent{
          c::Uuid::new_v4(), c::TaskId{c::Uuid::new_v4()}, at(0).utc_date(), 1}}}}}});
  EXPECT_EQ(create_run::create_run(store_, id, refused, now_),
            std::unexpected(WorkflowFailure::Invalid));
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs"), 0);
}

TEST_F(RunsTest, CancellingDeclinesTheConfirmationAndRevokesTheRunsGrants) {
  const c::Uuid id = create({quit_app()});
  ASSERT_EQ(advance(id), AdvanceOutcome::Parked);
  const c::Uuid operation = *run(id).steps()[0].operation_id;
  // The grant names step 0 of this run as its consumer, which is what ties it to the run, so
  // cancelling can find and revoke it. It lasts until at(600), so it has not run out by itself.
  const cx::ContextGrant grant = *cx::ContextGrant::try_new(
      c::Uuid::new_v4(), cx::ContextConsumer{cx::WorkflowStep{id, 0}},
      cx::ObservationSource{*c::machine::WindowRef::try_new(
          *c::machine::ApplicationName::try_new("Telegram"), 42, 7, "win-7")},
      cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly,
      4096, now_, at(600));
  ASSERT_TRUE(store_.insert_context_grant(grant));

  EXPECT_EQ(cancel_run::cancel_run(store_, ports_, id, now_), true);
  EXPECT_EQ(run(id).state(), WorkflowRunState::Cancelled);
  EXPECT_EQ(waits(id), 0);
  auto status = engine().operation_status(engine::ByOperation{operation});
  ASSERT_TRUE(status && *status);
  // Cancelling reaches into the engine as well: the operation no longer waits for a confirmation,
  // and the machine lane was never called.
  EXPECT_FALSE((*status)->is_pending());
  EXPECT_EQ(ports_.lanes().machine_runs, 0);
  EXPECT_TRUE((*store_.context_grant(grant.grant_id()))->revoked_at());

  // Already ended: nothing to cancel, nothing written.
  const std::int64_t before = writes();
  // false means there was nothing left to cancel, which is different from an error.
  EXPECT_EQ(cancel_run::cancel_run(store_, ports_, id, now_), false);
  EXPECT_EQ(writes(), before);
}

// Reads the window by script, or refuses.
class ScriptedWindow final : public capture::ObservationPort {
 public:
  std::expected<capture::Captured, capture::RefusalReason> capture(
      const capture::CaptureRequest&, const cx::ObservationSource& source, std::uint32_t) override {
    // The refusal stays in force until a test changes it; while it is empty the capture succeeds
    // and returns the source it was asked for.
    if (refusal) return std::unexpected(*refusal);
    return capture::Captured{source, "Текст окна", false};
  }
  std::optional<capture::RefusalReason> refusal;
};

TEST_F(RunsTest, AnObserveStepEndsByItsGrantAndCapture) {
  const cx::ObservationSource window{*c::machine::WindowRef::try_new(
      *c::machine::ApplicationName::try_new("Telegram"), 42, 7, "win-7")};
  const wf::WorkflowStepDefinition observe{wf::WorkflowStepDefinition::Observe{
      window, cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary}};
  struct Case {
    bool granted;
    std::optional<capture::RefusalReason> refusal;
    AdvanceOutcome outcome;
    WorkflowStepState step;
  };
  // ports_ keeps a plain pointer to this object, so it must stay alive until the last advance of
  // the test.
  ScriptedWindow provider;
  ports_.provider = &provider;
  // Without a grant the step fails even though the script would deliver text. A timeout or an
  // unavailable window leaves the outcome unknown and blocks the run, while a secure surface is a
  // definite refusal and fails it. Only a grant together with a successful capture completes the
  // step.
  for (const Case& cs : {
           Case{false, std::nullopt, AdvanceOutcome::Failed, WorkflowStepState::Failed},
           Case{true, capture::RefusalReason::TimedOut, AdvanceOutcome::BlockedUnknown,
                WorkflowStepState::Unknown},
           Case{true, capture::RefusalReason::Unavailable, AdvanceOutcome::BlockedUnknown,
                WorkflowStepState::Unknown},
           Case{true, capture::RefusalReason::SecureSurface, AdvanceOutcome::Failed,
                WorkflowStepState::Failed},
           Case{true, std::nullopt, AdvanceOutcome::Completed, WorkflowStepState::Completed},
       }) {
    const c::Uuid id = create({observe});
    if (cs.granted) {
      // Each case has a new run, so it needs its own grant. The grant repeats the step's window,
      // data kind and purpose, and names step 0 of this run.
      ASSERT_TRUE(store_.insert_context_grant(*cx::ContextGrant::try_new(
          c::Uuid::new_v4(), cx::ContextConsumer{cx::WorkflowStep{id, 0}}, window,
          cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary,
          cx::ContextDestination::LocalOnly, 4096, now_, at(600))));
    }
    provider.refusal = cs.refusal;
    EXPECT_EQ(advance(id), cs.outcome);
    EXPECT_EQ(run(id).steps()[0].state, cs.step);
    EXPECT_FALSE(ports_.last_native);
  }

  // The advance that follows an approved gate reads with the native provider.
  const c::Uuid gated = create({ask("Прочитать окно?"), observe});
  // The question is step 0 here, so the grant must name ordinal 1, where the observe step stands.
  ASSERT_TRUE(store_.insert_context_grant(
      *cx::ContextGrant::try_new(c::Uuid::new_v4(), cx::ContextConsumer{cx::WorkflowStep{gated, 1}},
                                 window, cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary,
                                 cx::ContextDestination::LocalOnly, 4096, now_, at(600))));
  ASSERT_EQ(advance(gated), AdvanceOutcome::Parked);
  // Approving goes on to the observe step in the same call. The capture succeeds because the last
  // case of the table left the script without a refusal; a case added after it would have to do
  // the same.
  EXPECT_EQ(decide(gated, run(gated).revision(), true), GateDecisionOutcome::Approved);
  EXPECT_TRUE(ports_.last_native);
  EXPECT_EQ(run(gated).state(), WorkflowRunState::Completed);
}

}  // namespace kova::workflows::runs_test
