#include "kova/sql/index.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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
  return "SELECT keys.entity FROM index_text_keys AS keys "
         "WHERE keys.text_row = ?1 AND keys.source = ?2 ORDER BY keys.entity";
}

std::expected<std::vector<std::string>, StoreFailure> text_candidates(
    Connection& db, std::span<const std::string> terms) {
  std::vector<std::string> entities;
  if (terms.empty()) return entities;
  // The full-text table ranks the matches on its own, as a bare bm25 query
  // does, and they are read best first only until the page is full: the
  // keys are looked up (by row id, in the small covering index) for those
  // rows alone, not for each of a common word's thousands of matches. Rows
  // of one score go by entity, so all of a score's rows are read before the
  // page takes any of them. The ranking keeps the best kRankedFirst rows
  // only; when they run out before the page is full (long ties, rows of
  // other sources), it runs again over every match.
  constexpr std::int64_t kRankedFirst = 16 * static_cast<std::int64_t>(kTextCandidates);
  const std::string expression = match_expression(terms);
  StatementLease ranked = TRY(mapped(
      db.prepare_cached("SELECT rowid, bm25(index_text) FROM index_text WHERE index_text MATCH ?1 "
                        "ORDER BY bm25(index_text) LIMIT ?2")));
  StatementLease keys = TRY(mapped(db.prepare_cached(text_candidates_sql())));
  std::vector<std::string> tied;
  const auto take_tied = [&] {
    std::sort(tied.begin(), tied.end());
    for (std::string& entity : tied) {
      if (entities.size() == kTextCandidates) break;
      entities.push_back(std::move(entity));
    }
    tied.clear();
  };
  for (const std::int64_t limit : {kRankedFirst, std::int64_t{-1}}) {
    entities.clear();
    tied.clear();
    TRY(mapped(ranked->bind(expression, limit)));
    std::optional<double> tied_score;
    std::int64_t read = 0;
    bool full = false;
    while (TRY(mapped(ranked->step()))) {
      ++read;
      const std::int64_t row = TRY(mapped(ranked->column_int64(0)));
      const double score = TRY(mapped(ranked->column_double(1)));
      if (tied_score != score) {
        take_tied();
        if (entities.size() == kTextCandidates) {
          full = true;
          break;
        }
        tied_score = score;
      }
      TRY(mapped(keys->bind(row, kSource)));
      while (TRY(mapped(keys->step()))) tied.push_back(TRY(mapped(keys->column_text(0))));
    }
    if (full || read < limit || limit < 0) {
      if (!full) take_tied();
      return entities;
    }
  }
  return entities;
}

std::vector<std::string> search_terms(std::string_view query) {
  return fold::terms(query, russian_stem);
}

std::expected<std::vector<IndexHit>, StoreFailure> search(Connection& db, std::string_view query,
                                                          const std::optional<IndexVector>& vector,
                                                          std::size_t limit) {
  const std::vector<std::string> text = TRY(text_candidates(db, search_terms(query)));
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
