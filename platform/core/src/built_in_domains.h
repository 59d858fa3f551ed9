// The planners and policies the core runs itself, for the not-installed
// modules of the domains it plans or judges without a module of their own.
#pragma once

#include <expected>

#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "kova/types/core_error.h"

namespace kova::core::built_in {

// Planners: called only with an intent and a context of their domain.
std::expected<contracts::Plan, types::CoreError> plan_image(const contracts::Intent& intent,
                                                            const PlanningContext& context);
std::expected<contracts::Plan, types::CoreError> plan_video(const contracts::Intent& intent,
                                                            const PlanningContext& context);
std::expected<contracts::Plan, types::CoreError> plan_content(const contracts::Intent& intent,
                                                              const PlanningContext& context);
std::expected<contracts::Plan, types::CoreError> plan_draft(const contracts::Intent& intent,
                                                            const PlanningContext& context);

// Policies: called only with a plan of their domain that passed the
// catalogue check; the catalogue's decision, or PolicyDenied.
PolicyEvaluation judge_by_catalogue(const contracts::Plan& plan);
PolicyEvaluation judge_draft(const contracts::Plan& plan);
PolicyEvaluation judge_phone(const contracts::Plan& plan);
PolicyEvaluation judge_content(const contracts::Plan& plan);

}  // namespace kova::core::built_in
