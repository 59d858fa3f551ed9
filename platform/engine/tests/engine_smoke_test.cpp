// The engine's own guards around admission and the code acceptance gate,
// run end to end over the test kit.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "engine_fixture.h"
#include "kova/contracts/code.h"

namespace kova::engine::testing {
namespace {

namespace coding = contracts::coding;
using contracts::Capability;

// Checks two guards of the engine: a policy decision must agree with the plan's risk class, and a
// code acceptance reaches the executor only if the verification it names is stored, passed with
// exit code 0 and covered the same candidate. For the second guard a verification is run to its
// end with scripted evidence, then an acceptance is dispatched that names an operation by number.
// The executor is set to fail the acceptance in a recognisable way, so the receipt's error code
// tells whether it was reached. Plans are built by hand from small numbers, which makes their ids
// predictable.
class EngineSmokeTest : public EngineTest {};

TEST_F(EngineSmokeTest, PolicyGivingAnotherRiskClassRefusesBeforeAdmission) {
  // Keeps the plan's confirmation and changes only the risk class, so that the risk alone causes
  // the refusal.
  core.set_policy([](const Plan& p) -> core::PolicyEvaluation {
    return core::PolicyDecision{contracts::RiskClass::ExternalIrreversible, p.confirmation()};
  });
  const Plan plan = Samples::day_create(1, kT0);
  EXPECT_TRUE(fails_with(dispatch(plan), EngineError::core(CoreError::plan_invariant())));
  EXPECT_EQ(journal.size(), 0u);
  EXPECT_EQ(journal.writes(), 0u);
}

// Fills the last twelve hex digits with n: id(100) ends in 000000000064. The text is 36 characters
// plus the terminator. The fixed 4 and 8 give it the version and variant of a version 4
// identifier, so the parse yields a value to dereference.
contracts::Uuid id(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", n);
  return *contracts::Uuid::parse_canonical(text);
}

// Only the head varies. Two candidates made with the same letter are equal, and 'c' against 'e'
// differ in the head alone.
coding::CodeCandidate candidate(char head) {
  return {.base = std::string(40, 'a'),
          .tree = std::string(40, 'b'),
          .head = std::string(40, head),
          .target_head = std::string(40, 'd'),
          .target_ref = "refs/heads/main"};
}

const auto kRepo = *coding::WorkspacePath::try_new("/work/repo");
const auto kName = *coding::CodingName::try_new("agent-1");

// Uses up three ids, n to n + 2, so the numbers of two plans must lie at least three apart, as 100
// and 200 do. Risk and confirmation are looked up by capability, which keeps the plan in line with
// the catalogue.
Plan verify_plan(unsigned n) {
  return coding::Plan{coding::VerifyAgentPlan{
      .operation_id = id(n),
      .plan_id = id(n + 1),
      .intent_id = id(n + 2),
      .capability = Capability::CodeAgentVerify,
      .repo = kRepo,
      .name = kName,
      .command = *coding::VerifyCommand::try_new("make test"),
      .candidate = candidate('c'),
      .risk = contracts::risk(Capability::CodeAgentVerify),
      .confirmation = contracts::confirmation(Capability::CodeAgentVerify),
      .planned_at = kT0,
  }};
}

// The verification is the operation id of an earlier verify plan, or empty when the acceptance
// names none.
Plan accept_plan(unsigned n, std::optional<contracts::Uuid> verification,
                 coding::CodeCandidate accepted) {
  return coding::Plan{coding::AcceptAgentPlan{
      .operation_id = id(n),
      .plan_id = id(n + 1),
      .intent_id = id(n + 2),
      .capability = Capability::CodeAgentAccept,
      .repo = kRepo,
      .name = kName,
      .candidate = accepted,
      .verification = verification,
      .risk = contracts::risk(Capability::CodeAgentAccept),
      .confirmation = contracts::confirmation(Capability::CodeAgentAccept),
      .planned_at = kT0,
  }};
}

TEST_F(EngineSmokeTest, AcceptanceRunsOnlyAfterAPassedVerificationOfTheSameCandidate) {
  struct Case {
    const char* name;
    bool passed;
    std::int32_t exit_code;
    std::optional<unsigned> verification;  // the operation the acceptance names
    char accepted_head;
    bool executes;
  };
  // The first row meets the conditions, and the later ones spoil it in different ways. Operation
  // 900 is never dispatched, so nothing is stored under it; a passed flag beside exit code 1 shows
  // that the flag alone is not enough.
  const Case cases[] = {
      {"passed verification", true, 0, 100, 'c', true},
      {"no verification named", true, 0, std::nullopt, 'c', false},
      {"verification not stored", true, 0, 900, 'c', false},
      {"verification failed", false, 1, 100, 'c', false},
      {"passed with a non-zero exit", true, 1, 100, 'c', false},
      {"another candidate", true, 0, 100, 'e', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    // Run the verification to its end with the given result.
    h.executor.queue([&](const Effect& effect, const EvidenceId& evidence_id, Timestamp at) {
      // The answer runs during the dispatch, after admission, so the record that holds the
      // engine's effect id can already be read. Repo, name, command and candidate are copied from
      // the effect to make the evidence match it; exit code and passed come from the row.
      const auto& verify = std::get<coding::VerifyAgentEffect>(effect.as<coding::Effect>()->v);
      return ExecutionOutcome::observed(coding::Evidence{
          coding::AgentVerifiedEvidence{.evidence_id = evidence_id,
                                        .operation_id = id(100),
                                        .effect_id = h.stored(verify_plan(100)).prepared.effect_id,
                                        .observed_at = at,
                                        .repo = verify.repo,
                                        .name = verify.name,
                                        .command = verify.command,
                                        .candidate = verify.candidate,
                                        .exit_code = c.exit_code,
                                        .passed = c.passed,
                                        .output_bytes = 0,
                                        .output_truncated = false}});
    });
    // Accepts the evidence whether or not the verification passed; judging that is left to the
    // later acceptance.
    h.verifier.queue([](const Effect&, const Evidence& evidence) {
      const auto& code = *evidence.as<coding::Evidence>();
      return VerificationOutcome::verified(VerifiedEffect{
          code.projection(), evidence.observed_entity(), ReceiptVerification::ProviderReceipt});
    });
    auto verified = h.dispatch(verify_plan(100));
    if (const auto* waiting = awaiting(verified))
      verified = h.confirm(waiting->confirmation.descriptor);
    ASSERT_NE(terminal(verified), nullptr) << describe(verified);
    // Holds for the failed rows too: the operation succeeds because its result was observed and
    // confirmed, even when that result is "not passed".
    ASSERT_EQ(terminal(verified)->receipt.outcome, ReceiptOutcome::Succeeded);

    const auto verification = c.verification ? std::optional{id(*c.verification)} : std::nullopt;
    // Used up only if the acceptance reaches the executor. This failure is recoverable and has its
    // own code, unlike the EvidenceMismatch of the refused rows.
    h.executor.queue([](const Effect&, const EvidenceId&, Timestamp) {
      return ExecutionOutcome::failed({OperationErrorCode::ExecutionFailed, true});
    });
    // The verification has already called the executor, so only the difference counts for the
    // acceptance.
    const std::uint64_t calls_before = h.executor.calls();
    auto accepted = h.dispatch(accept_plan(200, verification, candidate(c.accepted_head)));
    if (const auto* waiting = awaiting(accepted))
      accepted = h.confirm(waiting->confirmation.descriptor);
    ASSERT_NE(terminal(accepted), nullptr) << describe(accepted);

    EXPECT_EQ(h.executor.calls() - calls_before, c.executes ? 1u : 0u);
    if (c.executes) {
      EXPECT_TRUE(failed_receipt(terminal(accepted)->receipt, ReceiptOutcome::Failed,
                                 OperationErrorCode::ExecutionFailed, true));
    } else {
      EXPECT_TRUE(failed_receipt(terminal(accepted)->receipt, ReceiptOutcome::Failed,
                                 OperationErrorCode::EvidenceMismatch, false));
    }
  }
}

}  // namespace
}  // namespace kova::engine::testing
