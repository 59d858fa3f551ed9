/*
 * Checks that current_task_projections goes by the stamped schema version when the version tables
 * are absent. A store stamped 3 reads as an empty list, while stores stamped 4 and 34 are refused
 * as Corrupt. Each case gets its own in-memory database from older_store, so no state passes
 * between them.
 */
#include "kova/task_storage/current_tasks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kova/contracts/day.h"
#include "kova/sql/connection.h"
#include "kova/store/sqlite_store.h"

namespace kova::task_storage {
namespace {

// A store handle over a file that predates the task version tables, stamped
// with the given schema version.
store::SqliteStore older_store(int user_version) {
  // Setup failures are thrown, so they end the test as an error and cannot pass for the refusal
  // that some cases expect.
  auto db = sql::Connection::open_in_memory();
  if (!db) throw std::runtime_error("open");
  const std::string setup =
      "CREATE TABLE operation_journal (operation_id TEXT PRIMARY KEY NOT NULL);"
      "CREATE TABLE day_projections (day_id TEXT PRIMARY KEY NOT NULL, revision INTEGER NOT "
      "NULL);"
      "PRAGMA user_version = " +
      std::to_string(user_version) + ";";
  if (!db->execute_batch(setup)) throw std::runtime_error("setup");
  return store::SqliteStore(std::move(*db));
}

TEST(CurrentProjections, WithoutTheVersionTablesFollowTheSchemaVersion) {
  struct Case {
    const char* name;
    int user_version;
    bool refused;
  };
  // Versions 3 and 4 stand on either side of the change, so a limit that is off by one fails one
  // of them.
  const Case cases[] = {
      {"a store from before the version tables", 3, false},
      {"a store that claims them but lacks them", 4, true},
      {"a current store that lacks them", 34, true},
  };
  for (const Case& c : cases) {
    const store::SqliteStore store = older_store(c.user_version);
    const auto tasks = current_task_projections(store);
    if (c.refused) {
      ASSERT_FALSE(tasks.has_value()) << c.name;
      EXPECT_EQ(tasks.error(), sql::StoreError::Corrupt) << c.name;
    } else {
      ASSERT_TRUE(tasks.has_value()) << c.name;
      EXPECT_TRUE(tasks->empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace kova::task_storage
