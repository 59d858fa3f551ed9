#include "kova/task_schema/rows.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::task_schema {
namespace {

using sql::Connection;
using sql::SqlError;
using sql::StatementLease;

// Takes the connection's prepared statement of `sql`, binds `values` (their
// count checked against the statement's parameters) and steps once,
// requiring a row. The statement is reset when the caller's lease goes, on
// every path.
template <class... Values>
std::expected<StatementLease, SqlError> first_row(Connection& db, std::string_view sql,
                                                  const Values&... values) {
  StatementLease statement = TRY(db.prepare_cached(sql));
  TRY(statement->bind(values...));
  TRY(statement->step_row());
  return statement;
}

}  // namespace

std::expected<std::string, SqlError> read_version_projection_json(Connection& db,
                                                                  std::string_view task_id,
                                                                  std::int64_t task_revision) {
  StatementLease row = TRY(first_row(
      db, "SELECT projection_json FROM task_versions WHERE task_id = ?1 AND task_revision = ?2",
      task_id, task_revision));
  return row->column_text(0);
}

std::expected<std::int64_t, SqlError> read_day_revision(Connection& db, std::string_view day_id) {
  StatementLease row =
      TRY(first_row(db, "SELECT revision FROM day_projections WHERE day_id = ?1", day_id));
  return row->column_int64(0);
}

std::expected<SchemaObject, SqlError> read_due_watch_index_row(Connection& db) {
  StatementLease row = TRY(first_row(db,
                                     "SELECT type, name, tbl_name, sql FROM sqlite_schema "
                                     "WHERE name = 'task_versions_due_watch' AND sql IS NOT NULL"));
  SchemaObject object;
  object.type = TRY(row->column_text(0));
  object.name = TRY(row->column_text(1));
  object.tbl_name = TRY(row->column_text(2));
  object.sql = TRY(row->column_text(3));
  return object;
}

std::expected<bool, SqlError> schema_object_exists(Connection& db, std::string_view name) {
  StatementLease row = TRY(first_row(
      db, "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE name = ?1 AND sql IS NOT NULL)", name));
  return TRY(row->column_int64(0)) != 0;
}

std::expected<CurrentTaskRow, SqlError> read_current_task_row(Connection& db,
                                                              std::string_view task_id) {
  StatementLease row = TRY(
      first_row(db,
                "SELECT c.task_id, c.task_revision, v.day_id, v.created_at, v.updated_at, "
                "v.projection_json FROM task_current AS c JOIN task_versions AS v "
                "ON v.task_id = c.task_id AND v.task_revision = c.task_revision "
                "WHERE c.task_id = ?1 AND json_extract(v.projection_json, '$.removedAt') IS NULL",
                task_id));
  CurrentTaskRow task;
  task.task_id = TRY(row->column_text(0));
  task.task_revision = TRY(row->column_int64(1));
  task.day_id = TRY(row->column_text(2));
  task.created_at = TRY(row->column_text(3));
  task.updated_at = TRY(row->column_text(4));
  task.projection_json = TRY(row->column_text(5));
  return task;
}

std::expected<LegacyTaskRow, SqlError> read_legacy_task_row(Connection& db,
                                                            std::string_view task_id) {
  StatementLease row = TRY(first_row(
      db, "SELECT task_id, day_id, created_at, projection_json FROM tasks WHERE task_id = ?1",
      task_id));
  LegacyTaskRow task;
  task.task_id = TRY(row->column_text(0));
  task.day_id = TRY(row->column_text(1));
  task.created_at = TRY(row->column_text(2));
  task.projection_json = TRY(row->column_text(3));
  return task;
}

std::expected<SucceededOperationRow, SqlError> read_next_succeeded_operation(
    Connection& db, std::string_view after) {
  StatementLease row =
      TRY(first_row(db,
                    "SELECT operation_id, evidence_json, projection_json FROM operation_journal "
                    "WHERE state = 'succeeded' AND operation_id > ?1 ORDER BY operation_id LIMIT 1",
                    after));
  SucceededOperationRow operation;
  operation.operation_id = TRY(row->column_text(0));
  operation.evidence_json = TRY(row->column_text(1));
  operation.projection_json = TRY(row->column_text(2));
  return operation;
}

}  // namespace kova::task_schema
