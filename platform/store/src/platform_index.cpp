/*
 * Fills and checks the search index on behalf of the schema migrations. The backfill reads the
 * stored episodes into memory, turns them into index entries and hands them to the rebuild, which
 * picks the keyed or unkeyed form by looking at the schema. The verify functions test that the
 * expected tables and columns exist.
 */
#include "platform_index.h"

#include <string>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/memory_storage/episodes.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"
#include "kova/work_storage/schema.h"

namespace kova::store {

std::expected<std::uint64_t, sql::StoreFailure> rebuild_memory_index(
    sql::Connection& db, std::optional<std::string_view> keep_binding,
    std::span<const sql::index::IndexEntry> entries) {
  constexpr std::string_view kKeyTable[] = {"index_text_keys"};
  // The schema itself decides, not a version number, so the same function works on both sides of
  // the migration that adds the key table.
  if (TRY(sql::tables_present(db, kKeyTable)) == sql::TablePresence::All) {
    return sql::index::rebuild(db, keep_binding, entries);
  }
  return sql::index::rebuild_unkeyed(db, keep_binding, entries);
}

std::expected<void, sql::StoreFailure> backfill_memory_index(sql::Connection& db) {
  // The pairs first, then the index: no statement stays open on the table
  // while the index is written.
  std::vector<std::pair<std::string, std::string>> episodes;
  {
    sql::Statement rows =
        TRY(sql::mapped(db.prepare("SELECT episode_id, projection_json FROM memory_episodes")));
    while (TRY(sql::mapped(rows.step()))) {
      std::string entity = TRY(sql::mapped(rows.column_text(0)));
      const auto text = TRY(sql::mapped(rows.column_text_view(1)));
      // The text is a view of the current row, so it is parsed before the next step moves the
      // statement on. One unreadable projection stops the backfill before the index is touched.
      auto episode = TRY(memory_storage::episode_from_text(text));
      episodes.emplace_back(std::move(entity), std::move(episode.content.str()));
    }
  }
  std::vector<sql::index::IndexEntry> entries;
  entries.reserve(episodes.size());
  for (const auto& [entity, body] : episodes) entries.push_back({entity, body});
  // The key table comes with a later migration, which keys these rows.
  TRY(rebuild_memory_index(db, std::nullopt, entries));
  return {};
}

std::expected<void, sql::StoreFailure> verify_platform_index(sql::Connection& db) {
  // Preparing is enough to test the schema, since SQLite resolves table and column names then.
  TRY(sql::prepares(db, "SELECT source, entity, body FROM index_text LIMIT 0"));
  return sql::prepares(db, "SELECT source, entity, binding, dims, body FROM index_vectors LIMIT 0");
}

std::string_view search_keys_sql() {
  // The text is joined once, on the first call. Being static, it outlives the returned view.
  static const std::string sql =
      std::string(sql::index::kKeysSql) + std::string(work_storage::kSearchKeysSql);
  return sql;
}

std::expected<void, sql::StoreFailure> verify_search_keys(sql::Connection& db) {
  TRY(sql::prepares(db, "SELECT source, entity, text_row FROM index_text_keys LIMIT 0"));
  return sql::prepares(db, "SELECT work_id, search_row FROM work_search_keys LIMIT 0");
}

}  // namespace kova::store
