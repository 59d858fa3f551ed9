// Confirmation decisions: in time, at expiry, repeated, stale and unknown.

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace kova::engine::testing {
namespace {

// A calendar save requested at kT0, expiring at kT0 + 300 s.
class EngineConfirmationTest : public EngineTest {
 protected:
  // The dispatch in the initializer list leaves the operation awaiting its decision, with one
  // journal write made, before a test body starts.
  EngineConfirmationTest()
      : plan_(Samples::calendar_save(1, kT0)), descriptor_(dispatch_awaiting(plan_)) {}

  // Sets the clock relative to kT0, not to the current time, so a test can also move it backwards,
  // even to before the request.
  void at_offset(std::int64_t seconds) { runtime.set_now(plus(kT0, seconds)); }

  // Declared before descriptor_ because members are initialized in declaration order and the
  // dispatch reads plan_.
  const Plan plan_;
  const ConfirmationDescriptor descriptor_;
};

// The expiry instant is already too late: a confirm at 299 s succeeds, one at 300 s fails as
// expired. A cancel at 300 s is recorded as expired too, not as cancelled.
TEST_F(EngineConfirmationTest, DecisionInTimeOrAtExpiry) {
  struct Case {
    std::string name;
    bool confirm;
    std::int64_t at;
    ReceiptOutcome outcome;
    OperationErrorCode code;  // when not succeeded
    ConfirmationStatus status;
    std::uint64_t executor_calls;
  };
  // Rows that succeed leave the code as {}, which is not read for them.
  const Case cases[] = {
      {"confirm a second before expiry",
       true,
       299,
       ReceiptOutcome::Succeeded,
       {},
       ConfirmationStatus::Confirmed,
       1},
      {"confirm at expiry", true, 300, ReceiptOutcome::Failed,
       OperationErrorCode::ConfirmationExpired, ConfirmationStatus::Expired, 0},
      {"confirm at the request time",
       true,
       0,
       ReceiptOutcome::Succeeded,
       {},
       ConfirmationStatus::Confirmed,
       1},
      {"cancel in time", false, 10, ReceiptOutcome::Failed,
       OperationErrorCode::ConfirmationCancelled, ConfirmationStatus::Cancelled, 0},
      {"cancel at expiry", false, 300, ReceiptOutcome::Failed,
       OperationErrorCode::ConfirmationExpired, ConfirmationStatus::Expired, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A decision ends the confirmation, so each row needs an undecided one of its own in place of
    // the fixture's.
    EngineHarness h;
    const Plan plan = Samples::calendar_save(1, kT0);
    const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan);
    h.runtime.set_now(plus(kT0, c.at));
    auto result = c.confirm ? h.confirm(descriptor) : h.cancel(descriptor);

    const TerminalOutcome* end = terminal(result);
    ASSERT_NE(end, nullptr) << describe(result);
    EXPECT_FALSE(end->replayed);
    if (c.outcome == ReceiptOutcome::Succeeded) {
      EXPECT_EQ(end->receipt.outcome, ReceiptOutcome::Succeeded);
      EXPECT_EQ(end->receipt.verification, ReceiptVerification::ProviderReceipt);
      EXPECT_TRUE(end->projection.has_value());
    } else {
      // A decision that does not lead to success still yields a terminal outcome: the failure is
      // told by the receipt, not by an engine error.
      EXPECT_TRUE(failed_receipt(end->receipt, ReceiptOutcome::Failed, c.code, false));
      EXPECT_FALSE(end->projection.has_value());
    }
    const JournalRecord record = h.stored(plan);
    ASSERT_TRUE(record.confirmation.has_value());
    EXPECT_EQ(record.confirmation->status, c.status);
    // The decision changes the status and leaves the descriptor as it was issued.
    EXPECT_EQ(record.confirmation->descriptor, descriptor);
    // The receipt given to the caller is the same one the journal keeps, which is what a later
    // replay relies on.
    EXPECT_EQ(record.receipt, end->receipt);
    // The executor runs for a confirmation in time and stays untouched by a cancel or an expiry.
    EXPECT_EQ(h.executor.calls(), c.executor_calls);
  }
}

// A decided confirmation answers a repeat of its decision from the journal.
TEST_F(EngineConfirmationTest, RepeatedDecisionReplays) {
  struct Case {
    std::string name;
    bool confirm;
    std::int64_t at;
    std::int64_t repeat_at;
  };
  // The first two rows repeat at 20 s, while the confirmation would still be open; the last two
  // repeat at 900 s, long after expiry. Neither the clock nor the kind of ending may change the
  // answer.
  const Case cases[] = {
      {"cancel, cancel again", false, 10, 20},
      {"confirm, confirm again", true, 10, 20},
      {"expired by confirm, confirm again later", true, 300, 900},
      {"expired by cancel, cancel again later", false, 300, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const Plan plan = Samples::calendar_save(1, kT0);
    const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan);
    h.runtime.set_now(plus(kT0, c.at));
    auto first = c.confirm ? h.confirm(descriptor) : h.cancel(descriptor);
    ASSERT_NE(terminal(first), nullptr) << describe(first);
    // Taken after the first decision, so the repeat has to add nothing to either count.
    const std::uint64_t writes = h.journal.writes();
    const std::uint64_t calls = h.executor.calls();

    h.runtime.set_now(plus(kT0, c.repeat_at));
    auto again = c.confirm ? h.confirm(descriptor) : h.cancel(descriptor);
    const TerminalOutcome* end = terminal(again);
    ASSERT_NE(end, nullptr) << describe(again);
    EXPECT_TRUE(end->replayed);
    // An equal receipt shows that the repeat, made at a later time, did not produce a new one.
    EXPECT_EQ(end->receipt, terminal(first)->receipt);
    EXPECT_EQ(end->projection, terminal(first)->projection);
    EXPECT_EQ(h.journal.writes(), writes);
    EXPECT_EQ(h.executor.calls(), calls);
  }
}

TEST_F(EngineConfirmationTest, OpposingDecisionAfterADecisionIsStale) {
  at_offset(10);
  ASSERT_NE(terminal(cancel(descriptor_)), nullptr);
  const JournalRecord cancelled = stored(plan_);
  const std::uint64_t writes = journal.writes();
  // Still inside the 300 seconds, so the confirm is refused because of the earlier cancel and not
  // because of the time.
  EXPECT_TRUE(fails_with(confirm(descriptor_), EngineError::confirmation_stale()));
  EXPECT_EQ(stored(plan_), cancelled);
  EXPECT_EQ(journal.writes(), writes);
  EXPECT_EQ(executor.calls(), 0u);

  // The fixture's operation is already cancelled, so the reverse order, confirm and then cancel,
  // needs a fresh journal.
  EngineHarness h;
  const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan_);
  h.runtime.set_now(plus(kT0, 10));
  ASSERT_NE(terminal(h.confirm(descriptor)), nullptr);
  const std::uint64_t confirmed_writes = h.journal.writes();
  EXPECT_TRUE(fails_with(h.cancel(descriptor), EngineError::confirmation_stale()));
  EXPECT_EQ(h.journal.writes(), confirmed_writes);
  EXPECT_EQ(h.stored(plan_).state, OperationState::Succeeded);
}

// A decision that does not name the confirmation as it stands changes
// nothing.
TEST_F(EngineConfirmationTest, DecisionNotFittingTheConfirmationChangesNothing) {
  // Describes how a row departs from a fitting decision; each row departs in one respect, so the
  // expected error has a single cause.
  struct Case {
    std::string name;
    bool other_confirmation_id;
    bool other_operation_id;
    std::int64_t at;
    EngineError error;
  };
  // The row at -1 tests the lower end of the valid time. A decision at the request time itself is
  // accepted, so the confirmation can be decided from 0 s up to, but not including, 300 s.
  const Case cases[] = {
      {"another confirmation id", true, false, 10, EngineError::confirmation_stale()},
      {"decision before the request (clock went back)", false, false, -1,
       EngineError::confirmation_stale()},
      {"operation the journal does not hold", false, true, 10,
       EngineError::journal(JournalFailure::NotFound)},
  };
  // Captured once for the whole table. The rows share one harness because none may change
  // anything, and a change made by one would show up in its own checks.
  const JournalRecord before = stored(plan_);
  const std::uint64_t writes = journal.writes();
  for (const Case& c : cases) {
    for (const bool decision_confirms : {true, false}) {
      SCOPED_TRACE(c.name + (decision_confirms ? " (confirm)" : " (cancel)"));
      at_offset(c.at);
      // A newly drawn id stands for a confirmation other than the one the operation awaits.
      const ConfirmationId confirmation_id =
          c.other_confirmation_id ? runtime.next_confirmation_id() : descriptor_.confirmation_id;
      // Sample 9 is planned here for its id and not dispatched, so the journal has no record under
      // that id.
      const OperationId operation_id = c.other_operation_id
                                           ? Samples::day_create(9, kT0).operation_id()
                                           : descriptor_.operation_id;
      auto result = decision_confirms ? confirm(confirmation_id, operation_id)
                                      : cancel(confirmation_id, operation_id);
      EXPECT_TRUE(fails_with(result, c.error));
      EXPECT_EQ(stored(plan_), before);
      EXPECT_EQ(journal.writes(), writes);
    }
  }
  EXPECT_EQ(executor.calls(), 0u);
}

TEST_F(EngineConfirmationTest, DecisionOnAnOperationWithoutConfirmationIsStale) {
  const Plan plan = Samples::day_create(2, kT0);
  // A day creation runs to its end on dispatch without asking for a confirmation. Its record
  // exists, so the decisions below are stale and not NotFound.
  ASSERT_NE(terminal(dispatch(plan)), nullptr);
  const std::uint64_t writes = journal.writes();
  const ConfirmationId confirmation_id = runtime.next_confirmation_id();
  EXPECT_TRUE(
      fails_with(confirm(confirmation_id, plan.operation_id()), EngineError::confirmation_stale()));
  EXPECT_TRUE(
      fails_with(cancel(confirmation_id, plan.operation_id()), EngineError::confirmation_stale()));
  EXPECT_EQ(journal.writes(), writes);
}

TEST_F(EngineConfirmationTest, StatusAfterExpiryStillShowsAwaitingUntilTouched) {
  // 100 s past the expiry. Time passing does not change the record, and neither does reading the
  // status; the expiry is recorded when a decision arrives.
  at_offset(400);
  auto status = engine().operation_status(ByOperation{plan_.operation_id()});
  ASSERT_TRUE(status.has_value()) << describe(status.error());
  // The outer result may hold an error and the inner optional may be empty, so both are checked
  // before the double dereference.
  ASSERT_TRUE(status->has_value());
  ASSERT_TRUE((*status)->is_pending());
  const auto& pending = std::get<contracts::PendingOperation>((*status)->v);
  EXPECT_EQ(pending.state, OperationState::AwaitingConfirmation);
  ASSERT_TRUE(pending.confirmation.has_value());
  EXPECT_EQ(pending.confirmation->status, ConfirmationStatus::Awaiting);
  EXPECT_EQ(pending.confirmation->descriptor, descriptor_);
  // The single write is the fixture's dispatch; the status call adds none.
  EXPECT_EQ(journal.writes(), 1u);
  EXPECT_EQ(stored(plan_).state, OperationState::AwaitingConfirmation);
}

// A confirmed publication waiting for its window can be withdrawn until it
// is claimed.
TEST_F(EngineConfirmationTest, CancellingAConfirmedPublicationBeforeItsClaim) {
  // The window opens an hour after the request, long after the confirmation expires at 300 s. This
  // leaves time between the confirm and the claim in which to cancel.
  const Timestamp not_before = plus(kT0, 3'600);
  const Plan plan = Samples::social_publish(2, kT0, not_before, plus(not_before, 300));
  const ConfirmationDescriptor descriptor = dispatch_awaiting(plan);
  at_offset(10);
  // Confirmed before the window opens, the publication is scheduled and not executed, so there is
  // no terminal outcome yet.
  ASSERT_NE(scheduled(confirm(descriptor)), nullptr);

  at_offset(600);  // past the confirmation's expiry: it was confirmed in time
  auto result = cancel(descriptor);
  const TerminalOutcome* end = terminal(result);
  ASSERT_NE(end, nullptr) << describe(result);
  EXPECT_FALSE(end->replayed);
  EXPECT_TRUE(failed_receipt(end->receipt, ReceiptOutcome::Failed,
                             OperationErrorCode::ConfirmationCancelled, false));
  const JournalRecord record = stored(plan);
  EXPECT_EQ(record.state, OperationState::Failed);
  // The confirmation keeps the status Confirmed although the receipt's error is
  // ConfirmationCancelled. Cancelling a confirmation that is still awaiting sets its status to
  // Cancelled instead.
  EXPECT_EQ(record.confirmation->status, ConfirmationStatus::Confirmed);
  EXPECT_EQ(executor.calls(), 0u);

  // Once another run holds the claim, the same cancel is stale.
  const Plan claimed = Samples::social_publish(3, kT0, not_before, plus(not_before, 300));
  // The first half left the clock at 600 s. It goes back to kT0 so that the second publication is
  // requested and confirmed within its own 300 seconds.
  at_offset(0);
  const ConfirmationDescriptor claimed_descriptor = dispatch_awaiting(claimed);
  at_offset(10);
  ASSERT_NE(scheduled(confirm(claimed_descriptor)), nullptr);
  runtime.set_now(not_before);
  // Claiming through the journal stands for another run that has started and not finished, so the
  // operation stays Claimed while the cancel arrives.
  ASSERT_TRUE(
      journal.claim(claimed.operation_id(), runtime.next_claim_token(), runtime.now()).has_value());
  // Read after the claim, so that the comparison covers the refused cancel alone.
  const std::uint64_t writes = journal.writes();
  EXPECT_TRUE(fails_with(cancel(claimed_descriptor), EngineError::confirmation_stale()));
  EXPECT_EQ(journal.writes(), writes);
  EXPECT_EQ(stored(claimed).state, OperationState::Claimed);
}

}  // namespace
}  // namespace kova::engine::testing
