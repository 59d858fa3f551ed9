// Planning of the project capabilities: an intent becomes a plan, a plan
// yields the effect the store (or, for an export, the host) carries out.
//
//   auto plan = projects::plan(intent, {.planned_at = now, .operation_id = op, .plan_id = id});
//   contracts::projects::Effect effect = projects::effect_for_plan(*plan);
//
// Every plan is local and reversible and runs without asking. A new
// project's identifier and a new record's are their creating intent's, so a
// repeated intent names the same project or record. Pure: no store, no
// clock.
#pragma once

#include <expected>

#include "kova/contracts/envelope.h"
#include "kova/contracts/projects.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::projects {

// The identifiers and the time the caller gives the plan.
struct PlanContext {
  contracts::Timestamp planned_at;
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
};

// The plan of one project intent. Refused with VersionExhausted for a
// create or select whose expected portfolio version has no safe successor,
// and with PlanInvariant for an export whose file path cannot be formed.
[[nodiscard]] std::expected<contracts::projects::Plan, types::CoreError> plan(
    const contracts::projects::Intent& intent, const PlanContext& context);

// The effect the plan announces; names, titles, paths and payloads copied.
[[nodiscard]] contracts::projects::Effect effect_for_plan(const contracts::projects::Plan& plan);

// The entries the core calls for every project intent and plan.
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan_projects_intent(
    const contracts::Intent& intent, const core::PlanningContext& context);
[[nodiscard]] contracts::Effect projects_effect(const contracts::Plan& plan);

}  // namespace kova::projects
