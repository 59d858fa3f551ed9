/*
 * Numbers the disk changes SQLite makes through a wrapping VFS and lets a plan decide what becomes
 * of each. Writes, truncations and syncs arrive through Gate, removals through x_delete, and both
 * end in change_allowed, which counts, logs and then applies the fault. The plan, the count and
 * the real VFS are shared by the whole process, so install comes before the connections it should
 * govern are opened.
 */
#include "kova/sql/testing/fault_disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>

#include "kova/sql/testing/forwarding_file.h"

namespace kova::sql::testing::fault_disk {
namespace {

constexpr std::string_view kName = "kova-fault-disk";

// The plan is set before the connections it governs open and read by every
// thread after; the count is the only thing that changes under them.
std::mutex plan_mutex;
Plan plan;
std::atomic<std::uint64_t> counted{0};
sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs fault_vfs{};

// SQLite allocates this block and sees only its head, so the ForwardingFile has to stay the first
// field for the casts to hold; the real VFS's file follows directly after the block.
struct FaultFile {
  ForwardingFile forwarding;
  bool counts;
  char name[512];
};

// Hands out a copy, so the lock is not held during the file work that follows.
Plan current_plan() {
  const std::lock_guard lock(plan_mutex);
  return plan;
}

// Files SQLite opens without a name do not count, even when the plan names no store. Paths are
// compared as text: a store of /t/a.db takes in /t/a.db-wal, but not the same file spelled another
// way.
bool counts(const char* name) {
  if (name == nullptr) return false;
  const Plan now = current_plan();
  if (now.store.empty()) return true;
  const std::string_view file(name);
  return file == now.store || file == now.store + "-journal" || file == now.store + "-wal";
}

// One point: false when the change must fail; does not return when the
// process is to end there.
bool change_allowed(std::string_view operation, const char* name) {
  // fetch_add returns the value before the addition, so the first point is 1, as Plan::at expects.
  const std::uint64_t point = counted.fetch_add(1) + 1;
  const Plan now = current_plan();
  // The line is written before the fault is decided, so the log also holds the point that was
  // struck. Plain system calls keep the log itself from being counted.
  if (!now.log.empty()) {
    const std::string line =
        std::to_string(point) + " " + std::string(operation) + " " + std::string(name) + "\n";
    const int fd = ::open(now.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  // This setting overrides fault and at. Points succeed again as soon as the file is gone.
  if (!now.fail_while.empty()) {
    struct stat status {};
    return ::stat(now.fail_while.c_str(), &status) != 0;
  }
  // The fault lasts from its point on: with at = 7, points 1 to 6 pass and 7, 8 and later ones are
  // struck.
  if (now.fault == Fault::None || point < now.at) return true;
  if (now.fault == Fault::Crash) {
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
  }
  return false;
}

bool file_change_allowed(sqlite3_file* file, std::string_view operation) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  return !fault->counts || change_allowed(operation, fault->name);
}

// Each change of a counted file is a point; reads are none.
struct Gate : OpenGate {
  static int write(sqlite3_file* f) {
    return file_change_allowed(f, "write") ? SQLITE_OK : SQLITE_IOERR_WRITE;
  }
  static int truncate(sqlite3_file* f) {
    return file_change_allowed(f, "truncate") ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
  }
  static int sync(sqlite3_file* f) {
    return file_change_allowed(f, "sync") ? SQLITE_OK : SQLITE_IOERR_FSYNC;
  }
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  // Decided once, with the full path, because later calls on the file bring no name; a plan
  // installed afterwards does not change it.
  fault->counts = counts(name);
  fault->name[0] = '\0';
  if (name != nullptr) {
    const std::string_view full(name);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string_view base = full.substr(full.find_last_of('/') + 1);
    const std::size_t n = std::min(base.size(), sizeof(fault->name) - 1);
    base.copy(fault->name, n);
    fault->name[n] = '\0';
  }
  // The WAL index is no point of its own (recovery rebuilds it from the
  // WAL), and mapped reads are turned down, so every read goes through xRead.
  return forward_open<Gate>(real_vfs, name, file, sizeof(FaultFile), flags, out_flags, 3);
}

int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (counts(name)) {
    const std::string_view full(name);
    const std::string base(full.substr(full.find_last_of('/') + 1));
    if (!change_allowed("delete", base.c_str())) return SQLITE_IOERR_DELETE;
  }
  return real_vfs->xDelete(real_vfs, name, sync_dir);
}

}  // namespace

void install(Plan next) {
  // A second lookup would find the fault VFS itself as the default, and its calls would forward to
  // themselves without end.
  static std::once_flag once;
  std::call_once(once, [] {
    real_vfs = sqlite3_vfs_find(nullptr);
    fault_vfs = *real_vfs;
    fault_vfs.pNext = nullptr;
    fault_vfs.zName = kName.data();
    // Room for both files in one block, which forward_open relies on when it places the real one.
    fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
    fault_vfs.xOpen = x_open;
    fault_vfs.xDelete = x_delete;
    sqlite3_vfs_register(&fault_vfs, 1);
  });
  {
    const std::lock_guard lock(plan_mutex);
    plan = std::move(next);
  }
  counted = 0;
}

bool install_from_environment() {
  const char* fault = std::getenv("KOVA_TEST_DISK_FAULT");
  const char* log = std::getenv("KOVA_TEST_DISK_LOG");
  if (fault == nullptr && log == nullptr) return false;
  Plan next;
  if (const char* store = std::getenv("KOVA_TEST_DISK_STORE")) next.store = store;
  if (log != nullptr) next.log = log;
  const std::string_view text = fault != nullptr ? fault : "";
  // An unreadable number becomes 0, which strikes from the first point just as 1 does.
  const auto number_after = [&text](std::string_view prefix) -> std::uint64_t {
    return std::strtoull(std::string(text.substr(prefix.size())).c_str(), nullptr, 10);
  };
  if (text.starts_with("crash:")) {
    next.fault = Fault::Crash;
    next.at = number_after("crash:");
  } else if (text.starts_with("fail:")) {
    next.fault = Fault::Fail;
    next.at = number_after("fail:");
  } else if (text.starts_with("fail-while:")) {
    next.fail_while = std::string(text.substr(std::string_view("fail-while:").size()));
  }
  install(std::move(next));
  return true;
}

std::uint64_t points() {
  return counted.load();
}

std::vector<Point> read_log(const std::string& log) {
  std::vector<Point> all;
  std::ifstream in(log);
  Point point;
  // The name is read to the end of the line, so spaces within it survive. Reading stops at the
  // first line that does not parse.
  while (in >> point.at >> point.operation && std::getline(in >> std::ws, point.file)) {
    all.push_back(point);
  }
  return all;
}

std::vector<Point> points_to_strike(const std::vector<Point>& all) {
  if (std::getenv("KOVA_FULL_FAULT_SWEEP") != nullptr) return all;
  std::vector<Point> chosen;
  // For write a, write a, sync a, write a, the points chosen are 2, 3 and 4: only neighbours form
  // a run.
  for (std::size_t i = 0; i < all.size(); ++i) {
    const bool last = i + 1 == all.size() || all[i + 1].operation != all[i].operation ||
                      all[i + 1].file != all[i].file;
    if (last) chosen.push_back(all[i]);
  }
  return chosen;
}

}  // namespace kova::sql::testing::fault_disk
