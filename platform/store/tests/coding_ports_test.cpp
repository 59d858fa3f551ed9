// The coding ports on a real store file: which queued task a claim starts
// (three at most running, one per workspace, the oldest and most urgent
// first), the claim's retries while another connection holds the file,
// and the capped, compare-and-set saves of tasks and checkpoints.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal_test_support.h"
#include "kova/code_storage/queue.h"
#include "kova/contracts/json/code_queue.h"
#include "kova/json/api.h"
#include "kova/sql/transaction.h"
#include "store_test_support.h"

namespace kova::store::testing {
namespace coding_ports_test {

namespace c = kova::contracts;
namespace cc = kova::contracts::coding;
using engine::CodingError;

// Only n goes into the intent's id, so two tasks with the same n are the same queue entry even
// when workspace or priority differ. The workspace that claims compare is the separate argument,
// not the path inside the intent. The revision is 1, which matches the column that put writes.
cc::Task task(std::uint32_t n, std::string workspace,
              cc::QueuePhase phase = cc::QueuePhase::Planning,
              cc::QueuePriority priority = cc::QueuePriority::Normal, bool cancel = false) {
  return cc::Task{
      1,
      cc::Intent{cc::CreateWorktreeIntent{other_id(50, n), *cc::WorkspacePath::try_new("/src/kova"),
                                          *cc::CodingName::try_new("fix"), std::nullopt}},
      std::move(workspace),
      priority,
      phase,
      std::nullopt,
      std::nullopt,
      cancel};
}

// One stored queue row.
struct Row {
  // The id is kept apart from the body, so a test can store a task under an id that is not its
  // own, or a body that is no task at all.
  std::string id;
  std::uint32_t age = 0;
  std::string body;
};

Row row(const cc::Task& t, std::uint32_t age = 0) {
  return Row{code_storage::coding_task_id(t), age, json::to_json(t)};
}

Row running(std::uint32_t n, std::string workspace) {
  return row(task(n, std::move(workspace), cc::QueuePhase::Running));
}

class CodingQueue : public ::testing::Test {
 protected:
  // Replaces the whole queue. Rows go in one by one, so rowid order is the order of the vector;
  // the ages and the choice between equals are checked against that order. The revision column is
  // fixed at 1, so a body with another revision would not match its row.
  void put(const std::vector<Row>& rows) {
    store.with_connection([&](sql::Connection& db) {
      exec(db, "DELETE FROM coding_queue");
      for (const Row& r : rows) {
        sql::Statement insert =
            must(db.prepare("INSERT INTO coding_queue(id,revision,age,body) VALUES(?1,1,?2,?3)"));
        must(insert.bind(r.id, static_cast<std::int64_t>(r.age), r.body));
        must(insert.step_done());
      }
    });
  }

  // One age for each row in insertion order, including rows that the store does not list as tasks.
  std::vector<std::int64_t> ages() {
    return store.with_connection([](sql::Connection& db) {
      std::vector<std::int64_t> out;
      sql::Statement select = must(db.prepare("SELECT age FROM coding_queue ORDER BY rowid"));
      while (must(select.step())) out.push_back(must(select.column_int64(0)));
      return out;
    });
  }

  std::string queue_dump() {
    return store.with_connection([](sql::Connection& db) {
      // group_concat gives NULL when there are no rows, and coalesce turns that into an empty
      // string. The inner query fixes the order, so two dumps can be compared as text.
      return query_text(db,
                        "SELECT coalesce(group_concat(id||revision||age||body, '|'), '') FROM "
                        "(SELECT * FROM coding_queue ORDER BY rowid)");
    });
  }

  // The order of these members matters: path needs dir, and store needs path. Destruction runs the
  // other way, so the store closes before its folder goes.
  TempDir dir;
  std::string path = dir.file("kova.sqlite3");
  SqliteStore store{must(open_new_store(path))};
};

// The cases pin down the ranking. Nine claims of waiting lift a low task above a new high one,
// eight only make them equal, and the earlier row wins a tie. A successful claim sets the winner's
// age to 0 and adds 1 to the waiting tasks it passed over; a claim that starts nothing changes no
// age.
TEST_F(CodingQueue, AClaimStartsTheBestWaitingTaskInAFreeWorkspace) {
  const cc::Task wait_a = task(1, "/a");
  const cc::Task high = task(2, "/h", cc::QueuePhase::Planning, cc::QueuePriority::High);
  const cc::Task low = task(3, "/l", cc::QueuePhase::Planning, cc::QueuePriority::Low);
  const cc::Task cancelled = task(4, "/c", cc::QueuePhase::Planning, cc::QueuePriority::High, true);
  cc::Task foreign = task(5, "/a", cc::QueuePhase::Running);
  // Counts as a running task, since its phase cannot be known. With two others running it fills
  // the third place, so wait_a stays although its workspace is free.
  const Row not_json{other_id(51, 1).to_string(), 0, "{not json"};
  // Valid JSON but not a complete task. Its phase and workspace are still honoured, so it takes a
  // running place and blocks "/a".
  const Row running_json{other_id(51, 2).to_string(), 0, R"({"phase":"running","workspace":"/a"})"};
  const Row finished_json{other_id(51, 3).to_string(), 0,
                          R"({"phase":"finished","workspace":"/h"})"};
  // The body is a proper running task, but the row's id belongs to something else. It still has to
  // block its workspace.
  Row foreign_id = row(foreign);
  foreign_id.id = other_id(51, 4).to_string();
  // The waiting counterpart: nothing competes with it and "/f" is free, so only the wrong id can
  // keep it from being claimed.
  Row foreign_waiting = row(task(6, "/f"));
  foreign_waiting.id = other_id(51, 5).to_string();

  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::optional<std::size_t> claimed;  // the row that starts
    std::vector<std::int64_t> ages;      // every row's age afterwards
  };
  const Case cases[] = {
      {"three running",
       {running(10, "/x"), running(11, "/y"), running(12, "/z"), row(wait_a, 5)},
       std::nullopt,
       {0, 0, 0, 5}},
      {"two running and a row that is not JSON",
       {running(10, "/x"), running(11, "/y"), not_json, row(wait_a)},
       std::nullopt,
       {0, 0, 0, 0}},
      {"a waiting task in a running task's workspace, however old",
       {running(10, "/a"), row(wait_a, 1000)},
       std::nullopt,
       {0, 1000}},
      {"a new high task against a low one aged 8: the earlier row",
       {row(high), row(low, 8)},
       0,
       {0, 9}},
      {"a low task aged 8 against a new high one: the earlier row",
       {row(low, 8), row(high)},
       0,
       {0, 1}},
      {"a low task aged 9 beats a new high one", {row(high), row(low, 9)}, 1, {1, 0}},
      {"a cancel-requested task is passed over but ages",
       {row(cancelled, 7), row(wait_a)},
       1,
       {8, 0}},
      {"JSON with phase running holds its workspace",
       {running_json, row(wait_a, 3), row(low)},
       2,
       {0, 4, 0}},
      {"JSON with phase running counts as running",
       {running_json, running(10, "/x"), running(11, "/y"), row(low)},
       std::nullopt,
       {0, 0, 0, 0}},
      {"JSON with a phase that does not run holds nothing", {finished_json, row(high)}, 1, {0, 0}},
      {"a running task stored under another id holds its workspace",
       {foreign_id, row(wait_a), row(low)},
       2,
       {0, 1, 0}},
      {"a waiting task stored under another id is neither listed nor claimed",
       {foreign_waiting},
       std::nullopt,
       {0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    put(test.rows);
    // Kept so that a claim that starts nothing can be shown to leave the listing unchanged.
    const std::vector<cc::Task> before = store.coding_queue().value();
    const auto claimed = store.claim_coding_task();
    ASSERT_TRUE(claimed.has_value());
    EXPECT_EQ(ages(), test.ages);
    if (!test.claimed) {
      EXPECT_EQ(*claimed, std::nullopt);
      EXPECT_EQ(store.coding_queue().value(), before);
      continue;
    }
    // The expected task is the stored body with two changes, revision 1 to 2 and the phase. Any
    // other field the claim altered would fail the comparison.
    cc::Task expected = json::from_text<cc::Task>(test.rows[*test.claimed].body).value();
    expected.revision = 2;
    expected.phase = cc::QueuePhase::Running;
    EXPECT_EQ(*claimed, expected);
    // The claim must return what it stored, so the same task has to appear in the listing, at
    // whatever position.
    const std::vector<cc::Task> after = store.coding_queue().value();
    EXPECT_NE(std::ranges::find(after, expected), after.end());
  }
  // Rows that are not usable tasks are never listed.
  put({not_json, running_json, foreign_id, foreign_waiting, row(low)});
  EXPECT_EQ(store.coding_queue().value(), std::vector{low});
}

TEST_F(CodingQueue, AClaimThatFailsToCommitLeavesEveryAge) {
  // All three have normal priority, so age decides and "/b" with 5 must win.
  put({row(task(1, "/a"), 2), row(task(2, "/b"), 5), row(task(3, "/c"), 0)});
  const std::string before = queue_dump();
  // A hook that returns false makes the commit fail after the claim has done its updates, so
  // ageing and start have to be undone together.
  store.with_connection([](sql::Connection& db) { db.set_commit_hook([] { return false; }); });
  EXPECT_EQ(store.claim_coding_task().error(), CodingError::Unavailable);
  store.with_connection([](sql::Connection& db) { db.set_commit_hook({}); });
  EXPECT_EQ(queue_dump(), before);
  // Had the failed claim left its ageing behind, the ages below would be 4, 0, 2 instead of 3, 0,
  // 1.
  EXPECT_EQ(store.claim_coding_task().value()->workspace, "/b");
  EXPECT_EQ(ages(), (std::vector<std::int64_t>{3, 0, 1}));
}

// Holds the file's write lock from a second connection for `hold`, once
// the returned future is ready.
std::future<void> hold_write_lock(const std::string& path, std::chrono::milliseconds hold,
                                  std::thread& holder) {
  // Shared with the thread, because this function returns while the thread still has to fulfil the
  // promise. The caller must join holder before it is destroyed, or the process is terminated.
  auto held = std::make_shared<std::promise<void>>();
  std::future<void> ready = held->get_future();
  holder = std::thread([path, hold, held] {
    sql::Connection db = connect(path);
    // Immediate takes the write lock at once instead of at the first write, so the future becomes
    // ready only when the lock is really held.
    auto tx = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
    held->set_value();
    std::this_thread::sleep_for(hold);
    // Nothing was written, so the holder affects timing but not the content of the file.
    must(tx.rollback());
  });
  return ready;
}

TEST_F(CodingQueue, AClaimWaitsOutABriefWriterAndGivesUpOnALongOne) {
  put({row(task(1, "/a"))});
  {
    std::thread holder;
    // Waiting here makes sure that the claim meets a held lock and does not slip in before the
    // thread has started.
    hold_write_lock(path, std::chrono::milliseconds(100), holder).wait();
    const auto claimed = store.claim_coding_task();
    // Joined before the assertion, since a failing ASSERT would leave the scope with a joinable
    // thread and end the process.
    holder.join();
    ASSERT_TRUE(claimed.has_value());
    EXPECT_EQ(claimed->value().phase, cc::QueuePhase::Running);
  }
  put({row(task(1, "/a"), 4)});
  const std::string before = queue_dump();
  // With SQLite's own waiting cut to 1 ms, the time measured below comes from the claim's pauses.
  // The lock is held for 1000 ms, far longer than four attempts with 75 ms of pauses.
  store.with_connection(
      [](sql::Connection& db) { must(db.set_busy_timeout(std::chrono::milliseconds(1))); });
  {
    std::thread holder;
    hold_write_lock(path, std::chrono::milliseconds(1000), holder).wait();
    const auto started = std::chrono::steady_clock::now();
    const auto claimed = store.claim_coding_task();
    const auto waited = std::chrono::steady_clock::now() - started;
    holder.join();
    EXPECT_EQ(claimed.error(), CodingError::Unavailable);
    // Four attempts with three pauses of 25 ms between them.
    EXPECT_GE(waited, std::chrono::milliseconds(75));
  }
  EXPECT_EQ(queue_dump(), before);
}

TEST_F(CodingQueue, SavesAreCappedAndCompareTheRevision) {
  store.with_connection([](sql::Connection& db) {
    // 1023 filler rows leave room for exactly one more. Their body is not a task, which lets them
    // be deleted by that body later.
    exec(db,
         "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 1023) "
         "INSERT INTO coding_queue(id,revision,body) SELECT 'row' || n, 1, 'x' FROM s");
  });
  const cc::Task first = task(1, "/a");
  // An expected revision of 0 means that the task must not exist yet. This save brings the table
  // to 1024 rows, so the next new task meets the cap.
  EXPECT_TRUE(store.save_coding_task(0, first).has_value());
  EXPECT_EQ(store.save_coding_task(0, task(2, "/b")).error(), CodingError::Conflict);
  store.with_connection([](sql::Connection& db) {
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM coding_queue"), 1024);
    exec(db, "DELETE FROM coding_queue WHERE body = 'x'");
  });
  cc::Task renamed = first;
  // The id does not depend on the workspace, so this is still the first task and cannot be added a
  // second time, even with room in the table.
  renamed.workspace = "/elsewhere";
  EXPECT_EQ(store.save_coding_task(0, renamed).error(), CodingError::Conflict);  // id present
  EXPECT_EQ(store.coding_queue().value(), std::vector{first});

  cc::Task second = first;
  // A save must carry the expected revision plus one: 1 is expected, so the task says 2.
  second.revision = 2;
  second.priority = cc::QueuePriority::High;
  EXPECT_TRUE(store.save_coding_task(1, second).has_value());
  // A well-formed step from 1 to 2, but the stored row is already at 2, so the comparison with 1
  // fails and the high priority saved before survives.
  cc::Task stale = first;
  stale.revision = 2;
  EXPECT_EQ(store.save_coding_task(1, stale).error(), CodingError::Conflict);  // moved on
  EXPECT_EQ(store.coding_queue().value(), std::vector{second});

  // Refusals found before any statement: even a locked file is not touched.
  cc::Task skipping = second;
  // Expecting 3 calls for revision 4, so 5 skips one.
  skipping.revision = 5;
  cc::Task top = second;
  // 0xFFFFFFFF plus one wraps to 0 in 32 bits, so a bare "expected + 1" check would accept this
  // task.
  top.revision = 0;
  cc::Task empty_workspace = task(3, "");
  std::thread holder;
  hold_write_lock(path, std::chrono::milliseconds(300), holder).wait();
  store.with_connection(
      [](sql::Connection& db) { must(db.set_busy_timeout(std::chrono::milliseconds(1))); });
  EXPECT_EQ(store.save_coding_task(3, skipping).error(), CodingError::Invalid);
  EXPECT_EQ(store.save_coding_task(0xFFFFFFFFU, top).error(), CodingError::Invalid);
  EXPECT_EQ(store.save_coding_task(0, empty_workspace).error(), CodingError::Invalid);
  // A valid save does reach the file and fails on the lock. That shows the lock was still held, so
  // the Invalid answers above were given without needing it.
  EXPECT_EQ(store.save_coding_task(0, task(4, "/d")).error(), CodingError::Unavailable);
  holder.join();
}

cc::Checkpoint checkpoint(std::uint32_t revision) {
  return cc::Checkpoint{cc::kCheckpointVersion,
                        revision,
                        "Fix the login",
                        *cc::WorkspacePath::try_new("/src/kova"),
                        *cc::CodingName::try_new("fix"),
                        cc::CheckpointPhase::Ready,
                        0,
                        std::nullopt,
                        {}};
}

// Pads the number on the left with 'a' to 64 characters, all of them hex digits. Key 1 is 63 times
// 'a' and then '1'.
std::string key(std::uint32_t n) {
  std::string text = std::to_string(n);
  return std::string(64 - text.size(), 'a') + text;
}

using CodingCheckpoints = CodingQueue;

TEST_F(CodingCheckpoints, TheListSkipsUnreadableRowsAndKeepsTheNewest256) {
  store.with_connection([](sql::Connection& db) {
    // Inserted with SQL because save_coding refuses a new key in a table this full, as the save of
    // key 301 shows. Insertion order makes key 300 the newest.
    for (std::uint32_t n = 1; n <= 300; ++n) {
      sql::Statement insert = must(db.prepare("INSERT INTO coding_checkpoints VALUES(?1,1,?2)"));
      must(insert.bind(key(n), json::to_json(checkpoint(1))));
      must(insert.step_done());
    }
  });
  auto listed = store.list_coding().value();
  ASSERT_EQ(listed.size(), 256U);
  EXPECT_EQ(listed.front(), (engine::CodingCheckpointEntry{key(300), checkpoint(1)}));
  // The newest 256 of 300 run from 300 down to 45.
  EXPECT_EQ(listed.back().key, key(45));
  EXPECT_EQ(store.save_coding(key(301), 0, checkpoint(1)).error(), CodingError::Conflict);

  store.with_connection([](sql::Connection& db) {
    // This key has the right length but ends in g, which is no hex digit, while its body is a good
    // checkpoint. The row after it is the reverse: a good key with a body that is not a
    // checkpoint.
    exec(db, "INSERT INTO coding_checkpoints VALUES('" + std::string(63, 'a') +
                 "g', 1, (SELECT body FROM coding_checkpoints LIMIT 1))");
    exec(db, "INSERT INTO coding_checkpoints VALUES('" + std::string(64, 'b') + "', 1, '{}')");
  });
  listed = store.list_coding().value();
  // The limit is applied before unreadable rows are dropped. The two new rows use up two of the
  // 256 places, which leaves 254 checkpoints, 300 down to 47.
  ASSERT_EQ(listed.size(), 254U);
  EXPECT_EQ(listed.front().key, key(300));
  EXPECT_EQ(listed.back().key, key(47));
}

TEST_F(CodingCheckpoints, SavesCompareTheRevisionAndLoadsCheckTheRow) {
  // Hex digits in upper case are accepted in a key as well.
  const std::string upper = std::string(63, 'F') + "0";
  EXPECT_TRUE(store.save_coding(key(1), 0, checkpoint(1)).has_value());
  EXPECT_EQ(store.save_coding(key(1), 0, checkpoint(1)).error(), CodingError::Conflict);
  EXPECT_TRUE(store.save_coding(key(1), 1, checkpoint(2)).has_value());
  EXPECT_EQ(store.save_coding(key(1), 1, checkpoint(2)).error(), CodingError::Conflict);
  EXPECT_EQ(store.load_coding(key(1)).value(), (engine::LoadedCodingCheckpoint{2, checkpoint(2)}));
  // A valid key without a row is a successful load of nothing, not an error.
  EXPECT_EQ(store.load_coding(key(2)).value(), std::nullopt);
  EXPECT_TRUE(store.save_coding(upper, 0, checkpoint(1)).has_value());
  EXPECT_EQ(store.load_coding(upper).value()->revision, 1U);

  struct Refusal {
    const char* name;
    std::string key;
    std::uint32_t expected;
    cc::Checkpoint checkpoint;
  };
  // The goal is a single space, so it is not empty and yet makes the checkpoint invalid.
  cc::Checkpoint blank = checkpoint(1);
  blank.goal = " ";
  // Key 3 is never stored, so no refusal can come from an existing row. As with tasks, 0xFFFFFFFF
  // plus one wraps to 0, which is why that case carries checkpoint 0.
  const Refusal refusals[] = {
      {"a key with g", std::string(63, 'a') + "g", 0, checkpoint(1)},
      {"a key of 63 digits", std::string(63, 'a'), 0, checkpoint(1)},
      {"a revision that skips", key(3), 0, checkpoint(2)},
      {"the largest expected revision", key(3), 0xFFFFFFFFU, checkpoint(0)},
      {"an invalid checkpoint", key(3), 0, blank},
  };
  const std::string before = store.with_connection([](sql::Connection& db) { return dump(db); });
  // Found before any statement: a file another writer holds is not touched.
  std::thread holder;
  hold_write_lock(path, std::chrono::milliseconds(300), holder).wait();
  store.with_connection(
      [](sql::Connection& db) { must(db.set_busy_timeout(std::chrono::milliseconds(1))); });
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(store.save_coding(refusal.key, refusal.expected, refusal.checkpoint).error(),
              CodingError::Invalid)
        << refusal.name;
  }
  EXPECT_EQ(store.load_coding(std::string(63, 'a') + "g").error(), CodingError::Invalid);
  // The same key with a valid checkpoint gets as far as the locked file, which shows that the
  // refusals above were decided earlier.
  EXPECT_EQ(store.save_coding(key(3), 0, checkpoint(1)).error(), CodingError::Unavailable);
  holder.join();
  store.with_connection(
      [](sql::Connection& db) { must(db.set_busy_timeout(std::chrono::milliseconds(2000))); });
  EXPECT_EQ(store.with_connection([](sql::Connection& db) { return dump(db); }), before);

  // A stored revision other than the body's is a row that does not hold its
  // checkpoint; one past a revision's range is a file the store cannot read.
  struct Stored {
    const char* revision;
    CodingError error;
  };
  // The body of key 1 holds revision 2. A column of 3 is readable but disagrees with it.
  // 4294967298 is 2^32 + 2 and would become 2 if cut to 32 bits, so it would pass as a match
  // unless the range is checked first.
  for (const Stored& stored :
       {Stored{"3", CodingError::Invalid}, Stored{"4294967298", CodingError::Unavailable}}) {
    store.with_connection([&](sql::Connection& db) {
      exec(db, std::string("UPDATE coding_checkpoints SET revision = ") + stored.revision);
    });
    EXPECT_EQ(store.load_coding(key(1)).error(), stored.error) << stored.revision;
  }
}

// A row whose revision merely disagrees with its body is skipped, while a number outside the range
// fails listing and claim alike, even though the other row is good.
TEST_F(CodingQueue, AStoredRevisionOrAgeOutside32BitsFailsTheWholeScan) {
  const cc::Task kept = task(1, "/a");
  const cc::Task other = task(2, "/b");
  struct Case {
    const char* set;                              // on the other task's row
    std::optional<std::vector<cc::Task>> listed;  // none: the scan fails
  };
  // Both large values would look right if cut to 32 bits: 4294967297 becomes 1, the revision in
  // the body, and 4294967296 becomes an age of 0.
  const Case cases[] = {
      {"revision = 2", std::vector{kept}},
      {"revision = 4294967297", std::nullopt},
      {"age = 4294967296", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.set);
    put({row(kept), row(other)});
    store.with_connection([&](sql::Connection& db) {
      exec(db, std::string("UPDATE coding_queue SET ") + test.set + " WHERE id = '" +
                   code_storage::coding_task_id(other) + "'");
    });
    const std::string before = queue_dump();
    if (test.listed) {
      EXPECT_EQ(store.coding_queue().value(), *test.listed);
      continue;
    }
    EXPECT_EQ(store.coding_queue().error(), CodingError::Unavailable);
    EXPECT_EQ(store.claim_coding_task().error(), CodingError::Unavailable);
    // The failed claim must not have aged or started the readable task either.
    EXPECT_EQ(queue_dump(), before);
  }
}

}  // namespace coding_ports_test
}  // namespace kova::store::testing
