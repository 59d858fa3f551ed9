// Web planning: the plan of a web intent and the effect of a web plan, for
// opening a link, acting on a browser page, connecting the browser bridge
// and reading a page.
//
//   PlanIdentity identity{.operation_id = op, .plan_id = id, .planned_at = now};
//   web::Plan plan = TRY(search::planning::plan(intent, identity));
//   web::Effect effect = search::planning::effect_for_plan(plan);
//
// Each plan records its capability with the catalogue's risk class and
// confirmation; a browser request that is not well formed or a bridge time
// outside 30 to 600 seconds is refused with the policy refusal code.
#pragma once

#include <cstdint>
#include <expected>

#include "kova/contracts/envelope.h"
#include "kova/contracts/web.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::search::planning {

inline constexpr std::uint16_t kMinBridgeSeconds = 30;
inline constexpr std::uint16_t kMaxBridgeSeconds = 600;

struct PlanIdentity {
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
  contracts::Timestamp planned_at;
};

[[nodiscard]] std::expected<contracts::web::Plan, types::CoreError> plan(
    const contracts::web::Intent& intent, const PlanIdentity& identity);

// The effect of the plan's variant: the plan's payload alone. Never fails.
[[nodiscard]] contracts::web::Effect effect_for_plan(const contracts::web::Plan& plan);

// The entries the core calls for every web intent and plan: an intent of
// another domain or a context of another domain is refused.
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan_web_intent(
    const contracts::Intent& intent, const core::PlanningContext& context);
[[nodiscard]] contracts::Effect web_effect(const contracts::Plan& plan);

}  // namespace kova::search::planning
