// The saved conversation context: one opaque text per named slot with the
// time it was saved, so the conversation survives a restart. The daemon
// uses the slot "active". The caller holds the store lock for each call;
// nothing here opens a transaction.
//
//   TRY(conversation_storage::save(db, "active", record_text, now_ms));
//   auto saved = TRY(conversation_storage::load(db, "active"));   // none when never saved
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::conversation_storage {

inline constexpr std::size_t kMaxSlotBytes = 64;
inline constexpr std::size_t kMaxContextBytes = 65'536;

struct SavedContext {
  std::string text;
  std::int64_t updated_at_ms = 0;
  friend bool operator==(const SavedContext&, const SavedContext&) = default;
};

// The slot's text and time, none when the slot has no row. Invalid for a
// slot outside 1 to 64 bytes (nothing is read), InvalidInput for a stored
// text outside 1 to 65536 bytes; SQLite failures as map_sqlite_error makes
// them.
[[nodiscard]] std::expected<std::optional<SavedContext>, sql::StoreFailure> load(
    sql::Connection& db, std::string_view slot);

// Inserts the slot's row or replaces its text and time. Invalid, with
// nothing written, for a slot outside 1 to 64 bytes or a text outside 1 to
// 65536 bytes.
[[nodiscard]] std::expected<void, sql::StoreFailure> save(sql::Connection& db,
                                                          std::string_view slot,
                                                          std::string_view text,
                                                          std::int64_t updated_at_ms);

}  // namespace kova::conversation_storage
