// Day-task operations run end to end: the engine with the store as journal,
// executor and verifier, the day planner and policy in local tables, and the
// day route writing the task tables of a real store file.

#include <gtest/gtest.h>

#include <algorithm>

#include "day_test_support.h"
#include "kova/task_schema/current_row.h"
#include "kova/task_schema/schema.h"
#include "kova/task_storage/checks.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/task_storage/reads.h"

namespace kova::store::testing {
namespace {

// These tests drive DayStore, whose run() sends one intent through the engine, and then read the
// task tables back with the storage functions or raw SQL. One group follows tasks through
// successful operations and checks the lists, times and projections that result. Another makes an
// operation fail and checks that versions and day revision stay as they were. The rest damage or
// reopen the file, so each closes its DayStore, by ending a scope, before the path is opened
// again.
TEST(DayRoute, EveryCapabilityEndsInASucceededReceiptAndItsProjection) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  // The lambda's scope closes the first store before the path is opened again. The task it returns
  // has been created and changed five times, so it is at revision 5 with removed_at set.
  cd::TaskProjection last = [&] {
    DayStore store(path);
    return run_every_capability(store);
  }();

  // The reopened store passes its start-up checks and reads the same task.
  DayStore reopened(path);
  EXPECT_EQ(task_storage::current_task_projections(reopened.handle()),
            std::vector<cd::TaskProjection>{last});
  reopened.with_connection([&](sql::Connection& db) {
    // The full list keeps a removed task, so the projection from the last step is expected here
    // although the single-task read below finds nothing.
    EXPECT_EQ(task_storage::read_all_current_tasks(db), std::vector<cd::TaskProjection>{last});
    // Removed: absent from the single-task read.
    const auto removed = task_storage::read_task_projection_v4(db, DayStore::task_id());
    // The outer value says that the read worked, the inner one whether there is such a task.
    // ASSERT leaves only this lambda, which is enough to guard the dereference below.
    ASSERT_TRUE(removed.has_value());
    EXPECT_FALSE(removed->has_value());
  });
}

TEST(DayRoute, CurrentTasksOfAStoreWithoutVersionTables) {
  // An older store has no current tasks; one whose schema version claims
  // the version tables but lacks them is broken.
  auto connection = sql::Connection::open_in_memory();
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->execute_batch("PRAGMA user_version = 3").has_value());
  const SqliteStore store(std::move(*connection));
  EXPECT_EQ(task_storage::current_task_projections(store), std::vector<cd::TaskProjection>{});
  store.with_connection([](sql::Connection& db) {
    // Only the version number changes, on the same connection. The same absence of tables must now
    // give Corrupt where it gave an empty list at version 3.
    ASSERT_TRUE(db.execute_batch("PRAGMA user_version = 4").has_value());
  });
  // The extra parentheses keep the comma between the template arguments from being read as a
  // separator of macro arguments.
  EXPECT_EQ(task_storage::current_task_projections(store),
            (std::expected<std::vector<cd::TaskProjection>, sql::StoreError>(
                std::unexpected(sql::StoreError::Corrupt))));
}

// The first few current tasks are the head of the whole list, read through
// the index by creation time and stopped at the limit: tasks created out of
// the order of their writes, two at one instant (ordered by task), tasks
// with later versions, and a removed one (which the list keeps).
TEST(DayRoute, TheFirstCurrentTasksAreTheHeadOfTheWholeList) {
  TempDir dir;
  DayStore store(dir.file("kova.sqlite3"));
  // Number 1 gives the same id as DayStore::task_id(), and the others give further tasks for the
  // same day.
  const auto task = [](std::uint32_t n) { return contracts::TaskId(other_id(kTask, n)); };
  struct Created {
    std::uint32_t task;
    std::int64_t at;
  };
  // Writes arrive at 50, 10, 30, 10, 70, 20, while the list must run 10, 10, 20, 30, 50, 70. Task
  // 2 is written before task 1 at the shared time, so write order differs from task order there
  // too.
  const Created created[] = {{5, 50}, {2, 10}, {4, 30}, {1, 10}, {3, 70}, {6, 20}};
  for (const Created& c : created) {
    store.run(cd::Intent{cd::CreateTaskIntent{store.intent_id(), title("Хлеб"), std::nullopt,
                                              std::nullopt, std::nullopt}},
              t(c.at), task(c.task));
  }
  // The two edits name revisions 0 and 1 in turn, since each one moves the task on by one. Task 2
  // ends with three versions but must still be one entry, placed by its creation time.
  store.run(
      cd::Intent{cd::EditTaskIntent{store.intent_id(), task(2), kDay, 0, title("Молоко"),
                                    std::nullopt, cd::TaskState::Open, std::nullopt, std::nullopt}},
      t(100), task(2));
  store.run(
      cd::Intent{cd::EditTaskIntent{store.intent_id(), task(2), kDay, 1, title("Сыр"), std::nullopt,
                                    cd::TaskState::Open, std::nullopt, std::nullopt}},
      t(110), task(2));
  store.run(cd::Intent{cd::DeleteTaskIntent{store.intent_id(), task(4), kDay, 0}}, t(120), task(4));

  store.with_connection([&](sql::Connection& db) {
    const std::vector<cd::TaskProjection> all = must(task_storage::read_all_current_tasks(db));
    // Nine versions were written (six creations, two edits, one deletion) for six tasks. The size
    // shows that later versions add no entries and that the deleted task 4 still counts.
    ASSERT_EQ(all.size(), 6U);
    // Limits run from 0, which must give an empty list, to 7, one more than there are tasks. The
    // min() stops the expected head at the end of the list for that last one.
    for (std::uint32_t limit = 0; limit <= all.size() + 1; ++limit) {
      const std::vector<cd::TaskProjection> head(
          all.begin(), all.begin() + std::min<std::size_t>(limit, all.size()));
      EXPECT_EQ(task_storage::read_first_current_tasks(db, limit), head) << "limit " << limit;
    }
    // The versions are walked in the index's order; nothing is sorted.
    sql::Statement plan = must(
        db.prepare("EXPLAIN QUERY PLAN " + std::string(task_schema::first_current_rows_sql())));
    std::string steps;
    while (must(plan.step())) steps += must(plan.column_text(3)) + "\n";
    // Column 3 of SQLite's query plan holds the readable step. A step naming the index shows it is
    // used, and a sort would appear as a temporary B-tree, so its absence shows that rows already
    // come in order.
    EXPECT_NE(steps.find("task_versions_by_created"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
  });
}

TEST(DayRoute, AStaleRevisionFailsWithVersionConflictAndWritesNothing) {
  TempDir dir;
  DayStore store(dir.file("kova.sqlite3"));
  const auto steps = every_capability();
  store.run(steps[0].intent(store, 0), steps[0].now);
  store.run(steps[1].intent(store, 0), steps[1].now);
  // The intent names revision 0 again although the task is now at 1. It carries a new intent id,
  // because run() has counted on, so this is a separate operation and not a repeat of the earlier
  // one.
  const engine::TerminalOutcome stale = store.run(steps[1].intent(store, 0), t(30));
  EXPECT_EQ(stale.receipt.outcome, ReceiptOutcome::Failed);
  ASSERT_TRUE(stale.receipt.error.has_value());
  EXPECT_EQ(stale.receipt.error->code, contracts::OperationErrorCode::VersionConflict);
  store.with_connection([](sql::Connection& db) {
    // Both numbers come from the creation and the first due change. A write by the stale operation
    // would have made either of them 3.
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM task_versions"), 2);
    EXPECT_EQ(query_int(db, "SELECT revision FROM day_projections"), 2);
  });
}

TEST(DayRoute, AFirstCreationTakesOverADayRowAtRevisionZero) {
  TempDir dir;
  DayStore store(dir.file("kova.sqlite3"));
  store.with_connection([](sql::Connection& db) {
    // The day must be the one kDay names, because every operation from DayStore plans for that
    // day. Revision 0 stands for a day row that exists before any task was written.
    exec(db, "INSERT INTO day_projections (day_id, revision) VALUES ('2025-03-01', 0)");
  });
  const auto steps = every_capability();
  EXPECT_EQ(store.run(steps[0].intent(store, 0), steps[0].now).receipt.outcome,
            ReceiptOutcome::Succeeded);
  store.with_connection([](sql::Connection& db) {
    EXPECT_EQ(query_int(db, "SELECT revision FROM day_projections"), 1);
  });
}

TEST(DayRoute, AMutationWithoutItsLegacyRowFailsAndWritesNothing) {
  TempDir dir;
  DayStore store(dir.file("kova.sqlite3"));
  const auto steps = every_capability();
  store.run(steps[0].intent(store, 0), steps[0].now);
  // Only the row in tasks goes; the version and the current pointer remain. The next operation
  // therefore meets a task that is half there.
  store.with_connection([](sql::Connection& db) { exec(db, "DELETE FROM tasks"); });
  const engine::TerminalOutcome outcome = store.run(steps[1].intent(store, 0), steps[1].now);
  ASSERT_TRUE(outcome.receipt.error.has_value());
  EXPECT_EQ(outcome.receipt.error->code, contracts::OperationErrorCode::EntityNotFound);
  store.with_connection([](sql::Connection& db) {
    // group_concat would give two revisions if the failed change had left a version behind. The
    // pointer and day revision below must likewise keep their values from the creation.
    EXPECT_EQ(query_text(db, "SELECT group_concat(task_revision) FROM task_versions"), "0");
    EXPECT_EQ(query_int(db, "SELECT task_revision FROM task_current"), 0);
    EXPECT_EQ(query_int(db, "SELECT revision FROM day_projections"), 1);
  });
}

// Raw edits of the task tables, made past their triggers and keys as a
// damaged or tampered file would hold them.
struct Tamper {
  const char* name;
  const char* sql;
  // Only the control case sets this to false.
  bool refused = true;
};

TEST(DayRoute, TamperedTaskRowsAreRefusedWhenTheStoreOpens) {
  // The first case changes no value, so it shows that dropping and restoring the triggers is not
  // itself refused. After two operations the day revision is 2 and the current pointer 1, so the
  // later cases store 3 or 1 for the day and 2 for the pointer. The Z case keeps the same instant
  // and changes only its spelling.
  const Tamper cases[] = {
      {"nothing changed", "UPDATE day_projections SET revision = revision", false},
      {"version time written with Z",
       "UPDATE task_versions SET updated_at = replace(updated_at, '+00:00', 'Z') "
       "WHERE task_revision = 1"},
      {"version projection",
       "UPDATE task_versions SET projection_json = replace(projection_json, 'Хлеб', 'Соль') "
       "WHERE task_revision = 0"},
      {"current pointer past the last version",
       "UPDATE task_current SET task_revision = task_revision + 1"},
      {"day revision", "UPDATE day_projections SET revision = revision + 1"},
      {"day revision behind", "UPDATE day_projections SET revision = revision - 1"},
  };
  for (const Tamper& tamper : cases) {
    SCOPED_TRACE(tamper.name);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    {
      DayStore store(path);
      const auto steps = every_capability();
      store.run(steps[0].intent(store, 0), steps[0].now);
      store.run(steps[1].intent(store, 0), steps[1].now);
    }
    {
      sql::Connection db = must(sql::Connection::open(path));
      // The triggers refuse these edits; a tampered file has them anyway.
      std::vector<std::string> triggers;
      {
        // The trigger texts are saved so that they can be put back word for word, leaving the
        // edited rows as the only difference. The inner scope ends the read before the schema is
        // changed.
        sql::Statement read = must(db.prepare(
            "SELECT sql FROM sqlite_schema WHERE name IN ('task_versions_immutable_update', "
            "'task_versions_immutable_delete', 'task_current_monotonic_update', "
            "'task_current_no_delete') ORDER BY name"));
        while (must(read.step())) triggers.push_back(must(read.column_text(0)));
      }
      // A renamed trigger would just be missing from the result, so the count is checked before
      // any are dropped.
      ASSERT_EQ(triggers.size(), 4U);
      // Turning foreign keys off applies to this connection only and is not stored in the file.
      exec(db,
           "PRAGMA foreign_keys = OFF; DROP TRIGGER task_versions_immutable_update; "
           "DROP TRIGGER task_versions_immutable_delete; DROP TRIGGER "
           "task_current_monotonic_update; "
           "DROP TRIGGER task_current_no_delete;");
      exec(db, tamper.sql);
      for (const std::string& trigger : triggers) exec(db, trigger);
    }
    {
      // The task checks themselves find the damage.
      sql::Connection db = must(sql::Connection::open(path));
      // The callback accepts every plan, effect and evidence, so a refusal can come only from the
      // checks of the stored task data.
      const auto checked = task_storage::verify_semantic(
          db, [](const contracts::Plan&, const contracts::PreparedEffect&,
                 const contracts::Evidence&) { return std::expected<void, StoreFailure>(); });
      EXPECT_EQ(checked.has_value(), !tamper.refused);
      if (!checked) {
        EXPECT_EQ(checked.error(), StoreFailure::Invalid);
      }
    }
    // The whole opening path must agree with the task checks, but it reports its own error type.
    const auto reopened = admission::open(path);
    EXPECT_EQ(reopened.has_value(), !tamper.refused);
    if (!reopened) {
      EXPECT_EQ(reopened.error(), AdmissionError::Rejected);
    }
  }
}

TEST(DayRoute, StoredTimesAreExactAtEveryPrecision) {
  struct Case {
    Timestamp now;
    const char* text;
  };
  // The fraction is written with none, three, six or nine digits, the shortest of these that loses
  // nothing. So 120 ms becomes .120 and not .12, and 250,000 ns becomes .000250.
  const Case cases[] = {
      {at_nanos(10, 0), "2025-03-01T09:00:10+00:00"},
      {at_nanos(10, 500'000'000), "2025-03-01T09:00:10.500+00:00"},
      {at_nanos(10, 250'000), "2025-03-01T09:00:10.000250+00:00"},
      {at_nanos(10, 7), "2025-03-01T09:00:10.000000007+00:00"},
      {at_nanos(10, 120'000'000), "2025-03-01T09:00:10.120+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    {
      DayStore store(path);
      // Planned on the millisecond; executed and observed at the case's time.
      const Timestamp planned = *Timestamp::from_parts(c.now.seconds(), 0);
      const auto steps = every_capability();
      store.run(steps[0].intent(store, 0), planned);
      const engine::TerminalOutcome due = store.run(steps[1].intent(store, 0), c.now);
      EXPECT_EQ(due.receipt.outcome, ReceiptOutcome::Succeeded);
      store.with_connection([&](sql::Connection& db) {
        EXPECT_EQ(query_text(db, "SELECT updated_at FROM task_versions WHERE task_revision = 1"),
                  c.text);
        EXPECT_EQ(query_text(db, "SELECT created_at FROM tasks"),
                  task_storage::time_column_text(planned));
      });
    }
    // Reopening runs the start-up checks on these texts, so each precision must also be accepted
    // when read back.
    EXPECT_TRUE(admission::open(path).has_value());
  }
}

}  // namespace
}  // namespace kova::store::testing
