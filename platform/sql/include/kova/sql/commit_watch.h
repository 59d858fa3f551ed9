// What becomes of the commits of a connection's writes: each COMMIT of a
// transaction that changed rows and failed, and how many of them the disk
// refused one after another since the last that succeeded. A transaction
// that changed no row writes nothing at its commit and tells nothing.
//
//   sql::commit_watch::watch(db.raw(), {
//       .failed = [](const sql::commit_watch::Failure& f) { log(f.code, f.in_a_row); },
//       .resumed = [] { ... },
//   });
//
// Transaction::commit reports every commit; a connection forgets its watch
// when it closes.
#pragma once

#include <cstdint>
#include <functional>

struct sqlite3;

namespace kova::sql::commit_watch {

struct Failure {
  // SQLite's extended result code.
  int code = 0;
  // The disk refused the write: an I/O error, a full disk, a file or
  // folder that takes no writes, a file that cannot be opened.
  bool disk = false;
  // The disk's refusals in a row, this one included, since the last commit
  // that succeeded; a failure of another kind neither counts nor resets it.
  std::uint32_t in_a_row = 0;
};

struct Watch {
  // After each failed commit of a transaction that wrote.
  std::function<void(const Failure&)> failed;
  // After the first commit that succeeds once the disk refused one.
  std::function<void()> resumed;
};

// Both run on the committing thread with the connection in use, outside
// any lock of this registry: they must not use the connection. A second
// watch of `db` replaces the first; an empty one ends it.
void watch(sqlite3* db, Watch watch);

// Ends the watch of `db`, if any (its connection closes).
void forget(sqlite3* db) noexcept;

// A transaction guard began a transaction on `db`.
void began(sqlite3* db) noexcept;

// A commit on `db` ended: `failure_code` 0 when it succeeded.
void committed(sqlite3* db, int failure_code) noexcept;

// Whether the extended code is the disk's refusal of a write.
[[nodiscard]] bool is_disk_refusal(int code) noexcept;

}  // namespace kova::sql::commit_watch
