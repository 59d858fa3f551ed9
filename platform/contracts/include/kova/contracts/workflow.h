// Workflows: a short fixed sequence of steps that the assistant runs on the
// user's behalf (run an operation, observe a context source, wait for the
// user's answer, wait until a time), the run of such a definition with the
// state of each step, and the stable intent that every operation step of a
// run carries.
//
//   auto definition = WorkflowDefinition::try_new(id, kWorkflowDefinitionVersion,
//                                                 {WorkflowStepDefinition{...}, ...});
//   if (!definition) return display(definition.error());  // "workflow.definition.too_many_steps"
//   Intent step = derive_step_intent(template_intent, run_id, 3);
//   // step.intent_id() is the version-5 UUID of "step/3/intent" in run_id.
//
// The JSON form of a definition (kova/contracts/json/workflow.h) is
// {"definitionId", "version", "steps": [{"kind": ..., ...}, ...]}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::workflow {

// At most this many steps per definition and per run; ordinals 0 to 15.
inline constexpr std::size_t kMaxWorkflowSteps = 16;
// The only definition version this program runs.
inline constexpr std::uint16_t kWorkflowDefinitionVersion = 1;
// The longest question a "waitUser" step may put to the user, in characters.
inline constexpr std::uint32_t kAskMaxChars = 256;

// Every workflow validation failure, in this order.
enum class WorkflowError : std::uint8_t {
  VersionUnsupported,      // "workflow.definition.version_unsupported"
  DefinitionEmpty,         // "workflow.definition.empty": a bad "waitUser" ask text
  TooManySteps,            // "workflow.definition.too_many_steps": not 1 to 16 steps
  OrdinalOutOfRange,       // "workflow.step.ordinal_out_of_range"
  RevisionInvalid,         // "workflow.revision_invalid"
  DecisionExpiredAtIssue,  // "workflow.decision.expired_at_issue": issued by the gate code
};

[[nodiscard]] std::string_view validation_code(WorkflowError error) noexcept;

// The question a "waitUser" step puts to the user: not blank, equal to its
// trimmed form, at most 256 characters. Any break of the rule is
// DefinitionEmpty.
KOVA_VALIDATED_TEXT(AskText, WorkflowError);

// One step of a definition; its position in the definition is its ordinal.
struct WorkflowStepDefinition {
  // Runs the operation of `intent`, the template whose intent identifier
  // each run replaces (derive_step_intent).
  struct Operation {
    Intent intent;
    friend bool operator==(const Operation&, const Operation&) = default;
  };
  // Observes one kind of data from one source for one purpose.
  struct Observe {
    context::ObservationSource source;
    context::DataKind data_kind;
    context::ContextPurpose purpose;
    friend bool operator==(const Observe&, const Observe&) = default;
  };
  // Waits for the user's answer to `ask`.
  struct WaitUser {
    AskText ask;
    friend bool operator==(const WaitUser&, const WaitUser&) = default;
  };
  // Waits until the instant `until`.
  struct WaitTime {
    Timestamp until;
    friend bool operator==(const WaitTime&, const WaitTime&) = default;
  };

  std::variant<Operation, Observe, WaitUser, WaitTime> value;
  friend bool operator==(const WorkflowStepDefinition&, const WorkflowStepDefinition&) = default;
};

class WorkflowDefinition {
 public:
  // The definition, or VersionUnsupported when version is not 1, then
  // TooManySteps when there are no steps or more than 16. On refusal the
  // steps are dropped.
  [[nodiscard]] static std::expected<WorkflowDefinition, WorkflowError> try_new(
      Uuid definition_id, std::uint16_t version, std::vector<WorkflowStepDefinition> steps);

  [[nodiscard]] const Uuid& definition_id() const noexcept { return definition_id_; }
  [[nodiscard]] std::uint16_t version() const noexcept { return version_; }
  [[nodiscard]] const std::vector<WorkflowStepDefinition>& steps() const noexcept { return steps_; }
  friend bool operator==(const WorkflowDefinition&, const WorkflowDefinition&) = default;

 private:
  WorkflowDefinition(Uuid definition_id, std::uint16_t version,
                     std::vector<WorkflowStepDefinition> steps) noexcept
      : definition_id_(definition_id), version_(version), steps_(std::move(steps)) {}

  Uuid definition_id_;
  std::uint16_t version_;
  std::vector<WorkflowStepDefinition> steps_;
};

// The state of a run; the last three are terminal.
enum class WorkflowRunState : std::uint8_t {
  Ready,
  Running,
  WaitingUser,
  WaitingTime,
  BlockedUnknown,
  Completed,
  Failed,
  Cancelled,
};

enum class WorkflowStepState : std::uint8_t {
  Pending,
  Waiting,
  OperationLinked,
  Completed,
  Failed,
  Unknown,
  Skipped,
};

// The texts the store keeps ("ready", "waitingUser", "operationLinked", ...),
// and the value of a text (none for any other text).
[[nodiscard]] std::string_view name(WorkflowRunState state) noexcept;
[[nodiscard]] std::string_view name(WorkflowStepState state) noexcept;
[[nodiscard]] std::optional<WorkflowRunState> run_state_from_name(std::string_view text) noexcept;
[[nodiscard]] std::optional<WorkflowStepState> step_state_from_name(std::string_view text) noexcept;
[[nodiscard]] bool is_terminal(WorkflowRunState state) noexcept;

// The progress of one step of a run. The operation, intent and binding are
// present only from "operationLinked" on ("completed", "failed", "unknown"
// too); the store that keeps steps enforces that, this value does not.
struct WorkflowRunStep {
  std::uint8_t ordinal;
  WorkflowStepState state;
  std::optional<Uuid> operation_id;
  std::optional<Uuid> intent_id;
  std::optional<RequestBinding> request_binding;
  friend bool operator==(const WorkflowRunStep&, const WorkflowRunStep&) = default;
};

// One run of a definition, as built from the stored run and its steps.
class WorkflowRun {
 public:
  // The run, or the first failure of: definition_version not 1
  // (VersionUnsupported); revision 0 (RevisionInvalid); no steps or more
  // than 16 (TooManySteps); step ordinals not 0, 1, 2, ... in list order
  // (OrdinalOutOfRange). updated_at before created_at and the presence of
  // the step links are the store's to enforce and are not tested here.
  [[nodiscard]] static std::expected<WorkflowRun, WorkflowError> try_new(
      Uuid run_id, Uuid definition_id, std::uint16_t definition_version, std::uint32_t revision,
      WorkflowRunState state, WorkflowDefinition definition, Timestamp created_at,
      Timestamp updated_at, std::vector<WorkflowRunStep> steps);

  [[nodiscard]] const Uuid& run_id() const noexcept { return run_id_; }
  [[nodiscard]] const Uuid& definition_id() const noexcept { return definition_id_; }
  [[nodiscard]] std::uint16_t definition_version() const noexcept { return definition_version_; }
  [[nodiscard]] std::uint32_t revision() const noexcept { return revision_; }
  [[nodiscard]] WorkflowRunState state() const noexcept { return state_; }
  // The definition the run executes, held whole.
  [[nodiscard]] const WorkflowDefinition& definition() const noexcept { return definition_; }
  [[nodiscard]] Timestamp created_at() const noexcept { return created_at_; }
  [[nodiscard]] Timestamp updated_at() const noexcept { return updated_at_; }
  [[nodiscard]] const std::vector<WorkflowRunStep>& steps() const noexcept { return steps_; }
  friend bool operator==(const WorkflowRun&, const WorkflowRun&) = default;

 private:
  WorkflowRun(Uuid run_id, Uuid definition_id, std::uint16_t definition_version,
              std::uint32_t revision, WorkflowRunState state, WorkflowDefinition definition,
              Timestamp created_at, Timestamp updated_at,
              std::vector<WorkflowRunStep> steps) noexcept;

  Uuid run_id_;
  Uuid definition_id_;
  std::uint16_t definition_version_;
  std::uint32_t revision_;
  WorkflowRunState state_;
  WorkflowDefinition definition_;
  Timestamp created_at_;
  Timestamp updated_at_;
  std::vector<WorkflowRunStep> steps_;
};

// The intent identifier of step `ordinal` of run `run_id`: the version-5
// UUID of the name "step/<ordinal>/intent" (decimal, no leading zeros) in
// the namespace `run_id`.
[[nodiscard]] Uuid step_intent_id(const Uuid& run_id, std::uint8_t ordinal);

// A copy of `template_intent` (any domain and kind) whose intent identifier
// is step_intent_id(run_id, ordinal); every other member is kept, other
// identifiers it carries included. The same run, ordinal and template always
// give the same intent.
[[nodiscard]] Intent derive_step_intent(const Intent& template_intent, const Uuid& run_id,
                                        std::uint8_t ordinal);

}  // namespace kova::contracts::workflow
