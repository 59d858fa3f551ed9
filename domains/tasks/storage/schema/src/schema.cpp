/*
 * Checks that the task tables of an open store have the shape a given schema version calls for, by
 * asking SQLite's own catalogue and comparing the answer with fixed lists or with a reference
 * database built for the purpose. The checked store is only read. A difference in shape comes back
 * as Invalid, while a failed read hands its own failure up. The early versions share
 * validate_task_keys; versions 9, 27 and 35 share verify_reminder_schema and differ only in the
 * SQL batches they hand to it.
 */
#include "kova/task_schema/schema.h"

#include <array>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"
#include "kova/task_schema/rows.h"

namespace kova::task_schema {
namespace {

using sql::mapped;
using sql::Statement;

constexpr std::string_view kDueWatchIndex = "task_versions_due_watch";

// The stored due-watch index; a store without it is broken (`Invalid`),
// while a store that cannot be read keeps its own failure.
std::expected<sql::SchemaObject, StoreFailure> due_watch_index(Connection& db) {
  auto index = due_watch_index_object(db);
  // Unavailable alone does not tell a missing index from a store that cannot be read, so the index
  // is looked up once more by name. With the index present, Unavailable stays as it is; if the
  // lookup itself fails, that failure is returned instead.
  if (!index && index.error() == StoreFailure::Unavailable &&
      !TRY(mapped(schema_object_exists(db, kDueWatchIndex)))) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return index;
}

// The reminder table with its indexes and the due-watch index, compared byte
// for byte with what `reference_sql` makes in a fresh in-memory database.
std::expected<void, StoreFailure> verify_reminder_schema(
    Connection& db, std::span<const std::string_view> reference_sql) {
  constexpr std::string_view kQueue = "reminder_deliveries";
  Connection reference = TRY(mapped(Connection::open_in_memory()));
  // The batches run in the order of the span, so one that works on a table must stand after the
  // one that makes it.
  for (const std::string_view batch : reference_sql) TRY(mapped(reference.execute_batch(batch)));
  // The lists are compared in length as well as content. The reference must hold a due-watch index
  // too: batches that make none fail the check whatever the store holds.
  if (TRY(schema_objects_for_table(reference, kQueue)) !=
          TRY(schema_objects_for_table(db, kQueue)) ||
      TRY(due_watch_index(reference)) != TRY(due_watch_index(db))) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return {};
}

}  // namespace

// Walks the columns in declared order beside `names`, so an added, missing, renamed or moved
// column fails; types and constraints are not looked at. A table that does not exist yields no
// rows and fails unless `names` is empty.
std::expected<void, StoreFailure> expect_columns(Connection& db, std::string_view table,
                                                 std::span<const std::string_view> names) {
  Statement s = TRY(mapped(
      db.prepare("SELECT name FROM pragma_table_info('" + std::string(table) + "') ORDER BY cid")));
  std::size_t index = 0;
  while (TRY(mapped(s.step()))) {
    // Must come before names[index]: with two names, a third column would read past the span.
    if (index >= names.size()) return std::unexpected(StoreFailure::Invalid);
    if (TRY(mapped(s.column_text_view(0))) != names[index]) {
      return std::unexpected(StoreFailure::Invalid);
    }
    ++index;
  }
  // Catches a table that ends early: seven matching columns out of eight leave index at 7.
  if (index != names.size()) return std::unexpected(StoreFailure::Invalid);
  return {};
}

std::expected<void, StoreFailure> validate_task_keys(Connection& db, bool day_foreign_key) {
  using ForeignKey =
      std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
  std::vector<ForeignKey> expected_keys;
  // The query sorts by "from" and the vectors are compared in order, so day_id has to go in before
  // operation_id.
  if (day_foreign_key) {
    expected_keys.emplace_back("day_id", "day_projections", "day_id", "NO ACTION", "NO ACTION",
                               "NONE");
  }
  expected_keys.emplace_back("operation_id", "operation_journal", "operation_id", "NO ACTION",
                             "NO ACTION", "NONE");
  // SQLite gives a NULL "to" when a key names no parent column; coalesce turns it into an empty
  // text, which then differs from the expected column instead of failing the read.
  Statement keys = TRY(mapped(
      db.prepare("SELECT \"from\", \"table\", coalesce(\"to\", ''), on_update, on_delete, match "
                 "FROM pragma_foreign_key_list('tasks') ORDER BY \"from\"")));
  std::vector<ForeignKey> found_keys;
  while (TRY(mapped(keys.step()))) {
    found_keys.emplace_back(TRY(mapped(keys.column_text(0))), TRY(mapped(keys.column_text(1))),
                            TRY(mapped(keys.column_text(2))), TRY(mapped(keys.column_text(3))),
                            TRY(mapped(keys.column_text(4))), TRY(mapped(keys.column_text(5))));
  }
  if (found_keys != expected_keys) return std::unexpected(StoreFailure::Invalid);

  // The table's own unique constraints: exactly one, and it holds
  // operation_id. The primary key and indexes made beside the table are
  // not counted.
  Statement unique = TRY(mapped(db.prepare(
      "SELECT (SELECT count(*) FROM pragma_index_list('tasks') AS l, pragma_index_info(l.name) "
      "AS i WHERE l.\"unique\" = 1 AND l.origin = 'u' AND i.name = 'operation_id'), "
      "(SELECT count(*) FROM pragma_index_list('tasks') WHERE origin = 'u')")));
  // Unique constraints on operation_id and on day_id would give the counts 1 and 2, and be
  // refused.
  if (!TRY(mapped(unique.step())) || TRY(mapped(unique.column_int64(0))) != 1 ||
      TRY(mapped(unique.column_int64(1))) != 1) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return {};
}

std::expected<void, StoreFailure> verify_v1(Connection& db) {
  return validate_task_keys(db, false);
}

// Requires the day_id key that verify_v1 refuses, so no tasks table passes both.
std::expected<void, StoreFailure> verify_v2_plus(Connection& db) {
  return validate_task_keys(db, true);
}

std::expected<void, StoreFailure> verify_v4_schema(Connection& db) {
  TRY(validate_task_keys(db, true));
  constexpr std::string_view kVersionColumns[] = {"task_id",      "task_revision",  "day_revision",
                                                  "operation_id", "day_id",         "created_at",
                                                  "updated_at",   "projection_json"};
  constexpr std::string_view kCurrentColumns[] = {"task_id", "task_revision"};
  TRY(expect_columns(db, "task_versions", kVersionColumns));
  TRY(expect_columns(db, "task_current", kCurrentColumns));
  // These are checked by name only; their SQL text is not compared here, unlike in
  // verify_reminder_schema.
  constexpr std::string_view kObjects[] = {
      "task_versions_by_day", "task_versions_immutable_update", "task_versions_immutable_delete",
      "task_current_monotonic_update", "task_current_no_delete"};
  for (const std::string_view name : kObjects) {
    if (!TRY(mapped(schema_object_exists(db, name)))) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

std::expected<void, StoreFailure> verify_v9_schema(Connection& db) {
  const std::string_view reference[] = {kDayTaskVersionsSql, kReminderDeliveriesSql};
  return verify_reminder_schema(db, reference);
}

// Shares its first two batches with versions 9 and 35, so a change to either text moves what all
// three checks accept.
std::expected<void, StoreFailure> verify_v27_schema(Connection& db) {
  const std::string_view reference[] = {kDayTaskVersionsSql, kReminderDeliveriesSql,
                                        kReminderDeliveryPhonePushSql};
  return verify_reminder_schema(db, reference);
}

std::expected<void, StoreFailure> verify_v35_schema(Connection& db) {
  const std::string_view reference[] = {kDayTaskVersionsSql, kReminderDeliveriesSql,
                                        kReminderDeliveryPhonePushSql, kDueWatchIndexSql};
  return verify_reminder_schema(db, reference);
}

std::expected<std::vector<sql::SchemaObject>, StoreFailure> schema_objects_for_table(
    Connection& db, std::string_view table) {
  const std::string_view tables[] = {table};
  return sql::table_schema_objects(db, tables);
}

std::expected<sql::SchemaObject, StoreFailure> due_watch_index_object(Connection& db) {
  return mapped(read_due_watch_index_row(db));
}

// current_task_projections relies on false meaning that neither table is there: it then gives an
// empty list at user_version 3 but Invalid at 4.
std::expected<bool, StoreFailure> v4_tables_exist(Connection& db) {
  const std::string_view tables[] = {"task_versions", "task_current"};
  // One of the two without the other is a broken store, not a legacy one.
  return TRY(sql::tables_present(db, tables)) == sql::TablePresence::All;
}

}  // namespace kova::task_schema
