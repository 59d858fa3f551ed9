/*
 * Applies prepared day-task effects to one day's task list held in memory and returns the evidence
 * of each change. A day is built from a projection whose tasks are checked first. Applying an
 * effect then runs in two stages: a read-only visitor works out the task that would result, and
 * only after the last refusal is the list written and the day's revision raised by one. A refused
 * effect therefore leaves the day as it was. Time comes from the caller as the observed instant,
 * which serves as creation, update, completion, firing and removal time.
 */
#include "kova/tasks/day.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/text.h"

namespace kova::tasks::day {
namespace {

namespace c = kova::contracts;
namespace cd = kova::contracts::day;
using c::OperationError;
using c::OperationErrorCode;
using c::Timestamp;
using cd::TaskProjection;

std::unexpected<OperationError> refuse(OperationErrorCode code) {
  return std::unexpected(OperationError{code, false});
}

// What a mutation does to the list: the task it writes, the position of the
// task it replaces (none for a new task) and the evidence variant.
struct Change {
  // For a replacement this still carries the old revision and update time until
  // apply_prepared_effect stamps them.
  TaskProjection after;
  std::optional<std::size_t> replaces;
  // Creations rely on this default; every replacement passes its own kind through changed().
  cd::Evidence::Index kind = cd::Evidence::kCreated;
};

using ChangeResult = std::expected<Change, OperationError>;

// Has one overload per effect variant, so std::visit fails to compile if a variant is left without
// one. The overloads only read the list and return a Change; the caller does the writing.
class Mutation {
 public:
  Mutation(const std::vector<TaskProjection>& tasks, Timestamp now) : tasks_(tasks), now_(now) {}

  ChangeResult operator()(const cd::CreateTaskEffect& e) const {
    // The search also sees removed tasks, so the identifier of a removed task cannot be used
    // again.
    if (find(e.task_id)) return refuse(OperationErrorCode::EntityAlreadyExists);
    return Change{.after = created(e.task_id, e.day_id, e.title, e.due_at, cd::TaskState::Open,
                                   e.recurrence, e.project_id),
                  .replaces = std::nullopt};
  }

  ChangeResult operator()(const cd::SetTaskStateEffect& e) const {
    const std::size_t at = TRY(existing(e.task_id, e.expected_task_revision));
    // Setting the state a task already has is refused, so a repeated completion cannot move its
    // completion time.
    if (tasks_[at].state == e.state) return refuse(OperationErrorCode::InvalidStateTransition);
    TaskProjection next = tasks_[at];
    next.state = e.state;
    // Completing stamps the current time; reopening clears the old completion time.
    next.completed_at = completion(e.state);
    return changed(std::move(next), at, cd::Evidence::kStateSet);
  }

  ChangeResult operator()(const cd::SetTaskDueEffect& e) const {
    const std::size_t at = TRY(existing(e.task_id, e.expected_task_revision));
    TaskProjection next = tasks_[at];
    next.due_at = e.due_at;
    // A new due time, even the same one again, may fire again.
    next.due_fired_at.reset();
    return changed(std::move(next), at, cd::Evidence::kDueSet);
  }

  ChangeResult operator()(const cd::DeleteTaskEffect& e) const {
    const std::size_t at = TRY(existing(e.task_id, e.expected_task_revision));
    TaskProjection next = tasks_[at];
    // Deletion only marks the task, which stays in the list at its position. A second deletion
    // then finds it removed and gets EntityNotFound.
    next.removed_at = now_;
    return changed(std::move(next), at, cd::Evidence::kDelete);
  }

  ChangeResult operator()(const cd::EditTaskEffect& e) const {
    if (!e.expected_task_revision) {
      // Without an expected revision the edit creates the task.
      if (find(e.task_id)) return refuse(OperationErrorCode::EntityAlreadyExists);
      // Unlike a plain creation, the edit brings its own state, so a task may be created already
      // completed, with its completion time set to now.
      return Change{.after = created(e.task_id, e.day_id, e.title, e.due_at, e.state, e.recurrence,
                                     e.project_id),
                    .replaces = std::nullopt};
    }
    // A removed task's edit keeps it removed.
    const std::size_t at = TRY(existing(e.task_id, *e.expected_task_revision, Removed::Edited));
    const TaskProjection& before = tasks_[at];
    // Starting from a copy keeps what the edit does not carry: the creation time, the removal mark
    // and, unless reset below, the firing and completion times.
    TaskProjection next = before;
    next.title = e.title;
    next.due_at = e.due_at;
    next.state = e.state;
    next.recurrence = e.recurrence;
    next.project_id = e.project_id;
    // Only a different due time may fire again. Editing just the title of a task that has fired
    // keeps its firing mark, whereas SetTaskDueEffect clears the mark even for an equal time.
    if (e.due_at != before.due_at) next.due_fired_at.reset();
    // A completed task edited without a state change keeps its first completion time.
    if (e.state != before.state) next.completed_at = completion(e.state);
    return changed(std::move(next), at, cd::Evidence::kEdit);
  }

  ChangeResult operator()(const cd::FireTaskDueEffect& e) const {
    const std::size_t at = TRY(existing(e.task_id, e.expected_task_revision));
    const TaskProjection& task = tasks_[at];
    // A due time fires once, for an open task, and only when the effect names the due time the
    // task holds now. Equality with the clock counts as due: a task due at 09:00 fires at 09:00
    // but is refused at 08:59.
    if (task.state == cd::TaskState::Completed || task.due_at != e.due_at || task.due_fired_at ||
        e.due_at > now_) {
      return refuse(OperationErrorCode::InvalidStateTransition);
    }
    TaskProjection next = task;
    next.due_fired_at = now_;
    return changed(std::move(next), at, cd::Evidence::kDueFire);
  }

 private:
  [[nodiscard]] std::optional<std::size_t> find(const c::TaskId& id) const {
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      if (tasks_[i].task_id == id) return i;
    }
    return std::nullopt;
  }

  // Whether a mutation may address a removed task: only an edit, which
  // leaves it removed.
  enum class Removed : std::uint8_t { Refused, Edited };

  // The position of the task a mutation addresses, at the expected revision.
  [[nodiscard]] std::expected<std::size_t, OperationError> existing(
      const c::TaskId& id, std::uint64_t expected, Removed removed = Removed::Refused) const {
    // The order of checks decides the error: a missing or removed task is EntityNotFound whatever
    // revision was expected. For a task that is there, expecting revision 3 when it stands at 4 is
    // VersionConflict, so a change prepared from an older state is not applied.
    const std::optional<std::size_t> at = find(id);
    if (!at || (tasks_[*at].removed_at && removed == Removed::Refused)) {
      return refuse(OperationErrorCode::EntityNotFound);
    }
    if (tasks_[*at].task_revision != expected) return refuse(OperationErrorCode::VersionConflict);
    return *at;
  }

  [[nodiscard]] std::optional<Timestamp> completion(cd::TaskState state) const {
    if (state == cd::TaskState::Completed) return now_;
    return std::nullopt;
  }

  [[nodiscard]] TaskProjection created(const c::TaskId& id, c::CivilDate day,
                                       const cd::TaskTitle& title, std::optional<Timestamp> due_at,
                                       cd::TaskState state,
                                       std::optional<cd::TaskRecurrence> recurrence,
                                       const std::optional<c::Uuid>& project_id) const {
    // A new task starts at revision 0, and the later stamping step leaves it there because it
    // handles replacements only.
    return TaskProjection{.task_id = id,
                          .day_id = day,
                          .title = title,
                          .due_at = due_at,
                          .state = state,
                          .task_revision = 0,
                          .created_at = now_,
                          .updated_at = now_,
                          .completed_at = completion(state),
                          .due_fired_at = std::nullopt,
                          .recurrence = recurrence,
                          .project_id = project_id,
                          .removed_at = std::nullopt};
  }

  // The revision and update time of a changed task are stamped once every
  // check has passed (see apply_prepared_effect).
  static ChangeResult changed(TaskProjection next, std::size_t at, cd::Evidence::Index kind) {
    return Change{.after = std::move(next), .replaces = at, .kind = kind};
  }

  // Refers to the day's own list, so the visitor must not outlive the call, and positions it
  // returns hold only until the list changes.
  const std::vector<TaskProjection>& tasks_;
  Timestamp now_;
};

template <std::size_t Index>
cd::Evidence mutation_evidence(cd::TaskMutationEvidence mutation) {
  // The variant is chosen by index because the five mutation kinds are all built from the same
  // payload type, which could not tell them apart.
  return cd::Evidence{decltype(cd::Evidence::v)(std::in_place_index<Index>, std::move(mutation))};
}

// `before` must hold a value for every kind except kCreated, since it is dereferenced below. That
// holds because changed() sets the kind and the replaced position together.
cd::Evidence evidence_of(cd::Evidence::Index kind, const c::EvidenceId& evidence_id,
                         const c::PreparedEffect& prepared, Timestamp observed_at,
                         std::optional<TaskProjection> before, TaskProjection after,
                         std::uint64_t day_revision) {
  if (kind == cd::Evidence::kCreated) {
    return {cd::TaskCreatedV4Evidence{.evidence_id = evidence_id,
                                      .operation_id = prepared.operation_id,
                                      .effect_id = prepared.effect_id,
                                      .observed_at = observed_at,
                                      .before = std::nullopt,
                                      .after = std::move(after),
                                      .day_revision = day_revision}};
  }
  cd::TaskMutationEvidence mutation{.evidence_id = evidence_id,
                                    .operation_id = prepared.operation_id,
                                    .effect_id = prepared.effect_id,
                                    .observed_at = observed_at,
                                    .before = *std::move(before),
                                    .after = std::move(after),
                                    .day_revision = day_revision};
  switch (kind) {
    case cd::Evidence::kStateSet:
      return mutation_evidence<cd::Evidence::kStateSet>(std::move(mutation));
    case cd::Evidence::kDueSet:
      return mutation_evidence<cd::Evidence::kDueSet>(std::move(mutation));
    case cd::Evidence::kDelete:
      return mutation_evidence<cd::Evidence::kDelete>(std::move(mutation));
    case cd::Evidence::kEdit:
      return mutation_evidence<cd::Evidence::kEdit>(std::move(mutation));
    // Only kDueFire is left here, as kCreated returned earlier.
    default:
      return mutation_evidence<cd::Evidence::kDueFire>(std::move(mutation));
  }
}

}  // namespace

// Establishes what the mutations rely on: every task belongs to this day and no identifier occurs
// twice, so find() has at most one match. An empty list is accepted, removed tasks count as
// duplicates too, and the order of tasks is kept.
std::expected<Day, types::CoreError> Day::from_projection(cd::DayProjection projection) {
  std::set<c::TaskId> seen;
  for (const TaskProjection& task : projection.tasks) {
    if (task.day_id != projection.day_id) return std::unexpected(types::CoreError::day_mismatch());
    if (!seen.insert(task.task_id).second) {
      return std::unexpected(types::CoreError::entity_already_exists());
    }
  }
  return Day(projection.day_id, projection.revision, std::move(projection.tasks));
}

std::expected<cd::Evidence, OperationError> Day::apply_prepared_effect(
    const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id, Timestamp observed_at) {
  // The prepared effect must agree with the catalogue and be a day-task effect.
  if (c::risk(prepared.capability) != prepared.risk ||
      c::confirmation(prepared.capability) != prepared.confirmation ||
      prepared.effect.capability() != prepared.capability) {
    return refuse(OperationErrorCode::EffectMismatch);
  }
  const auto* effect = prepared.effect.as<cd::Effect>();
  if (effect == nullptr) return refuse(OperationErrorCode::EffectMismatch);

  // The day is compared before any task is looked up, so an effect for another day gives
  // DayMismatch even if its task is unknown here.
  const c::CivilDate effect_day = std::visit([](const auto& e) { return e.day_id; }, effect->v);
  if (effect_day != day_id_) return refuse(OperationErrorCode::DayMismatch);

  // A refusal returns from here with the list and revision untouched.
  Change change = TRY(std::visit(Mutation(tasks_, observed_at), effect->v));

  // At the maximum, adding one would wrap the day's revision to 0.
  if (revision_ == std::numeric_limits<std::uint64_t>::max()) {
    return refuse(OperationErrorCode::VersionExhausted);
  }
  std::optional<TaskProjection> before;
  if (change.replaces) {
    // Copied before the list is overwritten, because the evidence reports the task as it was.
    before = tasks_[*change.replaces];
    // The next revision must stay a safe integer.
    const std::optional<std::uint64_t> next = c::safe_successor(before->task_revision);
    if (!next) return refuse(OperationErrorCode::VersionExhausted);
    change.after.task_revision = *next;
    change.after.updated_at = observed_at;
  }

  // Day and task revisions advance separately: a day at 4 holding a task at 2 moves to 5 and 3
  // when that task changes.
  const std::uint64_t day_revision = revision_ + 1;
  // `change.after` is copied into the evidence, not moved, because the list still needs it below.
  cd::Evidence evidence = evidence_of(change.kind, evidence_id, prepared, observed_at,
                                      std::move(before), change.after, day_revision);
  // Writing starts only now, after every check has passed and the evidence exists. A replaced task
  // keeps its position and a new one goes to the end.
  if (change.replaces) {
    tasks_[*change.replaces] = std::move(change.after);
  } else {
    tasks_.push_back(std::move(change.after));
  }
  revision_ = day_revision;
  return evidence;
}

}  // namespace kova::tasks::day
