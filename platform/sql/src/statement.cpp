/*
 * Owns one prepared SQLite statement and turns its result codes into std::expected values. A use
 * runs in a fixed order: bind the values, step, then read columns while a row is current; has_row_
 * and columns_ follow each step so that a read without a row is refused. Reads are strict, since a
 * column must already hold the wanted storage class and SQLite's silent conversions are not used.
 * The view readers give access to SQLite's own memory, and the plain readers build copies on top
 * of them.
 */
#include "kova/sql/statement.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>

#include "kova/base/utf8.h"
#include "sqlite_failure.h"

namespace kova::sql {
namespace {

using detail::binding_failure;
using detail::sqlite_failure;

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

// sqlite3_db_mutex gives null for a connection that is not serialized, and RowLock then does
// nothing.
Statement::Statement(sqlite3_stmt* stmt) noexcept
    : stmt_(stmt), mutex_(stmt != nullptr ? sqlite3_db_mutex(sqlite3_db_handle(stmt)) : nullptr) {}

// The source is left with a null handle, which sqlite3_finalize accepts, so destroying it or
// assigning to it later is fine.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      mutex_(std::exchange(other.mutex_, nullptr)),
      has_row_(std::exchange(other.has_row_, false)),
      columns_(std::exchange(other.columns_, 0)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the handle and then store the dead pointer back.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    mutex_ = std::exchange(other.mutex_, nullptr);
    has_row_ = std::exchange(other.has_row_, false);
    columns_ = std::exchange(other.columns_, 0);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

// The message is the connection's latest one, so this must run before another SQLite call on the
// same connection replaces it.
SqlError Statement::failure(int code) const {
  return sqlite_failure(sqlite3_db_handle(stmt_), code);
}

SqlError Statement::out_of_range(int index) const {
  return binding_failure(SqlErrorKind::OutOfRange,
                         "integer out of range at index " + std::to_string(index));
}

// SQLite refuses to bind to a statement that is in the middle of its rows, hence the reset. A
// reset keeps old bindings, so they are cleared separately, and no value from an earlier use can
// slip into this one.
std::expected<void, SqlError> Statement::start_binding(std::size_t count) {
  reset();
  sqlite3_clear_bindings(stmt_);
  // This is the highest parameter number, not the number of uses: a query that has ?1 once and ?2
  // twice needs two values.
  const int parameters = sqlite3_bind_parameter_count(stmt_);
  if (count != static_cast<std::size_t>(parameters)) {
    return std::unexpected(binding_failure(
        SqlErrorKind::ParameterCount,
        std::to_string(count) + " values for " + std::to_string(parameters) + " parameters"));
  }
  return {};
}

// Parameter indexes start at 1, while column indexes start at 0.
std::expected<void, SqlError> Statement::bind_value(int index, Null) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc));
  return {};
}

std::expected<void, SqlError> Statement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc));
  return {};
}

std::expected<void, SqlError> Statement::bind_value(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc));
  return {};
}

std::expected<void, SqlError> Statement::bind_value(int index, std::string_view text) {
  // SQLite stores text bytes unchecked, so bad text let in here would fail only later, in
  // column_text_view.
  if (!base::utf8::is_valid(text)) {
    return std::unexpected(
        binding_failure(SqlErrorKind::NotUtf8,
                        "text bound at parameter " + std::to_string(index) + " is not UTF-8"));
  }
  // An empty view may have no data pointer, which SQLite would bind as NULL.
  const char* data = text.empty() ? "" : text.data();
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer need not
  // live until the step.
  const int rc =
      sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc));
  return {};
}

std::expected<void, SqlError> Statement::bind_value(int index,
                                                    std::span<const std::uint8_t> bytes) {
  // A null pointer would bind NULL; an empty blob is a zero-length blob.
  const int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                               : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(),
                                                     SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc));
  return {};
}

// Gives true for a row, false at the end, and an error otherwise. The row state is updated before
// the result is sorted, so after the end or a failure the previous row no longer counts as
// current. Callers stop at false, because another step would start the statement again.
std::expected<bool, SqlError> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  has_row_ = rc == SQLITE_ROW;
  // A step may prepare the statement again for a changed schema, which can
  // change its columns.
  columns_ = has_row_ ? sqlite3_column_count(stmt_) : 0;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(failure(rc));
}

// For queries that must give a row, such as a count; the row stays current for the column readers.
std::expected<void, SqlError> Statement::step_row() {
  auto row = step();
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row) return std::unexpected(binding_failure(SqlErrorKind::NoRow, "no row"));
  return {};
}

std::expected<void, SqlError> Statement::step_done() {
  auto row = step();
  if (!row) return std::unexpected(std::move(row).error());
  if (*row) {
    // An unread row would leave the statement open, and with it the read transaction; the reset
    // ends both.
    reset();
    return std::unexpected(binding_failure(SqlErrorKind::ExtraRow, "unexpected row"));
  }
  return {};
}

std::expected<std::int64_t, SqlError> Statement::execute() {
  if (auto done = step_done(); !done) return std::unexpected(std::move(done).error());
  // The count belongs to the connection's latest INSERT, UPDATE or DELETE. After another kind of
  // statement, such as CREATE TABLE, it is still the count of an earlier one.
  return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

// Bindings survive, so the same values can be stepped again. Views into the current row do not.
void Statement::reset() noexcept {
  // The result repeats the last step's failure, which was already reported.
  sqlite3_reset(stmt_);
  has_row_ = false;
}

int Statement::parameter_count() const noexcept {
  return sqlite3_bind_parameter_count(stmt_);
}

int Statement::column_count() const noexcept {
  return sqlite3_column_count(stmt_);
}

// Called after column_ready has refused a read, to tell a missing row from a bad index.
SqlError Statement::column_failure(int index) const {
  if (!has_row_) return binding_failure(SqlErrorKind::NoRow, "no current row");
  return binding_failure(SqlErrorKind::ColumnIndex, "no column " + std::to_string(index));
}

namespace {

// A column read of another storage class: off the readers' path.
[[gnu::cold, gnu::noinline]] SqlError type_failure(sqlite3_stmt* stmt, int index,
                                                   const char* wanted) {
  return binding_failure(SqlErrorKind::ColumnType,
                         "column " + std::to_string(index) + " holds " +
                             storage_class_name(sqlite3_column_type(stmt, index)) + ", not " +
                             wanted);
}

// A column whose text is not UTF-8: off the readers' path.
[[gnu::cold, gnu::noinline]] SqlError not_utf8(int index) {
  return binding_failure(SqlErrorKind::NotUtf8,
                         "column " + std::to_string(index) + " is not UTF-8");
}

// The connection's lock (Statement::mutex_), held while a text or blob of
// the current row is read through its value: SQLite's own serialisation for
// a connection that asked for it (FULLMUTEX), none otherwise. Each of
// sqlite3_column_type, _text and _bytes takes the lock and looks the column
// up again; one look-up and the value's readers under one hold give the
// same bytes.
class RowLock {
 public:
  // A connection's mutex is recursive, so SQLite calls made during the hold, such as those in
  // type_failure, can take it again without a deadlock.
  explicit RowLock(sqlite3_mutex* mutex) noexcept : mutex_(mutex) {
    if (mutex_ != nullptr) sqlite3_mutex_enter(mutex_);
  }
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;
  ~RowLock() {
    if (mutex_ != nullptr) sqlite3_mutex_leave(mutex_);
  }

 private:
  sqlite3_mutex* mutex_;
};

}  // namespace

// The one column reader that accepts NULL; the typed readers report it as a wrong type.
std::expected<bool, SqlError> Statement::column_is_null(int index) const {
  if (!column_ready(index)) [[unlikely]]
    return std::unexpected(column_failure(index));
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::expected<std::int64_t, SqlError> Statement::column_int64(int index) const {
  if (!column_ready(index)) [[unlikely]]
    return std::unexpected(column_failure(index));
  // An integer's value is read in place, without a conversion.
  sqlite3_value* const value = sqlite3_column_value(stmt_, index);
  // The text '12' is an error here, whereas sqlite3_column_int64 would quietly turn it into 12.
  if (sqlite3_value_type(value) != SQLITE_INTEGER) {
    return std::unexpected(type_failure(stmt_, index, "INTEGER"));
  }
  return sqlite3_value_int64(value);
}

std::expected<double, SqlError> Statement::column_double(int index) const {
  if (!column_ready(index)) [[unlikely]]
    return std::unexpected(column_failure(index));
  sqlite3_value* const value = sqlite3_column_value(stmt_, index);
  // An integer result is refused as well: SELECT 1 fails where SELECT 1.0 succeeds.
  if (sqlite3_value_type(value) != SQLITE_FLOAT) {
    return std::unexpected(type_failure(stmt_, index, "REAL"));
  }
  return sqlite3_value_double(value);
}

// The view points into SQLite's memory and holds only until the statement is stepped, reset, bound
// again or destroyed.
std::expected<std::string_view, SqlError> Statement::column_text_view(int index) const {
  if (!column_ready(index)) [[unlikely]]
    return std::unexpected(column_failure(index));
  const RowLock lock(mutex_);
  sqlite3_value* const value = sqlite3_column_value(stmt_, index);
  if (sqlite3_value_type(value) != SQLITE_TEXT) {
    return std::unexpected(type_failure(stmt_, index, "TEXT"));
  }
  // The text is fetched before its size because fetching may convert it to UTF-8, and the size
  // must be that of the converted bytes. Taking the size from SQLite also keeps text that has a
  // zero byte inside.
  const unsigned char* data = sqlite3_value_text(value);
  const int size = sqlite3_value_bytes(value);
  // A TEXT value reads as null only when SQLite ran out of memory; the
  // column's own reader records that on the statement.
  if (data == nullptr) {
    (void)sqlite3_column_text(stmt_, index);
    return std::unexpected(failure(SQLITE_NOMEM));
  }
  const std::string_view text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  // SQLite does not check stored text, so another writer may have left bytes that are not UTF-8.
  if (!base::utf8::is_valid(text)) [[unlikely]]
    return std::unexpected(not_utf8(index));
  return text;
}

// Copies the text, so the result outlives the next step.
std::expected<std::string, SqlError> Statement::column_text(int index) const {
  auto text = column_text_view(index);
  if (!text) return std::unexpected(std::move(text).error());
  return std::string(*text);
}

// The view has the same short life as that of column_text_view.
std::expected<std::span<const std::uint8_t>, SqlError> Statement::column_blob_view(
    int index) const {
  if (!column_ready(index)) [[unlikely]]
    return std::unexpected(column_failure(index));
  const RowLock lock(mutex_);
  sqlite3_value* const value = sqlite3_column_value(stmt_, index);
  if (sqlite3_value_type(value) != SQLITE_BLOB) {
    return std::unexpected(type_failure(stmt_, index, "BLOB"));
  }
  const void* data = sqlite3_value_blob(value);
  const int size = sqlite3_value_bytes(value);
  // SQLite gives a null pointer for an empty blob, so the size is tested first; a null pointer
  // with a size above zero then means that memory ran out.
  if (size == 0) return std::span<const std::uint8_t>();
  if (data == nullptr) {
    (void)sqlite3_column_blob(stmt_, index);
    return std::unexpected(failure(SQLITE_NOMEM));
  }
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                       static_cast<std::size_t>(size));
}

// The copy stays valid after the statement moves on.
std::expected<std::vector<std::uint8_t>, SqlError> Statement::column_blob(int index) const {
  auto bytes = column_blob_view(index);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// NULL is tested first because column_int64 would report it as a type error. Both reads see the
// same row, as nothing steps in between, and a value of another type is still an error rather than
// an empty optional.
std::expected<std::optional<std::int64_t>, SqlError> Statement::column_optional_int64(
    int index) const {
  auto null = column_is_null(index);
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) return std::optional<std::int64_t>();
  auto value = column_int64(index);
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<std::int64_t>(*value);
}

// An empty text gives an empty string and only NULL gives no value, so the two stay distinct.
std::expected<std::optional<std::string>, SqlError> Statement::column_optional_text(
    int index) const {
  auto null = column_is_null(index);
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) return std::optional<std::string>();
  auto value = column_text(index);
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<std::string>(std::move(*value));
}

}  // namespace kova::sql
