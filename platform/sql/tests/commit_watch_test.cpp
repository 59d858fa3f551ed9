// The commit watch: every failed commit of a transaction that wrote is told
// with its code, the disk's refusals are counted in a row until a commit
// succeeds, and the first success after them is told once.
#include "kova/sql/commit_watch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "kova/sql/transaction.h"
#include "sql_test_support.h"

namespace kova::sql {
namespace {

using testing::exec;
using testing::must;
using testing::TempDir;

TEST(CommitWatch, CountsTheDiskRefusalsInARowAndTellsWhenWritesResume) {
  TempDir dir;
  testing::Faults& faults = testing::faulty_vfs();
  OpenOptions options;
  options.vfs = testing::kFaultyVfs;
  // Failing writes never outlast the test.
  struct Restored {
    testing::Faults& faults;
    ~Restored() { faults.writes = false; }
  } restored{faults};
  Connection db = must(Connection::open(dir.file("watched.sqlite3"), options));
  // The journal in memory: as in WAL mode, the file is written at the commit.
  exec(db, "PRAGMA journal_mode = MEMORY; CREATE TABLE t (x);");
  std::vector<commit_watch::Failure> failures;
  int resumed = 0;
  commit_watch::watch(
      db.raw(),
      {
          .failed = [&](const commit_watch::Failure& failure) { failures.push_back(failure); },
          .resumed = [&] { ++resumed; },
      });
  const auto write = [&db] {
    Transaction tx = must(Transaction::begin(db, TransactionKind::Immediate));
    exec(db, "INSERT INTO t VALUES (randomblob(100));");
    return tx.commit().has_value();
  };
  const auto read = [&db] {
    Transaction tx = must(Transaction::begin(db, TransactionKind::Deferred));
    exec(db, "SELECT count(*) FROM t;");
    return tx.commit().has_value();
  };

  faults.writes = true;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(write());
  faults.writes = false;
  // A refusal that is not the disk's neither counts nor resets the count.
  db.set_commit_hook([] { return false; });
  EXPECT_FALSE(write());
  db.set_commit_hook({});
  // Reads are none of the watch's business.
  EXPECT_TRUE(read());
  ASSERT_EQ(failures.size(), 4U);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(failures[i].code & 0xFF, SQLITE_IOERR) << i;
    EXPECT_TRUE(failures[i].disk) << i;
    EXPECT_EQ(failures[i].in_a_row, i + 1);
  }
  EXPECT_EQ(failures[3].code, SQLITE_CONSTRAINT_COMMITHOOK);
  EXPECT_FALSE(failures[3].disk);
  EXPECT_EQ(failures[3].in_a_row, 3U);
  EXPECT_EQ(resumed, 0);

  EXPECT_TRUE(write());
  EXPECT_TRUE(write());
  EXPECT_EQ(resumed, 1);
  faults.writes = true;
  EXPECT_FALSE(write());
  faults.writes = false;
  ASSERT_EQ(failures.size(), 5U);
  EXPECT_EQ(failures[4].in_a_row, 1U);
  commit_watch::watch(db.raw(), {});
}

}  // namespace
}  // namespace kova::sql
