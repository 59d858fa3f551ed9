#include "kova/projects/planning.h"

#include <utility>
#include <variant>

#include "kova/core/planner.h"

namespace kova::projects {
namespace {

namespace c = kova::contracts;
namespace p = kova::contracts::projects;
using types::CoreError;

constexpr c::RiskClass kRisk = c::RiskClass::LocalReversible;
constexpr c::ConfirmationRequirement kAsk = c::ConfirmationRequirement::NotRequired;

struct Planner {
  const PlanContext& at;

  std::expected<p::Plan, CoreError> operator()(const p::CreateProjectIntent& i) const {
    if (i.expected_version > core::kMaxExpectedPortfolioVersion) {
      return std::unexpected(CoreError::version_exhausted());
    }
    return p::Plan{p::CreateProjectPlan{
        at.operation_id, at.plan_id, i.intent_id, c::Capability::ProjectCreate, i.intent_id,
        i.expected_version, i.expected_version + 1, i.name, kRisk, kAsk, at.planned_at}};
  }
  std::expected<p::Plan, CoreError> operator()(const p::SelectProjectIntent& i) const {
    if (i.expected_version > core::kMaxExpectedPortfolioVersion) {
      return std::unexpected(CoreError::version_exhausted());
    }
    return p::Plan{p::SelectProjectPlan{
        at.operation_id, at.plan_id, i.intent_id, c::Capability::ProjectSelect, i.project_id,
        i.expected_version, i.expected_version + 1, kRisk, kAsk, at.planned_at}};
  }
  std::expected<p::Plan, CoreError> operator()(const p::CreateProjectRecordIntent& i) const {
    return p::Plan{p::CreateProjectRecordPlan{
        at.operation_id, at.plan_id, i.intent_id, c::Capability::ProjectRecordCreate, i.project_id,
        i.intent_id, i.kind, i.title, i.due_at, kRisk, kAsk, at.planned_at}};
  }
  std::expected<p::Plan, CoreError> operator()(const p::ResolveProjectRecordIntent& i) const {
    return p::Plan{p::ResolveProjectRecordPlan{at.operation_id, at.plan_id, i.intent_id,
                                               c::Capability::ProjectRecordResolve, i.record_id,
                                               kRisk, kAsk, at.planned_at}};
  }
  std::expected<p::Plan, CoreError> operator()(const p::RenameProjectIntent& i) const {
    return p::Plan{p::RenameProjectPlan{at.operation_id, at.plan_id, i.intent_id,
                                        c::Capability::ProjectRename, i.project_id, i.new_name,
                                        kRisk, kAsk, at.planned_at}};
  }
  std::expected<p::Plan, CoreError> operator()(const p::ArchiveProjectIntent& i) const {
    return p::Plan{p::ArchiveProjectPlan{at.operation_id, at.plan_id, i.intent_id,
                                         c::Capability::ProjectArchive, i.project_id, kRisk, kAsk,
                                         at.planned_at}};
  }
  std::expected<p::Plan, CoreError> operator()(const p::RestoreProjectIntent& i) const {
    return p::Plan{p::RestoreProjectPlan{at.operation_id, at.plan_id, i.intent_id,
                                         c::Capability::ProjectRestore, i.project_id, kRisk, kAsk,
                                         at.planned_at}};
  }
  std::expected<p::Plan, CoreError> operator()(const p::ExportProjectIntent& i) const {
    auto path = p::ExportFilePath::try_from_parts(i.project_id, i.intent_id, at.planned_at);
    if (!path) return std::unexpected(CoreError::plan_invariant());
    return p::Plan{p::ExportProjectPlan{at.operation_id, at.plan_id, i.intent_id,
                                        c::Capability::ProjectExport, i.project_id,
                                        std::move(*path), i.payload, kRisk, kAsk, at.planned_at}};
  }
};

struct EffectOf {
  p::Effect operator()(const p::CreateProjectPlan& plan) const {
    return p::Effect{p::CreateProjectEffect{plan.project_id, plan.expected_version,
                                            plan.committed_version, plan.name}};
  }
  p::Effect operator()(const p::SelectProjectPlan& plan) const {
    return p::Effect{
        p::SelectProjectEffect{plan.project_id, plan.expected_version, plan.committed_version}};
  }
  p::Effect operator()(const p::CreateProjectRecordPlan& plan) const {
    return p::Effect{p::CreateProjectRecordEffect{plan.record_id, plan.project_id, plan.kind,
                                                  plan.title, plan.due_at}};
  }
  p::Effect operator()(const p::ResolveProjectRecordPlan& plan) const {
    return p::Effect{p::ResolveProjectRecordEffect{plan.record_id}};
  }
  p::Effect operator()(const p::RenameProjectPlan& plan) const {
    return p::Effect{p::RenameProjectEffect{plan.project_id, plan.new_name}};
  }
  p::Effect operator()(const p::ArchiveProjectPlan& plan) const {
    return p::Effect{p::ArchiveProjectEffect{plan.project_id}};
  }
  p::Effect operator()(const p::RestoreProjectPlan& plan) const {
    return p::Effect{p::RestoreProjectEffect{plan.project_id}};
  }
  p::Effect operator()(const p::ExportProjectPlan& plan) const {
    return p::Effect{p::ExportProjectEffect{plan.project_id, plan.path, plan.payload}};
  }
};

}  // namespace

std::expected<p::Plan, CoreError> plan(const p::Intent& intent, const PlanContext& context) {
  return std::visit(Planner{context}, intent.v);
}

p::Effect effect_for_plan(const p::Plan& plan) {
  return std::visit(EffectOf{}, plan.v);
}

std::expected<c::Plan, CoreError> plan_projects_intent(const c::Intent& intent,
                                                       const core::PlanningContext& context) {
  const auto* project_intent = intent.as<p::Intent>();
  if (project_intent == nullptr || context.domain != c::ContractDomain::Projects) {
    return std::unexpected(CoreError::plan_invariant());
  }
  auto planned = plan(*project_intent, PlanContext{.planned_at = context.planned_at,
                                                   .operation_id = context.operation_id,
                                                   .plan_id = context.plan_id});
  if (!planned) return std::unexpected(planned.error());
  return c::Plan{std::move(*planned)};
}

c::Effect projects_effect(const c::Plan& plan) {
  if (const auto* project_plan = plan.as<p::Plan>()) {
    return c::Effect{effect_for_plan(*project_plan)};
  }
  return core::derived_effect(plan);
}

}  // namespace kova::projects
