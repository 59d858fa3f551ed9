// Failures of the SQLite binding and the store's failure kinds.
//
// Every call of the binding (connection.h, statement.h, transaction.h) fails
// with an `SqlError`: either a result code that SQLite reported, or a failure
// of the binding itself (no row where one was required, a column of another
// type, text that is not UTF-8, ...). Storage code never hands an `SqlError`
// upwards: it passes it through `map_sqlite_error`, which keeps only the kind
// that matters to callers, a `StoreFailure`.
//
//   std::expected<std::int64_t, StoreFailure> count_rows(Connection& db) {
//     Statement s = TRY(mapped(db.prepare("SELECT count(*) FROM t")));
//     TRY(mapped(s.step_row()));
//     return mapped(s.column_int64(0));
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kova::sql {

enum class SqlErrorKind : std::uint8_t {
  Sqlite,              // SQLite reported `code` (an extended result code)
  SqlInput,            // SQLite refused the SQL text at preparation, at byte `offset`
  NoStatement,         // the SQL text holds no statement (only white space or comments)
  MultipleStatements,  // prepare was given more than one statement
  InvalidArgument,     // a path or SQL text with a NUL byte, which SQLite would cut short
  ParameterCount,      // the number of values bound differs from the statement's parameters
  NoRow,               // a row was required and the statement gave none (or none is current)
  ExtraRow,            // the statement gave a row where it was required to be done
  ColumnIndex,         // the result row has no column of that index
  ColumnType,          // the column holds another storage class than the one asked for
  NotUtf8,             // text read or bound is not well-formed UTF-8
  OutOfRange,          // an integer does not fit the type it is read as or bound from
};

// A failure of the binding. `message` is for people debugging the binding
// only: storage code discards it (it may quote stored data).
struct SqlError {
  SqlErrorKind kind = SqlErrorKind::Sqlite;
  int code = 0;     // extended SQLite result code when kind is Sqlite or SqlInput
  int offset = -1;  // byte offset of the refused SQL when kind is SqlInput
  std::string message;

  // The primary result code (the low byte of the extended code).
  [[nodiscard]] int primary_code() const noexcept { return code & 0xFF; }

  friend bool operator==(const SqlError&, const SqlError&) = default;
};

// The failure kind of every routine of the store and of the storage modules.
enum class StoreFailure : std::uint8_t {
  Unavailable,   // the database cannot do the work now (busy, locked, I/O, full, binding failures)
  NotFound,      // no row for the thing asked for
  InvalidInput,  // a value given to the store cannot be used, found before any statement runs
  Invalid,       // stored data or schema breaks a rule, or SQLite reported an integrity failure
  Conflict,      // the request contradicts what is stored, or itself
  Stale,         // the stored or outside state is not what the request needs
};

// The failure of the journal operations the store implements (admission,
// confirmation, lookup, recovery pages). `to_journal_error` (vocabulary.h)
// converts a `StoreFailure`.
enum class JournalError : std::uint8_t {
  Unavailable,
  NotFound,
  Conflict,
  Stale,
  Invalid,
};

// The store failure of a binding failure; the failure is consumed and its
// message dropped. Only CORRUPT, SCHEMA, CONSTRAINT (with any extended code,
// so also a trigger's RAISE(ABORT)), MISMATCH and NOTADB reported by SQLite
// give `Invalid`; every other SQLite result and every failure of the binding
// itself gives `Unavailable`.
[[nodiscard]] StoreFailure map_sqlite_error(SqlError error) noexcept;

// `result` with its error passed through `map_sqlite_error`.
template <class T>
[[nodiscard]] std::expected<T, StoreFailure> mapped(std::expected<T, SqlError>&& result) {
  if (!result) return std::unexpected(map_sqlite_error(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The value names, as written above ("Unavailable", "InvalidInput", ...).
[[nodiscard]] std::string_view name(StoreFailure failure) noexcept;
[[nodiscard]] std::string_view name(JournalError error) noexcept;

}  // namespace kova::sql
