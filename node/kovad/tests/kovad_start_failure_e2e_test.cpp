// Starts of the real kovad that cannot go on: a data folder that takes no
// writes, a disk with no room left, a store its start-up checks refuse,
// store files that take no writes in a folder that does, and a store of a
// newer version. Each ends with its own status and says why on standard
// error, and in the diagnostics log where the folder takes it.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kovad_fixture.h"

extern char** environ;

namespace kova::daemon::testing {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Ended {
  int status = -1;  // the exit status; -1 when it did not end on its own in time
  std::string error;
};

// Runs kovad on `data` to its end, its standard error in a file of `temp`;
// as the user `user` when one is given (the caller is the superuser then).
// That user runs the program through a descriptor the superuser opened, so
// that a build in a folder the user cannot reach (one made by mktemp -d,
// say) runs all the same.
Ended run_kovad(const fs::path& data, const fs::path& temp,
                std::optional<uid_t> user = std::nullopt) {
  std::vector<std::string> env = {"KOVA_DESKTOP_DATA_DIR=" + data.string(),
                                  "HOME=" + temp.string()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string errors = (temp / "kovad.stderr").string();
  std::string program = kKovad;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned = 0;
  if (user) {
    const int error_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int program_fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(error_fd, 2);
      if (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0) {
        ::_exit(126);
      }
      ::fexecve(program_fd, argv, envp.data());
      ::_exit(127);
    }
    ::close(error_fd);
    ::close(program_fd);
    spawned = pid < 0 ? errno : 0;
  } else {
    spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  Ended ended;
  if (spawned != 0) return ended;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  ended.error = read_all(errors);
  return ended;
}

// Whether `user` reaches `path`: may search every folder on the way to it.
bool reaches(uid_t user, const fs::path& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
    ::_exit(::access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder of `user`'s own in the nearest folder above `below` that the
// user reaches, removed with the value; empty when it reaches none.
class ReachableFolder {
 public:
  ReachableFolder(uid_t user, const fs::path& below) {
    fs::path above = below.parent_path();
    while (!reaches(user, above) && above.has_parent_path() && above != above.root_path()) {
      above = above.parent_path();
    }
    if (!reaches(user, above)) return;
    std::string pattern = (above / "kova-test-as-user-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    if (::chmod(path_.c_str(), 0700) != 0 || ::chown(path_.c_str(), user, user) != 0) {
      remove();
    }
  }
  ReachableFolder(const ReachableFolder&) = delete;
  ReachableFolder& operator=(const ReachableFolder&) = delete;
  ~ReachableFolder() { remove(); }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  void remove() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
    path_.clear();
  }
  fs::path path_;
};

TEST_F(DaemonTest, AStoreItsChecksRefuseIsNamed) {
  fs::create_directories(data_dir());
  // A store some other program made: its checks refuse it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_dir() / "kova.sqlite3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos (id INTEGER PRIMARY KEY, name TEXT);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const Ended ended = run_kovad(data_dir(), temp_.path());
  EXPECT_EQ(ended.status, 7);
  EXPECT_EQ(ended.error, "kovad: the store in " + data_dir().string() +
                             " failed its start-up checks; not started\n");
  EXPECT_NE(read_all(data_dir() / "diag" / "events.jsonl")
                .find("\"event\":\"start.failed\",\"reason\":\"store_refused\""),
            std::string::npos);
}

// A store put back in rollback-journal mode (a snapshot, a store a tool
// edited) whose writer was killed inside a transaction too large for its
// page cache: pages of the transaction overwrote the file and the journal
// beside it is hot. A read-only look cannot play it back; kovad plays it
// back under its instance lock, then starts and serves the store as it was.
TEST_F(DaemonTest, AStoreWithAHotJournalIsRolledBackAndServed) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(quit_daemon(), 0);
  const fs::path store = store_path();
  const fs::path journal = store.string() + "-journal";
  // The answer of `text` run on the store, as a program of its own would
  // run it; read-only when asked.
  const auto run = [&store](const char* text, bool read_only = false) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(store.c_str(), &db,
                             read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(db, 1);
      rc = sqlite3_exec(db, text, nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return rc;
  };
  ASSERT_EQ(run("PRAGMA journal_mode = DELETE;"), SQLITE_OK);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(store.c_str(), &db) == SQLITE_OK) {
      sqlite3_exec(db,
                   "PRAGMA cache_size = 4; BEGIN; CREATE TABLE scratch (body BLOB); "
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                   "INSERT INTO scratch SELECT randomblob(3000) FROM n;",
                   nullptr, nullptr, nullptr);
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GT(fs::file_size(journal), 0U);
  ASSERT_EQ(run("SELECT count(*) FROM sqlite_schema;", true), SQLITE_READONLY_ROLLBACK);

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(quit_daemon(), 0);
  EXPECT_FALSE(fs::exists(journal));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const auto number = [db](const char* text) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, text, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
  };
  EXPECT_EQ(number("SELECT count(*) FROM sqlite_schema WHERE name = 'scratch'"), 0);
  EXPECT_EQ(number("PRAGMA user_version"), 35);
  EXPECT_EQ(number("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
  sqlite3_close(db);
}

// The store file and the instance lock put back read-only (0444) in a
// folder of the user's that takes writes: without the check the store would
// open read-only and every write fail. The superuser writes such files
// anyway, so as the superuser the test runs kovad as another user that owns
// the folder.
TEST_F(DaemonTest, StoreFilesThatTakeNoWritesAreNamed) {
  std::optional<uid_t> user;
  if (::geteuid() == 0) user = 65534;  // nobody
  // The user runs kovad on a data folder it reaches: the test's own when it
  // does, else one of its own above it (the test's is under a private one).
  fs::path home = temp_.path();
  std::optional<ReachableFolder> own;
  if (user && !reaches(*user, temp_.path())) {
    own.emplace(*user, temp_.path());
    if (own->path().empty()) {
      GTEST_SKIP() << "user " << *user << " reaches no folder above " << temp_.path()
                   << " to hold its data folder";
    }
    home = own->path();
  }
  const fs::path data = home / "data";
  fs::create_directories(data);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "kova.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
  }
  if (user) {
    for (const fs::path& path : {home, data}) {
      ASSERT_EQ(::chown(path.c_str(), *user, *user), 0) << path;
    }
  }
  struct Case {
    const char* name;
    bool store_read_only;
    bool lock_read_only;
  };
  const Case cases[] = {
      {"the store file", true, false},
      {"the store file and the lock", true, true},
      {"the lock", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path store = data / "kova.sqlite3";
    const fs::path lock = data / "kova.instance.lock";
    std::ofstream(lock, std::ios::app).close();
    for (const fs::path& path : {store, lock}) {
      if (user) {
        ASSERT_EQ(::chown(path.c_str(), *user, *user), 0) << path;
      }
    }
    ASSERT_EQ(::chmod(store.c_str(), c.store_read_only ? 0444 : 0600), 0);
    ASSERT_EQ(::chmod(lock.c_str(), c.lock_read_only ? 0444 : 0600), 0);
    fs::remove_all(data / "diag");

    const Ended ended = run_kovad(data, home, user);
    EXPECT_EQ(ended.status, 8);
    EXPECT_EQ(ended.error, "kovad: the store's files in " + data.string() +
                               " take no writes (read-only); not started\n");
    EXPECT_NE(read_all(data / "diag" / "events.jsonl")
                  .find("\"event\":\"start.failed\",\"reason\":\"read_only_store\""),
              std::string::npos);
  }
}

// A store that a newer kovad migrated past what this one knows is left as
// it is, and named.
TEST_F(DaemonTest, AStoreOfANewerVersionIsNamed) {
  fs::create_directories(data_dir());
  const fs::path store = data_dir() / "kova.sqlite3";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE later (id INTEGER PRIMARY KEY); PRAGMA user_version = 4000;",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  const std::string before = read_all(store);

  const Ended ended = run_kovad(data_dir(), temp_.path());
  EXPECT_EQ(ended.status, 9);
  EXPECT_EQ(ended.error, "kovad: the store in " + data_dir().string() +
                             " was made by a newer version of Kova; not started\n");
  EXPECT_NE(read_all(data_dir() / "diag" / "events.jsonl")
                .find("\"event\":\"start.failed\",\"reason\":\"newer_store\""),
            std::string::npos);
  EXPECT_EQ(read_all(store), before);
}

TEST_F(DaemonTest, ADiskWithNoRoomLeftIsNamed) {
  // A file-size limit refuses kovad's writes as a full disk does, and needs
  // no privilege; kovad inherits it, and the signal past it stays ignored.
  fs::create_directories(data_dir());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  const rlimit tiny{4096, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const Ended ended = run_kovad(data_dir(), temp_.path());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(ended.status, 6);
  EXPECT_EQ(ended.error, "kovad: no space is left on the disk of the data folder " +
                             data_dir().string() + "; not started\n");
}

TEST_F(DaemonTest, ADataFolderThatTakesNoWritesIsNamed) {
  fs::create_directories(data_dir());
  bool mounted = false;
  if (::geteuid() == 0) {
    // Permissions do not hold the superuser back: the folder is mounted
    // read-only instead, in a mount namespace of this thread's own (kovad
    // starts in it).
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount(data_dir().c_str(), data_dir().c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(
        ::mount(nullptr, data_dir().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
        0);
    mounted = true;
  } else {
    fs::permissions(data_dir(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  const Ended ended = run_kovad(data_dir(), temp_.path());
  if (mounted) {
    ::umount2(data_dir().c_str(), MNT_DETACH);
  } else {
    fs::permissions(data_dir(), fs::perms::owner_all);
  }
  EXPECT_EQ(ended.status, 5);
  EXPECT_EQ(ended.error, "kovad: the data folder " + data_dir().string() +
                             " takes no writes (read-only); not started\n");
  EXPECT_FALSE(fs::exists(data_dir() / "kova.sqlite3"));
}

}  // namespace
}  // namespace kova::daemon::testing
