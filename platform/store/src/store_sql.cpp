/*
 * Builds the SQL text that creates the store's tables, indexes and triggers and later rebuilds
 * them; nothing here runs it. Small builders return column tests and table definitions, which the
 * functions outside the inner namespace join into one text per schema step. The steps build on
 * each other: a later text renames, copies or drops what an earlier one made, so they must run in
 * order. Those returning a view point at a literal or a function-local static, so the view stays
 * valid after the call. Several steps share a builder, so editing one changes each text that uses
 * it.
 */
#include "store_sql.h"

#include <array>

namespace kova::store::schema_sql {
namespace {

// `row` is pasted as it stands and must bring its own dot: "NEW." and "state" give NEW.state,
// while an empty prefix gives the bare column name.
std::string column(std::string_view row, std::string_view name) {
  return std::string(row) + std::string(name);
}

// Presence of each column after the state: "1" set, "0" NULL.
std::string presence(std::string_view row, std::string_view name, bool set) {
  return column(row, name) + (set ? " IS NOT NULL" : " IS NULL");
}

// The test holds for exactly 32 characters, all of them 0-9 or a-f; the GLOB pattern matches text
// with some character outside that set, so uppercase hex is refused. Testing for NULL first makes
// a missing token yield 0 rather than NULL.
std::string token(std::string_view row) {
  const std::string t = column(row, "claim_token");
  return t + " IS NOT NULL AND length(" + t + ") = 32 AND " + t + " NOT GLOB '*[^0-9a-f]*'";
}

// evidence_json and observed_at both set or both NULL.
std::string evidence_with_observation(std::string_view row) {
  // The outer brackets keep the OR together when the text is placed in a chain of ANDs. Evidence
  // without a time, or a time without evidence, matches neither half and is refused.
  return "((" + presence(row, "evidence_json", true) + " AND " +
         presence(row, "observed_at", true) + ") OR (" + presence(row, "evidence_json", false) +
         " AND " + presence(row, "observed_at", false) + "))";
}

// The state rule shared by both forms: the claimed, observed and terminal
// shapes. `confirmation` is prefixed to each of them ("" in the legacy form).
std::string claimed_shapes(std::string_view row, const std::string& confirmation) {
  // `confirmation` goes directly before the token test, so it must be empty or end in " AND ". The
  // result is a bare chain of ORs without brackets around it; a caller that combines it with an
  // AND has to add them.
  const std::string state = column(row, "state");
  std::string rule;
  // The first three shapes fill up step by step: claimed has just the token and its time, observed
  // adds the evidence and its time, and succeeded adds the receipt, the projection and the end
  // time.
  rule += "(" + state + " = 'claimed' AND " + confirmation + token(row) + " AND " +
          presence(row, "evidence_json", false) + " AND " + presence(row, "receipt_json", false) +
          " AND " + presence(row, "projection_json", false) + " AND " +
          presence(row, "claimed_at", true) + " AND " + presence(row, "observed_at", false) +
          " AND " + presence(row, "terminal_at", false) + ")\n";
  rule += "  OR (" + state + " = 'observed' AND " + confirmation + token(row) + " AND " +
          presence(row, "evidence_json", true) + " AND " + presence(row, "receipt_json", false) +
          " AND " + presence(row, "projection_json", false) + " AND " +
          presence(row, "claimed_at", true) + " AND " + presence(row, "observed_at", true) +
          " AND " + presence(row, "terminal_at", false) + ")\n";
  rule += "  OR (" + state + " = 'succeeded' AND " + confirmation + token(row) + " AND " +
          presence(row, "evidence_json", true) + " AND " + presence(row, "receipt_json", true) +
          " AND " + presence(row, "projection_json", true) + " AND " +
          presence(row, "claimed_at", true) + " AND " + presence(row, "observed_at", true) +
          " AND " + presence(row, "terminal_at", true) + ")\n";
  // A claimed operation can end as failed or unknown before or after it was observed, so evidence
  // and its time are optional here, but only as a pair. The receipt and the end time are required,
  // and a projection is refused because that belongs to success.
  rule += "  OR (" + state + " IN ('failed', 'unknown') AND " + confirmation + token(row) +
          " AND " + evidence_with_observation(row) + " AND " + presence(row, "receipt_json", true) +
          " AND " + presence(row, "projection_json", false) + " AND " +
          presence(row, "claimed_at", true) + " AND " + presence(row, "terminal_at", true) + ")";
  return rule;
}

// Covers just the columns that a claim or an observation fills. The receipt, projection and end
// time are left to the caller, because an operation that fails without ever being claimed still
// has a receipt and an end time.
std::string unclaimed(std::string_view row) {
  return presence(row, "claim_token", false) + " AND " + presence(row, "evidence_json", false) +
         " AND " + presence(row, "claimed_at", false) + " AND " +
         presence(row, "observed_at", false);
}

// `condition` must name its columns through NEW., the row being written. The triggers see later
// inserts and updates only, so rows already in the table are not tested when they are created.
std::string shape_triggers(const std::string& condition) {
  std::string sql;
  for (const auto& [name, event] : std::array<std::pair<std::string_view, std::string_view>, 2>{
           {{"operation_journal_shape_insert", "INSERT"},
            {"operation_journal_shape_update", "UPDATE"}}}) {
    // The coalesce turns a NULL result into 0, so a shape that cannot be decided is refused.
    // Without it NOT NULL would itself be NULL, the WHEN would not hold and the bad row would be
    // written. ABORT undoes the statement that tried the write.
    sql += "CREATE TRIGGER " + std::string(name) + " BEFORE " + std::string(event) +
           " ON operation_journal\nWHEN NOT coalesce((\n  " + condition +
           "\n), 0)\nBEGIN SELECT RAISE(ABORT, 'invalid operation journal shape'); END;\n";
  }
  return sql;
}

// The day reference is deferred to commit, so a task may be inserted before its day within one
// transaction. The reference to the operation is immediate: with foreign keys enforced, the
// journal row must already be there.
constexpr std::string_view kTasksV2 =
    "CREATE TABLE tasks (\n"
    "  task_id TEXT PRIMARY KEY NOT NULL,\n"
    "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  day_id TEXT NOT NULL REFERENCES day_projections(day_id) DEFERRABLE INITIALLY DEFERRED,\n"
    "  created_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL\n"
    ");\n";

// Index names are unique in the whole database, so this can run only after the earlier
// tasks_by_day is gone, whether dropped by name or together with its table.
constexpr std::string_view kTasksByDay =
    "CREATE INDEX tasks_by_day ON tasks(day_id, created_at, task_id);\n";

// The context family's tables in each of their forms.
std::string grants_table(std::string_view name, std::string_view data_kinds) {
  // `data_kinds` is pasted into the IN list, so it must be quoted SQL literals separated by
  // commas. The CASE keeps json_type and json_extract away from text that is not JSON, where they
  // would raise an error. A CHECK fails only on a false result: a processId of 0 is refused, while
  // a source without one gives NULL and passes. The closing check compares the times as text, so
  // it orders them rightly only if their format sorts by time.
  return "CREATE TABLE " + std::string(name) +
         " (\n"
         "  grant_id TEXT PRIMARY KEY NOT NULL CHECK (length(grant_id) = 36),\n"
         "  revision INTEGER NOT NULL CHECK (revision >= 1 AND revision <= 9007199254740991),\n"
         "  consumer_json TEXT NOT NULL CHECK (json_valid(consumer_json)),\n"
         "  source_json TEXT NOT NULL CHECK (CASE WHEN json_valid(source_json) THEN "
         "json_type(source_json) = 'object' AND json_extract(source_json, '$.processId') > 0 ELSE "
         "0 "
         "END),\n"
         "  data_kind TEXT NOT NULL CHECK (data_kind IN (" +
         std::string(data_kinds) +
         ")),\n"
         "  purpose TEXT NOT NULL CHECK (purpose IN ('readSummary', 'draftReply')),\n"
         "  destination TEXT NOT NULL CHECK (destination IN ('localOnly', 'cloud')),\n"
         "  byte_limit INTEGER NOT NULL CHECK (byte_limit >= 1 AND byte_limit <= 65536),\n"
         "  issued_at TEXT NOT NULL CHECK (length(issued_at) BETWEEN 20 AND 64),\n"
         "  expires_at TEXT NOT NULL CHECK (length(expires_at) BETWEEN 20 AND 64),\n"
         "  revoked_at TEXT CHECK (revoked_at IS NULL OR length(revoked_at) BETWEEN 20 AND 64),\n"
         "  CHECK (expires_at > issued_at)\n"
         ") STRICT;\n";
}

// Serves as both the INSERT list and the SELECT list of a rebuild, which keeps values and columns
// in step. A column added to the grants table but not here would not be carried over.
constexpr std::string_view kGrantColumns =
    "grant_id, revision, consumer_json, source_json, data_kind, purpose, destination, "
    "byte_limit, issued_at, expires_at, revoked_at";

// `reading_methods` empty: the form of migration 10, without the column.
std::string observations_table(std::string_view name, std::string_view grants,
                               std::string_view reading_methods) {
  // `grants` is the parent named in the REFERENCES clause, so that a rebuild can point the new
  // table at the new grants table while the old one still exists.
  std::string sql =
      "CREATE TABLE " + std::string(name) +
      " (\n"
      "  observation_id TEXT PRIMARY KEY NOT NULL CHECK (length(observation_id) = 36),\n"
      "  grant_id TEXT NOT NULL CHECK (length(grant_id) = 36) REFERENCES " +
      std::string(grants) +
      "(grant_id),\n"
      "  grant_revision INTEGER NOT NULL CHECK (grant_revision >= 1),\n"
      "  source_json TEXT NOT NULL CHECK (CASE WHEN json_valid(source_json) THEN "
      "json_type(source_json) = 'object' AND json_extract(source_json, '$.processId') > 0 ELSE 0 "
      "END),\n"
      "  captured_at TEXT NOT NULL CHECK (length(captured_at) BETWEEN 20 AND 64),\n"
      "  fresh_until TEXT NOT NULL CHECK (length(fresh_until) BETWEEN 20 AND 64),\n"
      "  content_digest TEXT NOT NULL CHECK (length(content_digest) = 64 AND content_digest NOT "
      "GLOB '*[^0-9a-f]*'),\n"
      "  truncated INTEGER NOT NULL CHECK (truncated IN (0, 1)),\n"
      "  linked_operation TEXT CHECK (linked_operation IS NULL OR length(linked_operation) = 36),\n"
      "  linked_intent TEXT CHECK (linked_intent IS NULL OR length(linked_intent) = 36),\n";
  // NULL is allowed beside the listed methods because observations stored before this column
  // existed have no method to give.
  if (!reading_methods.empty()) {
    sql += "  reading_method TEXT CHECK (reading_method IS NULL OR reading_method IN (" +
           std::string(reading_methods) + ")),\n";
  }
  // SQLite wants table constraints after all the columns, so this check is added last, behind the
  // optional column.
  sql += "  CHECK (fresh_until > captured_at)\n) STRICT;\n";
  return sql;
}

// Leaves out reading_method because the first form of the table lacks it; the rebuild adds that
// column to its lists separately.
constexpr std::string_view kObservationColumns =
    "observation_id, grant_id, grant_revision, source_json, captured_at, fresh_until, "
    "content_digest, truncated, linked_operation, linked_intent";

// With the grant as primary key, a grant can be claimed once at most: a second insert for it
// fails, whatever its revision.
std::string claims_table(std::string_view name, std::string_view grants) {
  return "CREATE TABLE " + std::string(name) +
         " (\n"
         "  grant_id TEXT PRIMARY KEY NOT NULL REFERENCES " +
         std::string(grants) +
         "(grant_id),\n"
         "  grant_revision INTEGER NOT NULL CHECK (grant_revision >= 1),\n"
         "  claimed_at TEXT NOT NULL CHECK (length(claimed_at) BETWEEN 20 AND 64)\n"
         ") STRICT;\n";
}

constexpr std::string_view kGrantsByExpiry =
    "CREATE INDEX context_grants_by_expiry ON context_grants(expires_at);\n";
constexpr std::string_view kObservationsByGrant =
    "CREATE INDEX context_observations_by_grant ON context_observations(grant_id, "
    "captured_at);\n";

// The rebuild of migrations 21 and 22: each child is rebuilt to reference the
// new parent before the old parent goes, and the new parent takes the old name
// last (the rename carries the children's references over).
std::string rebuild_context(std::string_view suffix, std::string_view data_kinds,
                            std::string_view reading_methods, bool keep_reading_method) {
  // The suffix lets the new tables stand beside the old ones during the copy: "_v21" gives
  // context_grants_v21, and the final renames take it off again.
  const std::string s(suffix);
  const std::string grants = "context_grants" + s;
  const std::string observations = "context_observations" + s;
  const std::string claims = "web_search_claims" + s;
  const std::string grant_columns(kGrantColumns);
  const std::string observation_columns(kObservationColumns);
  std::string sql = grants_table(grants, data_kinds);
  // The copied rows must pass the new table's checks, so `data_kinds` has to include the kinds
  // already stored; a kind left out makes this insert fail.
  sql += "INSERT INTO " + grants + " (" + grant_columns + ")\n  SELECT " + grant_columns +
         " FROM context_grants;\n";
  sql += observations_table(observations, grants, reading_methods);
  // The grants were copied first because each observation refers to one. The method is read from
  // the old table only when that table has the column; otherwise the SELECT would name an unknown
  // column, so NULL is written instead.
  sql += "INSERT INTO " + observations + " (" + observation_columns +
         ", reading_method)\n  SELECT " + observation_columns +
         (keep_reading_method ? ", reading_method" : ", NULL") + " FROM context_observations;\n";
  sql += "DROP TABLE context_observations;\n";
  sql += "ALTER TABLE " + observations + " RENAME TO context_observations;\n";
  // The old index went with the table dropped above, which frees its name for this one.
  sql += std::string(kObservationsByGrant);
  sql += claims_table(claims, grants);
  sql += "INSERT INTO " + claims +
         " (grant_id, grant_revision, claimed_at)\n  SELECT grant_id, grant_revision, claimed_at "
         "FROM web_search_claims;\n";
  sql += "DROP TABLE web_search_claims;\n";
  sql += "ALTER TABLE " + claims + " RENAME TO web_search_claims;\n";
  // Both children now refer to the new grants table. With foreign keys enforced, dropping a table
  // first deletes its rows, so old children still pointing here would be left with broken
  // references.
  sql += "DROP TABLE context_grants;\n";
  sql += "ALTER TABLE " + grants + " RENAME TO context_grants;\n";
  sql += std::string(kGrantsByExpiry);
  return sql;
}

// `bounded` adds the upper limits on both counters. The unbounded form is the one first created,
// the bounded one its replacement.
std::string usage_table(std::string_view name, bool bounded) {
  return "CREATE TABLE " + std::string(name) +
         " (\n"
         "  run_id TEXT PRIMARY KEY NOT NULL CHECK (length(run_id) = 36),\n"
         "  observation_count INTEGER NOT NULL CHECK (observation_count >= 0" +
         (bounded ? std::string(" AND observation_count <= 8") : std::string()) +
         "),\n"
         "  observation_bytes INTEGER NOT NULL CHECK (observation_bytes >= 0" +
         (bounded ? std::string(" AND observation_bytes <= 262144") : std::string()) +
         "),\n"
         "  updated_at TEXT NOT NULL CHECK (length(updated_at) BETWEEN 20 AND 64)\n"
         ") STRICT;\n";
}

}  // namespace

// Returns one condition of two parts: a rule on the confirmation document that holds in every
// state, and then a bracketed choice of one shape per state. For example, a failed row whose
// status is 'cancelled' must have no claim, while one whose status is 'confirmed' must have a
// valid token.
std::string journal_shape(std::string_view row) {
  const std::string c = column(row, "confirmation_json");
  // The JSON functions other than json_valid fail on text that is not JSON,
  // so each test of the document sits behind json_valid in a CASE.
  auto document = [&](const std::string& test) {
    // `test` follows an AND without brackets of its own, so it may join its parts with AND but not
    // with a bare OR. Text that is not JSON gives 0 here, not an error.
    return "(" + c + " IS NOT NULL AND CASE WHEN json_valid(" + c + ") THEN json_type(" + c +
           ") = 'object' AND " + test + " ELSE 0 END)";
  };
  // json_type gives NULL for a path that is not there; the coalesce makes that an empty text, so a
  // document without a status fails plainly instead of giving NULL. `statuses` is a list of quoted
  // SQL literals.
  auto status_in = [&](std::string_view statuses) {
    return "coalesce(json_type(" + c + ", '$.status'), '') = 'text' AND json_extract(" + c +
           ", '$.status') IN (" + std::string(statuses) + ")";
  };
  // NULL stands for an operation without a confirmation and is accepted. A document that is
  // present needs a descriptor object and one of the four known statuses.
  const std::string confirmation_rule =
      "(" + c + " IS NULL OR " +
      document("coalesce(json_type(" + c + ", '$.descriptor'), '') = 'object' AND " +
               status_in("'awaiting', 'confirmed', 'cancelled', 'expired'")) +
      ")";
  auto status_is = [&](std::string_view statuses) { return document(status_in(statuses)); };
  // Ends in " AND " because it is put in front of other tests, here and in claimed_shapes. It
  // keeps an operation whose confirmation is still awaited, cancelled or expired from being
  // prepared or claimed.
  const std::string confirmed_or_none =
      "(" + c + " IS NULL OR " + document(status_in("'confirmed'")) + ") AND ";
  const std::string state = column(row, "state");
  std::string rule = confirmation_rule + "\n  AND (\n  (" + state +
                     " = 'awaiting_confirmation' AND " + status_is("'awaiting'") + " AND " +
                     unclaimed(row) + " AND " + presence(row, "receipt_json", false) + " AND " +
                     presence(row, "projection_json", false) + " AND " +
                     presence(row, "terminal_at", false) + ")\n";
  rule += "  OR (" + state + " = 'prepared' AND " + confirmed_or_none + unclaimed(row) + " AND " +
          presence(row, "receipt_json", false) + " AND " + presence(row, "projection_json", false) +
          " AND " + presence(row, "terminal_at", false) + ")\n";
  // The OR written here joins the first of the claimed shapes; the others bring their own.
  rule += "  OR " + claimed_shapes(row, confirmed_or_none) + "\n";
  // The second way to fail: the confirmation was cancelled or expired, so no claim took place, yet
  // the receipt and the end time are still required.
  rule += "  OR (" + state + " = 'failed' AND " + status_is("'cancelled', 'expired'") + " AND " +
          unclaimed(row) + " AND " + presence(row, "receipt_json", true) + " AND " +
          presence(row, "projection_json", false) + " AND " + presence(row, "terminal_at", true) +
          ")\n  )";
  return rule;
}

// The form from before confirmations: no awaiting state and no test of confirmation_json, a column
// the table does not have at that step. The ORs stand at the top level, so the text needs brackets
// around it, which shape_triggers supplies.
std::string legacy_journal_shape(std::string_view row) {
  const std::string state = column(row, "state");
  return "(" + state + " = 'prepared' AND " + unclaimed(row) + " AND " +
         presence(row, "receipt_json", false) + " AND " + presence(row, "projection_json", false) +
         " AND " + presence(row, "terminal_at", false) + ")\n  OR " + claimed_shapes(row, "");
}

// IF NOT EXISTS lets this text run on a store that already has these objects, but it leaves an
// existing table as it is, even if its columns differ. The later steps have no such guard and fail
// when run twice.
std::string_view wave_one_baseline() {
  return "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
         "  version INTEGER PRIMARY KEY NOT NULL CHECK (version > 0),\n"
         "  name TEXT NOT NULL,\n"
         "  checksum TEXT NOT NULL CHECK (length(checksum) = 64)\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS operation_journal (\n"
         "  operation_id TEXT PRIMARY KEY NOT NULL,\n"
         "  plan_json TEXT NOT NULL,\n"
         "  effect_json TEXT NOT NULL,\n"
         "  state TEXT NOT NULL CHECK (state IN ('prepared', 'claimed', 'observed', 'succeeded', "
         "'failed', 'unknown')),\n"
         "  claim_token TEXT,\n"
         "  evidence_json TEXT,\n"
         "  receipt_json TEXT,\n"
         "  projection_json TEXT,\n"
         "  claimed_at TEXT,\n"
         "  observed_at TEXT,\n"
         "  terminal_at TEXT\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS day_projections (\n"
         "  day_id TEXT PRIMARY KEY NOT NULL,\n"
         "  revision INTEGER NOT NULL CHECK (revision >= 0)\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS tasks (\n"
         "  task_id TEXT PRIMARY KEY NOT NULL,\n"
         "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
         "  day_id TEXT NOT NULL,\n"
         "  created_at TEXT NOT NULL,\n"
         "  projection_json TEXT NOT NULL\n"
         ");\n"
         "CREATE INDEX IF NOT EXISTS tasks_by_day ON tasks(day_id, created_at, task_id);\n";
}

// SQLite cannot add a foreign key to an existing column, so tasks is rebuilt to gain the one on
// day_id. The index is created after tasks_v1 is dropped, because it follows the renamed table and
// holds its name until then.
std::string_view state_shape_and_projection_fks() {
  static const std::string sql =
      "ALTER TABLE tasks RENAME TO tasks_v1;\n" + std::string(kTasksV2) +
      "INSERT INTO tasks (task_id, operation_id, day_id, created_at, projection_json)\n"
      "  SELECT task_id, operation_id, day_id, created_at, projection_json FROM tasks_v1;\n"
      "DROP TABLE tasks_v1;\n" +
      std::string(kTasksByDay) + shape_triggers(legacy_journal_shape("NEW."));
  return sql;
}

// The old triggers go first, since they would follow the renamed journal and keep their names
// taken. The journal is copied before the tasks that refer to it, and the old tasks table is
// dropped before the old journal. The new triggers come last, so the copied rows are not tested
// against the new shape.
std::string_view durable_confirmation() {
  // Each intent_id is taken from the stored plan: {"payload":{"intentId":"a"}} gives a. A plan
  // without one gives NULL, and two plans with the same one collide; either breaks a constraint
  // and the copy fails. Old rows get a NULL confirmation, which the new shape accepts.
  static const std::string sql =
      "DROP TRIGGER operation_journal_shape_insert;\n"
      "DROP TRIGGER operation_journal_shape_update;\n"
      "DROP INDEX tasks_by_day;\n"
      "ALTER TABLE tasks RENAME TO tasks_v2;\n"
      "ALTER TABLE operation_journal RENAME TO operation_journal_v2;\n"
      "CREATE TABLE operation_journal (\n"
      "  operation_id TEXT PRIMARY KEY NOT NULL,\n"
      "  intent_id TEXT NOT NULL UNIQUE,\n"
      "  plan_json TEXT NOT NULL,\n"
      "  effect_json TEXT NOT NULL,\n"
      "  state TEXT NOT NULL CHECK (state IN ('awaiting_confirmation', 'prepared', 'claimed', "
      "'observed', 'succeeded', 'failed', 'unknown')),\n"
      "  confirmation_json TEXT,\n"
      "  claim_token TEXT,\n"
      "  evidence_json TEXT,\n"
      "  receipt_json TEXT,\n"
      "  projection_json TEXT,\n"
      "  claimed_at TEXT,\n"
      "  observed_at TEXT,\n"
      "  terminal_at TEXT\n"
      ");\n"
      "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state, "
      "confirmation_json, claim_token, evidence_json, receipt_json, projection_json, claimed_at, "
      "observed_at, terminal_at)\n"
      "  SELECT operation_id, json_extract(plan_json, '$.payload.intentId'), plan_json, "
      "effect_json, state, NULL, claim_token, evidence_json, receipt_json, projection_json, "
      "claimed_at, observed_at, terminal_at FROM operation_journal_v2;\n" +
      std::string(kTasksV2) +
      "INSERT INTO tasks (task_id, operation_id, day_id, created_at, projection_json)\n"
      "  SELECT task_id, operation_id, day_id, created_at, projection_json FROM tasks_v2;\n"
      "DROP TABLE tasks_v2;\n"
      "DROP TABLE operation_journal_v2;\n" +
      std::string(kTasksByDay) + shape_triggers(journal_shape("NEW."));
  return sql;
}

// A version row may be written before its note, as that reference waits until commit. The unique
// operation_id lets an operation produce at most one note row, one version row and one episode. No
// constraint ties current_version to a row in the versions table, so the writing code has to keep
// them in step.
std::string_view knowledge_memory_local_records() {
  return "CREATE TABLE knowledge_notes (\n"
         "  note_id TEXT PRIMARY KEY NOT NULL,\n"
         "  current_version INTEGER NOT NULL CHECK (current_version > 0 AND current_version <= "
         "9007199254740991),\n"
         "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
         "  created_at TEXT NOT NULL,\n"
         "  updated_at TEXT NOT NULL,\n"
         "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))\n"
         ") STRICT;\n"
         "CREATE TABLE knowledge_note_versions (\n"
         "  note_id TEXT NOT NULL REFERENCES knowledge_notes(note_id) DEFERRABLE INITIALLY "
         "DEFERRED,\n"
         "  version INTEGER NOT NULL CHECK (version > 0 AND version <= 9007199254740991),\n"
         "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
         "  observed_at TEXT NOT NULL,\n"
         "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json)),\n"
         "  PRIMARY KEY (note_id, version)\n"
         ") STRICT;\n"
         "CREATE TABLE memory_episodes (\n"
         "  episode_id TEXT PRIMARY KEY NOT NULL,\n"
         "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
         "  occurred_at TEXT NOT NULL,\n"
         "  remembered_at TEXT NOT NULL,\n"
         "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))\n"
         ") STRICT;\n"
         "CREATE INDEX knowledge_notes_by_updated_at ON knowledge_notes(updated_at DESC, "
         "note_id);\n"
         "CREATE INDEX memory_episodes_by_remembered_at ON memory_episodes(remembered_at DESC, "
         "episode_id);\n";
}

// portfolio_version is unique over all drafts, not within a project, so two projects cannot both
// use number 5. The cast to BLOB makes length count bytes; on text it counts characters, and an
// accented letter can take two bytes.
std::string_view automation_agent_drafts() {
  return "CREATE TABLE automation_drafts (\n"
         "  draft_id TEXT PRIMARY KEY NOT NULL CHECK (length(draft_id) = 36),\n"
         "  operation_id TEXT NOT NULL UNIQUE CHECK (length(operation_id) = 36) REFERENCES "
         "operation_journal(operation_id),\n"
         "  project_id TEXT NOT NULL CHECK (length(project_id) = 36) REFERENCES "
         "projects(project_id),\n"
         "  kind TEXT NOT NULL CHECK (kind IN ('skill', 'routine', 'agentRun')),\n"
         "  portfolio_version INTEGER NOT NULL UNIQUE CHECK (portfolio_version > 0 AND "
         "portfolio_version <= 9007199254740991),\n"
         "  draft_version INTEGER NOT NULL CHECK (draft_version = 1),\n"
         "  created_at TEXT NOT NULL CHECK (length(created_at) BETWEEN 20 AND 64),\n"
         "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json) AND "
         "length(CAST(projection_json AS BLOB)) BETWEEN 2 AND 131072)\n"
         ") STRICT;\n"
         "CREATE INDEX automation_drafts_by_project ON automation_drafts(project_id, created_at, "
         "draft_id);\n";
}

std::string_view context_grants() {
  static const std::string sql = grants_table("context_grants", "'visibleText'") +
                                 std::string(kGrantsByExpiry) +
                                 observations_table("context_observations", "context_grants", "") +
                                 std::string(kObservationsByGrant);
  return sql;
}

std::string_view run_context_usage() {
  static const std::string sql = usage_table("run_context_usage", false);
  return sql;
}

// The counters are cut to the new limits during the copy, as a larger value would fail the new
// checks and stop the step: a count of 11 becomes 8 and 3 stays 3. With two arguments MIN picks
// the smaller value within a row and does not aggregate.
std::string_view run_context_usage_bounds() {
  static const std::string sql =
      usage_table("run_context_usage_v13", true) +
      "INSERT INTO run_context_usage_v13 (run_id, observation_count, observation_bytes, "
      "updated_at)\n"
      "  SELECT run_id, MIN(observation_count, 8), MIN(observation_bytes, 262144), updated_at "
      "FROM run_context_usage;\n"
      "DROP TABLE run_context_usage;\n"
      "ALTER TABLE run_context_usage_v13 RENAME TO run_context_usage;\n";
  return sql;
}

// The path test picks the grants whose source has a text web_query; json_type cannot fail here
// because the grants table admits valid JSON only. Each gets a claim dated at its issue, and the
// primary key then refuses another claim.
std::string_view web_search_claims() {
  // A web-query grant issued before claims existed may already have reached
  // the network; its use cannot be reconstructed, so it counts as spent.
  static const std::string sql =
      claims_table("web_search_claims", "context_grants") +
      "INSERT INTO web_search_claims (grant_id, grant_revision, claimed_at)\n"
      "  SELECT grant_id, revision, issued_at FROM context_grants WHERE json_type(source_json, "
      "'$.web_query') = 'text';\n";
  return sql;
}

// The column has neither a default nor NOT NULL, so existing operations read NULL as their origin.
// The shape triggers do not look at it.
std::string_view operation_origin() {
  return "ALTER TABLE operation_journal ADD COLUMN origin TEXT;\n";
}

// Passes false because the observations table still has its first form, without reading_method;
// the copied rows get NULL there.
std::string_view context_reading_method() {
  static const std::string sql =
      rebuild_context("_v21", "'visibleText', 'screenReading'",
                      "'windowText', 'documentOcr', 'screenVision'", false);
  return sql;
}

// Both lists repeat the values allowed before, so that existing rows pass the new checks, and the
// methods already stored are kept. The history table comes after the rebuild, so it refers to the
// final observations table. Its primary key allows one snapshot per observation, and accounts are
// matched as JSON text, so the same account must be written the same way each time.
std::string_view social_observations() {
  static const std::string sql =
      rebuild_context("_v22",
                      "'visibleText', 'screenReading', 'socialStatistics', 'socialComments'",
                      "'windowText', 'documentOcr', 'screenVision', 'socialApi'", true) +
      "CREATE TABLE social_metric_history (\n"
      "  observation_id TEXT PRIMARY KEY NOT NULL REFERENCES "
      "context_observations(observation_id),\n"
      "  account_json TEXT NOT NULL CHECK (json_valid(account_json)),\n"
      "  resource TEXT NOT NULL CHECK (length(resource) BETWEEN 1 AND 128),\n"
      "  snapshot_json TEXT NOT NULL CHECK (json_valid(snapshot_json) AND length(snapshot_json) <= "
      "8192),\n"
      "  captured_at TEXT NOT NULL,\n"
      "  expires_at TEXT NOT NULL CHECK (expires_at > captured_at)\n"
      ") STRICT;\n"
      "CREATE INDEX social_metric_history_by_resource ON social_metric_history(account_json, "
      "resource, captured_at);\n";
  return sql;
}

// The CHECK and the primary key together limit sync_identity to a single row. The key of
// sync_heads is the pair, so an entity can have several heads at once. sync_changes is created
// ahead of the tables that refer to it, and with foreign keys enforced its rows must also be
// written first, since none of these references is deferred.
std::string_view causal_sync_outbox() {
  return "CREATE TABLE sync_identity (\n"
         "  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),\n"
         "  device_id TEXT NOT NULL UNIQUE CHECK (length(device_id) = 36)\n"
         ") STRICT;\n"
         "CREATE TABLE sync_devices (\n"
         "  device_id TEXT PRIMARY KEY NOT NULL CHECK (length(device_id) = 36),\n"
         "  active INTEGER NOT NULL CHECK (active IN (0, 1))\n"
         ") STRICT;\n"
         "CREATE TABLE sync_changes (\n"
         "  change_id TEXT PRIMARY KEY NOT NULL CHECK (length(change_id) = 36),\n"
         "  entity_key TEXT NOT NULL,\n"
         "  author TEXT NOT NULL,\n"
         "  body TEXT NOT NULL CHECK (json_valid(body)),\n"
         "  operation_id TEXT NOT NULL REFERENCES operation_journal(operation_id)\n"
         ") STRICT;\n"
         "CREATE TABLE sync_heads (\n"
         "  entity_key TEXT NOT NULL,\n"
         "  change_id TEXT NOT NULL REFERENCES sync_changes(change_id),\n"
         "  PRIMARY KEY (entity_key, change_id)\n"
         ") STRICT;\n"
         "CREATE TABLE sync_outbox (\n"
         "  change_id TEXT PRIMARY KEY NOT NULL REFERENCES sync_changes(change_id)\n"
         ") STRICT;\n"
         "CREATE TABLE sync_inbox (\n"
         "  change_id TEXT PRIMARY KEY NOT NULL REFERENCES sync_changes(change_id),\n"
         "  operation_id TEXT NOT NULL REFERENCES operation_journal(operation_id)\n"
         ") STRICT;\n"
         "CREATE TABLE sync_acknowledgements (\n"
         "  device_id TEXT NOT NULL REFERENCES sync_devices(device_id),\n"
         "  change_id TEXT NOT NULL REFERENCES sync_changes(change_id),\n"
         "  PRIMARY KEY (device_id, change_id)\n"
         ") STRICT;\n"
         "CREATE TABLE sync_inputs (\n"
         "  operation_id TEXT PRIMARY KEY NOT NULL REFERENCES operation_journal(operation_id),\n"
         "  body TEXT NOT NULL CHECK (json_valid(body))\n"
         ") STRICT;\n";
}

// The operations that have not ended, in rowid order within each state, so
// that the recovery pages read them without touching the ended rows.
std::string_view journal_unfinished_index() {
  // A row leaves this index when its state becomes succeeded, failed or unknown. SQLite uses a
  // partial index only when it can tell that the query's WHERE implies the index condition, so a
  // query has to carry that condition in a matching form.
  return "CREATE INDEX operation_journal_unfinished ON operation_journal(state)\n"
         "  WHERE state IN ('awaiting_confirmation', 'prepared', 'claimed', 'observed');\n";
}

}  // namespace kova::store::schema_sql
