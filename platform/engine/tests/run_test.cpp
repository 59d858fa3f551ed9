// Running an admitted operation: how executor and verifier answers end it,
// evidence and verifications that do not fit, and publication windows.

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace kova::engine::testing {
namespace {

using contracts::OperationError;

using EngineRunTest = EngineTest;

// Executor and verifier failures end the operation with their error in the
// receipt; they are never returned as errors.
TEST_F(EngineRunTest, LaneFailureEndsTheOperationWithItsError) {
  // Each row sets which lane gives the bad answer and how the operation must end. The failed and
  // the unknown outcomes each appear with both values of the recoverable flag, so the flag has to
  // come from the lane's own error and cannot be derived from the outcome.
  struct Case {
    std::string name;
    bool in_verifier;
    bool unknown;
    OperationError error;
    OperationState state;
    ReceiptOutcome outcome;
  };
  const Case cases[] = {
      {"executor failed",
       false,
       false,
       {OperationErrorCode::EntityNotFound, false},
       OperationState::Failed,
       ReceiptOutcome::Failed},
      {"executor unknown",
       false,
       true,
       {OperationErrorCode::ExecutionFailed, true},
       OperationState::Unknown,
       ReceiptOutcome::Unknown},
      {"verifier failed",
       true,
       false,
       {OperationErrorCode::VersionConflict, true},
       OperationState::Failed,
       ReceiptOutcome::Failed},
      {"verifier unknown",
       true,
       true,
       {OperationErrorCode::StorageUnavailable, false},
       OperationState::Unknown,
       ReceiptOutcome::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness of its own per case keeps the call counts at the end absolute and lets every case
    // admit the same sample plan.
    EngineHarness h;
    if (c.in_verifier) {
      h.verifier.queue([&c](const Effect&, const Evidence&) {
        return c.unknown ? VerificationOutcome::unknown(c.error)
                         : VerificationOutcome::failed(c.error);
      });
    } else {
      // Only the executor's answer is replaced in this branch. In the other branch the executor
      // keeps its default answer, since the verifier is reached only after an executor success.
      h.executor.queue([&c](const Effect&, const EvidenceId&, Timestamp) {
        return c.unknown ? ExecutionOutcome::unknown(c.error) : ExecutionOutcome::failed(c.error);
      });
    }
    const Plan plan = Samples::day_create(1, kT0);
    auto result = h.dispatch(plan);
    const TerminalOutcome* end = terminal(result);
    ASSERT_NE(end, nullptr) << describe(result);
    EXPECT_FALSE(end->replayed);
    EXPECT_TRUE(failed_receipt(end->receipt, c.outcome, c.error.code, c.error.recoverable));
    EXPECT_FALSE(end->projection.has_value());

    const JournalRecord record = h.stored(plan);
    EXPECT_EQ(record.state, c.state);
    EXPECT_EQ(record.receipt, end->receipt);
    // Evidence is stored before the verifier is asked, so a verifier failure leaves it in the
    // record, while an executor failure never produced any.
    EXPECT_EQ(record.evidence.has_value(), c.in_verifier);
    EXPECT_EQ(h.executor.calls(), 1u);
    EXPECT_EQ(h.verifier.calls(), c.in_verifier ? 1u : 0u);
  }
}

TEST_F(EngineRunTest, EvidenceOfAnotherEffectEndsUnknownWithoutObserving) {
  // The evidence is built from a copy of the prepared effect in which only the effect id is
  // changed. The evidence id and time are the ones the engine handed out, so the foreign effect is
  // what makes it unfit.
  executor.queue([this](const Effect& effect, const EvidenceId& evidence_id, Timestamp at) {
    PreparedEffect other = journal.prepared_for(effect).value();
    other.effect_id = runtime.next_effect_id();
    return ExecutionOutcome::observed(Samples::evidence_for(other, evidence_id, at));
  });
  const Plan plan = Samples::day_create(1, kT0);
  auto result = dispatch(plan);
  const TerminalOutcome* end = terminal(result);
  ASSERT_NE(end, nullptr) << describe(result);
  // The outcome is Unknown and not Failed: the executor has already run, so unusable evidence does
  // not show that nothing happened.
  EXPECT_TRUE(failed_receipt(end->receipt, ReceiptOutcome::Unknown,
                             OperationErrorCode::EvidenceMismatch, true));

  const JournalRecord record = stored(plan);
  EXPECT_EQ(record.state, OperationState::Unknown);
  EXPECT_FALSE(record.evidence.has_value());
  EXPECT_EQ(verifier.calls(), 0u);
  // admission, claim, end: nothing observed
  EXPECT_EQ(journal.writes(), 3u);
}

// Here the evidence is good and the verifier reports success, but with a kind of verification that
// a day task cannot accept. Such a success must not reach the receipt as Succeeded.
TEST_F(EngineRunTest, VerifiedResultThatDoesNotFitEndsUnknown) {
  struct Case {
    std::string name;
    ReceiptVerification verification;
  };
  const Case cases[] = {
      {"semantic state for a day task", ReceiptVerification::SemanticState},
      {"provider receipt for a day task", ReceiptVerification::ProviderReceipt},
      {"unverified success", ReceiptVerification::Unverified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.verifier.queue([&c](const Effect&, const Evidence& evidence) {
      // Starting from a verified effect that fits the evidence and overwriting one field makes the
      // verification kind the only possible reason for the refusal.
      VerifiedEffect verified = Samples::verified_for(evidence);
      verified.verification = c.verification;
      return VerificationOutcome::verified(std::move(verified));
    });
    const Plan plan = Samples::day_create(1, kT0);
    auto result = h.dispatch(plan);
    const TerminalOutcome* end = terminal(result);
    ASSERT_NE(end, nullptr) << describe(result);
    EXPECT_TRUE(failed_receipt(end->receipt, ReceiptOutcome::Unknown,
                               OperationErrorCode::EvidenceMismatch, true));
    EXPECT_FALSE(end->projection.has_value());
    const JournalRecord record = h.stored(plan);
    EXPECT_EQ(record.state, OperationState::Unknown);
    // Unlike evidence of another effect, this evidence was accepted and stored before
    // verification, so it stays in the record. The projection of the rejected result is dropped.
    EXPECT_TRUE(record.evidence.has_value());
    EXPECT_FALSE(record.projection.has_value());
  }
}

// A confirmed publication waits for its window without writing, then runs.
TEST_F(EngineRunTest, PublicationBeforeItsWindowIsScheduledThenRuns) {
  // The window runs from 3,600 to 3,900 seconds after kT0, so the confirmation below comes long
  // before it opens.
  const Timestamp not_before = plus(kT0, 3'600);
  const Plan plan = Samples::social_publish(1, kT0, not_before, plus(not_before, 300));
  const ConfirmationDescriptor descriptor = dispatch_awaiting(plan);

  runtime.advance_seconds(10);
  auto confirmed = confirm(descriptor);
  ASSERT_NE(scheduled(confirmed), nullptr) << describe(confirmed);
  EXPECT_EQ(*scheduled(confirmed), (ScheduledOutcome{not_before, plan.operation_id()}));
  const std::uint64_t writes = journal.writes();  // admission and confirmation

  // The clock has been moved 70 seconds in all by now, far short of 3,600. Dispatching again must
  // repeat the scheduled answer and add nothing to the write count taken after the confirmation.
  runtime.advance_seconds(60);
  auto early = dispatch(plan);
  ASSERT_NE(scheduled(early), nullptr) << describe(early);
  EXPECT_EQ(scheduled(early)->not_before, not_before);
  EXPECT_EQ(journal.writes(), writes);
  // The confirmed operation stays Prepared and unclaimed, which is what lets a later dispatch of
  // the same plan run it.
  EXPECT_EQ(stored(plan).state, OperationState::Prepared);
  EXPECT_EQ(executor.calls(), 0u);

  // The start of the window is inclusive: at exactly not_before the operation runs. No second
  // confirmation is given, as the stored one still holds.
  runtime.set_now(not_before);
  auto open = dispatch(plan);
  const TerminalOutcome* end = terminal(open);
  ASSERT_NE(end, nullptr) << describe(open);
  EXPECT_FALSE(end->replayed);
  EXPECT_EQ(end->receipt.outcome, ReceiptOutcome::Succeeded);
  EXPECT_EQ(end->receipt.verification, ReceiptVerification::ProviderReceipt);
  EXPECT_EQ(executor.calls(), 1u);
  EXPECT_EQ(stored(plan).confirmation->status, ConfirmationStatus::Confirmed);
}

// The end of the window is exclusive, unlike its start: with a window from 60 to 120 seconds,
// confirming at exactly 120 is already too late.
TEST_F(EngineRunTest, PublicationClaimedAfterItsWindowFailsWithoutExecuting) {
  const Plan plan = Samples::social_publish(1, kT0, plus(kT0, 60), plus(kT0, 120));
  const ConfirmationDescriptor descriptor = dispatch_awaiting(plan);

  // Confirmed within the confirmation's 300 seconds, exactly at the window's
  // expiresAt.
  runtime.set_now(plus(kT0, 120));
  auto result = confirm(descriptor);
  const TerminalOutcome* end = terminal(result);
  ASSERT_NE(end, nullptr) << describe(result);
  EXPECT_FALSE(end->replayed);
  // The receipt says Failed, not Unknown, because the executor was never called and so nothing can
  // have been published.
  EXPECT_TRUE(failed_receipt(end->receipt, ReceiptOutcome::Failed,
                             OperationErrorCode::ScheduleWindowExpired, false));
  EXPECT_EQ(executor.calls(), 0u);
  const JournalRecord record = stored(plan);
  EXPECT_EQ(record.state, OperationState::Failed);
  // The claim token shows that the operation was claimed before it ended; the confirmation also
  // stays Confirmed, so the expiry does not rewrite what the user decided.
  EXPECT_TRUE(record.claim_token.has_value());
  EXPECT_EQ(record.confirmation->status, ConfirmationStatus::Confirmed);
}

// The two plans are stopped at different stages, one after its claim and one after its evidence
// was stored. An ordinary dispatch must not resume either, since that could run an effect twice.
TEST_F(EngineRunTest, ClaimedOrObservedOperationIsInFlightOutsideRecovery) {
  const Plan claimed = Samples::day_create(1, kT0);
  const Plan observed = Samples::day_create(2, kT0);
  admit_claimed(claimed);
  admit_observed(observed);
  // Taken after both admissions, so the equality below proves that the refused dispatches wrote
  // nothing.
  const std::uint64_t writes = journal.writes();

  // In flight is returned as an engine error and not as a terminal outcome: the operation has not
  // ended, and there is no receipt to show.
  EXPECT_TRUE(fails_with(dispatch(claimed), EngineError::in_flight()));
  EXPECT_TRUE(fails_with(dispatch(observed), EngineError::in_flight()));
  EXPECT_EQ(journal.writes(), writes);
  EXPECT_EQ(executor.calls(), 0u);
  EXPECT_EQ(verifier.calls(), 0u);
}

}  // namespace
}  // namespace kova::engine::testing
