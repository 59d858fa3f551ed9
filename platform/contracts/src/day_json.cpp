// The JSON declarations of the day-task contracts.
#include "kova/contracts/json/day.h"
#include "record_headers_json.h"

namespace day = kova::contracts::day;
namespace cc = kova::contracts::codec;
using kova::contracts::record_headers::evidence_fields;
using kova::contracts::record_headers::plan_fields;

namespace kova::json {

namespace {

// The six kinds of the intents, plans and effects, in capability order.
template <auto Member>
constexpr auto capability_variants() {
  // Each number is the position of an alternative in the variant, and the first string is the tag
  // that stands for it in JSON. Intent, Plan and Effect share this table, so the three variants
  // must keep one order, which is also the order of the table in Effect::capability. A swap in
  // only one of them would write a payload under the wrong tag.
  return json::variants<Member>(
      newtype<0>("dayTaskCreate", "DayTaskCreate"),
      newtype<1>("dayTaskStateSet", "DayTaskStateSet"),
      newtype<2>("dayTaskDueSet", "DayTaskDueSet"), newtype<3>("dayTaskDelete", "DayTaskDelete"),
      newtype<4>("dayTaskEdit", "DayTaskEdit"), newtype<5>("dayTaskDueFire", "DayTaskDueFire"));
}

}  // namespace

// The names are the same words that text returns for a state. Change both together, or the JSON
// and the request bindings will spell one state in two ways.
template <>
struct Describe<day::TaskState> {
  static constexpr std::string_view name = "TaskState";
  static constexpr auto names = std::to_array<std::string_view>({"open", "completed"});
  // No source takes a state by its position; text names the number's type too.
  static constexpr bool numbers_typed_in_text = true;
};

// As with the state, these words must agree with text, which feeds them to the binding of an edit.
template <>
struct Describe<day::TaskRecurrence> {
  static constexpr std::string_view name = "TaskRecurrence";
  static constexpr auto names = std::to_array<std::string_view>({"daily", "weekly"});
};

// ---------------------------------------------------------------- projections

// dueAt and completedAt are written null and need their array elements;
// the last four may end the array.
template <>
struct Describe<day::TaskProjection> {
  using T = day::TaskProjection;
  static constexpr std::string_view name = "TaskProjection";
  // The order of the fields matters as well as their names, since a task may also be read from an
  // array by position. A new field therefore belongs at the end, and must be one that may be
  // missing if shorter arrays are to stay readable. Of the last four, dueFiredAt is the only one
  // without skip_if_none: an unfired task shows it as null, while recurrence, projectId and
  // removedAt are left out when they have no value.
  static constexpr auto fields = json::fields(
      req<&T::task_id>("taskId"), req<&T::day_id>("dayId"), req<&T::title>("title"),
      opt<&T::due_at>("dueAt"), req<&T::state>("state"),
      req<&T::task_revision, cc::TaskRevision>("taskRevision"), req<&T::created_at>("createdAt"),
      req<&T::updated_at>("updatedAt"), opt<&T::completed_at>("completedAt"),
      dflt<&T::due_fired_at>("dueFiredAt"), dflt<&T::recurrence>("recurrence", skip_if_none),
      dflt<&T::project_id>("projectId", skip_if_none),
      dflt<&T::removed_at>("removedAt", skip_if_none));
};

// The form that legacy creation evidence carries and is matched against: every task of the day
// under one revision. The tasks are required, so a day without tasks still needs its empty list.
template <>
struct Describe<day::DayProjection> {
  using T = day::DayProjection;
  static constexpr std::string_view name = "DayProjection";
  static constexpr auto fields =
      json::fields(req<&T::day_id>("dayId"), req<&T::revision, cc::ProjectionRevision>("revision"),
                   req<&T::tasks>("tasks"));
};

// One task with the revision of its day. Evidence::proof_projection builds this from the
// after-task, and matches_projection compares it field for field, so both members take part in the
// proof.
template <>
struct Describe<day::TaskProofProjection> {
  using T = day::TaskProofProjection;
  static constexpr std::string_view name = "TaskProofProjection";
  static constexpr auto fields = json::fields(
      req<&T::task>("task"), req<&T::day_revision, cc::ProjectionRevision>("dayRevision"));
};

// Written as an object with the tag under "kind" and the identifier under "id", whereas the other
// tagged types here put their content under "payload".
template <>
struct Describe<day::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  static constexpr auto variants =
      json::variants<&day::ObservedEntity::v>(newtype<0>("task", "Task"));
};

template <>
struct Describe<day::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // A whole day can be written but not read back: only "dayTask" is accepted on input. The
  // positions must follow the variant, with the day first.
  static constexpr auto variants = json::variants<&day::Projection::v>(
      newtype<0>("day", "Day").write_only(), newtype<1>("dayTask", "DayTask"));
};

// ---------------------------------------------------------------- intents

template <>
struct Describe<day::CreateTaskIntent> {
  using T = day::CreateTaskIntent;
  // The intent names neither a task nor a day; both first appear in the plan. The due time must be
  // given, if only as null, while recurrence and project may be missing.
  static constexpr std::string_view name = "CreateTaskIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"), req<&T::title>("title"),
      opt<&T::due_at>("dueAt"), dflt<&T::recurrence>("recurrence", skip_if_none),
      dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<day::SetTaskStateIntent> {
  using T = day::SetTaskStateIntent;
  static constexpr std::string_view name = "SetTaskStateIntent";
  // Read from a parsed intent as from a buffered one: a surplus element is
  // refused by the field count.
  static constexpr bool surplus_counted = true;
  // The task identifier, the day and the expected revision together pin the state the caller saw.
  // They pass unchanged in meaning to the plan and the effect, where matches holds the before-task
  // to them.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                   req<&T::state>("state"));
};

template <>
struct Describe<day::SetTaskDueIntent> {
  using T = day::SetTaskDueIntent;
  static constexpr std::string_view name = "SetTaskDueIntent";
  // Read from a parsed intent as from a buffered one: a surplus element is
  // refused by the field count.
  static constexpr bool surplus_counted = true;
  // A null dueAt is a real request, to clear the due time, so the field cannot simply be
  // forgotten: it has to be present.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                   opt<&T::due_at>("dueAt"));
};

template <>
struct Describe<day::DeleteTaskIntent> {
  using T = day::DeleteTaskIntent;
  static constexpr std::string_view name = "DeleteTaskIntent";
  // Read from a parsed intent as from a buffered one: a surplus element is
  // refused by the field count.
  static constexpr bool surplus_counted = true;
  // Carries only what identifies the task and its revision. The time of removal is not requested
  // here; matches takes it from the observation.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"));
};

template <>
struct Describe<day::EditTaskIntent> {
  using T = day::EditTaskIntent;
  static constexpr std::string_view name = "EditTaskIntent";
  // An edit states the complete new content, not a set of changes. That is why recurrence and
  // projectId are declared with opt here and not with dflt as in the create intent: null removes
  // the value from the task, so leaving it out must not pass for that. A null expectedTaskRevision
  // asks for a new task, and the Optional codec lets the revision rules apply only when there is a
  // number.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
      req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
      opt<&T::expected_task_revision, cc::Optional<cc::TaskRevision>>("expectedTaskRevision"),
      req<&T::title>("title"), opt<&T::due_at>("dueAt"), req<&T::state>("state"),
      opt<&T::recurrence>("recurrence"), opt<&T::project_id>("projectId"));
};

template <>
struct Describe<day::FireTaskDueIntent> {
  using T = day::FireTaskDueIntent;
  static constexpr std::string_view name = "FireTaskDueIntent";
  // Read from a parsed intent as from a buffered one: a surplus element is
  // refused by the field count.
  static constexpr bool surplus_counted = true;
  // The due time is required, unlike in the intent that sets it: a task without a due time cannot
  // fire, and the value given must equal the one the task holds.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                   req<&T::due_at>("dueAt"));
};

template <>
struct Describe<day::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // The tag comes from the shared table, so an intent, its plan and its effect carry the same
  // "kind".
  static constexpr auto variants = capability_variants<&day::Intent::v>();
};

// ---------------------------------------------------------------- plans

template <>
struct Describe<day::CreateTaskPlan> {
  using T = day::CreateTaskPlan;
  static constexpr std::string_view name = "CreateTaskPlan";
  // plan_fields supplies the members common to the plans, such as the intent identifier and
  // planning time that the binding reads; only the members particular to this plan are listed. The
  // task and the day are settled by now and therefore required.
  static constexpr auto fields =
      plan_fields<T>(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"), req<&T::title>("title"),
                     opt<&T::due_at>("dueAt"), dflt<&T::recurrence>("recurrence", skip_if_none),
                     dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<day::SetTaskStatePlan> {
  using T = day::SetTaskStatePlan;
  static constexpr std::string_view name = "SetTaskStatePlan";
  // The binding of this plan digests the state by its text and the revision by its number, so the
  // values read here decide the binding that is computed.
  static constexpr auto fields =
      plan_fields<T>(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                     req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                     req<&T::state>("state"));
};

template <>
struct Describe<day::SetTaskDuePlan> {
  using T = day::SetTaskDuePlan;
  static constexpr std::string_view name = "SetTaskDuePlan";
  // A null due time reaches the binding as the word null, which keeps a plan that clears the time
  // distinct from one that sets it.
  static constexpr auto fields =
      plan_fields<T>(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                     req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                     opt<&T::due_at>("dueAt"));
};

template <>
struct Describe<day::DeleteTaskPlan> {
  using T = day::DeleteTaskPlan;
  static constexpr std::string_view name = "DeleteTaskPlan";
  // No member beyond the shared identity is needed, since a delete has nothing to choose.
  static constexpr auto fields =
      plan_fields<T>(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                     req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"));
};

template <>
struct Describe<day::EditTaskPlan> {
  using T = day::EditTaskPlan;
  static constexpr std::string_view name = "EditTaskPlan";
  // The members follow the edit intent, including the nullable revision. The array built by
  // edit_binding_array covers the same values from the revision to the project, so a member added
  // here without one there would not influence the binding.
  static constexpr auto fields = plan_fields<T>(
      req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
      opt<&T::expected_task_revision, cc::Optional<cc::TaskRevision>>("expectedTaskRevision"),
      req<&T::title>("title"), opt<&T::due_at>("dueAt"), req<&T::state>("state"),
      opt<&T::recurrence>("recurrence"), opt<&T::project_id>("projectId"));
};

template <>
struct Describe<day::FireTaskDuePlan> {
  using T = day::FireTaskDuePlan;
  static constexpr std::string_view name = "FireTaskDuePlan";
  // The due time is required and becomes the last field of the binding, so firings for two
  // different due times have different bindings.
  static constexpr auto fields =
      plan_fields<T>(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                     req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                     req<&T::due_at>("dueAt"));
};

template <>
struct Describe<day::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // Uses the same table as the intents; a plan kind missing from it could not be given a tag.
  static constexpr auto variants = capability_variants<&day::Plan::v>();
};

// ---------------------------------------------------------------- effects

template <>
struct Describe<day::CreateTaskEffect> {
  using T = day::CreateTaskEffect;
  static constexpr std::string_view name = "CreateTaskEffect";
  // An effect holds only what the evidence is checked against. The intent identifier and the
  // planning time stay behind in the plan, so the fields are listed with json::fields and without
  // the shared plan header.
  static constexpr auto fields =
      json::fields(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"), req<&T::title>("title"),
                   opt<&T::due_at>("dueAt"), dflt<&T::recurrence>("recurrence", skip_if_none),
                   dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<day::SetTaskStateEffect> {
  using T = day::SetTaskStateEffect;
  static constexpr std::string_view name = "SetTaskStateEffect";
  // The effect does not say when the task was completed. For a completed state, matches takes that
  // time from the evidence.
  static constexpr auto fields =
      json::fields(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                   req<&T::state>("state"));
};

template <>
struct Describe<day::SetTaskDueEffect> {
  using T = day::SetTaskDueEffect;
  static constexpr std::string_view name = "SetTaskDueEffect";
  // After an effect with a null due time, the evidence must show a task without a due time and
  // without a fired mark.
  static constexpr auto fields =
      json::fields(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                   opt<&T::due_at>("dueAt"));
};

template <>
struct Describe<day::DeleteTaskEffect> {
  using T = day::DeleteTaskEffect;
  static constexpr std::string_view name = "DeleteTaskEffect";
  // These three values are the whole claim of a delete; that the other fields stayed as they were
  // is checked between the two tasks in the evidence.
  static constexpr auto fields =
      json::fields(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"));
};

template <>
struct Describe<day::EditTaskEffect> {
  using T = day::EditTaskEffect;
  static constexpr std::string_view name = "EditTaskEffect";
  // The nullable revision chooses the rule in matches: null is held against creation evidence, a
  // number against edit evidence with that revision before the change.
  static constexpr auto fields = json::fields(
      req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
      opt<&T::expected_task_revision, cc::Optional<cc::TaskRevision>>("expectedTaskRevision"),
      req<&T::title>("title"), opt<&T::due_at>("dueAt"), req<&T::state>("state"),
      opt<&T::recurrence>("recurrence"), opt<&T::project_id>("projectId"));
};

template <>
struct Describe<day::FireTaskDueEffect> {
  using T = day::FireTaskDueEffect;
  static constexpr std::string_view name = "FireTaskDueEffect";
  // The due time is compared with the task both before and after the firing, which is why it may
  // not be null.
  static constexpr auto fields =
      json::fields(req<&T::task_id>("taskId"), req<&T::day_id>("dayId"),
                   req<&T::expected_task_revision, cc::TaskRevision>("expectedTaskRevision"),
                   req<&T::due_at>("dueAt"));
};

template <>
struct Describe<day::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // The position of the alternative gives the tag here and the capability in Effect::capability,
  // so the two tables must agree.
  static constexpr auto variants = capability_variants<&day::Effect::v>();
};

// ---------------------------------------------------------------- evidence

template <>
struct Describe<day::LegacyTaskCreatedEvidence> {
  using T = day::LegacyTaskCreatedEvidence;
  static constexpr std::string_view name = "LegacyTaskCreatedEvidence";
  // Has no before-task and no separate day revision: the day it carries has its own. The time of
  // observation is not listed because evidence_fields brings the shared members.
  static constexpr auto fields = evidence_fields<T>(req<&T::task>("task"), req<&T::day>("day"));
};

// "before" is written null for a new task and needs its array element.
template <>
struct Describe<day::TaskCreatedV4Evidence> {
  using T = day::TaskCreatedV4Evidence;
  static constexpr std::string_view name = "TaskCreatedV4Evidence";
  // The before-task may be null but must be stated. A creation rule refuses evidence where it has
  // a value, so reading one is possible without it proving anything.
  static constexpr auto fields =
      evidence_fields<T>(opt<&T::before>("before"), req<&T::after>("after"),
                         req<&T::day_revision, cc::ProjectionRevision>("dayRevision"));
};

template <>
struct Describe<day::TaskMutationEvidence> {
  using T = day::TaskMutationEvidence;
  static constexpr std::string_view name = "TaskMutationEvidence";
  // Here the before-task is required, because the rules for a change compare both sides. State,
  // due, delete, edit and due-fire evidence share this form, and only the tag in the enclosing
  // evidence tells them apart.
  static constexpr auto fields =
      evidence_fields<T>(req<&T::before>("before"), req<&T::after>("after"),
                         req<&T::day_revision, cc::ProjectionRevision>("dayRevision"));
};

// Two variants share "dayTaskCreated": the earlier form is written only.
template <>
struct Describe<day::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // When read, "dayTaskCreated" gives the form at position 1, since the one at 0 is never read.
  // Positions 2 to 6 hold the same type, so an exchanged number would still compile but turn, say,
  // a delete into an edit; mutation relies on these positions to refuse evidence of the wrong
  // kind.
  static constexpr auto variants = json::variants<&day::Evidence::v>(
      newtype<0>("dayTaskCreated", "LegacyTaskCreated").write_only(),
      newtype<1>("dayTaskCreated", "DayTaskCreated"),
      newtype<2>("dayTaskStateSet", "DayTaskStateSet"),
      newtype<3>("dayTaskDueSet", "DayTaskDueSet"), newtype<4>("dayTaskDelete", "DayTaskDelete"),
      newtype<5>("dayTaskEdit", "DayTaskEdit"), newtype<6>("dayTaskDueFire", "DayTaskDueFire"));
};

}  // namespace kova::json

// One line for each type described above, so a new description needs its line here too. They
// follow the descriptions because a template specialization has to be declared before the first
// use that would instantiate it.
KOVA_JSON_DECLARE(kova::contracts::day::TaskState);
KOVA_JSON_DECLARE(kova::contracts::day::TaskRecurrence);
KOVA_JSON_DECLARE(kova::contracts::day::TaskProjection);
KOVA_JSON_DECLARE(kova::contracts::day::DayProjection);
KOVA_JSON_DECLARE(kova::contracts::day::TaskProofProjection);
KOVA_JSON_DECLARE(kova::contracts::day::ObservedEntity);
KOVA_JSON_DECLARE(kova::contracts::day::Projection);
KOVA_JSON_DECLARE(kova::contracts::day::CreateTaskIntent);
KOVA_JSON_DECLARE(kova::contracts::day::SetTaskStateIntent);
KOVA_JSON_DECLARE(kova::contracts::day::SetTaskDueIntent);
KOVA_JSON_DECLARE(kova::contracts::day::DeleteTaskIntent);
KOVA_JSON_DECLARE(kova::contracts::day::EditTaskIntent);
KOVA_JSON_DECLARE(kova::contracts::day::FireTaskDueIntent);
KOVA_JSON_DECLARE(kova::contracts::day::Intent);
KOVA_JSON_DECLARE(kova::contracts::day::CreateTaskPlan);
KOVA_JSON_DECLARE(kova::contracts::day::SetTaskStatePlan);
KOVA_JSON_DECLARE(kova::contracts::day::SetTaskDuePlan);
KOVA_JSON_DECLARE(kova::contracts::day::DeleteTaskPlan);
KOVA_JSON_DECLARE(kova::contracts::day::EditTaskPlan);
KOVA_JSON_DECLARE(kova::contracts::day::FireTaskDuePlan);
KOVA_JSON_DECLARE(kova::contracts::day::Plan);
KOVA_JSON_DECLARE(kova::contracts::day::CreateTaskEffect);
KOVA_JSON_DECLARE(kova::contracts::day::SetTaskStateEffect);
KOVA_JSON_DECLARE(kova::contracts::day::SetTaskDueEffect);
KOVA_JSON_DECLARE(kova::contracts::day::DeleteTaskEffect);
KOVA_JSON_DECLARE(kova::contracts::day::EditTaskEffect);
KOVA_JSON_DECLARE(kova::contracts::day::FireTaskDueEffect);
KOVA_JSON_DECLARE(kova::contracts::day::Effect);
KOVA_JSON_DECLARE(kova::contracts::day::LegacyTaskCreatedEvidence);
KOVA_JSON_DECLARE(kova::contracts::day::TaskCreatedV4Evidence);
KOVA_JSON_DECLARE(kova::contracts::day::TaskMutationEvidence);
KOVA_JSON_DECLARE(kova::contracts::day::Evidence);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::day {

// Evidence is not in this list. Five of its alternatives have the same type, so a value of that
// type does not by itself select one of them; the index is needed as well.
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)

}  // namespace kova::contracts::day
