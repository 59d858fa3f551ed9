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
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/sql/error.h"

struct sqlite3;

namespace kova::sql {

class Statement;
class StatementLease;
struct StatementCache;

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
  // A private in-memory database; a "file:" name it attaches is a URI.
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

  // The statement of the fixed SQL text `sql`, prepared on its first use and
  // kept for the life of the connection, so that checks and reads that run
  // once per row pay for SQLite's parse only once. The lease resets the
  // statement when it ends. Asked again while lent out (a nested use), the
  // text is prepared afresh for the second user. For fixed texts only: every
  // distinct text stays prepared as long as the connection lives, and no
  // lease may outlive the connection.
  [[nodiscard]] std::expected<StatementLease, SqlError> prepare_cached(std::string_view sql);
  // Puts the statement of `sql` among those of prepare_cached without using
  // it, so that its first use finds it ready; a text already there is left
  // as it is. SQLite prepares a kept statement again by itself when the
  // schema changes under it.
  [[nodiscard]] std::expected<void, SqlError> prepare_ahead(std::string_view sql);
  // How many texts prepare_cached keeps.
  [[nodiscard]] std::size_t cached_statements() const noexcept;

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

  // A memo of whole-database checks that foreign keys keep true, so that a
  // costly scan (no `task_current` row naming a missing version) runs once
  // rather than before every read:
  //
  //   if (db.still_holds("task_current")) return {};
  //   ... scan; fail when it finds a fault ...
  //   db.note_passed("task_current");
  //
  // Only checks whose truth a foreign key enforces belong here. Once such a
  // check passed, the database can break it only by
  //   - another connection's commit (`PRAGMA data_version` moves),
  //   - a schema change, which could drop the key (`PRAGMA schema_version`),
  //   - this connection writing with foreign keys off: any SQL text naming
  //     foreign_keys or writable_schema ends every memo, so an OFF ... ON
  //     sequence is seen even though the setting is ON again when asked,
  //   - a deferred violation still pending on this connection,
  //   - a rollback to a state older than the pass.
  // The last is why a pass noted inside a transaction is held aside: it is
  // remembered only when a write transaction begun by a `Transaction` guard
  // (which holds the write lock, so no other commit comes between) commits
  // with nothing having ended the memos since; a rollback drops it. A pass
  // noted outside a transaction holds at once: the committed state then
  // holds, and writes checked by foreign keys keep it so whether they commit
  // or roll back. A read inside a transaction still profits from a pass
  // noted before it.
  // Anything done through `raw()` that rewrites the database or turns foreign
  // keys off (an online backup into this connection) must call
  // `forget_checks()`. Any failure to read the state counts as not holding.
  [[nodiscard]] bool still_holds(std::string_view check);
  // Remembers that `check` passed just now; inside a transaction, once the
  // transaction commits (see above).
  // Called while the scan's statement is still open, the versions remembered
  // are those of the snapshot the scan read.
  void note_passed(std::string_view check);
  void forget_checks() noexcept;

  // The SQLite handle, for interfaces this layer does not wrap (online backup).
  // The connection keeps ownership.
  [[nodiscard]] sqlite3* raw() const noexcept { return db_; }

 private:
  struct Pass {
    std::string check;
    std::int64_t data_version = 0;
    std::int64_t schema_version = 0;
    std::uint64_t epoch = 0;
  };
  struct Versions {
    std::int64_t data = 0;
    std::int64_t schema = 0;
  };

  friend class Transaction;

  explicit Connection(sqlite3* db) noexcept;
  void close() noexcept;
  // A Transaction guard began a transaction (holding the write lock or not)
  // or ended it; a commit keeps the passes noted inside it.
  void transaction_began(bool holds_write_lock) noexcept;
  void transaction_ended(bool committed) noexcept;
  void watch_text(std::string_view sql) noexcept;
  // The versions, when foreign keys are on and nothing is pending.
  [[nodiscard]] std::optional<Versions> protected_versions() const;

  sqlite3* db_ = nullptr;
  // Rises whenever SQL that can take foreign keys' protection away is run.
  std::uint64_t epoch_ = 0;
  std::vector<Pass> passes_;
  // Passes noted inside the write transaction a guard began, kept on commit.
  std::vector<Pass> pending_passes_;
  bool collecting_passes_ = false;
  // Held apart so that SQLite's pointer to it survives moves of the connection.
  std::unique_ptr<std::function<bool()>> commit_hook_;
  // The statements of prepare_cached; made on first use.
  std::unique_ptr<StatementCache> statements_;
};

}  // namespace kova::sql
