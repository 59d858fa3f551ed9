// The start-up check that the linked SQLite has what the store relies on.
//
//   if (auto ok = probe_sqlite_features(); !ok) {
//     log(ok.error().message);          // names the missing facility
//     return std::unexpected(ok.error().failure);   // the store is unavailable
//   }
//
// Each facility is tried in a private in-memory database, so the probe never
// touches a store file. A library without one of them would otherwise fail
// late, in the middle of a migration or a search, with a failure that looks
// like damaged data.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {

enum class SqliteFeature : std::uint8_t {
  StrictTables,
  Fts5Trigram,    // FTS5 with the "trigram" tokenizer (substring matching) and bm25
  Fts5Unicode61,  // FTS5 with the "unicode61" tokenizer
  JsonFunctions,  // json_valid, json_extract, json_type
};

// One facility and how to try it: `setup` runs as a batch, then `probe` must
// give exactly one row whose only column is the integer 1.
struct FeatureCheck {
  SqliteFeature feature;
  std::string_view description;  // what is missing, for the message
  std::string_view setup;
  std::string_view probe;
};

struct MissingFeature {
  SqliteFeature feature;
  // Always Unavailable: the store cannot work with this library at all.
  StoreFailure failure = StoreFailure::Unavailable;
  // "SQLite 3.40.1 lacks FTS5 with the trigram tokenizer: no such tokenizer: trigram"
  std::string message;
};

// The checks that probe_sqlite_features runs, one per SqliteFeature.
[[nodiscard]] std::span<const FeatureCheck> sqlite_feature_checks() noexcept;

// Runs `checks` in order in a fresh private in-memory database; the first that
// fails is reported.
[[nodiscard]] std::expected<void, MissingFeature> probe_sqlite_features(
    std::span<const FeatureCheck> checks = sqlite_feature_checks());

}  // namespace kova::sql
