/*
 * Builds the SQL that creates the work tables and keeps a full-text mirror of other records, and
 * checks that a database has the expected shape. The mirror, work_materials, is filled once from
 * the existing rows and then maintained by triggers on the source tables. A later script adds a
 * key table and replaces those triggers, so the text of work_memory_sql must have run before that
 * of material_keys_sql. Each trigger also empties work_latents. The verify functions only read.
 */
#include "kova/work_storage/schema.h"

#include <array>
#include <string>

#include "kova/base/try.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"

namespace kova::work_storage {
namespace {

using sql::mapped;

// One mirrored source: its table, the trigger name part, the material kind,
// and the key, project and text expressions over a row alias ("NEW"/"OLD"
// in triggers, the table in the initial fill).
struct Source {
  std::string_view table;
  std::string_view trigger;
  std::string_view kind;
  // A bare column name. The builders put the alias in front of it themselves, unlike the project
  // pattern.
  std::string_view key;
  std::string_view project;  // with "%" standing for the row alias; empty for NULL
  std::string_view text;
};

constexpr std::array<Source, 6> kSources = {{
    {"knowledge_notes", "knowledge_notes", "note", "note_id", "", "projection_json"},
    {"memory_episodes", "memory_episodes", "episode", "episode_id",
     "json_extract(%.projection_json, '$.projectId')", "projection_json"},
    {"projects", "projects", "project", "project_id", "%.project_id", "projection_json"},
    {"project_records", "project_records", "record", "record_id", "%.project_id",
     "projection_json"},
    {"workflow_runs", "workflow_runs", "workflow", "run_id",
     "json_extract(%.definition_json, '$.projectId')", "definition_json"},
    {"coding_checkpoints", "coding_checkpoints", "coding", "key", "", "body"},
}};

// Turns "%.project_id" into "NEW.project_id" in a trigger or "projects.project_id" in the initial
// fill. An empty pattern becomes the SQL word NULL, so the project column still receives a value.
std::string with_alias(std::string_view pattern, std::string_view alias) {
  if (pattern.empty()) return "NULL";
  std::string out;
  for (const char c : pattern) {
    if (c == '%') {
      out += alias;
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the statement that mirrors one row. For notes and the alias NEW the values are 'note',
// NEW.note_id, NULL and NEW.projection_json.
std::string insert_values(const Source& s, std::string_view alias) {
  return "INSERT INTO work_materials (kind, identity, project, text) VALUES ('" +
         std::string(s.kind) + "', " + std::string(alias) + "." + std::string(s.key) + ", " +
         with_alias(s.project, alias) + ", " + std::string(alias) + "." + std::string(s.text) +
         ");\n";
}

// Uses OLD because the row to remove was mirrored under the key the record had before the change.
std::string delete_material(std::string_view kind, std::string_view key) {
  return "  DELETE FROM work_materials WHERE kind = '" + std::string(kind) +
         "' AND identity = OLD." + std::string(key) + ";\n";
}

// Clears the whole table, not the rows of one work: a change to any mirrored record discards every
// stored latent.
constexpr std::string_view kDropLatents = "  DELETE FROM work_latents;\n";

// Emits the initial fill and three triggers for one source. The fill covers rows that existed
// before the triggers; later changes reach the mirror through the triggers.
std::string source_sql(const Source& s) {
  std::string t(s.table);
  std::string sql = "INSERT INTO work_materials (kind, identity, project, text) SELECT '" +
                    std::string(s.kind) + "', " + std::string(s.key) + ", " +
                    with_alias(s.project, t) + ", " + std::string(s.text) + " FROM " + t + ";\n";
  const std::string prefix = "CREATE TRIGGER work_index_" + std::string(s.trigger);
  sql += prefix + "_insert AFTER INSERT ON " + t + " FOR EACH ROW BEGIN\n  " +
         insert_values(s, "NEW") + std::string(kDropLatents) + "END;\n";
  // The old material goes before the new one is added. In the other order an update that keeps its
  // key would delete the row it had just inserted.
  sql += prefix + "_update AFTER UPDATE ON " + t + " FOR EACH ROW BEGIN\n" +
         delete_material(s.kind, s.key) + "  " + insert_values(s, "NEW") +
         std::string(kDropLatents) + "END;\n";
  sql += prefix + "_delete AFTER DELETE ON " + t + " FOR EACH ROW BEGIN\n" +
         delete_material(s.kind, s.key) + std::string(kDropLatents) + "END;\n";
  return sql;
}

// Tasks are mirrored from their current version: the pointer row in
// `task_current` names the `task_versions` row whose projection is the text.
std::string task_source_sql() {
  // Selects the version that the changed pointer row names. If no version row matches, nothing is
  // inserted, so the version has to be stored before the pointer moves to it. The triggers sit on
  // task_current, so a change to task_versions alone does not reach the mirror.
  auto select_version = [](std::string_view alias) {
    return "INSERT INTO work_materials (kind, identity, project, text) SELECT 'task', v.task_id, "
           "json_extract(v.projection_json, '$.projectId'), v.projection_json FROM task_versions "
           "AS v WHERE v.task_id = " +
           std::string(alias) + ".task_id AND v.task_revision = " + std::string(alias) +
           ".task_revision;\n";
  };
  std::string sql =
      "INSERT INTO work_materials (kind, identity, project, text) SELECT 'task', c.task_id, "
      "json_extract(v.projection_json, '$.projectId'), v.projection_json FROM task_current AS c "
      "JOIN task_versions AS v ON v.task_id = c.task_id AND v.task_revision = "
      "c.task_revision;\n";
  sql +=
      "CREATE TRIGGER work_index_task_insert AFTER INSERT ON task_current FOR EACH ROW BEGIN\n  " +
      select_version("NEW") + std::string(kDropLatents) + "END;\n";
  sql += "CREATE TRIGGER work_index_task_update AFTER UPDATE ON task_current FOR EACH ROW BEGIN\n" +
         delete_material("task", "task_id") + "  " + select_version("NEW") +
         std::string(kDropLatents) + "END;\n";
  sql += "CREATE TRIGGER work_index_task_delete AFTER DELETE ON task_current FOR EACH ROW BEGIN\n" +
         delete_material("task", "task_id") + std::string(kDropLatents) + "END;\n";
  return sql;
}

// Puts the whole script together. The tables come first because the fills that follow insert into
// work_materials.
std::string build_work_memory_sql() {
  // The reference from versions to heads is deferred to commit, so with foreign keys enforced a
  // version may be written before its head in one transaction; events need the head to exist
  // already. A repeated event identity within one work is refused by the UNIQUE constraint.
  // length() counts characters for the TEXT bodies and bytes for the BLOB. UNINDEXED columns are
  // stored in the full-text tables but not matched by searches.
  std::string sql =
      "CREATE TABLE work_heads (\n"
      "  work_id TEXT PRIMARY KEY NOT NULL CHECK (length(work_id) = 36),\n"
      "  revision INTEGER NOT NULL CHECK (revision > 0 AND revision <= 9007199254740991),\n"
      "  sequence INTEGER NOT NULL DEFAULT 0 CHECK (sequence >= 0),\n"
      "  body TEXT NOT NULL CHECK (json_valid(body) AND length(body) <= 131072),\n"
      "  operation_id TEXT NOT NULL REFERENCES operation_journal(operation_id)\n"
      ") STRICT;\n"
      "CREATE TABLE work_versions (\n"
      "  work_id TEXT NOT NULL REFERENCES work_heads(work_id) DEFERRABLE INITIALLY DEFERRED,\n"
      "  revision INTEGER NOT NULL CHECK (revision > 0),\n"
      "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
      "  body TEXT NOT NULL CHECK (json_valid(body) AND length(body) <= 131072),\n"
      "  PRIMARY KEY (work_id, revision)\n"
      ") STRICT;\n"
      "CREATE TABLE work_events (\n"
      "  work_id TEXT NOT NULL REFERENCES work_heads(work_id),\n"
      "  sequence INTEGER NOT NULL CHECK (sequence > 0),\n"
      "  identity TEXT NOT NULL CHECK (length(identity) = 64),\n"
      "  occurred_at TEXT NOT NULL,\n"
      "  body TEXT NOT NULL CHECK (json_valid(body) AND length(body) <= 32768),\n"
      "  PRIMARY KEY (work_id, sequence),\n"
      "  UNIQUE (work_id, identity)\n"
      ") STRICT;\n"
      "CREATE VIRTUAL TABLE work_search USING fts5(work_id UNINDEXED, revision UNINDEXED, text, "
      "tokenize='unicode61');\n"
      "CREATE TABLE work_latents (\n"
      "  work_id TEXT PRIMARY KEY NOT NULL REFERENCES work_heads(work_id),\n"
      "  revision INTEGER NOT NULL,\n"
      "  sequence INTEGER NOT NULL,\n"
      "  binding TEXT NOT NULL CHECK (length(binding) = 64),\n"
      "  body BLOB NOT NULL CHECK (length(body) <= 65536)\n"
      ") STRICT;\n"
      "CREATE VIRTUAL TABLE work_materials USING fts5(kind UNINDEXED, identity UNINDEXED, "
      "project UNINDEXED, text, tokenize='unicode61');\n";
  for (const Source& s : kSources) sql += source_sql(s);
  sql += task_source_sql();
  return sql;
}

// Migration 30: the key of every material row in `work_material_keys`, and
// the mirror's triggers again, finding the rows of a changed record through
// that key. The full-text table's own kind and identity columns are not
// indexed, so migration 25's triggers scan the whole mirror on every update
// and delete. A key may name several rows (the mirror never makes two),
// just as the condition it replaces matched them all.
struct Mirrored {
  // The name part that follows "work_index_". It must equal the one used when the first triggers
  // were created, since those are dropped by name.
  std::string_view trigger;
  std::string_view table;
  std::string_view kind;
  std::string_view key;
  std::string insert;  // the statement that mirrors NEW, without indentation
};

// Removes the mirrored rows first and their keys second: the first statement finds its rowids
// through the keys, so deleting the keys earlier would leave the mirror rows behind.
std::string keyed_delete(const Mirrored& m) {
  const std::string match =
      "kind = '" + std::string(m.kind) + "' AND identity = OLD." + std::string(m.key);
  return "  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys "
         "WHERE " +
         match + ");\n  DELETE FROM work_material_keys WHERE " + match + ";\n";
}

// The row just mirrored, if the insert made one: an insert that selects no
// row leaves last_insert_rowid() at an older row, which then names another
// key and is not taken.
std::string keyed_insert(const Mirrored& m) {
  return "  " + m.insert +
         "  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid "
         "FROM work_materials WHERE rowid = last_insert_rowid() AND kind = '" +
         std::string(m.kind) + "' AND identity = NEW." + std::string(m.key) + ";\n";
}

// Replaces the three triggers of one source under the same names.
std::string keyed_triggers(const Mirrored& m) {
  const std::string name = "work_index_" + std::string(m.trigger);
  const std::string table(m.table);
  // There is no IF EXISTS, so the script fails if the earlier triggers are missing.
  std::string sql = "DROP TRIGGER " + name + "_insert;\nDROP TRIGGER " + name +
                    "_update;\nDROP TRIGGER " + name + "_delete;\n";
  sql += "CREATE TRIGGER " + name + "_insert AFTER INSERT ON " + table + " FOR EACH ROW BEGIN\n" +
         keyed_insert(m) + std::string(kDropLatents) + "END;\n";
  // Old rows and keys go before the new ones are added, so an update that keeps its key does not
  // remove its own fresh row.
  sql += "CREATE TRIGGER " + name + "_update AFTER UPDATE ON " + table + " FOR EACH ROW BEGIN\n" +
         keyed_delete(m) + keyed_insert(m) + std::string(kDropLatents) + "END;\n";
  sql += "CREATE TRIGGER " + name + "_delete AFTER DELETE ON " + table + " FOR EACH ROW BEGIN\n" +
         keyed_delete(m) + std::string(kDropLatents) + "END;\n";
  return sql;
}

// Creates the key table, records the rows already mirrored, then swaps the triggers source by
// source. Without that copy, updates and deletes of older records would find no key and leave
// their material in place.
std::string build_material_keys_sql() {
  // WITHOUT ROWID stores the rows in primary key order, so kind and identity together lead
  // straight to the rowids. Rows with a NULL in either are skipped because the NOT NULL columns
  // would abort the whole copy.
  std::string sql =
      "CREATE TABLE work_material_keys (\n"
      "  kind TEXT NOT NULL,\n"
      "  identity TEXT NOT NULL,\n"
      "  material INTEGER NOT NULL,\n"
      "  PRIMARY KEY (kind, identity, material)\n"
      ") STRICT, WITHOUT ROWID;\n"
      "INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid "
      "FROM work_materials WHERE kind IS NOT NULL AND identity IS NOT NULL;\n";
  for (const Source& s : kSources) {
    sql += keyed_triggers({s.trigger, s.table, s.kind, s.key, insert_values(s, "NEW")});
  }
  // Tasks are outside kSources because their text comes from a second table. Here "task" gives the
  // trigger names, while the triggers themselves sit on task_current.
  sql += keyed_triggers(
      {"task", "task_current", "task", "task_id",
       "INSERT INTO work_materials (kind, identity, project, text) SELECT 'task', v.task_id, "
       "json_extract(v.projection_json, '$.projectId'), v.projection_json FROM task_versions AS "
       "v WHERE v.task_id = NEW.task_id AND v.task_revision = NEW.task_revision;\n"});
  return sql;
}

// A canonical identifier: 36 lower-case hexadecimal digits and hyphens in
// the 8-4-4-4-12 form; the nil identifier only when `nil` allows it.
std::string canonical(std::string_view column, bool nil) {
  // GLOB is case-sensitive and has to match the whole value, so upper-case digits or extra
  // characters fail. The outer brackets let callers put NOT in front of the whole condition,
  // including the nil test.
  const std::string c(column);
  return "(" + c +
         " GLOB "
         "'[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-"
         "f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-"
         "9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]'" +
         (nil ? std::string() : " AND " + c + " <> '00000000-0000-0000-0000-000000000000'") + ")";
}

}  // namespace

// The text is built on the first call and kept in a static, so the returned view stays valid after
// the function returns.
std::string_view work_memory_sql() {
  static const std::string sql = build_work_memory_sql();
  return sql;
}

std::string_view material_keys_sql() {
  static const std::string sql = build_material_keys_sql();
  return sql;
}

// Naming the columns makes the statement fail to compile if the table or one of them is missing;
// LIMIT 0 means no row is asked for.
std::expected<void, StoreFailure> verify_material_keys(Connection& db) {
  return sql::prepares(db, "SELECT kind, identity, material FROM work_material_keys LIMIT 0");
}

// Checks that the six tables and their named columns exist. It says nothing about constraints,
// triggers or the contents of rows.
std::expected<void, StoreFailure> verify_schema(Connection& db) {
  constexpr std::array<std::string_view, 6> kSelects = {
      "SELECT work_id, revision, sequence, body, operation_id FROM work_heads LIMIT 0",
      "SELECT work_id, revision, operation_id, body FROM work_versions LIMIT 0",
      "SELECT work_id, sequence, identity, occurred_at, body FROM work_events LIMIT 0",
      "SELECT work_id, revision, text FROM work_search LIMIT 0",
      "SELECT work_id, revision, sequence, binding, body FROM work_latents LIMIT 0",
      "SELECT kind, identity, project, text FROM work_materials LIMIT 0",
  };
  // Stops at the first statement that fails and returns that failure.
  for (const std::string_view select : kSelects) TRY(sql::prepares(db, select));
  return {};
}

// Checks the rows of the intake and process tables as well as their shape. The intake is tested
// inside SQL; the process references have to be parsed here because their kind is known only from
// the decoded value.
std::expected<void, StoreFailure> verify_execution_schema(Connection& db) {
  TRY(sql::prepares(db, "SELECT intent_id, work_id, revision FROM work_intake LIMIT 0"));
  // Looks for one intake row that breaks a rule: a malformed or nil intent id, a malformed work
  // id, or a work and revision with no stored version. The nil id passes the format test for
  // work_id but must still name a version.
  const std::string query = "SELECT EXISTS (SELECT 1 FROM work_intake AS i WHERE NOT " +
                            canonical("i.intent_id", false) + " OR NOT " +
                            canonical("i.work_id", true) +
                            " OR NOT EXISTS (SELECT 1 FROM work_versions AS v WHERE v.work_id = "
                            "i.work_id AND v.revision = i.revision))";
  sql::Statement broken = TRY(mapped(db.prepare(query)));
  TRY(mapped(broken.step_row()));
  // The query asks for a broken row, so 1 is the failure and 0, also the answer for an empty
  // table, is the pass.
  if (TRY(mapped(broken.column_int64(0))) != 0) return std::unexpected(StoreFailure::Invalid);
  // A process is a workflow run or a coding checkpoint with a 64-digit key.
  sql::Statement processes = TRY(mapped(db.prepare("SELECT reference FROM work_processes")));
  while (TRY(mapped(processes.step()))) {
    const auto reference =
        json::from_text<contracts::work::WorkRef>(TRY(mapped(processes.column_text_view(0))));
    // The position of workflow runs among WorkRef's alternatives, counted from 0. It must follow
    // any reordering of them, or another kind of reference would be accepted as a process.
    constexpr std::size_t kWorkflow = 5;
    // A workflow reference is accepted by its kind alone, while a coding reference must also pass
    // valid(). Text that does not parse is refused before its kind is looked at.
    if (!reference ||
        (reference->v.index() != kWorkflow &&
         !(reference->v.index() == contracts::work::WorkRef::kCoding && reference->valid()))) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

}  // namespace kova::work_storage
