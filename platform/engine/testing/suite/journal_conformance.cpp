// The journal conformance scenarios, compiled once for every journal that
// instantiates the suite.
#include "kova/engine/testing/journal_conformance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "kova/contracts/envelope_variants.h"

namespace kova::engine::testing {

// Puts a plan under ids that another plan already uses, to provoke clashes. Two visits are needed
// because the plan holds a domain and the domain holds the concrete plan. The prepared effect
// carries the operation id too, so tests derive it after this call.
void JournalConformance::set_ids(Plan& plan, const OperationId& operation_id,
                                 const contracts::Uuid& intent_id) {
  auto set = [&](auto& fields) {
    // The check runs at compile time for each plan type. A type without the two fields still
    // compiles and reports a test failure when such a plan is met, so it cannot keep its old ids
    // unnoticed.
    if constexpr (requires {
                    fields.operation_id = operation_id;
                    fields.intent_id = intent_id;
                  }) {
      fields.operation_id = operation_id;
      fields.intent_id = intent_id;
    } else {
      ADD_FAILURE() << "set_ids: a plan without operation and intent fields";
    }
  };
  std::visit([&](auto& domain) { std::visit(set, domain.v); }, plan.value());
}

// ---------------------------------------------------------------- admission

TEST_P(JournalConformance, AdmitsFreshOperationPrepared) {
  // Without a descriptor the operation skips confirmation and is Prepared at once. The write must
  // report itself as applied, and both lookup keys must lead to the very record it returned.
  const Plan plan = this->plain_plan(1);
  const PreparedEffect prepared = this->prepared_of(plan);
  auto write = this->journal().admit(plan, prepared, std::nullopt);
  ASSERT_TRUE(conformance::wrote(write, true));
  const JournalRecord& record = write->record;
  EXPECT_EQ(record.state, OperationState::Prepared);
  EXPECT_TRUE(record.plan == plan);
  EXPECT_TRUE(record.prepared == prepared);
  // These fields belong to later steps, so a fresh admission must leave them empty.
  EXPECT_FALSE(record.confirmation || record.claim_token || record.evidence || record.receipt ||
               record.projection);

  auto by_intent = this->journal().lookup(ByIntent{plan.intent_id()});
  // The outer value says that the lookup worked, the inner one that it found a record.
  ASSERT_TRUE(by_intent.has_value());
  ASSERT_TRUE(by_intent->has_value());
  EXPECT_TRUE(**by_intent == record);
  auto by_operation = this->journal().lookup(ByOperation{plan.operation_id()});
  ASSERT_TRUE(by_operation.has_value());
  ASSERT_TRUE(by_operation->has_value());
  EXPECT_TRUE(**by_operation == record);
}

TEST_P(JournalConformance, AdmitsWithDescriptorAwaitingConfirmation) {
  // Passing a descriptor makes the same admission stop at AwaitingConfirmation. This test goes
  // through admit_with_origin, so that entry point is held to the same rule, and it reads the
  // record back to show that the returned state was stored.
  const Plan plan = this->calendar_plan(1);
  const ConfirmationDescriptor descriptor = this->descriptor_of(plan);
  auto write = this->journal().admit_with_origin(plan, this->prepared_of(plan), descriptor,
                                                 OperationOrigin::spoken());
  ASSERT_TRUE(conformance::wrote(write, true));
  EXPECT_EQ(write->record.state, OperationState::AwaitingConfirmation);
  ASSERT_TRUE(write->record.confirmation);
  EXPECT_EQ(*write->record.confirmation,
            (ConfirmationProjection{descriptor, ConfirmationStatus::Awaiting}));
  EXPECT_FALSE(write->record.claim_token || write->record.evidence || write->record.receipt);
  auto held = this->stored(plan.operation_id());
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == write->record);
}

TEST_P(JournalConformance, AdmitsSamePlanAgainWithoutChange) {
  // Admission is idempotent: a caller that repeats it learns the present record and sees from the
  // applied flag that nothing changed.
  auto first = this->admitted_calendar(1);
  ASSERT_TRUE(first);
  const Plan plan = first->plan;
  const PreparedEffect prepared = this->prepared_of(plan);

  // The same plan through every admission, also with another descriptor
  // that fits the plan: the stored record, not applied.
  struct Case {
    const char* name;
    std::function<JournalResult<JournalWrite>()> admit;
  };
  // The last case offers a second valid descriptor. As the answer must equal the first record, the
  // descriptor of the first admission stays in force.
  const Case cases[] = {
      {"admit", [&] { return this->journal().admit(plan, prepared, this->descriptor_of(plan)); }},
      {"admit with origin",
       [&] {
         return this->journal().admit_with_origin(plan, prepared, this->descriptor_of(plan),
                                                  OperationOrigin::manual());
       }},
      {"another descriptor",
       [&] { return this->journal().admit(plan, prepared, this->descriptor_of(plan, 2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto again = c.admit();
    ASSERT_TRUE(conformance::wrote(again, false));
    EXPECT_TRUE(again->record == *first);
  }

  // Once ended, an admission still answers the stored record.
  auto plain = this->observed_plain(2);
  ASSERT_TRUE(plain);
  auto ended = this->journal().finish(this->success(*plain, this->token(2)));
  ASSERT_TRUE(conformance::wrote(ended, true));
  // Replaying the admission must not take the operation back to Prepared, which would let it be
  // claimed and run a second time.
  auto replay = this->journal().admit(plain->plan, this->prepared_of(plain->plan), std::nullopt);
  ASSERT_TRUE(conformance::wrote(replay, false));
  EXPECT_TRUE(replay->record == ended->record);
  EXPECT_EQ(replay->record.state, OperationState::Succeeded);
}

TEST_P(JournalConformance, NeverReplacesStoredOperationWithAnotherPlan) {
  // A journal may answer this clash in two ways, and the test accepts both. What it insists on is
  // that the stored record survives and that the other plan is not reported as applied.
  auto first = this->admitted_plain(1);
  ASSERT_TRUE(first);
  // Another sample plan under the stored operation and intent.
  Plan other = this->plain_plan(2);
  // Both ids are taken over, so the new plan meets the old record under its operation as well as
  // its intent.
  JournalConformance::set_ids(other, first->plan.operation_id(), first->plan.intent_id());

  auto write = this->journal().admit(other, this->prepared_of(other), std::nullopt);
  // Conflict, or the stored record without applying anything.
  if (write.has_value()) {
    EXPECT_FALSE(write->applied);
    EXPECT_TRUE(write->record == *first);
  } else {
    EXPECT_EQ(write.error(), JournalFailure::Conflict);
  }
  auto held = this->stored(first->plan.operation_id());
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == *first);
}

TEST_P(JournalConformance, RefusesSecondOperationForAnIntent) {
  // Here only the intent is shared and the operation id is new. Unlike the test above, this one
  // accepts nothing but Conflict, since an intent may belong to one operation only.
  auto first = this->admitted_plain(1);
  ASSERT_TRUE(first);
  Plan other = this->plain_plan(2);
  JournalConformance::set_ids(other, other.operation_id(), first->plan.intent_id());

  EXPECT_TRUE(
      conformance::fails_with(this->journal().admit(other, this->prepared_of(other), std::nullopt),
                              JournalFailure::Conflict));
  // The refused plan must leave no trace under its own operation id either.
  EXPECT_FALSE(this->stored(other.operation_id()));
}

// Each case starts from an admission that fits and spoils it in one respect, so the refusal can be
// traced to that respect. Data that disagrees with the plan is a Conflict; times in the wrong
// order are Stale. A refused admission must store nothing.
TEST_P(JournalConformance, RefusesAdmissionThatDoesNotFitThePlan) {
  struct Admission {
    Plan plan;
    PreparedEffect prepared;
    std::optional<ConfirmationDescriptor> descriptor;
  };
  using Alter = std::function<void(Admission&)>;
  auto other_id = this->id(JournalConformance::kOther, 1);
  // Works on calendar plans only, because it reaches into the SaveEventPlan alternative. It leaves
  // the prepared effect alone, so cases that use it derive that effect again.
  auto planned_at = [](Plan& plan, Timestamp at) {
    std::get<contracts::calendar::SaveEventPlan>(plan.as<contracts::calendar::Plan>()->v)
        .planned_at = at;
  };
  struct Case {
    const char* name;
    bool calendar;  // else the plain plan
    Alter alter;
    JournalFailure expected;
  };
  // The ids, risk, requirement and effect all have to match what the plan itself yields. Sample 77
  // lies outside the seeds counted up below, so the borrowed effects belong to no plan under test.
  const Case cases[] = {
      {"effect of another operation", true,
       [&](Admission& a) { a.prepared.operation_id = other_id; }, JournalFailure::Conflict},
      {"effect of another plan id", true, [&](Admission& a) { a.prepared.plan_id = other_id; },
       JournalFailure::Conflict},
      {"effect with another risk", true,
       [](Admission& a) { a.prepared.risk = contracts::RiskClass::ReadOnly; },
       JournalFailure::Conflict},
      {"effect with another requirement", true,
       [](Admission& a) {
         a.prepared.confirmation = contracts::ConfirmationRequirement::NotRequired;
       },
       JournalFailure::Conflict},
      {"effect the planner does not derive from the plan", true,
       [&](Admission& a) {
         a.prepared.effect = this->core_.effect_for_plan(this->calendar_plan(77));
       },
       JournalFailure::Conflict},
      {"effect of another capability", true,
       [&](Admission& a) { a.prepared.effect = this->core_.effect_for_plan(this->plain_plan(77)); },
       JournalFailure::Conflict},
      {"planned at 500 microseconds", true,
       [&](Admission& a) {
         // 500'000 nanoseconds is half a millisecond. The effect is derived again from the changed
         // plan, which leaves the fraction in the planning time as the reason for refusal.
         planned_at(a.plan, *Timestamp::from_parts(this->t0().seconds(), 500'000));
         a.prepared = this->prepared_of(a.plan);
       },
       JournalFailure::Conflict},
      {"descriptor missing", true, [](Admission& a) { a.descriptor.reset(); },
       JournalFailure::Conflict},
      {"descriptor of another operation", true,
       [&](Admission& a) { a.descriptor->operation_id = other_id; }, JournalFailure::Conflict},
      {"descriptor of another plan id", true,
       [&](Admission& a) { a.descriptor->plan_id = other_id; }, JournalFailure::Conflict},
      {"descriptor of another capability", true,
       [](Admission& a) { a.descriptor->capability = contracts::Capability::CalendarEventRemove; },
       JournalFailure::Conflict},
      {"descriptor with another risk", true,
       [](Admission& a) { a.descriptor->risk = contracts::RiskClass::ReadOnly; },
       JournalFailure::Conflict},
      {"descriptor expiring when requested", true,
       [](Admission& a) { a.descriptor->expires_at = a.descriptor->requested_at; },
       JournalFailure::Conflict},
      {"descriptor on a plan without confirmation", false,
       [&](Admission& a) {
         // The descriptor does belong to this plan; it is refused because the plan asks for no
         // confirmation.
         ConfirmationDescriptor d = JournalConformance::descriptor_of(a.plan);
         a.descriptor = d;
       },
       JournalFailure::Conflict},
      {"prepared before planned", true,
       [&](Admission& a) {
         planned_at(a.plan, this->t(5));
         a.prepared = this->prepared_of(a.plan);
         // Has to follow prepared_of, which builds the whole effect anew and would overwrite this
         // time. The plan is then at t(5) and its preparation at t(4), one step too early.
         a.prepared.prepared_at = this->t(4);
         a.descriptor = JournalConformance::descriptor_of(a.plan);
         a.descriptor->requested_at = this->t(5);
       },
       JournalFailure::Stale},
      {"requested before planned", true,
       [&](Admission& a) { a.descriptor->requested_at = this->t(-1); }, JournalFailure::Stale},
      {"requested after prepared", true,
       [&](Admission& a) { a.descriptor->requested_at = this->t(2); }, JournalFailure::Stale},
  };
  std::uint32_t seed = 0;
  // Every case gets a seed of its own, so a record wrongly stored by one case cannot change the
  // outcome of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++seed;
    const Plan plan = c.calendar ? this->calendar_plan(seed) : this->plain_plan(seed);
    // Calendar plans start with a fitting descriptor and plain plans with none, so both are
    // admissible until the case alters them.
    Admission a{plan, this->prepared_of(plan),
                c.calendar ? std::optional(JournalConformance::descriptor_of(plan)) : std::nullopt};
    c.alter(a);
    EXPECT_TRUE(conformance::fails_with(this->journal().admit(a.plan, a.prepared, a.descriptor),
                                        c.expected));
    EXPECT_FALSE(this->stored(a.plan.operation_id()));
    // The lookup itself must succeed and find nothing; a failing lookup would not prove that the
    // intent is free.
    auto by_intent = this->journal().lookup(ByIntent{a.plan.intent_id()});
    ASSERT_TRUE(by_intent.has_value());
    EXPECT_FALSE(by_intent->has_value());
  }
}

// ---------------------------------------------------------------- confirmation

TEST_P(JournalConformance, ConfirmsAwaitingOperationOnce) {
  // Confirming moves the operation from AwaitingConfirmation to Prepared, the state from which it
  // can be claimed. The descriptor is kept and only its status changes. A second confirmation is
  // answered with the same record and not applied, so a repeated request does no harm.
  auto admitted = this->admitted_calendar(1);
  ASSERT_TRUE(admitted);
  const OperationId op = admitted->plan.operation_id();
  const ConfirmationId confirmation = admitted->confirmation->descriptor.confirmation_id;

  auto write = this->journal().confirm(op, confirmation);
  ASSERT_TRUE(conformance::wrote(write, true));
  EXPECT_EQ(write->record.state, OperationState::Prepared);
  ASSERT_TRUE(write->record.confirmation);
  EXPECT_EQ(write->record.confirmation->status, ConfirmationStatus::Confirmed);
  EXPECT_EQ(write->record.confirmation->descriptor, admitted->confirmation->descriptor);
  auto held = this->stored(op);
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == write->record);

  auto again = this->journal().confirm(op, confirmation);
  ASSERT_TRUE(conformance::wrote(again, false));
  EXPECT_TRUE(again->record == write->record);
}

TEST_P(JournalConformance, RefusesConfirmationThatDoesNotFit) {
  // Three refusals are told apart: a wrong confirmation id is a Conflict, an operation that awaits
  // no confirmation is Stale, and an unknown operation is NotFound.
  auto calendar = this->admitted_calendar(1);
  auto plain = this->admitted_plain(2);
  ASSERT_TRUE(calendar && plain);
  const OperationId op = calendar->plan.operation_id();

  EXPECT_TRUE(conformance::fails_with(
      this->journal().confirm(op, this->id(JournalConformance::kConfirmation, 9)),
      JournalFailure::Conflict));
  EXPECT_TRUE(conformance::fails_with(
      this->journal().confirm(plain->plan.operation_id(),
                              this->id(JournalConformance::kConfirmation, 1)),
      JournalFailure::Stale));
  EXPECT_TRUE(conformance::fails_with(
      this->journal().confirm(this->id(JournalConformance::kOther, 1),
                              this->id(JournalConformance::kConfirmation, 1)),
      JournalFailure::NotFound));
  // Read back before the cancellation below, to show that the failed attempts left the operation
  // awaiting.
  auto held = this->stored(op);
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == *calendar);

  // A confirmation that was cancelled is not confirmed afterwards.
  ASSERT_TRUE(conformance::wrote(this->journal().finish(this->resolution(
                                     *calendar, ConfirmationStatus::Cancelled, this->t(5))),
                                 true));
  // The right confirmation id after the end is no error. The caller gets the failed record,
  // unapplied, and must read its state to learn that the confirmation came too late.
  auto late = this->journal().confirm(op, calendar->confirmation->descriptor.confirmation_id);
  ASSERT_TRUE(conformance::wrote(late, false));
  EXPECT_EQ(late->record.state, OperationState::Failed);
  EXPECT_EQ(late->record.confirmation->status, ConfirmationStatus::Cancelled);
}

// ---------------------------------------------------------------- claim

TEST_P(JournalConformance, ClaimsPreparedOperationOnce) {
  // The first claim stores its token, and that token is what later steps have to present. Losing
  // the claim is reported through the applied flag and not as a failure, so a caller must check
  // the flag before it executes anything.
  auto admitted = this->admitted_plain(1);
  ASSERT_TRUE(admitted);
  const OperationId op = admitted->plan.operation_id();

  auto write = this->journal().claim(op, this->token(1), this->t(2));
  ASSERT_TRUE(conformance::wrote(write, true));
  EXPECT_EQ(write->record.state, OperationState::Claimed);
  EXPECT_EQ(write->record.claim_token, this->token(1));
  EXPECT_FALSE(write->record.evidence || write->record.receipt);

  // A second run finds it claimed by the first.
  auto again = this->journal().claim(op, this->token(2), this->t(3));
  ASSERT_TRUE(conformance::wrote(again, false));
  EXPECT_TRUE(again->record == write->record);
  auto held = this->stored(op);
  // The stored token is still that of the first claim; had the second replaced it, the first run
  // could no longer record its result.
  ASSERT_TRUE(held);
  EXPECT_EQ(held->claim_token, this->token(1));
}

TEST_P(JournalConformance, ClaimLeavesOtherOperationsAsTheyStand) {
  // Covers claims that must change nothing. An operation still awaiting confirmation is returned
  // unapplied, whereas a claim dated before the preparation or naming an unknown operation is
  // refused.
  auto awaiting = this->admitted_calendar(1);
  auto prepared = this->admitted_plain(2);
  ASSERT_TRUE(awaiting && prepared);

  auto unconfirmed =
      this->journal().claim(awaiting->plan.operation_id(), this->token(1), this->t(2));
  ASSERT_TRUE(conformance::wrote(unconfirmed, false));
  // Equality with the admitted record shows that no token was left behind by the attempt.
  EXPECT_TRUE(unconfirmed->record == *awaiting);

  // Not before the preparation.
  EXPECT_TRUE(conformance::fails_with(
      this->journal().claim(prepared->plan.operation_id(), this->token(2), this->t(0)),
      JournalFailure::Stale));
  auto held = this->stored(prepared->plan.operation_id());
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == *prepared);

  EXPECT_TRUE(conformance::fails_with(
      this->journal().claim(this->id(JournalConformance::kOther, 1), this->token(3), this->t(2)),
      JournalFailure::NotFound));
}

// ---------------------------------------------------------------- observation

TEST_P(JournalConformance, ObservesUnderTheClaimToken) {
  // Evidence is accepted from the holder of the claim token and moves the operation to Observed.
  // The token stays on the record because finishing requires it again.
  auto claimed = this->claimed_plain(1);
  ASSERT_TRUE(claimed);
  const OperationId op = claimed->plan.operation_id();
  const Evidence evidence = this->evidence_of(*claimed);

  auto write = this->journal().observe(op, this->token(1), evidence);
  ASSERT_TRUE(conformance::wrote(write, true));
  EXPECT_EQ(write->record.state, OperationState::Observed);
  EXPECT_EQ(write->record.evidence, evidence);
  EXPECT_EQ(write->record.claim_token, this->token(1));

  // The same evidence again (a store-local executor recorded it already).
  auto again = this->journal().observe(op, this->token(1), evidence);
  // Recording equal evidence twice is a replay and succeeds without being applied, so a caller
  // need not know whether it was stored before.
  ASSERT_TRUE(conformance::wrote(again, false));
  EXPECT_TRUE(again->record == write->record);

  // Other evidence comes too late.
  EXPECT_TRUE(conformance::fails_with(
      this->journal().observe(op, this->token(1), this->evidence_of(*claimed, 2, this->t(4))),
      JournalFailure::Stale));
  auto held = this->stored(op);
  // The late evidence has been refused, and the first observation still stands.
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == write->record);
}

TEST_P(JournalConformance, RefusesObservationThatDoesNotFit) {
  // Uses one claimed and one merely prepared operation, so that a wrong token, a wrong effect, a
  // wrong time and a wrong state can each be tried by itself.
  auto claimed = this->claimed_plain(1);
  auto prepared = this->admitted_plain(2);
  ASSERT_TRUE(claimed && prepared);
  const OperationId op = claimed->plan.operation_id();

  // A copy of the effect with just its id changed. Evidence made from it names the right operation
  // but a different effect.
  PreparedEffect other_effect = claimed->prepared;
  other_effect.effect_id = this->id(JournalConformance::kOther, 1);
  struct Case {
    const char* name;
    OperationId operation;
    ClaimToken token;
    Evidence evidence;
    JournalFailure expected;
  };
  // Evidence that names another effect is a Conflict. A wrong token, a time before the claim and a
  // missing claim are Stale, and an unknown operation is NotFound.
  const Case cases[] = {
      {"another claim token", op, this->token(9), this->evidence_of(*claimed),
       JournalFailure::Stale},
      {"evidence of another effect", op, this->token(1),
       Samples::evidence_for(other_effect, this->id(JournalConformance::kEvidence, 1), this->t(3)),
       JournalFailure::Conflict},
      {"observed before the claim", op, this->token(1), this->evidence_of(*claimed, 1, this->t(1)),
       JournalFailure::Stale},
      {"operation never claimed", prepared->plan.operation_id(), this->token(2),
       this->evidence_of(*prepared), JournalFailure::Stale},
      {"no such operation", this->id(JournalConformance::kOther, 2), this->token(1),
       this->evidence_of(*claimed), JournalFailure::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(conformance::fails_with(this->journal().observe(c.operation, c.token, c.evidence),
                                        c.expected));
  }
  auto held = this->stored(op);
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == *claimed);
  // The prepared operation was the target of one case, so it too must be found as it was.
  auto untouched = this->stored(prepared->plan.operation_id());
  ASSERT_TRUE(untouched);
  EXPECT_TRUE(*untouched == *prepared);
}

// ---------------------------------------------------------------- finish

TEST_P(JournalConformance, FinishesObservedOperationOnce) {
  // Finishing adds the receipt and the projection and keeps the evidence and the token, so the
  // ended record still tells how it came about. The identical transition may be sent again and is
  // answered unapplied, but a different one for the same operation is a Conflict.
  auto observed = this->observed_plain(1);
  ASSERT_TRUE(observed);
  const TerminalTransition done = this->success(*observed, this->token(1));

  auto write = this->journal().finish(done);
  ASSERT_TRUE(conformance::wrote(write, true));
  EXPECT_EQ(write->record.state, OperationState::Succeeded);
  EXPECT_EQ(write->record.receipt, done.receipt);
  EXPECT_EQ(write->record.projection, done.projection);
  EXPECT_EQ(write->record.evidence, observed->evidence);
  EXPECT_EQ(write->record.claim_token, this->token(1));
  auto held = this->stored(observed->plan.operation_id());
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == write->record);

  auto again = this->journal().finish(done);
  ASSERT_TRUE(conformance::wrote(again, false));
  EXPECT_TRUE(again->record == write->record);

  // Another end of an ended operation.
  EXPECT_TRUE(conformance::fails_with(
      this->journal().finish(this->success(*observed, this->token(1), this->t(4), 2)),
      JournalFailure::Conflict));
}

TEST_P(JournalConformance, EndsClaimedOrObservedOperationAsItsReceiptSays) {
  using contracts::ReceiptOutcome;
  // A failed or unknown end is open to a claimed operation as well as an observed one, because an
  // execution can break off before there is any evidence. The receipt's outcome decides the final
  // state.
  struct Case {
    const char* name;
    bool observe_first;
    ReceiptOutcome outcome;
    OperationState expected;
  };
  const Case cases[] = {
      {"claimed, failed", false, ReceiptOutcome::Failed, OperationState::Failed},
      {"claimed, unknown", false, ReceiptOutcome::Unknown, OperationState::Unknown},
      {"observed, failed", true, ReceiptOutcome::Failed, OperationState::Failed},
      {"observed, unknown", true, ReceiptOutcome::Unknown, OperationState::Unknown},
  };
  // The seed also numbers the claim token, which is built from an 8-bit value elsewhere in this
  // suite.
  std::uint8_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++seed;
    auto record = c.observe_first ? this->observed_plain(seed) : this->claimed_plain(seed);
    ASSERT_TRUE(record);
    const TerminalTransition end = this->ending(*record, Claimed{this->token(seed)}, c.outcome,
                                                OperationErrorCode::ExecutionFailed, this->t(4));
    auto write = this->journal().finish(end);
    ASSERT_TRUE(conformance::wrote(write, true));
    EXPECT_EQ(write->record.state, c.expected);
    EXPECT_EQ(write->record.receipt, end.receipt);
    // A projection comes with success, so these endings must not have one.
    EXPECT_FALSE(write->record.projection);
    // Ending leaves the evidence as it was: still absent for the claimed cases and still present
    // for the observed ones.
    EXPECT_EQ(write->record.evidence, record->evidence);
    auto again = this->journal().finish(end);
    ASSERT_TRUE(conformance::wrote(again, false));
    EXPECT_TRUE(again->record == write->record);
  }
}

// Builds transitions that are wrong in different ways and checks which failure each one gets.
// Receipts that contradict themselves are Integrity, a receipt for another effect is a Conflict,
// and a wrong token, time or state is Stale.
TEST_P(JournalConformance, RefusesFinishThatDoesNotFit) {
  using contracts::ReceiptOutcome;
  auto observed = this->observed_plain(1);
  auto claimed = this->claimed_plain(2);
  auto prepared = this->admitted_plain(3);
  ASSERT_TRUE(observed && claimed && prepared);

  // An observed entity and a success belong together. This receipt claims success without one, and
  // the next transition carries one on a failure.
  TerminalTransition without_entity = this->success(*observed, this->token(1));
  without_entity.receipt.observed.reset();
  TerminalTransition failure_with_entity =
      this->ending(*observed, Claimed{this->token(1)}, ReceiptOutcome::Failed,
                   OperationErrorCode::ExecutionFailed, this->t(4));
  // The entity is borrowed from a valid success for the same operation, so it is wrong only by
  // appearing on a failed receipt.
  failure_with_entity.receipt.observed = this->success(*observed, this->token(1)).receipt.observed;
  TerminalTransition other_effect = this->success(*observed, this->token(1));
  other_effect.receipt.effect_id = this->id(JournalConformance::kOther, 1);
  TerminalTransition unknown_operation = this->success(*observed, this->token(1));
  unknown_operation.receipt.operation_id = this->id(JournalConformance::kOther, 2);
  // A success needs the observation.
  TerminalTransition claimed_success = this->success(*observed, this->token(2));
  claimed_success.receipt.operation_id = claimed->plan.operation_id();
  claimed_success.receipt.effect_id = claimed->prepared.effect_id;

  struct Case {
    const char* name;
    TerminalTransition transition;
    JournalFailure expected;
  };
  // The times follow the life of an operation: an end may not lie before the observation of an
  // observed operation, nor before the claim of a claimed one.
  const Case cases[] = {
      {"success without an observed entity", without_entity, JournalFailure::Integrity},
      {"failure with an observed entity", failure_with_entity, JournalFailure::Integrity},
      {"receipt of another effect", other_effect, JournalFailure::Conflict},
      {"no such operation", unknown_operation, JournalFailure::NotFound},
      {"another claim token", this->success(*observed, this->token(9)), JournalFailure::Stale},
      {"ended before its observation", this->success(*observed, this->token(1), this->t(2)),
       JournalFailure::Stale},
      {"success of a claimed operation", claimed_success, JournalFailure::Stale},
      {"failure of a claimed operation before its claim",
       this->ending(*claimed, Claimed{this->token(2)}, ReceiptOutcome::Failed,
                    OperationErrorCode::ExecutionFailed, this->t(1)),
       JournalFailure::Stale},
      {"failure of an operation never claimed",
       this->ending(*prepared, Claimed{this->token(3)}, ReceiptOutcome::Failed,
                    OperationErrorCode::ExecutionFailed, this->t(4)),
       JournalFailure::Stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(conformance::fails_with(this->journal().finish(c.transition), c.expected));
  }
  // None of the refused transitions may leave a mark on any of the three operations.
  for (const auto* before : {&*observed, &*claimed, &*prepared}) {
    auto held = this->stored(before->plan.operation_id());
    ASSERT_TRUE(held);
    EXPECT_TRUE(*held == *before);
  }
}

// Resolving a confirmation ends the operation as Failed without it ever being claimed. The expiry
// instant divides the two decisions: at t(300) the user can still cancel, and from t(301) on the
// confirmation has expired.
TEST_P(JournalConformance, ResolvesConfirmationAsCancelledOrExpired) {
  struct Case {
    const char* name;
    ConfirmationStatus status;
    Timestamp at;
  };
  const Case cases[] = {
      {"cancelled before expiry", ConfirmationStatus::Cancelled, this->t(300)},
      {"expired at expiry", ConfirmationStatus::Expired, this->t(301)},
  };
  std::uint32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new seed for each case gives it an awaiting operation of its own, since the previous one
    // has ended.
    auto awaiting = this->admitted_calendar(++seed);
    ASSERT_TRUE(awaiting);
    const TerminalTransition end = this->resolution(*awaiting, c.status, c.at);
    auto write = this->journal().finish(end);
    ASSERT_TRUE(conformance::wrote(write, true));
    EXPECT_EQ(write->record.state, OperationState::Failed);
    EXPECT_EQ(write->record.receipt, end.receipt);
    ASSERT_TRUE(write->record.confirmation);
    EXPECT_EQ(write->record.confirmation->status, c.status);
    // Nothing was executed, so the record has no token, evidence or projection, although it does
    // hold a receipt.
    EXPECT_FALSE(write->record.claim_token || write->record.evidence || write->record.projection);
    auto held = this->stored(awaiting->plan.operation_id());
    ASSERT_TRUE(held);
    EXPECT_TRUE(*held == write->record);

    // The same decision again, also with a receipt made afresh.
    TerminalTransition repeat = this->resolution(*awaiting, c.status, c.at);
    repeat.receipt.receipt_id = this->id(JournalConformance::kReceipt, 7);
    auto again = this->journal().finish(repeat);
    ASSERT_TRUE(conformance::wrote(again, false));
    EXPECT_TRUE(again->record == write->record);

    // The stored receipt again, under another confirmation's decision.
    TerminalTransition same_receipt = end;
    std::get<ConfirmationResolved>(same_receipt.kind).confirmation_id =
        this->id(JournalConformance::kConfirmation, 9);
    auto replayed = this->journal().finish(same_receipt);
    ASSERT_TRUE(conformance::wrote(replayed, false));
    EXPECT_TRUE(replayed->record == write->record);
  }
}

TEST_P(JournalConformance, RefusesResolutionThatDoesNotFit) {
  using contracts::ReceiptOutcome;
  // One operation stays awaiting and the other is confirmed first, since a confirmed operation can
  // no longer be cancelled this way. Every misfit here is Stale.
  auto awaiting = this->admitted_calendar(1);
  auto confirmed = this->admitted_calendar(2);
  ASSERT_TRUE(awaiting && confirmed);
  ASSERT_TRUE(conformance::wrote(
      this->journal().confirm(confirmed->plan.operation_id(),
                              confirmed->confirmation->descriptor.confirmation_id),
      true));
  // Taken after the confirmation, because the record from the admission still shows it as awaiting
  // and would not equal the stored one at the end.
  auto confirmed_now = this->stored(confirmed->plan.operation_id());
  ASSERT_TRUE(confirmed_now);

  TerminalTransition other_confirmation =
      this->resolution(*awaiting, ConfirmationStatus::Cancelled, this->t(5));
  std::get<ConfirmationResolved>(other_confirmation.kind).confirmation_id =
      this->id(JournalConformance::kConfirmation, 9);
  struct Case {
    const char* name;
    TerminalTransition transition;
  };
  // The first two cases sit on either side of the expiry boundary: expiring at t(300) is too early
  // and cancelling at t(301) too late. The status, the error code and the Failed outcome must also
  // agree with each other.
  const Case cases[] = {
      {"expired before expiry",
       this->resolution(*awaiting, ConfirmationStatus::Expired, this->t(300))},
      {"cancelled at expiry",
       this->resolution(*awaiting, ConfirmationStatus::Cancelled, this->t(301))},
      {"cancelled before the request",
       this->resolution(*awaiting, ConfirmationStatus::Cancelled, this->t(0))},
      {"cancelled with the expiry's error",
       this->ending(*awaiting,
                    ConfirmationResolved{awaiting->confirmation->descriptor.confirmation_id,
                                         ConfirmationStatus::Cancelled},
                    ReceiptOutcome::Failed, OperationErrorCode::ConfirmationExpired, this->t(5))},
      {"expired with the cancellation's error",
       this->ending(*awaiting,
                    ConfirmationResolved{awaiting->confirmation->descriptor.confirmation_id,
                                         ConfirmationStatus::Expired},
                    ReceiptOutcome::Failed, OperationErrorCode::ConfirmationCancelled,
                    this->t(301))},
      {"unknown outcome",
       this->ending(*awaiting,
                    ConfirmationResolved{awaiting->confirmation->descriptor.confirmation_id,
                                         ConfirmationStatus::Cancelled},
                    ReceiptOutcome::Unknown, OperationErrorCode::ConfirmationCancelled,
                    this->t(5))},
      {"another confirmation", other_confirmation},
      {"already confirmed",
       this->resolution(*confirmed, ConfirmationStatus::Cancelled, this->t(5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(
        conformance::fails_with(this->journal().finish(c.transition), JournalFailure::Stale));
  }
  auto held = this->stored(awaiting->plan.operation_id());
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held == *awaiting);
  // The confirmed operation must remain confirmed after the attempt to cancel it.
  auto still = this->stored(confirmed->plan.operation_id());
  ASSERT_TRUE(still);
  EXPECT_TRUE(*still == *confirmed_now);
}

// ---------------------------------------------------------------- pages and lookup

TEST_P(JournalConformance, PagesOperationsThatHaveNotEnded) {
  using contracts::ReceiptOutcome;
  // In admission order: prepared, awaiting, claimed, succeeded, observed,
  // cancelled, unknown.
  auto a = this->admitted_plain(1);
  auto b = this->admitted_calendar(2);
  auto c = this->claimed_plain(3);
  auto ended = this->observed_plain(4);
  auto d = this->observed_plain(5);
  auto cancelled = this->admitted_calendar(6);
  auto unknown = this->claimed_plain(7);
  ASSERT_TRUE(a && b && c && ended && d && cancelled && unknown);
  // Three of the seven are ended here, each in its own way: number 4 succeeds, 6 is cancelled and
  // 7 ends as unknown. Numbers 1, 2, 3 and 5 are left for the page.
  ASSERT_TRUE(
      conformance::wrote(this->journal().finish(this->success(*ended, this->token(4))), true));
  ASSERT_TRUE(conformance::wrote(this->journal().finish(this->resolution(
                                     *cancelled, ConfirmationStatus::Cancelled, this->t(5))),
                                 true));
  ASSERT_TRUE(conformance::wrote(this->journal().finish(this->ending(
                                     *unknown, Claimed{this->token(7)}, ReceiptOutcome::Unknown,
                                     OperationErrorCode::ExecutionFailed, this->t(4))),
                                 true));

  auto page = this->journal().interrupted_page(std::nullopt, std::nullopt, 64);
  ASSERT_TRUE(page.has_value());
  // The order is that of admission, not of state or of the last change.
  const std::vector<const JournalRecord*> expected = {&*a, &*b, &*c, &*d};
  ASSERT_EQ(page->entries.size(), expected.size());
  EXPECT_FALSE(page->next);
  EXPECT_EQ(page->skipped, 0U);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const JournalPageEntry& entry = page->entries[i];
    EXPECT_EQ(entry.operation_id, expected[i]->plan.operation_id());
    EXPECT_TRUE(entry.record == *expected[i]);
    // Rows must rise strictly, because the cursor continues a listing from a row.
    if (i > 0) {
      EXPECT_LT(page->entries[i - 1].row, entry.row);
    }
  }
  // The snapshot is the highest row, that of the last admission.
  EXPECT_GT(page->snapshot, page->entries.back().row);
}

// Reads four operations in pages of two and admits a fifth in between. The snapshot from the first
// page keeps the listing stable, so a newcomer does not turn up halfway through.
TEST_P(JournalConformance, PagesWithinSnapshotAndLimit) {
  auto a = this->admitted_plain(1);
  auto b = this->admitted_calendar(2);
  auto c = this->admitted_plain(3);
  auto d = this->admitted_plain(4);
  ASSERT_TRUE(a && b && c && d);

  auto first = this->journal().interrupted_page(std::nullopt, std::nullopt, 2);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->entries.size(), 2U);
  EXPECT_EQ(first->entries[0].operation_id, a->plan.operation_id());
  EXPECT_EQ(first->entries[1].operation_id, b->plan.operation_id());
  // More rows follow: the cursor names the last entry.
  ASSERT_TRUE(first->next);
  EXPECT_EQ(*first->next, (JournalCursor{first->entries[1].operation_id, first->entries[1].row}));
  const std::uint64_t snapshot = first->snapshot;

  // An operation admitted after the first page lies above the snapshot.
  auto late = this->admitted_plain(5);
  ASSERT_TRUE(late);
  // Continues after operation 2 with the old snapshot and must return 3 and 4. Operation 5 is left
  // out, and the page reports no successor even though a newer row exists.
  auto second = this->journal().interrupted_page(snapshot, first->next, 2);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->snapshot, snapshot);
  ASSERT_EQ(second->entries.size(), 2U);
  EXPECT_EQ(second->entries[0].operation_id, c->plan.operation_id());
  EXPECT_EQ(second->entries[1].operation_id, d->plan.operation_id());
  EXPECT_FALSE(second->next);  // exactly the limit, and nothing further

  // A snapshot without a cursor starts again from the first row. With a limit of one, more rows
  // remain, so a cursor must be given.
  auto one = this->journal().interrupted_page(snapshot, std::nullopt, 1);
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->entries.size(), 1U);
  EXPECT_TRUE(one->next);

  // Leaving out the snapshot takes a new one, which now includes the late operation: five entries
  // and a higher snapshot than before.
  auto fresh = this->journal().interrupted_page(std::nullopt, std::nullopt, 64);
  ASSERT_TRUE(fresh.has_value());
  ASSERT_EQ(fresh->entries.size(), 5U);
  EXPECT_EQ(fresh->entries.back().operation_id, late->plan.operation_id());
  EXPECT_GT(fresh->snapshot, snapshot);
  EXPECT_FALSE(fresh->next);
}

TEST_P(JournalConformance, PagesOnlyWithLimitFromOneTo64) {
  // An empty journal gives a valid empty page with snapshot 0, not a failure.
  auto empty = this->journal().interrupted_page(std::nullopt, std::nullopt, 64);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_FALSE(empty->next);
  EXPECT_EQ(empty->snapshot, 0U);

  // One operation is stored first, so the accepted limits below have an entry to return.
  ASSERT_TRUE(this->admitted_plain(1));
  // Limits just outside the range are refused outright and not clamped: 0 lies below it and 65
  // above.
  EXPECT_FALSE(this->journal().interrupted_page(std::nullopt, std::nullopt, 0).has_value());
  EXPECT_FALSE(this->journal().interrupted_page(std::nullopt, std::nullopt, 65).has_value());
  // Both ends of the range are themselves allowed.
  for (std::uint32_t limit : {1U, 64U}) {
    auto page = this->journal().interrupted_page(std::nullopt, std::nullopt, limit);
    ASSERT_TRUE(page.has_value()) << limit;
    EXPECT_EQ(page->entries.size(), 1U);
  }
}

TEST_P(JournalConformance, LooksUpNothingForUnknownKeys) {
  // A record is stored so that a lookup which ignored its key would find something. An unknown key
  // is a successful lookup with an empty result, not a NotFound failure.
  ASSERT_TRUE(this->admitted_plain(1));
  const OperationLookup keys[] = {ByIntent{this->id(JournalConformance::kOther, 1)},
                                  ByOperation{this->id(JournalConformance::kOther, 1)}};
  for (const OperationLookup& key : keys) {
    auto found = this->journal().lookup(key);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
  }
}

// ---------------------------------------------------------------- concurrency

TEST_P(JournalConformance, AppliesEachTransitionForOneCallerOnly) {
  constexpr int kThreads = 8;
  const Plan plan = this->plain_plan(1);
  const PreparedEffect prepared = this->prepared_of(plan);
  // The threads count their results in atomics, and the checks run once afterwards on the test's
  // own thread.
  std::atomic<int> admitted{0};
  std::atomic<int> claimed{0};
  std::atomic<int> failures{0};
  {
    // The inner block matters: each jthread joins when the vector is destroyed at its end, so the
    // counters are final before they are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, i] {
        auto admission = this->journal().admit(plan, prepared, std::nullopt);
        if (!admission) {
          ++failures;
          return;
        }
        if (admission->applied) ++admitted;
        // Tokens run from 1 to 8, one for each thread, so the claims really compete and none is a
        // repeat of another.
        auto claim = this->journal().claim(
            plan.operation_id(), this->token(static_cast<std::uint8_t>(i + 1)), this->t(2));
        // A thread that loses the claim must still see the operation as Claimed, because its own
        // admission returned before and some claim has been stored by then.
        if (!claim || claim->record.state != OperationState::Claimed) {
          ++failures;
          return;
        }
        if (claim->applied) ++claimed;
      });
    }
  }
  // Without failures all eight threads got through both steps, so the two counts of one below
  // cover the whole race.
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(admitted.load(), 1);
  EXPECT_EQ(claimed.load(), 1);
}

// The ThreadSanitizer build links the suite without instantiating it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(JournalConformance);

}  // namespace kova::engine::testing
