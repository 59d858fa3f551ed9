// Day-task contracts: the intents, plans, effects, evidence, projections and
// observed entity of the six day-task capabilities, and the rules that tie
// them together when an operation finishes.
//
// A typed request to create a task becomes a CreateTaskIntent; the planner
// picks the day and the task identifier and makes a CreateTaskPlan, whose
// CreateTaskEffect the day-task store executes. The store records a
// TaskCreatedV4Evidence whose "after" task the engine checks:
//
//   day::Effect effect{day::CreateTaskEffect{...}};
//   if (!effect.matches_evidence(evidence)) return evidence_mismatch();
//   day::Projection proof{*evidence.proof_projection()};
//
// Revisions: a created task has revision 0 and every accepted mutation raises
// it by exactly one. A mutation naming expected revision R proves itself only
// when the evidence's "before" has R and its "after" R + 1, so R above
// 2^53 - 2 never matches. The matching rules are pure: they answer true or
// false and never fail; an optional value equals another only when both are
// absent or both are present and equal.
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

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::day {

// ---------------------------------------------------------------- values

enum class TaskState : std::uint8_t { Open, Completed };     // "open", "completed"
enum class TaskRecurrence : std::uint8_t { Daily, Weekly };  // "daily", "weekly"

// "open" or "completed": the JSON and binding text of a state.
[[nodiscard]] std::string_view text(TaskState state) noexcept;
// "daily" or "weekly".
[[nodiscard]] std::string_view text(TaskRecurrence recurrence) noexcept;

// A task title: 1 to 300 characters whose first and last characters are not
// white space; inner white space, line breaks and control characters are
// kept as given. Refusals: "day.task.title_too_long" (more than 300
// characters, whatever else is wrong, carrying {300, 301}), else
// "day.task.title_empty", else "day.task.title_not_canonical".
KOVA_VALIDATED_TEXT(TaskTitle, ProtocolError);

// The state of one task. Two projections are equal when all 13 fields are.
struct TaskProjection {
  TaskId task_id;
  CivilDate day_id;
  TaskTitle title;
  std::optional<Timestamp> due_at;  // written null when absent
  TaskState state = TaskState::Open;
  std::uint64_t task_revision = 0;  // a safe integer
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<Timestamp> completed_at;     // written null
  std::optional<Timestamp> due_fired_at;     // written null
  std::optional<TaskRecurrence> recurrence;  // left out when absent
  std::optional<Uuid> project_id;            // left out when absent
  std::optional<Timestamp> removed_at;       // left out when absent
  friend bool operator==(const TaskProjection&, const TaskProjection&) = default;
};

// The state of one day: its revision and its tasks in the store's order.
struct DayProjection {
  CivilDate day_id;
  std::uint64_t revision = 0;
  std::vector<TaskProjection> tasks;
  friend bool operator==(const DayProjection&, const DayProjection&) = default;
};

// The task after an operation and the day's revision after it.
struct TaskProofProjection {
  TaskProjection task;
  std::uint64_t day_revision = 0;
  friend bool operator==(const TaskProofProjection&, const TaskProofProjection&) = default;
};

// ---------------------------------------------------------------- observed entity

// The task an evidence reports on: {"kind": "task", "id": <task id>}.
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, TaskId);
  Kind v;

  [[nodiscard]] const TaskId& task_id() const noexcept { return std::get<0>(v); }
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// ---------------------------------------------------------------- projections

// Variant 0, kind "day": written only (the reader knows "dayTask" alone).
// Variant 1, kind "dayTask": the proof of one task.
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, DayProjection, TaskProofProjection);
  Kind v;

  // A "dayTask" projection contains the task whose id it shows; a "day"
  // projection any task of its list, removed tasks included.
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// ---------------------------------------------------------------- intents

struct CreateTaskIntent {
  Uuid intent_id;
  TaskTitle title;
  std::optional<Timestamp> due_at;           // written null
  std::optional<TaskRecurrence> recurrence;  // left out when absent
  std::optional<Uuid> project_id;            // left out when absent
  friend bool operator==(const CreateTaskIntent&, const CreateTaskIntent&) = default;
};
struct SetTaskStateIntent {
  Uuid intent_id;
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  TaskState state = TaskState::Open;
  friend bool operator==(const SetTaskStateIntent&, const SetTaskStateIntent&) = default;
};
struct SetTaskDueIntent {
  Uuid intent_id;
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  std::optional<Timestamp> due_at;  // none clears the due time; written null
  friend bool operator==(const SetTaskDueIntent&, const SetTaskDueIntent&) = default;
};
struct DeleteTaskIntent {
  Uuid intent_id;
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  friend bool operator==(const DeleteTaskIntent&, const DeleteTaskIntent&) = default;
};
// Every field is written, absent values as null. Without an expected
// revision the edit creates the task.
struct EditTaskIntent {
  Uuid intent_id;
  TaskId task_id;
  CivilDate day_id;
  std::optional<std::uint64_t> expected_task_revision;
  TaskTitle title;
  std::optional<Timestamp> due_at;
  TaskState state = TaskState::Open;
  std::optional<TaskRecurrence> recurrence;
  std::optional<Uuid> project_id;
  friend bool operator==(const EditTaskIntent&, const EditTaskIntent&) = default;
};
struct FireTaskDueIntent {
  Uuid intent_id;
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  Timestamp due_at;  // the due time that fires
  friend bool operator==(const FireTaskDueIntent&, const FireTaskDueIntent&) = default;
};

// Variants in capability order: create, state set, due set, delete, edit,
// due fire; the plans and effects follow the same order.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, CreateTaskIntent, SetTaskStateIntent, SetTaskDueIntent,
                        DeleteTaskIntent, EditTaskIntent, FireTaskDueIntent);
  Kind v;

  [[nodiscard]] const Uuid& intent_id() const noexcept;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// ---------------------------------------------------------------- plans

// Every plan begins with operation_id, plan_id, intent_id, capability and
// ends with risk, confirmation, planned_at around its effect's fields.
KOVA_CONTRACT_PLAN_OF(CreateTaskPlan, Capability::DayTaskCreate, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, TaskId task_id;
                      CivilDate day_id; TaskTitle title; std::optional<Timestamp> due_at;
                      std::optional<TaskRecurrence> recurrence; std::optional<Uuid> project_id;);
KOVA_CONTRACT_PLAN_OF(SetTaskStatePlan, Capability::DayTaskStateSet, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, TaskId task_id;
                      CivilDate day_id; std::uint64_t expected_task_revision = 0;
                      TaskState state = TaskState::Open;);
KOVA_CONTRACT_PLAN_OF(SetTaskDuePlan, Capability::DayTaskDueSet, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, TaskId task_id;
                      CivilDate day_id; std::uint64_t expected_task_revision = 0;
                      std::optional<Timestamp> due_at;);
KOVA_CONTRACT_PLAN_OF(DeleteTaskPlan, Capability::DayTaskDelete, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, TaskId task_id;
                      CivilDate day_id; std::uint64_t expected_task_revision = 0;);
KOVA_CONTRACT_PLAN_OF(EditTaskPlan, Capability::DayTaskEdit, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, TaskId task_id;
                      CivilDate day_id; std::optional<std::uint64_t> expected_task_revision;
                      TaskTitle title; std::optional<Timestamp> due_at;
                      TaskState state = TaskState::Open; std::optional<TaskRecurrence> recurrence;
                      std::optional<Uuid> project_id;);
KOVA_CONTRACT_PLAN_OF(FireTaskDuePlan, Capability::DayTaskDueFire, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, TaskId task_id;
                      CivilDate day_id; std::uint64_t expected_task_revision = 0;
                      Timestamp due_at;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, CreateTaskPlan, SetTaskStatePlan, SetTaskDuePlan, DeleteTaskPlan,
                        EditTaskPlan, FireTaskDuePlan);
  Kind v;

  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& plan_id() const noexcept;
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  [[nodiscard]] Capability capability() const noexcept;
  [[nodiscard]] RiskClass risk() const noexcept;
  [[nodiscard]] ConfirmationRequirement confirmation() const noexcept;
  [[nodiscard]] Timestamp planned_at() const noexcept;

  // The request binding: the creation through
  // RequestBinding::for_create_task; the others over their identifier, the
  // intent, task, day and expected revision ("0" for an edit without one),
  // then the state, the due time ("null" when cleared), the empty text
  // (delete) or the edit array text.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// The edit array text that "day.task.edit" binds, written by hand:
// [revision or null,"title",due or null,"state",recurrence or null,project or null].
[[nodiscard]] std::string edit_binding_array(std::optional<std::uint64_t> expected_task_revision,
                                             const TaskTitle& title,
                                             std::optional<Timestamp> due_at, TaskState state,
                                             std::optional<TaskRecurrence> recurrence,
                                             const std::optional<Uuid>& project_id);

// ---------------------------------------------------------------- effects

struct CreateTaskEffect {
  TaskId task_id;
  CivilDate day_id;
  TaskTitle title;
  std::optional<Timestamp> due_at;
  std::optional<TaskRecurrence> recurrence;
  std::optional<Uuid> project_id;
  friend bool operator==(const CreateTaskEffect&, const CreateTaskEffect&) = default;
};
struct SetTaskStateEffect {
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  TaskState state = TaskState::Open;
  friend bool operator==(const SetTaskStateEffect&, const SetTaskStateEffect&) = default;
};
struct SetTaskDueEffect {
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  std::optional<Timestamp> due_at;
  friend bool operator==(const SetTaskDueEffect&, const SetTaskDueEffect&) = default;
};
struct DeleteTaskEffect {
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  friend bool operator==(const DeleteTaskEffect&, const DeleteTaskEffect&) = default;
};
struct EditTaskEffect {
  TaskId task_id;
  CivilDate day_id;
  std::optional<std::uint64_t> expected_task_revision;
  TaskTitle title;
  std::optional<Timestamp> due_at;
  TaskState state = TaskState::Open;
  std::optional<TaskRecurrence> recurrence;
  std::optional<Uuid> project_id;
  friend bool operator==(const EditTaskEffect&, const EditTaskEffect&) = default;
};
struct FireTaskDueEffect {
  TaskId task_id;
  CivilDate day_id;
  std::uint64_t expected_task_revision = 0;
  Timestamp due_at;
  friend bool operator==(const FireTaskDueEffect&, const FireTaskDueEffect&) = default;
};

struct Evidence;

struct Effect {
  KOVA_COMPILED_VARIANT(Kind, CreateTaskEffect, SetTaskStateEffect, SetTaskDueEffect,
                        DeleteTaskEffect, EditTaskEffect, FireTaskDueEffect);
  Kind v;

  // The capability whose kind the effect bears.
  [[nodiscard]] Capability capability() const noexcept;
  // Whether the evidence is the observation of this effect.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// ---------------------------------------------------------------- evidence

// The earlier creation form: the created task and the whole day. Written
// only; it comes from evidence recorded in that form.
KOVA_CONTRACT_EVIDENCE(LegacyTaskCreatedEvidence, TaskProjection task; DayProjection day;);
// The current creation form: no "before" for a new task (written null).
KOVA_CONTRACT_EVIDENCE(TaskCreatedV4Evidence, std::optional<TaskProjection> before;
                       TaskProjection after; std::uint64_t day_revision = 0;);
KOVA_CONTRACT_EVIDENCE(TaskMutationEvidence, TaskProjection before; TaskProjection after;
                       std::uint64_t day_revision = 0;);

// Seven variants, six kinds: 0 the earlier and 1 the current "dayTaskCreated";
// 2 to 6 "dayTaskStateSet", "dayTaskDueSet", "dayTaskDelete", "dayTaskEdit",
// "dayTaskDueFire", each a TaskMutationEvidence.
struct Evidence {
  enum Index : std::size_t {
    kLegacyCreated,
    kCreated,
    kStateSet,
    kDueSet,
    kDelete,
    kEdit,
    kDueFire,
  };

  std::variant<LegacyTaskCreatedEvidence, TaskCreatedV4Evidence, TaskMutationEvidence,
               TaskMutationEvidence, TaskMutationEvidence, TaskMutationEvidence,
               TaskMutationEvidence>
      v;

  [[nodiscard]] const Uuid& evidence_id() const noexcept;
  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& effect_id() const noexcept;
  [[nodiscard]] Timestamp observed_at() const noexcept;

  // The task proof {after, dayRevision}; none for the earlier creation form.
  [[nodiscard]] std::optional<TaskProofProjection> proof_projection() const;
  // Whether the projection is the one this evidence proves: a "day"
  // projection equal to the earlier form's day, else a "dayTask" projection
  // equal to the proof.
  [[nodiscard]] bool matches_projection(const Projection& projection) const;
  // The task reported on: the earlier form's task, else the after-task.
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

}  // namespace kova::contracts::day
