/*
 * Watches the commits of a store's connection and keeps one process-wide flag for a disk that has
 * stopped taking writes. The callbacks set in watch log each failed commit, raise the flag after
 * enough failures in a row and lower it when commits resume. The view code only reads that flag,
 * to put a notice before the text of failed or unknown lines.
 */
#include "kova/node_host/store_writes.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "kova/node_runtime/diag_log.h"
#include "kova/sql/commit_watch.h"

namespace kova::node_host::store_writes {
namespace {

namespace diag = node_runtime::diag;

std::atomic<bool> disk_failing{false};

diag::StoreWriteError error_of(int code) {
  // SQLite keeps the primary code in the low byte of an extended one, so 778 (SQLITE_IOERR_WRITE)
  // masks to 10, SQLITE_IOERR, and is logged as Io.
  switch (code & 0xFF) {
    case SQLITE_IOERR:
      return diag::StoreWriteError::Io;
    case SQLITE_FULL:
      return diag::StoreWriteError::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return diag::StoreWriteError::ReadOnly;
    case SQLITE_CANTOPEN:
      return diag::StoreWriteError::CannotOpen;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return diag::StoreWriteError::Busy;
    default:
      return diag::StoreWriteError::Other;
  }
}

void say(const std::string& line) {
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

void watch(const store::SqliteStore& store, const std::filesystem::path& data_dir) {
  const std::string folder = data_dir.string();
  // A new store starts with a disk that takes its writes.
  disk_failing = false;
  store.with_connection([&](sql::Connection& db) {
    sql::commit_watch::watch(
        db.raw(),
        {
            .failed =
                [data_dir, folder](const sql::commit_watch::Failure& failure) {
                  // Failures below the threshold are logged too, with the unmasked code, since
                  // error_of drops the extended part.
                  diag::ryx_outcome::write(data_dir,
                                           diag::StoreCommitFailed{
                                               .error = error_of(failure.code),
                                               .code = static_cast<std::uint32_t>(failure.code),
                                               .in_a_row = failure.in_a_row,
                                           });
                  // The count is tested first, so a short run of failures leaves the flag alone.
                  // The exchange returns the old value, so the message appears once per outage and
                  // not once per failed commit.
                  if (failure.in_a_row >= kFailingAfter && !disk_failing.exchange(true)) {
                    say("kovad: the disk of the data folder " + folder +
                        " takes no writes; nothing new is stored\n");
                  }
                },
            .resumed =
                [folder] {
                  // Stays silent when the failures never reached kFailingAfter, because the flag
                  // was then never raised.
                  if (disk_failing.exchange(false)) {
                    say("kovad: the disk of the data folder " + folder + " takes writes again\n");
                  }
                },
        });
  });
}

bool failing() noexcept {
  return disk_failing.load();
}

void name_failing_disk(wire::NodeView& view) {
  if (!failing()) return;
  if (view.line.mark != wire::Mark::Failed && view.line.mark != wire::Mark::Unknown) return;
  // Keeps a second pass over the same view from adding the notice twice.
  if (view.line.text.starts_with(kDiskTakesNoWritesLine)) return;
  view.line.text = view.line.text.empty()
                       ? std::string(kDiskTakesNoWritesLine)
                       : std::string(kDiskTakesNoWritesLine) + " " + view.line.text;
}

}  // namespace kova::node_host::store_writes
