#include "kova/sql/commit_watch.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace kova::sql::commit_watch {
namespace {

struct Watched {
  Watch watch;
  std::uint32_t in_a_row = 0;
  // The connection's count of changed rows when its transaction began.
  sqlite3_int64 changes_at_begin = 0;
};

std::mutex registry_mutex;
std::unordered_map<sqlite3*, Watched>& registry() {
  static auto* watched = new std::unordered_map<sqlite3*, Watched>();
  return *watched;
}
// Whether any connection is watched: the commits of a process without a
// watch take no lock.
std::atomic<bool> any{false};

}  // namespace

void watch(sqlite3* db, Watch watch) {
  const std::lock_guard lock(registry_mutex);
  if (!watch.failed && !watch.resumed) {
    registry().erase(db);
  } else {
    registry()[db] = Watched{.watch = std::move(watch), .in_a_row = 0};
  }
  any = !registry().empty();
}

void forget(sqlite3* db) noexcept {
  if (!any) return;
  const std::lock_guard lock(registry_mutex);
  registry().erase(db);
  any = !registry().empty();
}

bool is_disk_refusal(int code) noexcept {
  switch (code & 0xFF) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

void began(sqlite3* db) noexcept {
  if (!any) return;
  const std::lock_guard lock(registry_mutex);
  const auto found = registry().find(db);
  if (found != registry().end()) found->second.changes_at_begin = sqlite3_total_changes64(db);
}

void committed(sqlite3* db, int failure_code) noexcept {
  if (!any) return;
  Failure failure{.code = failure_code, .disk = is_disk_refusal(failure_code)};
  std::function<void(const Failure&)> failed;
  std::function<void()> resumed;
  try {
    const std::lock_guard lock(registry_mutex);
    const auto found = registry().find(db);
    if (found == registry().end()) return;
    Watched& watched = found->second;
    if (sqlite3_total_changes64(db) == watched.changes_at_begin) return;
    if (failure_code == 0) {
      if (watched.in_a_row == 0) return;
      watched.in_a_row = 0;
      resumed = watched.watch.resumed;
    } else {
      if (failure.disk) ++watched.in_a_row;
      failure.in_a_row = watched.in_a_row;
      failed = watched.watch.failed;
    }
  } catch (...) {
    return;  // a copy that could not be made: this report is dropped
  }
  try {
    if (failed) failed(failure);
    if (resumed) resumed();
  } catch (...) {
    // A watcher's failure is its own; the commit's outcome stands.
  }
}

}  // namespace kova::sql::commit_watch
