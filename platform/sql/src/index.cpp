#include "kova/sql/index.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::sql::index {
namespace {

constexpr std::string_view kInsertText =
    "INSERT INTO index_text (source, entity, body) VALUES (?1, ?2, ?3)";
// The key of the text row just inserted.
constexpr std::string_view kInsertKey =
    "INSERT INTO index_text_keys (source, entity, text_row) VALUES (?1, ?2, last_insert_rowid())";

// Inserts `entries` into the text table, each with its key when `keyed`.
std::expected<std::uint64_t, StoreFailure> insert_text(Connection& db,
                                                       std::span<const IndexEntry> entries,
                                                       bool keyed) {
  Statement insert = TRY(mapped(db.prepare(kInsertText)));
  std::optional<Statement> key;
  if (keyed) key = TRY(mapped(db.prepare(kInsertKey)));
  std::uint64_t inserted = 0;
  for (const IndexEntry& entry : entries) {
    TRY(mapped(insert.bind(kSource, entry.entity, fold_index_text(entry.body))));
    TRY(mapped(insert.execute()));
    if (key) {
      TRY(mapped(key->bind(kSource, entry.entity)));
      TRY(mapped(key->execute()));
    }
    ++inserted;
  }
  return inserted;
}

std::expected<void, StoreFailure> clear_source(Connection& db,
                                               std::optional<std::string_view> keep_binding) {
  Statement clear_text = TRY(mapped(db.prepare("DELETE FROM index_text WHERE source = ?1")));
  TRY(mapped(clear_text.bind(kSource)));
  TRY(mapped(clear_text.execute()));
  Statement clear_vectors = TRY(mapped(
      db.prepare("DELETE FROM index_vectors WHERE source = ?1 AND (?2 IS NULL OR binding <> ?2)")));
  TRY(mapped(clear_vectors.bind(kSource, keep_binding)));
  TRY(mapped(clear_vectors.execute()));
  return {};
}

}  // namespace

std::expected<void, StoreFailure> revoke(Connection& db, std::string_view entity) {
  // The text table's key columns are not indexed: its rows are found by
  // their keys, by row id.
  Statement text = TRY(mapped(
      db.prepare("DELETE FROM index_text WHERE rowid IN (SELECT text_row FROM index_text_keys "
                 "WHERE source = ?1 AND entity = ?2)")));
  TRY(mapped(text.bind(kSource, entity)));
  TRY(mapped(text.execute()));
  Statement keys =
      TRY(mapped(db.prepare("DELETE FROM index_text_keys WHERE source = ?1 AND entity = ?2")));
  TRY(mapped(keys.bind(kSource, entity)));
  TRY(mapped(keys.execute()));
  Statement vectors =
      TRY(mapped(db.prepare("DELETE FROM index_vectors WHERE source = ?1 AND entity = ?2")));
  TRY(mapped(vectors.bind(kSource, entity)));
  TRY(mapped(vectors.execute()));
  return {};
}

std::expected<void, StoreFailure> index(Connection& db, std::string_view entity,
                                        std::string_view body,
                                        const std::optional<IndexVector>& vector) {
  TRY(revoke(db, entity));
  const IndexEntry entry{entity, body};
  TRY(insert_text(db, std::span(&entry, 1), true));
  if (vector) TRY(upsert_vector(db, entity, vector->binding, vector->values));
  return {};
}

std::string_view text_candidates_sql() {
  // The full-text table ranks the matches on its own, as a bare bm25 query
  // does, and only the best ?3 rows are then looked up in the keys (by row
  // id, in the small covering index): a common word's thousands of other
  // matches are never joined. A row whose key is of another source, or that
  // has none, comes with a null entity.
  return "WITH ranked AS MATERIALIZED (SELECT rowid AS text_row, bm25(index_text) AS score "
         "FROM index_text WHERE index_text MATCH ?1 ORDER BY score LIMIT ?3) "
         "SELECT ranked.text_row, ranked.score, keys.entity FROM ranked "
         "LEFT JOIN index_text_keys AS keys "
         "ON keys.text_row = ranked.text_row AND keys.source = ?2 "
         "ORDER BY ranked.score, keys.entity";
}

std::expected<std::vector<std::string>, StoreFailure> text_candidates(
    Connection& db, std::span<const std::string> terms) {
  std::vector<std::string> entities;
  if (terms.empty()) return entities;
  const std::string expression = match_expression(terms);
  Statement select = TRY(mapped(db.prepare(text_candidates_sql())));
  // The best `ranked` matches settle the page when it holds kTextCandidates
  // entities of rows scored below the last row ranked: every match left out
  // scores at least as high as that row, so none of them could come before
  // those (ties go by entity, and a tie with the last row may reach past
  // it). Else the prefix grows, and at last takes every match.
  for (std::int64_t ranked = 2 * static_cast<std::int64_t>(kTextCandidates);;) {
    select.reset();
    TRY(mapped(select.bind(expression, kSource, ranked)));
    std::vector<std::pair<double, std::string>> found;
    std::vector<std::int64_t> rows;
    double last = 0;
    while (TRY(mapped(select.step()))) {
      rows.push_back(TRY(mapped(select.column_int64(0))));
      const double score = TRY(mapped(select.column_double(1)));
      last = score;
      if (!TRY(mapped(select.column_is_null(2)))) {
        found.emplace_back(score, TRY(mapped(select.column_text(2))));
      }
    }
    std::sort(rows.begin(), rows.end());
    const bool every_match =
        ranked < 0 ||
        static_cast<std::int64_t>(std::unique(rows.begin(), rows.end()) - rows.begin()) < ranked;
    for (auto& [score, entity] : found) {
      if (entities.size() == kTextCandidates) break;
      if (!every_match && score >= last) break;
      entities.push_back(std::move(entity));
    }
    if (every_match || entities.size() == kTextCandidates) return entities;
    entities.clear();
    ranked = ranked >= 128 * static_cast<std::int64_t>(kTextCandidates) ? -1 : 8 * ranked;
  }
}

std::expected<std::vector<IndexHit>, StoreFailure> search(Connection& db, std::string_view query,
                                                          const std::optional<IndexVector>& vector,
                                                          std::size_t limit) {
  const std::vector<std::string> text = TRY(text_candidates(db, fold::terms(query)));
  std::vector<std::string> nearest;
  if (vector) nearest = TRY(rank_vectors(db, vector->binding, vector->values));
  return fuse_rankings(text, nearest, limit);
}

std::expected<std::uint64_t, StoreFailure> rebuild(Connection& db,
                                                   std::optional<std::string_view> keep_binding,
                                                   std::span<const IndexEntry> entries) {
  TRY(clear_source(db, keep_binding));
  Statement clear_keys = TRY(mapped(db.prepare("DELETE FROM index_text_keys WHERE source = ?1")));
  TRY(mapped(clear_keys.bind(kSource)));
  TRY(mapped(clear_keys.execute()));
  return insert_text(db, entries, true);
}

std::expected<std::uint64_t, StoreFailure> rebuild_unkeyed(
    Connection& db, std::optional<std::string_view> keep_binding,
    std::span<const IndexEntry> entries) {
  TRY(clear_source(db, keep_binding));
  return insert_text(db, entries, false);
}

}  // namespace kova::sql::index
