/*
 * Puts store files into chosen states, hands them to admission::open, and checks the verdict
 * together with what is left on disk. A typical test builds a file with build_store_at, a first
 * admission or raw SQL, records a dump or the file's bytes, admits the path and compares again.
 * The first tests cover files that must be accepted: missing, empty, current, or current with an
 * index laid out differently. The later ones cover refusals, tell Rejected, NewerSchema and
 * Unavailable apart, and in several cases count the snapshots beside the store. Set-up connections
 * live in inner scopes or lambdas, so they are closed before the admission under test begins.
 */
#include "kova/store/admission.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/store/integrity.h"
#include "kova/store/migration.h"
#include "store_test_support.h"

namespace kova::store {
namespace {

namespace fs = std::filesystem;
using testing::connect;
using testing::dump_file;
using testing::exec;
using testing::must;
using testing::query_int;
using testing::query_text;
using testing::snapshot_count;
using testing::TempDir;

// Reads the main file alone, so content still in a write-ahead log does not show here. A file that
// cannot be opened gives an empty string rather than a failure.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Admission, CreatesAFreshStoreAtTheLatestVersion) {
  struct Case {
    const char* name;
    bool empty_file_first;
  };
  const Case cases[] = {{"no file", false}, {"an empty file", true}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    // The temporary stream creates a file of zero bytes and closes it at once. SQLite reads such a
    // file as an empty database, so it has to be admitted just like a missing one.
    if (c.empty_file_first) std::ofstream(path).close();
    { must(admission::open(path), c.name); }
    // The admitted store was a temporary and is gone by now, so these queries read what the file
    // itself holds.
    sql::Connection db = connect(path);
    // The version and the number of migration records are the same literal, one record for each
    // version. A new migration means changing both here.
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), 35) << c.name;
    EXPECT_EQ(query_int(db, "PRAGMA application_id"), 1263490625) << c.name;
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal") << c.name;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM schema_migrations"), 35) << c.name;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_identity"), 1) << c.name;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM project_portfolio WHERE version = 0"), 1);
    EXPECT_EQ(snapshot_count(dir.path()), 0u) << c.name;
    // Each recorded checksum is SHA-256 of (u32 BE version, 0, name, 0, sql).
    sql::Statement rows =
        must(db.prepare("SELECT version, name, checksum FROM schema_migrations ORDER BY version"));
    // The rows come in version order, so this pairing relies on the catalogue being in ascending
    // order too.
    for (const Migration& m : catalogue()) {
      ASSERT_TRUE(must(rows.step()));
      // The list of chars keeps zero bytes, and each cast keeps the low eight bits. Version 35
      // gives 0, 0, 0, 35 and then the zero that ends the number.
      std::string bytes = {static_cast<char>(m.version >> 24), static_cast<char>(m.version >> 16),
                           static_cast<char>(m.version >> 8), static_cast<char>(m.version), '\0'};
      // The zero is added as a char, because an empty string literal would add nothing. It keeps
      // name and SQL apart: without it "ab" with "c" would hash the same as "a" with "bc".
      bytes += std::string(m.name) + '\0' + std::string(m.sql);
      EXPECT_EQ(must(rows.column_int64(0)), m.version);
      EXPECT_EQ(must(rows.column_text(1)), m.name);
      EXPECT_EQ(must(rows.column_text(2)), base::hex_encode(base::sha256(bytes))) << m.name;
    }
    EXPECT_TRUE(startup_semantic_checks(db).has_value()) << c.name;
  }
}

TEST(Admission, ReopeningACurrentStoreChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  { must(admission::open(path)); }
  // Taken after the first admission has closed its store, so a difference below can only come from
  // the reopening.
  const std::string before = dump_file(path);
  { must(admission::open(path), "reopen"); }
  EXPECT_EQ(dump_file(path), before);
  EXPECT_EQ(snapshot_count(dir.path()), 0u);
}

// A schema written with another layout is the same schema.
TEST(Admission, AnIndexWrittenWithOtherSpacingIsTheSameIndex) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  { must(admission::open(path)); }
  {
    sql::Connection db = connect(path);
    // Columns and their order stay day_id, created_at, task_id; only the white space differs.
    // SQLite keeps the text of an index as it was written, so a plain comparison of the stored SQL
    // would refuse this store.
    exec(db,
         "DROP INDEX tasks_by_day;"
         "CREATE INDEX tasks_by_day\n  ON tasks ( day_id,created_at,  task_id );");
  }
  must(admission::open(path), "reopen");
}

// Refusals keep the store's schema, rows and stamps.
TEST(Admission, RefusalsLeaveTheStoreAsItWas) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing and work from the path
    // alone.
    void (*prepare)(const std::string& path);
    AdmissionError error;
    // The store's folder inside the test folder, when not the test folder.
    const char* folder = nullptr;
    // How many snapshots the refusal leaves (-1: not looked at).
    int snapshots = -1;
  };
  const Case cases[] = {
      {"a foreign SQLite file",
       [](const std::string& path) {
         sql::Connection db = connect(path);
         // The version stays 0 here, as in an empty file. What sets this file apart from a new
         // store is that it already holds a table.
         exec(db,
              "CREATE TABLE photos (id INTEGER PRIMARY KEY, name TEXT);"
              "INSERT INTO photos (name) VALUES ('море');");
       },
       AdmissionError::Rejected},
      {"a newer version",
       [](const std::string& path) {
         sql::Connection db = connect(path);
         // Built from kLatestVersion, so the case stays one step ahead when migrations are added.
         exec(db, "CREATE TABLE t (x); PRAGMA user_version = " +
                      std::to_string(kLatestVersion + 1) + ";");
       },
       AdmissionError::NewerSchema},
      {"a tampered table",
       [](const std::string& path) {
         { must(admission::open(path)); }
         sql::Connection db = connect(path);
         // No column changes; one index too many is enough for a refusal.
         exec(db, "CREATE INDEX conversation_by_time ON conversation_context(updated_at_ms);");
       },
       AdmissionError::Rejected},
      {"an index of its name over other columns",
       [](const std::string& path) {
         { must(admission::open(path)); }
         sql::Connection db = connect(path);
         // The name matches and the columns are the same three, but the last two are swapped. A
         // check by index name, or by the set of columns, would let this through.
         exec(db,
              "DROP INDEX tasks_by_day;"
              "CREATE INDEX tasks_by_day ON tasks(day_id, task_id, created_at);");
       },
       AdmissionError::Rejected},
      {"a tampered migration record",
       [](const std::string& path) {
         testing::build_store_at(path, 12);
         sql::Connection db = connect(path);
         // Replaces every occurrence of the checksum's first digit with x, which is no hex digit.
         // The result therefore differs whatever the digit was, and the length stays the same:
         // a1ba would become x1bx.
         exec(db,
              "UPDATE schema_migrations SET checksum = replace(checksum, substr(checksum, 1, "
              "1), 'x') WHERE version = 7;");
       },
       AdmissionError::Rejected},
      // A record that cannot be read answers for the table, whatever is
      // wrong with the records read before it.
      {"a tampered record before one whose version is out of range",
       [](const std::string& path) {
         testing::build_store_at(path, 12);
         sql::Connection db = connect(path);
         // 4294967296 is 2^32, one past the largest unsigned 32-bit number. Record 7 alone would
         // give Rejected, as in the case above; the unreadable record after it turns the answer
         // into Unavailable.
         exec(db,
              "UPDATE schema_migrations SET checksum = replace(checksum, substr(checksum, 1, "
              "1), 'x') WHERE version = 7;"
              "INSERT INTO schema_migrations VALUES (4294967296, 'later', printf('%064d', 0));");
       },
       AdmissionError::Unavailable},
      {"a record too many before one whose name is not text",
       [](const std::string& path) {
         testing::build_store_at(path, 12);
         sql::Connection db = connect(path);
         // Record 13 is readable but one too many for a store at version 12. The name of record 14
         // is a blob literal, which SQLite does not turn into text even in a text column.
         exec(db,
              "INSERT INTO schema_migrations VALUES (13, 'next', printf('%064d', 0));"
              "INSERT INTO schema_migrations VALUES (14, x'6c61746572', printf('%064d', 0));");
       },
       AdmissionError::Unavailable},
      // A current store is verified beside the start-up checks: a failed
      // verification is still answered, and before what the checks find.
      {"a current store with a tampered migration record",
       [](const std::string& path) {
         { must(admission::open(path)); }
         sql::Connection db = connect(path);
         exec(db,
              "UPDATE schema_migrations SET checksum = replace(checksum, substr(checksum, 1, "
              "1), 'x') WHERE version = 7;");
       },
       AdmissionError::Rejected},
      {"a current store with an unreadable migration record and a dangling key",
       [](const std::string& path) {
         { must(admission::open(path)); }
         sql::Connection db = connect(path);
         // Enforcement has to be off for the insert, or SQLite would refuse the dangling row
         // itself. The expected answer belongs to the unreadable record, not to the dangling key.
         exec(db,
              "INSERT INTO schema_migrations VALUES (4294967296, 'later', printf('%064d', 0));"
              "PRAGMA foreign_keys = OFF;"
              "INSERT INTO workflow_waits VALUES ('x0000000-0000-4000-8000-000000000000', "
              "'time', '2026-01-01T08:00:00.000Z');");
       },
       AdmissionError::Unavailable},
      {"version 3 without a migration record table",
       [](const std::string& path) {
         sql::Connection db = connect(path);
         // The version lies within the known range, so the refusal cannot come from the number
         // alone.
         exec(db, "CREATE TABLE t (x); PRAGMA user_version = 3;");
       },
       AdmissionError::Rejected},
      {"rows the migration cannot convert yet",
       [](const std::string& path) {
         testing::build_store_at(path, 5);
         sql::Connection db = connect(path);
         // A store at version 5 is due a migration, and the bare '{}' bodies are what it cannot
         // convert. The comparison of dumps below then shows that the failed attempt left nothing
         // behind.
         exec(db,
              "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, "
              "state) VALUES ('op', 'intent', '{}', '{}', 'prepared');"
              "INSERT INTO knowledge_notes VALUES ('n', 1, 'op', 't', 't', '{}');"
              "INSERT INTO knowledge_note_versions VALUES ('n', 1, 'op', 't', '{}');");
       },
       AdmissionError::Rejected},
      // The store connection cannot read a file name that is not UTF-8, so
      // such a store is not copied aside for a migration that cannot run.
      {"a store due a migration in a folder whose name is not UTF-8",
       [](const std::string& path) { testing::build_store_at(path, 9); },
       AdmissionError::Unavailable, "\xcf\xf0\xe8\xe2\xe5\xf2", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = c.folder != nullptr ? fs::path(dir.path()) / c.folder : dir.path();
    fs::create_directories(folder);
    const std::string path = (folder / "kova.sqlite3").string();
    c.prepare(path);
    // Both records are taken after prepare has returned and its connections have closed.
    const std::string before = dump_file(path);
    const std::string bytes = file_bytes(path);
    const auto opened = admission::open(path);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
    EXPECT_EQ(dump_file(path), before) << c.name;
    // Only this refusal is held to identical bytes. The others are held to an equal dump, which
    // allows changes in the file that the dump does not show.
    if (c.error == AdmissionError::NewerSchema) {
      EXPECT_EQ(file_bytes(path), bytes) << c.name;
    }
    // The check for -1 must come before the cast, which would turn it into a huge unsigned count.
    if (c.snapshots >= 0) {
      EXPECT_EQ(snapshot_count(folder), static_cast<std::size_t>(c.snapshots)) << c.name;
    }
  }
}

TEST(Admission, AFileThatIsNotADatabaseIsRejectedUntouched) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  // Long enough to hold a database header but without one, unlike the empty file that is accepted
  // as new.
  const std::string garbage(8192, 'k');
  std::ofstream(path, std::ios::binary) << garbage;
  const auto opened = admission::open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), AdmissionError::Rejected);
  EXPECT_EQ(file_bytes(path), garbage);
}

// Only a missing file is a new store. A path that cannot be looked at (here a
// loop of links) might hide an existing store and must not be created over.
TEST(Admission, APathThatCannotBeInspectedIsUnavailable) {
  TempDir dir;
  // A link may point at a name that does not exist yet, so the loop can be made in two steps.
  // Resolving either name then fails with an error other than "not found".
  fs::create_symlink(dir.file("b"), dir.file("a"));
  fs::create_symlink(dir.file("a"), dir.file("b"));
  // The loop is tried first as the folder of the store and then as the store file itself.
  const auto opened = admission::open(dir.file("a") + "/kova.sqlite3");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), AdmissionError::Unavailable);
  const auto looped = admission::open(dir.file("a"));
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error(), AdmissionError::Unavailable);
  // The explicit length keeps the zero byte in the path. A C interface would stop there and see
  // "kova", a different file in the working directory.
  EXPECT_EQ(admission::open(std::string("kova\0x", 6)).error(), AdmissionError::Unavailable);
}

// A file-size limit stands in for a full disk: the snapshot cannot be
// written, so the migration must not run.
TEST(Admission, AStoreWhoseSnapshotCannotBeWrittenIsNotMigrated) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  testing::build_store_at(path, 9);
  {
    sql::Connection db = connect(path);
    // Moves the log into the main file and empties it, so the whole store is in place before the
    // size limit applies.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
  }
  const std::string before = dump_file(path);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. Ignored, it lets the oversized write fail with an
  // error that admission can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered; with the hard limit unchanged the process may raise it again
  // afterwards.
  small.rlim_cur = 65536;  // room for the WAL index, not for the copy
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto opened = admission::open(path);
  // Limit and signal handler are restored before the first assertion, because a failing ASSERT
  // returns from the test and would leave them set for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), AdmissionError::Unavailable);
  EXPECT_EQ(dump_file(path), before);
  EXPECT_EQ(snapshot_count(dir.path()), 0u);
}

// A damaged store fails the copy's integrity check before anything is
// changed, and no half-proven snapshot is left behind.
TEST(Admission, ADamagedStoreIsRejectedWithoutASnapshot) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  testing::build_store_at(path, 9);
  {
    sql::Connection db = connect(path);
    // Leaving WAL mode folds the log into the main file and removes it. Otherwise good copies of
    // the pages in the log could hide the damage.
    exec(db, "PRAGMA journal_mode = DELETE;");
    const std::int64_t pages = query_int(db, "PRAGMA page_count");
    // Makes sure the file is long enough for the damage near its end to miss the first page, which
    // holds the header.
    ASSERT_GT(pages, 4);
  }
  {
    // Garbage over the middle of the last pages (b-tree pages of the tables).
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // With pages of 4096 bytes, the 4000 bytes cover the last 1904 of the last page but one and
    // the first 2096 of the last page, including the start where a b-tree page keeps its header.
    file.seekp(-6000, std::ios::end);
    const std::string garbage(4000, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const std::string bytes = file_bytes(path);
  const auto opened = admission::open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), AdmissionError::Rejected);
  EXPECT_EQ(snapshot_count(dir.path()), 0u);
  EXPECT_EQ(file_bytes(path), bytes);
}

}  // namespace
}  // namespace kova::store
