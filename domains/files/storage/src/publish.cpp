/*
 * Replaces what the index holds for a scope with the result of one finished walk. Limits are
 * checked in memory first; then a single write attempt confirms the scope's revision, clears the
 * old rows, inserts the new ones, rebuilds the full-text copy and updates the counters.
 */
#include "kova/base/try.h"
#include "kova/core/text.h"
#include "kova/files_storage/discovery.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "rows.h"
#include "write.h"

namespace kova::files_storage::publish {

namespace {

using detail::Attempt;

bool publication_valid(const DiscoveryPublication& publication,
                       std::span<const DiscoveryEntry> entries) {
  if (entries.size() > kMaxEntries) return false;
  std::size_t body_bytes = 0;
  // The total is tested after each addition, so 1024 bodies of 65,536 bytes reach exactly 64 MiB
  // and pass, while one more byte is refused.
  for (const DiscoveryEntry& entry : entries) {
    body_bytes += entry.body.size();
    if (body_bytes > kMaxPublicationBodyBytes) return false;
    if (entry.path.size() > kMaxPathBytes || entry.body.size() > kMaxBodyBytes ||
        entry.name.size() > kMaxPathBytes || !within_scope(entry.path, publication.path)) {
      return false;
    }
    // An enum can carry a value outside its enumerators, and kind_text would store such a value as
    // "file".
    if (entry.kind != EntryKind::File && entry.kind != EntryKind::Folder) return false;
    if (!publication.content && !entry.body.empty()) return false;
  }
  return true;
}

}  // namespace

// For scope "/home/u/docs", "/home/u/docs/a" is inside but "/home/u/docs2" is not, as its next
// byte is '2'.
bool within_scope(std::string_view path, std::string_view scope) noexcept {
  if (!path.starts_with(scope)) return false;
  if (path.size() == scope.size()) return true;
  // Below the scope: the next byte starts a component, unless the scope
  // itself ends with the separator (the root).
  return scope.ends_with('/') || path[scope.size()] == '/';
}

std::expected<bool, StoreFailure> publish(Connection& db, const DiscoveryPublication& publication,
                                          std::span<const DiscoveryEntry> entries) {
  if (!publication_valid(publication, entries)) return std::unexpected(StoreFailure::Invalid);
  return replace_entries(db, publication, entries);
}

std::expected<bool, StoreFailure> replace_entries(Connection& db,
                                                  const DiscoveryPublication& publication,
                                                  std::span<const DiscoveryEntry> entries) {
  const std::string_view scope = publication.path;
  return detail::write_with_retry<bool>(db, [&](Connection& c) -> Attempt<bool> {
    // Checked inside the write attempt: a scope revoked or registered again during the walk has a
    // newer revision, so the stale result is dropped.
    auto current = TRY(c.prepare_cached(
        "SELECT EXISTS(SELECT 1 FROM discovery_scopes WHERE path=?1 AND revision=?2 AND "
        "active=1 AND content=?3)"));
    TRY(current->bind(scope, publication.revision, publication.content));
    TRY(current->step_row());
    if (TRY(current->column_int64(0)) != 1) return false;
    // Old rows must go first, or a path found again would collide with the primary key (scope,
    // path). A path listed twice in `entries` still does, and fails the insert.
    for (const char* text :
         {"DELETE FROM discovery_fts WHERE scope=?", "DELETE FROM discovery_entries WHERE scope=?"}) {
      auto statement = TRY(c.prepare_cached(text));
      TRY(statement->bind(scope));
      TRY(statement->execute());
    }
    auto insert = TRY(
        c.prepare_cached("INSERT INTO discovery_entries VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"));
    for (const DiscoveryEntry& entry : entries) {
      // Search lower-cases its text with the same function and compares with instr, which is
      // case-sensitive, so both sides must be folded alike.
      const std::string search_name = core::to_lower(entry.name);
      const std::string search_body = core::to_lower(entry.body);
      TRY(insert->bind(scope, entry.path, entry.name, detail::kind_text(entry.kind), entry.size,
                       entry.modified_ms, entry.body, search_name, search_body, entry.truncated));
      TRY(insert->execute());
    }
    // Runs after the inserts because it copies their rowids; search joins the two tables on rowid
    // alone.
    auto full_text = TRY(c.prepare_cached(
        "INSERT INTO discovery_fts(rowid,scope,path,name,body) SELECT "
        "rowid,scope,path,search_name,search_body FROM discovery_entries WHERE scope=?"));
    TRY(full_text->bind(scope));
    TRY(full_text->execute());
    // Also ends the incomplete state that register_scope set, provided the walk was complete.
    auto counters = TRY(c.prepare_cached(
        "UPDATE discovery_scopes SET indexed_at_ms=?1,entries=?2,incomplete=?3,skipped=?4 WHERE "
        "path=?5"));
    TRY(counters->bind(publication.indexed_at_ms, entries.size(), publication.incomplete,
                       publication.skipped, scope));
    TRY(counters->execute());
    return true;
  });
}

}  // namespace kova::files_storage::publish
