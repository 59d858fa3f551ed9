/*
 * Decides whether a project plan may run without asking the user. `judge` unwraps a general plan
 * and hands a project plan to `evaluate_policy`, which lets the `Checks` visitor test the plan's
 * own fields and then tests its risk and confirmation. A plan of another domain, or one that fails
 * any of these tests, ends in the same `policy_denied` error, so a caller cannot tell the reasons
 * apart.
 */
#include "kova/projects/policy.h"

#include <variant>

#include "kova/core/planner.h"

namespace kova::projects {
namespace {

namespace c = kova::contracts;
namespace p = kova::contracts::projects;
using types::CoreError;

// The bound is tested first, so `expected + 1` is only computed for a version within the limit. A
// plan made at version 4 must commit exactly 5.
bool versions_hold(std::uint64_t expected, std::uint64_t committed) {
  return expected <= core::kMaxExpectedPortfolioVersion && committed == expected + 1;
}

// There is no catch-all overload, so a new kind of plan needs its own rule here before
// `std::visit` compiles.
struct Checks {
  bool operator()(const p::CreateProjectPlan& plan) const {
    return plan.capability == c::Capability::ProjectCreate && plan.project_id == plan.intent_id &&
           versions_hold(plan.expected_version, plan.committed_version);
  }
  bool operator()(const p::SelectProjectPlan& plan) const {
    return plan.capability == c::Capability::ProjectSelect &&
           versions_hold(plan.expected_version, plan.committed_version);
  }
  bool operator()(const p::CreateProjectRecordPlan& plan) const {
    return plan.capability == c::Capability::ProjectRecordCreate &&
           plan.record_id == plan.intent_id;
  }
  bool operator()(const p::ResolveProjectRecordPlan& plan) const {
    return plan.capability == c::Capability::ProjectRecordResolve;
  }
  bool operator()(const p::RenameProjectPlan& plan) const {
    return plan.capability == c::Capability::ProjectRename;
  }
  bool operator()(const p::ArchiveProjectPlan& plan) const {
    return plan.capability == c::Capability::ProjectArchive;
  }
  bool operator()(const p::RestoreProjectPlan& plan) const {
    return plan.capability == c::Capability::ProjectRestore;
  }
  // The path is rebuilt from the plan's own parts and compared as text, so a plan cannot name a
  // different export file. Parts that give no path deny the plan.
  bool operator()(const p::ExportProjectPlan& plan) const {
    const auto path =
        p::ExportFilePath::try_from_parts(plan.project_id, plan.intent_id, plan.planned_at);
    return plan.capability == c::Capability::ProjectExport && path &&
           path->str() == plan.path.str();
  }
};

}  // namespace

core::PolicyEvaluation evaluate_policy(const p::Plan& plan) {
  if (!std::visit(Checks{}, plan.v) || plan.risk() != c::RiskClass::LocalReversible ||
      plan.confirmation() != c::ConfirmationRequirement::NotRequired) {
    return std::unexpected(CoreError::policy_denied());
  }
  return core::PolicyDecision{c::RiskClass::LocalReversible,
                              c::ConfirmationRequirement::NotRequired};
}

core::PolicyEvaluation judge(const c::Plan& plan) {
  const auto* project_plan = plan.as<p::Plan>();
  if (project_plan == nullptr) return std::unexpected(CoreError::policy_denied());
  return evaluate_policy(*project_plan);
}

}  // namespace kova::projects
