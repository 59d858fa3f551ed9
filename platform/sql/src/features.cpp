/*
 * Finds out whether the linked SQLite can do what the store needs by using each feature rather
 * than by comparing version numbers. A check is a pair of SQL texts: a setup batch and a probe
 * query that must give one row holding the integer 1. The probes run in order on one private
 * in-memory database, and the first that fails ends the run with a message naming the library
 * version and the feature.
 */
#include "kova/sql/features.h"

#include <sqlite3.h>

#include <array>

#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::sql {
namespace {

// The checks share one connection, so each setup needs a table name of its own. The trigram probe
// looks for упил inside купил, which only a substring match finds, and wants a negative bm25
// because FTS5 scores better matches lower. The unicode61 probe finds Купил by купил, which needs
// case folding beyond ASCII.
constexpr std::array<FeatureCheck, 4> kChecks{{
    {SqliteFeature::StrictTables, "STRICT tables",
     "CREATE TABLE probe_strict (n INTEGER NOT NULL) STRICT;",
     // An older library reads STRICT as the name of a table option it does not
     // know and fails the CREATE; a newer one records it.
     "SELECT strict = 1 FROM pragma_table_list WHERE schema = 'main' AND name = 'probe_strict'"},
    {SqliteFeature::Fts5Trigram, "FTS5 with the trigram tokenizer and bm25",
     "CREATE VIRTUAL TABLE probe_trigram USING fts5(body, tokenize='trigram');"
     "INSERT INTO probe_trigram (body) VALUES ('купил елку');",
     "SELECT bm25(probe_trigram) < 0 FROM probe_trigram WHERE probe_trigram MATCH '\"упил\"'"},
    {SqliteFeature::Fts5Unicode61, "FTS5 with the unicode61 tokenizer",
     "CREATE VIRTUAL TABLE probe_unicode61 USING fts5(body, tokenize='unicode61');"
     "INSERT INTO probe_unicode61 (body) VALUES ('Купил ёлку');",
     "SELECT count(*) = 1 FROM probe_unicode61 WHERE probe_unicode61 MATCH 'купил'"},
    {SqliteFeature::JsonFunctions, "the JSON functions json_valid, json_extract and json_type", "",
     "SELECT json_valid('{\"a\":[1]}') = 1 AND json_extract('{\"a\":[1]}', '$.a[0]') = 1 "
     "AND json_type('{\"a\":[1]}', '$.a') = 'array'"},
}};

MissingFeature missing(const FeatureCheck& check, std::string_view detail) {
  std::string message = "SQLite ";
  message += sqlite3_libversion();
  message += " lacks ";
  message += check.description;
  if (!detail.empty()) {
    message += ": ";
    message += detail;
  }
  return MissingFeature{check.feature, StoreFailure::Unavailable, std::move(message)};
}

// Runs setup, then probe, and returns the text of the first error. A MATCH that finds nothing
// gives no row and so fails in step_row, while a count or comparison that comes out false gives 0
// and fails the test for 1.
std::expected<void, std::string> try_check(Connection& db, const FeatureCheck& check) {
  if (auto ok = db.execute_batch(check.setup); !ok) return std::unexpected(ok.error().message);
  auto statement = db.prepare(check.probe);
  if (!statement) return std::unexpected(statement.error().message);
  if (auto row = statement->step_row(); !row) return std::unexpected(row.error().message);
  auto value = statement->column_int64(0);
  if (!value) return std::unexpected(value.error().message);
  if (*value != 1) return std::unexpected(std::string("it does not behave as expected"));
  // A second row is a failure too.
  if (auto done = statement->step_done(); !done) return std::unexpected(done.error().message);
  return {};
}

}  // namespace

std::span<const FeatureCheck> sqlite_feature_checks() noexcept {
  return kChecks;
}

std::expected<void, MissingFeature> probe_sqlite_features(std::span<const FeatureCheck> checks) {
  auto db = Connection::open_in_memory();
  if (!db) {
    // No check has run yet, but the result must name some feature; the message carries the real
    // cause.
    MissingFeature failed{SqliteFeature::StrictTables, StoreFailure::Unavailable,
                          "SQLite cannot open a private in-memory database: " + db.error().message};
    return std::unexpected(std::move(failed));
  }
  for (const FeatureCheck& check : checks) {
    if (auto ok = try_check(*db, check); !ok) return std::unexpected(missing(check, ok.error()));
  }
  return {};
}

}  // namespace kova::sql
