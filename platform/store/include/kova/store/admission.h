// Turning a path into a ready store.
//
//   std::expected<SqliteStore, AdmissionError> store = admission::open(data_dir / "kova.sqlite3");
//
// An existing file is first looked at read-only; a file that a migration is
// about to change is copied aside and the copy proven sound (snapshot.h);
// then the one read-write connection is opened, configured, migrated and
// verified. A store that fails here is never read or written by anything else.
// A store left in rollback-journal mode with a hot journal (its writer died
// inside a transaction) cannot be read read-only: the journal is played back
// by a read-write connection first, and only for a file that begins as an
// SQLite database in a file and folder that take writes.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kova/sql/error.h"
#include "kova/store/sqlite_store.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

enum class AdmissionError : std::uint8_t {
  Unavailable =
      0,  // the file takes no writes, a connection cannot be opened or set up, or I/O failed
  NewerSchema = 1,  // user_version is above the latest version this program knows
  Rejected = 2,     // a probe failed, the snapshot failed its checks, or the store is refused
};

namespace admission {

// Opens, migrates and verifies the store at `path`. Only a missing file (or a
// missing folder on the way) counts as a new store; any other failure to look
// at an existing file is `Unavailable`, so no existing store is ever migrated
// without its verified snapshot. The caller owns the data folder (its
// instance lock), so no other writer of the store is alive.
[[nodiscard]] std::expected<SqliteStore, AdmissionError> open(std::string_view path);

}  // namespace admission

// The open sequence on a fresh store connection: busy timeout, connection
// settings, migrations, and the start-up checks when nothing was migrated.
// Takes the connection over; on failure it is closed.
[[nodiscard]] std::expected<SqliteStore, sql::StoreFailure> admit_connection(
    sql::Connection connection);

// foreign_keys ON, journal_mode WAL for a file-backed database, synchronous
// FULL; each read back, `Unavailable` when one did not take.
[[nodiscard]] std::expected<void, sql::StoreFailure> configure_connection(sql::Connection& db);

}  // namespace kova::store
