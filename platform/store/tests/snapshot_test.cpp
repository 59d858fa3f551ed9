// The pre-migration snapshot is durable before the migration runs: it is
// written under a partial name, flushed, named and its folder flushed; a
// copy cut short by a crash is never taken for a snapshot and is removed by
// the next start, and so is the scratch copy of a start killed while it
// proves its copy, which never lands in the temporary folder; an earlier identical snapshot is
// flushed before it stands for a new one; and no migration runs when a flush fails.

#include "kova/store/snapshot.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/store/admission.h"
#include "store_test_support.h"

namespace kova::store {
namespace {

namespace fs = std::filesystem;
using testing::connect;
using testing::query_int;
using testing::TempDir;

constexpr std::string_view kPartial = "kova-snapshot-partial-";

// What the observer saw, and the event it fails (none: Written never fails).
std::vector<std::pair<SnapshotEvent, fs::path>> seen;
std::optional<SnapshotEvent> failing;

bool record(SnapshotEvent event, const fs::path& path) {
  seen.emplace_back(event, path);
  return event != failing;
}

// Observes the snapshots made while it lives.
class Observing {
 public:
  explicit Observing(std::optional<SnapshotEvent> fail = std::nullopt) {
    seen.clear();
    failing = fail;
    set_snapshot_observer(&record);
  }
  Observing(const Observing&) = delete;
  Observing& operator=(const Observing&) = delete;
  ~Observing() { set_snapshot_observer(nullptr); }
};

std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t version_of(const std::string& path) {
  sql::Connection db = connect(path);
  return query_int(db, "PRAGMA user_version");
}

// The event at which start_killed_at's child dies.
SnapshotEvent killing_event = SnapshotEvent::Written;

// Whether a start of the store at `path` in a child process was killed
// (SIGKILL) at `event` of its snapshot.
bool start_killed_at(const std::string& path, SnapshotEvent event) {
  killing_event = event;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    set_snapshot_observer([](SnapshotEvent seen_event, const fs::path&) {
      if (seen_event == killing_event) ::raise(SIGKILL);
      return true;
    });
    (void)admission::open(path);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

// A start killed once its copy is written, before the copy is flushed,
// leaves only a partial file, which no later start takes for a snapshot
// even though its bytes are the very ones the next copy has. The next start
// removes it (but no file of another kind, nor one a running attempt holds)
// and migrates only once its own copy is flushed, named and its folder
// flushed.
TEST(Snapshot, ACopyCutShortByACrashIsNeitherTrustedNorKept) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  testing::build_store_at(path, 9);

  ASSERT_TRUE(start_killed_at(path, SnapshotEvent::Written));

  const std::vector<std::string> leftovers = names_starting(dir.path(), kPartial);
  ASSERT_EQ(leftovers.size(), 1u);
  const fs::path leftover = dir.path() / leftovers.front();
  EXPECT_EQ(testing::snapshot_count(dir.path()), 0u);
  EXPECT_EQ(version_of(path), 9);

  // Files the cleaning must leave alone: another name, a folder, a link,
  // and a partial file that a running attempt holds.
  fs::create_directory(dir.path() / (std::string(kPartial) + "folder"));
  fs::create_symlink(leftover, dir.path() / (std::string(kPartial) + "linked"));
  const fs::path longer = dir.path() / (std::string(kPartial) + "longer1");
  fs::copy_file(leftover, longer);
  const fs::path held = dir.path() / (std::string(kPartial) + "inwork");
  fs::copy_file(leftover, held);
  const int held_fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);

  {
    const Observing observing;
    auto store = admission::open(path);
    ASSERT_TRUE(store.has_value()) << testing::describe(store.error());
  }
  ::close(held_fd);

  EXPECT_FALSE(fs::exists(leftover));
  for (const fs::path& kept : {longer, held}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_directory(dir.path() / (std::string(kPartial) + "folder")));
  EXPECT_TRUE(fs::is_symlink(dir.path() / (std::string(kPartial) + "linked")));
  ASSERT_EQ(testing::snapshot_count(dir.path()), 1u);
  const fs::path snapshot = testing::only_snapshot(dir.path());
  EXPECT_EQ(version_of(path), 35);

  // Proven through a scratch copy beside the store, written under a new
  // partial name, flushed there, then named and the folder flushed.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, SnapshotEvent::Checking);
  EXPECT_EQ(seen[0].second.parent_path(), dir.path());
  EXPECT_FALSE(fs::exists(seen[0].second));
  EXPECT_EQ(seen[1].first, SnapshotEvent::Written);
  EXPECT_TRUE(seen[1].second.filename().string().starts_with(kPartial));
  EXPECT_NE(seen[1].second.filename(), leftover.filename());
  EXPECT_EQ(seen[2], std::pair(SnapshotEvent::FlushFile, seen[1].second));
  EXPECT_EQ(seen[3].first, SnapshotEvent::FlushFolder);
  EXPECT_TRUE(fs::equivalent(seen[3].second, dir.path()));
  EXPECT_FALSE(fs::exists(seen[1].second));
  // The crashed copy held the very bytes of the kept one.
  EXPECT_EQ(bytes_of(snapshot), bytes_of(longer));
}

// A start of the store at `path`, in a child process, killed (SIGKILL) once
// its snapshot is named and the store switched to WAL, as its migration is
// about to commit.
bool start_killed_before_migration_commit(const std::string& path) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    set_snapshot_observer([](SnapshotEvent event, const fs::path&) {
      if (event != SnapshotEvent::FlushFolder) return true;
      using Entry = int (*)(sqlite3*, const char**, const sqlite3_api_routines*);
      const Entry dies_at_commit = [](sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_commit_hook(
            db,
            [](void* connection) {
              // The switch to WAL commits first; the migration after it.
              const char* file = sqlite3_db_filename(static_cast<sqlite3*>(connection), "main");
              std::ifstream in(file != nullptr ? file : "", std::ios::binary);
              char header[20] = {};
              if (in.read(header, sizeof header) && header[18] == 2) ::raise(SIGKILL);
              return 0;
            },
            db);
        return SQLITE_OK;
      };
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(dies_at_commit));
      return true;
    });
    (void)admission::open(path);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

// A store in rollback-journal mode (one put back from a snapshot, say) is
// switched to WAL after its snapshot is made. Starts killed before their
// migration commits find it in WAL mode, and its copy then differs from the
// kept snapshot in the header's change counters only: that snapshot stands
// for every later start, which keeps no second full copy.
TEST(Snapshot, KilledMigrationsOfARollbackModeStoreKeepOneSnapshot) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  testing::build_store_at(path, 9);
  {
    sql::Connection db = connect(path);
    ASSERT_EQ(testing::query_text(db, "PRAGMA journal_mode = DELETE"), "delete");
  }
  const std::string before = testing::dump_file(path);

  for (int kill = 0; kill < 3; ++kill) {
    ASSERT_TRUE(start_killed_before_migration_commit(path)) << "kill " << kill;
    EXPECT_EQ(version_of(path), 9) << "kill " << kill;
    EXPECT_EQ(testing::snapshot_count(dir.path()), 1u) << "kill " << kill;
  }
  {
    sql::Connection db = connect(path);
    EXPECT_EQ(testing::query_text(db, "PRAGMA journal_mode"), "wal");
  }
  const fs::path snapshot = testing::only_snapshot(dir.path());

  const auto opened = admission::open(path);
  ASSERT_TRUE(opened.has_value()) << testing::describe(opened.error());
  EXPECT_EQ(version_of(path), 35);
  EXPECT_EQ(testing::snapshot_count(dir.path()), 1u);
  EXPECT_EQ(testing::dump_file(snapshot.string()), before);
}

// Points the process's temporary folder (TMPDIR) at `folder` while it lives.
class SnapshotTemporaryFolder {
 public:
  explicit SnapshotTemporaryFolder(const fs::path& folder) {
    if (const char* const saved = std::getenv("TMPDIR"); saved != nullptr) previous_ = saved;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  SnapshotTemporaryFolder(const SnapshotTemporaryFolder&) = delete;
  SnapshotTemporaryFolder& operator=(const SnapshotTemporaryFolder&) = delete;
  ~SnapshotTemporaryFolder() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

// Starts killed while they prove their copy leave nothing in the temporary
// folder, and the next start removes what they left beside the store: after
// it, the folder holds the store and its one snapshot.
TEST(Snapshot, StartsKilledWhileCheckingTheirCopyLeaveNothingBehind) {
  constexpr int kKills = 20;
  TempDir dir;
  TempDir temporary;
  const std::string path = dir.file("kova.sqlite3");
  testing::build_store_at(path, 9);
  std::optional<SnapshotTemporaryFolder> redirected(std::in_place, temporary.path());

  for (int kill = 0; kill < kKills; ++kill) {
    ASSERT_TRUE(start_killed_at(path, SnapshotEvent::Checking)) << "kill " << kill;
  }
  EXPECT_EQ(version_of(path), 9);
  EXPECT_EQ(testing::snapshot_count(dir.path()), 0u);
  // Each start removed what the one before it left: the last one's copies
  // remain.
  EXPECT_EQ(names_starting(dir.path(), "kova-snapshot-scratch-").size(), 1u);
  EXPECT_EQ(names_starting(dir.path(), kPartial).size(), 1u);

  const auto opened = admission::open(path);
  redirected.reset();
  ASSERT_TRUE(opened.has_value()) << testing::describe(opened.error());
  EXPECT_EQ(version_of(path), 35);

  EXPECT_TRUE(fs::is_empty(temporary.path()));
  const std::string snapshot = testing::only_snapshot(dir.path()).filename().string();
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == snapshot || name.starts_with("kova.sqlite3")) << name;
  }
}

// The migration runs only with a flushed snapshot: a flush that fails,
// of the new copy, of its folder, or of an identical earlier snapshot that
// would stand for it, refuses the store as Unavailable before it is changed
// and keeps no new snapshot. An earlier snapshot that stands for a new one
// is flushed, file and folder, before the migration runs.
TEST(Snapshot, NoMigrationRunsWithoutAFlushedSnapshot) {
  struct Case {
    const char* name;
    bool earlier;  // an identical snapshot is made first
    SnapshotEvent failing;
  };
  const Case cases[] = {
      {"the new copy", false, SnapshotEvent::FlushFile},
      {"the folder of the new copy", false, SnapshotEvent::FlushFolder},
      {"the earlier snapshot", true, SnapshotEvent::FlushFile},
      {"the folder of the earlier snapshot", true, SnapshotEvent::FlushFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    testing::build_store_at(path, 9);
    std::vector<std::string> earlier;
    if (c.earlier) {
      ASSERT_TRUE(Snapshot::create(path).has_value());
      earlier = names_starting(dir.path(), "kova-before-migration-");
      ASSERT_EQ(earlier.size(), 1u);
    }
    const std::string before = testing::dump_file(path);
    {
      const Observing observing(c.failing);
      const auto opened = admission::open(path);
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error(), AdmissionError::Unavailable);
    }
    EXPECT_EQ(testing::dump_file(path), before);
    EXPECT_EQ(names_starting(dir.path(), "kova-before-migration-"), earlier);
    EXPECT_TRUE(names_starting(dir.path(), kPartial).empty());

    if (c.earlier) {
      // Without the failure the earlier snapshot stands, flushed first.
      const Observing observing;
      ASSERT_TRUE(admission::open(path).has_value());
      EXPECT_EQ(names_starting(dir.path(), "kova-before-migration-"), earlier);
      ASSERT_EQ(seen.size(), 3u);
      EXPECT_EQ(seen[0].first, SnapshotEvent::Checking);
      EXPECT_EQ(seen[1].first, SnapshotEvent::FlushFile);
      EXPECT_TRUE(fs::equivalent(seen[1].second, dir.path() / earlier.front()));
      EXPECT_EQ(seen[2].first, SnapshotEvent::FlushFolder);
      EXPECT_TRUE(fs::equivalent(seen[2].second, dir.path()));
      EXPECT_EQ(version_of(path), 35);
    }
  }
}

// The copy stands alone only in rollback-journal mode: when its switch to
// that mode answers anything but "delete", the store is refused as
// Unavailable before it is changed, and neither a snapshot nor a partial
// copy is left.
TEST(Snapshot, TheCopyMustSayItLeftWalMode) {
  static std::string answer;
  struct Case {
    const char* answer;
    bool migrated;
  };
  const Case cases[] = {{"delete", true}, {"wal", false}, {"memory", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    testing::build_store_at(path, 9);
    const std::string before = testing::dump_file(path);
    answer = c.answer;
    set_snapshot_journal_mode_answer([](std::string_view) { return answer; });
    const auto opened = admission::open(path);
    set_snapshot_journal_mode_answer(nullptr);
    ASSERT_EQ(opened.has_value(), c.migrated);
    EXPECT_TRUE(names_starting(dir.path(), kPartial).empty());
    if (c.migrated) {
      EXPECT_EQ(testing::snapshot_count(dir.path()), 1u);
      EXPECT_EQ(version_of(path), 35);
      continue;
    }
    EXPECT_EQ(opened.error(), AdmissionError::Unavailable);
    EXPECT_EQ(testing::dump_file(path), before);
    EXPECT_EQ(testing::snapshot_count(dir.path()), 0u);
  }
}

// How many folder listings of the process still break off, each with an I/O
// error at its next read once it has given one entry (other than "." and
// ".."), as a listing on a failing disk does.
int listing_breaks = 0;
bool entry_given = false;

// Folder listings break off while it lives.
class BrokenListings {
 public:
  explicit BrokenListings(int count) {
    listing_breaks = count;
    entry_given = false;
  }
  BrokenListings(const BrokenListings&) = delete;
  BrokenListings& operator=(const BrokenListings&) = delete;
  ~BrokenListings() { listing_breaks = 0; }
};

}  // namespace
}  // namespace kova::store

// The process's readdir, which breaks listings as BrokenListings asks.
extern "C" struct dirent* readdir(DIR* dir) {
  using Readdir = struct dirent* (*)(DIR*);
  static const auto next = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  using kova::store::entry_given;
  using kova::store::listing_breaks;
  if (listing_breaks > 0 && entry_given) {
    --listing_breaks;
    entry_given = false;
    errno = EIO;
    return nullptr;
  }
  struct dirent* entry = next(dir);
  if (listing_breaks > 0 && entry != nullptr && std::strcmp(entry->d_name, ".") != 0 &&
      std::strcmp(entry->d_name, "..") != 0) {
    entry_given = true;
  }
  return entry;
}

namespace kova::store {
namespace {

// A listing of the store's folder that breaks off part-way: the sweep of
// crashed attempts keeps what it found and the start goes on; the search
// for an identical snapshot fails the start as Unavailable before the
// store is changed, and keeps no snapshot. Neither throws.
TEST(Snapshot, AListingThatBreaksOffPartWayIsAnIoFailure) {
  struct Case {
    const char* name;
    int breaks;  // the sweep's listing first, then the search's
    bool migrated;
  };
  const Case cases[] = {
      {"the sweep of crashed attempts", 1, true},
      {"the search for an identical snapshot", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    testing::build_store_at(path, 9);
    const std::string before = testing::dump_file(path);
    std::optional<decltype(admission::open(path))> opened;
    {
      const BrokenListings broken(c.breaks);
      EXPECT_NO_THROW(opened.emplace(admission::open(path)));
      EXPECT_EQ(listing_breaks, 0);
    }
    ASSERT_TRUE(opened.has_value());
    ASSERT_EQ(opened->has_value(), c.migrated);
    EXPECT_TRUE(names_starting(dir.path(), kPartial).empty());
    if (c.migrated) {
      EXPECT_EQ(testing::snapshot_count(dir.path()), 1u);
      EXPECT_EQ(version_of(path), 35);
      continue;
    }
    EXPECT_EQ(opened->error(), AdmissionError::Unavailable);
    EXPECT_EQ(testing::dump_file(path), before);
    EXPECT_EQ(testing::snapshot_count(dir.path()), 0u);
  }

  // Asked directly, the search answers the broken listing as an I/O error
  // (the earlier snapshot differs in its last byte, so every entry is read).
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  testing::build_store_at(path, 9);
  ASSERT_TRUE(Snapshot::create(path).has_value());
  std::string bytes = bytes_of(testing::only_snapshot(dir.path()));
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  const fs::path copy = dir.path() / "kova-before-migration-copy01.sqlite";
  std::ofstream(copy, std::ios::binary) << bytes;
  ASSERT_EQ(find_identical_snapshot(copy).value(), std::nullopt);
  const BrokenListings broken(1);
  std::optional<std::expected<std::optional<fs::path>, std::error_code>> found;
  EXPECT_NO_THROW(found.emplace(find_identical_snapshot(copy)));
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->has_value());
  EXPECT_EQ(found->error(), std::errc::io_error);
}

}  // namespace
}  // namespace kova::store
