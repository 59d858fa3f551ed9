// The day-task tables' frozen schema and the hooks the store's migration
// runner calls on it: the SQL of migrations 4, 9, 27, 34 and 35, the key and schema
// checks of the wave-one and later task tables, and the data steps that
// convert legacy task rows (legacy_records.h, legacy_checks.h). This library
// sits below the store; the checks of what the current tables hold
// (proofs.h, checks.h) sit above it.
//
//   TRY(task_schema::validate_task_keys(db, /*day_foreign_key=*/true));
//
// A data step that meets a row it cannot convert exactly fails (`Invalid`,
// or `Unavailable` for a task whose creation has no evidence) inside the
// runner's transaction, so the store keeps the version it had.
#pragma once

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kova/sql/error.h"
#include "kova/sql/schema.h"

namespace kova::sql {
class Connection;
}

namespace kova::task_schema {

using sql::Connection;
using sql::StoreFailure;

// Migration 4 "day_task_versions". Frozen: stores record its checksum.
inline constexpr std::string_view kDayTaskVersionsSql =
    "CREATE TABLE task_versions (\n"
    "  task_id TEXT NOT NULL,\n"
    "  task_revision INTEGER NOT NULL CHECK (task_revision >= 0 AND task_revision <= "
    "9007199254740991),\n"
    "  day_revision INTEGER NOT NULL CHECK (day_revision > 0 AND day_revision <= "
    "9007199254740991),\n"
    "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  day_id TEXT NOT NULL REFERENCES day_projections(day_id) DEFERRABLE INITIALLY DEFERRED,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json)),\n"
    "  PRIMARY KEY (task_id, task_revision),\n"
    "  UNIQUE (day_id, day_revision)\n"
    ");\n"
    "CREATE INDEX task_versions_by_day ON task_versions(day_id, day_revision, task_id, "
    "task_revision);\n"
    "CREATE TABLE task_current (\n"
    "  task_id TEXT PRIMARY KEY NOT NULL,\n"
    "  task_revision INTEGER NOT NULL CHECK (task_revision >= 0 AND task_revision <= "
    "9007199254740991),\n"
    "  FOREIGN KEY (task_id, task_revision) REFERENCES task_versions(task_id, task_revision) "
    "DEFERRABLE INITIALLY DEFERRED\n"
    ");\n"
    "CREATE TRIGGER task_versions_immutable_update BEFORE UPDATE ON task_versions\n"
    "BEGIN SELECT RAISE(ABORT, 'task versions are immutable'); END;\n"
    "CREATE TRIGGER task_versions_immutable_delete BEFORE DELETE ON task_versions\n"
    "BEGIN SELECT RAISE(ABORT, 'task versions are immutable'); END;\n"
    "CREATE TRIGGER task_current_monotonic_update BEFORE UPDATE ON task_current\n"
    "WHEN NEW.task_id IS NOT OLD.task_id OR NEW.task_revision IS NOT OLD.task_revision + 1\n"
    "BEGIN SELECT RAISE(ABORT, 'task current pointer must advance once'); END;\n"
    "CREATE TRIGGER task_current_no_delete BEFORE DELETE ON task_current\n"
    "BEGIN SELECT RAISE(ABORT, 'task current pointer cannot be deleted'); END;\n";

#define KOVA_REMINDER_DELIVERIES_COLUMNS(table, channels)                                         \
  "CREATE TABLE " table                                                                           \
  " (\n"                                                                                          \
  "  delivery_id TEXT PRIMARY KEY NOT NULL CHECK (length(delivery_id) = 36),\n"                   \
  "  task_id TEXT NOT NULL CHECK (length(task_id) = 36),\n"                                       \
  "  due_at TEXT NOT NULL CHECK (length(due_at) BETWEEN 20 AND 64),\n"                            \
  "  channel TEXT NOT NULL CHECK (channel IN (" channels                                          \
  ")),\n"                                                                                         \
  "  state TEXT NOT NULL CHECK (state IN ('pending', 'in_flight', 'accepted', 'exhausted', "      \
  "'obsolete')),\n"                                                                               \
  "  attempts INTEGER NOT NULL CHECK (attempts >= 0 AND attempts <= 64),\n"                       \
  "  next_attempt_at TEXT CHECK (next_attempt_at IS NULL OR length(next_attempt_at) BETWEEN 20 "  \
  "AND 64),\n"                                                                                    \
  "  claim_token TEXT CHECK (claim_token IS NULL OR length(claim_token) = 32),\n"                 \
  "  claim_expires_at TEXT CHECK (claim_expires_at IS NULL OR length(claim_expires_at) "          \
  "BETWEEN 20 AND 64),\n"                                                                         \
  "  error_code TEXT CHECK (error_code IS NULL OR error_code IN ('native_unavailable', "          \
  "'native_refused', 'attempt_unresolved')),\n"                                                   \
  "  enqueued_at TEXT NOT NULL CHECK (length(enqueued_at) BETWEEN 20 AND 64),\n"                  \
  "  updated_at TEXT NOT NULL CHECK (length(updated_at) BETWEEN 20 AND 64),\n"                    \
  "  CHECK ((state = 'pending' AND next_attempt_at IS NOT NULL AND claim_token IS NULL AND "      \
  "claim_expires_at IS NULL)\n"                                                                   \
  "      OR (state = 'in_flight' AND claim_token IS NOT NULL AND claim_expires_at IS NOT NULL)\n" \
  "      OR (state IN ('accepted', 'exhausted', 'obsolete') AND next_attempt_at IS NULL AND "     \
  "claim_token IS NULL AND claim_expires_at IS NULL))\n"                                          \
  ") STRICT;\n"

#define KOVA_REMINDER_DELIVERIES_INDEXES                                                     \
  "CREATE INDEX reminder_deliveries_ready ON reminder_deliveries(state, next_attempt_at);\n" \
  "CREATE INDEX reminder_deliveries_by_task_due ON reminder_deliveries(task_id, due_at);\n"

// Migration 9 "reminder_deliveries".
inline constexpr std::string_view kReminderDeliveriesSql =
    KOVA_REMINDER_DELIVERIES_COLUMNS("reminder_deliveries", "'notification', 'speech'")
        KOVA_REMINDER_DELIVERIES_INDEXES
    "CREATE INDEX task_versions_due_watch ON task_versions(\n"
    "  (CASE WHEN json_valid(projection_json) THEN json_extract(projection_json, '$.state') "
    "END),\n"
    "  (CASE WHEN json_valid(projection_json) THEN julianday(json_extract(projection_json, "
    "'$.dueAt')) END)\n"
    ");\n";

// Migration 27 "reminder_delivery_phone_push": the channel set widens, so the
// table is rebuilt and its rows copied column by column.
inline constexpr std::string_view kReminderDeliveryPhonePushSql =
    KOVA_REMINDER_DELIVERIES_COLUMNS("reminder_deliveries_v27",
                                     "'notification', 'speech', 'phone_push'")
    "INSERT INTO reminder_deliveries_v27 (delivery_id, task_id, due_at, channel, state, "
    "attempts, next_attempt_at, claim_token, claim_expires_at, error_code, enqueued_at, "
    "updated_at)\n"
    "  SELECT delivery_id, task_id, due_at, channel, state, attempts, next_attempt_at, "
    "claim_token, claim_expires_at, error_code, enqueued_at, updated_at FROM "
    "reminder_deliveries;\n"
    "DROP TABLE reminder_deliveries;\n"
    "ALTER TABLE reminder_deliveries_v27 RENAME TO reminder_deliveries;\n"
    KOVA_REMINDER_DELIVERIES_INDEXES;

#undef KOVA_REMINDER_DELIVERIES_COLUMNS
#undef KOVA_REMINDER_DELIVERIES_INDEXES

// Migration 34 "task_versions_by_created": the versions in the order the
// current tasks are listed in (creation time, then task), so that the first
// few current tasks are read without reading them all. Frozen.
inline constexpr std::string_view kTaskVersionsByCreatedSql =
    "CREATE INDEX task_versions_by_created ON task_versions(created_at, task_id);\n";

// Migration 35 "due_watch_index": the due-watch index made again over the
// expressions the due reads are written with (the state, and the julian day
// of the due time, each read through the json_valid guard), so that each
// read matches it term for term. Migration 9's index is dropped, not kept
// beside it. Frozen.
inline constexpr std::string_view kDueWatchIndexSql =
    "DROP INDEX task_versions_due_watch;\n"
    "CREATE INDEX task_versions_due_watch ON task_versions(\n"
    "  json_extract(CASE WHEN json_valid(projection_json) THEN projection_json END, '$.state'),\n"
    "  julianday(json_extract(CASE WHEN json_valid(projection_json) THEN projection_json END, "
    "'$.dueAt'))\n"
    ");\n";

// The keys of the wave-one `tasks` table, read from SQLite's own key lists:
// exactly `operation_id` referencing operation_journal(operation_id) (NO
// ACTION, match NONE), and when `day_foreign_key` also `day_id` referencing
// day_projections(day_id); unique keys exactly the primary key on `task_id`
// and the UNIQUE constraint on `operation_id`. Anything else is `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> validate_task_keys(Connection& db,
                                                                   bool day_foreign_key);

// Schema hook of migration 1: the keys of `tasks` without the day key. The
// runner has already held the whole schema against what the migrations make,
// so a table with a missing or renamed column never reaches this hook.
[[nodiscard]] std::expected<void, StoreFailure> verify_v1(Connection& db);
// Schema hook of migrations 2 and 3: as verify_v1 with the day key.
[[nodiscard]] std::expected<void, StoreFailure> verify_v2_plus(Connection& db);
// Schema hook of migration 4: the task keys, the columns of the version
// tables, and the version index and four triggers present.
[[nodiscard]] std::expected<void, StoreFailure> verify_v4_schema(Connection& db);
// Schema hooks of migrations 9, 27 and 35: `reminder_deliveries` with its
// indexes and `task_versions_due_watch`, byte for byte as the migrations'
// SQL makes them up to that version.
[[nodiscard]] std::expected<void, StoreFailure> verify_v9_schema(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_v27_schema(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_v35_schema(Connection& db);

// Success only when the columns of `table`, in column order, are exactly
// `names`: the same number, names and order; else `Invalid`. `table` is
// always a constant of the calling schema check, never outside input.
[[nodiscard]] std::expected<void, StoreFailure> expect_columns(
    Connection& db, std::string_view table, std::span<const std::string_view> names);

// The objects with SQL text whose tbl_name is `table` (the table, its
// indexes and triggers; SQLite's automatic indexes have none), ordered by
// type, then name.
[[nodiscard]] std::expected<std::vector<sql::SchemaObject>, StoreFailure> schema_objects_for_table(
    Connection& db, std::string_view table);
// The stored definition of the index `task_versions_due_watch`. A store
// without it answers what a query without its row maps to: `Unavailable`.
[[nodiscard]] std::expected<sql::SchemaObject, StoreFailure> due_watch_index_object(Connection& db);

// True when both `task_versions` and `task_current` exist.
[[nodiscard]] std::expected<bool, StoreFailure> v4_tables_exist(Connection& db);

// Data step of migration 3, due for a legacy store or one whose run started
// at version 1 or 2: each succeeded creation's stored day projection, which
// an older program could take after the creation, is frozen to the day its
// evidence recorded (written only where the text differs).
[[nodiscard]] std::expected<void, StoreFailure> normalize_v3_terminal_projections_frozen(
    Connection& db, bool conversion_due);

// Data step of migration 4: backfill_task_versions, then
// rewrite_legacy_day_proofs (legacy_checks.h). Run once per store: rows
// already in the current form are refused, never converted twice.
[[nodiscard]] std::expected<void, StoreFailure> backfill_v4(Connection& db);

}  // namespace kova::task_schema
