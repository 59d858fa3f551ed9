// Dispatch: admission, replay of ended operations, refusals that store
// nothing, and plans the engine could never read back.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_fixture.h"
#include "kova/contracts/day.h"

namespace kova::engine::testing {
namespace {

namespace day = contracts::day;
using contracts::ContractDomain;

// Drives dispatch over in-memory parts and checks the returned outcome together with the stored
// record, the write count and the lane calls. Sample plans come from a seed and a time: the same
// pair gives the same plan again, while another time under the same seed gives a different plan
// with the same operation id. The write count shows that a refusal or a replay left the journal
// alone. Table-driven tests build a fresh harness per row, so no policy override or record reaches
// the next row. The helper here hands out a mutable reference into the plan and must be given a
// day create-task plan.
day::CreateTaskPlan& day_plan(Plan& plan) {
  return std::get<day::CreateTaskPlan>(plan.as<day::Plan>()->v);
}

using EngineDispatchTest = EngineTest;

TEST_F(EngineDispatchTest, PlanWithoutConfirmationRunsAtOnce) {
  const Plan plan = Samples::day_create(1, kT0);
  // Calls the engine directly because the harness's dispatch passes no origin, and the last check
  // below reads the origin back from the journal.
  auto result = engine().dispatch_plan(plan, OperationOrigin::spoken());

  const TerminalOutcome* end = terminal(result);
  ASSERT_NE(end, nullptr) << describe(result);
  EXPECT_FALSE(end->replayed);
  EXPECT_EQ(end->receipt.outcome, ReceiptOutcome::Succeeded);
  EXPECT_EQ(end->receipt.verification, ReceiptVerification::TransactionalProjection);
  EXPECT_EQ(end->receipt.operation_id, plan.operation_id());
  EXPECT_TRUE(end->projection.has_value());
  EXPECT_EQ(executor.calls(), 1u);
  EXPECT_EQ(verifier.calls(), 1u);
  // admission, claim, observation, end
  EXPECT_EQ(journal.writes(), 4u);

  // A later dispatch is answered from this record, so its receipt and projection must equal what
  // the caller was given now.
  const JournalRecord record = stored(plan);
  EXPECT_EQ(record.state, OperationState::Succeeded);
  EXPECT_EQ(record.receipt, end->receipt);
  EXPECT_EQ(record.projection, end->projection);
  EXPECT_FALSE(record.confirmation.has_value());
  EXPECT_EQ(journal.origin(plan.operation_id()), OperationOrigin::spoken());
}

TEST_F(EngineDispatchTest, EndedOperationIsReplayedFromTheJournal) {
  const Plan plan = Samples::day_create(1, kT0);
  auto first = dispatch(plan);
  ASSERT_NE(terminal(first), nullptr) << describe(first);
  // Counted after the first run, so the comparison at the end holds however many writes that run
  // needed.
  const std::uint64_t writes = journal.writes();

  // The clock has moved and dispatch builds a new engine object, so an equal receipt can come only
  // from the journal, not from state kept in the engine.
  runtime.advance_seconds(60);
  auto again = dispatch(plan);
  const TerminalOutcome* end = terminal(again);
  ASSERT_NE(end, nullptr) << describe(again);
  EXPECT_TRUE(end->replayed);
  // Receipt and projection are compared whole; the replayed flag is what sets the second answer
  // apart from the first.
  EXPECT_EQ(end->receipt, terminal(first)->receipt);
  EXPECT_EQ(end->projection, terminal(first)->projection);
  EXPECT_EQ(executor.calls(), 1u);
  EXPECT_EQ(journal.writes(), writes);
}

TEST_F(EngineDispatchTest, OtherPlanUnderAnEndedOperationIdConflicts) {
  const Plan plan = Samples::day_create(1, kT0);
  ASSERT_NE(terminal(dispatch(plan)), nullptr);
  const JournalRecord before = stored(plan);
  const std::uint64_t writes = journal.writes();

  // The same identifiers, planned a second later.
  const Plan other = Samples::day_create(1, plus(kT0, 1));
  // Both conditions are needed for a conflict. With a different id the second dispatch would be a
  // new operation, and with an equal plan it would be a replay.
  ASSERT_EQ(other.operation_id(), plan.operation_id());
  ASSERT_NE(other, plan);
  EXPECT_TRUE(fails_with(dispatch(other), EngineError::journal(JournalFailure::Conflict)));
  // The refused plan must neither overwrite nor touch the ended record, hence the comparison of
  // the whole record as well as the write count.
  EXPECT_EQ(stored(plan), before);
  EXPECT_EQ(journal.writes(), writes);
  EXPECT_EQ(executor.calls(), 1u);
}

// A refusal by policy or planner stores nothing, and the same request later
// starts afresh.
TEST_F(EngineDispatchTest, RefusalStoresNothingAndALaterDispatchStartsAfresh) {
  // The rows hold functions, not values, so that the refusing policy is installed on the harness
  // made for that row.
  struct Case {
    std::string name;
    std::function<void(EngineHarness&)> refuse;
    std::function<Plan()> plan;
    CoreError error;
  };
  const auto denied = [](const Plan&) -> core::PolicyEvaluation {
    return std::unexpected(CoreError::policy_denied());
  };
  const auto refused_by_domain = [](const Plan&) -> core::PolicyEvaluation {
    return std::unexpected(CoreError::entity_already_exists());
  };
  // Some rows capture the two policies above by reference, so those lambdas have to live as long
  // as this table.
  const Case cases[] = {
      {"policy denies", [&](EngineHarness& h) { h.core.set_policy(denied); },
       [] { return Samples::day_create(1, kT0); }, CoreError::policy_denied()},
      {"domain policy error", [&](EngineHarness& h) { h.core.set_policy(refused_by_domain); },
       [] { return Samples::day_create(1, kT0); }, CoreError::entity_already_exists()},
      {"confirmation required by policy but not declared",
       [](EngineHarness& h) {
         // Keeps the plan's own risk and changes only the confirmation. The day plan declares that
         // none is required, so decision and plan disagree and the engine answers with a plan
         // invariant error, not with a denial.
         h.core.set_policy([](const Plan& p) -> core::PolicyEvaluation {
           return core::PolicyDecision{p.risk(), contracts::ConfirmationRequirement::Required};
         });
       },
       [] { return Samples::day_create(1, kT0); }, CoreError::plan_invariant()},
      {"awaiting plan denied", [&](EngineHarness& h) { h.core.set_policy(denied); },
       [] { return Samples::calendar_save(1, kT0); }, CoreError::policy_denied()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const Plan plan = c.plan();
    c.refuse(h);
    EXPECT_TRUE(fails_with(h.dispatch(plan), EngineError::core(c.error)));
    EXPECT_EQ(h.journal.size(), 0u);
    EXPECT_EQ(h.journal.writes(), 0u);
    EXPECT_EQ(h.executor.calls(), 0u);

    // Clearing the override brings back the fake core's own policy. The same plan, with the same
    // ids, is then dispatched again; a trace of the refusal would show up as a replay or a
    // conflict.
    h.core.set_policy(nullptr);
    auto later = h.dispatch(plan);
    ASSERT_TRUE(later.has_value()) << describe(later);
    // Day plans run to their end at once, while the calendar plan stops to wait for confirmation.
    // Either counts as a fresh start.
    if (const TerminalOutcome* end = terminal(later)) {
      EXPECT_FALSE(end->replayed);
      EXPECT_EQ(end->receipt.outcome, ReceiptOutcome::Succeeded);
    } else {
      EXPECT_NE(awaiting(later), nullptr) << describe(later);
    }
    EXPECT_EQ(h.journal.size(), 1u);
  }
}

TEST_F(EngineDispatchTest, PlannerErrorStoresNothing) {
  const Plan plan = Samples::day_create(1, kT0);
  // An answer is set before the first call so that the refusal below is due to the context's
  // domain; a fake core without an answer reports the same plan invariant error.
  core.set_plan_answer([&](const contracts::Intent&) { return plan; });
  const contracts::Intent intent{day::Intent{
      day::CreateTaskIntent{plan.intent_id(), day::TaskTitle::try_new("Sample task 1").value(),
                            std::nullopt, std::nullopt, std::nullopt}}};

  // Planned against the context of another domain.
  EXPECT_TRUE(fails_with(engine().dispatch_intent_with_origin(
                             OperationOrigin::manual(), intent,
                             core::PlanningContext{.domain = ContractDomain::Calendar}),
                         EngineError::core(CoreError::plan_invariant())));
  EXPECT_EQ(journal.size(), 0u);
  EXPECT_EQ(journal.writes(), 0u);

  // The planner's own error is passed on unchanged.
  core.set_plan_answer([](const contracts::Intent&) -> std::expected<Plan, CoreError> {
    return std::unexpected(CoreError::day_mismatch());
  });
  EXPECT_TRUE(fails_with(
      engine().dispatch_intent_with_origin(OperationOrigin::manual(), intent,
                                           core::PlanningContext{.domain = ContractDomain::Day}),
      EngineError::core(CoreError::day_mismatch())));
  EXPECT_EQ(journal.writes(), 0u);

  // Planned in its own domain it runs, with its origin stored.
  core.set_plan_answer([&](const contracts::Intent&) { return plan; });
  auto result = engine().dispatch_intent_with_origin(
      OperationOrigin::manual(), intent, core::PlanningContext{.domain = ContractDomain::Day});
  // Uses the plan whose dispatch was refused above, so a successful run also shows that the
  // refusals left nothing under its operation id.
  ASSERT_NE(terminal(result), nullptr) << describe(result);
  EXPECT_EQ(journal.origin(plan.operation_id()), OperationOrigin::manual());
}

TEST_F(EngineDispatchTest, AwaitingPlanDispatchedAgainKeepsItsFirstDescriptor) {
  const Plan plan = Samples::calendar_save(1, kT0);
  auto first = dispatch(plan);
  ASSERT_NE(awaiting(first), nullptr) << describe(first);
  const ConfirmationProjection confirmation = awaiting(first)->confirmation;
  EXPECT_EQ(confirmation.status, ConfirmationStatus::Awaiting);
  EXPECT_EQ(confirmation.descriptor.requested_at, kT0);
  // The descriptor runs from 09:00:00 to 09:05:00, 300 seconds after the request.
  EXPECT_EQ(confirmation.descriptor.expires_at, plus(kT0, 300));
  EXPECT_EQ(confirmation.descriptor.operation_id, plan.operation_id());
  EXPECT_EQ(stored(plan).state, OperationState::AwaitingConfirmation);
  EXPECT_EQ(journal.writes(), 1u);

  // At 09:02:00 a newly made descriptor would expire at 09:07:00. Equality with the first one
  // shows that dispatching again does not extend the time to confirm.
  runtime.advance_seconds(120);
  auto again = dispatch(plan);
  ASSERT_NE(awaiting(again), nullptr) << describe(again);
  EXPECT_EQ(awaiting(again)->confirmation, confirmation);
  EXPECT_EQ(journal.writes(), 1u);

  // At its expiry the next dispatch ends it.
  runtime.set_now(plus(kT0, 300));
  auto expired = dispatch(plan);
  const TerminalOutcome* end = terminal(expired);
  ASSERT_NE(end, nullptr) << describe(expired);
  // Not a replay, because this very dispatch brought the operation to its end. The clock stands
  // exactly at the expiry, so that instant already counts as expired.
  EXPECT_FALSE(end->replayed);
  EXPECT_TRUE(failed_receipt(end->receipt, ReceiptOutcome::Failed,
                             OperationErrorCode::ConfirmationExpired, false));
  EXPECT_FALSE(end->projection.has_value());
  EXPECT_EQ(stored(plan).confirmation->status, ConfirmationStatus::Expired);
  EXPECT_EQ(executor.calls(), 0u);
}

// Plans whose record could never pass the engine's checks are refused before
// anything is stored.
TEST_F(EngineDispatchTest, PlanTheEngineCouldNotReadBackIsRefused) {
  struct Case {
    std::string name;
    std::function<Plan()> plan;
    std::function<void(FakeCore&)> core;
  };
  const Case cases[] = {
      {"planned time one nanosecond past",
       [] {
         Plan plan = Samples::day_create(1, kT0);
         // The sample's planned time is a whole number of milliseconds; one nanosecond more breaks
         // that, and the plan is refused.
         day_plan(plan).planned_at = *Timestamp::from_parts(kT0.seconds(), 1);
         return plan;
       },
       [](FakeCore&) {}},
      {"planner's effect of another capability", [] { return Samples::day_create(1, kT0); },
       [](FakeCore& fake) {
         fake.set_effect_for_plan([](const Plan& p) {
           // Reuses the plan's own task and day ids, so the effect is wrong in its kind and not in
           // what it points at.
           const auto& create = std::get<day::CreateTaskPlan>(p.as<day::Plan>()->v);
           return Effect{day::Effect{day::DeleteTaskEffect{create.task_id, create.day_id, 0}}};
         });
       }},
      {"publication window beyond the plan horizon",
       [] {
         // Thirty days are 30 × 86,400 = 2,592,000 seconds; the window opens one second later than
         // that, counted from the planned time.
         const Timestamp not_before = plus(kT0, 2'592'000 + 1);
         return Samples::social_publish(1, kT0, not_before, plus(not_before, 300));
       },
       [](FakeCore&) {}},
      {"publication window before the planned time",
       [] { return Samples::social_publish(1, kT0, plus(kT0, -60), plus(kT0, 60)); },
       [](FakeCore&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    // Has to come before the dispatch, which asks the core for the effect. Rows whose plan is
    // itself at fault pass an empty function.
    c.core(h.core);
    EXPECT_TRUE(fails_with(h.dispatch(c.plan()), EngineError::core(CoreError::plan_invariant())));
    EXPECT_EQ(h.journal.size(), 0u);
    EXPECT_EQ(h.journal.writes(), 0u);
    EXPECT_EQ(h.executor.calls(), 0u);
  }
}

TEST_F(EngineDispatchTest, JournalFailureIsPassedOn) {
  const Plan plan = Samples::day_create(1, kT0);
  journal.fail_all(JournalFailure::Unavailable);
  EXPECT_TRUE(fails_with(dispatch(plan), EngineError::journal(JournalFailure::Unavailable)));
  journal.fail_all(std::nullopt);
  EXPECT_EQ(journal.size(), 0u);
  // Without an admission in the journal nothing may be executed, so a failing journal also keeps
  // the executor idle.
  EXPECT_EQ(executor.calls(), 0u);
}

}  // namespace
}  // namespace kova::engine::testing
