// A prepared statement: bind, step, read typed columns.
//
//   Statement s = TRY(mapped(db.prepare("SELECT id, body FROM t WHERE owner = ?1 AND n > ?2")));
//   TRY(mapped(s.bind(owner, std::int64_t{3})));   // exactly as many values as parameters
//   while (TRY(mapped(s.step()))) {
//     std::int64_t id = TRY(mapped(s.column_int64(0)));
//     std::string body = TRY(mapped(s.column_text(1)));
//   }
//
// Column readers are strict: a column whose storage class is not the one
// asked for (NULL included) is an `SqlErrorKind::ColumnType` failure, text
// that is not well-formed UTF-8 is `NotUtf8`, and reading when no row is
// current is `NoRow`. Outside values are only ever bound, never written into
// SQL text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kova/sql/error.h"

struct sqlite3_stmt;
struct sqlite3_mutex;

namespace kova::sql {

// The SQL NULL, as a value to bind.
struct Null {};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Resets the statement and binds `values` to parameters 1..n in order. The
  // count must equal the statement's number of parameters. Values: integers
  // (bool as 0 or 1), double, text (std::string_view, std::string, const
  // char*; checked to be UTF-8), blobs (std::span<const std::uint8_t>,
  // std::vector<std::uint8_t>), Null, and std::optional of these (empty binds
  // NULL).
  template <class... Values>
  [[nodiscard]] std::expected<void, SqlError> bind(const Values&... values) {
    if (auto r = start_binding(sizeof...(Values)); !r) return r;
    int index = 0;
    std::expected<void, SqlError> result;
    // && stops the fold at the first failure.
    (void)((result = bind_value(++index, values)).has_value() && ...);
    return result;
  }

  // As bind, for a run-time list of values of one type.
  template <class Range>
  [[nodiscard]] std::expected<void, SqlError> bind_all(const Range& values) {
    if (auto r = start_binding(std::ranges::size(values)); !r) return r;
    int index = 0;
    for (const auto& value : values) {
      if (auto r = bind_value(++index, value); !r) return r;
    }
    return {};
  }

  // Advances to the next row: true when a row is current, false when done.
  [[nodiscard]] std::expected<bool, SqlError> step();
  // Steps and requires a row (else `NoRow`).
  [[nodiscard]] std::expected<void, SqlError> step_row();
  // Steps and requires the statement to be done (else `ExtraRow`).
  [[nodiscard]] std::expected<void, SqlError> step_done();
  // Runs a statement that gives no rows; the number of rows it changed.
  [[nodiscard]] std::expected<std::int64_t, SqlError> execute();
  // Back to before the first step; bindings stay.
  void reset() noexcept;

  [[nodiscard]] int parameter_count() const noexcept;
  [[nodiscard]] int column_count() const noexcept;

  // Readers of the current row; `index` is 0-based.
  [[nodiscard]] std::expected<bool, SqlError> column_is_null(int index) const;
  [[nodiscard]] std::expected<std::int64_t, SqlError> column_int64(int index) const;
  [[nodiscard]] std::expected<double, SqlError> column_double(int index) const;
  [[nodiscard]] std::expected<std::string, SqlError> column_text(int index) const;
  // The text in place; valid until the next step, reset or bind.
  [[nodiscard]] std::expected<std::string_view, SqlError> column_text_view(int index) const;
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, SqlError> column_blob(int index) const;
  // The blob in place; valid until the next step, reset or bind.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, SqlError> column_blob_view(
      int index) const;

  // An INTEGER column that must fit `T` (else `OutOfRange`).
  template <std::integral T>
  [[nodiscard]] std::expected<T, SqlError> column_int(int index) const {
    auto value = column_int64(index);
    if (!value) return std::unexpected(std::move(value).error());
    if (!std::in_range<T>(*value)) return std::unexpected(out_of_range(index));
    return static_cast<T>(*value);
  }

  // NULL as nothing, otherwise as the plain reader.
  [[nodiscard]] std::expected<std::optional<std::int64_t>, SqlError> column_optional_int64(
      int index) const;
  [[nodiscard]] std::expected<std::optional<std::string>, SqlError> column_optional_text(
      int index) const;

  // The SQLite handle, for interfaces this layer does not wrap.
  [[nodiscard]] sqlite3_stmt* raw() const noexcept { return stmt_; }

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* stmt) noexcept;

  [[nodiscard]] std::expected<void, SqlError> start_binding(std::size_t count);
  // Whether the statement is on a row that has column `index`.
  [[nodiscard]] bool column_ready(int index) const noexcept {
    return has_row_ && index >= 0 && index < columns_;
  }
  // Why column `index` cannot be read: no current row, or no such column.
  // Out of line and marked cold, so that the column readers' own code is
  // only the test above.
  [[nodiscard, gnu::cold, gnu::noinline]] SqlError column_failure(int index) const;
  [[nodiscard]] SqlError out_of_range(int index) const;
  [[nodiscard]] SqlError failure(int code) const;

  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, Null);
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, std::nullptr_t) {
    return bind_value(index, Null{});
  }
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, double value);
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, std::string_view text);
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, const std::string& text) {
    return bind_value(index, std::string_view(text));
  }
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, const char* text) {
    return bind_value(index, std::string_view(text));
  }
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index,
                                                         std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index,
                                                         const std::vector<std::uint8_t>& bytes) {
    return bind_value(index, std::span<const std::uint8_t>(bytes));
  }
  [[nodiscard]] std::expected<void, SqlError> bind_int64(int index, std::int64_t value);
  template <std::integral T>
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, T value) {
    if constexpr (std::same_as<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else {
      if (!std::in_range<std::int64_t>(value)) return std::unexpected(out_of_range(index));
      return bind_int64(index, static_cast<std::int64_t>(value));
    }
  }
  template <class T>
  [[nodiscard]] std::expected<void, SqlError> bind_value(int index, const std::optional<T>& value) {
    if (!value) return bind_value(index, Null{});
    return bind_value(index, *value);
  }

  sqlite3_stmt* stmt_ = nullptr;
  // The connection's lock, for SQLite's own serialisation (null without).
  sqlite3_mutex* mutex_ = nullptr;
  bool has_row_ = false;
  // The current row's columns (0 without one), counted at the step.
  int columns_ = 0;
};

// A statement lent by its connection's cache (Connection::prepare_cached),
// or one of its own when the cached one is lent already. The statement is
// reset when the lease ends, so no read stays open between uses.
//
//   StatementLease s = TRY(mapped(db.prepare_cached("SELECT body FROM t WHERE id = ?1")));
//   TRY(mapped(s->bind(id)));
class StatementLease {
 public:
  StatementLease(StatementLease&& other) noexcept;
  StatementLease& operator=(StatementLease&&) = delete;
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;
  ~StatementLease();

  [[nodiscard]] Statement& operator*() noexcept { return borrowed_ ? *borrowed_ : *owned_; }
  [[nodiscard]] Statement* operator->() noexcept { return &**this; }

 private:
  friend class Connection;
  explicit StatementLease(Statement owned) noexcept : owned_(std::move(owned)) {}
  StatementLease(Statement& borrowed, bool& lent) noexcept : borrowed_(&borrowed), lent_(&lent) {
    lent = true;
  }

  std::optional<Statement> owned_;
  Statement* borrowed_ = nullptr;
  bool* lent_ = nullptr;
};

}  // namespace kova::sql
