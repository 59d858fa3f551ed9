// Stores left by older programs are migrated to the latest version, each with
// a verified snapshot beside it that holds what the old store held, including
// what was still in its WAL.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kova/store/admission.h"
#include "kova/store/migration.h"
#include "kova/store/schema_fingerprint.h"
#include "store_test_support.h"

namespace kova::store {
namespace {

namespace fs = std::filesystem;
using testing::connect;
using testing::exec;
using testing::must;
using testing::query_int;
using testing::query_text;
using testing::run_older_program;
using testing::TempDir;

constexpr const char* kGrant =
    "INSERT INTO context_grants (grant_id, revision, consumer_json, source_json, data_kind, "
    "purpose, destination, byte_limit, issued_at, expires_at, revoked_at) VALUES ";

constexpr std::string_view kConsumer =
    R"({"kind":"interactive","session_id":"b0000000-0000-4000-8000-000000000001"})";

// Rows an older program could hold in tables whose checks need no journal.
void seed(sql::Connection& db, std::uint32_t version) {
  if (version >= 9) {
    exec(db,
         "INSERT INTO reminder_deliveries VALUES ('d0000000-0000-4000-8000-000000000000', "
         "'t0000000-0000-4000-8000-000000000000', '2026-01-01T09:00:00.000Z', 'speech', "
         "'pending', 0, '2026-01-01T09:00:00.000Z', NULL, NULL, NULL, "
         "'2026-01-01T08:00:00.000Z', '2026-01-01T08:00:00.000Z');");
  }
  if (version >= 10) {
    exec(db, std::string(kGrant) + "('a0000000-0000-4000-8000-00000000000a', 2, '" +
                 std::string(kConsumer) +
                 "', '{\"web_query\":\"погода\"}', "
                 "'visibleText', 'readSummary', 'cloud', 100, '2026-01-01T08:00:00.000Z', "
                 "'2026-01-01T09:00:00.000Z', NULL),"
                 "('a0000000-0000-4000-8000-00000000000b', 1, '" +
                 std::string(kConsumer) +
                 "', '{\"application\":\"Telegram\",\"processId\":7,\"windowId\":1,"
                 "\"runtimeId\":\"w-1\"}', "
                 "'visibleText', 'readSummary', 'localOnly', 100, '2026-01-01T08:00:00.000Z', "
                 "'2026-01-01T09:00:00.000Z', NULL);");
  }
  if (version == 12) {
    exec(db,
         "INSERT INTO run_context_usage VALUES ('r0000000-0000-4000-8000-000000000000', 12, "
         "300000, '2026-01-01T08:00:00.000Z');");
  }
  if (version >= 17) {
    exec(db, "INSERT INTO conversation_context VALUES ('main', 'Привет', 1);");
  }
  if (version >= 23) {
    exec(db, "INSERT INTO coding_checkpoints VALUES ('" + std::string(64, 'a') +
                 "', 1, '{\"revision\":1}');");
  }
}

// What the migrations should have made of the seeded rows.
void check_migrated(sql::Connection& db, std::uint32_t from, const std::string& name) {
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 35) << name;
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM schema_migrations"), 35) << name;
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_identity"), 1) << name;
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM reminder_deliveries"), from >= 9 ? 1 : 0) << name;
  if (from >= 10 && from < 15) {
    // The web-query grant counts as spent, dated at its issue; the window grant does not.
    EXPECT_EQ(query_text(db,
                         "SELECT group_concat(grant_id || ' ' || grant_revision || ' ' || "
                         "claimed_at) FROM web_search_claims"),
              "a0000000-0000-4000-8000-00000000000a 2 2026-01-01T08:00:00.000Z")
        << name;
  }
  if (from >= 10 && from < 21) {
    EXPECT_EQ(query_int(db,
                        "SELECT count(*) FROM context_observations WHERE reading_method IS "
                        "NOT NULL"),
              0)
        << name;
  }
  if (from == 12) {
    EXPECT_EQ(query_text(db,
                         "SELECT observation_count || ' ' || observation_bytes FROM "
                         "run_context_usage"),
              "8 262144")
        << name;
  }
  if (from >= 17) {
    EXPECT_EQ(query_text(db, "SELECT history FROM conversation_context"), "Привет") << name;
  }
  if (from >= 23 && from < 25) {
    EXPECT_EQ(query_text(db, "SELECT kind || ' ' || text FROM work_materials"),
              "coding {\"revision\":1}")
        << name;
  }
}

TEST(Upgrade, OlderStoresMigrateWithASnapshotOfWhatTheyHeld) {
  const std::uint32_t versions[] = {1,  2,  3,  4,  8,  9,  12, 13, 17, 20,
                                    22, 24, 25, 26, 27, 28, 29, 30, 34};
  for (const std::uint32_t version : versions) {
    const std::string name = "version " + std::to_string(version);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    // The old program's connection stays open with checkpoints off, so its
    // whole work is still in the WAL when the new program starts.
    sql::Connection old_program = connect(path);
    exec(old_program, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    must(run_older_program(old_program, version), name);
    seed(old_program, version);

    auto store = admission::open(path);
    ASSERT_TRUE(store.has_value()) << name << ": " << testing::describe(store.error());

    ASSERT_EQ(testing::snapshot_count(dir.path()), 1u) << name;
    const fs::path snapshot_path = testing::only_snapshot(dir.path());
    EXPECT_EQ(fs::status(snapshot_path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
    {
      sql::Connection snapshot = connect(snapshot_path.string());
      EXPECT_EQ(query_text(snapshot, "PRAGMA journal_mode"), "delete") << name;
      EXPECT_EQ(query_int(snapshot, "PRAGMA user_version"), version) << name;
      EXPECT_EQ(query_int(snapshot, "SELECT count(*) FROM schema_migrations"), version) << name;
      EXPECT_TRUE(verify_schema_at_version(snapshot, catalogue(), version).has_value()) << name;
      if (version >= 17) {
        EXPECT_EQ(query_text(snapshot, "SELECT history FROM conversation_context"), "Привет");
      }
    }
    EXPECT_FALSE(fs::exists(snapshot_path.string() + "-wal")) << name;

    sql::Connection db = connect(path);
    check_migrated(db, version, name);
    // Rows of the versions it started from are kept untouched.
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM schema_migrations WHERE version <= " +
                                std::to_string(version) + " AND name <> 'legacy_v0_adopted'"),
              version)
        << name;
    if (version >= 23) {
      // The checkpoint's material row, whether the mirror held it before or
      // the upgrade filled it, is found by its key on an edit and a delete.
      exec(db, "UPDATE coding_checkpoints SET body = '{\"revision\":2}', revision = 2;");
      EXPECT_EQ(
          query_text(db, "SELECT group_concat(text) FROM work_materials WHERE kind = 'coding'"),
          "{\"revision\":2}")
          << name;
      exec(db, "DELETE FROM coding_checkpoints;");
      EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_materials"), 0) << name;
      EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_material_keys"), 0) << name;
    }
  }
}

// The wave-one tables (then their index) as the program before the catalogue
// wrote them, without `skip_table`.
void write_wave_one(sql::Connection& db, const char* skip_table) {
  const Schema legacy = must(legacy_fingerprint());
  for (const bool tables : {true, false}) {
    for (const sql::SchemaObject& o : legacy) {
      if ((o.type == "table") != tables) continue;
      if (skip_table != nullptr && (o.name == skip_table || o.tbl_name == skip_table)) continue;
      exec(db, o.sql);
    }
  }
}

TEST(Upgrade, AnEmptyLegacyWaveOneStoreIsAdopted) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  {
    sql::Connection legacy = connect(path);
    write_wave_one(legacy, nullptr);
  }
  { must(admission::open(path)); }
  sql::Connection db = connect(path);
  EXPECT_EQ(query_text(db, "SELECT name FROM schema_migrations WHERE version = 1"),
            "legacy_v0_adopted");
  EXPECT_EQ(query_text(db, "SELECT checksum FROM schema_migrations WHERE version = 1"),
            must(legacy_adoption_checksum()));
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 35);
  EXPECT_EQ(testing::snapshot_count(dir.path()), 1u);
}

TEST(Upgrade, LegacyStoresThatDifferFromTheWaveOneFormAreRefused) {
  struct Case {
    const char* name;
    const char* extra;       // run after the wave-one objects
    const char* skip_table;  // a wave-one table left out
  };
  const Case cases[] = {
      {"an extra table", "CREATE TABLE notes (x);", nullptr},
      {"an extra index", "CREATE INDEX tasks_by_created ON tasks(created_at);", nullptr},
      {"only two wave-one tables", "", "day_projections"},
      {"tasks with created_at renamed", "ALTER TABLE tasks RENAME COLUMN created_at TO made_at;",
       nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    {
      sql::Connection legacy = connect(path);
      write_wave_one(legacy, c.skip_table);
      exec(legacy, c.extra);
    }
    const std::string before = testing::dump_file(path);
    const auto opened = admission::open(path);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error(), AdmissionError::Rejected) << c.name;
    EXPECT_EQ(testing::dump_file(path), before) << c.name;
  }
}

// A failed migration is rolled back; trying again finds the same bytes and
// keeps the one earlier snapshot. Neither a file of another name with the
// same bytes, nor a folder or a link named like a snapshot, stands in for one.
TEST(Upgrade, SnapshotsAreNotDuplicated) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  testing::build_store_at(path, 5);
  {
    sql::Connection db = connect(path);
    exec(db,
         "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state) "
         "VALUES ('op', 'intent', '{}', '{}', 'prepared');");
  }
  EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected);
  EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected);
  ASSERT_EQ(testing::snapshot_count(dir.path()), 1u);
  const fs::path first = testing::only_snapshot(dir.path());

  fs::copy_file(first, dir.file("copy-of-snapshot.sqlite"));
  fs::create_directory(dir.file("kova-before-migration-folder.sqlite"));
  fs::rename(first, dir.file("moved.sqlite"));
  fs::create_symlink(dir.file("moved.sqlite"), dir.file("kova-before-migration-linked.sqlite"));
  EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected);
  std::size_t regular = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string n = entry.path().filename().string();
    if (n.starts_with("kova-before-migration-") && entry.is_regular_file() && !entry.is_symlink()) {
      ++regular;
    }
  }
  EXPECT_EQ(regular, 1u);
}

// An entry that fills a full-text table or builds an index runs its SQL
// with a small page cache, and the connection has its own size again after
// the run, whether the run went through or failed. A failed run leaves the
// file as it was, also when the index build's hold had written the run's
// pages out of the cache before its SQL. The probe entry notes the size its
// SQL ran with.
TEST(Runner, AFillOrAnIndexBuildRunsWithASmallCacheAndTheConnectionKeepsItsOwn) {
  constexpr const char* kNote = "CREATE TABLE noted AS SELECT cache_size FROM pragma_cache_size;";
  constexpr const char* kNoteIndexed =
      "CREATE TABLE noted AS SELECT cache_size FROM pragma_cache_size; CREATE INDEX "
      "noted_by_size ON noted(cache_size);";
  // Refused only with a small cache: the replay that builds the expected
  // schemas runs it with SQLite's default size.
  constexpr const char* kRefusedWhenSmall =
      "CREATE TABLE noted (size INTEGER CHECK (size < -1000)); INSERT INTO noted SELECT "
      "cache_size FROM pragma_cache_size;";
  enum class Held { No, Fill, Index };
  struct Case {
    const char* name;
    Held held;
    std::int64_t own;  // the connection's size before the run (negative: KiB)
    const char* sql;
    bool small;  // the SQL ran with a small cache, else with the connection's own
    bool passes;
  };
  const Case cases[] = {
      {"a fill, the connection's size in KiB", Held::Fill, -3000, kNote, true, true},
      {"a fill, the connection's size in pages", Held::Fill, 700, kNote, true, true},
      {"neither", Held::No, -3000, kNote, false, true},
      {"a fill that fails", Held::Fill, -3000, kRefusedWhenSmall, true, false},
      {"an index build, the connection's size in KiB", Held::Index, -3000, kNoteIndexed, true,
       true},
      {"an index build, the connection's size in pages", Held::Index, 700, kNoteIndexed, true,
       true},
      {"an index build that fails", Held::Index, -3000, kRefusedWhenSmall, true, false},
  };
  for (const Case& c : cases) {
    std::vector<Migration> migrations(catalogue().begin(), catalogue().begin() + 4);
    Migration& probe = migrations.back();
    probe.name = "probe";
    probe.sql = c.sql;
    probe.data_step = no_op_hook;
    probe.verify_schema = no_op_hook;
    probe.verify_data = no_op_hook;
    probe.fills_full_text = c.held == Held::Fill;
    probe.builds_index = c.held == Held::Index;
    const TempDir dir;
    sql::Connection db = connect(dir.file("kova.sqlite3"));
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA cache_size = " + std::to_string(c.own) + ";");
    const std::string before = testing::dump(db);
    const auto run = run_older_program(db, migrations);
    EXPECT_EQ(run.has_value(), c.passes) << c.name;
    if (c.passes) {
      const std::int64_t noted = query_int(db, "SELECT cache_size FROM noted");
      if (c.small) {
        EXPECT_TRUE(noted < 0 && noted >= -256) << c.name << ": " << noted;
      } else {
        EXPECT_EQ(noted, c.own) << c.name;
      }
    } else {
      EXPECT_EQ(testing::dump(db), before) << c.name;
      EXPECT_EQ(testing::dump_file(dir.file("kova.sqlite3")), before) << c.name;
    }
    EXPECT_EQ(query_int(db, "PRAGMA cache_size"), c.own) << c.name;
  }
}

}  // namespace
}  // namespace kova::store
