// The day-task contracts: the title rule, and the matching rules as tables
// over their edge cases.
#include "kova/contracts/day.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "callable_ref.h"
#include "contract_test_values.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::day {
namespace day_test {

using test_values::at;
using test_values::repeat;
using test_values::uuid;

// Used as the ceiling for task revisions in RevisionBoundaries. Adding 1 still fits easily in 64
// bits, so kMaxSafe + 1 is a real larger number there and not a wrapped one.
constexpr std::uint64_t kMaxSafe = 9007199254740991ULL;  // 2^53 - 1

// Dereferences the result without looking at it, so the text must satisfy the title rule. Texts
// that are meant to be refused go through TaskTitle::try_new directly, as the title tests do.
TaskTitle title(std::string text) {
  return *TaskTitle::try_new(std::move(text));
}

// The task that every builder below names by default. A row that needs a mismatch of identity puts
// kOtherTask on one side only.
const TaskId kTask{uuid("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")};
const TaskId kOtherTask{uuid("00000000-0000-4000-8000-000000000002")};
const Uuid kProject = uuid("7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12");
// The dereference needs a real calendar date, since from_ymd can come back without a value. kDay
// is the day of every default effect and task; kOtherDay exists to differ from it.
const CivilDate kDay = *CivilDate::from_ymd(2025, 3, 1);
const CivilDate kOtherDay = *CivilDate::from_ymd(2025, 3, 2);
// The times rise from kCreated to kOtherDue and are all distinct. Rows rely on that: a stamp that
// should equal the observation but holds kCreated or kUpdated is a mismatch.
const Timestamp kCreated = at("2025-03-01T08:00:00Z");
const Timestamp kUpdated = at("2025-03-01T08:30:00Z");
// The observation time of every evidence built here. Matching compares stamps such as updatedAt,
// completedAt, removedAt and dueFiredAt with it, so the fixtures must use this same value wherever
// a row expects true.
const Timestamp kObserved = at("2025-03-01T09:30:00.120Z");
// Lies after kObserved, yet the plain due-fire row expects a match with dueFiredAt at 09:30 for a
// due time of 18:00. The match therefore compares the due times with each other and does not ask
// whether the due time has passed.
const Timestamp kDue = at("2025-03-01T18:00:00Z");
const Timestamp kOtherDue = at("2025-03-01T19:00:00Z");

// ---------------------------------------------------------------- title rule

TEST(DayTaskTitle, RuleTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // "ok" or the dotted code
  };
  // Length is counted in characters: 300 Cyrillic letters pass although they take 600 bytes. Some
  // rows also pin the order of the checks: a space plus 300 letters breaks two rules and must
  // report the length, while three spaces must report the form and not emptiness. In "\x07milk"
  // the escape ends at the m because m is no hex digit; a following letter from a to f would be
  // read as part of it.
  const Case cases[] = {
      {"one letter", "a", "ok"},
      {"300 characters", repeat("a", 300), "ok"},
      {"300 Cyrillic letters (600 bytes)", repeat("ж", 300), "ok"},
      {"tab inside", "Buy\tmilk", "ok"},
      {"line break inside", "Buy\nmilk", "ok"},
      {"control character inside", "Buy\x07milk", "ok"},
      {"empty", "", "day.task.title_empty"},
      {"301 characters", repeat("a", 301), "day.task.title_too_long"},
      {"2000 characters", repeat("a", 2000), "day.task.title_too_long"},
      {"301 characters after a space", " " + repeat("a", 300), "day.task.title_too_long"},
      {"leading space", " Buy milk", "day.task.title_not_canonical"},
      {"trailing space", "Buy milk ", "day.task.title_not_canonical"},
      {"three spaces", "   ", "day.task.title_not_canonical"},
      {"leading U+00A0", "\u00a0Buy", "day.task.title_not_canonical"},
      {"trailing U+3000", "Buy\u3000", "day.task.title_not_canonical"},
  };
  for (const Case& c : cases) {
    const auto made = TaskTitle::try_new(c.text);
    // error() is read only when there is no title, so accepted and refused texts can share one
    // expected column.
    EXPECT_EQ(made ? std::string("ok") : display(made.error()), c.expected) << c.name;
    if (made) {
      // An accepted title keeps its text exactly, tabs and line breaks included. Nothing is
      // trimmed or normalised on the way in; text with outer spaces is refused instead.
      EXPECT_EQ(made->str(), c.text) << c.name;
    }
  }
}

// The reported count is capped at one past the limit: 2000 characters give actual_chars 301, not
// 2000. A reader of the error may conclude that the title is too long, but not by how much.
TEST(DayTaskTitle, TooLongCarriesLimitAndCount) {
  const auto made = TaskTitle::try_new(repeat("a", 2000));
  // Stops the test here if the title was accepted, because the lines below read error(), which
  // needs a failed result.
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), ProtocolError::task_title_too_long(300, 301));
  EXPECT_EQ(diagnostic(made.error()), "TaskTitleTooLong { max_chars: 300, actual_chars: 301 }");
}

// ---------------------------------------------------------------- fixtures

// The task before a mutation: revision 7, open, no due time.
TaskProjection before_task() {
  // Revision 7 is also the default expected revision of the effect builders. Change one and the
  // other must follow, or the rows that expect true will fail.
  return TaskProjection{.task_id = kTask,
                        .day_id = kDay,
                        .title = title("Buy milk"),
                        .due_at = std::nullopt,
                        .state = TaskState::Open,
                        .task_revision = 7,
                        .created_at = kCreated,
                        .updated_at = kUpdated,
                        .completed_at = std::nullopt,
                        .due_fired_at = std::nullopt,
                        .recurrence = std::nullopt,
                        .project_id = std::nullopt,
                        .removed_at = std::nullopt};
}

// The same task as a mutation observed at kObserved leaves it, untouched.
TaskProjection after_of(const TaskProjection& before) {
  // Starts from a full copy, so fields not named here count as unchanged. With the default task
  // the revision goes from 7 to 8 and updatedAt becomes 09:30:00.120, the two changes that each
  // accepted mutation needs.
  TaskProjection after = before;
  after.task_revision = before.task_revision + 1;
  after.updated_at = kObserved;
  return after;
}

using Shape = test_support::CallableRef<void(TaskProjection& before, TaskProjection& after)>;

// A mutation evidence of the given kind: `shape` edits both tasks.
Evidence mutation(Evidence::Index index, Shape shape = {}) {
  // The after-task is derived before the shape runs, so an edit to one task does not reach the
  // other. A row that sets only the before-task's due time thus describes a mutation that cleared
  // it, and a field meant to stay the same has to be set on both.
  TaskProjection before = before_task();
  TaskProjection after = after_of(before);
  // The shape is called at most once, before this function returns, and is not kept, which is why
  // rows can pass temporary lambdas. An empty shape leaves the untouched pair.
  if (shape) shape(before, after);
  // The same payload serves all five mutation kinds, so two evidences built with different indexes
  // can differ in kind alone. The "same payload under" rows depend on this. DayEvidence tests
  // repeat the day revision 42, and DayEnvelopeAccessors repeats the three ids.
  TaskMutationEvidence e{.evidence_id = uuid("e0000000-0000-4000-8000-000000000001"),
                         .operation_id = uuid("0b000000-0000-4000-8000-000000000001"),
                         .effect_id = uuid("ef000000-0000-4000-8000-000000000001"),
                         .observed_at = kObserved,
                         .before = std::move(before),
                         .after = std::move(after),
                         .day_revision = 42};
  using V = decltype(Evidence::v);
  // std::in_place_index takes its index as a compile-time constant, so the run-time index has to
  // be spelled out case by case. Only one return runs, so the payload is moved once.
  switch (index) {
    case Evidence::kStateSet:
      return Evidence{V(std::in_place_index<Evidence::kStateSet>, std::move(e))};
    case Evidence::kDueSet:
      return Evidence{V(std::in_place_index<Evidence::kDueSet>, std::move(e))};
    case Evidence::kDelete:
      return Evidence{V(std::in_place_index<Evidence::kDelete>, std::move(e))};
    case Evidence::kEdit:
      return Evidence{V(std::in_place_index<Evidence::kEdit>, std::move(e))};
    // kDueFire has no case of its own and is built after the switch. Any other index ends up there
    // too, so creation evidence has to come from creation() or legacy_creation().
    default:
      break;
  }
  return Evidence{V(std::in_place_index<Evidence::kDueFire>, std::move(e))};
}

// The after-task of a creation observed at kObserved.
TaskProjection created_task() {
  // A new task starts at revision 0 with createdAt and updatedAt both equal to the observation
  // time. CreateEffect has a row breaking each of these three, and each must be refused.
  TaskProjection task = before_task();
  task.task_revision = 0;
  task.created_at = kObserved;
  task.updated_at = kObserved;
  return task;
}

// Unlike the mutation shape, this one receives the whole evidence, so a row can also put a task
// into before, which must be empty for a creation to match. The defaults agree with
// create_effect() and with edit_effect(std::nullopt).
Evidence creation(test_support::CallableRef<void(TaskCreatedV4Evidence&)> shape = {}) {
  TaskCreatedV4Evidence e{.evidence_id = uuid("e0000000-0000-4000-8000-000000000002"),
                          .operation_id = uuid("0b000000-0000-4000-8000-000000000002"),
                          .effect_id = uuid("ef000000-0000-4000-8000-000000000002"),
                          .observed_at = kObserved,
                          .before = std::nullopt,
                          .after = created_task(),
                          .day_revision = 1};
  if (shape) shape(e);
  return Evidence{decltype(Evidence::v)(std::in_place_index<Evidence::kCreated>, std::move(e))};
}

// The earlier form carries the task and also a whole day that holds just that task at day revision
// 1. It has no proof projection and proves no effect, but it does match a day projection equal to
// its own.
Evidence legacy_creation() {
  const TaskProjection task = created_task();
  LegacyTaskCreatedEvidence e{.evidence_id = uuid("e0000000-0000-4000-8000-000000000003"),
                              .operation_id = uuid("0b000000-0000-4000-8000-000000000003"),
                              .effect_id = uuid("ef000000-0000-4000-8000-000000000003"),
                              .observed_at = kObserved,
                              .task = task,
                              .day = DayProjection{kDay, 1, {task}}};
  return Evidence{
      decltype(Evidence::v)(std::in_place_index<Evidence::kLegacyCreated>, std::move(e))};
}

// The defaults ask for exactly what created_task() holds, so create_effect() and creation() match
// without any shape. A row then bends one side to show a single rule.
Effect create_effect(test_support::CallableRef<void(CreateTaskEffect&)> shape = {}) {
  CreateTaskEffect f{kTask, kDay, title("Buy milk"), std::nullopt, std::nullopt, std::nullopt};
  if (shape) shape(f);
  return Effect{f};
}
// The expected revision is the one the task must have before the mutation, not the one after it: 7
// here goes with an after-revision of 8.
Effect state_effect(TaskState state, std::uint64_t expected = 7) {
  return Effect{SetTaskStateEffect{kTask, kDay, expected, state}};
}
// An empty due time is a request to clear it, not a request to leave it alone. The clearing rows
// of DueSetEffect rely on this.
Effect due_effect(std::optional<Timestamp> due, std::uint64_t expected = 7) {
  return Effect{SetTaskDueEffect{kTask, kDay, expected, due}};
}
Effect delete_effect(std::uint64_t expected = 7) {
  return Effect{DeleteTaskEffect{kTask, kDay, expected}};
}
// The due time is part of the request: the evidence must show a task due at that very time. A fire
// effect for 19:00 does not match a task that is due at 18:00.
Effect fire_effect(std::uint64_t expected = 7, Timestamp due = kDue) {
  return Effect{FireTaskDueEffect{kTask, kDay, expected, due}};
}
// An edit that leaves the title, due time, state, recurrence and project as
// they were before (no due time, open).
Effect edit_effect(std::optional<std::uint64_t> expected,
                   test_support::CallableRef<void(EditTaskEffect&)> shape = {}) {
  // An edit states the full wanted values, so an empty due time means that the task ends up with
  // none. The expected revision picks the mode: with 7 the effect is proved by edit evidence, and
  // without one by creation evidence.
  EditTaskEffect f{kTask,           kDay,         expected,    title("Buy milk"), std::nullopt,
                   TaskState::Open, std::nullopt, std::nullopt};
  if (shape) shape(f);
  return Effect{f};
}

// The "before" of a task that has a due time that has not fired.
void with_due(TaskProjection& before, TaskProjection& after) {
  // Set on both sides so that the due time counts as unchanged. Setting it only on the after-task
  // would be a change of due time, which most effects refuse.
  before.due_at = kDue;
  after.due_at = kDue;
}

// One row of a matching table: the effect that was asked for, the evidence offered for it, and
// whether the evidence proves the effect.
struct MatchCase {
  const char* name;
  Effect effect;
  Evidence evidence;
  bool expected;
};

// The braced tables become a vector, which copies its rows, so Effect and Evidence must stay
// copyable. EXPECT_EQ goes on after a failure, and the row name in the message tells which rule
// broke.
void expect_matches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------- creation

TEST(DayMatching, CreateEffect) {
  // Each refused row departs from an accepted pair in one respect, so a failure points at one
  // rule. Optional values are compared in both directions: a due time that was asked for but is
  // missing, and one that is present but was not asked for, are both mismatches.
  expect_matches({
      {"a fresh task as asked", create_effect(), creation(), true},
      {"no dueAt asked, after has one", create_effect(),
       creation([](auto& e) { e.after.due_at = kDue; }), false},
      {"dueAt asked, after has none", create_effect([](auto& f) { f.due_at = kDue; }), creation(),
       false},
      {"dueAt asked, after has the same", create_effect([](auto& f) { f.due_at = kDue; }),
       creation([](auto& e) { e.after.due_at = kDue; }), true},
      {"dueAt asked, after has another", create_effect([](auto& f) { f.due_at = kDue; }),
       creation([](auto& e) { e.after.due_at = kOtherDue; }), false},
      {"daily asked, after has no recurrence",
       create_effect([](auto& f) { f.recurrence = TaskRecurrence::Daily; }), creation(), false},
      {"no recurrence asked, after is weekly", create_effect(),
       creation([](auto& e) { e.after.recurrence = TaskRecurrence::Weekly; }), false},
      {"project asked and given", create_effect([](auto& f) { f.project_id = kProject; }),
       creation([](auto& e) { e.after.project_id = kProject; }), true},
      {"a before-task is present", create_effect(), creation([](auto& e) { e.before = e.after; }),
       false},
      {"after is completed", create_effect(),
       creation([](auto& e) { e.after.state = TaskState::Completed; }), false},
      {"after has completedAt", create_effect(),
       creation([](auto& e) { e.after.completed_at = kObserved; }), false},
      {"after has dueFiredAt", create_effect(),
       creation([](auto& e) { e.after.due_fired_at = kObserved; }), false},
      {"after at revision 1", create_effect(), creation([](auto& e) { e.after.task_revision = 1; }),
       false},
      {"createdAt is not observedAt", create_effect(),
       creation([](auto& e) { e.after.created_at = kCreated; }), false},
      {"updatedAt is not observedAt", create_effect(),
       creation([](auto& e) { e.after.updated_at = kUpdated; }), false},
      {"another task", create_effect(), creation([](auto& e) { e.after.task_id = kOtherTask; }),
       false},
      {"another day", create_effect(), creation([](auto& e) { e.after.day_id = kOtherDay; }),
       false},
      {"another title", create_effect(),
       creation([](auto& e) { e.after.title = title("Buy bread"); }), false},
      {"the earlier creation form", create_effect(), legacy_creation(), false},
      {"a mutation evidence", create_effect(), mutation(Evidence::kEdit), false},
  });
}

// ---------------------------------------------------------------- revisions

// A mutation of each kind at expected revision R: R = 2^53 - 2 proves itself
// with after-revision 2^53 - 1; R = 2^53 - 1 matches nothing, not even an
// after-revision of R + 1.
TEST(DayMatching, RevisionBoundaries) {
  // Builds evidence with chosen revisions in place of the usual 7 and 8, with the shape adding
  // whatever the kind needs to be valid otherwise.
  const auto at_revision = [](Evidence::Index index, std::uint64_t before_revision,
                              std::uint64_t after_revision, Shape shape = {}) {
    return mutation(index, [=](TaskProjection& b, TaskProjection& a) {
      if (shape) shape(b, a);
      // The revisions are written after the shape has run, so they win over whatever the fixture
      // or the shape left there.
      b.task_revision = before_revision;
      a.task_revision = after_revision;
    });
  };
  // Makes the state change complete in every other respect, so that the revision alone decides the
  // row. The fired and removed shapes below do the same for their kinds.
  const auto completed = [](TaskProjection&, TaskProjection& a) {
    a.state = TaskState::Completed;
    a.completed_at = kObserved;
  };
  // A due fire needs a due time on both tasks as well as the stamp; without with_due the rows
  // would be refused for a reason that has nothing to do with revisions.
  const auto fired = [](TaskProjection& b, TaskProjection& a) {
    with_due(b, a);
    a.due_fired_at = kObserved;
  };
  const auto removed = [](TaskProjection&, TaskProjection& a) { a.removed_at = kObserved; };
  // The highest expected revision that can still be proved: 9007199254740990 is followed by
  // 9007199254740991, which is the ceiling itself.
  const std::uint64_t r = kMaxSafe - 1;
  // At the ceiling, neither stepping past it nor staying on it is accepted, so a revision does not
  // saturate. The last two rows separate the two checks: 6 to 8 has the right after-revision but
  // the wrong before, and 7 to 9 has the right before but skips 8.
  expect_matches({
      {"state 2^53-2 -> 2^53-1", state_effect(TaskState::Completed, r),
       at_revision(Evidence::kStateSet, r, kMaxSafe, completed), true},
      {"state 2^53-1 -> 2^53", state_effect(TaskState::Completed, kMaxSafe),
       at_revision(Evidence::kStateSet, kMaxSafe, kMaxSafe + 1, completed), false},
      {"state 2^53-1 -> 2^53-1", state_effect(TaskState::Completed, kMaxSafe),
       at_revision(Evidence::kStateSet, kMaxSafe, kMaxSafe, completed), false},
      {"due set 2^53-2 -> 2^53-1", due_effect(std::nullopt, r),
       at_revision(Evidence::kDueSet, r, kMaxSafe), true},
      {"due set 2^53-1 -> 2^53", due_effect(std::nullopt, kMaxSafe),
       at_revision(Evidence::kDueSet, kMaxSafe, kMaxSafe + 1), false},
      {"delete 2^53-2 -> 2^53-1", delete_effect(r),
       at_revision(Evidence::kDelete, r, kMaxSafe, removed), true},
      {"delete 2^53-1 -> 2^53", delete_effect(kMaxSafe),
       at_revision(Evidence::kDelete, kMaxSafe, kMaxSafe + 1, removed), false},
      {"due fire 2^53-2 -> 2^53-1", fire_effect(r),
       at_revision(Evidence::kDueFire, r, kMaxSafe, fired), true},
      {"due fire 2^53-1 -> 2^53", fire_effect(kMaxSafe),
       at_revision(Evidence::kDueFire, kMaxSafe, kMaxSafe + 1, fired), false},
      {"edit 2^53-2 -> 2^53-1", edit_effect(r), at_revision(Evidence::kEdit, r, kMaxSafe), true},
      {"edit 2^53-1 -> 2^53", edit_effect(kMaxSafe),
       at_revision(Evidence::kEdit, kMaxSafe, kMaxSafe + 1), false},
      {"state: before at another revision", state_effect(TaskState::Open),
       at_revision(Evidence::kStateSet, 6, 8), false},
      {"state: after skips a revision", state_effect(TaskState::Open),
       at_revision(Evidence::kStateSet, 7, 9), false},
  });
}

// ---------------------------------------------------------------- state set

TEST(DayMatching, StateSetEffect) {
  // Completing must stamp completedAt with the observation time, and reopening must leave it
  // empty. Setting the state that the task already has is still a match as long as the revision
  // moves on. The recurrence row records that this effect does not compare every field, whereas a
  // delete does refuse a changed recurrence.
  expect_matches({
      {"completed with completedAt = observedAt", state_effect(TaskState::Completed),
       mutation(Evidence::kStateSet,
                [](auto&, auto& a) {
                  a.state = TaskState::Completed;
                  a.completed_at = kObserved;
                }),
       true},
      {"completed with completedAt another time", state_effect(TaskState::Completed),
       mutation(Evidence::kStateSet,
                [](auto&, auto& a) {
                  a.state = TaskState::Completed;
                  a.completed_at = kUpdated;
                }),
       false},
      {"completed without completedAt", state_effect(TaskState::Completed),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.state = TaskState::Completed; }),
       false},
      {"reopened, completedAt cleared", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet,
                [](auto& b, auto&) {
                  // Only the before-task is completed. The after-task was copied earlier from the
                  // open task and has no completedAt, which is what a reopened task must look
                  // like.
                  b.state = TaskState::Completed;
                  b.completed_at = kUpdated;
                }),
       true},
      {"reopened, completedAt kept from before", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet,
                [](auto& b, auto& a) {
                  b.state = TaskState::Completed;
                  b.completed_at = kUpdated;
                  // The one difference from the row above: the old stamp survives on an open task,
                  // and that alone makes the match fail.
                  a.completed_at = kUpdated;
                }),
       false},
      {"open to open proves itself", state_effect(TaskState::Open), mutation(Evidence::kStateSet),
       true},
      {"after state differs from the effect", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.state = TaskState::Completed; }),
       false},
      {"dueAt changed", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.due_at = kDue; }), false},
      {"dueFiredAt changed", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.due_fired_at = kObserved; }), false},
      {"title changed", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.title = title("Buy bread"); }), false},
      {"createdAt changed", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.created_at = kUpdated; }), false},
      {"updatedAt not observedAt", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.updated_at = kUpdated; }), false},
      {"before names another task", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto& b, auto&) { b.task_id = kOtherTask; }), false},
      {"after on another day", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.day_id = kOtherDay; }), false},
      {"unexamined fields may change", state_effect(TaskState::Open),
       mutation(Evidence::kStateSet, [](auto&, auto& a) { a.recurrence = TaskRecurrence::Daily; }),
       true},
      {"the same payload under dayTaskDueSet", state_effect(TaskState::Open),
       mutation(Evidence::kDueSet), false},
      {"creation evidence", state_effect(TaskState::Open), creation(), false},
  });
}

// ---------------------------------------------------------------- due set

TEST(DayMatching, DueSetEffect) {
  // A change of due time has to clear dueFiredAt, so that the task can fire again at the new time.
  // State and completedAt must come through unchanged.
  expect_matches({
      {"set a due time", due_effect(kDue),
       mutation(Evidence::kDueSet, [](auto&, auto& a) { a.due_at = kDue; }), true},
      {"set another due time than shown", due_effect(kDue),
       mutation(Evidence::kDueSet, [](auto&, auto& a) { a.due_at = kOtherDue; }), false},
      {"a new due time re-arms firing", due_effect(kOtherDue),
       mutation(Evidence::kDueSet,
                [](auto& b, auto& a) {
                  // The task had already fired at 08:30 for its 18:00 due time. The after-task
                  // gets 19:00 and no dueFiredAt, which it never had because it was copied before
                  // this shape ran.
                  b.due_at = kDue;
                  b.due_fired_at = kUpdated;
                  a.due_at = kOtherDue;
                }),
       true},
      {"dueFiredAt kept after a new due time", due_effect(kOtherDue),
       mutation(Evidence::kDueSet,
                [](auto& b, auto& a) {
                  b.due_at = kDue;
                  b.due_fired_at = kUpdated;
                  a.due_at = kOtherDue;
                  a.due_fired_at = kUpdated;
                }),
       false},
      {"clearing: no dueAt, no dueFiredAt", due_effect(std::nullopt),
       mutation(Evidence::kDueSet,
                [](auto& b, auto&) {
                  // Edits the before-task alone: the after-task has neither a due time nor a fired
                  // stamp, which is the cleared result the effect asks for.
                  b.due_at = kDue;
                  b.due_fired_at = kUpdated;
                }),
       true},
      {"clearing: after still has dueAt", due_effect(std::nullopt),
       mutation(Evidence::kDueSet, [](auto& b, auto& a) { with_due(b, a); }), false},
      {"clearing: after keeps dueFiredAt", due_effect(std::nullopt),
       mutation(Evidence::kDueSet,
                [](auto& b, auto& a) {
                  // There is no due time on either side, so the stale dueFiredAt is the only thing
                  // left to refuse.
                  b.due_fired_at = kUpdated;
                  a.due_fired_at = kUpdated;
                }),
       false},
      {"state changed", due_effect(kDue),
       mutation(Evidence::kDueSet,
                [](auto&, auto& a) {
                  // The due time is set as asked, so the changed state is the only reason to
                  // refuse. The completedAt row below is built in the same way.
                  a.due_at = kDue;
                  a.state = TaskState::Completed;
                }),
       false},
      {"completedAt changed", due_effect(kDue),
       mutation(Evidence::kDueSet,
                [](auto&, auto& a) {
                  a.due_at = kDue;
                  a.completed_at = kObserved;
                }),
       false},
      {"the same payload under dayTaskStateSet", due_effect(std::nullopt),
       mutation(Evidence::kStateSet), false},
  });
}

// ---------------------------------------------------------------- delete

TEST(DayMatching, DeleteEffect) {
  // The one change a delete may make besides the revision and updatedAt. The last row reuses it
  // under the edit kind to show that the kind of evidence counts as well as its content.
  const auto removed = [](auto&, auto& a) { a.removed_at = kObserved; };
  expect_matches({
      {"removedAt = observedAt", delete_effect(), mutation(Evidence::kDelete, removed), true},
      {"removedAt another time", delete_effect(),
       mutation(Evidence::kDelete, [](auto&, auto& a) { a.removed_at = kUpdated; }), false},
      {"no removedAt", delete_effect(), mutation(Evidence::kDelete), false},
      {"already deleted before", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto& b, auto& a) {
                  // The new stamp is correct, but the task was already removed at 08:30. A delete
                  // is proved only by a task that was still present before it.
                  b.removed_at = kUpdated;
                  a.removed_at = kObserved;
                }),
       false},
      {"title changed", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto&, auto& a) {
                  // From here on the rows give a valid removedAt and then change one more field. A
                  // delete leaves the rest of the task as it was, so title, due time, state,
                  // completedAt, dueFiredAt, recurrence and project must each be unchanged.
                  a.removed_at = kObserved;
                  a.title = title("Buy bread");
                }),
       false},
      {"dueAt changed", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto&, auto& a) {
                  a.removed_at = kObserved;
                  a.due_at = kDue;
                }),
       false},
      {"state changed", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto&, auto& a) {
                  a.removed_at = kObserved;
                  a.state = TaskState::Completed;
                }),
       false},
      {"completedAt changed", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto&, auto& a) {
                  a.removed_at = kObserved;
                  a.completed_at = kObserved;
                }),
       false},
      {"dueFiredAt changed", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto&, auto& a) {
                  a.removed_at = kObserved;
                  a.due_fired_at = kObserved;
                }),
       false},
      {"recurrence changed", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto&, auto& a) {
                  a.removed_at = kObserved;
                  a.recurrence = TaskRecurrence::Weekly;
                }),
       false},
      {"projectId changed", delete_effect(),
       mutation(Evidence::kDelete,
                [](auto&, auto& a) {
                  a.removed_at = kObserved;
                  a.project_id = kProject;
                }),
       false},
      {"the same payload under dayTaskEdit", delete_effect(), mutation(Evidence::kEdit, removed),
       false},
  });
}

// ---------------------------------------------------------------- due fire

TEST(DayMatching, FireDueEffect) {
  // The accepted shape of a due fire: the same due time before and after, and a fired stamp equal
  // to the observation time. Later rows call it first and then break one thing.
  const auto fired = [](auto& b, auto& a) {
    with_due(b, a);
    a.due_fired_at = kObserved;
  };
  expect_matches({
      {"an open task fires at its due time", fire_effect(), mutation(Evidence::kDueFire, fired),
       true},
      {"the effect names another due time", fire_effect(7, kOtherDue),
       mutation(Evidence::kDueFire, fired), false},
      {"dueFiredAt another time", fire_effect(),
       mutation(Evidence::kDueFire,
                [](auto& b, auto& a) {
                  // Uses with_due and not the fired lambda, because the stamp itself is what this
                  // row gets wrong: 08:30 instead of the observation time.
                  with_due(b, a);
                  a.due_fired_at = kUpdated;
                }),
       false},
      {"a completed task", fire_effect(),
       mutation(Evidence::kDueFire,
                [&](auto& b, auto& a) {
                  fired(b, a);
                  // Both tasks are completed with the same stamp, so nothing about the state
                  // changes. The row is refused because only an open task may fire.
                  b.state = a.state = TaskState::Completed;
                  b.completed_at = a.completed_at = kUpdated;
                }),
       false},
      {"a task without dueAt", fire_effect(),
       mutation(Evidence::kDueFire, [](auto&, auto& a) { a.due_fired_at = kObserved; }), false},
      {"a task that already fired", fire_effect(),
       mutation(Evidence::kDueFire,
                [&](auto& b, auto& a) {
                  fired(b, a);
                  // Changes the before-task only, after fired has given the after-task a correct
                  // stamp. The earlier firing at 08:30 is what rules out the match: a due time
                  // fires once.
                  b.due_fired_at = kUpdated;
                }),
       false},
      {"after loses its dueAt", fire_effect(),
       mutation(Evidence::kDueFire,
                [&](auto& b, auto& a) {
                  fired(b, a);
                  // Has to come after fired, which sets the due time on both tasks. Firing leaves
                  // the due time in place; it does not use it up.
                  a.due_at.reset();
                }),
       false},
      {"completedAt changed", fire_effect(),
       mutation(Evidence::kDueFire,
                [&](auto& b, auto& a) {
                  fired(b, a);
                  a.completed_at = kObserved;
                }),
       false},
  });
}

// ---------------------------------------------------------------- edit

TEST(DayMatching, EditEffectWithExpectedRevision) {
  // An edit carries wanted values, so what happens to dueFiredAt and completedAt depends on
  // comparing the before-task with the request. An unchanged due time or completed state keeps its
  // stamp, and a changed one clears or renews it.
  expect_matches({
      {"nothing changes but the revision", edit_effect(7), mutation(Evidence::kEdit), true},
      {"a new title", edit_effect(7, [](auto& f) { f.title = title("Buy bread"); }),
       mutation(Evidence::kEdit, [](auto&, auto& a) { a.title = title("Buy bread"); }), true},
      {"keeping the due time keeps dueFiredAt", edit_effect(7, [](auto& f) { f.due_at = kDue; }),
       mutation(Evidence::kEdit,
                [](auto& b, auto& a) {
                  with_due(b, a);
                  // The effect asks for the due time that the task already has, so the 08:30
                  // firing must survive. Otherwise a mere change of title would make the task fire
                  // a second time.
                  b.due_fired_at = a.due_fired_at = kUpdated;
                }),
       true},
      {"keeping the due time, dueFiredAt lost", edit_effect(7, [](auto& f) { f.due_at = kDue; }),
       mutation(Evidence::kEdit,
                [](auto& b, auto& a) {
                  with_due(b, a);
                  // The stamp is set on the before-task alone, so it reads as lost although the
                  // due time did not move.
                  b.due_fired_at = kUpdated;
                }),
       false},
      {"moving the due time clears dueFiredAt",
       edit_effect(7, [](auto& f) { f.due_at = kOtherDue; }),
       mutation(Evidence::kEdit,
                [](auto& b, auto& a) {
                  b.due_at = kDue;
                  b.due_fired_at = kUpdated;
                  // 18:00 becomes 19:00, so the old firing no longer applies and the after-task
                  // has to be without a stamp.
                  a.due_at = kOtherDue;
                }),
       true},
      {"moving the due time, dueFiredAt kept",
       edit_effect(7, [](auto& f) { f.due_at = kOtherDue; }),
       mutation(Evidence::kEdit,
                [](auto& b, auto& a) {
                  b.due_at = kDue;
                  b.due_fired_at = a.due_fired_at = kUpdated;
                  a.due_at = kOtherDue;
                }),
       false},
      {"clearing the due time clears dueFiredAt", edit_effect(7),
       mutation(Evidence::kEdit,
                [](auto& b, auto&) {
                  // The default edit asks for no due time, so the before-task's 18:00 has been
                  // cleared, and its fired stamp must go with it.
                  b.due_at = kDue;
                  b.due_fired_at = kUpdated;
                }),
       true},
      {"completing sets completedAt = observedAt",
       edit_effect(7, [](auto& f) { f.state = TaskState::Completed; }),
       mutation(Evidence::kEdit,
                [](auto&, auto& a) {
                  // Moving from open to completed takes the observation time as completedAt, the
                  // same rule as for a state change.
                  a.state = TaskState::Completed;
                  a.completed_at = kObserved;
                }),
       true},
      {"completed to completed keeps completedAt",
       edit_effect(7, [](auto& f) { f.state = TaskState::Completed; }),
       mutation(Evidence::kEdit,
                [](auto& b, auto& a) {
                  b.state = a.state = TaskState::Completed;
                  // The task was completed before the edit, so it keeps its first completion time
                  // of 08:30. The next row shows that stamping it again with the observation time
                  // is refused.
                  b.completed_at = a.completed_at = kUpdated;
                }),
       true},
      {"completed to completed, completedAt restamped",
       edit_effect(7, [](auto& f) { f.state = TaskState::Completed; }),
       mutation(Evidence::kEdit,
                [](auto& b, auto& a) {
                  b.state = a.state = TaskState::Completed;
                  b.completed_at = kUpdated;
                  a.completed_at = kObserved;
                }),
       false},
      {"reopening clears completedAt", edit_effect(7),
       mutation(Evidence::kEdit,
                [](auto& b, auto&) {
                  // The default edit asks for the open state, so a completed before-task is being
                  // reopened, and the after-task is right to have no completedAt.
                  b.state = TaskState::Completed;
                  b.completed_at = kUpdated;
                }),
       true},
      {"recurrence and project set",
       edit_effect(7,
                   [](auto& f) {
                     // The request and the after-task must both carry the new values. An edit does
                     // check recurrence and project, although a state change lets recurrence
                     // differ.
                     f.recurrence = TaskRecurrence::Weekly;
                     f.project_id = kProject;
                   }),
       mutation(Evidence::kEdit,
                [](auto&, auto& a) {
                  a.recurrence = TaskRecurrence::Weekly;
                  a.project_id = kProject;
                }),
       true},
      {"a deleted task stays deleted", edit_effect(7),
       mutation(Evidence::kEdit, [](auto& b, auto& a) { b.removed_at = a.removed_at = kUpdated; }),
       true},
      {"an edit never restores a deleted task", edit_effect(7),
       mutation(Evidence::kEdit, [](auto& b, auto&) { b.removed_at = kUpdated; }), false},
      {"an edit never deletes", edit_effect(7),
       mutation(Evidence::kEdit, [](auto&, auto& a) { a.removed_at = kObserved; }), false},
      {"createdAt changed", edit_effect(7),
       mutation(Evidence::kEdit, [](auto&, auto& a) { a.created_at = kObserved; }), false},
      {"creation evidence", edit_effect(7), creation(), false},
      {"the same payload under dayTaskStateSet", edit_effect(7), mutation(Evidence::kStateSet),
       false},
  });
}

TEST(DayMatching, EditEffectWithoutExpectedRevisionCreates) {
  // Without an expected revision there is no earlier task to compare with, so the evidence must be
  // a creation with an empty before. Edit evidence is refused here, just as creation evidence is
  // refused when a revision is given.
  expect_matches({
      {"creates the task", edit_effect(std::nullopt), creation(), true},
      {"creates it completed, completedAt = observedAt",
       edit_effect(std::nullopt, [](auto& f) { f.state = TaskState::Completed; }),
       creation([](auto& e) {
         // Unlike a create effect, which accepts only an open task, an edit may create one that is
         // already completed. Its completedAt must then be the observation time.
         e.after.state = TaskState::Completed;
         e.after.completed_at = kObserved;
       }),
       true},
      {"completed without completedAt",
       edit_effect(std::nullopt, [](auto& f) { f.state = TaskState::Completed; }),
       creation([](auto& e) { e.after.state = TaskState::Completed; }), false},
      {"open with completedAt", edit_effect(std::nullopt),
       creation([](auto& e) { e.after.completed_at = kObserved; }), false},
      {"recurrence asked, none given",
       edit_effect(std::nullopt, [](auto& f) { f.recurrence = TaskRecurrence::Daily; }), creation(),
       false},
      {"dueFiredAt present", edit_effect(std::nullopt),
       creation([](auto& e) { e.after.due_fired_at = kObserved; }), false},
      {"a before-task present", edit_effect(std::nullopt),
       creation([](auto& e) { e.before = e.after; }), false},
      {"edit evidence", edit_effect(std::nullopt), mutation(Evidence::kEdit), false},
      {"the earlier creation form", edit_effect(std::nullopt), legacy_creation(), false},
  });
}

TEST(DayMatching, NoEffectMatchesTheEarlierCreationForm) {
  const Evidence legacy = legacy_creation();
  // One effect of each kind, with the edit in both of its modes, since the mode without a revision
  // is the one that accepts ordinary creation evidence.
  const Effect effects[] = {
      create_effect(), state_effect(TaskState::Open), due_effect(std::nullopt),
      delete_effect(), edit_effect(std::nullopt),     edit_effect(7),
      fire_effect()};
  for (const Effect& effect : effects) {
    // The variant index tells which kind of effect failed. The two edits share an index, so the
    // message alone does not tell them apart.
    EXPECT_FALSE(effect.matches_evidence(legacy)) << effect.v.index();
  }
}

// ---------------------------------------------------------------- projections

TEST(DayEvidence, ProofProjection) {
  // The earlier form has no proof to give. For the other kinds the proof is the after-task with
  // the evidence's day revision: 1 from creation() and 42 from mutation().
  EXPECT_EQ(legacy_creation().proof_projection(), std::nullopt);
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping,
  // so the comma inside them would split the macro's arguments.
  EXPECT_EQ(creation().proof_projection(), (TaskProofProjection{created_task(), 1}));
  const Evidence edit = mutation(Evidence::kEdit);
  EXPECT_EQ(edit.proof_projection(), (TaskProofProjection{after_of(before_task()), 42}));
}

TEST(DayEvidence, MatchesProjection) {
  const TaskProjection after = after_of(before_task());
  // Equal to the proof in everything but removedAt, so its row fails if the comparison ever
  // ignores that field.
  TaskProjection removed = after;
  removed.removed_at = kObserved;
  const TaskProjection created = created_task();
  struct Case {
    const char* name;
    Evidence evidence;
    Projection projection;
    bool expected;
  };
  // Each evidence matches only its own form of projection: a proof for the current kinds, a day
  // for the earlier one. The comparison is exact, so for a day the date, the revision and the
  // whole list of tasks must agree, and one task too many is as wrong as none.
  const Case cases[] = {
      {"edit against its proof", mutation(Evidence::kEdit),
       Projection{TaskProofProjection{after, 42}}, true},
      {"edit against a proof differing only in removedAt", mutation(Evidence::kEdit),
       Projection{TaskProofProjection{removed, 42}}, false},
      {"edit against another day revision", mutation(Evidence::kEdit),
       Projection{TaskProofProjection{after, 43}}, false},
      {"edit against a day projection", mutation(Evidence::kEdit),
       Projection{DayProjection{kDay, 42, {after}}}, false},
      {"creation against its proof", creation(), Projection{TaskProofProjection{created, 1}}, true},
      {"earlier form against its day", legacy_creation(),
       Projection{DayProjection{kDay, 1, {created}}}, true},
      {"earlier form against a proof", legacy_creation(),
       Projection{TaskProofProjection{created, 1}}, false},
      {"earlier form, day revision differs", legacy_creation(),
       Projection{DayProjection{kDay, 2, {created}}}, false},
      {"earlier form, another day", legacy_creation(),
       Projection{DayProjection{kOtherDay, 1, {created}}}, false},
      {"earlier form, one more task", legacy_creation(),
       Projection{DayProjection{kDay, 1, {created, after}}}, false},
      {"earlier form, no tasks", legacy_creation(), Projection{DayProjection{kDay, 1, {}}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.evidence.matches_projection(c.projection), c.expected) << c.name;
  }
}

TEST(DayEvidence, ObservedEntityAndContainment) {
  EXPECT_EQ(legacy_creation().observed_entity(), ObservedEntity{kTask});
  EXPECT_EQ(creation().observed_entity(), ObservedEntity{kTask});
  // The two tasks are given different ids, which no valid edit would have, to show where the
  // entity is read from: the after-task.
  const Evidence moved = mutation(Evidence::kEdit, [](auto&, auto& a) { a.task_id = kOtherTask; });
  EXPECT_EQ(moved.observed_entity(), ObservedEntity{kOtherTask});

  const TaskProjection task = before_task();
  TaskProjection other = task;
  other.task_id = kOtherTask;
  // The removed task is used to show that containment goes by id alone. A day that still lists a
  // removed task does contain it.
  other.removed_at = kUpdated;
  struct Case {
    const char* name;
    Projection projection;
    TaskId entity;
    bool expected;
  };
  const Case cases[] = {
      {"proof of the task", Projection{TaskProofProjection{task, 1}}, kTask, true},
      {"proof of another task", Projection{TaskProofProjection{task, 1}}, kOtherTask, false},
      {"day holding the task", Projection{DayProjection{kDay, 1, {other, task}}}, kTask, true},
      {"day holding it removed", Projection{DayProjection{kDay, 1, {other}}}, kOtherTask, true},
      {"day without it", Projection{DayProjection{kDay, 1, {other}}}, kTask, false},
      {"empty day", Projection{DayProjection{kDay, 1, {}}}, kTask, false},
  };
  // Each id is wrapped as an ObservedEntity, the form that observed_entity() returns, so the table
  // covers the lookup that would follow it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.projection.contains_observed_entity(ObservedEntity{c.entity}), c.expected)
        << c.name;
  }
}

TEST(DayEnvelopeAccessors, ReadTheSharedMembers) {
  // The ids below repeat the literals in mutation(), so a change there has to be made here too.
  // The three differ from each other, so an accessor that returned the wrong member would be
  // noticed.
  const Evidence e = mutation(Evidence::kDelete);
  EXPECT_EQ(e.evidence_id(), uuid("e0000000-0000-4000-8000-000000000001"));
  EXPECT_EQ(e.operation_id(), uuid("0b000000-0000-4000-8000-000000000001"));
  EXPECT_EQ(e.effect_id(), uuid("ef000000-0000-4000-8000-000000000001"));
  EXPECT_EQ(e.observed_at(), kObserved);
  // The earlier form has a payload type of its own, so the accessor is checked on it separately.
  EXPECT_EQ(legacy_creation().observed_at(), kObserved);

  // This array and the two below are read by the same index, so they must keep one order and one
  // length. The loop runs over the size of this one; a new effect needs its kind name and
  // capability at the same position.
  const Effect effects[] = {create_effect(),          state_effect(TaskState::Open),
                            due_effect(std::nullopt), delete_effect(),
                            edit_effect(7),           fire_effect()};
  constexpr std::string_view kKinds[] = {"dayTaskCreate", "dayTaskStateSet", "dayTaskDueSet",
                                         "dayTaskDelete", "dayTaskEdit",     "dayTaskDueFire"};
  const Capability capabilities[] = {Capability::DayTaskCreate, Capability::DayTaskStateSet,
                                     Capability::DayTaskDueSet, Capability::DayTaskDelete,
                                     Capability::DayTaskEdit,   Capability::DayTaskDueFire};
  for (std::size_t i = 0; i < std::size(effects); ++i) {
    EXPECT_EQ(effects[i].capability(), capabilities[i]) << i;
    // Ties each capability to its exact text name, so that renaming one is noticed here even if
    // the enum still agrees.
    EXPECT_EQ(kind(effects[i].capability()), kKinds[i]) << i;
  }
}

}  // namespace day_test
}  // namespace kova::contracts::day
