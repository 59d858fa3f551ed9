/*
 * Manages which scopes are active and answers lookups against them. Each registration or
 * revocation moves a scope's revision on, and that number is what ties a running walk to its
 * permission: authorized compares it during the walk, and publishing compares it again. Writes go
 * through the retry helper, whose callback may run more than once, so it keeps its working state
 * local; reads use the connection directly.
 */
#include <limits>

#include "kova/base/try.h"
#include "kova/files_storage/discovery.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "rows.h"
#include "write.h"

namespace kova::files_storage {

namespace scope {

using detail::Attempt;
using sql::mapped;

std::expected<std::uint64_t, StoreFailure> register_scope(Connection& db, std::string_view path,
                                                          bool content) {
  return detail::write_with_retry<std::uint64_t>(
      db, [&](Connection& c) -> Attempt<std::uint64_t> {
        auto count = TRY(c.prepare_cached("SELECT count(*) FROM discovery_scopes WHERE active=1"));
        TRY(count->step_row());
        const std::int64_t active = TRY(count->column_int64(0));
        auto stored =
            TRY(c.prepare_cached("SELECT revision,active FROM discovery_scopes WHERE path=?"));
        TRY(stored->bind(path));
        std::uint64_t revision = 1;
        // At 32 active scopes only a path that is already active may proceed, since registering it
        // again leaves the count unchanged.
        const bool at_limit = active >= static_cast<std::int64_t>(kMaxActiveScopes);
        if (TRY(stored->step())) {
          const auto current = TRY(detail::column_unsigned(*stored, 0));
          const bool is_active = TRY(stored->column_int64(1)) == 1;
          if (at_limit && !is_active) return detail::refuse<std::uint64_t>(StoreFailure::Unavailable);
          // SQLite integers are signed 64-bit, so a revision at that maximum has no successor to
          // store and is refused.
          if (current >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return detail::refuse<std::uint64_t>(StoreFailure::Invalid);
          }
          revision = current + 1;
        } else if (at_limit) {
          return detail::refuse<std::uint64_t>(StoreFailure::Unavailable);
        }
        // A new row starts with zero counters and incomplete set. An existing row keeps its last
        // walk's time, entry count and skipped count until the next publication, so a scope going
        // from revision 4 to 5 still reports its old figures, marked incomplete.
        auto upsert = TRY(c.prepare_cached(
            "INSERT INTO discovery_scopes VALUES(?1,?2,1,?3,0,0,1,0) ON CONFLICT(path) DO UPDATE "
            "SET content=?2,active=1,revision=?3,incomplete=1"));
        TRY(upsert->bind(path, content, revision));
        TRY(upsert->execute());
        // Text is removed from both tables, because the full-text table has its own copy. Names
        // stay searchable until the new walk is published, and truncated is cleared since no text
        // remains for it to describe.
        if (!content) {
          auto strip_fts = TRY(c.prepare_cached("UPDATE discovery_fts SET body='' WHERE scope=?"));
          TRY(strip_fts->bind(path));
          TRY(strip_fts->execute());
          auto strip = TRY(c.prepare_cached(
              "UPDATE discovery_entries SET body='',search_body='',truncated=0 WHERE scope=?"));
          TRY(strip->bind(path));
          TRY(strip->execute());
        }
        return revision;
      });
}

std::expected<void, StoreFailure> revoke(Connection& db, std::string_view path) {
  auto revoked = detail::write_with_retry<bool>(db, [&](Connection& c) -> Attempt<bool> {
    // The scope row is kept, not deleted, so its numbering continues: revoked at revision 5 it
    // becomes 6, and registering again gives 7. Were the row removed, numbering would restart at 1
    // and an old walk could match a later registration.
    for (const char* text : {"UPDATE discovery_scopes SET active=0,revision=revision+1 WHERE path=?",
                             "DELETE FROM discovery_fts WHERE scope=?",
                             "DELETE FROM discovery_entries WHERE scope=?"}) {
      auto statement = TRY(c.prepare_cached(text));
      TRY(statement->bind(path));
      TRY(statement->execute());
    }
    return true;
  });
  // The bool only gives the retry helper a value to return; callers learn just success or failure.
  if (!revoked) return std::unexpected(revoked.error());
  return {};
}

std::expected<std::vector<DiscoveryScope>, StoreFailure> scopes(Connection& db) {
  // The literal 32 repeats kMaxActiveScopes; raising one without the other would silently cut the
  // list.
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT path,content,revision,indexed_at_ms,entries,incomplete,skipped FROM "
      "discovery_scopes WHERE active=1 ORDER BY path LIMIT 32")));
  std::vector<DiscoveryScope> out;
  while (TRY(mapped(statement->step()))) {
    DiscoveryScope scope;
    scope.path = TRY(mapped(statement->column_text(0)));
    scope.content = TRY(mapped(statement->column_int64(1))) == 1;
    scope.revision = TRY(mapped(detail::column_unsigned(*statement, 2)));
    scope.indexed_at_ms = TRY(mapped(statement->column_int64(3)));
    scope.entries = TRY(mapped(detail::column_unsigned(*statement, 4)));
    scope.incomplete = TRY(mapped(statement->column_int64(5))) == 1;
    scope.skipped = TRY(mapped(detail::column_unsigned(*statement, 6)));
    out.push_back(std::move(scope));
  }
  return out;
}

std::expected<std::optional<DiscoveryHit>, StoreFailure> path(Connection& db,
                                                             std::string_view path) {
  // Scopes may nest, so one path can have several rows. Each scope holding it is a prefix of it,
  // which makes the longest the innermost: "/home/u/docs" (12 characters) wins over "/home/u" (7).
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT e.path,e.name,e.kind,e.size,e.modified_ms,e.truncated,e.scope,s.revision FROM "
      "discovery_entries e JOIN discovery_scopes s ON s.path=e.scope WHERE e.path=? AND "
      "s.active=1 ORDER BY length(e.scope) DESC LIMIT 1")));
  TRY(mapped(statement->bind(path)));
  if (!TRY(mapped(statement->step()))) return std::nullopt;
  DiscoveryHit hit;
  hit.path = TRY(mapped(statement->column_text(0)));
  hit.name = TRY(mapped(statement->column_text(1)));
  hit.kind = detail::kind_from_text(TRY(mapped(statement->column_text_view(2))));
  hit.size = TRY(mapped(detail::column_unsigned(*statement, 3)));
  hit.modified_ms = TRY(mapped(statement->column_int64(4)));
  hit.truncated = TRY(mapped(statement->column_int64(5))) == 1;
  hit.scope = TRY(mapped(statement->column_text(6)));
  hit.revision = TRY(mapped(detail::column_unsigned(*statement, 7)));
  return hit;
}

std::expected<bool, StoreFailure> authorized(Connection& db, std::string_view path,
                                             std::uint64_t revision) {
  // EXISTS yields one row holding 0 or 1 even when nothing matches, so an unknown path, a revoked
  // scope and an outdated revision all come back as false, not as an error.
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT EXISTS(SELECT 1 FROM discovery_scopes WHERE path=?1 AND revision=?2 AND "
      "active=1)")));
  TRY(mapped(statement->bind(path, revision)));
  TRY(mapped(statement->step_row()));
  return TRY(mapped(statement->column_int64(0))) == 1;
}

}  // namespace scope
}  // namespace kova::files_storage
