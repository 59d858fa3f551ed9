/*
 * Wraps one SQLite handle: it opens and closes it, compiles SQL into statements, lends statements
 * from a cache keyed by their text, and remembers which named checks have already passed. A
 * remembered pass counts while the epoch, data version and schema version noted with it are
 * unchanged, and SQL text that mentions foreign keys or the writable schema moves the epoch.
 * Passes noted inside a write transaction wait in a pending list until transaction_ended merges or
 * discards them. Closing takes apart whatever is tied to the handle before giving the handle back
 * to SQLite.
 */
#include "kova/sql/connection.h"
#include "kova/sql/memory_count.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "kova/sql/commit_watch.h"
#include "kova/sql/connection_serial.h"
#include "kova/sql/statement.h"
#include "sqlite_failure.h"

namespace kova::sql {
namespace {

using detail::binding_failure;
using detail::sqlite_failure;

int open_flags(const OpenOptions& options) {
  int flags = SQLITE_OPEN_EXRESCODE;
  switch (options.access) {
    case Access::ReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Access::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Access::ReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  if (options.uri) flags |= SQLITE_OPEN_URI;
  // With NOMUTEX SQLite does no locking of its own for the connection, so two threads must not use
  // it at the same time.
  flags |= options.full_mutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
  return flags;
}

// The serials of the open connections that were asked for one, given on
// first ask and dropped when the connection closes.
struct Serials {
  std::mutex mutex;
  // Keyed by the handle's address, which a later connection may get again once this one is closed.
  // Numbers come from `last`, which never goes back: if serial 1 is dropped at close, a new
  // connection at the same address gets 2.
  std::unordered_map<sqlite3*, std::uint64_t> given;
  std::uint64_t last = 0;
};

Serials& serials() {
  // Allocated once and never destroyed, so a connection closed during static destruction still
  // finds the mutex and the map.
  static auto* kept = new Serials();
  return *kept;
}

void forget_serial(sqlite3* db) noexcept {
  Serials& kept = serials();
  const std::lock_guard lock(kept.mutex);
  kept.given.erase(db);
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// SQLite's own white space: after the last statement of a text only these,
// or comments (which prepare reports as no statement), may follow.
bool only_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\n\f\r\v") == std::string_view::npos;
}

bool mentions(std::string_view text, std::string_view word) {
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // bytes of non-ASCII text can be where char is signed.
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  return !std::ranges::search(text, word, {}, lower, lower).empty();
}

// SQL that can take away the protection foreign keys give: turning them off
// (or deferring them all), or editing the schema table behind SQLite's back.
bool can_unprotect(std::string_view sql) {
  return mentions(sql, "foreign_keys") || mentions(sql, "writable_schema");
}

// The single integer a pragma gives; nothing on any failure.
std::optional<std::int64_t> pragma_int(sqlite3* db, const char* pragma) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, pragma, -1, &raw, nullptr) != SQLITE_OK || raw == nullptr) {
    sqlite3_finalize(raw);
    return std::nullopt;
  }
  std::optional<std::int64_t> value;
  if (sqlite3_step(raw) == SQLITE_ROW) value = sqlite3_column_int64(raw, 0);
  sqlite3_finalize(raw);
  return value;
}

int commit_hook_trampoline(void* hook) {
  // SQLite turns the COMMIT into a ROLLBACK when the hook returns non-zero, so true (allow) has to
  // become 0.
  return (*static_cast<std::function<bool()>*>(hook))() ? 0 : 1;
}

}  // namespace

// The statements of prepare_cached, by their SQL text. Entries are held
// apart so that a lent statement stays where it is while others are added.
struct StatementCache {
  struct Entry {
    Statement statement;
    bool lent = false;
    bool unprotects = false;  // the text can take foreign keys' protection away
  };
  // The transparent hash, together with std::equal_to<>, lets a lookup by string_view run without
  // building a std::string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::unique_ptr<Entry>, TextHash, std::equal_to<>> entries;
};

StatementLease::StatementLease(StatementLease&& other) noexcept
    : owned_(std::move(other.owned_)),
      borrowed_(std::exchange(other.borrowed_, nullptr)),
      lent_(std::exchange(other.lent_, nullptr)) {
  // A moved-from optional still holds a value, so it is emptied here. With the pointers exchanged
  // for null too, the source's destructor leaves the cache entry alone.
  other.owned_.reset();
}

StatementLease::~StatementLease() {
  // A borrowed lease points into its cache entry, so it must end before the connection closes and
  // drops the cache. An owned statement needs no reset, as it is destroyed with the lease.
  if (borrowed_ != nullptr) {
    borrowed_->reset();
    *lent_ = false;
  }
}

Connection::Connection(sqlite3* db) noexcept : db_(db) {}

// SQLite keeps the raw address of the commit hook, and leases keep addresses inside cache entries.
// Both live on the heap behind pointers, so they stay valid when the connection object moves.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      epoch_(other.epoch_),
      passes_(std::exchange(other.passes_, {})),
      commit_hook_(std::move(other.commit_hook_)),
      statements_(std::move(other.statements_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    epoch_ = other.epoch_;
    passes_ = std::exchange(other.passes_, {});
    commit_hook_ = std::move(other.commit_hook_);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

Connection::~Connection() {
  close();
}

void Connection::close() noexcept {
  if (db_ == nullptr) return;
  // The cached statements go first, while the handle is still open.
  statements_.reset();
  commit_watch::forget(db_);
  // Must come before the handle is released: afterwards another thread could open a connection at
  // the same address, and its entry would be the one erased.
  forget_serial(db_);
  // Statements still alive can keep the SQLite connection going after close_v2, so the hook is
  // unregistered before the function it points to is freed below.
  sqlite3_commit_hook(db_, nullptr, nullptr);
  // close_v2 defers the close while statements are alive instead of failing.
  sqlite3_close_v2(db_);
  db_ = nullptr;
  passes_.clear();
  commit_hook_.reset();
}

std::expected<Connection, SqlError> Connection::open(std::string_view path,
                                                     const OpenOptions& options) {
  if (has_nul(path) || has_nul(options.vfs)) {
    return std::unexpected(
        binding_failure(SqlErrorKind::InvalidArgument, "a NUL byte in the path or VFS name"));
  }
  const std::string name(path);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, open_flags(options),
                                 options.vfs.empty() ? nullptr : options.vfs.c_str());
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The error is read from it first,
    // and then it still has to be closed.
    SqlError error = sqlite_failure(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

std::expected<Connection, SqlError> Connection::open_in_memory() {
  return open(
      ":memory:",
      OpenOptions{.access = Access::ReadWriteCreate, .uri = true, .full_mutex = false, .vfs = {}});
}

std::expected<Statement, SqlError> Connection::prepare(std::string_view sql) {
  if (has_nul(sql) || sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(
        binding_failure(SqlErrorKind::InvalidArgument, "SQL text with a NUL byte or too long"));
  }
  watch_text(sql);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) {
    SqlError error = sqlite_failure(db_, rc);
    // The byte offset belongs to the latest error on the handle, so it is read before any other
    // call. It is -1 when the error points at no place in the text; otherwise the failure is
    // classed as bad SQL input.
    error.offset = sqlite3_error_offset(db_);
    if (error.offset >= 0) error.kind = SqlErrorKind::SqlInput;
    return std::unexpected(std::move(error));
  }
  if (raw == nullptr) {
    return std::unexpected(binding_failure(SqlErrorKind::NoStatement, "no statement in SQL text"));
  }
  Statement statement(raw);
  // What follows the first statement is compiled as a probe. After "SELECT 1; -- x" the probe
  // yields no statement and the text is accepted; after "SELECT 1; SELECT 2" it yields one and the
  // text is refused. A tail that does not compile is refused with the same kind.
  const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (!only_white_space(rest)) {
    sqlite3_stmt* next = nullptr;
    const int next_rc =
        sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    sqlite3_finalize(next);
    if (next_rc != SQLITE_OK || next != nullptr) {
      return std::unexpected(
          binding_failure(SqlErrorKind::MultipleStatements, "more than one statement"));
    }
  }
  return statement;
}

// Nothing here evicts an entry before the connection closes, and texts match byte for byte, so
// "SELECT 1" and "select 1" take two entries. Callers should pass fixed texts with parameters
// rather than build a new text for each value.
std::expected<StatementLease, SqlError> Connection::prepare_cached(std::string_view sql) {
  if (!statements_) statements_ = std::make_unique<StatementCache>();
  auto found = statements_->entries.find(sql);
  if (found == statements_->entries.end()) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(std::move(statement).error());
    auto entry = std::make_unique<StatementCache::Entry>(
        StatementCache::Entry{std::move(*statement), false, can_unprotect(sql)});
    found = statements_->entries.emplace(std::string(sql), std::move(entry)).first;
  } else if (found->second->unprotects) {
    // A text that turns foreign keys off ends the memos at every use, as a
    // fresh preparation would.
    ++epoch_;
  }
  // Nested use of the same text gets a freshly compiled statement that is not cached, so it cannot
  // disturb the rows or bindings of the outer use.
  if (found->second->lent) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(std::move(statement).error());
    return StatementLease(std::move(*statement));
  }
  return StatementLease(found->second->statement, found->second->lent);
}

std::expected<void, SqlError> Connection::prepare_ahead(std::string_view sql) {
  // Returning early leaves the epoch alone, since nothing is about to run. Otherwise the lease
  // made below ends with this function, and the entry stays behind, free to lend.
  if (statements_ && statements_->entries.contains(sql)) return {};
  auto statement = prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  return {};
}

std::size_t Connection::cached_statements() const noexcept {
  return statements_ ? statements_->entries.size() : 0;
}

std::expected<void, SqlError> Connection::execute_batch(std::string_view sql) {
  if (has_nul(sql) || sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(
        binding_failure(SqlErrorKind::InvalidArgument, "SQL text with a NUL byte or too long"));
  }
  watch_text(sql);
  std::string_view rest = sql;
  // Each statement is compiled after the previous one has run, so a later one can use a table an
  // earlier one created. On a failure the earlier statements keep their effect unless the caller
  // has a transaction around the batch.
  while (!only_white_space(rest)) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &raw, &tail);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db_, rc));
    const auto used = static_cast<std::size_t>(tail - rest.data());
    rest = rest.substr(used);
    if (raw == nullptr) {
      // No statement and no bytes consumed would repeat the same text forever, so the loop ends.
      if (used == 0) break;
      continue;  // a comment
    }
    Statement statement(raw);
    for (;;) {
      const auto more = statement.step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
  }
  return {};
}

std::expected<void, SqlError> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  if (ms < 0 || ms > INT_MAX) {
    return std::unexpected(binding_failure(SqlErrorKind::OutOfRange, "busy timeout out of range"));
  }
  const int rc = sqlite3_busy_timeout(db_, static_cast<int>(ms));
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db_, rc));
  return {};
}

bool Connection::in_transaction() const noexcept {
  // Asks SQLite rather than a guard, so the answer is right even when SQLite itself rolled the
  // transaction back after an error.
  return sqlite3_get_autocommit(db_) == 0;
}

std::int64_t Connection::changes() const noexcept {
  return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const noexcept {
  return sqlite3_last_insert_rowid(db_);
}

void Connection::watch_text(std::string_view sql) noexcept {
  if (can_unprotect(sql)) ++epoch_;
}

std::optional<Connection::Versions> Connection::protected_versions() const {
  if (db_ == nullptr) return std::nullopt;
  int enforced = 0;
  // The argument -1 reads the setting without changing it. Versions are given only while foreign
  // keys are enforced and no deferred violation is outstanding, since a pass rests on both.
  if (sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &enforced) != SQLITE_OK ||
      enforced != 1) {
    return std::nullopt;
  }
  int pending = 0;
  int highest = 0;
  if (sqlite3_db_status(db_, SQLITE_DBSTATUS_DEFERRED_FKS, &pending, &highest, 0) != SQLITE_OK ||
      pending != 0) {
    return std::nullopt;
  }
  // data_version moves when another connection commits, not for this connection's own writes,
  // which foreign keys are relied on to keep valid. schema_version moves when the schema changes.
  const auto data = pragma_int(db_, "PRAGMA data_version");
  const auto schema = pragma_int(db_, "PRAGMA schema_version");
  if (!data || !schema) return std::nullopt;
  return Versions{*data, *schema};
}

bool Connection::still_holds(std::string_view check) {
  const auto pass = std::ranges::find(passes_, check, &Pass::check);
  if (pass == passes_.end() || pass->epoch != epoch_) return false;
  const auto now = protected_versions();
  return now && now->data == pass->data_version && now->schema == pass->schema_version;
}

namespace {

// Puts `noted` in `passes` in place of an earlier pass of its check.
template <class Pass>
void put_pass(std::vector<Pass>& passes, Pass noted) {
  const auto pass = std::ranges::find(passes, noted.check, &Pass::check);
  if (pass == passes.end()) {
    passes.push_back(std::move(noted));
  } else {
    *pass = std::move(noted);
  }
}

template <class Pass>
void drop_pass(std::vector<Pass>& passes, std::string_view check) {
  const auto pass = std::ranges::find(passes, check, &Pass::check);
  if (pass != passes.end()) passes.erase(pass);
}

}  // namespace

void Connection::note_passed(std::string_view check) {
  if (db_ == nullptr) return;
  const bool inside = in_transaction();
  // Without the write lock from the start, a pass noted inside a transaction is not kept at all.
  if (inside && !collecting_passes_) return;
  std::vector<Pass>& passes = inside ? pending_passes_ : passes_;
  const auto now = protected_versions();
  if (!now) {
    // An earlier pass of the same check is removed too, so that it cannot count again once
    // protection returns.
    drop_pass(passes, check);
    return;
  }
  put_pass(passes, Pass{std::string(check), now->data, now->schema, epoch_});
}

void Connection::transaction_began(bool holds_write_lock) noexcept {
  pending_passes_.clear();
  collecting_passes_ = holds_write_lock;
}

void Connection::transaction_ended(bool committed) noexcept {
  // A pass from before anything ended the memos stands for the committed
  // state: foreign keys kept every later write of the transaction true.
  if (committed) {
    for (Pass& pass : pending_passes_) {
      // A pass noted at epoch 5 is dropped if the transaction later raised the epoch to 6. After a
      // rollback none of the pending passes is merged, as they may describe rows that no longer
      // exist.
      if (pass.epoch == epoch_) put_pass(passes_, std::move(pass));
    }
  }
  pending_passes_.clear();
  collecting_passes_ = false;
}

void Connection::forget_checks() noexcept {
  passes_.clear();
  pending_passes_.clear();
}

void Connection::set_commit_hook(std::function<bool()> allow_commit) {
  if (!allow_commit) {
    sqlite3_commit_hook(db_, nullptr, nullptr);
    commit_hook_.reset();
    return;
  }
  auto hook = std::make_unique<std::function<bool()>>(std::move(allow_commit));
  // The new hook is registered before the assignment below frees the old one, so SQLite never
  // holds a pointer to a destroyed function.
  sqlite3_commit_hook(db_, &commit_hook_trampoline, hook.get());
  commit_hook_ = std::move(hook);
}

std::uint64_t connection_serial(const Connection& db) noexcept {
  if (db.raw() == nullptr) return 0;
  Serials& kept = serials();
  const std::lock_guard lock(kept.mutex);
  try {
    // Asking again returns the number already given, and `last` advances only when an entry was
    // added. 0 is never given out; it stands for a closed connection or a failed insertion.
    const auto [at, made] = kept.given.try_emplace(db.raw(), kept.last + 1);
    if (made) ++kept.last;
    return at->second;
  } catch (...) {
    return 0;
  }
}

bool keep_no_memory_count() noexcept {
  // SQLite accepts this setting only before it is initialised, so call it before the first
  // connection is opened; later it is refused and the result is false.
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

}  // namespace kova::sql
