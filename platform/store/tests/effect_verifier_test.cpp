// The store verifying store-local effects on a real file: only a checker
// of the effect's own domain, given the operation's own effect, verifies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect_test_support.h"

namespace kova::store::testing {
namespace {

using engine::VerificationOutcome;

// A day creation executed through the probe route, and the evidence it left.
struct Executed {
  JournalRecord record;
  // Copied out of the outcome, so it outlives the execution that produced it.
  contracts::Evidence evidence;
};
// Claims and executes one day creation. The seed also picks the evidence id, so operations 1 and 2
// in one store leave distinct evidence.
Executed execute_day(ProbeStore& s, std::uint32_t seed) {
  const JournalRecord claimed = s.claimed_day(seed);
  engine::ExecutionOutcome outcome = s.routed().execute(
      claimed.prepared, token(static_cast<std::uint8_t>(seed)), other_id(kEvidence, seed), t(3));
  // Throws because the gtest ASSERT macros cannot be used in a function that returns a value.
  if (!std::holds_alternative<engine::ExecutionObserved>(outcome.v)) {
    throw std::runtime_error("execution failed: " + outcome_text(outcome));
  }
  return {claimed, *std::get<engine::ExecutionObserved>(outcome.v).evidence};
}

struct VerifyCase {
  const char* name;
  // Gets a store in which operation 1 is already executed, and does any further set-up itself.
  VerificationOutcome (*verify)(ProbeStore&, const Executed&);
  const char* outcome;
};

const std::vector<VerifyCase>& verify_cases() {
  static const std::vector<VerifyCase> cases = {
      {"the executed effect",
       [](ProbeStore& s, const Executed& e) {
         return s.routed().verify(e.record.prepared.effect, e.evidence);
       },
       "verified"},
      {"calendar evidence against the day effect",
       [](ProbeStore& s, const Executed& e) {
         // The evidence is well formed but belongs to another domain than the effect.
         const JournalRecord calendar = s.awaiting_calendar(5);
         return s.routed().verify(
             e.record.prepared.effect,
             Samples::evidence_for(calendar.prepared, other_id(kEvidence, 5), t(3)));
       },
       "unknown evidenceMismatch"},
      {"a calendar effect (not the store's)",
       [](ProbeStore& s, const Executed&) {
         // Here effect and evidence agree with each other; the refusal comes from the registry,
         // which has a route for the day domain only.
         const JournalRecord calendar = s.awaiting_calendar(5);
         return s.routed().verify(
             calendar.prepared.effect,
             Samples::evidence_for(calendar.prepared, other_id(kEvidence, 5), t(3)));
       },
       "unknown evidenceMismatch"},
      {"day evidence without a route",
       [](ProbeStore& s, const Executed& e) {
         const core::DomainRegistry none;
         return s.store().with_effect_routes(none).verify(e.record.prepared.effect, e.evidence);
       },
       "unknown evidenceMismatch"},
      {"evidence of another operation's effect",
       [](ProbeStore& s, const Executed& e) {
         // The second operation is really executed and its rows exist, so only the pairing of
         // effect 1 with evidence 2 is wrong.
         const Executed other = execute_day(s, 2);
         return s.routed().verify(e.record.prepared.effect, other.evidence);
       },
       "unknown evidenceMismatch"},
      {"the checker finds broken data",
       [](ProbeStore& s, const Executed& e) {
         // Set only now, after the execution has run under Observe; the checker reads the
         // behaviour when it is called.
         ProbeRoute::behaviour = Probe::CheckInvalid;
         return s.routed().verify(e.record.prepared.effect, e.evidence);
       },
       "unknown evidenceMismatch"},
      {"the rows were never written",
       [](ProbeStore& s, const Executed&) {
         // Claimed but not executed, so effect_probe has no row for it. The probe's checker
         // answers a count of 0 with NotFound, and the outcome stays open to a retry.
         const JournalRecord claimed = s.claimed_day(3);
         return s.routed().verify(
             claimed.prepared.effect,
             Samples::evidence_for(claimed.prepared, other_id(kEvidence, 3), t(3)));
       },
       "unknown storageUnavailable recoverable"},
      {"an operation the journal does not hold",
       [](ProbeStore& s, const Executed&) {
         // The effect and evidence fit each other, but the plan was never put in the journal.
         const contracts::Plan plan = Samples::day_create(4, t0());
         const contracts::PreparedEffect prepared = prepared_of(plan);
         return s.routed().verify(prepared.effect,
                                  Samples::evidence_for(prepared, other_id(kEvidence, 4), t(3)));
       },
       "unknown storageUnavailable recoverable"},
  };
  return cases;
}

TEST(EffectVerifier, VerifiesOnlyWhatTheDomainsCheckerConfirms) {
  for (const VerifyCase& c : verify_cases()) {
    SCOPED_TRACE(c.name);
    ProbeStore s;
    // Runs under Observe, which the new store has just set, so every case starts from one good
    // execution.
    const Executed executed = execute_day(s, 1);
    const VerificationOutcome outcome = c.verify(s, executed);
    EXPECT_EQ(outcome_text(outcome), c.outcome);
    // Only a verified outcome carries an effect to compare. The probe's checker builds its answer
    // with the same sample helper, so equal fields show that the store hands that answer on
    // unchanged.
    if (const auto* verified = std::get_if<engine::VerificationVerified>(&outcome.v)) {
      const engine::VerifiedEffect expected = Samples::verified_for(executed.evidence);
      EXPECT_EQ(verified->effect->projection, expected.projection);
      EXPECT_EQ(verified->effect->observed, expected.observed);
      EXPECT_EQ(verified->effect->verification, expected.verification);
    }
  }
}

}  // namespace
}  // namespace kova::store::testing
