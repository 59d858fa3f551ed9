// An owned SQLite connection.
//
//   Connection db = TRY(mapped(Connection::open(path)));
//   TRY(mapped(db.set_busy_timeout(std::chrono::milliseconds(2000))));
//   Statement s = TRY(mapped(db.prepare("SELECT name FROM t WHERE id = ?1")));
//
// The connection is closed when the object is destroyed. Extended result
// codes are always on, so every `SqlError` carries the extended code. A
// connection is used by one thread at a time (the store serialises all use of
// its one connection); it is opened without SQLite's own mutex by default.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kova/sql/error.h"

struct sqlite3;

namespace kova::sql {

class Statement;

enum class Access : std::uint8_t {
  ReadOnly,
  ReadWrite,        // the file must exist
  ReadWriteCreate,  // the file is created when absent
};

struct OpenOptions {
  Access access = Access::ReadWriteCreate;
  bool uri = false;         // the path may be a "file:" URI
  bool full_mutex = false;  // SQLite's own serialisation, for a connection shared unguarded
  std::string vfs;          // a registered VFS by name; empty for the default
};

class Connection {
 public:
  // Opens the database at `path` (":memory:" for a private in-memory one).
  [[nodiscard]] static std::expected<Connection, SqlError> open(std::string_view path,
                                                                const OpenOptions& options = {});
  // A private in-memory database.
  [[nodiscard]] static std::expected<Connection, SqlError> open_in_memory();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the connection. Statements still alive keep SQLite's handle open
  // until they are destroyed.
  ~Connection();

  // Prepares exactly one statement; more than one (or none) is a failure.
  [[nodiscard]] std::expected<Statement, SqlError> prepare(std::string_view sql);

  // Runs every statement of `sql` in order, discarding rows, and stops at the
  // first failure. For fixed SQL texts (schema, pragmas) only: it binds nothing.
  [[nodiscard]] std::expected<void, SqlError> execute_batch(std::string_view sql);

  // How long a statement waits for another connection's lock before it fails
  // with SQLITE_BUSY; zero fails at once.
  [[nodiscard]] std::expected<void, SqlError> set_busy_timeout(std::chrono::milliseconds timeout);

  // True while a transaction is open (SQLite is not in autocommit mode).
  [[nodiscard]] bool in_transaction() const noexcept;

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  [[nodiscard]] std::int64_t changes() const noexcept;
  [[nodiscard]] std::int64_t last_insert_rowid() const noexcept;

  // Installs a function asked before every commit; when it returns false the
  // COMMIT fails (SQLITE_CONSTRAINT_COMMITHOOK) and SQLite rolls the
  // transaction back. Tests inject commit failures with it. An empty function
  // removes the hook.
  void set_commit_hook(std::function<bool()> allow_commit);

  // The SQLite handle, for interfaces this layer does not wrap (online backup).
  // The connection keeps ownership.
  [[nodiscard]] sqlite3* raw() const noexcept { return db_; }

 private:
  explicit Connection(sqlite3* db) noexcept;
  void close() noexcept;

  sqlite3* db_ = nullptr;
  // Held apart so that SQLite's pointer to it survives moves of the connection.
  std::unique_ptr<std::function<bool()>> commit_hook_;
};

}  // namespace kova::sql
