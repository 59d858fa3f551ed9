/*
 * Turns knowledge-memory intents into plans and plans into effects, keeping no state between
 * calls. The core enters through plan_knowledge_memory_intent, which unpacks the context that
 * planning_context packs and calls plan; plan then dispatches on the intent's position in its
 * variant. knowledge_memory_effect derives the effect from the finished plan. The capability, risk
 * and confirmation written into episode plans here are what the policy later compares with the
 * catalogue, so the two must agree.
 */
#include "kova/memory/planning.h"

#include <optional>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/core/planner.h"

namespace kova::memory {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using types::CoreError;

// The checks in this file share this one error, so a caller cannot tell from it which of them
// failed.
std::unexpected<CoreError> refused() {
  return std::unexpected(CoreError::plan_invariant());
}

}  // namespace

std::expected<km::Plan, CoreError> plan(km::Intent intent, const EntityAllocation& allocation,
                                        const PlanContext& context) {
  // The kind is the variant index, so the order of the intent alternatives is part of the
  // agreement with whoever makes the allocation. Kind 3 with an update episode intent, index 4, is
  // refused. A valueless variant is refused too, as its index equals no 8-bit kind.
  if (allocation.kind != intent.v.index()) return refused();
  switch (intent.v.index()) {
    case 0:
      return notes::plan(std::move(intent), allocation.id, context);
    case 1:
    // These two get no identifier; whatever the allocation holds in `id` is dropped here.
    case 2:
      return notes::plan(std::move(intent), std::nullopt, context);
    case 3: {
      // std::get throws if the alternative does not match the case number, so reordering the
      // variant means renumbering the cases. The reference is mutable so that the content can be
      // moved out of the by-value intent.
      auto& i = std::get<km::RememberEpisodeIntent>(intent.v);
      return km::Plan{
          km::RememberEpisodePlan{.operation_id = context.operation_id,
                                  .plan_id = context.plan_id,
                                  .intent_id = i.intent_id,
                                  .capability = c::Capability::MemoryEpisodeRemember,
                                  .episode_id = allocation.id,
                                  .content = std::move(i.content),
                                  .occurred_at = i.occurred_at,
                                  .project_id = i.project_id,
                                  .risk = c::RiskClass::LocalReversible,
                                  .confirmation = c::ConfirmationRequirement::NotRequired,
                                  .planned_at = context.planned_at}};
    }
    case 4: {
      // The episode is the one the intent names; the allocated identifier is not used. The
      // expected operation is carried along unchecked, since nothing here can see the stored row.
      auto& i = std::get<km::UpdateEpisodeIntent>(intent.v);
      return km::Plan{km::UpdateEpisodePlan{.operation_id = context.operation_id,
                                            .plan_id = context.plan_id,
                                            .intent_id = i.intent_id,
                                            .capability = c::Capability::MemoryEpisodeUpdate,
                                            .episode_id = i.episode_id,
                                            .expected_operation_id = i.expected_operation_id,
                                            .content = std::move(i.content),
                                            .risk = c::RiskClass::LocalReversible,
                                            .confirmation = c::ConfirmationRequirement::NotRequired,
                                            .planned_at = context.planned_at}};
    }
    case 5: {
      const auto& i = std::get<km::DeleteEpisodeIntent>(intent.v);
      // The only plan built in this function with irreversible risk and required confirmation. The
      // policy compares both with the catalogue, so changing them here alone gets deletes denied.
      return km::Plan{km::DeleteEpisodePlan{.operation_id = context.operation_id,
                                            .plan_id = context.plan_id,
                                            .intent_id = i.intent_id,
                                            .capability = c::Capability::MemoryEpisodeDelete,
                                            .episode_id = i.episode_id,
                                            .risk = c::RiskClass::LocalIrreversible,
                                            .confirmation = c::ConfirmationRequirement::Required,
                                            .planned_at = context.planned_at}};
    }
    // Cases 0 to 5 are handled above and the kind check has passed, so what remains is index 6,
    // the import.
    default: {
      auto& i = std::get<km::ImportEpisodeIntent>(intent.v);
      // An absent episode is a deletion and passes. This is the same rule as validate_import, so
      // change both together: occurred 12:00 and remembered 11:59 is refused, 12:00 for both
      // passes.
      if (i.episode && (i.episode->episode_id != i.episode_id ||
                        i.episode->remembered_at < i.episode->occurred_at)) {
        return refused();
      }
      return km::Plan{km::ImportEpisodePlan{.operation_id = context.operation_id,
                                            .plan_id = context.plan_id,
                                            .intent_id = i.intent_id,
                                            .capability = c::Capability::MemoryEpisodeImport,
                                            .episode_id = i.episode_id,
                                            .expected_operation_id = i.expected_operation_id,
                                            .episode = std::move(i.episode),
                                            .risk = c::RiskClass::LocalReversible,
                                            .confirmation = c::ConfirmationRequirement::NotRequired,
                                            .planned_at = context.planned_at}};
    }
  }
}

// The km:: qualifier in the call matters: without it, name lookup would also find this function.
km::Effect effect_for_plan(const km::Plan& plan) {
  // The contracts derive each effect from exactly its plan's fields.
  return km::effect_for_plan(plan);
}

// Must mirror the unpacking in plan_knowledge_memory_intent: the kind travels as `tag`, and plan
// compares it with the intent's index again.
core::PlanningContext planning_context(const EntityAllocation& allocation,
                                       const PlanContext& context) {
  return core::PlanningContext{
      .domain = core::KnowledgeMemoryContext{.tag = allocation.kind, .id = allocation.id},
      .operation_id = context.operation_id,
      .plan_id = context.plan_id,
      .planned_at = context.planned_at};
}

std::expected<c::Plan, CoreError> plan_knowledge_memory_intent(
    const c::Intent& intent, const core::PlanningContext& context) {
  const auto* memory_intent = intent.as<km::Intent>();
  const auto* allocation = std::get_if<core::KnowledgeMemoryContext>(&context.domain.v);
  // Both pointers are checked before use, so an intent or a context of another domain ends in a
  // refusal.
  if (memory_intent == nullptr || allocation == nullptr) return refused();
  const PlanContext plan_context{.planned_at = context.planned_at,
                                 .operation_id = context.operation_id,
                                 .plan_id = context.plan_id};
  // The intent is const here, so plan works on a copy and moves the content out of that, leaving
  // the caller's intent intact.
  return c::Plan{
      TRY(plan(*memory_intent, EntityAllocation{allocation->tag, allocation->id}, plan_context))};
}

c::Effect knowledge_memory_effect(const c::Plan& plan) {
  if (const auto* memory_plan = plan.as<km::Plan>()) {
    return c::Effect{memory::effect_for_plan(*memory_plan)};
  }
  // The return type has no room for an error, so a plan of another domain goes to the core's own
  // derivation.
  return core::derived_effect(plan);
}

}  // namespace kova::memory
