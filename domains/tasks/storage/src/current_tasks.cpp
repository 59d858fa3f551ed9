#include "kova/task_storage/current_tasks.h"

#include <cstdint>

#include "kova/base/try.h"
#include "kova/contracts/day.h"
#include "kova/sql/statement.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"
#include "kova/task_schema/schema.h"
#include "kova/task_storage/reads.h"

namespace kova::task_storage {
namespace {

// The first version whose schema holds the task version tables.
constexpr std::int64_t kTaskVersionTablesFrom = 4;

std::expected<std::int64_t, sql::StoreFailure> schema_version(sql::Connection& db) {
  sql::Statement statement = TRY(sql::mapped(db.prepare("PRAGMA user_version")));
  TRY(sql::mapped(statement.step_row()));
  return sql::mapped(statement.column_int64(0));
}

}  // namespace

std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreError>
current_task_projections(const store::SqliteStore& store) {
  return sql::converted<sql::StoreError>(store.with_connection(
      [](sql::Connection& db)
          -> std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure> {
        if (TRY(task_schema::v4_tables_exist(db))) return read_all_current_tasks(db);
        // Without the tables only an older store is sound: one that claims
        // them is broken.
        if (TRY(schema_version(db)) >= kTaskVersionTablesFrom) {
          return std::unexpected(sql::StoreFailure::Invalid);
        }
        return std::vector<contracts::day::TaskProjection>{};
      }));
}

}  // namespace kova::task_storage
