// The in-memory journal against the journal conformance suite, and the rest
// of the engine's test kit: its inspection and fault injection, the manual
// runtime, the scripted lanes, the fake core and the samples.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <variant>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/engine/testing/journal_conformance.h"
#include "kova/engine/testing/kit.h"

namespace kova::engine::testing {

// Runs the in-memory journal through the shared conformance suite, then tests the parts of the kit
// on their own, since the engine's tests rely on them. The journal tests admit one day operation
// and look at write counts, injected failures and altered answers. The remaining tests cover the
// manual clock and its identifiers, the scripted executor and verifier, the fake core and the
// sample plans. Many expectations rest on determinism: a runtime started at the same time draws
// the same identifiers, and a sample with the same seed and time is the same plan.
std::unique_ptr<OperationJournal> make_in_memory(const CoreServices& core) {
  return std::make_unique<InMemoryJournal>(core);
}

// The factory hands the journal over as an OperationJournal, so what only the in-memory class
// offers, such as write counts and fault injection, is left to the tests below.
INSTANTIATE_TEST_SUITE_P(InMemory, JournalConformance,
                         ::testing::Values(JournalFactory{&make_in_memory}));

namespace in_memory_journal_test {

namespace day = contracts::day;
using contracts::ReceiptOutcome;

const Timestamp kT0 = at("2025-03-01T09:00:00Z");

// Keeps the nanoseconds and dereferences the result unchecked, so the sum has to be a valid
// Timestamp.
Timestamp plus(Timestamp t, std::int64_t seconds) {
  return *Timestamp::from_parts(t.seconds() + seconds, t.nanos());
}

// The caller supplies the effect id, so two calls with the same arguments give equal values. The
// preparation time is fixed at 09:00:01, between the planned time and the claims made at 09:00:02.
PreparedEffect prepared_of(const Plan& plan, const EffectId& effect_id, const CoreServices& core) {
  return PreparedEffect{
      effect_id,   plan.operation_id(), plan.plan_id(), plan.capability(),
      plan.risk(), plan.confirmation(), plus(kT0, 1),   core.effect_for_plan(plan)};
}

// A journal with one day operation admitted, and the means to move it on.
class KitJournalTest : public ::testing::Test {
 protected:
  KitJournalTest() : plan_(Samples::day_create(1, kT0)) {}

  // Checks that the call succeeded but not that it was applied, because tests may admit the same
  // plan twice.
  JournalWrite admit() {
    auto write =
        journal_.admit_with_origin(plan_, prepared(), std::nullopt, OperationOrigin::manual());
    EXPECT_TRUE(write.has_value());
    return *write;
  }
  // Built anew on each call yet equal each time, which makes a second admission a repeat and not a
  // conflict.
  PreparedEffect prepared() const { return prepared_of(plan_, runtime_effect_, core_); }

  FakeCore core_;
  // Declared after the core it is given, since members are constructed in order of declaration.
  InMemoryJournal journal_{core_};
  Plan plan_;
  // The first effect id of a runtime started at kT0, and so the same in each test.
  EffectId runtime_effect_ = ManualRuntime(kT0).next_effect_id();
};

TEST_F(KitJournalTest, CountsAppliedWritesOnly) {
  admit();
  admit();
  const ClaimToken token = ManualRuntime(kT0).next_claim_token();
  ASSERT_TRUE(journal_.claim(plan_.operation_id(), token, plus(kT0, 2)).has_value());
  // The same token and time again is accepted as a repeat of the claim.
  ASSERT_TRUE(journal_.claim(plan_.operation_id(), token, plus(kT0, 2)).has_value());
  ASSERT_TRUE(journal_.lookup(ByOperation{plan_.operation_id()}).has_value());
  // One admission and one claim were applied: the two repeats and the lookup add nothing, so five
  // calls count as two writes.
  EXPECT_EQ(journal_.writes(), 2U);
  EXPECT_EQ(journal_.size(), 1U);
  EXPECT_EQ(journal_.origin(plan_.operation_id()), OperationOrigin::manual());
}

TEST_F(KitJournalTest, RefusesAnotherPlanUnderAStoredOperationWithConflict) {
  admit();
  Plan other = plan_;
  // Only the title changes. The ids stay those of the stored plan, so the journal meets a known
  // operation with different content.
  std::get<day::CreateTaskPlan>(other.as<day::Plan>()->v).title = *day::TaskTitle::try_new("Other");
  // The prepared effect is derived from the altered plan, so the two fit each other and the
  // conflict lies with the stored operation.
  EXPECT_TRUE(conformance::fails_with(
      journal_.admit(other, prepared_of(other, runtime_effect_, core_), std::nullopt),
      JournalFailure::Conflict));
  // A last argument of 0 is refused as an integrity failure; the tests below pass 8 and get a
  // page.
  EXPECT_TRUE(conformance::fails_with(journal_.interrupted_page(std::nullopt, std::nullopt, 0),
                                      JournalFailure::Integrity));
}

TEST_F(KitJournalTest, FailsEveryCallWhileToldTo) {
  admit();
  journal_.fail_all(JournalFailure::Unavailable);
  EXPECT_TRUE(conformance::fails_with(journal_.lookup(ByOperation{plan_.operation_id()}),
                                      JournalFailure::Unavailable));
  // The default token plays no part here, as the injected failure is what comes back.
  EXPECT_TRUE(
      conformance::fails_with(journal_.claim(plan_.operation_id(), ClaimToken{}, plus(kT0, 2)),
                              JournalFailure::Unavailable));
  EXPECT_TRUE(conformance::fails_with(journal_.interrupted_page(std::nullopt, std::nullopt, 8),
                                      JournalFailure::Unavailable));
  journal_.fail_all(std::nullopt);
  EXPECT_TRUE(journal_.lookup(ByOperation{plan_.operation_id()}).has_value());
  // Still the one admission: the claim that failed was not carried out behind the error.
  EXPECT_EQ(journal_.writes(), 1U);
}

TEST_F(KitJournalTest, FailsOneLookupOfTheNamedOperation) {
  admit();
  const Plan other = Samples::day_create(2, kT0);
  // Shares the effect id of the first operation; lookups go by operation or intent, so the two
  // stay distinct.
  ASSERT_TRUE(journal_.admit(other, prepared_of(other, runtime_effect_, core_), std::nullopt));
  // The failure is tied to the operation and not to the kind of key. Looking up the other
  // operation does not use it up, the lookup by intent triggers it although it was set by
  // operation id, and the next lookup works again.
  journal_.fail_lookup_once(plan_.operation_id(), JournalFailure::Integrity);
  EXPECT_TRUE(journal_.lookup(ByOperation{other.operation_id()}).value().has_value());
  EXPECT_TRUE(conformance::fails_with(journal_.lookup(ByIntent{plan_.intent_id()}),
                                      JournalFailure::Integrity));
  EXPECT_TRUE(journal_.lookup(ByOperation{plan_.operation_id()}).value().has_value());
}

TEST_F(KitJournalTest, AltersWhatItHandsOutButNotWhatItHolds) {
  // Copied before the alterations are set, so it holds the record as first admitted.
  const JournalRecord stored = admit().record;
  journal_.alter_returned([](JournalRecord& r) { r.state = OperationState::Observed; });
  journal_.alter_pages([](JournalPage& page) { page.skipped = 7; });

  EXPECT_EQ(journal_.lookup(ByOperation{plan_.operation_id()}).value()->state,
            OperationState::Observed);
  // The claim itself is carried out; only the record handed back is altered. The caller sees
  // Observed while the journal holds Claimed, which record() shows further down because it
  // bypasses the alteration.
  auto claim = journal_.claim(plan_.operation_id(), ClaimToken{}, plus(kT0, 2));
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(claim->record.state, OperationState::Observed);
  auto page = journal_.interrupted_page(std::nullopt, std::nullopt, 8);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->skipped, 7U);
  // Records inside a page go through the record alteration too, in addition to the one for the
  // page as a whole.
  EXPECT_EQ(page->entries.at(0).record.state, OperationState::Observed);
  EXPECT_EQ(journal_.record(plan_.operation_id())->state, OperationState::Claimed);

  // A record put in place is held as given.
  journal_.put(stored);
  EXPECT_TRUE(*journal_.record(plan_.operation_id()) == stored);
}

TEST_F(KitJournalTest, FindsThePreparedEffectOfAClaimedOperation) {
  admit();
  // The search goes by the value of the effect. The operation is only admitted here, which is
  // enough for it to be found.
  EXPECT_EQ(journal_.prepared_for(prepared().effect), prepared());
  const Plan other = Samples::day_create(2, kT0);
  // The second sample was never admitted, so its effect leads to nothing.
  EXPECT_FALSE(journal_.prepared_for(core_.effect_for_plan(other)));
}

// ---------------------------------------------------------------- runtime

TEST(ManualRuntimeTest, DrawsDistinctVersion4IdentifiersDeterministically) {
  ManualRuntime one(kT0);
  ManualRuntime two(kT0);
  std::set<contracts::Uuid> seen;
  std::set<ClaimToken> tokens;
  for (int i = 0; i < 3; ++i) {
    const contracts::Uuid ids[] = {one.next_confirmation_id(), one.next_effect_id(),
                                   one.next_evidence_id(), one.next_receipt_id()};
    for (const contracts::Uuid& id : ids) {
      EXPECT_EQ(id.version(), 4U);
      // The mask 0xc0 keeps the top two bits of byte 8, which must be binary 10 in a standard
      // identifier: 0x8b & 0xc0 gives 0x80.
      EXPECT_EQ(id.bytes()[8] & 0xc0, 0x80);
      // The insertion reports false for a duplicate, so the 3 × 4 = 12 identifiers must differ
      // across kinds as well as rounds.
      EXPECT_TRUE(seen.insert(id).second) << id.to_string();
    }
    tokens.insert(one.next_claim_token());
  }
  EXPECT_EQ(tokens.size(), 3U);
  // The n-th identifier of a kind does not depend on the other kinds drawn.
  (void)two.next_receipt_id();
  // One runtime has drawn a receipt id and the other nothing, yet their first effect ids agree.
  // Tests can therefore draw another kind of identifier in between without shifting the rest.
  ManualRuntime three(kT0);
  EXPECT_EQ(two.next_effect_id(), three.next_effect_id());
}

TEST(ManualRuntimeTest, KeepsTheTimeItIsGiven) {
  ManualRuntime runtime(kT0);
  EXPECT_EQ(runtime.now(), kT0);
  runtime.advance_seconds(299);
  EXPECT_EQ(runtime.now(), plus(kT0, 299));
  // The expiry is counted from the time passed in, not from the clock: the clock stands at
  // 09:04:59, and the answer for kT0 is 09:05:00.
  EXPECT_EQ(runtime.confirmation_expires_at(kT0), plus(kT0, 300));
  runtime.set_confirmation_seconds(60);
  EXPECT_EQ(runtime.confirmation_expires_at(kT0), plus(kT0, 60));
  // The clock may also be set back.
  runtime.set_now(kT0);
  EXPECT_EQ(runtime.now(), kT0);
}

// ---------------------------------------------------------------- lanes

TEST(ScriptedLanesTest, AnswerQueuedThenDefaultAndCountCalls) {
  ScriptedExecutor executor;
  const Effect effect = FakeCore().effect_for_plan(Samples::day_create(1, kT0));
  // Only capability, time and effect carry real values. That suffices because the answers scripted
  // in this test ignore the ids.
  const PreparedEffect prepared{EffectId{}, {}, {},  contracts::Capability::DayTaskCreate,
                                {},         {}, kT0, effect};
  const contracts::OperationError failed{OperationErrorCode::EffectMismatch, false};
  // With nothing queued and no default set, the executor still answers: unknown, with
  // ExecutionFailed as its code.
  auto unset = executor.execute(prepared, ClaimToken{}, EvidenceId{}, kT0);
  ASSERT_TRUE(std::holds_alternative<ExecutionUnknown>(unset.v));
  EXPECT_EQ(std::get<ExecutionUnknown>(unset.v).error.code, OperationErrorCode::ExecutionFailed);

  // The queued answer fails and the default is unknown, so the two calls that follow show which
  // one was used: the queued one once, then the default.
  executor.queue([&](const Effect&, const EvidenceId&, Timestamp) {
    return ExecutionOutcome::failed(failed);
  });
  executor.set_default([&](const Effect&, const EvidenceId&, Timestamp) {
    return ExecutionOutcome::unknown(failed);
  });
  EXPECT_TRUE(std::holds_alternative<ExecutionFailed>(
      executor.execute(prepared, ClaimToken{}, EvidenceId{}, kT0).v));
  EXPECT_TRUE(std::holds_alternative<ExecutionUnknown>(
      executor.execute(prepared, ClaimToken{}, EvidenceId{}, kT0).v));
  // The call made before any answer was set counts too.
  EXPECT_EQ(executor.calls(), 3U);

  ScriptedVerifier verifier;
  verifier.queue(
      [&](const Effect&, const Evidence&) { return VerificationOutcome::failed(failed); });
  const Evidence evidence = Samples::evidence_for(prepared, EvidenceId{}, kT0);
  EXPECT_TRUE(std::holds_alternative<VerificationFailed>(verifier.verify(effect, evidence).v));
  // The queue is empty and this verifier has no default, so it falls back to unknown as the
  // executor did.
  EXPECT_TRUE(std::holds_alternative<VerificationUnknown>(verifier.verify(effect, evidence).v));
  EXPECT_EQ(verifier.calls(), 2U);
}

TEST(ScriptedLanesTest, SampleDefaultsObserveTheClaimedOperation) {
  FakeCore core;
  InMemoryJournal journal(core);
  ManualRuntime runtime(kT0);
  const Plan plan = Samples::day_create(1, kT0);
  const PreparedEffect prepared = prepared_of(plan, runtime.next_effect_id(), core);
  // Needed before the executor runs, because its default answer finds the operation in the journal
  // by the effect.
  ASSERT_TRUE(journal.admit(plan, prepared, std::nullopt).has_value());
  ScriptedExecutor executor;
  executor.set_default(observe_from(journal));
  ScriptedVerifier verifier;
  verifier.set_default(verify_samples());

  const EvidenceId evidence_id = runtime.next_evidence_id();
  auto outcome = executor.execute(prepared, ClaimToken{}, evidence_id, plus(kT0, 3));
  ASSERT_TRUE(std::holds_alternative<ExecutionObserved>(outcome.v));
  // A reference into the outcome, which has to stay alive while the evidence is used.
  const Evidence& evidence = *std::get<ExecutionObserved>(outcome.v).evidence;
  // The evidence id and time given to the executor must reach the evidence unchanged.
  EXPECT_EQ(evidence, Samples::evidence_for(prepared, evidence_id, plus(kT0, 3)));
  auto verified = verifier.verify(prepared.effect, evidence);
  ASSERT_TRUE(std::holds_alternative<VerificationVerified>(verified.v));
}

// ---------------------------------------------------------------- core

TEST(FakeCoreTest, PlansOnlyWithAContextOfTheIntentsDomain) {
  FakeCore core;
  const contracts::Intent intent{day::Intent{day::CreateTaskIntent{
      Samples::day_create(1, kT0).intent_id(), *day::TaskTitle::try_new("Buy milk"), std::nullopt,
      std::nullopt, std::nullopt}}};
  const core::PlanningContext day_context{contracts::ContractDomain::Day};
  const core::PlanningContext calendar_context{contracts::ContractDomain::Calendar};
  // Tests for an error first, since error() may not be called on a result that holds a value.
  auto plan_invariant = [](const std::expected<Plan, CoreError>& r) {
    return !r && r.error().kind() == CoreError::Kind::PlanInvariant;
  };
  // No answer has been set yet, so even the matching domain is refused.
  EXPECT_TRUE(plan_invariant(core.plan(intent, day_context)));

  core.set_plan_answer([](const contracts::Intent&) { return Samples::day_create(1, kT0); });
  auto planned = core.plan(intent, day_context);
  ASSERT_TRUE(planned.has_value());
  EXPECT_EQ(*planned, Samples::day_create(1, kT0));
  // The answer is still set, so this refusal comes from the calendar context alone.
  EXPECT_TRUE(plan_invariant(core.plan(intent, calendar_context)));
}

TEST(FakeCoreTest, DerivesEffectsFromThePlansFields) {
  FakeCore core;
  const Plan day_plan = Samples::day_create(3, kT0);
  // Refers into the plan above, which must outlive it.
  const auto& task = std::get<day::CreateTaskPlan>(day_plan.as<day::Plan>()->v);
  const Effect day_expected{day::Effect{day::CreateTaskEffect{
      task.task_id, task.day_id, task.title, task.due_at, task.recurrence, task.project_id}}};
  EXPECT_EQ(core.effect_for_plan(day_plan), day_expected);
  const Plan calendar_plan = Samples::calendar_save(3, kT0);
  const auto& save = std::get<contracts::calendar::SaveEventPlan>(
      calendar_plan.as<contracts::calendar::Plan>()->v);
  const Effect calendar_expected{
      contracts::calendar::Effect{contracts::calendar::SaveEventEffect{save.event, save.span}}};
  EXPECT_EQ(core.effect_for_plan(calendar_plan), calendar_expected);

  // An override answers for every plan.
  const Effect day_effect = core.effect_for_plan(day_plan);
  // The day effect is returned even for a calendar plan. The override is not checked for fit,
  // which lets engine tests feed in an effect of the wrong kind.
  core.set_effect_for_plan([&](const Plan&) { return day_effect; });
  EXPECT_EQ(core.effect_for_plan(calendar_plan), day_effect);
}

TEST(FakeCoreTest, FollowsTheCatalogueUnlessOverridden) {
  FakeCore core;
  const Plan plans[] = {Samples::day_create(1, kT0), Samples::calendar_save(2, kT0),
                        Samples::social_publish(3, kT0, plus(kT0, 60), plus(kT0, 300))};
  for (const Plan& plan : plans) {
    auto decision = core.evaluate_policy(plan);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(*decision, (core::PolicyDecision{plan.risk(), plan.confirmation()}));
  }
  // A copy of the day plan whose risk no longer agrees with its capability in the catalogue, so
  // the default policy denies it.
  Plan riskier = plans[0];
  std::get<day::CreateTaskPlan>(riskier.as<day::Plan>()->v).risk =
      contracts::RiskClass::ExternalIrreversible;
  auto denied = core.evaluate_policy(riskier);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().kind(), CoreError::Kind::PolicyDenied);

  // Uses an error the default policy did not give above, so the result shows that the override
  // answered. The plan is one the default policy allowed.
  core.set_policy([](const Plan&) -> core::PolicyEvaluation {
    return std::unexpected(CoreError::version_exhausted());
  });
  EXPECT_EQ(core.evaluate_policy(plans[0]).error().kind(), CoreError::Kind::VersionExhausted);
}

// ---------------------------------------------------------------- samples

TEST(SamplesTest, EvidenceAndVerifiedEffectsFitTheirPlans) {
  FakeCore core;
  ManualRuntime runtime(kT0);
  // Confirmation and verification are written out per row and not read from the plan, so a change
  // in the samples or the catalogue shows up here.
  struct Case {
    const char* name;
    Plan plan;
    contracts::ConfirmationRequirement confirmation;
    ReceiptVerification verification;
  };
  const Case cases[] = {
      {"day", Samples::day_create(1, kT0), contracts::ConfirmationRequirement::NotRequired,
       ReceiptVerification::TransactionalProjection},
      {"calendar", Samples::calendar_save(2, kT0), contracts::ConfirmationRequirement::Required,
       ReceiptVerification::ProviderReceipt},
      {"social", Samples::social_publish(3, kT0, plus(kT0, 60), plus(kT0, 300)),
       contracts::ConfirmationRequirement::Required, ReceiptVerification::ProviderReceipt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.plan.confirmation(), c.confirmation);
    // Plans with a finer planned time are refused by the engine, so the samples must keep to whole
    // milliseconds.
    EXPECT_TRUE(c.plan.planned_at().is_whole_millisecond());
    // The runtime is shared by the rows, so each gets its own effect id.
    const PreparedEffect prepared = prepared_of(c.plan, runtime.next_effect_id(), core);
    EXPECT_EQ(prepared.effect.capability(), c.plan.capability());
    const EvidenceId evidence_id = runtime.next_evidence_id();
    const Evidence evidence = Samples::evidence_for(prepared, evidence_id, plus(kT0, 3));
    EXPECT_EQ(evidence.evidence_id(), evidence_id);
    EXPECT_EQ(evidence.operation_id(), c.plan.operation_id());
    EXPECT_EQ(evidence.effect_id(), prepared.effect_id);
    EXPECT_EQ(evidence.observed_at(), plus(kT0, 3));
    // First link of a chain the engine's runs depend on: the effect fits the evidence, the
    // evidence fits the projection, and the projection contains the observed entity.
    EXPECT_TRUE(prepared.effect.matches_evidence(evidence));

    const VerifiedEffect verified = Samples::verified_for(evidence);
    EXPECT_EQ(verified.verification, c.verification);
    EXPECT_EQ(verified.observed, evidence.observed_entity());
    EXPECT_TRUE(evidence.matches_projection(verified.projection));
    // Dereferences the observed entity, which the samples must therefore supply for each of the
    // three domains.
    EXPECT_TRUE(verified.projection.contains_observed_entity(*verified.observed));
  }
  // Fresh ids per seed.
  EXPECT_NE(Samples::day_create(1, kT0).operation_id(), Samples::day_create(2, kT0).operation_id());
  EXPECT_NE(Samples::day_create(1, kT0).intent_id(), Samples::calendar_save(2, kT0).intent_id());
}

}  // namespace in_memory_journal_test
}  // namespace kova::engine::testing
