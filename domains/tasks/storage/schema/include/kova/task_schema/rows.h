// Single-row reads of the task tables, the schema and the journal.
//
// Each reader runs one fixed statement on the caller's connection, binds its
// parameters, takes the first result row and returns its columns as typed
// values (each text the reader's own copy). What a row means, and what its
// absence means, belongs to the caller:
//
//   auto revision = read_day_revision(db, "2026-03-07");
//   if (!revision && revision.error().kind == sql::SqlErrorKind::NoRow) ...  // day never changed
//
// Failures are the binding's own `SqlError`, passed up unchanged: `NoRow`
// when the statement gave no row (kept apart from every other failure, so
// that an absent day, task, version, index or further operation can be told
// from a broken store), `ColumnType` for NULL or another storage class where
// a text or integer is read, `NotUtf8` for text that is not UTF-8,
// `ParameterCount`, and SQLite's own failures. Nothing partial is returned.
// Only the first row is read; a statement that matches several rows is not
// a failure.
//
// The readers keep no state, take no lock and open no transaction: they run
// under whatever lock and inside whatever transaction the caller has.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/sql/error.h"
#include "kova/sql/schema.h"
#include "kova/task_schema/current_row.h"

namespace kova::sql {
class Connection;
}

namespace kova::task_schema {

// One row of sqlite_schema: type, name, tbl_name, sql.
using sql::SchemaObject;

// One row of the legacy `tasks` table.
struct LegacyTaskRow {
  std::string task_id;
  std::string day_id;
  std::string created_at;
  std::string projection_json;
  friend bool operator==(const LegacyTaskRow&, const LegacyTaskRow&) = default;
};

// One succeeded operation of the journal.
struct SucceededOperationRow {
  std::string operation_id;
  std::string evidence_json;
  std::string projection_json;
  friend bool operator==(const SucceededOperationRow&, const SucceededOperationRow&) = default;
};

// The stored projection text of version `task_revision` of the task whose
// canonical identifier text is `task_id`.
[[nodiscard]] std::expected<std::string, sql::SqlError> read_version_projection_json(
    sql::Connection& db, std::string_view task_id, std::int64_t task_revision);

// The revision of the day whose `day_id` text is `day_id`. A day that was
// never changed has no row: `NoRow`, not 0.
[[nodiscard]] std::expected<std::int64_t, sql::SqlError> read_day_revision(sql::Connection& db,
                                                                           std::string_view day_id);

// The stored definition of the index `task_versions_due_watch`.
[[nodiscard]] std::expected<SchemaObject, sql::SqlError> read_due_watch_index_row(
    sql::Connection& db);

// Whether a schema object named `name` exists with SQL text. Never `NoRow`:
// a missing object, or one without SQL text, is false.
[[nodiscard]] std::expected<bool, sql::SqlError> schema_object_exists(sql::Connection& db,
                                                                      std::string_view name);

// The version that `task_current` names for the task, unless its projection
// carries "removedAt" (then `NoRow`).
[[nodiscard]] std::expected<CurrentTaskRow, sql::SqlError> read_current_task_row(
    sql::Connection& db, std::string_view task_id);

// The task's row of the legacy `tasks` table.
[[nodiscard]] std::expected<LegacyTaskRow, sql::SqlError> read_legacy_task_row(
    sql::Connection& db, std::string_view task_id);

// The succeeded operation with the smallest identifier text above `after`;
// the empty text (bound as text, never NULL) before the first read. `NoRow`
// after the last one.
[[nodiscard]] std::expected<SucceededOperationRow, sql::SqlError> read_next_succeeded_operation(
    sql::Connection& db, std::string_view after);

}  // namespace kova::task_schema
