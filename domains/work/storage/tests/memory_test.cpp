/*
 * Runs the stored work items' reads and the semantic check against a real in-memory database. A
 * test builds its tables with work_db, writes rows with put and put_event, and then either reads
 * them back or edits them with raw SQL to see which error comes out. The reads report
 * WorkMemoryError, while verify_semantic reports StorageError. One damaged row can therefore
 * surface as a different value from each, as the event test shows.
 */
#include "kova/work_storage/memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "work_tables.h"

namespace kova::work_storage {
namespace memory_test {

using namespace kova::work_storage::testing;

// The limit runs from 1 to 256, so 0 and 257 are refused before any row exists. Order follows the
// head row's place, not its revision: moving item 1 to revision 2 leaves it behind item 2.
TEST(WorkMemoryReads, ListNewestHeadFirstWithinTheirBounds) {
  sql::Connection db = work_db();
  EXPECT_EQ(memory::list_work(db, 0), std::unexpected(WorkMemoryError::Invalid));
  EXPECT_EQ(memory::list_work(db, 257), std::unexpected(WorkMemoryError::Invalid));
  put(db, item(1, 1), 101);
  put(db, item(2, 1), 102);
  put(db, item(1, 2), 103);  // a newer revision keeps the older head row's place
  EXPECT_EQ(memory::list_work(db, 256), (std::vector{item(2, 1), item(1, 2)}));
  EXPECT_EQ(memory::list_work(db, 1), (std::vector{item(2, 1)}));
  // Row 1 is item 1's head, since put updates the row in place. One unreadable body fails the
  // whole list instead of being skipped.
  exec(db, "UPDATE work_heads SET body = '{}' WHERE rowid = 1");
  EXPECT_EQ(memory::list_work(db, 256), std::unexpected(WorkMemoryError::Storage));
}

// A missing head is an error for the counter, but a window with no events is an empty list. The
// lower bound is exclusive: with events 5 and 9, reading after 5 gives 9 and reading after 9 gives
// nothing.
TEST(WorkMemoryReads, EventWindowsAndTheCounter) {
  sql::Connection db = work_db();
  EXPECT_EQ(memory::work_sequence(db, c::WorkId{id(1)}), std::unexpected(WorkMemoryError::Storage));
  put(db, item(1, 1), 101);
  EXPECT_EQ(memory::work_sequence(db, c::WorkId{id(1)}), 0u);
  EXPECT_EQ(memory::read_work_events(db, c::WorkId{id(1)}, 0, 128), std::vector<w::Event>{});
  for (const std::uint64_t sequence : {5u, 9u}) put_event(db, 1, sequence, event(1, sequence));
  // put_event writes no head row, so the counter is moved by hand to the last event's sequence.
  exec(db, "UPDATE work_heads SET sequence = 9");
  EXPECT_EQ(memory::work_sequence(db, c::WorkId{id(1)}), 9u);
  EXPECT_EQ(memory::read_work_events(db, c::WorkId{id(1)}, 0, 1), (std::vector{event(1, 5)}));
  EXPECT_EQ(memory::read_work_events(db, c::WorkId{id(1)}, 5, 128), (std::vector{event(1, 9)}));
  EXPECT_EQ(memory::read_work_events(db, c::WorkId{id(1)}, 9, 128), std::vector<w::Event>{});
  // The window size must lie between 1 and 128; both neighbours of that range are refused.
  EXPECT_EQ(memory::read_work_events(db, c::WorkId{id(1)}, 0, 0),
            std::unexpected(WorkMemoryError::Invalid));
  EXPECT_EQ(memory::read_work_events(db, c::WorkId{id(1)}, 0, 129),
            std::unexpected(WorkMemoryError::Invalid));
  // Sequences need not be contiguous.
  EXPECT_TRUE(memory::verify_semantic(db).has_value());
  put_event(db, 1, 10, event(2, 10));  // the body names another item
  EXPECT_EQ(memory::read_work_events(db, c::WorkId{id(1)}, 9, 128),
            std::unexpected(WorkMemoryError::Invalid));
  EXPECT_EQ(memory::verify_semantic(db), std::unexpected(StorageError::Corrupt));
}

TEST(WorkSemanticCheck, RefusesEveryTamperedRow) {
  const std::string head = id(1).to_string();
  const std::vector<std::pair<const char*, std::string>> tampers = {
      {"head body naming another revision", "UPDATE work_heads SET revision = 2"},
      {"head body differing from its version by a blank",
       "UPDATE work_heads SET body = body || ' '"},
      {"version written by another operation",
       "UPDATE work_heads SET operation_id = '" + id(102).to_string() + "'"},
      {"event identity differing from its body's",
       "UPDATE work_events SET identity = '" + std::string(64, 'f') + "'"},
      {"event sequence differing from its body's", "UPDATE work_events SET sequence = 6"},
      {"a missing search table", "DROP TABLE work_search"},
  };
  for (const auto& [name, tamper] : tampers) {
    sql::Connection db = work_db();
    put(db, item(1, 1), 101);
    // Gives the operation tamper a journal row to name, so that case has a real operation that
    // simply did not write the version.
    exec(db, "INSERT INTO operation_journal VALUES ('" + id(102).to_string() + "', 'x', 's')");
    put_event(db, 1, 5, event(1, 5));
    // Proves the rows pass before the tamper, so the failure below can come from nothing else.
    ASSERT_TRUE(memory::verify_semantic(db).has_value()) << name;
    // With enforcement off, no foreign key or CHECK constraint can reject the tamper before the
    // semantic check sees it.
    exec(db, "PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON;");
    exec(db, tamper);
    EXPECT_EQ(memory::verify_semantic(db), std::unexpected(StorageError::Corrupt)) << name;
    EXPECT_EQ(memory::verify_semantic_check(db), std::unexpected(sql::StoreFailure::Invalid))
        << name;
  }
}

TEST(WorkSemanticCheck, AHeadIsJudgedBeforeItsVersionIsLookedUp) {
  // A versions table that cannot answer the lookup matters only once a
  // readable head needs its version.
  struct Case {
    const char* name;
    std::string heads;
    // Empty when the check is expected to pass.
    std::optional<StorageError> result;
  };
  const std::vector<Case> cases = {
      {"no heads", "DELETE FROM work_heads", std::nullopt},
      {"an unreadable head", "UPDATE work_heads SET body = '{}'", StorageError::Corrupt},
      {"a readable head", "SELECT 1", StorageError::Unavailable},
  };
  for (const Case& test : cases) {
    sql::Connection db = work_db();
    put(db, item(1, 1), 101);
    // Foreign keys go off first because SQLite otherwise deletes a dropped table's rows under
    // enforcement. The replacement table exists but lacks the columns a version lookup needs.
    exec(db,
         "PRAGMA foreign_keys = OFF; DROP TABLE work_versions; CREATE TABLE work_versions (x);");
    exec(db, test.heads);
    const auto checked = memory::verify_semantic(db);
    if (test.result) {
      EXPECT_EQ(checked, std::unexpected(*test.result)) << test.name;
    } else {
      EXPECT_TRUE(checked.has_value()) << test.name;
    }
  }
}

// A store with none of the work tables passes, whereas losing just the search table from a full
// set counts as corruption.
TEST(WorkSemanticCheck, PassesAStoreWithoutTheWorkTables) {
  sql::Connection db = *sql::Connection::open_in_memory();
  EXPECT_TRUE(memory::verify_semantic(db).has_value());
}

}  // namespace memory_test
}  // namespace kova::work_storage
