// Planning, effects and policy of the code domain.
#include "kova/code/planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/code/module.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/envelope_variants.h"

namespace planning_test {

namespace c = kova::contracts;
namespace cc = kova::contracts::coding;
namespace code = kova::code;
using c::Capability;
using c::ConfirmationRequirement;
using c::RiskClass;

c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return c::Uuid(bytes);
}

const kova::core::PlanningContext kContext{
    .domain = kova::core::CodeContext{},
    .operation_id = id(1),
    .plan_id = id(2),
    .planned_at = *c::Timestamp::from_unix_millis(1'700'000'000'000)};

cc::WorkspacePath repo() { return *cc::WorkspacePath::try_new("/home/u/src/kova"); }
cc::CodingName name() { return *cc::CodingName::try_new("feature"); }

cc::Policy valid_policy() {
  return {.endpoint = "https://models.example.net/v1",
          .model = "ruvov-1",
          .steps = 8,
          .verify = std::nullopt,
          .resume = false,
          .atlas = std::nullopt};
}

cc::RunAgentIntent run(cc::AgentProvider provider, std::optional<cc::Policy> owned) {
  return {.intent_id = id(9),
          .repo = repo(),
          .name = name(),
          .goal = *cc::AgentGoal::try_new("Почини сборку"),
          .provider = provider,
          .owned = std::move(owned)};
}

const c::TerminalSessionId kSession(id(20));

// One intent of every kind, closing the session kSession.
std::vector<std::pair<const char*, cc::Intent>> every_intent() {
  return {
      {"open terminal", {cc::OpenTerminalIntent{.intent_id = id(9), .root = repo()}}},
      {"close terminal", {cc::CloseTerminalIntent{.intent_id = id(9), .session_id = kSession}}},
      {"create worktree",
       {cc::CreateWorktreeIntent{
           .intent_id = id(9), .repo = repo(), .name = name(), .project_id = id(30)}}},
      {"remove worktree",
       {cc::RemoveWorktreeIntent{.intent_id = id(9), .repo = repo(), .name = name()}}},
      {"run agent", {run(cc::AgentProvider::Codex, std::nullopt)}},
      {"verify agent",
       {cc::VerifyAgentIntent{.intent_id = id(9),
                              .repo = repo(),
                              .name = name(),
                              .command = *cc::VerifyCommand::try_new("ctest -j2"),
                              .candidate = std::nullopt}}},
      {"accept agent",
       {cc::AcceptAgentIntent{.intent_id = id(9),
                              .repo = repo(),
                              .name = name(),
                              .candidate = std::nullopt,
                              .verification = id(31)}}},
  };
}

// Every allocation with every intent: exactly one allocation kind plans each.
TEST(CodePlanning, EachIntentPlansOnlyWithItsKindOfIdentifier) {
  const std::vector<std::pair<const char*, code::Allocation>> allocations = {
      {"none", code::NoAllocation{}},
      {"terminal session", kSession},
      {"agent run", code::AgentRunId{id(21)}},
  };
  // The allocation index each intent (in every_intent's order) plans with.
  const std::vector<std::size_t> planning_with = {1, 1, 0, 0, 2, 0, 0};
  const auto intents = every_intent();
  for (std::size_t i = 0; i < intents.size(); ++i) {
    for (std::size_t a = 0; a < allocations.size(); ++a) {
      SCOPED_TRACE(std::string(intents[i].first) + " with " + allocations[a].first);
      const auto planned = code::planning::plan(intents[i].second, allocations[a].second, kContext);
      EXPECT_EQ(planned.has_value(), planning_with[i] == a);
      if (!planned) {
        EXPECT_EQ(planned.error(), kova::types::CoreError::plan_invariant());
      }
    }
  }
}

TEST(CodePlanning, PlansCarryTheirKindsConstantsAndTheAllocatedIdentifiers) {
  struct Expected {
    Capability capability;
    RiskClass risk;
    ConfirmationRequirement confirmation;
  };
  const std::vector<Expected> table = {
      {Capability::CodeTerminalOpen, RiskClass::LocalReversible, ConfirmationRequirement::NotRequired},
      {Capability::CodeTerminalClose, RiskClass::LocalReversible, ConfirmationRequirement::NotRequired},
      {Capability::CodeWorktreeCreate, RiskClass::LocalReversible, ConfirmationRequirement::NotRequired},
      {Capability::CodeWorktreeRemove, RiskClass::LocalIrreversible, ConfirmationRequirement::Required},
      {Capability::CodeAgentRun, RiskClass::LocalReversible, ConfirmationRequirement::Required},
      {Capability::CodeAgentVerify, RiskClass::LocalReversible, ConfirmationRequirement::NotRequired},
      {Capability::CodeAgentAccept, RiskClass::LocalIrreversible, ConfirmationRequirement::Required},
  };
  const std::vector<code::Allocation> allocations = {
      kSession, kSession, code::NoAllocation{}, code::NoAllocation{}, code::AgentRunId{id(21)},
      code::NoAllocation{}, code::NoAllocation{}};
  const auto intents = every_intent();
  for (std::size_t i = 0; i < intents.size(); ++i) {
    SCOPED_TRACE(intents[i].first);
    const auto planned = code::planning::plan(intents[i].second, allocations[i], kContext);
    ASSERT_TRUE(planned);
    const c::Plan envelope{*planned};
    EXPECT_EQ(envelope.capability(), table[i].capability);
    EXPECT_EQ(envelope.risk(), table[i].risk);
    EXPECT_EQ(envelope.confirmation(), table[i].confirmation);
    // The constants agree with the capability catalogue.
    EXPECT_EQ(c::risk(table[i].capability), table[i].risk);
    EXPECT_EQ(c::confirmation(table[i].capability), table[i].confirmation);
    EXPECT_EQ(envelope.operation_id(), id(1));
    EXPECT_EQ(envelope.plan_id(), id(2));
    EXPECT_EQ(envelope.intent_id(), id(9));
    EXPECT_EQ(envelope.planned_at(), kContext.planned_at);
    EXPECT_EQ(code::policy::evaluate_policy(*planned),
              (kova::core::PolicyDecision{.risk = table[i].risk,
                                          .confirmation = table[i].confirmation}));
  }
  const auto opened =
      code::planning::plan(intents[0].second, c::TerminalSessionId(id(22)), kContext);
  EXPECT_EQ(std::get<cc::OpenTerminalPlan>(opened->v).session_id, c::TerminalSessionId(id(22)));
  const auto ran = code::planning::plan(intents[4].second, code::AgentRunId{id(21)}, kContext);
  EXPECT_EQ(std::get<cc::RunAgentPlan>(ran->v).run_id, id(21));
  // A close names the allocated session; another session is refused.
  EXPECT_FALSE(code::planning::plan(intents[1].second, c::TerminalSessionId(id(23)), kContext));
}

TEST(CodePlanning, OwnedWorkRuleOfAgentRuns) {
  cc::Policy invalid = valid_policy();
  invalid.steps = 0;
  struct Case {
    const char* name;
    cc::AgentProvider provider;
    std::optional<cc::Policy> owned;
    bool plans;
  };
  const std::vector<Case> cases = {
      {"built-in agent with valid settings", cc::AgentProvider::KovaRuvov, valid_policy(), true},
      {"built-in agent without settings", cc::AgentProvider::KovaRuvov, std::nullopt, false},
      {"built-in agent with invalid settings", cc::AgentProvider::KovaRuvov, invalid, false},
      {"codex with settings", cc::AgentProvider::Codex, valid_policy(), false},
      {"claude code without settings", cc::AgentProvider::ClaudeCode, std::nullopt, true},
      {"open code without settings", cc::AgentProvider::OpenCode, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto planned =
        code::planning::plan(cc::Intent{run(c.provider, c.owned)}, code::AgentRunId{id(21)}, kContext);
    EXPECT_EQ(planned.has_value(), c.plans);
    // The policy repeats the rule for a plan altered after planning.
    auto base = code::planning::plan(cc::Intent{run(cc::AgentProvider::Codex, std::nullopt)},
                                     code::AgentRunId{id(21)}, kContext);
    ASSERT_TRUE(base);
    auto& altered = std::get<cc::RunAgentPlan>(base->v);
    altered.provider = c.provider;
    altered.owned = c.owned;
    EXPECT_EQ(code::policy::evaluate_policy(*base).has_value(), c.plans);
  }
}

// Every other risk class and confirmation on every kind is denied.
TEST(CodePolicy, RefusesEveryOtherRiskAndConfirmation) {
  const std::vector<code::Allocation> allocations = {
      kSession, kSession, code::NoAllocation{}, code::NoAllocation{}, code::AgentRunId{id(21)},
      code::NoAllocation{}, code::NoAllocation{}};
  const auto intents = every_intent();
  for (std::size_t i = 0; i < intents.size(); ++i) {
    const auto planned = code::planning::plan(intents[i].second, allocations[i], kContext);
    ASSERT_TRUE(planned);
    for (std::uint8_t r = 0; r < c::kRiskClassCount; ++r) {
      for (const auto confirmation :
           {ConfirmationRequirement::NotRequired, ConfirmationRequirement::Required}) {
        cc::Plan altered = *planned;
        std::visit(
            [&](auto& p) {
              p.risk = static_cast<RiskClass>(r);
              p.confirmation = confirmation;
            },
            altered.v);
        const bool as_planned = altered == *planned;
        SCOPED_TRACE(std::string(intents[i].first) + " risk " + std::to_string(r));
        EXPECT_EQ(code::policy::evaluate_policy(altered).has_value(), as_planned);
      }
    }
    cc::Plan other_capability = *planned;
    std::visit([](auto& p) { p.capability = Capability::AutomationAppOpen; }, other_capability.v);
    EXPECT_EQ(code::policy::evaluate_policy(other_capability),
              std::unexpected(kova::types::CoreError::policy_denied()));
  }
}

TEST(CodeEffect, EffectsCopyThePlansPayload) {
  const auto ran = code::planning::plan(
      cc::Intent{run(cc::AgentProvider::KovaRuvov, valid_policy())}, code::AgentRunId{id(21)},
      kContext);
  ASSERT_TRUE(ran);
  EXPECT_EQ(code::effect::effect_for_plan(*ran),
            (cc::Effect{cc::RunAgentEffect{.run_id = id(21),
                                           .repo = repo(),
                                           .name = name(),
                                           .goal = *cc::AgentGoal::try_new("Почини сборку"),
                                           .provider = cc::AgentProvider::KovaRuvov,
                                           .owned = valid_policy()}}));
}

// Through the module, as the core calls it: the context's tag names the
// kind of the allocated identifier.
TEST(CodeModule, PlansThroughTheCodeContextsTag) {
  const c::Intent close{cc::Intent{cc::CloseTerminalIntent{.intent_id = id(9), .session_id = kSession}}};
  const auto& module = code::module();
  kova::core::PlanningContext context = kContext;
  context.domain = kova::core::CodeContext{.tag = code::kTerminalSessionTag, .id = id(20)};
  const auto planned = module.planner(close, context);
  ASSERT_TRUE(planned);
  EXPECT_TRUE(module.policy(*planned));
  EXPECT_EQ(module.effect_builder(*planned),
            c::Effect{cc::Effect{cc::CloseTerminalEffect{.session_id = kSession}}});
  for (const std::uint8_t tag : {code::kNoAllocationTag, code::kAgentRunTag, std::uint8_t{3}}) {
    context.domain = kova::core::CodeContext{.tag = tag, .id = id(20)};
    EXPECT_FALSE(module.planner(close, context)) << int{tag};
  }
}

}  // namespace planning_test
