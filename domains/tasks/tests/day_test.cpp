/*
 * Loads a day from a projection, applies one prepared effect to it and compares the evidence, the
 * tasks and the revision with what the effect should give. Most tests are tables, and each case
 * builds its own Day, because an accepted effect changes it. An accepted effect raises the day's
 * revision by one and its evidence proves the written task; a refused one gives an error code and
 * leaves tasks and revision alone. Effects quote the stored task revision, so a change to the
 * sample day has to be carried into the tables.
 */
#include "kova/tasks/day.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/content.h"
#include "task_values.h"

namespace kova::tasks::day {
namespace day_test {

using namespace kova::tasks::testing;
using c::OperationErrorCode;

const c::CivilDate kDay = date(2026, 3, 7);
const c::Timestamp kMorning = at(kDay, 7, 0);
const c::Timestamp kNow = at(kDay, 10, 0);

// Three tasks: 1 open and due at 09:00, 2 completed without a due time, 3
// open with its 08:00 due already fired. The day is at revision 10.
cd::DayProjection stored_day() {
  // The last argument is the task revision: 3 here, 0 by default for task 2, and 5 for task 3.
  // Effects must quote these numbers exactly to get past the revision check.
  cd::TaskProjection open = task(1, kDay, kMorning, 3);
  open.due_at = at(kDay, 9, 0);
  cd::TaskProjection done = task(2, kDay, kMorning);
  done.state = cd::TaskState::Completed;
  done.completed_at = kMorning;
  cd::TaskProjection fired = task(3, kDay, kMorning, 5);
  fired.due_at = at(kDay, 8, 0);
  // Fired five seconds after the due time, so the two times differ and a comparison of whole tasks
  // notices when one is written in place of the other.
  fired.due_fired_at = at(kDay, 8, 0, 5);
  fired.recurrence = cd::TaskRecurrence::Daily;
  return {.day_id = kDay, .revision = 10, .tasks = {open, done, fired}};
}

Day day_of(cd::DayProjection projection) {
  auto day = Day::from_projection(std::move(projection));
  // Throws because the fatal ASSERT macros of GoogleTest only work in functions returning void; a
  // sample day that does not load then fails the test that asked for it.
  if (!day) throw std::runtime_error("from_projection");
  return *std::move(day);
}

// An edit states the whole editable content, so what a case does not set again is cleared: edit(1,
// 3) as it stands would drop the 09:00 due time of task 1. Passing no expected revision makes it
// an edit that creates the task.
cd::EditTaskEffect edit(std::uint16_t n, std::optional<std::uint64_t> expected) {
  return {.task_id = task_id(n),
          .day_id = kDay,
          .expected_task_revision = expected,
          .title = title("renamed"),
          .due_at = std::nullopt,
          .state = cd::TaskState::Open,
          .recurrence = std::nullopt,
          .project_id = std::nullopt};
}

// The last two cases hold the same two faults in opposite order. Getting a different error for
// each shows that the tasks are checked one after another, with both rules applied to a task
// before the next one is looked at.
TEST(DayFromProjection, RefusesTheFirstBrokenTaskInListOrder) {
  const c::CivilDate other = date(2026, 3, 8);
  struct Case {
    const char* name;
    std::vector<cd::TaskProjection> tasks;
    std::optional<types::CoreError> error;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"distinct tasks", {task(1, kDay, kMorning), task(2, kDay, kMorning)}, std::nullopt},
      {"second repeats the first",
       {task(1, kDay, kMorning), task(1, kDay, kNow)},
       types::CoreError::entity_already_exists()},
      {"task of another day", {task(1, other, kMorning)}, types::CoreError::day_mismatch()},
      {"repeat before another day",
       {task(1, kDay, kMorning), task(1, kDay, kMorning), task(2, other, kMorning)},
       types::CoreError::entity_already_exists()},
      {"another day before a repeat",
       {task(1, kDay, kMorning), task(2, other, kMorning), task(1, kDay, kMorning)},
       types::CoreError::day_mismatch()},
  };
  for (const Case& c : cases) {
    auto day = Day::from_projection({.day_id = kDay, .revision = 4, .tasks = c.tasks});
    if (c.error) {
      EXPECT_EQ(day.error(), *c.error) << c.name;
    } else {
      // An accepted day keeps the tasks in the order given, and the tables below rely on that when
      // they look up a task by position.
      ASSERT_TRUE(day.has_value()) << c.name;
      EXPECT_EQ(day->tasks(), c.tasks) << c.name;
      EXPECT_EQ(day->revision(), 4u) << c.name;
    }
  }
}

// Apart from creations and the two cases about revisions, a case that addresses a stored task
// quotes its stored revision, so that the revision check does not hide the rule the case names.
// Both 2 and 4 are refused against the stored 3: the revision must be equal, not merely recent
// enough.
TEST(DayApply, RefusalsLeaveTheDayAsItWas) {
  // The due time of task 1. Firing must name it to the nanosecond: 09:00:00.000000001 is refused
  // although the clock stands at 10:00, and the exact time is refused at 08:59:59.999999999
  // because it has not come yet.
  const c::Timestamp due = at(kDay, 9, 0);
  struct Case {
    const char* name;
    cd::Effect effect;
    c::Timestamp now;
    OperationErrorCode code;
  };
  const Case cases[] = {
      {"effect for another day",
       {cd::SetTaskStateEffect{task_id(1), date(2026, 3, 8), 3, cd::TaskState::Completed}},
       kNow,
       OperationErrorCode::DayMismatch},
      {"create an existing task",
       {cd::CreateTaskEffect{task_id(1), kDay, title("again"), std::nullopt, std::nullopt,
                             std::nullopt}},
       kNow,
       OperationErrorCode::EntityAlreadyExists},
      {"creating edit of an existing task",
       {edit(2, std::nullopt)},
       kNow,
       OperationErrorCode::EntityAlreadyExists},
      {"state of an absent task",
       {cd::SetTaskStateEffect{task_id(9), kDay, 0, cd::TaskState::Completed}},
       kNow,
       OperationErrorCode::EntityNotFound},
      {"edit of an absent task", {edit(9, 0)}, kNow, OperationErrorCode::EntityNotFound},
      {"fire an absent task",
       {cd::FireTaskDueEffect{task_id(9), kDay, 0, due}},
       kNow,
       OperationErrorCode::EntityNotFound},
      {"stale revision",
       {cd::SetTaskStateEffect{task_id(1), kDay, 2, cd::TaskState::Completed}},
       kNow,
       OperationErrorCode::VersionConflict},
      {"delete at a newer revision",
       {cd::DeleteTaskEffect{task_id(1), kDay, 4}},
       kNow,
       OperationErrorCode::VersionConflict},
      {"open an open task",
       {cd::SetTaskStateEffect{task_id(1), kDay, 3, cd::TaskState::Open}},
       kNow,
       OperationErrorCode::InvalidStateTransition},
      {"complete a completed task",
       {cd::SetTaskStateEffect{task_id(2), kDay, 0, cd::TaskState::Completed}},
       kNow,
       OperationErrorCode::InvalidStateTransition},
      {"fire a completed task",
       {cd::FireTaskDueEffect{task_id(2), kDay, 0, due}},
       kNow,
       OperationErrorCode::InvalidStateTransition},
      {"fire another due time",
       {cd::FireTaskDueEffect{task_id(1), kDay, 3, at(kDay, 9, 0, 0, 1)}},
       kNow,
       OperationErrorCode::InvalidStateTransition},
      {"fire twice",
       {cd::FireTaskDueEffect{task_id(3), kDay, 5, at(kDay, 8, 0)}},
       kNow,
       OperationErrorCode::InvalidStateTransition},
      {"fire one nanosecond early",
       {cd::FireTaskDueEffect{task_id(1), kDay, 3, due}},
       at(kDay, 8, 59, 59, 999'999'999),
       OperationErrorCode::InvalidStateTransition},
  };
  for (const Case& c : cases) {
    Day day = day_of(stored_day());
    auto evidence = day.apply_prepared_effect(prepared(c.effect), id(0xEE), c.now);
    ASSERT_FALSE(evidence.has_value()) << c.name;
    EXPECT_EQ(evidence.error(), (c::OperationError{c.code, false})) << c.name;
    // Compared with a newly built sample day, so a field touched before the refusal would show,
    // for instance a task revision already raised from 3 to 4.
    EXPECT_EQ(day.tasks(), stored_day().tasks) << c.name;
    EXPECT_EQ(day.revision(), 10u) << c.name;
  }
}

TEST(DayApply, PreparedEffectMustAgreeWithTheCatalogue) {
  // Task 1 exists at revision 3, so this deletion would be accepted by itself; the refusals below
  // come from the values that travel with it.
  const cd::Effect effect{cd::DeleteTaskEffect{task_id(1), kDay, 3}};
  auto image = c::image::Prompt::try_new("a cat");
  ASSERT_TRUE(image.has_value());
  c::PreparedEffect not_day = prepared(effect);
  // Capability and risk are changed together with the effect, so the three agree with each other
  // and what is left to refuse is that the effect does not belong to a day.
  not_day.effect = c::Effect{c::image::Effect{c::image::GenerateImageEffect{*image, {}}}};
  not_day.capability = c::Capability::ImageGenerate;
  not_day.risk = c::risk(c::Capability::ImageGenerate);

  std::vector<std::pair<const char*, c::PreparedEffect>> cases;
  cases.emplace_back("risk changed", prepared(effect));
  cases.back().second.risk = c::RiskClass::LocalIrreversible;
  cases.emplace_back("confirmation changed", prepared(effect));
  cases.back().second.confirmation = c::ConfirmationRequirement::Required;
  cases.emplace_back("capability of another kind", prepared(effect));
  cases.back().second.capability = c::Capability::DayTaskEdit;
  cases.emplace_back("not a day-task effect", not_day);
  for (const auto& [name, p] : cases) {
    Day day = day_of(stored_day());
    EXPECT_EQ(day.apply_prepared_effect(p, id(0xEE), kNow).error(),
              (c::OperationError{OperationErrorCode::EffectMismatch, false}))
        << name;
    EXPECT_EQ(day.revision(), 10u) << name;
  }
}

TEST(DayApply, EachEffectWritesTheTaskItsEvidenceProves) {
  const std::size_t kNew = 3;  // a new task is appended
  cd::TaskProjection created = task(9, kDay, kNow);
  created.title = title("new");
  created.due_at = at(kDay, 18, 0);
  created.project_id = id(0x77);
  // What an edit that creates the task in state completed should leave: edit() gives no due time
  // and no project, and completed_at is the time of the application.
  cd::TaskProjection completed_edit = created;
  completed_edit.state = cd::TaskState::Completed;
  completed_edit.completed_at = kNow;
  completed_edit.due_at = std::nullopt;
  completed_edit.project_id = std::nullopt;
  completed_edit.title = title("renamed");

  struct Case {
    const char* name;
    cd::Effect effect;
    std::size_t position;
    cd::Evidence::Index kind;
    // The written task: for a new one the whole task, for a change the
    // fields that change besides the revision and update time.
    std::function<void(cd::TaskProjection&)> expect;
    c::Timestamp now = kNow;
  };
  const Case cases[] = {
      {"create",
       {cd::CreateTaskEffect{task_id(9), kDay, title("new"), at(kDay, 18, 0), std::nullopt,
                             id(0x77)}},
       kNew,
       cd::Evidence::kCreated,
       [&](cd::TaskProjection& t) { t = created; }},
      {"creating edit in state completed",
       {[] {
         cd::EditTaskEffect e = edit(9, std::nullopt);
         e.state = cd::TaskState::Completed;
         return e;
       }()},
       kNew,
       cd::Evidence::kCreated,
       [&](cd::TaskProjection& t) { t = completed_edit; }},
      {"complete",
       {cd::SetTaskStateEffect{task_id(1), kDay, 3, cd::TaskState::Completed}},
       0,
       cd::Evidence::kStateSet,
       [](cd::TaskProjection& t) {
         t.state = cd::TaskState::Completed;
         t.completed_at = kNow;
       }},
      {"reopen",
       {cd::SetTaskStateEffect{task_id(2), kDay, 0, cd::TaskState::Open}},
       1,
       cd::Evidence::kStateSet,
       [](cd::TaskProjection& t) {
         t.state = cd::TaskState::Open;
         // A task has a completion time exactly while it is completed, so reopening has to remove
         // it.
         t.completed_at.reset();
       }},
      {"same due again re-arms the reminder",
       {cd::SetTaskDueEffect{task_id(3), kDay, 5, at(kDay, 8, 0)}},
       2,
       cd::Evidence::kDueSet,
       [](cd::TaskProjection& t) { t.due_fired_at.reset(); }},
      {"clear the due time",
       {cd::SetTaskDueEffect{task_id(1), kDay, 3, std::nullopt}},
       0,
       cd::Evidence::kDueSet,
       [](cd::TaskProjection& t) { t.due_at.reset(); }},
      {"due of a completed task",
       {cd::SetTaskDueEffect{task_id(2), kDay, 0, at(kDay, 20, 0)}},
       1,
       cd::Evidence::kDueSet,
       [](cd::TaskProjection& t) { t.due_at = at(kDay, 20, 0); }},
      {"delete",
       {cd::DeleteTaskEffect{task_id(1), kDay, 3}},
       0,
       cd::Evidence::kDelete,
       [](cd::TaskProjection& t) { t.removed_at = kNow; }},
      {"edit keeping due and state",
       {[] {
         // The edit repeats the 08:00 due time, so the fired mark of task 3 stays. This differs
         // from the due effect above, which clears the mark even when it sets the same time.
         cd::EditTaskEffect e = edit(3, 5);
         e.due_at = at(kDay, 8, 0);
         e.recurrence = cd::TaskRecurrence::Weekly;
         return e;
       }()},
       2,
       cd::Evidence::kEdit,
       [](cd::TaskProjection& t) {
         t.title = title("renamed");
         t.recurrence = cd::TaskRecurrence::Weekly;
       }},
      {"edit moving the due time",
       {[] {
         cd::EditTaskEffect e = edit(3, 5);
         // One nanosecond is enough to count as another due time, which clears the fired mark so
         // that the reminder can fire again.
         e.due_at = at(kDay, 8, 0, 0, 1);
         return e;
       }()},
       2,
       cd::Evidence::kEdit,
       [](cd::TaskProjection& t) {
         t.title = title("renamed");
         t.due_at = at(kDay, 8, 0, 0, 1);
         t.due_fired_at.reset();
         // Follows from edit() carrying no recurrence, not from the moved due time.
         t.recurrence.reset();
       }},
      {"edit completing",
       {[] {
         cd::EditTaskEffect e = edit(1, 3);
         e.state = cd::TaskState::Completed;
         e.due_at = at(kDay, 9, 0);
         return e;
       }()},
       0,
       cd::Evidence::kEdit,
       [](cd::TaskProjection& t) {
         t.title = title("renamed");
         t.state = cd::TaskState::Completed;
         t.completed_at = kNow;
       }},
      {"fire exactly at the due time",
       {cd::FireTaskDueEffect{task_id(1), kDay, 3, at(kDay, 9, 0)}},
       0,
       cd::Evidence::kDueFire,
       [](cd::TaskProjection& t) { t.due_fired_at = at(kDay, 9, 0); },
       at(kDay, 9, 0)},
  };
  for (const Case& c : cases) {
    Day day = day_of(stored_day());
    const c::PreparedEffect p = prepared(c.effect);
    auto evidence = day.apply_prepared_effect(p, id(0xEE), c.now);
    ASSERT_TRUE(evidence.has_value()) << c.name << ": " << c::text(evidence.error().code);

    // Only a placeholder: a creation's expectation overwrites the whole task, and for a change the
    // stored task takes its place.
    cd::TaskProjection expected = task(0, kDay, kMorning);
    std::optional<cd::TaskProjection> before;
    if (c.kind != cd::Evidence::kCreated) {
      before = stored_day().tasks[c.position];
      expected = *before;
      // Common to all changes, so the cases leave it out: completing task 1 takes it from revision
      // 3 to 4 and stamps it with the case's clock.
      expected.task_revision += 1;
      expected.updated_at = c.now;
    }
    c.expect(expected);

    EXPECT_EQ(evidence->v.index(), static_cast<std::size_t>(c.kind)) << c.name;
    EXPECT_EQ(evidence->evidence_id(), id(0xEE)) << c.name;
    EXPECT_EQ(evidence->operation_id(), p.operation_id) << c.name;
    EXPECT_EQ(evidence->effect_id(), p.effect_id) << c.name;
    EXPECT_EQ(evidence->observed_at(), c.now) << c.name;
    // The proof shows the state after the write: the task as it now stands and the day at 10 + 1 =
    // 11.
    EXPECT_EQ(evidence->proof_projection(),
              (cd::TaskProofProjection{.task = expected, .day_revision = 11}))
        << c.name;
    EXPECT_TRUE(c::Effect{c.effect}.matches_evidence(c::Evidence{*evidence})) << c.name;

    // A deletion does not shorten the list: the task stays at its position with removed_at set, so
    // only a creation changes the size, from 3 to 4.
    ASSERT_EQ(day.tasks().size(), c.kind == cd::Evidence::kCreated ? 4u : 3u) << c.name;
    EXPECT_EQ(day.tasks()[c.position], expected) << c.name;
    EXPECT_EQ(day.revision(), 11u) << c.name;
  }
}

TEST(DayApply, AnEmptyDayOnlyTakesCreations) {
  const cd::Effect create{cd::CreateTaskEffect{task_id(1), kDay, title("first"), std::nullopt,
                                               std::nullopt, std::nullopt}};
  for (const cd::Effect& effect : {create, cd::Effect{edit(1, std::nullopt)}}) {
    Day day = day_of({.day_id = kDay, .revision = 0, .tasks = {}});
    ASSERT_TRUE(day.apply_prepared_effect(prepared(effect), id(0xEE), kNow).has_value());
    EXPECT_EQ(day.revision(), 1u);
    EXPECT_EQ(day.tasks().size(), 1u);
  }
  // edit(1, 0) belongs here because a revision of 0 is still an expected revision: it asks for a
  // stored task, while no revision at all asks for a new one.
  const cd::Effect others[] = {
      {cd::SetTaskStateEffect{task_id(1), kDay, 0, cd::TaskState::Completed}},
      {cd::SetTaskDueEffect{task_id(1), kDay, 0, kNow}},
      {cd::DeleteTaskEffect{task_id(1), kDay, 0}},
      {edit(1, 0)},
      {cd::FireTaskDueEffect{task_id(1), kDay, 0, kNow}},
  };
  for (const cd::Effect& effect : others) {
    Day day = day_of({.day_id = kDay, .revision = 0, .tasks = {}});
    EXPECT_EQ(day.apply_prepared_effect(prepared(effect), id(0xEE), kNow).error().code,
              OperationErrorCode::EntityNotFound)
        << effect.v.index();
  }
}

// A removed task the store hands over (for a change received from a paired
// device) changes only by an edit, which keeps it removed; a creation over
// it is refused.
TEST(DayApply, ARemovedTaskChangesOnlyByAnEditThatKeepsItRemoved) {
  cd::TaskProjection gone = task(1, kDay, kMorning, 4);
  gone.removed_at = at(kDay, 9, 30);
  const cd::DayProjection stored{.day_id = kDay, .revision = 10, .tasks = {gone}};

  Day day = day_of(stored);
  auto edited = day.apply_prepared_effect(prepared(cd::Effect{edit(1, 4)}), id(0xEE), kNow);
  ASSERT_TRUE(edited.has_value());
  ASSERT_TRUE(c::Effect{cd::Effect{edit(1, 4)}}.matches_evidence(c::Evidence{*edited}));
  const auto& after = std::get<cd::Evidence::kEdit>(edited->v).after;
  EXPECT_EQ(after.removed_at, gone.removed_at);
  EXPECT_EQ(after.task_revision, 5u);
  EXPECT_EQ(after.title, title("renamed"));

  // To the other changes a removed task is as good as absent, though the revision 4 they quote is
  // right. Its identifier stays taken all the same, so the edit that would create it meets an
  // existing task.
  const std::pair<cd::Effect, OperationErrorCode> refused[] = {
      {{cd::SetTaskStateEffect{task_id(1), kDay, 4, cd::TaskState::Completed}},
       OperationErrorCode::EntityNotFound},
      {{cd::SetTaskDueEffect{task_id(1), kDay, 4, kNow}}, OperationErrorCode::EntityNotFound},
      {{cd::DeleteTaskEffect{task_id(1), kDay, 4}}, OperationErrorCode::EntityNotFound},
      {{cd::FireTaskDueEffect{task_id(1), kDay, 4, kNow}}, OperationErrorCode::EntityNotFound},
      {{edit(1, std::nullopt)}, OperationErrorCode::EntityAlreadyExists},
  };
  for (const auto& [effect, code] : refused) {
    Day unchanged = day_of(stored);
    EXPECT_EQ(unchanged.apply_prepared_effect(prepared(effect), id(0xEE), kNow).error().code, code)
        << effect.v.index();
    EXPECT_EQ(unchanged.tasks(), stored.tasks) << effect.v.index();
  }
}

TEST(DayApply, RevisionsStopAtTheirLimits) {
  // 2^53 - 1, the end of the range in which a double holds every integer exactly. Task revisions
  // stop here, while the day's own revision runs to the limit of 64 bits.
  constexpr std::uint64_t kLastSafe = 9'007'199'254'740'991ULL;
  // One step below the limit, so that one change still succeeds and the next one has no revision
  // to move to.
  Day day =
      day_of({.day_id = kDay, .revision = 3, .tasks = {task(1, kDay, kMorning, kLastSafe - 1)}});
  auto last = day.apply_prepared_effect(
      prepared({cd::SetTaskStateEffect{task_id(1), kDay, kLastSafe - 1, cd::TaskState::Completed}}),
      id(0xEE), kNow);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(day.tasks()[0].task_revision, kLastSafe);
  EXPECT_EQ(day.apply_prepared_effect(prepared({cd::DeleteTaskEffect{task_id(1), kDay, kLastSafe}}),
                                      id(0xEE), kNow)
                .error(),
            (c::OperationError{OperationErrorCode::VersionExhausted, false}));
  // Only the completion counted: 3 became 4, and the refused deletion added nothing.
  EXPECT_EQ(day.revision(), 4u);

  // A day whose revision cannot grow takes no mutation, not even a creation.
  Day full =
      day_of({.day_id = kDay, .revision = std::numeric_limits<std::uint64_t>::max(), .tasks = {}});
  EXPECT_EQ(
      full.apply_prepared_effect(prepared({edit(1, std::nullopt)}), id(0xEE), kNow).error().code,
      OperationErrorCode::VersionExhausted);
  // No task may be left behind by the refused creation.
  EXPECT_TRUE(full.tasks().empty());
}

}  // namespace day_test
}  // namespace kova::tasks::day
