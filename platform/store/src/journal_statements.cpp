/*
 * Lends out prepared journal statements and reuses them by their SQL text while the calling thread
 * has an active cache for the same connection. UseStatementCache installs a cache and puts the
 * earlier one back when it ends. prepare marks an entry as in use, and the destructor of
 * PreparedStatement gives it back.
 */
#include "journal_statements.h"

#include <utility>

namespace kova::store::journal {
namespace {

thread_local StatementCache* active_cache = nullptr;

}  // namespace

UseStatementCache::UseStatementCache(StatementCache& cache)
    : previous_(std::exchange(active_cache, &cache)) {}

UseStatementCache::~UseStatementCache() {
  active_cache = previous_;
}

// Clearing the source's entry_ leaves one handle to release the entry. Otherwise the moved-from
// handle would mark it free while the new one still uses it.
PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : owned_(std::move(other.owned_)), entry_(std::exchange(other.entry_, nullptr)) {
  other.owned_.reset();
}

PreparedStatement::~PreparedStatement() {
  if (entry_ != nullptr) {
    // Reset, so no read stays open on the connection between uses.
    entry_->statement.reset();
    entry_->in_use = false;
  }
}

std::expected<PreparedStatement, sql::StoreFailure> prepare(sql::Connection& db,
                                                            std::string_view text) {
  StatementCache* cache = active_cache;
  if (cache == nullptr || &cache->connection_ != &db) {
    auto statement = db.prepare(text);
    if (!statement) return std::unexpected(sql::map_sqlite_error(std::move(statement).error()));
    return PreparedStatement(std::move(*statement));
  }
  auto found = cache->entries_.find(std::string(text));
  if (found == cache->entries_.end()) {
    auto statement = db.prepare(text);
    if (!statement) return std::unexpected(sql::map_sqlite_error(std::move(statement).error()));
    // Entries sit behind unique_ptr, so a handle's pointer stays good when the map grows.
    found =
        cache->entries_
            .emplace(std::string(text), std::make_unique<StatementCache::Entry>(
                                            StatementCache::Entry{std::move(*statement), false}))
            .first;
  }
  if (found->second->in_use) {
    // Nested use of the same text: a statement of its own.
    auto statement = db.prepare(text);
    if (!statement) return std::unexpected(sql::map_sqlite_error(std::move(statement).error()));
    return PreparedStatement(std::move(*statement));
  }
  return PreparedStatement(*found->second);
}

}  // namespace kova::store::journal
