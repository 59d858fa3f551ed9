/*
 * Follows an intent through plan, effect_for_plan and evaluate_policy and checks what each step
 * hands to the next. Sample intents, plans and effects come from the shared test samples, while
 * context_of supplies fixed ids and a fixed time, so a whole plan can be predicted and compared.
 * The dispatch tests put small modules with their own planner or effect builder into a
 * DomainRegistry to see when these are called. The built-in domains are planned without a registry
 * and refuse a module that brings either one.
 */
#include "kova/core/planner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/core/domain_registry.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "sample_envelopes.h"

namespace kova::core {
namespace {

namespace aa = contracts::automation_agents;
namespace content = contracts::content;
using contracts::Capability;
using contracts::ConfirmationRequirement;
using contracts::ContractDomain;
using contracts::DraftId;
using contracts::Effect;
using contracts::Intent;
using contracts::Plan;
using contracts::RiskClass;
using contracts::Uuid;
using types::CoreError;

using PlanResult = std::expected<Plan, CoreError>;

// The literal ends one digit short of a full UUID and `last` completes it, so it must be a hex
// digit: the parse result is dereferenced unchecked.
Uuid id(char last) {
  std::string text = "00000000-0000-4000-8000-00000000000";
  text.push_back(last);
  return *Uuid::parse_canonical(text);
}

// Ids and time come from here and not from the planner, which is what lets two calls of plan() be
// compared for equality.
PlanningContext context_of(DomainContext domain) {
  return {.domain = std::move(domain),
          .operation_id = id('1'),
          .plan_id = id('2'),
          .planned_at = *contracts::Timestamp::from_parts(1'740'000'000, 5)};
}

// The sample intents of `domain`, in the domain's kind order.
std::vector<Intent> intents_of(ContractDomain domain) {
  // Loaded once for the whole run. Callers receive copies, so a test may edit its intent without
  // touching the samples of another.
  static const std::vector<Intent> all = testing::samples<Intent>("intent");
  std::vector<Intent> out;
  for (const Intent& intent : all) {
    if (intent.domain() == domain) out.push_back(intent);
  }
  return out;
}

Intent sample_intent(ContractDomain domain, std::size_t index = 0) {
  const std::vector<Intent> intents = intents_of(domain);
  // Records the failure; at() then throws, so a missing sample never leads to a read past the end.
  EXPECT_GT(intents.size(), index);
  return intents.at(index);
}

bool plan_invariant(const PlanResult& result) {
  // A success and an error of any other kind both give false, and error() is read only once the
  // result is known to hold one.
  return !result && result.error().kind() == CoreError::Kind::PlanInvariant;
}

// ---------------------------------------------------------------- contexts

TEST(PlanningContext, KnowsItsDomain) {
  for (std::size_t i = 0; i < contracts::kContractDomainCount; ++i) {
    const auto domain = static_cast<ContractDomain>(i);
    // A context can be made from the bare domain value, without the fields of that domain.
    const PlanningContext context{.domain = domain};
    EXPECT_EQ(context.domain.domain(), domain);
    EXPECT_TRUE(context.domain == domain);
  }
  // Here the domain follows from the type of the context that was put in.
  const DomainContext day = DayContext{.task_id = contracts::TaskId(id('7'))};
  EXPECT_EQ(day.domain(), ContractDomain::Day);
  EXPECT_EQ(DomainContext(KnowledgeMemoryContext{.tag = 3, .id = id('3')}).domain(),
            ContractDomain::KnowledgeMemory);
  EXPECT_EQ(DomainContext(MachineContext{}).domain(), ContractDomain::Machine);
}

// ---------------------------------------------------------------- dispatch

// The module of `domain` as the core knows it, with `planner` and `builder`
// of a test's own.
DomainModule planner_test_module(ContractDomain domain, DomainPlanner planner,
                                 DomainEffectBuilder builder = nullptr) {
  DomainModule module = DomainRegistry::not_installed(domain);
  // Both fields are overwritten, even with null, so leaving out `builder` gives a module with no
  // effect builder.
  module.planner = planner;
  module.effect_builder = builder;
  return module;
}

TEST(PlannerDispatch, ADomainWithoutItsPlannerRefuses) {
  const DomainRegistry empty;
  for (std::size_t i = 0; i < contracts::kContractDomainCount; ++i) {
    const auto domain = static_cast<ContractDomain>(i);
    // Domains that have a planner without any installed module are passed over; the remaining ones
    // must refuse every sample intent.
    if (DomainRegistry::not_installed(domain).planner != nullptr) continue;
    for (const Intent& intent : intents_of(domain)) {
      EXPECT_TRUE(plan_invariant(plan(intent, context_of(domain), empty)))
          << contracts::domain_name(domain);
    }
  }
}

TEST(PlannerDispatch, AContextOfAnotherDomainRefuses) {
  // day_mismatch serves as a marker. The dispatcher's own refusal is PlanInvariant, so the error
  // kind tells whether this planner ran. The leading + turns the lambda into a plain function
  // pointer.
  const DomainModule day_module = planner_test_module(
      ContractDomain::Day, +[](const Intent&, const PlanningContext&) -> PlanResult {
        return std::unexpected(CoreError::day_mismatch());
      });
  DomainRegistry registry;
  ASSERT_TRUE(registry.add(day_module));
  const Intent day = sample_intent(ContractDomain::Day);
  // The domains are compared before the planner is called; otherwise the marker error would come
  // back.
  EXPECT_TRUE(plan_invariant(
      plan(day, context_of(KnowledgeMemoryContext{.tag = 1, .id = id('5')}), registry)));
  // Built-in domains check it too.
  EXPECT_TRUE(plan_invariant(
      plan(sample_intent(ContractDomain::Image), context_of(ContractDomain::Video), registry)));
  EXPECT_TRUE(plan_invariant(plan(sample_intent(ContractDomain::AutomationAgents),
                                  context_of(ContractDomain::Content), registry)));
  // With its own domain the planner is reached.
  EXPECT_EQ(plan(day, context_of(DayContext{}), registry),
            PlanResult(std::unexpected(CoreError::day_mismatch())));
}

// A free function, so the lambdas below can call it without capturing anything and still convert
// to function pointers. The samples are built once, and a capability without a sample makes at()
// throw.
Plan sample_plan_of(Capability capability) {
  static const std::map<Capability, Plan> plans = testing::sample_plans();
  return plans.at(capability);
}

TEST(PlannerDispatch, HandsTheIntentToTheModulesPlanner) {
  const DomainModule day_module = planner_test_module(
      ContractDomain::Day, +[](const Intent& intent, const PlanningContext& context) -> PlanResult {
        // Sees the intent and the context it was given.
        if (intent.domain() != ContractDomain::Day ||
            std::get<DayContext>(context.domain.v).task_id != contracts::TaskId(id('9'))) {
          // Reached when the task id does not end in 9. The dispatcher has already matched the
          // context's domain with the intent's, so reading it as a DayContext does not throw.
          return std::unexpected(CoreError::day_mismatch());
        }
        return sample_plan_of(Capability::DayTaskCreate);
      });
  DomainRegistry registry;
  EXPECT_TRUE(registry.add(day_module));
  const Intent day = sample_intent(ContractDomain::Day);
  EXPECT_EQ(plan(day, context_of(DayContext{.task_id = contracts::TaskId(id('9'))}), registry),
            PlanResult(sample_plan_of(Capability::DayTaskCreate)));
  // Only the task id differs from the call above, which shows that the context reaches the planner
  // and that its error comes back unchanged.
  EXPECT_EQ(plan(day, context_of(DayContext{.task_id = contracts::TaskId(id('8'))}), registry),
            PlanResult(std::unexpected(CoreError::day_mismatch())));

  // A planner answering with a plan of another domain breaks the invariant.
  const DomainModule stray_module = planner_test_module(
      ContractDomain::Day, +[](const Intent&, const PlanningContext&) -> PlanResult {
        // A calendar plan in answer to a day intent.
        return sample_plan_of(Capability::CalendarEventSave);
      });
  // The second module takes the place of the first: the same intent and context that gave a plan
  // above are now refused.
  registry.add(stray_module);
  EXPECT_TRUE(plan_invariant(
      plan(day, context_of(DayContext{.task_id = contracts::TaskId(id('9'))}), registry)));
}

TEST(PlannerDispatch, BuiltInDomainsTakeNoModulePlanners) {
  // The planner and the builder are tried in separate modules, because either one alone must be
  // enough for add() to refuse.
  const DomainPlanner planner = +[](const Intent&, const PlanningContext&) -> PlanResult {
    return std::unexpected(CoreError::day_mismatch());
  };
  const DomainEffectBuilder builder = +[](const Plan&) -> Effect {
    return contracts::day::Effect{contracts::day::DeleteTaskEffect{}};
  };
  for (const ContractDomain domain : {ContractDomain::AutomationAgents, ContractDomain::Image,
                                      ContractDomain::Video, ContractDomain::Content}) {
    DomainRegistry registry;
    const DomainModule with_planner = planner_test_module(domain, planner);
    const DomainModule with_builder = planner_test_module(domain, nullptr, builder);
    EXPECT_FALSE(registry.add(with_planner));
    EXPECT_FALSE(registry.add(with_builder));
    // A refused add() leaves the domain's entry as it was.
    EXPECT_EQ(registry.module(domain).planner, DomainRegistry::not_installed(domain).planner);
  }
}

// ---------------------------------------------------------------- built-in planners

TEST(PlannerImage, PlansFromTheIntentAndContext) {
  const Intent intent = sample_intent(ContractDomain::Image);
  // Refers into `intent`, which has to stay alive and unchanged while the expected values are read
  // from it.
  const auto& generate =
      std::get<contracts::image::GenerateImageIntent>(intent.as<contracts::image::Intent>()->v);
  const PlanningContext context = context_of(ContractDomain::Image);
  const PlanResult planned = plan(intent, context);
  ASSERT_TRUE(planned.has_value());
  // Compares the whole plan, so a field filled from the wrong source shows up. The operation id,
  // plan id and time come from the context; the intent id, prompt and size come from the intent;
  // risk and confirmation are set by the planner.
  EXPECT_EQ(*planned, Plan(contracts::image::Plan{contracts::image::GenerateImagePlan{
                          .operation_id = context.operation_id,
                          .plan_id = context.plan_id,
                          .intent_id = generate.intent_id,
                          .capability = Capability::ImageGenerate,
                          .prompt = generate.prompt,
                          .size = generate.size,
                          .risk = RiskClass::ExternalIrreversible,
                          .confirmation = ConfirmationRequirement::NotRequired,
                          .planned_at = context.planned_at,
                      }}));
  // Planning again must give an equal plan, so the planner may not read a clock or make up an id.
  EXPECT_EQ(plan(intent, context), planned);
  EXPECT_EQ(effect_for_plan(*planned),
            Effect(contracts::image::Effect{contracts::image::GenerateImageEffect{
                .prompt = generate.prompt, .size = generate.size}}));
  // The policy has to arrive at the same risk and confirmation that the plan already states.
  EXPECT_EQ(evaluate_policy(*planned),
            PolicyEvaluation(PolicyDecision{RiskClass::ExternalIrreversible,
                                            ConfirmationRequirement::NotRequired}));
}

TEST(PlannerVideo, PlansFromTheIntentAndContext) {
  namespace video = contracts::video;
  const Intent intent = sample_intent(ContractDomain::Video);
  const auto& generate = std::get<video::GenerateVideoIntent>(intent.as<video::Intent>()->v);
  const PlanningContext context = context_of(ContractDomain::Video);
  const PlanResult planned = plan(intent, context);
  ASSERT_TRUE(planned.has_value());
  EXPECT_EQ(*planned, Plan(video::Plan{video::GenerateVideoPlan{
                          .operation_id = context.operation_id,
                          .plan_id = context.plan_id,
                          .intent_id = generate.intent_id,
                          .capability = Capability::VideoGenerate,
                          .prompt = generate.prompt,
                          .duration = generate.duration,
                          .resolution = generate.resolution,
                          .risk = RiskClass::ExternalIrreversible,
                          .confirmation = ConfirmationRequirement::NotRequired,
                          .planned_at = context.planned_at,
                      }}));
  // The effect carries only what is needed to generate the video; ids, time, risk and confirmation
  // stay behind in the plan.
  EXPECT_EQ(effect_for_plan(*planned),
            Effect(video::Effect{video::GenerateVideoEffect{.prompt = generate.prompt,
                                                            .duration = generate.duration,
                                                            .resolution = generate.resolution}}));
  EXPECT_TRUE(evaluate_policy(*planned).has_value());
}

TEST(PlannerContent, PlansOnlyAValidJob) {
  // Not const, because `prepare` below refers into it and the job is edited in place later.
  Intent intent = sample_intent(ContractDomain::Content);
  auto& prepare = std::get<content::PrepareIntent>(intent.as<content::Intent>()->v);
  ASSERT_TRUE(prepare.job.valid());
  const PlanningContext context = context_of(ContractDomain::Content);
  const PlanResult planned = plan(intent, context);
  ASSERT_TRUE(planned.has_value());
  // Risk and confirmation do not follow from each other: this reversible local job requires
  // confirmation, while the irreversible image and video plans do not.
  EXPECT_EQ(*planned, Plan(content::Plan{content::PreparePlan{
                          .operation_id = context.operation_id,
                          .plan_id = context.plan_id,
                          .intent_id = prepare.intent_id,
                          .capability = Capability::ContentPrepare,
                          .job = prepare.job,
                          .risk = RiskClass::LocalReversible,
                          .confirmation = ConfirmationRequirement::Required,
                          .planned_at = context.planned_at,
                      }}));
  EXPECT_EQ(effect_for_plan(*planned),
            Effect(content::Effect{content::PrepareEffect{.job = prepare.job}}));
  EXPECT_TRUE(evaluate_policy(*planned).has_value());

  // A package of more files than a post carries.
  auto& files = std::get<content::Package>(prepare.job.v).files;
  // The loop copies front(), so there must be at least one file. It stops at kMaxPackageFiles + 1,
  // a single file over the limit.
  ASSERT_FALSE(files.empty());
  while (files.size() <= content::kMaxPackageFiles) files.push_back(files.front());
  ASSERT_FALSE(prepare.job.valid());
  // The same intent as before, changed through the reference, so the number of files is the only
  // reason for the refusal.
  EXPECT_TRUE(plan_invariant(plan(intent, context)));
}

aa::CreateDraftIntent& draft_intent(Intent& intent) {
  // Visiting reaches the record whichever draft kind is held. The reference returned points into
  // `intent`, so writing through it changes the intent and it must not outlive it.
  return std::visit([](aa::CreateDraftIntent& held) -> aa::CreateDraftIntent& { return held; },
                    intent.as<aa::Intent>()->v);
}

TEST(PlannerDrafts, PlansEachKindWithItsDerivedIdentifier) {
  // Listed in the order of the draft kinds, because the loop uses one number as the sample's
  // position, the draft kind and the index here.
  const Capability capabilities[] = {Capability::SkillDraftCreate, Capability::RoutineDraftCreate,
                                     Capability::AgentRunDraftCreate};
  const PlanningContext context = context_of(ContractDomain::AutomationAgents);
  for (std::size_t kind = 0; kind < 3; ++kind) {
    Intent intent = sample_intent(ContractDomain::AutomationAgents, kind);
    // Guards that shared number: samples in another order would otherwise be compared with the
    // wrong capability.
    ASSERT_EQ(static_cast<std::size_t>(intent.as<aa::Intent>()->kind()), kind);
    aa::CreateDraftIntent& create = draft_intent(intent);
    // The plan commits the next version, so 41 here leads to 42 there, while the new draft itself
    // starts at version 1.
    create.expected_portfolio_version = 41;
    const PlanResult planned = plan(intent, context);
    ASSERT_TRUE(planned.has_value()) << kind;
    const auto draft_kind = static_cast<aa::DraftKind>(kind);
    // The draft id is derived from the draft kind and the intent id, so planning the same intent
    // again names the same draft.
    EXPECT_EQ(
        *planned,
        Plan(aa::of_kind<aa::Plan>(
            draft_kind, aa::CreateDraftPlan{
                            .operation_id = context.operation_id,
                            .plan_id = context.plan_id,
                            .intent_id = create.intent_id,
                            .capability = capabilities[kind],
                            .project_id = create.project_id,
                            .draft_id = DraftId::from_intent_id(draft_kind, create.intent_id),
                            .expected_portfolio_version = 41,
                            .committed_portfolio_version = 42,
                            .draft_version = 1,
                            .draft = create.draft,
                            .risk = RiskClass::LocalReversible,
                            .confirmation = ConfirmationRequirement::NotRequired,
                            .planned_at = context.planned_at,
                        })));
    EXPECT_EQ(plan(intent, context), planned);
    EXPECT_EQ(effect_for_plan(*planned).capability(), capabilities[kind]);
    EXPECT_TRUE(evaluate_policy(*planned).has_value());
  }
}

TEST(PlannerDrafts, RefusesAnotherKindAndAnUnsafeVersion) {
  const PlanningContext context = context_of(ContractDomain::AutomationAgents);
  Intent skill = sample_intent(ContractDomain::AutomationAgents, 0);
  Intent routine = sample_intent(ContractDomain::AutomationAgents, 1);

  Intent mixed = skill;
  // A skill intent now carries a routine's draft. The edit is made on a copy, since `skill` is
  // needed intact for the version checks below.
  draft_intent(mixed).draft = draft_intent(routine).draft;
  EXPECT_TRUE(plan_invariant(plan(mixed, context)));

  // The committed version is this plus one and may be at most 9007199254740991, which is 2^53 - 1.
  // This is therefore the highest expected version that can still be planned.
  draft_intent(skill).expected_portfolio_version = 9'007'199'254'740'990ULL;
  const PlanResult highest = plan(skill, context);
  ASSERT_TRUE(highest.has_value());
  // Alternative 0 is the skill draft, the kind of the intent that was planned.
  const auto& record = std::get<0>(highest->as<aa::Plan>()->v);
  EXPECT_EQ(record.committed_portfolio_version, 9'007'199'254'740'991ULL);
  EXPECT_TRUE(evaluate_policy(*highest).has_value());

  // Within the limit itself, but adding one gives 2^53, so the plan is refused.
  draft_intent(skill).expected_portfolio_version = 9'007'199'254'740'991ULL;
  EXPECT_TRUE(plan_invariant(plan(skill, context)));
}

// ---------------------------------------------------------------- effects

TEST(PlannerEffects, EverySamplePlanYieldsTheEffectOfItsCapability) {
  std::map<Capability, Effect> effects;
  for (Effect& effect : testing::samples<Effect>("effect")) {
    // Passing std::move(effect) moves nothing yet; the effect is moved from only inside emplace,
    // after capability() has been read. For a repeated capability the first sample stays.
    effects.emplace(effect.capability(), std::move(effect));
  }
  const std::map<Capability, Plan> plans = testing::sample_plans();
  // As many plans as there are capabilities, and a map holds each key once, so the loop leaves no
  // capability out.
  ASSERT_EQ(plans.size(), contracts::kCapabilityCount);
  for (const auto& [capability, sample] : plans) {
    SCOPED_TRACE(contracts::id(capability));
    const Effect effect = effect_for_plan(sample);
    EXPECT_EQ(effect.domain(), sample.domain());
    EXPECT_EQ(effect.capability(), capability);
    // Deriving the effect a second time from the same plan must give an equal one.
    EXPECT_EQ(effect_for_plan(sample), effect);  // pure
    // The corpus holds an effect of the same kind (its values are its own).
    ASSERT_TRUE(effects.contains(capability));
    EXPECT_EQ(effects.at(capability).domain(), effect.domain());
  }
}

TEST(PlannerEffects, PhoneCallsAndStoreWritesYieldTheirOwnEffects) {
  namespace phone = contracts::phone;
  const Plan call = sample_plan_of(Capability::PhoneCallPlace);
  const auto& placed = std::get<phone::PhoneCallPlacePlan>(call.as<phone::Plan>()->v);
  // The expected effect is built from the plan's own fields, so this checks the values and not
  // just the kind of effect.
  EXPECT_EQ(effect_for_plan(call), Effect(phone::Effect{phone::PhoneCallPlaceEffect{
                                       .target = placed.target, .mission = placed.mission}}));
  const Plan store = sample_plan_of(Capability::PhoneStoreWrite);
  const auto& write = std::get<phone::PhoneStoreWritePlan>(store.as<phone::Plan>()->v);
  EXPECT_EQ(effect_for_plan(store), Effect(phone::Effect{phone::PhoneStoreWriteEffect{
                                        .event_id = write.event_id, .what = write.what}}));
}

TEST(PlannerEffects, AModulesBuilderTakesOverItsDomain) {
  DomainRegistry registry;
  const Plan day = sample_plan_of(Capability::DayTaskDelete);
  const Effect derived = effect_for_plan(day, registry);
  // Without a builder in the registry the effect is the derived one.
  EXPECT_EQ(derived, derived_effect(day));
  // Brings only a builder. The planner is null, which does not matter here because the plan comes
  // ready-made from the samples.
  const DomainModule day_module = planner_test_module(
      ContractDomain::Day, nullptr, +[](const Plan&) -> Effect {
        return contracts::day::Effect{contracts::day::DeleteTaskEffect{}};
      });
  registry.add(day_module);
  // The builder ignores the plan and returns an empty delete effect, so its answer is used as it
  // stands.
  EXPECT_EQ(effect_for_plan(day, registry),
            Effect(contracts::day::Effect{contracts::day::DeleteTaskEffect{}}));
  // A builder counts for its own domain only; a work plan still gets the derived effect from the
  // same registry.
  EXPECT_EQ(effect_for_plan(sample_plan_of(Capability::WorkChange), registry),
            derived_effect(sample_plan_of(Capability::WorkChange)));
}

}  // namespace
}  // namespace kova::core
