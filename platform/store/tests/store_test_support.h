// Helpers for the store's tests: unwrapping results, raw SQL on a second
// connection, a dump of everything a store holds, and building stores as
// older programs left them.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/admission.h"
#include "kova/store/migration.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::store::testing {

using TempDir = kova::testkit::TempDir;

inline std::string describe(const sql::SqlError& e) {
  return "SqlError " + std::to_string(e.code) + ": " + e.message;
}
inline std::string describe(StoreFailure f) {
  return std::string(sql::name(f));
}
inline std::string describe(sql::StoreError e) {
  return std::string(sql::name(e));
}
inline std::string describe(AdmissionError e) {
  return "AdmissionError " + std::to_string(static_cast<int>(e));
}

template <class T, class E>
T must(std::expected<T, E>&& result, std::string_view what = "setup") {
  if (!result) throw std::runtime_error(std::string(what) + " failed: " + describe(result.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The handle a sync admission gave, or null when it found the change
// admitted before.
inline SqliteStore* admitted_handle(SyncAdmission& admission) {
  auto* admitted = std::get_if<SyncAdmission::Admitted>(&admission.v);
  return admitted == nullptr ? nullptr : &admitted->store;
}

inline sql::Connection connect(const std::string& path) {
  sql::Connection db = must(sql::Connection::open(path));
  must(db.set_busy_timeout(std::chrono::milliseconds(2000)));
  must(db.execute_batch("PRAGMA foreign_keys = ON;"));
  return db;
}

inline void exec(sql::Connection& db, std::string_view sql) {
  must(db.execute_batch(sql), sql);
}

inline std::int64_t query_int(sql::Connection& db, std::string_view sql) {
  sql::Statement s = must(db.prepare(sql), sql);
  must(s.step_row(), sql);
  return must(s.column_int64(0), sql);
}

inline std::string query_text(sql::Connection& db, std::string_view sql) {
  sql::Statement s = must(db.prepare(sql), sql);
  must(s.step_row(), sql);
  return must(s.column_text(0), sql);
}

// Every schema object, every row of every table (as text, by rowid where
// there is one) and both file stamps: what a refusal must leave unchanged.
inline std::string dump(sql::Connection& db) {
  std::string out = "user_version " + std::to_string(query_int(db, "PRAGMA user_version")) +
                    "\napplication_id " + std::to_string(query_int(db, "PRAGMA application_id")) +
                    "\n";
  sql::Statement objects = must(db.prepare(
      "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY type, name"));
  std::vector<std::string> tables;
  while (must(objects.step())) {
    const std::string type = must(objects.column_text(0));
    const std::string name = must(objects.column_text(1));
    out += type + " " + name + " " + must(objects.column_text(2)) + "\n" +
           must(objects.column_text(3)) + "\n";
    if (type == "table" && !name.starts_with("sqlite_")) tables.push_back(name);
  }
  for (const std::string& table : tables) {
    sql::Statement rows = must(db.prepare("SELECT * FROM \"" + table + "\""));
    while (must(rows.step())) {
      out += table + ":";
      for (int i = 0; i < rows.column_count(); ++i) {
        const auto text = rows.column_text(i);
        out += " [" + (text ? *text : std::string("?")) + "]";
      }
      out += "\n";
    }
  }
  return out;
}

inline std::string dump_file(const std::string& path) {
  sql::Connection db = must(sql::Connection::open(
      path, sql::OpenOptions{
                .access = sql::Access::ReadOnly, .uri = false, .full_mutex = false, .vfs = {}}));
  return dump(db);
}

// The migrations run as the program of `version` runs them: its catalogue
// is the first `version` entries of ours, and it builds its own expected
// schemas, as this program does again after it.
inline std::expected<bool, StoreFailure> run_older_program(sql::Connection& db,
                                                           std::span<const Migration> migrations) {
  forget_expected_schemas();
  auto run = run_migrations(db, migrations);
  forget_expected_schemas();
  return run;
}
inline std::expected<bool, StoreFailure> run_older_program(sql::Connection& db,
                                                           std::uint32_t version) {
  return run_older_program(db, catalogue().first(version));
}

// A store as the program of `version` left it. WAL mode, as the open
// sequence sets it.
inline void build_store_at(const std::string& path, std::uint32_t version) {
  sql::Connection db = connect(path);
  exec(db, "PRAGMA journal_mode = WAL;");
  must(run_older_program(db, version), "building an older store");
}

inline std::size_t snapshot_count(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("kova-before-migration-")) ++n;
  }
  return n;
}

inline std::filesystem::path only_snapshot(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("kova-before-migration-")) return entry.path();
  }
  throw std::runtime_error("no snapshot");
}

// One tampered copy of the sound store file `good`: `sql` changes exactly
// one row of the copy (with the foreign keys off when asked), and opening
// the copy is then refused, the file left byte for byte as it was.
inline void expect_refused_at_opening(const TempDir& dir, const std::string& good,
                                      const std::string& name, std::string_view sql,
                                      bool foreign_keys_off = false) {
  const auto bytes_of = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const std::string path = dir.file("tampered-" + name);
  std::filesystem::copy_file(good, path);
  {
    sql::Connection db = connect(path);
    if (foreign_keys_off) exec(db, "PRAGMA foreign_keys = OFF;");
    exec(db, sql);
    ASSERT_EQ(db.changes(), 1) << name;
  }
  const std::string bytes = bytes_of(path);
  auto opened = admission::open(path);
  EXPECT_FALSE(opened.has_value()) << name;
  if (!opened) {
    EXPECT_EQ(opened.error(), AdmissionError::Rejected) << name;
  }
  EXPECT_EQ(bytes_of(path), bytes) << name;
}

// While it lives, this thread may run on one processor only (the one it is
// on), as under `taskset -c N`: the start-up pass then runs on one thread.
// `pinned` false leaves the thread as it is.
class OneProcessor {
 public:
  explicit OneProcessor(bool pinned = true) {
    if (!pinned) return;
    if (sched_getaffinity(0, sizeof(before_), &before_) != 0) {
      throw std::runtime_error("sched_getaffinity");
    }
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu < 0 ? 0 : cpu, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) throw std::runtime_error("sched_setaffinity");
    pinned_ = true;
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  ~OneProcessor() {
    if (pinned_) (void)sched_setaffinity(0, sizeof(before_), &before_);
  }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

}  // namespace kova::store::testing
