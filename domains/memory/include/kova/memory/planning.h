// Planning of the knowledge-memory domain: the entry through which the core
// plans every note and episode intent and derives its effect. Note intents
// go on to the note planner; episode intents are planned here.
//
//   EntityAllocation allocation{.kind = 3, .id = new_episode};   // remember
//   auto plan = TRY(memory::plan(std::move(intent), allocation, context));
//   km::Effect effect = memory::effect_for_plan(plan);
//
// Nothing here reads storage or the clock.
#pragma once

#include <cstdint>
#include <expected>

#include "kova/contracts/envelope.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/core/planning_context.h"
#include "kova/notes/planning.h"
#include "kova/types/core_error.h"

namespace kova::memory {

using notes::PlanContext;

// The core planner's allocation: the intent kind it was made for (0 to 6:
// create note, update note, delete note, remember, update episode, delete
// episode, import) and the identifier a create note or remember uses.
struct EntityAllocation {
  std::uint8_t kind = 0;
  contracts::Uuid id;
  friend bool operator==(const EntityAllocation&, const EntityAllocation&) = default;
};

// The plan of the intent. PlanInvariant when the allocation was made for
// another kind, when the note planner refuses, and for an import whose
// episode is of another identifier or was remembered before it happened.
// Contents and times are not judged here.
[[nodiscard]] std::expected<contracts::knowledge_memory::Plan, types::CoreError> plan(
    contracts::knowledge_memory::Intent intent, const EntityAllocation& allocation,
    const PlanContext& context);

// The effect of the plan's kind with the plan's fields. Never fails.
[[nodiscard]] contracts::knowledge_memory::Effect effect_for_plan(
    const contracts::knowledge_memory::Plan& plan);

// The core planning context that carries `allocation` and `context`.
[[nodiscard]] core::PlanningContext planning_context(const EntityAllocation& allocation,
                                                     const PlanContext& context);

// The planner the core calls for every knowledge-memory intent: the
// allocation is the context's tag and identifier.
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan_knowledge_memory_intent(
    const contracts::Intent& intent, const core::PlanningContext& context);
// The effect builder the core calls for every knowledge-memory plan.
[[nodiscard]] contracts::Effect knowledge_memory_effect(const contracts::Plan& plan);

}  // namespace kova::memory
