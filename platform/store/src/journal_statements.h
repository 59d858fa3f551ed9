// Prepared statements of the journal, kept for the life of the store's
// connection.
//
// Every INSERT and UPDATE of the journal carries the shape triggers, which
// SQLite compiles into the statement each time it is prepared; preparing once
// and reusing keeps a journal transaction close to the cost of its writes.
//
//   UseStatementCache use(cache);                  // the store's mutex is held
//   auto handle = TRY(prepare(db, "SELECT ..."));  // cached, or fresh
//   sql::Statement& statement = handle.get();      // reset when handle ends
//
// Outside a UseStatementCache scope of the same connection (the start-up
// checks), or for a statement already in use, prepare gives a fresh one.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kova/sql/connection.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"

namespace kova::store::journal {

class PreparedStatement;

[[nodiscard]] std::expected<PreparedStatement, sql::StoreFailure> prepare(sql::Connection& db,
                                                                          std::string_view text);

class StatementCache {
 public:
  explicit StatementCache(sql::Connection& connection) : connection_(connection) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

 private:
  friend class UseStatementCache;
  friend class PreparedStatement;
  friend std::expected<PreparedStatement, sql::StoreFailure> prepare(sql::Connection& db,
                                                                     std::string_view text);
  struct Entry {
    sql::Statement statement;
    bool in_use = false;
  };
  sql::Connection& connection_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

// Makes `cache` the one prepare uses on this thread until the scope ends.
// REQUIRES: the store's mutex is held for the whole scope.
class UseStatementCache {
 public:
  explicit UseStatementCache(StatementCache& cache);
  ~UseStatementCache();
  UseStatementCache(const UseStatementCache&) = delete;
  UseStatementCache& operator=(const UseStatementCache&) = delete;

 private:
  StatementCache* previous_;
};

// A statement borrowed from the cache (reset and handed back when the
// handle ends) or owned.
class PreparedStatement {
 public:
  PreparedStatement(PreparedStatement&& other) noexcept;
  PreparedStatement& operator=(PreparedStatement&&) = delete;
  ~PreparedStatement();

  [[nodiscard]] sql::Statement& get() noexcept { return owned_ ? *owned_ : entry_->statement; }

 private:
  friend std::expected<PreparedStatement, sql::StoreFailure> prepare(sql::Connection& db,
                                                                     std::string_view text);
  explicit PreparedStatement(sql::Statement owned) : owned_(std::move(owned)) {}
  explicit PreparedStatement(StatementCache::Entry& entry) : entry_(&entry) { entry.in_use = true; }

  std::optional<sql::Statement> owned_;
  StatementCache::Entry* entry_ = nullptr;
};

}  // namespace kova::store::journal
