// Prepared day intents through the real engine on a store file, and the
// roll-forward rule for overdue tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "day.h"
#include "kova/contracts/day.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/task_operations.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace day_dispatch_test {

using namespace kova;
using namespace kova::node_host;
namespace cd = contracts::day;
using contracts::Timestamp;

// 2026-12-15T09:00:00Z plus `seconds`.
Timestamp at(std::int64_t seconds) {
  // Offsets may be negative or positive; at(3600) is 10:00Z on the same day.
  return *Timestamp::from_parts(1797325200 + seconds, 0);
}
const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2026, 12, 15);
const contracts::TaskId kTask(
    *contracts::Uuid::parse_canonical("3c1d2e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5"));

// The dispatcher takes the clock as a plain function pointer, which cannot capture state, so the
// time lives at namespace scope. It outlasts a single test, and each dispatching test therefore
// sets it before its first call.
std::atomic<std::int64_t> clock_seconds{0};
Timestamp manual_clock() noexcept {
  return at(clock_seconds.load());
}

// Builds distinct ids that differ in the last byte. Bytes 6 and 8 carry the UUID version 4 and
// variant bits, so intent_n(1) is 1d000000-0000-4000-8000-000000000001. The fixture uses 200 for
// its own creation, and a test that reused that number would repeat an intent already in the
// journal.
contracts::Uuid intent_n(std::uint8_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[0] = 0x1d;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return contracts::Uuid(bytes);
}

// Starts each test with a fresh store holding one open task, kTask on kDay, at revision 0. The
// creation has already written one journal row, which absolute row counts must include.
class DayDispatchTest : public ::testing::Test {
 protected:
  // The task is created through dispatch_task_request with an explicit target, which fixes its id
  // as kTask so that later intents can name it.
  DayDispatchTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::CreateTaskIntent{intent_n(200), *cd::TaskTitle::try_new("купить хлеб"),
                                        at(3600), std::nullopt, std::nullopt}},
        tasks::day::PlanningTarget{kTask, kDay}};
    const session::DomainOutcome done =
        dispatch_task_request(store_, request, types::OperationOrigin::manual(), at(0));
    // A fatal assertion contains a return and cannot be used in a constructor, so a failed
    // creation is recorded here and the test body still runs.
    EXPECT_TRUE(std::holds_alternative<session::DomainOutcome::Finished>(done.v));
  }

  // A count query yields one row even on an empty table, so -1 means the query itself failed.
  std::int64_t journal_rows() {
    return store_.with_connection([](sql::Connection& db) -> std::int64_t {
      auto s = db.prepare("SELECT count(*) FROM operation_journal");
      if (!s || !s->step_row()) return -1;
      return *s->column_int64(0);
    });
  }

  // Must stay declared before the store: members are initialized in this order and destroyed in
  // reverse, so the directory exists before the file is opened and outlives the connection.
  kova::testkit::TempDir dir_;
  store::SqliteStore store_;
};

// Returns null while the operation has not ended. The pointer refers into the argument, so the
// status must outlive it; passing a temporary would leave it dangling.
const contracts::ReceiptOutcome* outcome_of(const contracts::OperationStatusProjection& status) {
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status.v);
  return ended == nullptr ? nullptr : &ended->receipt.outcome;
}

TEST_F(DayDispatchTest, AcceptedKindsRunAndTheOthersAreRefusedUntouched) {
  using contracts::ReceiptOutcome;
  const cd::TaskTitle title = *cd::TaskTitle::try_new("другое");
  struct Case {
    const char* name;
    cd::Intent intent;
    std::optional<JobError> error;  // none: dispatched
    // This and the task count are not read for rows with an error, because the loop moves on
    // before reaching them.
    ReceiptOutcome outcome;
    std::size_t tasks_after;  // on the day, read after the dispatch
  };
  // Each case runs on the task as the previous cases left it (revision 0,
  // then 1 after the due change, 2 after the firing).
  const Case cases[] = {
      {"create",
       cd::Intent{
           cd::CreateTaskIntent{intent_n(1), title, std::nullopt, std::nullopt, std::nullopt}},
       JobError::Refused, ReceiptOutcome::Succeeded, 1},
      {"edit",
       cd::Intent{cd::EditTaskIntent{intent_n(2), kTask, kDay, 0, title, std::nullopt,
                                     cd::TaskState::Open, std::nullopt, std::nullopt}},
       JobError::Refused, ReceiptOutcome::Succeeded, 1},
      {"due set", cd::Intent{cd::SetTaskDueIntent{intent_n(3), kTask, kDay, 0, at(1800)}},
       std::nullopt, ReceiptOutcome::Succeeded, 1},
      {"due fire", cd::Intent{cd::FireTaskDueIntent{intent_n(4), kTask, kDay, 1, at(1800)}},
       std::nullopt, ReceiptOutcome::Succeeded, 1},
      {"state set at a stale revision",
       cd::Intent{cd::SetTaskStateIntent{intent_n(5), kTask, kDay, 0, cd::TaskState::Completed}},
       std::nullopt, ReceiptOutcome::Failed, 1},
      {"state set",
       cd::Intent{cd::SetTaskStateIntent{intent_n(6), kTask, kDay, 2, cd::TaskState::Completed}},
       std::nullopt, ReceiptOutcome::Succeeded, 1},
      {"delete", cd::Intent{cd::DeleteTaskIntent{intent_n(7), kTask, kDay, 3}}, std::nullopt,
       ReceiptOutcome::Succeeded, 0},
  };
  // Later than the due time of 1800 used by the rows, so the firing happens 200 seconds after the
  // task is due.
  clock_seconds = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each row, so the checks below measure the effect of one dispatch alone.
    const std::int64_t before = journal_rows();
    const auto done = day::dispatch_day_intent(store_, c.intent, kDay, &manual_clock);
    if (c.error) {
      // Stops the whole test on failure, which suits rows that build on each other's revisions.
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error(), *c.error);
      EXPECT_EQ(journal_rows(), before);
      continue;
    }
    ASSERT_TRUE(done.has_value()) << static_cast<int>(done.error());
    EXPECT_FALSE(done->replayed);
    EXPECT_EQ(done->status.intent_id(), c.intent.intent_id());
    ASSERT_NE(outcome_of(done->status), nullptr);
    EXPECT_EQ(*outcome_of(done->status), c.outcome);
    EXPECT_EQ(done->day.day_id, kDay);
    EXPECT_EQ(done->day.tasks.size(), c.tasks_after);
    // Holds for the failed outcome too: a stale revision is a finished operation with a receipt,
    // unlike a refusal, which writes nothing.
    EXPECT_EQ(journal_rows(), before + 1);
  }
}

TEST_F(DayDispatchTest, ARepeatedIntentReusesItsPlanningTimeAndIsAnsweredFromTheJournal) {
  const cd::Intent intent{cd::SetTaskDueIntent{intent_n(9), kTask, kDay, 0, at(7200)}};
  clock_seconds = 100;
  const auto first = day::dispatch_day_intent(store_, intent, kDay, &manual_clock);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->replayed);
  // Guards the indexing on the next line.
  ASSERT_EQ(first->day.tasks.size(), 1U);
  EXPECT_EQ(first->day.tasks[0].due_at, at(7200));

  clock_seconds = 500;  // a later planning time would plan another operation
  const auto again = day::dispatch_day_intent(store_, intent, kDay, &manual_clock);
  ASSERT_TRUE(again.has_value()) << static_cast<int>(again.error());
  EXPECT_TRUE(again->replayed);
  // Comparing the full status and day shows that the second answer carries the first result,
  // although the clock has moved on by 400 seconds.
  EXPECT_EQ(again->status, first->status);
  EXPECT_EQ(again->day, first->day);
  // One row from the fixture's creation and one from the first dispatch; the replay adds none.
  EXPECT_EQ(journal_rows(), 2);
}

// The day after a dispatch is read from the older task tables only when the
// store's schema version predates the versioned ones; a store that claims
// them without having them is broken.
TEST_F(DayDispatchTest, TheDayAfterADispatchIsReadByTheStoresSchemaVersion) {
  // At a stale revision: journaled, and the task tables are left as created.
  const cd::Intent intent{
      cd::SetTaskStateIntent{intent_n(10), kTask, kDay, 5, cd::TaskState::Completed}};
  clock_seconds = 100;
  ASSERT_TRUE(day::dispatch_day_intent(store_, intent, kDay, &manual_clock).has_value());
  store_.with_connection([](sql::Connection& db) {
    // Dropping a table in SQLite first deletes its rows, which can trip foreign keys that point at
    // it, so enforcement is off for the drops. An ASSERT inside this lambda leaves only the
    // lambda, not the test.
    ASSERT_TRUE(
        db.execute_batch("PRAGMA foreign_keys = OFF; DROP TABLE task_current; "
                         "DROP TABLE task_versions; PRAGMA foreign_keys = ON;"));
  });
  struct Case {
    int user_version;
    std::optional<JobError> error;  // none: the replay answers the day of the older tables
  };
  // 3 and 4 sit on either side of the switch to the versioned tables, and 34 shows that a much
  // later version is treated like 4.
  const Case cases[] = {{3, std::nullopt}, {4, JobError::Storage}, {34, JobError::Storage}};
  for (const Case& c : cases) {
    SCOPED_TRACE("user_version " + std::to_string(c.user_version));
    store_.with_connection([&](sql::Connection& db) {
      ASSERT_TRUE(db.execute_batch("PRAGMA user_version = " + std::to_string(c.user_version)));
    });
    const auto again = day::dispatch_day_intent(store_, intent, kDay, &manual_clock);
    if (c.error) {
      // The intent is already journaled, so the error comes from reading the day afterwards and
      // not from the stale revision.
      EXPECT_EQ(again, std::unexpected(*c.error));
      continue;
    }
    ASSERT_TRUE(again.has_value()) << static_cast<int>(again.error());
    EXPECT_TRUE(again->replayed);
    ASSERT_EQ(again->day.tasks.size(), 1U);
    EXPECT_EQ(again->day.tasks[0].task_id, kTask);
  }
}

// Roll-forward at 10:00 Moscow time (UTC+3) on 2026-12-15.
TEST(RollForwardDue, ProposesTodayAtTheSameTimeOrAnHourFromNow) {
  constexpr std::int32_t kMoscow = 3 * 3600;
  const Timestamp now = *Timestamp::from_parts(1797325200 - 2 * 3600, 0);  // 07:00Z = 10:00 +03
  // The base is midnight in Moscow on the 15th, which is 21:00Z on the 14th. For example,
  // moscow(14, 18, 0) is 1797282000 - 86400 + 64800 = 1797260400, or 15:00Z on the 14th.
  const auto moscow = [](int day, int hours, int minutes, std::uint32_t nanos = 0) {
    // 2026-12-`day` at hh:mm Moscow time.
    const std::int64_t midnight = 1797282000 + (day - 15) * 86400;
    return *Timestamp::from_parts(midnight + hours * 3600 + minutes * 60, nanos);
  };
  // The tasks keep this day whatever their due time, and the expected item repeats it: rolling
  // forward proposes a new due time but still names the day the task is filed under.
  const contracts::CivilDate yesterday = *contracts::CivilDate::from_ymd(2026, 12, 14);
  const auto task = [&](std::optional<Timestamp> due, cd::TaskState state = cd::TaskState::Open) {
    return cd::TaskProjection{.task_id = kTask,
                              .day_id = yesterday,
                              .title = *cd::TaskTitle::try_new("задача"),
                              .due_at = due,
                              .state = state,
                              .task_revision = 4,
                              .created_at = moscow(10, 0, 0),
                              .updated_at = moscow(10, 0, 0),
                              .completed_at = std::nullopt,
                              .due_fired_at = std::nullopt,
                              .recurrence = std::nullopt,
                              .project_id = std::nullopt,
                              .removed_at = std::nullopt};
  };
  // Open and overdue like the row that moves to 18:00 today, so the removal time alone explains
  // why no item is proposed.
  cd::TaskProjection removed = task(moscow(14, 18, 0));
  removed.removed_at = moscow(14, 19, 0);
  // 11:00 Moscow time, the answer when today's occurrence of the old time is not ahead of now.
  const Timestamp hour_on = *Timestamp::from_parts(now.seconds() + 3600, 0);
  struct Case {
    const char* name;
    cd::TaskProjection task;
    std::optional<Timestamp> new_due;  // none: no item
  };
  // The rule works on the local time of day. 09:00 is already behind 10:00, so the hour from now
  // is taken, while 18:00 is still ahead and is kept. A task from the 8th goes straight to the
  // 15th with its nanoseconds intact. The boundary is inclusive: due exactly now counts as
  // overdue, one nanosecond later does not.
  const Case cases[] = {
      {"yesterday 09:00: today's 09:00 has passed", task(moscow(14, 9, 0)), hour_on},
      {"yesterday 18:00: today 18:00", task(moscow(14, 18, 0)), moscow(15, 18, 0)},
      {"a week ago 23:59 keeps its fraction", task(moscow(8, 23, 59, 250'000'000)),
       moscow(15, 23, 59, 250'000'000)},
      {"due exactly now", task(now), hour_on},
      {"due a nanosecond later", task(*Timestamp::from_parts(now.seconds(), 1)), std::nullopt},
      {"due tomorrow", task(moscow(16, 9, 0)), std::nullopt},
      {"no due time", task(std::nullopt), std::nullopt},
      {"completed", task(moscow(14, 18, 0), cd::TaskState::Completed), std::nullopt},
      {"removed", removed, std::nullopt},
  };
  // Passed separately from the time and offset, so it has to agree with them: 07:00Z at +3 hours
  // falls on the 15th.
  const contracts::CivilDate today = *contracts::CivilDate::from_ymd(2026, 12, 15);
  for (const Case& c : cases) {
    const auto item = day::roll_forward_due(c.task, now, kMoscow, today);
    if (!c.new_due) {
      EXPECT_EQ(item, std::nullopt) << c.name;
      continue;
    }
    // The parentheses around the expected item keep the macro from splitting the braced list at
    // its commas.
    EXPECT_EQ(
        item,
        (day::RollForwardItem{
            .task_id = kTask, .task_revision = 4, .new_due_at = *c.new_due, .day = yesterday}))
        << c.name;
  }
}

}  // namespace day_dispatch_test
