// Work changes as operations: every change kind is one "work.change"
// operation, risk class "localReversible", confirmed by the user. Nothing
// here reads storage; whether the item exists at the expected revision is
// decided when the store applies the effect.
//
//   auto plan = TRY(work::operation::plan(intent, context));
//   work::ChangeEffect effect = work::operation::effect_for_plan(plan);
//   auto decision = work::operation::evaluate_policy(plan);
#pragma once

#include <expected>

#include "kova/contracts/envelope.h"
#include "kova/contracts/work.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "kova/types/core_error.h"

namespace kova::work::operation {

// The identifiers and time the plan bears, chosen by the dispatcher.
struct PlanContext {
  contracts::Timestamp planned_at;
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
  friend bool operator==(const PlanContext&, const PlanContext&) = default;
};

// What plan and policy require of every intent and plan: a non-nil item, a
// valid change, an expected revision below the largest 64-bit value, and a
// creation exactly when the expected revision is 0.
[[nodiscard]] bool plannable(const contracts::WorkId& work_id, std::uint64_t expected_revision,
                             const contracts::work::Change& change) noexcept;

// The plan of the intent with the context's identifiers and time and the
// catalogue's values; PlanInvariant when the intent is not plannable.
[[nodiscard]] std::expected<contracts::work::ChangePlan, types::CoreError> plan(
    const contracts::work::ChangeIntent& intent, const PlanContext& context);

// The plan's item, expected revision and change. Never fails.
[[nodiscard]] contracts::work::ChangeEffect effect_for_plan(
    const contracts::work::ChangePlan& plan);

// Allowed as {"localReversible", "required"} for a plannable plan that
// records "work.change" with exactly those values; PolicyDenied otherwise.
[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::work::ChangePlan& plan);

// The entries the core calls for every work intent and plan (through the
// work module).
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan_work_intent(
    const contracts::Intent& intent, const core::PlanningContext& context);
[[nodiscard]] contracts::Effect work_effect(const contracts::Plan& plan);
[[nodiscard]] core::PolicyEvaluation judge(const contracts::Plan& plan);

}  // namespace kova::work::operation
