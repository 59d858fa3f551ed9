/*
 * Checks evaluate_policy against the contracts catalogue, then with domain policies installed in a
 * registry, and last through route_policy. Plans come from `catalogued`, which copies a sample and
 * records the values the catalogue gives its capability; tests then alter the copy and expect a
 * denial. The checks are layered: a plan off the catalogue is refused first, a domain's policy may
 * then refuse with its own error, and what it grants is held to the catalogue again.
 */
#include "kova/core/policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"
#include "sample_envelopes.h"

namespace kova::core {
namespace {

namespace aa = contracts::automation_agents;
using contracts::Capability;
using contracts::ConfirmationRequirement;
using contracts::ContractDomain;
using contracts::DraftId;
using contracts::Plan;
using contracts::RiskClass;
using types::CoreError;

// Five risk classes by two requirements give ten pairs to try on each capability. The arrays are
// written out by hand, so a new enumerator is not tried until it is added here.
constexpr RiskClass kRisks[] = {RiskClass::ReadOnly, RiskClass::LocalReversible,
                                RiskClass::LocalIrreversible, RiskClass::ExternalReversible,
                                RiskClass::ExternalIrreversible};
constexpr ConfirmationRequirement kRequirements[] = {ConfirmationRequirement::NotRequired,
                                                     ConfirmationRequirement::Required};

PolicyDecision catalogue(Capability capability) {
  return {contracts::risk(capability), contracts::confirmation(capability)};
}

// Returns a reference into `plan`, so writing through it changes the plan. The plan must belong to
// the AutomationAgents domain, as the result of `as` is dereferenced unchecked. The visitor takes
// nothing but a CreateDraftPlan, so an alternative of an unrelated type in the variant would stop
// this from compiling.
aa::CreateDraftPlan& draft_record(Plan& plan) {
  return std::visit([](aa::CreateDraftPlan& held) -> aa::CreateDraftPlan& { return held; },
                    plan.as<aa::Plan>()->v);
}

// The sample plan of `capability` as a planner would record it: the
// catalogue's risk class and requirement, and for a draft the identifier
// its intent yields.
Plan catalogued(Capability capability) {
  // Built on the first call and shared by later ones. Callers get a copy, so a test may change its
  // plan without affecting the next.
  static const std::map<Capability, Plan> plans = testing::sample_plans();
  // `at` throws for a capability that has no sample; SamplesCoverEveryCapability reports such a
  // gap directly.
  Plan plan = testing::recorded(plans.at(capability), capability, contracts::risk(capability),
                                contracts::confirmation(capability));
  // The draft rule compares the identifier with the one derived from kind and intent, so a sample
  // with any other identifier would be denied before a test had changed anything.
  if (plan.domain() == ContractDomain::AutomationAgents) {
    aa::CreateDraftPlan& draft = draft_record(plan);
    draft.draft_id = DraftId::from_intent_id(plan.as<aa::Plan>()->kind(), draft.intent_id);
  }
  return plan;
}

// Holds for the PolicyDenied kind alone: a refusal with another error, such as one from a domain's
// policy, does not count. The error is read only once the value is known to be absent.
bool denied(const PolicyEvaluation& evaluation) {
  return !evaluation && evaluation.error().kind() == CoreError::Kind::PolicyDenied;
}

TEST(Policy, SamplesCoverEveryCapability) {
  EXPECT_EQ(testing::sample_plans().size(), contracts::kCapabilityCount);
}

// Both forms of evaluate_policy must agree: the one given a registry with nothing added, and the
// one given no registry.
TEST(Policy, AllowsEveryCapabilityWithExactlyTheCataloguesValues) {
  const DomainRegistry empty;
  for (const Capability capability : contracts::kAllCapabilities) {
    SCOPED_TRACE(contracts::id(capability));
    const Plan plan = catalogued(capability);
    EXPECT_EQ(evaluate_policy(plan, empty), PolicyEvaluation(catalogue(capability)));
    EXPECT_EQ(evaluate_policy(plan), PolicyEvaluation(catalogue(capability)));
  }
}

// A stricter pair is refused just like a laxer one, since the recorded values must equal the
// catalogue's and not merely reach them.
TEST(Policy, RefusesEveryOtherRiskAndRequirement) {
  for (const Capability capability : contracts::kAllCapabilities) {
    SCOPED_TRACE(contracts::id(capability));
    const Plan plan = catalogued(capability);
    for (const RiskClass risk : kRisks) {
      for (const ConfirmationRequirement requirement : kRequirements) {
        if (PolicyDecision{risk, requirement} == catalogue(capability)) continue;
        EXPECT_TRUE(denied(evaluate_policy(testing::recorded(plan, capability, risk, requirement))))
            << contracts::text(risk) << " " << contracts::text(requirement);
      }
    }
  }
}

// Recording the other capability together with its own risk and requirement makes those three
// values agree with each other, so the refusal can come only from the mismatch with the plan's
// content.
TEST(Policy, RefusesACapabilityOtherThanThePlansKind) {
  for (const Capability capability : contracts::kAllCapabilities) {
    const Plan plan = catalogued(capability);
    for (const Capability other : contracts::kAllCapabilities) {
      if (other == capability) continue;
      // Even with the other capability's own catalogue values.
      EXPECT_TRUE(denied(evaluate_policy(
          testing::recorded(plan, other, contracts::risk(other), contracts::confirmation(other)))))
          << contracts::id(capability) << " recorded as " << contracts::id(other);
    }
  }
}

// ---------------------------------------------------------------- domain tables

PolicyEvaluation refuses_with_its_own_error(const Plan&) {
  // An error that is not PolicyDenied, so a test can tell the domain's own refusal from one made
  // by the core.
  return std::unexpected(CoreError::entity_already_exists());
}
PolicyEvaluation allows_the_catalogue(const Plan& plan) {
  return catalogue(plan.capability());
}
// Matches the catalogue's risk for WorkChange and departs from it in the requirement alone.
PolicyEvaluation grants_without_confirmation(const Plan&) {
  return PolicyDecision{RiskClass::LocalReversible, ConfirmationRequirement::NotRequired};
}
PolicyEvaluation allows_anything(const Plan&) {
  return PolicyDecision{RiskClass::ReadOnly, ConfirmationRequirement::NotRequired};
}

// The module of `domain` as the core knows it, with `policy` of a test's own.
DomainModule policy_test_module(ContractDomain domain, DomainPolicy policy) {
  // Starting from the not-installed module keeps its other fields as the core sets them, so the
  // policy is the one thing a test varies.
  DomainModule module = DomainRegistry::not_installed(domain);
  module.policy = policy;
  return module;
}

// For the six built-in domains `add` must return false and leave the policy as it was, so a module
// cannot loosen their rules. Work is the contrast: its policy is accepted and can be read back.
TEST(PolicyModules, BuiltInDomainsTakeNoPolicy) {
  for (const ContractDomain domain :
       {ContractDomain::Calendar, ContractDomain::AutomationAgents, ContractDomain::Image,
        ContractDomain::Video, ContractDomain::Phone, ContractDomain::Content}) {
    // A fresh registry for each domain, so an earlier `add` cannot influence the result of the
    // next.
    DomainRegistry registry;
    const DomainModule module = policy_test_module(domain, &allows_anything);
    EXPECT_FALSE(registry.add(module));
    EXPECT_EQ(registry.module(domain).policy, DomainRegistry::not_installed(domain).policy);
  }
  DomainRegistry registry;
  const DomainModule work_module = policy_test_module(ContractDomain::Work, &allows_anything);
  EXPECT_TRUE(registry.add(work_module));
  EXPECT_EQ(registry.module(ContractDomain::Work).policy, &allows_anything);
}

// Adds four Work modules to one registry in turn. Each `add` replaces the policy before it, so the
// expectations depend on the order of the steps.
TEST(PolicyModules, AModulesPolicyJudgesWithinTheCatalogue) {
  const Plan work = catalogued(Capability::WorkChange);  // localReversible, required
  const DomainModule modules[] = {
      policy_test_module(ContractDomain::Work, &allows_the_catalogue),
      policy_test_module(ContractDomain::Work, &refuses_with_its_own_error),
      policy_test_module(ContractDomain::Work, &grants_without_confirmation),
      policy_test_module(ContractDomain::Work, &allows_anything),
  };
  DomainRegistry registry;

  registry.add(modules[0]);
  EXPECT_EQ(evaluate_policy(work, registry), PolicyEvaluation(catalogue(Capability::WorkChange)));

  // Its own refusal is passed on unchanged.
  registry.add(modules[1]);
  EXPECT_EQ(evaluate_policy(work, registry),
            PolicyEvaluation(std::unexpected(CoreError::entity_already_exists())));

  // It cannot grant more than the catalogue: no confirmation for a plan
  // that needs one.
  registry.add(modules[2]);
  // The policy grants LocalReversible without confirmation while the catalogue requires it. The
  // result is a denial, not the grant cut down to the catalogue's values.
  EXPECT_TRUE(denied(evaluate_policy(work, registry)));

  // A plan off the catalogue is refused before the domain is asked.
  registry.add(modules[3]);
  // The plan records ReadOnly and NotRequired, exactly what allows_anything returns. Even full
  // agreement between plan and domain does not help once the plan departs from the catalogue.
  EXPECT_TRUE(
      denied(evaluate_policy(testing::recorded(work, Capability::WorkChange, RiskClass::ReadOnly,
                                               ConfirmationRequirement::NotRequired),
                             registry)));

  // Other domains are untouched by the work policy.
  EXPECT_EQ(evaluate_policy(catalogued(Capability::DayTaskCreate), registry),
            PolicyEvaluation(catalogue(Capability::DayTaskCreate)));
}

// ---------------------------------------------------------------- built-in rules

TEST(PolicyDrafts, ChecksIdentifierAndVersions) {
  // `change` edits the draft record in place; it is a plain function pointer, so the lambdas in
  // the table cannot capture.
  struct Case {
    const char* name;
    void (*change)(aa::CreateDraftPlan&);
    bool allowed;
  };
  const Case cases[] = {
      {"as planned", [](aa::CreateDraftPlan&) {}, true},
      {"another draft id",
       [](aa::CreateDraftPlan& d) {
         // Same intent but the Routine kind, which shows that the kind enters into the derived
         // identifier.
         d.draft_id = DraftId::from_intent_id(aa::DraftKind::Routine, d.intent_id);
       },
       false},
      {"committed two more",
       [](aa::CreateDraftPlan& d) {
         // The committed version must be the expected one plus one: two more is refused here, and
         // the same number in the next row.
         d.committed_portfolio_version = d.expected_portfolio_version + 2;
       },
       false},
      {"committed the same",
       [](aa::CreateDraftPlan& d) { d.committed_portfolio_version = d.expected_portfolio_version; },
       false},
      {"draft version 2", [](aa::CreateDraftPlan& d) { d.draft_version = 2; }, false},
      {"highest expected version",
       [](aa::CreateDraftPlan& d) {
         // 9'007'199'254'740'991 is 2^53 - 1, the largest integer up to which a double holds all
         // integers exactly. Here the committed version lands on it and is still allowed.
         d.expected_portfolio_version = 9'007'199'254'740'990ULL;
         d.committed_portfolio_version = 9'007'199'254'740'991ULL;
       },
       true},
      {"expected version past the safe range",
       [](aa::CreateDraftPlan& d) {
         // The committed version is again one more than the expected one, so only the range can
         // refuse it: 2^53 lies just past the limit.
         d.expected_portfolio_version = 9'007'199'254'740'991ULL;
         d.committed_portfolio_version = 9'007'199'254'740'992ULL;
       },
       false},
  };
  for (const Case& c : cases) {
    // A new copy for each row, as the changes would otherwise pile up and a later denial could
    // stem from an earlier row.
    Plan plan = catalogued(Capability::SkillDraftCreate);
    c.change(draft_record(plan));
    const PolicyEvaluation evaluation = evaluate_policy(plan);
    if (c.allowed) {
      EXPECT_EQ(evaluation, PolicyEvaluation(catalogue(Capability::SkillDraftCreate))) << c.name;
    } else {
      EXPECT_TRUE(denied(evaluation)) << c.name;
    }
  }
}

TEST(PolicyDrafts, RefusesADraftOfAnotherKind) {
  Plan plan = catalogued(Capability::SkillDraftCreate);
  Plan routine = catalogued(Capability::RoutineDraftCreate);
  // Only the content is swapped. Identifier, versions and recorded values stay those of the skill
  // plan, so the denial comes from the content's kind.
  draft_record(plan).draft = draft_record(routine).draft;
  EXPECT_TRUE(denied(evaluate_policy(plan)));
}

// Tries the four combinations of number or intercom target, with and without a mission. Three are
// allowed, so neither the intercom nor a mission is refused by itself.
TEST(PolicyPhone, RefusesAMissionToTheIntercom) {
  namespace phone = contracts::phone;
  const Plan sample = catalogued(Capability::PhoneCallPlace);
  const auto& call = std::get<phone::PhoneCallPlacePlan>(sample.as<phone::Plan>()->v);
  // The cases below reuse the sample's mission and number target; without these checks a changed
  // sample could make them test something else.
  ASSERT_TRUE(call.mission.has_value());
  ASSERT_TRUE(std::holds_alternative<phone::NumberTarget>(call.target.v));

  // Works on a copy of the sample. `mission` set to true keeps the mission already there, it does
  // not create one.
  auto with = [&](phone::PhoneCallTarget target, bool mission) {
    Plan plan = sample;
    auto& record = std::get<phone::PhoneCallPlacePlan>(plan.as<phone::Plan>()->v);
    record.target = std::move(target);
    if (!mission) record.mission.reset();
    return plan;
  };
  const PolicyEvaluation allowed{catalogue(Capability::PhoneCallPlace)};
  EXPECT_EQ(evaluate_policy(with(call.target, true)), allowed);
  EXPECT_EQ(evaluate_policy(with(call.target, false)), allowed);
  EXPECT_EQ(evaluate_policy(with({phone::Intercom{}}, false)), allowed);
  EXPECT_TRUE(denied(evaluate_policy(with({phone::Intercom{}}, true))));
}

TEST(PolicyContent, RefusesAJobThatIsNotValid) {
  namespace content = contracts::content;
  Plan plan = catalogued(Capability::ContentPrepare);
  // `job` and `clip` are references into `plan`, so shortening the clip below changes the plan
  // that is evaluated.
  auto& job = std::get<content::PreparePlan>(plan.as<content::Plan>()->v).job;
  ASSERT_TRUE(job.valid());
  auto& clip = std::get<content::Clip>(job.v);
  clip.end_ms = clip.start_ms;  // an empty clip
  // Confirms that the edit really broke the job before the policy is asked; the recorded risk and
  // requirement are still the catalogue's.
  ASSERT_FALSE(job.valid());
  EXPECT_TRUE(denied(evaluate_policy(plan)));
}

// ---------------------------------------------------------------- routes

PolicyEvaluation evaluate(const Plan& plan) {
  // Takes the plan alone, which is how route_policy calls its evaluator.
  return evaluate_policy(plan);
}

TEST(PolicyRoutes, FollowTheBuiltInRules) {
  const auto t0 = *contracts::Timestamp::from_parts(1'740'000'000, 0);
  const auto t1 = *contracts::Timestamp::from_parts(1'740'000'300, 0);
  // The window is well formed, 300 seconds long, so the refusals below come from the evaluation
  // and not from the window.
  const ConfirmationWindow window{
      .confirmation_id = *contracts::Uuid::parse_canonical("00000000-0000-4000-8000-000000000009"),
      .requested_at = t0,
      .expires_at = t1};

  // An image plan recorded as needing confirmation is refused, though
  // stricter.
  const Plan image =
      testing::recorded(catalogued(Capability::ImageGenerate), Capability::ImageGenerate,
                        RiskClass::ExternalIrreversible, ConfirmationRequirement::Required);
  EXPECT_EQ(route_policy(image, window, evaluate),
            PolicyRoute{RouteRefused{CoreError::policy_denied()}});

  // A calendar save recorded as irreversible is refused; as reversible it
  // awaits confirmation.
  const Plan save = catalogued(Capability::CalendarEventSave);
  EXPECT_EQ(route_policy(testing::recorded(save, Capability::CalendarEventSave,
                                           RiskClass::ExternalIrreversible,
                                           ConfirmationRequirement::Required),
                         window, evaluate),
            PolicyRoute{RouteRefused{CoreError::policy_denied()}});
  // `route` must be a named object, because get_if returns a pointer into it. The assertion stops
  // the test before a null pointer is read.
  const PolicyRoute route = route_policy(save, window, evaluate);
  const auto* waiting = std::get_if<AwaitConfirmation>(&route.v);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->descriptor.capability, Capability::CalendarEventSave);
  EXPECT_EQ(waiting->descriptor.risk, RiskClass::ExternalReversible);

  // Without confirmation a plan runs at once, window or not.
  EXPECT_EQ(route_policy(catalogued(Capability::VideoGenerate), window, evaluate),
            PolicyRoute{RunNow{}});
}

}  // namespace
}  // namespace kova::core
