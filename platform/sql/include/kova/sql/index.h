// The shared search index: memory episodes by their text and, optionally, by
// an embedding vector, searched with both rankings fused into one list.
//
//   TRY(index::index(db, episode_id, content, std::nullopt));   // write or replace
//   TRY(index::revoke(db, episode_id));                         // after a delete
//   std::vector<index::IndexHit> hits = TRY(index::search(db, "ёлка", std::nullopt, 10));
//
// Every operation works on the caller's connection and inside the caller's
// transaction, if any; nothing is kept between calls. The tables are created
// by the store's migrations from kTablesSql and kKeysSql. SQLite failures
// are mapped (map_sqlite_error).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/sql/error.h"
#include "kova/sql/index/constants.h"
#include "kova/sql/index/fold.h"
#include "kova/sql/index/fusion.h"
#include "kova/sql/index/stem.h"
#include "kova/sql/index/vector.h"

namespace kova::sql {
class Connection;
}

namespace kova::sql::index {

// The two tables of the index, the full-text table first. The store's
// migration runs this text; it is part of every store's recorded schema, so
// it never changes.
inline constexpr std::string_view kTablesSql =
    "CREATE VIRTUAL TABLE index_text USING fts5(source UNINDEXED, entity UNINDEXED, body, "
    "tokenize='trigram');\n"
    "CREATE TABLE index_vectors (\n"
    "  source TEXT NOT NULL,\n"
    "  entity TEXT NOT NULL,\n"
    "  binding TEXT NOT NULL CHECK (length(binding) = 64),\n"
    "  dims INTEGER NOT NULL CHECK (dims > 0 AND dims <= 1024),\n"
    "  body BLOB NOT NULL CHECK (length(body) = dims * 4),\n"
    "  PRIMARY KEY (source, entity)\n"
    ") STRICT;\n";

// The key of every text row: the text table's source and entity columns are
// not indexed, so a write finds an entity's rows through this table, by row
// id, rather than by scanning the text table. Every write below keeps it in
// step. The store's migration runs this text, which also keys the rows the
// text table already holds; it never changes.
inline constexpr std::string_view kKeysSql =
    "CREATE TABLE index_text_keys (\n"
    "  source TEXT NOT NULL,\n"
    "  entity TEXT NOT NULL,\n"
    "  text_row INTEGER NOT NULL,\n"
    "  PRIMARY KEY (source, entity, text_row)\n"
    ") STRICT, WITHOUT ROWID;\n"
    "INSERT INTO index_text_keys (source, entity, text_row) SELECT source, entity, rowid FROM "
    "index_text WHERE source IS NOT NULL AND entity IS NOT NULL;\n";

// The keys by text row, so that a search takes each matched row's source and
// entity from this small index rather than from the text table's content,
// whose rows carry the whole text. The store's migration runs this text; it
// never changes.
inline constexpr std::string_view kRowsSql =
    "CREATE INDEX index_text_keys_by_row ON index_text_keys(text_row, source, entity);\n";

// The statement by which text_candidates reads a ranked match's keys (for
// checks of its query plan): ?1 the text row, ?2 the source.
[[nodiscard]] std::string_view text_candidates_sql();

// One entity and its text, for rebuild.
struct IndexEntry {
  std::string_view entity;
  std::string_view body;
};

// Puts `entity` into the index with its folded `body`, replacing what was
// indexed for it, and writes `vector` when given. Stops at the first failure;
// the caller's transaction decides what stays (a refused vector leaves the new
// text row in place).
[[nodiscard]] std::expected<void, StoreFailure> index(Connection& db, std::string_view entity,
                                                      std::string_view body,
                                                      const std::optional<IndexVector>& vector);

// Takes `entity` out of both tables; an entity that is not indexed is success.
[[nodiscard]] std::expected<void, StoreFailure> revoke(Connection& db, std::string_view entity);

// The terms by which a search asks the text table: the query's words by
// their Russian stems (fold::terms with russian_stem), so that «ключах»
// finds «ключи»; fold::terms(query) when the stemmer cannot be loaded.
[[nodiscard]] std::vector<std::string> search_terms(std::string_view query);

// The fused hits for `query` (its search_terms) and, optionally, a query
// vector; at most clamp_limit(limit). A query without terms and without a
// vector gives no hits, not an error.
[[nodiscard]] std::expected<std::vector<IndexHit>, StoreFailure> search(
    Connection& db, std::string_view query, const std::optional<IndexVector>& vector,
    std::size_t limit);

// The entities whose bodies contain any of `terms`, best bm25 first, then by
// entity; at most 50. No terms: none, without a statement.
[[nodiscard]] std::expected<std::vector<std::string>, StoreFailure> text_candidates(
    Connection& db, std::span<const std::string> terms);

// Replaces the whole text index with `entries` (in order) and drops the stored
// vectors, all of them or only those of bindings other than `keep_binding`.
// The number of text rows inserted. Stops at the first failure; what was done
// stays in the caller's transaction.
[[nodiscard]] std::expected<std::uint64_t, StoreFailure> rebuild(
    Connection& db, std::optional<std::string_view> keep_binding,
    std::span<const IndexEntry> entries);

// rebuild as it was before the key table existed: the text rows alone,
// unkeyed. Only for a store that has no key table yet (the migration that
// first fills the index runs before the one that makes the key table and
// keys every row then).
[[nodiscard]] std::expected<std::uint64_t, StoreFailure> rebuild_unkeyed(
    Connection& db, std::optional<std::string_view> keep_binding,
    std::span<const IndexEntry> entries);

}  // namespace kova::sql::index
