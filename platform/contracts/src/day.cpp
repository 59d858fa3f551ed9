/*
 * Decides whether evidence about a day task proves the effect that was asked for, and derives the
 * request bindings, capabilities and projections that go with it. Plans, effects and evidence are
 * variants: the public methods visit the held alternative, and for bindings and proofs they pass
 * it to an overload of binding or matches in the unnamed namespace. The matches overloads compare
 * the task before and after a change with the effect and the time of observation. The binding
 * overloads feed a plan's fields to a digest in a fixed order. Nothing here keeps state between
 * calls.
 */
#include "kova/contracts/day.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "kova/contracts/text.h"
#include "kova/json/number.h"
#include "kova/json/writer.h"
#include "record_access.h"

namespace kova::contracts::day {
namespace {

// The shared check of the state-set, due-set, delete and due-fire rules.
bool identity_holds(const TaskMutationEvidence& e, const TaskId& task_id, CivilDate day_id,
                    std::uint64_t expected) {
  const TaskProjection& b = e.before;
  const TaskProjection& a = e.after;
  // With expected 4, the before-task must stand at revision 4 and the after-task at the one
  // safe_successor(4) gives, so evidence of a later change to the same task is refused. The rules
  // on state, due time and removal are left to the callers.
  return b.task_id == task_id && a.task_id == task_id && b.day_id == day_id && a.day_id == day_id &&
         b.task_revision == expected && safe_successor(expected) == a.task_revision &&
         a.created_at == b.created_at && a.updated_at == e.observed_at && a.title == b.title;
}

// The after-task of a creation: a fresh task at revision 0 stamped with the
// time of observation.
bool is_fresh_creation(const TaskCreatedV4Evidence& e) {
  const TaskProjection& a = e.after;
  // State and completed_at are left to the callers: a plain create must leave an open task, while
  // a creating edit may leave a completed one.
  return !e.before && a.task_revision == 0 && a.created_at == e.observed_at &&
         a.updated_at == e.observed_at && !a.due_fired_at;
}

// Several kinds of evidence hold the same TaskMutationEvidence type, so the type alone cannot tell
// a delete from an edit; the index is compared first. The result points into the evidence and
// lives no longer than it does.
const TaskMutationEvidence* mutation(const Evidence& evidence, Evidence::Index index) {
  if (evidence.v.index() != index) return nullptr;
  return std::visit(
      [](const auto& e) -> const TaskMutationEvidence* {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, TaskMutationEvidence>) {
          return &e;
        } else {
          return nullptr;
        }
      },
      evidence.v);
}

// Legacy creation evidence sits at another index and gives null here, so it proves neither a
// create nor a creating edit.
const TaskCreatedV4Evidence* creation(const Evidence& evidence) {
  return std::get_if<Evidence::kCreated>(&evidence.v);
}

bool matches(const CreateTaskEffect& f, const Evidence& evidence) {
  const TaskCreatedV4Evidence* e = creation(evidence);
  if (e == nullptr || !is_fresh_creation(*e)) return false;
  const TaskProjection& a = e->after;
  // The effect carries no state, so the only accepted result is an open task without a completion
  // time.
  return a.task_id == f.task_id && a.day_id == f.day_id && a.title == f.title &&
         a.due_at == f.due_at && a.recurrence == f.recurrence && a.project_id == f.project_id &&
         a.state == TaskState::Open && !a.completed_at;
}

bool matches(const SetTaskStateEffect& f, const Evidence& evidence) {
  const TaskMutationEvidence* e = mutation(evidence, Evidence::kStateSet);
  if (e == nullptr || !identity_holds(*e, f.task_id, f.day_id, f.expected_task_revision)) {
    return false;
  }
  const TaskProjection& b = e->before;
  const TaskProjection& a = e->after;
  // A completed task must carry the time of this observation, and a reopened one no completion
  // time. The state before is not consulted, so completing an already completed task also needs
  // the new stamp.
  const bool completed_at_tracks = f.state == TaskState::Completed
                                       ? a.completed_at == e->observed_at
                                       : !a.completed_at.has_value();
  return a.state == f.state && a.due_at == b.due_at && a.due_fired_at == b.due_fired_at &&
         completed_at_tracks;
}

bool matches(const SetTaskDueEffect& f, const Evidence& evidence) {
  const TaskMutationEvidence* e = mutation(evidence, Evidence::kDueSet);
  if (e == nullptr || !identity_holds(*e, f.task_id, f.day_id, f.expected_task_revision)) {
    return false;
  }
  const TaskProjection& b = e->before;
  const TaskProjection& a = e->after;
  // The fired mark must be gone even if the new due time equals the old one. An absent due time in
  // the effect matches only an after-task without one.
  return a.due_at == f.due_at && !a.due_fired_at && a.state == b.state &&
         a.completed_at == b.completed_at;
}

bool matches(const DeleteTaskEffect& f, const Evidence& evidence) {
  const TaskMutationEvidence* e = mutation(evidence, Evidence::kDelete);
  if (e == nullptr || !identity_holds(*e, f.task_id, f.day_id, f.expected_task_revision)) {
    return false;
  }
  const TaskProjection& b = e->before;
  const TaskProjection& a = e->after;
  // Deletion marks the task instead of dropping it: the other fields listed must survive
  // unchanged. A task already marked as removed before the change does not match, so a second
  // delete is not proven by this evidence.
  return !b.removed_at && a.removed_at == e->observed_at && a.title == b.title &&
         a.due_at == b.due_at && a.state == b.state && a.completed_at == b.completed_at &&
         a.due_fired_at == b.due_fired_at && a.recurrence == b.recurrence &&
         a.project_id == b.project_id;
}

bool matches(const FireTaskDueEffect& f, const Evidence& evidence) {
  const TaskMutationEvidence* e = mutation(evidence, Evidence::kDueFire);
  if (e == nullptr || !identity_holds(*e, f.task_id, f.day_id, f.expected_task_revision)) {
    return false;
  }
  const TaskProjection& b = e->before;
  const TaskProjection& a = e->after;
  // The due time must be the one the effect names both before and after, so a firing planned for
  // 09:00 does not match once the task has moved to 10:00. The before-task must also be open and
  // not yet fired.
  return b.due_at == f.due_at && a.due_at == f.due_at && !b.due_fired_at &&
         a.due_fired_at == e->observed_at && b.state == TaskState::Open &&
         a.state == TaskState::Open && a.completed_at == b.completed_at;
}

// An edit without an expected revision creates the task.
bool matches_creating_edit(const EditTaskEffect& f, const Evidence& evidence) {
  const TaskCreatedV4Evidence* e = creation(evidence);
  if (e == nullptr || !is_fresh_creation(*e)) return false;
  const TaskProjection& a = e->after;
  // Unlike a plain create, this path may create a task that is already completed; its completion
  // time is then the time of observation.
  const bool completed_at_tracks = f.state == TaskState::Completed
                                       ? a.completed_at == e->observed_at
                                       : !a.completed_at.has_value();
  return a.task_id == f.task_id && a.day_id == f.day_id && a.title == f.title &&
         a.due_at == f.due_at && a.state == f.state && a.recurrence == f.recurrence &&
         a.project_id == f.project_id && completed_at_tracks;
}

bool matches(const EditTaskEffect& f, const Evidence& evidence) {
  if (!f.expected_task_revision) return matches_creating_edit(f, evidence);
  const TaskMutationEvidence* e = mutation(evidence, Evidence::kEdit);
  if (e == nullptr) return false;
  const std::uint64_t expected = *f.expected_task_revision;
  const TaskProjection& b = e->before;
  const TaskProjection& a = e->after;
  // These are the conditions of identity_holds without the equal titles, because an edit may
  // change the title.
  if (b.task_id != f.task_id || a.task_id != f.task_id || b.day_id != f.day_id ||
      a.day_id != f.day_id || b.task_revision != expected ||
      safe_successor(expected) != a.task_revision || a.created_at != b.created_at ||
      a.updated_at != e->observed_at) {
    return false;
  }
  // The task the edit must leave, built from the one before it.
  TaskProjection x = b;
  x.title = f.title;
  x.due_at = f.due_at;
  x.state = f.state;
  x.recurrence = f.recurrence;
  x.project_id = f.project_id;
  // A new due time has not fired yet, so the mark is cleared. If only the title changes, a task
  // that fired at 09:00 keeps that mark.
  if (f.due_at != b.due_at) x.due_fired_at.reset();
  // The completion time moves only with the state. Editing the title of a task completed yesterday
  // must keep yesterday's time, not take the time of the edit.
  if (f.state != b.state) {
    if (f.state == TaskState::Completed) {
      x.completed_at = e->observed_at;
    } else {
      x.completed_at.reset();
    }
  }
  x.updated_at = e->observed_at;
  // The revision was checked against the expected one above; copying it lets the whole projections
  // be compared.
  x.task_revision = a.task_revision;
  // Comparing the whole task also catches a change to a field that the edit does not set, such as
  // removed_at.
  return a == x;
}

// An absent due time still adds a field, so the digest sees the same number of fields in both
// cases.
void add_due_or(FieldDigest& digest, const std::optional<Timestamp>& due_at,
                std::string_view absent) {
  if (due_at) {
    digest.add_time(*due_at, TimestampForm::Automatic);
  } else {
    digest.add_text(absent);
  }
}

// The five bindings after the creation share their first five fields.
FieldDigest mutation_digest(std::string_view identifier, const Uuid& intent_id,
                            const TaskId& task_id, CivilDate day_id, std::uint64_t revision) {
  // The identifier differs for each operation, which keeps a state change and a delete of the same
  // task at the same revision apart. The order of the added fields is part of the binding:
  // changing it changes the result for the same plan.
  FieldDigest digest(identifier, FieldBound::Day);
  digest.add_uuid(intent_id);
  digest.add_uuid(task_id.uuid());
  digest.add_date(day_id);
  digest.add_unsigned(revision);
  return digest;
}

RequestBinding binding(const CreateTaskPlan& p) {
  return RequestBinding::for_create_task(p.intent_id, p.day_id, p.title.str(), p.due_at,
                                         p.planned_at);
}

RequestBinding binding(const SetTaskStatePlan& p) {
  FieldDigest digest = mutation_digest("kova.day.task.state.set.request-binding.v1", p.intent_id,
                                       p.task_id, p.day_id, p.expected_task_revision);
  digest.add_text(text(p.state));
  return std::move(digest).finish();
}

RequestBinding binding(const SetTaskDuePlan& p) {
  FieldDigest digest = mutation_digest("kova.day.task.due.set.request-binding.v1", p.intent_id,
                                       p.task_id, p.day_id, p.expected_task_revision);
  add_due_or(digest, p.due_at, "null");
  return std::move(digest).finish();
}

RequestBinding binding(const DeleteTaskPlan& p) {
  FieldDigest digest = mutation_digest("kova.day.task.delete.request-binding.v1", p.intent_id,
                                       p.task_id, p.day_id, p.expected_task_revision);
  digest.add_text("");
  return std::move(digest).finish();
}

RequestBinding binding(const EditTaskPlan& p) {
  // A creating edit has no revision and puts 0 in the shared field. It still differs from an edit
  // that expects revision 0, because the array added next begins with null in one case and 0 in
  // the other.
  FieldDigest digest = mutation_digest("day.task.edit", p.intent_id, p.task_id, p.day_id,
                                       p.expected_task_revision.value_or(0));
  digest.add_text(edit_binding_array(p.expected_task_revision, p.title, p.due_at, p.state,
                                     p.recurrence, p.project_id));
  return std::move(digest).finish();
}

RequestBinding binding(const FireTaskDuePlan& p) {
  FieldDigest digest = mutation_digest("kova.day.task.due.fire.request-binding.v1", p.intent_id,
                                       p.task_id, p.day_id, p.expected_task_revision);
  digest.add_time(p.due_at, TimestampForm::Automatic);
  return std::move(digest).finish();
}

}  // namespace

// These words go into the request bindings, so a new spelling changes the bindings. They must also
// agree with the names in the JSON description of the state.
std::string_view text(TaskState state) noexcept {
  return state == TaskState::Completed ? "completed" : "open";
}

std::string_view text(TaskRecurrence recurrence) noexcept {
  return recurrence == TaskRecurrence::Weekly ? "weekly" : "daily";
}

std::expected<TaskTitle, ProtocolError> TaskTitle::try_new(std::string text) {
  // The text is moved into the check, and on success the title is built from the string the check
  // returns, not from the argument.
  auto checked = canonical_task_title(std::move(text));
  if (checked) return TaskTitle(std::move(*checked));
  switch (checked.error().kind) {
    case TextError::Kind::Empty:
      return std::unexpected(ProtocolError::task_title_empty());
    case TextError::Kind::TooLong:
      return std::unexpected(ProtocolError::task_title_too_long(
          static_cast<std::uint16_t>(checked.error().max), checked.error().actual));
    // Leaves the switch for the return below, which serves this kind of error alone.
    case TextError::Kind::NotCanonical:
      break;
  }
  return std::unexpected(ProtocolError::task_title_not_canonical());
}

bool Projection::contains_observed_entity(ObservedEntity entity) const {
  const TaskId& id = entity.task_id();
  // A whole day may hold many tasks and is searched; an empty day contains no entity. A proof
  // projection holds exactly one task, which is compared directly.
  if (const auto* day = std::get_if<DayProjection>(&v)) {
    return std::any_of(day->tasks.begin(), day->tasks.end(),
                       [&](const TaskProjection& task) { return task.task_id == id; });
  }
  return std::get<TaskProofProjection>(v).task.task_id == id;
}

KOVA_INTENT_ACCESSORS(Intent, record_access::on_record);

KOVA_PLAN_ACCESSORS(Plan, record_access::on_record);

RequestBinding Plan::request_binding() const {
  return std::visit([](const auto& plan) { return binding(plan); }, v);
}

std::string edit_binding_array(std::optional<std::uint64_t> expected_task_revision,
                               const TaskTitle& title, std::optional<Timestamp> due_at,
                               TaskState state, std::optional<TaskRecurrence> recurrence,
                               const std::optional<Uuid>& project_id) {
  // The values have no names, only positions, so an absent one is written as null to keep the
  // others in place. An edit expecting revision 4 that sets the title Call and a weekly recurrence
  // gives [4,"Call",null,"open","weekly",null].
  std::string out = "[";
  if (expected_task_revision) {
    json::append_u64(out, *expected_task_revision);
  } else {
    out += "null";
  }
  out += ',';
  json::append_string(out, title.str());
  out += ',';
  if (due_at) {
    json::append_string(out, format_timestamp(*due_at, TimestampForm::Automatic));
  } else {
    out += "null";
  }
  out += ',';
  json::append_string(out, text(state));
  out += ',';
  if (recurrence) {
    json::append_string(out, text(*recurrence));
  } else {
    out += "null";
  }
  out += ',';
  if (project_id) {
    json::append_string(out, project_id->to_string());
  } else {
    out += "null";
  }
  out += ']';
  return out;
}

Capability Effect::capability() const noexcept {
  // Indexed by the position of the held alternative, so this table must keep the order of the
  // variant. An alternative added in the middle needs its entry at the same place.
  static constexpr Capability kByIndex[] = {
      Capability::DayTaskCreate, Capability::DayTaskStateSet, Capability::DayTaskDueSet,
      Capability::DayTaskDelete, Capability::DayTaskEdit,     Capability::DayTaskDueFire,
  };
  return kByIndex[v.index()];
}

bool Effect::matches_evidence(const Evidence& evidence) const {
  return std::visit([&](const auto& effect) { return matches(effect, evidence); }, v);
}

KOVA_EVIDENCE_ACCESSORS(Evidence, record_access::on_record);

std::optional<TaskProofProjection> Evidence::proof_projection() const {
  return std::visit(
      [](const auto& e) -> std::optional<TaskProofProjection> {
        // Legacy evidence holds a task and a whole day but no day revision beside an after-task,
        // so it yields no proof projection.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, LegacyTaskCreatedEvidence>) {
          return std::nullopt;
        } else {
          return TaskProofProjection{e.after, e.day_revision};
        }
      },
      v);
}

bool Evidence::matches_projection(const Projection& projection) const {
  // Legacy evidence is matched against a whole day, the other kinds against a proof of one task. A
  // projection of the wrong kind gives false.
  if (const auto* legacy = std::get_if<kLegacyCreated>(&v)) {
    const auto* day = std::get_if<DayProjection>(&projection.v);
    return day != nullptr && *day == legacy->day;
  }
  const auto* proof = std::get_if<TaskProofProjection>(&projection.v);
  // The dereference has a value here, since the one kind that yields none has returned above.
  return proof != nullptr && *proof == *proof_projection();
}

ObservedEntity Evidence::observed_entity() const {
  return std::visit(
      [](const auto& e) {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, LegacyTaskCreatedEvidence>) {
          return ObservedEntity{e.task.task_id};
        } else {
          return ObservedEntity{e.after.task_id};
        }
      },
      v);
}

}  // namespace kova::contracts::day
