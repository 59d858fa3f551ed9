/*
 * Stores one conversation_context row per slot through prepared statements. Both calls check their
 * arguments before touching the database, and load checks the stored text again, because the
 * table's own limit is looser than the one here. A failing SQLite step ends the call with its
 * mapped error.
 */
#include "kova/conversation_storage/context.h"

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::conversation_storage {

using sql::mapped;
using sql::StoreFailure;

namespace {

bool slot_fits(std::string_view slot) {
  return !slot.empty() && slot.size() <= kMaxSlotBytes;
}

// size() counts bytes: 40,000 two-byte characters are 80,000 bytes and are refused here, although
// the table's CHECK counts 40,000 characters and would take them.
bool text_fits(std::string_view text) {
  return !text.empty() && text.size() <= kMaxContextBytes;
}

}  // namespace

std::expected<std::optional<SavedContext>, StoreFailure> load(sql::Connection& db,
                                                              std::string_view slot) {
  if (!slot_fits(slot)) return std::unexpected(StoreFailure::Invalid);
  sql::Statement statement = TRY(
      mapped(db.prepare("SELECT history,updated_at_ms FROM conversation_context WHERE slot=?1")));
  TRY(mapped(statement.bind(slot)));
  if (!TRY(mapped(statement.step()))) return std::nullopt;
  SavedContext saved;
  saved.text = TRY(mapped(statement.column_text(0)));
  saved.updated_at_ms = TRY(mapped(statement.column_int64(1)));
  if (!text_fits(saved.text)) return std::unexpected(StoreFailure::InvalidInput);
  return saved;
}

std::expected<void, StoreFailure> save(sql::Connection& db, std::string_view slot,
                                       std::string_view text, std::int64_t updated_at_ms) {
  if (!slot_fits(slot) || !text_fits(text)) return std::unexpected(StoreFailure::Invalid);
  // A conflict on slot, the primary key, turns the insert into an update of that row, so no lookup
  // is needed first.
  sql::Statement statement = TRY(mapped(
      db.prepare("INSERT INTO conversation_context(slot,history,updated_at_ms) VALUES(?1,?2,?3) "
                 "ON CONFLICT(slot) DO UPDATE SET history=excluded.history,"
                 "updated_at_ms=excluded.updated_at_ms")));
  TRY(mapped(statement.bind(slot, text, updated_at_ms)));
  TRY(mapped(statement.step_done()));
  return {};
}

}  // namespace kova::conversation_storage
