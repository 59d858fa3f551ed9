/*
 * Turns an intent into a plan and a plan into its effect. plan() requires the context and the
 * intent to name the same domain, then runs the planner from DomainRegistry::not_installed() or,
 * when that has none, the one in the registry's module. The planners here take identifiers and
 * time from the context, and set risk and confirmation from the capability, the same values
 * evaluate_policy() later compares with. Effects prefer the registry module's builder and fall
 * back to derived_effect(), which picks an overload first by the plan's domain and then by its
 * kind.
 */
#include "kova/core/planner.h"

#include <cstddef>
#include <utility>
#include <variant>

#include "built_in_domains.h"
#include "kova/contracts/automation_agents.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/code.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/content.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/web.h"
#include "kova/contracts/work.h"
#include "kova/core/domain_registry.h"

namespace kova::core {

namespace c = contracts;
using c::Capability;
using c::ContractDomain;
using types::CoreError;

// ---------------------------------------------------------------- contexts

namespace {

// Turns a run-time index into a variant alternative, which emplace() accepts only as a
// compile-time constant. The fold tries I = 0, 1, 2 and so on, and || stops at the first match:
// for index 2 the first two steps yield false, the third emplaces alternative 2 and yields true,
// and the rest are not run.
template <std::size_t... I>
DomainContext::Variant context_at(std::size_t index, std::index_sequence<I...>) {
  // Starts as alternative 0, default constructed, and stays so if the index lies beyond the last
  // alternative.
  DomainContext::Variant out;
  static_cast<void>(((index == I ? (out.template emplace<I>(), true) : false) || ...));
  return out;
}

}  // namespace

// The enumerator's value is used directly as the variant index, so ContractDomain and the
// alternatives of Variant must keep the same order. Inserting a domain in only one of them shifts
// the contexts after it. Because of noexcept, an exception from constructing an alternative ends
// the program.
DomainContext::DomainContext(ContractDomain domain) noexcept
    : v(context_at(static_cast<std::size_t>(domain),
                   std::make_index_sequence<std::variant_size_v<Variant>>{})) {}

// ---------------------------------------------------------------- built-in planners

namespace built_in {

// Expects an intent of the image domain that holds a GenerateImageIntent: the pointer from as() is
// used directly, and std::get throws for another alternative. plan() meets the first condition by
// choosing the planner from intent.domain().
std::expected<c::Plan, CoreError> plan_image(const c::Intent& intent,
                                             const PlanningContext& context) {
  const auto& generate = std::get<c::image::GenerateImageIntent>(intent.as<c::image::Intent>()->v);
  // One constant feeds the recorded capability, the risk and the confirmation, so the three cannot
  // drift apart. evaluate_policy() denies a plan whose recorded risk or confirmation differs from
  // what its capability gives.
  constexpr Capability kCapability = Capability::ImageGenerate;
  return c::image::Plan{c::image::GenerateImagePlan{
      .operation_id = context.operation_id,
      .plan_id = context.plan_id,
      .intent_id = generate.intent_id,
      .capability = kCapability,
      .prompt = generate.prompt,
      .size = generate.size,
      .risk = c::risk(kCapability),
      .confirmation = c::confirmation(kCapability),
      .planned_at = context.planned_at,
  }};
}

// Has the same preconditions as plan_image(), for the video domain. Prompt, duration and
// resolution are taken over unchanged, so the error side of the result is not used here.
std::expected<c::Plan, CoreError> plan_video(const c::Intent& intent,
                                             const PlanningContext& context) {
  const auto& generate = std::get<c::video::GenerateVideoIntent>(intent.as<c::video::Intent>()->v);
  constexpr Capability kCapability = Capability::VideoGenerate;
  return c::video::Plan{c::video::GenerateVideoPlan{
      .operation_id = context.operation_id,
      .plan_id = context.plan_id,
      .intent_id = generate.intent_id,
      .capability = kCapability,
      .prompt = generate.prompt,
      .duration = generate.duration,
      .resolution = generate.resolution,
      .risk = c::risk(kCapability),
      .confirmation = c::confirmation(kCapability),
      .planned_at = context.planned_at,
  }};
}

// An invalid job gives plan_invariant instead of a plan. judge_content() asks job.valid() again on
// the finished plan, so a plan that did not come through here meets the same rule.
std::expected<c::Plan, CoreError> plan_content(const c::Intent& intent,
                                               const PlanningContext& context) {
  const auto& prepare = std::get<c::content::PrepareIntent>(intent.as<c::content::Intent>()->v);
  if (!prepare.job.valid()) return std::unexpected(CoreError::plan_invariant());
  constexpr Capability kCapability = Capability::ContentPrepare;
  return c::content::Plan{c::content::PreparePlan{
      .operation_id = context.operation_id,
      .plan_id = context.plan_id,
      .intent_id = prepare.intent_id,
      .capability = kCapability,
      .job = prepare.job,
      .risk = c::risk(kCapability),
      .confirmation = c::confirmation(kCapability),
      .planned_at = context.planned_at,
  }};
}

namespace {

// AgentRun leaves the switch for the final return, which also answers for a value outside the
// listed kinds. The switch has no default, so a compiler that warns about unhandled enumerators
// can point out a newly added kind; without a case of its own, that kind would get the agent run
// capability.
Capability draft_capability(c::automation_agents::DraftKind kind) noexcept {
  switch (kind) {
    case c::automation_agents::DraftKind::Skill:
      return Capability::SkillDraftCreate;
    case c::automation_agents::DraftKind::Routine:
      return Capability::RoutineDraftCreate;
    case c::automation_agents::DraftKind::AgentRun:
      break;
  }
  return Capability::AgentRunDraftCreate;
}

}  // namespace

// Plans a draft of any kind through one path. judge_draft() later recomputes the draft identifier
// and checks both portfolio versions and the draft version, so a change to how these fields are
// derived must be made in both functions.
std::expected<c::Plan, CoreError> plan_draft(const c::Intent& envelope,
                                             const PlanningContext& context) {
  namespace aa = c::automation_agents;
  const aa::Intent& intent = *envelope.as<aa::Intent>();
  const aa::DraftKind kind = intent.kind();
  // The lambda binds whichever alternative is held as a CreateDraftIntent, so one body serves the
  // different kinds. Its explicit reference return type avoids a copy: `create` refers into the
  // envelope and is valid only as long as the envelope is.
  const aa::CreateDraftIntent& create = std::visit(
      [](const aa::CreateDraftIntent& held) -> const aa::CreateDraftIntent& { return held; },
      intent.v);
  // The committed version, one more than the expected one, must stay a safe
  // integer.
  if (create.draft.kind() != kind ||
      create.expected_portfolio_version > kMaxExpectedPortfolioVersion) {
    return std::unexpected(CoreError::plan_invariant());
  }
  const Capability capability = draft_capability(kind);
  // of_kind() receives the kind at run time, because the plan's alternative depends on it just as
  // the intent's did. The draft identifier comes from the kind and the intent identifier alone,
  // which is what lets judge_draft() derive it again. With an expected portfolio version of 4, the
  // plan records 4 as expected, 5 as committed and 1 as the draft version.
  return aa::of_kind<aa::Plan>(
      kind, aa::CreateDraftPlan{
                .operation_id = context.operation_id,
                .plan_id = context.plan_id,
                .intent_id = create.intent_id,
                .capability = capability,
                .project_id = create.project_id,
                .draft_id = c::DraftId::from_intent_id(kind, create.intent_id),
                .expected_portfolio_version = create.expected_portfolio_version,
                .committed_portfolio_version = create.expected_portfolio_version + 1,
                .draft_version = 1,
                .draft = create.draft,
                .risk = c::risk(capability),
                .confirmation = c::confirmation(capability),
                .planned_at = context.planned_at,
            });
}

}  // namespace built_in

// Fails with plan_invariant when the context belongs to another domain, when no planner is found,
// or when a module's planner returns a plan of another domain. An error returned by a planner
// itself is passed on unchanged.
std::expected<c::Plan, CoreError> plan(const c::Intent& intent, const PlanningContext& context,
                                       const DomainRegistry& registry) {
  const ContractDomain domain = intent.domain();
  if (context.domain.domain() != domain) return std::unexpected(CoreError::plan_invariant());
  // This planner wins over the registry's: when it exists, the registry is not consulted for the
  // domain, and its result is returned without the domain check below. evaluate_policy() looks up
  // policies in the same order.
  if (const DomainPlanner own = DomainRegistry::not_installed(domain).planner) {
    return own(intent, context);
  }
  // A domain whose module brings no planner cannot plan anything.
  const DomainPlanner planner = registry.module(domain).planner;
  if (planner == nullptr) return std::unexpected(CoreError::plan_invariant());
  auto planned = planner(intent, context);
  // A module's planner comes from the registry, so its answer is checked against the intent's
  // domain. The test on `planned` comes first because an error result holds no plan to ask.
  if (planned && planned->domain() != domain) return std::unexpected(CoreError::plan_invariant());
  return planned;
}

// Plans against the registry that domain_registry() returns; the overload above takes a different
// one.
std::expected<c::Plan, CoreError> plan(const c::Intent& intent, const PlanningContext& context) {
  return plan(intent, context, domain_registry());
}

// ---------------------------------------------------------------- effects

namespace {

// Each plan kind's effect: the plan's domain fields, in its order, without
// the identifiers, capability, risk, confirmation and planning time.

// day
c::day::CreateTaskEffect to_effect(const c::day::CreateTaskPlan& p) {
  // Designated initializers must follow the declaration order of the effect's members. A member
  // left out here still compiles and takes its default value, so a field added to both a plan and
  // its effect has to be added to the overload by hand.
  return {.task_id = p.task_id,
          .day_id = p.day_id,
          .title = p.title,
          .due_at = p.due_at,
          .recurrence = p.recurrence,
          .project_id = p.project_id};
}
// The expected revision is handed on as planned, without being compared with a current one here.
// The same holds for the other task changes below.
c::day::SetTaskStateEffect to_effect(const c::day::SetTaskStatePlan& p) {
  return {.task_id = p.task_id,
          .day_id = p.day_id,
          .expected_task_revision = p.expected_task_revision,
          .state = p.state};
}
c::day::SetTaskDueEffect to_effect(const c::day::SetTaskDuePlan& p) {
  return {.task_id = p.task_id,
          .day_id = p.day_id,
          .expected_task_revision = p.expected_task_revision,
          .due_at = p.due_at};
}
c::day::DeleteTaskEffect to_effect(const c::day::DeleteTaskPlan& p) {
  return {
      .task_id = p.task_id, .day_id = p.day_id, .expected_task_revision = p.expected_task_revision};
}
c::day::EditTaskEffect to_effect(const c::day::EditTaskPlan& p) {
  return {.task_id = p.task_id,
          .day_id = p.day_id,
          .expected_task_revision = p.expected_task_revision,
          .title = p.title,
          .due_at = p.due_at,
          .state = p.state,
          .recurrence = p.recurrence,
          .project_id = p.project_id};
}
// Carries the same four field names as the effect of SetTaskDuePlan. Only the effect's type tells
// a due time that fires from one that is being set, so the two overloads must not be merged.
c::day::FireTaskDueEffect to_effect(const c::day::FireTaskDuePlan& p) {
  return {.task_id = p.task_id,
          .day_id = p.day_id,
          .expected_task_revision = p.expected_task_revision,
          .due_at = p.due_at};
}

// calendar
c::calendar::SaveEventEffect to_effect(const c::calendar::SaveEventPlan& p) {
  return {.event = p.event, .span = p.span};
}
c::calendar::RemoveEventEffect to_effect(const c::calendar::RemoveEventPlan& p) {
  return {.uid = p.uid, .occurrence = p.occurrence, .span = p.span};
}

// projects
c::projects::CreateProjectEffect to_effect(const c::projects::CreateProjectPlan& p) {
  // Both versions come from the plan as they are. The committed one is not recomputed from the
  // expected one here, so the planner alone decides how they relate.
  return {.project_id = p.project_id,
          .expected_version = p.expected_version,
          .committed_version = p.committed_version,
          .name = p.name};
}
c::projects::SelectProjectEffect to_effect(const c::projects::SelectProjectPlan& p) {
  return {.project_id = p.project_id,
          .expected_version = p.expected_version,
          .committed_version = p.committed_version};
}
c::projects::CreateProjectRecordEffect to_effect(const c::projects::CreateProjectRecordPlan& p) {
  return {.record_id = p.record_id,
          .project_id = p.project_id,
          .kind = p.kind,
          .title = p.title,
          .due_at = p.due_at};
}
c::projects::ResolveProjectRecordEffect to_effect(const c::projects::ResolveProjectRecordPlan& p) {
  return {.record_id = p.record_id};
}
c::projects::RenameProjectEffect to_effect(const c::projects::RenameProjectPlan& p) {
  return {.project_id = p.project_id, .new_name = p.new_name};
}
c::projects::ArchiveProjectEffect to_effect(const c::projects::ArchiveProjectPlan& p) {
  return {.project_id = p.project_id};
}
c::projects::RestoreProjectEffect to_effect(const c::projects::RestoreProjectPlan& p) {
  return {.project_id = p.project_id};
}
c::projects::ExportProjectEffect to_effect(const c::projects::ExportProjectPlan& p) {
  return {.project_id = p.project_id, .path = p.path, .payload = p.payload};
}

// web
c::web::OpenWebLinkEffect to_effect(const c::web::OpenWebLinkPlan& p) {
  return {.link = p.link};
}
c::web::BrowserActionEffect to_effect(const c::web::BrowserActionPlan& p) {
  return {.request = p.request};
}
c::web::BridgeConnectEffect to_effect(const c::web::BridgeConnectPlan& p) {
  return {.max_seconds = p.max_seconds};
}
c::web::PageReadEffect to_effect(const c::web::PageReadPlan& p) {
  return {.tab = p.tab};
}

// machine
c::machine::OpenApplicationEffect to_effect(const c::machine::OpenApplicationPlan& p) {
  return {.application = p.application};
}
c::machine::SetVolumeEffect to_effect(const c::machine::SetVolumePlan& p) {
  return {.level = p.level};
}
// Opening, focusing and quitting an application each carry a single application field, so the
// return type is what separates the three actions.
c::machine::FocusWindowEffect to_effect(const c::machine::FocusWindowPlan& p) {
  return {.application = p.application};
}
c::machine::MediaControlEffect to_effect(const c::machine::MediaControlPlan& p) {
  return {.action = p.action};
}
c::machine::InsertTextEffect to_effect(const c::machine::InsertTextPlan& p) {
  return {.text = p.text, .target = p.target, .selection = p.selection};
}
c::machine::ActEffect to_effect(const c::machine::ActPlan& p) {
  return {.target = p.target,
          .element_runtime_id = p.element_runtime_id,
          .expected = p.expected,
          .act = p.act};
}
c::machine::FileOpenEffect to_effect(const c::machine::FileOpenPlan& p) {
  return {.path = p.path};
}
c::machine::FileOrganizeEffect to_effect(const c::machine::FileOrganizePlan& p) {
  return {.source = p.source, .destination = p.destination, .expected = p.expected};
}
// The artifact root only bounds where the planner may put the capture.
c::machine::ScreenCaptureEffect to_effect(const c::machine::ScreenCapturePlan& p) {
  return {.target = p.target, .artifact_path = p.artifact_path};
}
c::machine::SetSettingEffect to_effect(const c::machine::SetSettingPlan& p) {
  return {.setting = p.setting};
}
c::machine::SessionControlEffect to_effect(const c::machine::SessionControlPlan& p) {
  return {.action = p.action};
}
c::machine::QuitApplicationEffect to_effect(const c::machine::QuitApplicationPlan& p) {
  return {.application = p.application};
}

// code
c::coding::OpenTerminalEffect to_effect(const c::coding::OpenTerminalPlan& p) {
  return {.session_id = p.session_id, .root = p.root};
}
c::coding::CloseTerminalEffect to_effect(const c::coding::CloseTerminalPlan& p) {
  return {.session_id = p.session_id};
}
c::coding::CreateWorktreeEffect to_effect(const c::coding::CreateWorktreePlan& p) {
  return {.repo = p.repo, .name = p.name, .project_id = p.project_id};
}
c::coding::RemoveWorktreeEffect to_effect(const c::coding::RemoveWorktreePlan& p) {
  return {.repo = p.repo, .name = p.name};
}
c::coding::RunAgentEffect to_effect(const c::coding::RunAgentPlan& p) {
  return {.run_id = p.run_id,
          .repo = p.repo,
          .name = p.name,
          .goal = p.goal,
          .provider = p.provider,
          .owned = p.owned};
}
c::coding::VerifyAgentEffect to_effect(const c::coding::VerifyAgentPlan& p) {
  return {.repo = p.repo, .name = p.name, .command = p.command, .candidate = p.candidate};
}
// Names the candidate together with its verification, so the effect itself says which result is
// accepted, beyond the repository and name.
c::coding::AcceptAgentEffect to_effect(const c::coding::AcceptAgentPlan& p) {
  return {.repo = p.repo, .name = p.name, .candidate = p.candidate, .verification = p.verification};
}

// image, video
c::image::GenerateImageEffect to_effect(const c::image::GenerateImagePlan& p) {
  return {.prompt = p.prompt, .size = p.size};
}
c::video::GenerateVideoEffect to_effect(const c::video::GenerateVideoPlan& p) {
  return {.prompt = p.prompt, .duration = p.duration, .resolution = p.resolution};
}

// phone: a store write writes its record, a call places it.
c::phone::PhoneStoreWriteEffect to_effect(const c::phone::PhoneStoreWritePlan& p) {
  return {.event_id = p.event_id, .what = p.what};
}
c::phone::PhoneCallPlaceEffect to_effect(const c::phone::PhoneCallPlacePlan& p) {
  return {.target = p.target, .mission = p.mission};
}

// content: the effect owns a copy of the whole job.
c::content::PrepareEffect to_effect(const c::content::PreparePlan& p) {
  return {.job = p.job};
}

// work
c::work::ChangeEffect to_effect(const c::work::ChangePlan& p) {
  return {.work_id = p.work_id, .expected_revision = p.expected_revision, .change = p.change};
}

// The domain effect whose variant holds the effect of the plan's variant
// (the two variants list their kinds in the same order).
template <class Effect, class Variant>
Effect effect_of(const Variant& plan) {
  // Each alternative must have a to_effect() overload whose result converts to Effect, or the
  // visit does not compile. The overloads must also be declared above this template:
  // argument-dependent lookup searches the namespaces of the plan types, not this one, so an
  // overload placed further down would not be found. Naming Effect in the lambda gives every
  // branch the same return type, which std::visit requires.
  return std::visit([](const auto& held) { return Effect{to_effect(held)}; }, plan);
}

// Each domain's effect of its plan: the contracts' own derivation where
// they have one, else the effect of the plan's variant.
c::day::Effect domain_effect(const c::day::Plan& p) {
  return effect_of<c::day::Effect>(p.v);
}
c::calendar::Effect domain_effect(const c::calendar::Plan& p) {
  return effect_of<c::calendar::Effect>(p.v);
}
// The qualified call reaches the contracts' function, not the effect_for_plan() of this namespace,
// which takes the whole plan envelope. No to_effect() overloads are needed for a domain handled
// this way.
c::knowledge_memory::Effect domain_effect(const c::knowledge_memory::Plan& p) {
  return c::knowledge_memory::effect_for_plan(p);
}
c::projects::Effect domain_effect(const c::projects::Plan& p) {
  return effect_of<c::projects::Effect>(p.v);
}
c::communications_meetings::Effect domain_effect(const c::communications_meetings::Plan& p) {
  return c::communications_meetings::effect_for_plan(p);
}
c::automation_agents::Effect domain_effect(const c::automation_agents::Plan& p) {
  return c::automation_agents::effect_for_plan(p);
}
c::web::Effect domain_effect(const c::web::Plan& p) {
  return effect_of<c::web::Effect>(p.v);
}
c::machine::Effect domain_effect(const c::machine::Plan& p) {
  return effect_of<c::machine::Effect>(p.v);
}
c::coding::Effect domain_effect(const c::coding::Plan& p) {
  return effect_of<c::coding::Effect>(p.v);
}
c::image::Effect domain_effect(const c::image::Plan& p) {
  return effect_of<c::image::Effect>(p.v);
}
c::video::Effect domain_effect(const c::video::Plan& p) {
  return effect_of<c::video::Effect>(p.v);
}
c::phone::Effect domain_effect(const c::phone::Plan& p) {
  return effect_of<c::phone::Effect>(p.v);
}
// The social contracts name their derivation effect() rather than effect_for_plan(), but it fills
// the same role.
c::social::Effect domain_effect(const c::social::Plan& p) {
  return c::social::effect(p);
}
c::content::Effect domain_effect(const c::content::Plan& p) {
  return effect_of<c::content::Effect>(p.v);
}
c::work::Effect domain_effect(const c::work::Plan& p) {
  return effect_of<c::work::Effect>(p.v);
}

}  // namespace

// Derives the effect from the plan alone, without asking a registry. evaluate_policy() relies on
// this: it compares this effect's capability with the plan's, so a module's own builder has no say
// in that check. As in effect_of(), a new domain needs its domain_effect() overload above this
// point.
c::Effect derived_effect(const c::Plan& plan) {
  return std::visit([](const auto& held) { return c::Effect{domain_effect(held)}; }, plan.value());
}

// A module's builder replaces the derivation entirely and its result is returned as built. Unlike
// a missing planner, a missing builder is no error, since derived_effect() covers the plan's
// domains. The registry must be the one the plan was made with if a module's planner and builder
// are to match.
c::Effect effect_for_plan(const c::Plan& plan, const DomainRegistry& registry) {
  if (const DomainEffectBuilder builder = registry.module(plan.domain()).effect_builder) {
    return builder(plan);
  }
  return derived_effect(plan);
}

// Uses the registry from domain_registry(), as the two-argument plan() does, so the short forms of
// both steps agree on the modules.
c::Effect effect_for_plan(const c::Plan& plan) {
  return effect_for_plan(plan, domain_registry());
}

}  // namespace kova::core
