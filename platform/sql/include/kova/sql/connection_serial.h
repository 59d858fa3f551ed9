// A number naming one open connection for as long as it stays open, so that
// something remembered of a connection (what it last read) is never taken
// for another one that SQLite happens to open at the same address later.
//
//   if (kept.connection != 0 && kept.connection == connection_serial(db)) ...
#pragma once

#include <cstdint>

namespace kova::sql {

class Connection;

// The same number for every call on one open connection, and one that no
// other connection of this process is ever given; 0 for a closed connection
// or when none could be given.
[[nodiscard]] std::uint64_t connection_serial(const Connection& db) noexcept;

}  // namespace kova::sql
