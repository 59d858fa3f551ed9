// The fake core: catalogue policy and effects derived per domain.

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <variant>

#include "kova/contracts/automation_agents.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/code.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/day.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/social.h"
#include "kova/engine/testing/kit.h"

namespace kova::engine::testing {
namespace {

namespace day = contracts::day;
namespace calendar = contracts::calendar;
namespace coding = contracts::coding;

// An effect holds its plan's domain fields in the plan's order.

day::Effect day_effect(const day::CreateTaskPlan& p) {
  // The values are matched to the effect's fields by position, so reordering fields in the effect
  // type without changing this list would put a plan value in the wrong field wherever the types
  // still convert.
  return {
      day::CreateTaskEffect{p.task_id, p.day_id, p.title, p.due_at, p.recurrence, p.project_id}};
}
// The expected revision travels unchanged from plan to effect, so whoever applies the effect can
// compare it with the revision the plan was made against.
day::Effect day_effect(const day::SetTaskStatePlan& p) {
  return {day::SetTaskStateEffect{p.task_id, p.day_id, p.expected_task_revision, p.state}};
}
day::Effect day_effect(const day::SetTaskDuePlan& p) {
  return {day::SetTaskDueEffect{p.task_id, p.day_id, p.expected_task_revision, p.due_at}};
}
day::Effect day_effect(const day::DeleteTaskPlan& p) {
  return {day::DeleteTaskEffect{p.task_id, p.day_id, p.expected_task_revision}};
}
day::Effect day_effect(const day::EditTaskPlan& p) {
  return {day::EditTaskEffect{p.task_id, p.day_id, p.expected_task_revision, p.title, p.due_at,
                              p.state, p.recurrence, p.project_id}};
}
day::Effect day_effect(const day::FireTaskDuePlan& p) {
  return {day::FireTaskDueEffect{p.task_id, p.day_id, p.expected_task_revision, p.due_at}};
}

calendar::Effect calendar_effect(const calendar::SaveEventPlan& p) {
  return {calendar::SaveEventEffect{p.event, p.span}};
}
calendar::Effect calendar_effect(const calendar::RemoveEventPlan& p) {
  return {calendar::RemoveEventEffect{p.uid, p.occurrence, p.span}};
}

coding::Effect code_effect(const coding::OpenTerminalPlan& p) {
  return {coding::OpenTerminalEffect{p.session_id, p.root}};
}
coding::Effect code_effect(const coding::CloseTerminalPlan& p) {
  return {coding::CloseTerminalEffect{p.session_id}};
}
coding::Effect code_effect(const coding::CreateWorktreePlan& p) {
  return {coding::CreateWorktreeEffect{p.repo, p.name, p.project_id}};
}
coding::Effect code_effect(const coding::RemoveWorktreePlan& p) {
  return {coding::RemoveWorktreeEffect{p.repo, p.name}};
}
coding::Effect code_effect(const coding::RunAgentPlan& p) {
  return {coding::RunAgentEffect{p.run_id, p.repo, p.name, p.goal, p.provider, p.owned}};
}
coding::Effect code_effect(const coding::VerifyAgentPlan& p) {
  return {coding::VerifyAgentEffect{p.repo, p.name, p.command, p.candidate}};
}
coding::Effect code_effect(const coding::AcceptAgentPlan& p) {
  return {coding::AcceptAgentEffect{p.repo, p.name, p.candidate, p.verification}};
}

// The derivation of the domains the kit knows; none for the others.
std::optional<Effect> derived_effect(const Plan& plan) {
  // A null pointer means the plan belongs to another domain, and the chain goes on to the next
  // test.
  if (const auto* p = plan.as<day::Plan>()) {
    // The generic lambda lets overload resolution pick the day_effect for the alternative held. A
    // new plan alternative therefore needs its own overload here, or the visit does not compile.
    return std::visit([](const auto& held) { return Effect{day_effect(held)}; }, p->v);
  }
  if (const auto* p = plan.as<calendar::Plan>()) {
    return std::visit([](const auto& held) { return Effect{calendar_effect(held)}; }, p->v);
  }
  if (const auto* p = plan.as<coding::Plan>()) {
    return std::visit([](const auto& held) { return Effect{code_effect(held)}; }, p->v);
  }
  // From here on the contracts supply the derivation themselves, so the plan is passed whole
  // instead of being visited by alternative.
  if (const auto* p = plan.as<contracts::social::Plan>()) {
    return Effect{contracts::social::effect(*p)};
  }
  if (const auto* p = plan.as<contracts::automation_agents::Plan>()) {
    return Effect{contracts::automation_agents::effect_for_plan(*p)};
  }
  if (const auto* p = plan.as<contracts::knowledge_memory::Plan>()) {
    return Effect{contracts::knowledge_memory::effect_for_plan(*p)};
  }
  if (const auto* p = plan.as<contracts::communications_meetings::Plan>()) {
    return Effect{contracts::communications_meetings::effect_for_plan(*p)};
  }
  return std::nullopt;
}

}  // namespace

std::expected<Plan, CoreError> FakeCore::plan(const contracts::Intent& intent,
                                              const core::PlanningContext& context) const {
  // The domain check comes before the scripted answer is read, so a mismatched context is refused
  // without running that answer.
  if (context.domain != intent.domain()) return std::unexpected(CoreError::plan_invariant());
  // The callable is copied under the lock and run after its release. A scripted answer may thus
  // call the setters of this same core, and a concurrent set_plan_answer cannot replace the
  // callable while it runs.
  std::function<std::expected<Plan, CoreError>(const contracts::Intent&)> answer;
  {
    std::scoped_lock lock(mutex_);
    answer = plan_answer_;
  }
  if (!answer) return std::unexpected(CoreError::plan_invariant());
  return answer(intent);
}

// An override set by the test wins even for domains with a derivation below. Without one the
// effect is derived from the plan, and a domain that has neither ends the process.
Effect FakeCore::effect_for_plan(const Plan& plan) const {
  std::function<Effect(const Plan&)> override_effect;
  {
    std::scoped_lock lock(mutex_);
    override_effect = effect_for_plan_;
  }
  if (override_effect) return override_effect(plan);
  if (auto effect = derived_effect(plan)) return *std::move(effect);
  // The return type has no room for an error, so the call cannot report one. The message goes to
  // stderr, which is unbuffered, and is therefore out before abort, which need not flush streams.
  std::fputs("FakeCore: no effect derivation for this domain; call set_effect_for_plan\n", stderr);
  std::abort();
}

core::PolicyEvaluation FakeCore::evaluate_policy(const Plan& plan) const {
  std::function<core::PolicyEvaluation(const Plan&)> policy;
  {
    std::scoped_lock lock(mutex_);
    policy = policy_;
  }
  // A scripted policy replaces the catalogue check entirely; nothing compares its decision with
  // the catalogue afterwards.
  if (policy) return policy(plan);
  return catalogue_policy(plan);
}

// Passing an empty function removes the scripted answer, after which plan returns plan_invariant.
void FakeCore::set_plan_answer(
    std::function<std::expected<Plan, CoreError>(const contracts::Intent&)> f) {
  std::scoped_lock lock(mutex_);
  plan_answer_ = std::move(f);
}

void FakeCore::set_effect_for_plan(std::function<Effect(const Plan&)> f) {
  std::scoped_lock lock(mutex_);
  effect_for_plan_ = std::move(f);
}

void FakeCore::set_policy(std::function<core::PolicyEvaluation(const Plan&)> f) {
  std::scoped_lock lock(mutex_);
  policy_ = std::move(f);
}

// Looks up risk and confirmation by the plan's capability and demands that the plan carry the same
// two values.
core::PolicyEvaluation catalogue_policy(const Plan& plan) {
  const contracts::Capability capability = plan.capability();
  // One difference is enough to deny: a plan with the right risk but another confirmation
  // requirement than its capability has is refused.
  if (plan.risk() != contracts::risk(capability) ||
      plan.confirmation() != contracts::confirmation(capability)) {
    return std::unexpected(CoreError::policy_denied());
  }
  // Both values equal the catalogue's at this point, so the decision can be built from the plan.
  return core::PolicyDecision{plan.risk(), plan.confirmation()};
}

}  // namespace kova::engine::testing
