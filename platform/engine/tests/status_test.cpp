// Status and plan reads: answered from the journal alone, never changing it.

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace kova::engine::testing {
namespace {

using contracts::OperationStatusProjection;
using contracts::PendingOperation;
using contracts::TerminalOperation;

class EngineStatusTest : public EngineTest {
 protected:
  // The result has two layers: an error means the read failed, an empty optional means nothing is
  // stored. This helper records an error as a test failure and then flattens it to empty, so a
  // caller sees one optional.
  std::optional<OperationStatusProjection> status_of(const OperationLookup& key) {
    auto status = engine().operation_status(key);
    // The streamed text is evaluated only when the check fails, so error() is not touched on a
    // status that has a value.
    EXPECT_TRUE(status.has_value()) << describe(status.error());
    return status.value_or(std::nullopt);
  }

  // Both keys give the same status; that status.
  std::optional<OperationStatusProjection> status_of(const Plan& plan) {
    auto by_intent = status_of(ByIntent{plan.intent_id()});
    EXPECT_EQ(by_intent, status_of(ByOperation{plan.operation_id()}));
    return by_intent;
  }
};

// An unknown key is an ordinary answer and not an error, for status and plan reads alike: the
// outer result holds a value and the optional inside it is empty.
TEST_F(EngineStatusTest, NothingStoredReadsAsNone) {
  const Plan plan = Samples::day_create(1, kT0);
  EXPECT_EQ(status_of(ByIntent{plan.intent_id()}), std::nullopt);
  EXPECT_EQ(status_of(ByOperation{plan.operation_id()}), std::nullopt);
  auto stored_plan = engine().operation_plan(plan.operation_id());
  ASSERT_TRUE(stored_plan.has_value()) << describe(stored_plan.error());
  EXPECT_EQ(*stored_plan, std::nullopt);
}

TEST_F(EngineStatusTest, EndedOperationReadsAsTerminal) {
  // The confirm flag picks the way the operation ends. Cancelling ends it too, with a Failed
  // receipt, so both rows must read as terminal.
  struct Case {
    std::string name;
    bool confirm;
    ReceiptOutcome outcome;
    ConfirmationStatus status;
  };
  const Case cases[] = {
      {"confirmed and succeeded", true, ReceiptOutcome::Succeeded, ConfirmationStatus::Confirmed},
      {"cancelled", false, ReceiptOutcome::Failed, ConfirmationStatus::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const Plan plan = Samples::calendar_save(1, kT0);
    const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan);
    h.runtime.advance_seconds(10);
    ASSERT_NE(terminal(c.confirm ? h.confirm(descriptor) : h.cancel(descriptor)), nullptr);
    // The record supplies the expected values that the plan does not hold, such as the effect id
    // and the receipt. The write count is taken next, before the first status read.
    const JournalRecord record = h.stored(plan);
    const std::uint64_t writes = h.journal.writes();

    auto status = h.engine().operation_status(ByOperation{plan.operation_id()});
    // The outer result is checked before the optional inside it, as the second test dereferences
    // the first.
    ASSERT_TRUE(status.has_value() && status->has_value());
    EXPECT_EQ(h.engine().operation_status(ByIntent{plan.intent_id()}), status);
    // Checked first because std::get throws when the variant holds the other alternative.
    ASSERT_FALSE((*status)->is_pending());
    const auto& ended = std::get<TerminalOperation>((*status)->v);
    EXPECT_EQ(ended.intent_id, plan.intent_id());
    EXPECT_EQ(ended.operation_id, plan.operation_id());
    EXPECT_EQ(ended.plan_id, plan.plan_id());
    EXPECT_EQ(ended.effect_id, record.prepared.effect_id);
    EXPECT_EQ(ended.request_binding, plan.request_binding());
    EXPECT_EQ(ended.capability, plan.capability());
    EXPECT_EQ(ended.receipt, record.receipt);
    EXPECT_EQ(ended.receipt.outcome, c.outcome);
    EXPECT_EQ(ended.projection, record.projection);
    // Comparing with the record alone would also pass if both projections were wrongly empty. This
    // ties presence to the outcome: the confirmed case has one, the cancelled case has none.
    EXPECT_EQ(ended.projection.has_value(), c.outcome == ReceiptOutcome::Succeeded);
    ASSERT_TRUE(ended.confirmation.has_value());
    EXPECT_EQ(ended.confirmation->status, c.status);
    EXPECT_EQ(ended.confirmation->descriptor, descriptor);
    EXPECT_EQ(h.journal.writes(), writes);
  }
}

// A day task ends on the first dispatch without asking the user, so its terminal status has an
// empty confirmation where the calendar cases above carry one.
TEST_F(EngineStatusTest, DayTaskReadsAsTerminalWithoutConfirmation) {
  const Plan plan = Samples::day_create(1, kT0);
  ASSERT_NE(terminal(dispatch(plan)), nullptr);
  auto status = status_of(plan);
  ASSERT_TRUE(status.has_value());
  const auto& ended = std::get<TerminalOperation>(status->v);
  EXPECT_EQ(ended.request_binding, plan.request_binding());
  EXPECT_TRUE(ended.projection.has_value());
  EXPECT_FALSE(ended.confirmation.has_value());
}

TEST_F(EngineStatusTest, AwaitingOperationReadsAsPending) {
  const Plan plan = Samples::calendar_save(1, kT0);
  const ConfirmationDescriptor descriptor = dispatch_awaiting(plan);
  auto status = status_of(plan);
  ASSERT_TRUE(status.has_value());
  // Guards the std::get below, which would throw on a terminal status.
  ASSERT_TRUE(status->is_pending());
  const auto& pending = std::get<PendingOperation>(status->v);
  EXPECT_EQ(pending.intent_id, plan.intent_id());
  EXPECT_EQ(pending.operation_id, plan.operation_id());
  EXPECT_EQ(pending.plan_id, plan.plan_id());
  // The effect id is not part of the plan, so the expected value has to be read from the journal
  // record.
  EXPECT_EQ(pending.effect_id, stored(plan).prepared.effect_id);
  EXPECT_EQ(pending.request_binding, plan.request_binding());
  EXPECT_EQ(pending.capability, plan.capability());
  EXPECT_EQ(pending.state, OperationState::AwaitingConfirmation);
  EXPECT_EQ(pending.confirmation,
            (ConfirmationProjection{descriptor, ConfirmationStatus::Awaiting}));
}

// One plan has ended and the other still awaits confirmation, so the plan must be readable in both
// states. The whole plans are compared, not just their ids.
TEST_F(EngineStatusTest, OperationPlanIsTheStoredPlanUnchanged) {
  const Plan ended = Samples::day_create(1, kT0);
  const Plan waiting = Samples::calendar_save(2, kT0);
  ASSERT_NE(terminal(dispatch(ended)), nullptr);
  dispatch_awaiting(waiting);
  for (const Plan& plan : {ended, waiting}) {
    auto read = engine().operation_plan(plan.operation_id());
    ASSERT_TRUE(read.has_value()) << describe(read.error());
    EXPECT_EQ(*read, plan);
  }
}

// A pending operation whose capability's policy has changed since admission
// is reported as broken, not shown; its plan is still readable, since
// reading the plan does not consult policy.
TEST_F(EngineStatusTest, PendingPlanThatNoLongerAgreesWithPolicyIsAnIntegrityError) {
  // The answer is what policy says at the time of the read. The first row changes only the risk
  // class, the second only the confirmation requirement, and the third gives no decision at all,
  // so a check that compares one field would miss a row.
  struct Case {
    std::string name;
    core::PolicyEvaluation answer;
  };
  const Case cases[] = {
      {"another risk class", core::PolicyDecision{contracts::RiskClass::ExternalIrreversible,
                                                  contracts::ConfirmationRequirement::Required}},
      {"confirmation no longer required",
       core::PolicyDecision{contracts::risk(contracts::Capability::CalendarEventSave),
                            contracts::ConfirmationRequirement::NotRequired}},
      {"now refused", std::unexpected(CoreError::policy_denied())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const Plan plan = Samples::calendar_save(1, kT0);
    // The plan is admitted while the default policy still applies. Swapping the policy before this
    // line would test admission instead of the status read.
    h.dispatch_awaiting(plan);
    h.core.set_policy([&c](const Plan&) { return c.answer; });
    for (const OperationLookup& key : {OperationLookup{ByIntent{plan.intent_id()}},
                                       OperationLookup{ByOperation{plan.operation_id()}}}) {
      auto status = h.engine().operation_status(key);
      // A stored operation that disagrees with policy must give an error under either key; an
      // empty status would wrongly say that nothing is stored.
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error(), EngineError::integrity());
    }
    auto read = h.engine().operation_plan(plan.operation_id());
    ASSERT_TRUE(read.has_value()) << describe(read.error());
    EXPECT_EQ(*read, plan);
    // The single write is the admission, so the broken operation is reported without being ended
    // or changed.
    EXPECT_EQ(h.journal.writes(), 1u);
  }

  // An ended operation is not asked about policy.
  const Plan plan = Samples::day_create(1, kT0);
  ASSERT_NE(terminal(dispatch(plan)), nullptr);
  // Policy now refuses every plan. Had the status read consulted it, this would give the same
  // integrity error as the refused case above.
  core.set_policy([](const Plan&) -> core::PolicyEvaluation {
    return std::unexpected(CoreError::policy_denied());
  });
  EXPECT_TRUE(status_of(plan).has_value());
}

TEST_F(EngineStatusTest, JournalFailureIsPassedOn) {
  const Plan plan = Samples::day_create(1, kT0);
  ASSERT_NE(terminal(dispatch(plan)), nullptr);
  // The failure is set up after the dispatch, so that the dispatch's own journal reads cannot use
  // it up. It is tied to the operation id, which is why the status is read by that key.
  journal.fail_lookup_once(plan.operation_id(), JournalFailure::Unavailable);
  auto status = engine().operation_status(ByOperation{plan.operation_id()});
  ASSERT_FALSE(status.has_value());
  // The journal's own cause is kept, so a passing outage is not mistaken for an integrity error or
  // for an operation that does not exist.
  EXPECT_EQ(status.error(), EngineError::journal(JournalFailure::Unavailable));
}

}  // namespace
}  // namespace kova::engine::testing
