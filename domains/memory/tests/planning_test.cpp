/*
 * Takes memory intents through planning, policy and the choice of effect, first by calling the
 * memory functions directly and then through the core registry. An intent is planned with an
 * allocation, whose kind must match the intent, and a fixed context that supplies the operation
 * and plan identifiers. The list of intents is shared by the tests, which pick entries by
 * position. The policy tests start from a valid plan and spoil one field.
 */
#include "kova/memory/planning.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"
#include "kova/memory/policy.h"
#include "kova/memory_module/module.h"
#include "memory_values.h"

namespace kova::memory {
namespace planning_test {

using namespace kova::memory::testing;

const PlanContext kContext{.planned_at = at(3), .operation_id = id(0xA0), .plan_id = id(0xB0)};

// Targets id(0x50), the identifier of the shared episode value, so passing that value gives a
// consistent import. Passing nullopt gives an import without an episode.
km::Intent import_intent(std::optional<km::EpisodeProjection> episode) {
  return {km::ImportEpisodeIntent{id(0x10), id(0x50), id(0xA9), std::move(episode)}};
}

// One intent of each kind, in kind order.
std::vector<km::Intent> intents() {
  // Positions matter: the tests use them as the allocation kind and compare them with the index of
  // the resulting plan and effect. Position 3 is the remember intent and position 5 the episode
  // delete, so a new kind must go in at its own index.
  return {
      {km::CreateNoteIntent{id(0x10), title("Покупки"), text("хлеб")}},
      {km::UpdateNoteIntent{id(0x10), id(0x70), 2, title("Покупки"), text("сыр")}},
      {km::DeleteNoteIntent{id(0x10), id(0x70), 2}},
      {km::RememberEpisodeIntent{id(0x10), text("был в кино"), at(0), id(0x77)}},
      {km::UpdateEpisodeIntent{id(0x10), id(0x50), id(0xA9), text("был в театре")}},
      {km::DeleteEpisodeIntent{id(0x10), id(0x50)}},
      import_intent(episode(at(0), at(1))),
  };
}

// One loop follows each intent to its effect: the plan must keep the intent's index, carry the
// catalogue's risk and confirmation for its capability, and pass the policy.
TEST(MemoryPlan, PlansEveryKindWithTheCatalogueValuesThatPolicyAllows) {
  const std::vector<km::Intent> all = intents();
  for (std::uint8_t kind = 0; kind < all.size(); ++kind) {
    auto planned = plan(all[kind], EntityAllocation{kind, id(0x60)}, kContext);
    ASSERT_TRUE(planned.has_value()) << int(kind);
    EXPECT_EQ(planned->v.index(), kind);
    const c::Plan envelope{*planned};
    EXPECT_EQ(envelope.risk(), c::risk(envelope.capability())) << int(kind);
    EXPECT_EQ(envelope.confirmation(), c::confirmation(envelope.capability())) << int(kind);
    EXPECT_EQ(envelope.operation_id(), id(0xA0));
    auto decision = evaluate_policy(*planned);
    ASSERT_TRUE(decision.has_value()) << int(kind);
    EXPECT_EQ(decision->risk, envelope.risk());
    // The effect of the same kind.
    EXPECT_EQ(memory::effect_for_plan(*planned).v.index(), kind);
  }
  // A remember intent names no episode, so the new episode's identifier comes from the allocation.
  const auto remembered = plan(all[3], EntityAllocation{3, id(0x60)}, kContext);
  EXPECT_EQ(std::get<km::RememberEpisodePlan>(remembered->v).episode_id, id(0x60));
  // The loop only compares plans with the catalogue; these lines fix the actual values for a
  // delete, so a loosened catalogue entry is noticed.
  const auto deleted = plan(all[5], EntityAllocation{5, id(0x60)}, kContext);
  EXPECT_EQ(c::Plan{*deleted}.confirmation(), c::ConfirmationRequirement::Required);
  EXPECT_EQ(c::Plan{*deleted}.risk(), c::RiskClass::LocalIrreversible);
}

TEST(MemoryPlan, RefusesWithPlanInvariant) {
  struct Case {
    const char* name;
    km::Intent intent;
    std::uint8_t kind;
  };
  const std::vector<km::Intent> all = intents();
  // The first case pairs the update at index 4 with an allocation of kind 3. The other two use the
  // right kind, 6, so what gets them refused is the episode: one occurs just after it was
  // remembered, the other differs from the identifier that the intent targets.
  const Case cases[] = {
      {"update with a remember allocation", all[4], 3},
      {"import remembered before it happened", import_intent(episode(at(1, 1), at(1))), 6},
      {"import of another episode",
       {km::ImportEpisodeIntent{id(0x10), id(0x51), std::nullopt, episode(at(0), at(1))}},
       6},
  };
  for (const Case& test : cases) {
    auto planned = plan(test.intent, EntityAllocation{test.kind, id(0x60)}, kContext);
    ASSERT_FALSE(planned.has_value()) << test.name;
    EXPECT_EQ(planned.error(), types::CoreError::plan_invariant()) << test.name;
  }
  // The accepted neighbours of the refused imports: an episode remembered at the very instant it
  // occurred, and an import with no episode to check.
  EXPECT_TRUE(plan(import_intent(episode(at(1), at(1))), {6, id(0x60)}, kContext).has_value());
  EXPECT_TRUE(plan(import_intent(std::nullopt), {6, id(0x60)}, kContext).has_value());
}

// Planning gives a valid plan here, so the denial comes from the one field changed afterwards:
// first the confirmation, then the capability.
TEST(MemoryPolicy, DeniesAPlanOffTheCatalogue) {
  auto deleted = plan(intents()[5], EntityAllocation{5, id(0x60)}, kContext);
  std::get<km::DeleteEpisodePlan>(deleted->v).confirmation =
      c::ConfirmationRequirement::NotRequired;
  EXPECT_EQ(evaluate_policy(*deleted).error(), types::CoreError::policy_denied());
  auto remembered = plan(intents()[3], EntityAllocation{3, id(0x60)}, kContext);
  std::get<km::RememberEpisodePlan>(remembered->v).capability = c::Capability::MemoryEpisodeImport;
  EXPECT_EQ(evaluate_policy(*remembered).error(), types::CoreError::policy_denied());
}

// The core functions receive the registry and no memory planner, so the module has to be added
// before the first plan call.
TEST(MemoryPlan, RunsThroughTheModule) {
  core::DomainRegistry registry;
  ASSERT_TRUE(registry.add(memory_module::module()));
  const c::Intent intent{intents()[3]};
  auto planned =
      core::plan(intent, planning_context(EntityAllocation{3, id(0x60)}, kContext), registry);
  ASSERT_TRUE(planned.has_value());
  EXPECT_TRUE(core::evaluate_policy(*planned, registry).has_value());
  EXPECT_EQ(core::effect_for_plan(*planned, registry).domain(), c::ContractDomain::KnowledgeMemory);
  // A context of the wrong kind is refused by the module's planner.
  EXPECT_FALSE(
      core::plan(intent, planning_context(EntityAllocation{0, id(0x60)}, kContext), registry));
}

}  // namespace planning_test
}  // namespace kova::memory
