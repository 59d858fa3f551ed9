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

struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool counts;
  char name[512];
};

sqlite3_file* real_of(sqlite3_file* file) {
  return reinterpret_cast<FaultFile*>(file)->real;
}

Plan current_plan() {
  const std::lock_guard lock(plan_mutex);
  return plan;
}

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
  const std::uint64_t point = counted.fetch_add(1) + 1;
  const Plan now = current_plan();
  if (!now.log.empty()) {
    const std::string line =
        std::to_string(point) + " " + std::string(operation) + " " + std::string(name) + "\n";
    const int fd = ::open(now.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  if (!now.fail_while.empty()) {
    struct stat status {};
    return ::stat(now.fail_while.c_str(), &status) != 0;
  }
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

int x_close(sqlite3_file* f) {
  return real_of(f)->pMethods->xClose(real_of(f));
}
int x_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xRead(real_of(f), out, amount, offset);
}
int x_write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
  if (!file_change_allowed(f, "write")) return SQLITE_IOERR_WRITE;
  return real_of(f)->pMethods->xWrite(real_of(f), in, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (!file_change_allowed(f, "truncate")) return SQLITE_IOERR_TRUNCATE;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (!file_change_allowed(f, "sync")) return SQLITE_IOERR_FSYNC;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int x_lock(sqlite3_file* f, int level) {
  return real_of(f)->pMethods->xLock(real_of(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
  return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int x_device(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
// The WAL index lives in shared memory, which SQLite changes in place: it
// is no point of its own, and recovery rebuilds it from the WAL.
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int x_shm_unmap(sqlite3_file* f, int delete_flag) {
  return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
}
// Memory-mapped reads are turned down, so every read goes through xRead.
int x_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
}

const sqlite3_io_methods kMethods = {
    3,           x_close,   x_read,     x_write,          x_truncate,     x_sync,
    x_file_size, x_lock,    x_unlock,   x_check_reserved, x_file_control, x_sector_size,
    x_device,    x_shm_map, x_shm_lock, x_shm_barrier,    x_shm_unmap,    x_fetch,
    x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  fault->real = reinterpret_cast<sqlite3_file*>(fault + 1);
  fault->counts = counts(name);
  fault->name[0] = '\0';
  if (name != nullptr) {
    const std::string_view full(name);
    const std::string_view base = full.substr(full.find_last_of('/') + 1);
    const std::size_t n = std::min(base.size(), sizeof(fault->name) - 1);
    base.copy(fault->name, n);
    fault->name[n] = '\0';
  }
  const int rc = real_vfs->xOpen(real_vfs, name, fault->real, flags, out_flags);
  fault->base.pMethods = fault->real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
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
  static std::once_flag once;
  std::call_once(once, [] {
    real_vfs = sqlite3_vfs_find(nullptr);
    fault_vfs = *real_vfs;
    fault_vfs.pNext = nullptr;
    fault_vfs.zName = kName.data();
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
  while (in >> point.at >> point.operation && std::getline(in >> std::ws, point.file)) {
    all.push_back(point);
  }
  return all;
}

std::vector<Point> points_to_strike(const std::vector<Point>& all) {
  if (std::getenv("KOVA_FULL_FAULT_SWEEP") != nullptr) return all;
  std::vector<Point> chosen;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const bool last = i + 1 == all.size() || all[i + 1].operation != all[i].operation ||
                      all[i + 1].file != all[i].file;
    if (last) chosen.push_back(all[i]);
  }
  return chosen;
}

}  // namespace kova::sql::testing::fault_disk
