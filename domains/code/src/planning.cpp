#include "kova/code/planning.h"

#include <type_traits>
#include <utility>

namespace kova::code {

namespace c = contracts;
namespace cc = contracts::coding;
using c::Capability;
using c::ConfirmationRequirement;
using c::RiskClass;

namespace {

// Each kind's capability, risk and confirmation.
struct Constants {
  Capability capability;
  RiskClass risk;
  ConfirmationRequirement confirmation;
  friend bool operator==(const Constants&, const Constants&) = default;
};

template <class PlanKind>
constexpr Constants constants_of() {
  using enum RiskClass;
  using enum ConfirmationRequirement;
  if constexpr (std::is_same_v<PlanKind, cc::OpenTerminalPlan>) {
    return {Capability::CodeTerminalOpen, LocalReversible, NotRequired};
  } else if constexpr (std::is_same_v<PlanKind, cc::CloseTerminalPlan>) {
    return {Capability::CodeTerminalClose, LocalReversible, NotRequired};
  } else if constexpr (std::is_same_v<PlanKind, cc::CreateWorktreePlan>) {
    return {Capability::CodeWorktreeCreate, LocalReversible, NotRequired};
  } else if constexpr (std::is_same_v<PlanKind, cc::RemoveWorktreePlan>) {
    return {Capability::CodeWorktreeRemove, LocalIrreversible, Required};
  } else if constexpr (std::is_same_v<PlanKind, cc::RunAgentPlan>) {
    return {Capability::CodeAgentRun, LocalReversible, Required};
  } else if constexpr (std::is_same_v<PlanKind, cc::VerifyAgentPlan>) {
    return {Capability::CodeAgentVerify, LocalReversible, NotRequired};
  } else {
    static_assert(std::is_same_v<PlanKind, cc::AcceptAgentPlan>);
    return {Capability::CodeAgentAccept, LocalIrreversible, Required};
  }
}

// The members every plan of `PlanKind` begins and ends with.
struct Frame {
  const c::Uuid& operation_id;
  const c::Uuid& plan_id;
  const c::Uuid& intent_id;
  Capability capability;
  RiskClass risk;
  ConfirmationRequirement confirmation;
  c::Timestamp planned_at;
};

template <class PlanKind>
Frame frame(const c::Uuid& intent_id, const core::PlanningContext& context) {
  constexpr Constants k = constants_of<PlanKind>();
  return {context.operation_id, context.plan_id, intent_id, k.capability, k.risk, k.confirmation,
          context.planned_at};
}

}  // namespace

namespace planning {

bool owned_work_agrees(cc::AgentProvider provider, const std::optional<cc::Policy>& owned) noexcept {
  if (owned) return provider == cc::AgentProvider::KovaRuvov && owned->valid();
  return provider != cc::AgentProvider::KovaRuvov;
}

std::expected<cc::Plan, types::CoreError> plan(cc::Intent intent, const Allocation& allocation,
                                               const core::PlanningContext& context) {
  const auto refuse = [] { return std::unexpected(types::CoreError::plan_invariant()); };
  const auto* session = std::get_if<c::TerminalSessionId>(&allocation);
  const auto* run = std::get_if<AgentRunId>(&allocation);
  const bool none = std::holds_alternative<NoAllocation>(allocation);
  return std::visit(
      [&](auto& held) -> std::expected<cc::Plan, types::CoreError> {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, cc::OpenTerminalIntent>) {
          if (session == nullptr) return refuse();
          const auto f = frame<cc::OpenTerminalPlan>(held.intent_id, context);
          return cc::Plan{cc::OpenTerminalPlan{.operation_id = f.operation_id,
                                               .plan_id = f.plan_id,
                                               .intent_id = f.intent_id,
                                               .capability = f.capability,
                                               .session_id = *session,
                                               .root = std::move(held.root),
                                               .risk = f.risk,
                                               .confirmation = f.confirmation,
                                               .planned_at = f.planned_at}};
        } else if constexpr (std::is_same_v<T, cc::CloseTerminalIntent>) {
          if (session == nullptr || *session != held.session_id) return refuse();
          const auto f = frame<cc::CloseTerminalPlan>(held.intent_id, context);
          return cc::Plan{cc::CloseTerminalPlan{.operation_id = f.operation_id,
                                                .plan_id = f.plan_id,
                                                .intent_id = f.intent_id,
                                                .capability = f.capability,
                                                .session_id = *session,
                                                .risk = f.risk,
                                                .confirmation = f.confirmation,
                                                .planned_at = f.planned_at}};
        } else if constexpr (std::is_same_v<T, cc::CreateWorktreeIntent>) {
          if (!none) return refuse();
          const auto f = frame<cc::CreateWorktreePlan>(held.intent_id, context);
          return cc::Plan{cc::CreateWorktreePlan{.operation_id = f.operation_id,
                                                 .plan_id = f.plan_id,
                                                 .intent_id = f.intent_id,
                                                 .capability = f.capability,
                                                 .repo = std::move(held.repo),
                                                 .name = std::move(held.name),
                                                 .project_id = held.project_id,
                                                 .risk = f.risk,
                                                 .confirmation = f.confirmation,
                                                 .planned_at = f.planned_at}};
        } else if constexpr (std::is_same_v<T, cc::RemoveWorktreeIntent>) {
          if (!none) return refuse();
          const auto f = frame<cc::RemoveWorktreePlan>(held.intent_id, context);
          return cc::Plan{cc::RemoveWorktreePlan{.operation_id = f.operation_id,
                                                 .plan_id = f.plan_id,
                                                 .intent_id = f.intent_id,
                                                 .capability = f.capability,
                                                 .repo = std::move(held.repo),
                                                 .name = std::move(held.name),
                                                 .risk = f.risk,
                                                 .confirmation = f.confirmation,
                                                 .planned_at = f.planned_at}};
        } else if constexpr (std::is_same_v<T, cc::RunAgentIntent>) {
          if (run == nullptr || !owned_work_agrees(held.provider, held.owned)) return refuse();
          const auto f = frame<cc::RunAgentPlan>(held.intent_id, context);
          return cc::Plan{cc::RunAgentPlan{.operation_id = f.operation_id,
                                           .plan_id = f.plan_id,
                                           .intent_id = f.intent_id,
                                           .capability = f.capability,
                                           .run_id = run->id,
                                           .repo = std::move(held.repo),
                                           .name = std::move(held.name),
                                           .goal = std::move(held.goal),
                                           .provider = held.provider,
                                           .owned = std::move(held.owned),
                                           .risk = f.risk,
                                           .confirmation = f.confirmation,
                                           .planned_at = f.planned_at}};
        } else if constexpr (std::is_same_v<T, cc::VerifyAgentIntent>) {
          if (!none) return refuse();
          const auto f = frame<cc::VerifyAgentPlan>(held.intent_id, context);
          return cc::Plan{cc::VerifyAgentPlan{.operation_id = f.operation_id,
                                              .plan_id = f.plan_id,
                                              .intent_id = f.intent_id,
                                              .capability = f.capability,
                                              .repo = std::move(held.repo),
                                              .name = std::move(held.name),
                                              .command = std::move(held.command),
                                              .candidate = std::move(held.candidate),
                                              .risk = f.risk,
                                              .confirmation = f.confirmation,
                                              .planned_at = f.planned_at}};
        } else {
          static_assert(std::is_same_v<T, cc::AcceptAgentIntent>);
          if (!none) return refuse();
          const auto f = frame<cc::AcceptAgentPlan>(held.intent_id, context);
          return cc::Plan{cc::AcceptAgentPlan{.operation_id = f.operation_id,
                                              .plan_id = f.plan_id,
                                              .intent_id = f.intent_id,
                                              .capability = f.capability,
                                              .repo = std::move(held.repo),
                                              .name = std::move(held.name),
                                              .candidate = std::move(held.candidate),
                                              .verification = held.verification,
                                              .risk = f.risk,
                                              .confirmation = f.confirmation,
                                              .planned_at = f.planned_at}};
        }
      },
      intent.v);
}

}  // namespace planning

namespace effect {

cc::Effect effect_for_plan(const cc::Plan& plan) {
  return std::visit(
      [](const auto& p) -> cc::Effect {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, cc::OpenTerminalPlan>) {
          return {cc::OpenTerminalEffect{.session_id = p.session_id, .root = p.root}};
        } else if constexpr (std::is_same_v<T, cc::CloseTerminalPlan>) {
          return {cc::CloseTerminalEffect{.session_id = p.session_id}};
        } else if constexpr (std::is_same_v<T, cc::CreateWorktreePlan>) {
          return {cc::CreateWorktreeEffect{.repo = p.repo, .name = p.name, .project_id = p.project_id}};
        } else if constexpr (std::is_same_v<T, cc::RemoveWorktreePlan>) {
          return {cc::RemoveWorktreeEffect{.repo = p.repo, .name = p.name}};
        } else if constexpr (std::is_same_v<T, cc::RunAgentPlan>) {
          return {cc::RunAgentEffect{.run_id = p.run_id,
                                     .repo = p.repo,
                                     .name = p.name,
                                     .goal = p.goal,
                                     .provider = p.provider,
                                     .owned = p.owned}};
        } else if constexpr (std::is_same_v<T, cc::VerifyAgentPlan>) {
          return {cc::VerifyAgentEffect{
              .repo = p.repo, .name = p.name, .command = p.command, .candidate = p.candidate}};
        } else {
          return {cc::AcceptAgentEffect{.repo = p.repo,
                                        .name = p.name,
                                        .candidate = p.candidate,
                                        .verification = p.verification}};
        }
      },
      plan.v);
}

}  // namespace effect

namespace policy {

core::PolicyEvaluation evaluate_policy(const cc::Plan& plan) {
  return std::visit(
      [](const auto& p) -> core::PolicyEvaluation {
        using T = std::decay_t<decltype(p)>;
        const Constants recorded{p.capability, p.risk, p.confirmation};
        if (recorded != constants_of<T>()) {
          return std::unexpected(types::CoreError::policy_denied());
        }
        if constexpr (std::is_same_v<T, cc::RunAgentPlan>) {
          if (!planning::owned_work_agrees(p.provider, p.owned)) {
            return std::unexpected(types::CoreError::policy_denied());
          }
        }
        return core::PolicyDecision{.risk = p.risk, .confirmation = p.confirmation};
      },
      plan.v);
}

}  // namespace policy

}  // namespace kova::code
