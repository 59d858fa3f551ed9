// The code domain's decisions: terminal sessions, git worktrees and coding
// agent runs are planned, turned into effects and judged here; the node's
// coding integration carries the effects out with the native agent,
// terminal and git services.
//
//   auto plan = TRY(code::planning::plan(intent, code::TerminalSession{id}, context));
//   coding::Effect effect = code::effect::effect_for_plan(plan);
//   core::PolicyEvaluation decision = code::policy::evaluate_policy(plan);
//
// Removing a worktree, running an agent and accepting an agent's work
// always wait for the user's confirmation. Nothing here keeps state.
#pragma once

#include <expected>
#include <variant>

#include "kova/contracts/code.h"
#include "kova/contracts/ids.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "kova/types/core_error.h"

namespace kova::code {

// The identifier the dispatcher allocated for a code intent: none (worktrees,
// verify, accept), a terminal session (open, close) or an agent run (run).
struct NoAllocation {
  friend bool operator==(const NoAllocation&, const NoAllocation&) = default;
};
struct AgentRunId {
  contracts::Uuid id;
  friend bool operator==(const AgentRunId&, const AgentRunId&) = default;
};
using Allocation = std::variant<NoAllocation, contracts::TerminalSessionId, AgentRunId>;

// The tags of a code planning context (core::CodeContext): 0 no identifier,
// 1 a terminal session, 2 an agent run; the context's id is the identifier.
inline constexpr std::uint8_t kNoAllocationTag = 0;
inline constexpr std::uint8_t kTerminalSessionTag = 1;
inline constexpr std::uint8_t kAgentRunTag = 2;

namespace planning {

// The plan of `intent` with the context's identifiers and time and the
// catalogue's capability, risk and confirmation; the planning refusal when
// the allocation does not suit the intent (a close names another session,
// an open or run gets another kind of identifier) or a run's owned-work
// settings and provider disagree.
[[nodiscard]] std::expected<contracts::coding::Plan, types::CoreError> plan(
    contracts::coding::Intent intent, const Allocation& allocation,
    const core::PlanningContext& context);

// The owned-work rule: the built-in agent runs exactly with valid settings,
// every other provider without them.
[[nodiscard]] bool owned_work_agrees(contracts::coding::AgentProvider provider,
                                     const std::optional<contracts::coding::Policy>& owned) noexcept;

}  // namespace planning

namespace effect {

// The effect of the plan's kind with copies of its payload. Never fails.
[[nodiscard]] contracts::coding::Effect effect_for_plan(const contracts::coding::Plan& plan);

}  // namespace effect

namespace policy {

// Allowed with the plan's risk and confirmation when they and its capability
// are its kind's, and a run's owned-work rule holds; else the policy refusal.
[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::coding::Plan& plan);

}  // namespace policy

}  // namespace kova::code
