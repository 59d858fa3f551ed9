// A store in rollback-journal mode (a snapshot put back, a store a tool
// edited) whose writer died inside a transaction keeps a hot journal beside
// it. Admission plays the journal back and judges the store as any other;
// a file that is no store, or one in a folder that takes no writes, is left
// as it was. A crash or a failing disk at any point of such a store's
// migration leaves a store that the next start admits with what it held.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "kova/sql/testing/fault_disk.h"
#include "kova/store/admission.h"
#include "kova/store/migration.h"
#include "store_test_support.h"

namespace kova::store::hot_journal_test {
namespace {

namespace fs = std::filesystem;
namespace fault_disk = sql::testing::fault_disk;
using testing::build_store_at;
using testing::connect;
using testing::exec;
using testing::query_int;
using testing::query_text;
using testing::TempDir;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uintmax_t size_or_zero(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// SQLite's answer to a read-only read of the file: the code a hot journal
// gives is SQLITE_READONLY_ROLLBACK.
int read_only_answer(const fs::path& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return rc;
}

// A writer of the store in rollback-journal mode, killed inside a
// transaction too large for its page cache, so that pages of it already
// overwrote the file: the journal beside it is hot.
void kill_a_writer_inside_a_transaction(const fs::path& path) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) ::_exit(2);
    sqlite3_exec(db,
                 "PRAGMA cache_size = 4; BEGIN; "
                 "UPDATE conversation_context SET history = 'переписано'; "
                 "CREATE TABLE scratch (body BLOB); "
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                 "INSERT INTO scratch SELECT randomblob(3000) FROM n;",
                 nullptr, nullptr, nullptr);
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_GT(size_or_zero(path.string() + "-journal"), 0U);
  ASSERT_EQ(read_only_answer(path), SQLITE_READONLY_ROLLBACK);
}

// A store of `version` in rollback-journal mode holding one conversation.
void rollback_store_at(const fs::path& path, std::uint32_t version) {
  if (version == kLatestVersion) {
    (void)testing::must(admission::open(path.string()));
  } else {
    build_store_at(path.string(), version);
  }
  sql::Connection db = connect(path.string());
  exec(db, "INSERT INTO conversation_context VALUES ('main', 'Привет', 1);");
  ASSERT_EQ(query_text(db, "PRAGMA journal_mode = DELETE"), "delete");
}

// Admits the store at `path` and checks it holds what it held before the
// writer died; true when it does.
bool expect_admitted_as_held(const fs::path& path, const std::string& name) {
  auto opened = admission::open(path.string());
  EXPECT_TRUE(opened.has_value()) << name << ": "
                                  << (opened ? std::string() : testing::describe(opened.error()));
  if (!opened) return false;
  opened = std::unexpected(AdmissionError::Unavailable);  // closed
  sql::Connection db = connect(path.string());
  const bool held =
      !fs::exists(path.string() + "-journal") &&
      query_int(db, "PRAGMA user_version") == kLatestVersion &&
      query_text(db, "SELECT group_concat(history) FROM conversation_context") == "Привет" &&
      query_int(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'scratch'") == 0;
  EXPECT_TRUE(held) << name;
  return held;
}

TEST(HotJournal, IsRolledBackAndTheStoreAdmittedAndMigrated) {
  for (const std::uint32_t version : {kLatestVersion, kLatestVersion - 1}) {
    TempDir dir;
    const fs::path path = dir.file("kova.sqlite3");
    ASSERT_NO_FATAL_FAILURE(rollback_store_at(path, version));
    ASSERT_NO_FATAL_FAILURE(kill_a_writer_inside_a_transaction(path));
    expect_admitted_as_held(path, "version " + std::to_string(version));
  }
}

TEST(HotJournal, BesideAFileThatIsNoStoreIsLeftAlone) {
  TempDir dir;
  const fs::path path = dir.file("kova.sqlite3");
  ASSERT_NO_FATAL_FAILURE(rollback_store_at(path, kLatestVersion));
  ASSERT_NO_FATAL_FAILURE(kill_a_writer_inside_a_transaction(path));
  // The same journal beside a file that does not begin as a database.
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write("not a database!!", 16);
  }
  ASSERT_EQ(read_only_answer(path), SQLITE_READONLY_ROLLBACK);
  const std::string file = bytes_of(path);
  const std::string journal = bytes_of(path.string() + "-journal");
  auto opened = admission::open(path.string());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), AdmissionError::Rejected);
  EXPECT_EQ(bytes_of(path), file);
  EXPECT_EQ(bytes_of(path.string() + "-journal"), journal);
}

TEST(HotJournal, InAFolderThatTakesNoWritesIsLeftAlone) {
  TempDir dir;
  const fs::path folder = dir.path() / "data";
  fs::create_directories(folder);
  const fs::path path = folder / "kova.sqlite3";
  ASSERT_NO_FATAL_FAILURE(rollback_store_at(path, kLatestVersion));
  ASSERT_NO_FATAL_FAILURE(kill_a_writer_inside_a_transaction(path));
  const std::string file = bytes_of(path);
  const std::string journal = bytes_of(path.string() + "-journal");
  // Permissions do not hold the superuser back: a child of its own mounts
  // the folder read-only in a mount namespace of its own and opens there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
              0) {
        ::_exit(100);
      }
    } else {
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto opened = admission::open(path.string());
    ::_exit(opened ? 101 : static_cast<int>(opened.error()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(AdmissionError::Unavailable));
  EXPECT_EQ(bytes_of(path), file);
  EXPECT_EQ(bytes_of(path.string() + "-journal"), journal);
}

// How a start under a fault ended.
enum class Ended { Admitted, Refused, Killed };

// One start of `path` (admitted, then closed) in a child on the fault disk.
Ended start_on_fault_disk(const fs::path& path, fault_disk::Fault fault, std::uint64_t at,
                          std::uint64_t* points = nullptr, const std::string& log = {}) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return Ended::Refused;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    fault_disk::install({.fault = fault,
                         .at = at,
                         .store = fs::weakly_canonical(path).string(),
                         .fail_while = {},
                         .log = log});
    bool admitted = false;
    {
      auto opened = admission::open(path.string());
      admitted = opened.has_value();
    }
    const std::uint64_t counted = fault_disk::points();
    (void)!::write(pipe_ends[1], &counted, sizeof counted);
    ::_exit(admitted ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::uint64_t counted = 0;
  const bool told = ::read(pipe_ends[0], &counted, sizeof counted) == sizeof counted;
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (points != nullptr) *points = told ? counted : 0;
  if (WIFSIGNALED(status)) return Ended::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ended::Admitted : Ended::Refused;
}

const char* text(Ended ended) {
  switch (ended) {
    case Ended::Admitted:
      return "admitted";
    case Ended::Refused:
      return "refused";
    case Ended::Killed:
      return "killed";
  }
  return "?";
}

// A crash and a disk that fails from there on, each at the points of a
// start that migrates an older store in rollback-journal mode and closes it
// (every write, truncation, sync and removal of the store's files): the
// next start admits the store with what it held. KOVA_FAULT_SWEEP_TABLE=1
// prints the table.
TEST(HotJournal, ACrashOrAFailingDiskAtAnyPointOfAMigrationLeavesAStoreThatReopens) {
  TempDir dir;
  const fs::path model = dir.path() / "model.sqlite3";
  ASSERT_NO_FATAL_FAILURE(rollback_store_at(model, kLatestVersion - 1));
  const fs::path log = dir.path() / "points.log";
  const fs::path path = dir.path() / "kova.sqlite3";
  const auto fresh_copy = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path() != model && entry.path() != log) fs::remove(entry.path());
    }
    fs::copy_file(model, path);
  };

  fresh_copy();
  std::uint64_t counted = 0;
  ASSERT_EQ(start_on_fault_disk(path, fault_disk::Fault::None, 1, &counted, log.string()),
            Ended::Admitted);
  const std::vector<fault_disk::Point> all = fault_disk::read_log(log.string());
  ASSERT_EQ(all.size(), counted);
  ASSERT_GT(counted, 10U);

  const bool print = std::getenv("KOVA_FAULT_SWEEP_TABLE") != nullptr;
  if (print) std::cout << "point\toperation\tfile\tcrash\tthen\tfail\tthen\n";
  for (const fault_disk::Point& point : fault_disk::points_to_strike(all)) {
    std::string row = std::to_string(point.at) + "\t" + point.operation + "\t" + point.file;
    for (const fault_disk::Fault fault : {fault_disk::Fault::Crash, fault_disk::Fault::Fail}) {
      fresh_copy();
      const Ended ended = start_on_fault_disk(path, fault, point.at);
      const std::string name = std::string(fault == fault_disk::Fault::Crash ? "crash" : "fail") +
                               " at " + point.operation + " " + std::to_string(point.at) + " of " +
                               point.file;
      if (fault == fault_disk::Fault::Crash) {
        EXPECT_EQ(ended, Ended::Killed) << name;
      } else {
        EXPECT_NE(ended, Ended::Killed) << name;
      }
      const bool reopened = expect_admitted_as_held(path, name);
      row += std::string("\t") + text(ended) + "\t" + (reopened ? "reopened" : "NOT REOPENED");
    }
    if (print) std::cout << row << "\n";
  }
}

}  // namespace
}  // namespace kova::store::hot_journal_test
