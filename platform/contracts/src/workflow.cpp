#include "kova/contracts/workflow.h"

#include <array>
#include <string>

#include "kova/contracts/text.h"

namespace kova::contracts::workflow {
namespace {

constexpr std::array<std::string_view, 8> kRunStateNames = {
    "ready",          "running",   "waitingUser", "waitingTime",
    "blockedUnknown", "completed", "failed",      "cancelled",
};

constexpr std::array<std::string_view, 7> kStepStateNames = {
    "pending", "waiting", "operationLinked", "completed", "failed", "unknown", "skipped",
};

template <class E, std::size_t N>
std::optional<E> from_name(const std::array<std::string_view, N>& names,
                           std::string_view text) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

bool step_count_fits(std::size_t count) noexcept {
  return count >= 1 && count <= kMaxWorkflowSteps;
}

}  // namespace

std::string_view validation_code(WorkflowError error) noexcept {
  switch (error) {
    case WorkflowError::VersionUnsupported:
      return "workflow.definition.version_unsupported";
    case WorkflowError::DefinitionEmpty:
      return "workflow.definition.empty";
    case WorkflowError::TooManySteps:
      return "workflow.definition.too_many_steps";
    case WorkflowError::OrdinalOutOfRange:
      return "workflow.step.ordinal_out_of_range";
    case WorkflowError::RevisionInvalid:
      return "workflow.revision_invalid";
    case WorkflowError::DecisionExpiredAtIssue:
      return "workflow.decision.expired_at_issue";
  }
  return "workflow.definition.empty";  // unreachable: every case is handled above
}

std::expected<AskText, WorkflowError> AskText::try_new(std::string text) {
  // Blank, padded and over-long texts are one refusal; control characters
  // are no part of the rule.
  auto checked = validate_trimmed(
      std::move(text), TrimmedRule{kAskMaxChars, ControlRule::Allowed, CheckOrder::TrimFirst});
  if (!checked) return std::unexpected(WorkflowError::DefinitionEmpty);
  return AskText(std::move(*checked));
}

std::expected<WorkflowDefinition, WorkflowError> WorkflowDefinition::try_new(
    Uuid definition_id, std::uint16_t version, std::vector<WorkflowStepDefinition> steps) {
  if (version != kWorkflowDefinitionVersion) {
    return std::unexpected(WorkflowError::VersionUnsupported);
  }
  if (!step_count_fits(steps.size())) return std::unexpected(WorkflowError::TooManySteps);
  return WorkflowDefinition(definition_id, version, std::move(steps));
}

std::string_view name(WorkflowRunState state) noexcept {
  return kRunStateNames[static_cast<std::size_t>(state)];
}

std::string_view name(WorkflowStepState state) noexcept {
  return kStepStateNames[static_cast<std::size_t>(state)];
}

std::optional<WorkflowRunState> run_state_from_name(std::string_view text) noexcept {
  return from_name<WorkflowRunState>(kRunStateNames, text);
}

std::optional<WorkflowStepState> step_state_from_name(std::string_view text) noexcept {
  return from_name<WorkflowStepState>(kStepStateNames, text);
}

bool is_terminal(WorkflowRunState state) noexcept {
  return state == WorkflowRunState::Completed || state == WorkflowRunState::Failed ||
         state == WorkflowRunState::Cancelled;
}

WorkflowRun::WorkflowRun(Uuid run_id, Uuid definition_id, std::uint16_t definition_version,
                         std::uint32_t revision, WorkflowRunState state,
                         WorkflowDefinition definition, Timestamp created_at, Timestamp updated_at,
                         std::vector<WorkflowRunStep> steps) noexcept
    : run_id_(run_id),
      definition_id_(definition_id),
      definition_version_(definition_version),
      revision_(revision),
      state_(state),
      definition_(std::move(definition)),
      created_at_(created_at),
      updated_at_(updated_at),
      steps_(std::move(steps)) {}

std::expected<WorkflowRun, WorkflowError> WorkflowRun::try_new(
    Uuid run_id, Uuid definition_id, std::uint16_t definition_version, std::uint32_t revision,
    WorkflowRunState state, WorkflowDefinition definition, Timestamp created_at,
    Timestamp updated_at, std::vector<WorkflowRunStep> steps) {
  if (definition_version != kWorkflowDefinitionVersion) {
    return std::unexpected(WorkflowError::VersionUnsupported);
  }
  // The revision comes before the step count: a run with revision 0 and
  // too many steps is reported as a bad revision.
  if (revision == 0) return std::unexpected(WorkflowError::RevisionInvalid);
  if (!step_count_fits(steps.size())) return std::unexpected(WorkflowError::TooManySteps);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].ordinal != i) return std::unexpected(WorkflowError::OrdinalOutOfRange);
  }
  return WorkflowRun(run_id, definition_id, definition_version, revision, state,
                     std::move(definition), created_at, updated_at, std::move(steps));
}

Uuid step_intent_id(const Uuid& run_id, std::uint8_t ordinal) {
  std::string name = "step/";
  name += std::to_string(ordinal);
  name += "/intent";
  return Uuid::new_v5(run_id, name);
}

Intent derive_step_intent(const Intent& template_intent, const Uuid& run_id, std::uint8_t ordinal) {
  Intent step = template_intent;
  step.set_intent_id(step_intent_id(run_id, ordinal));
  return step;
}

}  // namespace kova::contracts::workflow
