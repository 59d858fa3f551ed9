/*
 * Reads one page of journal rows, newest first, and turns them into typed history entries.
 * read_page first copies the rows out of SQLite as plain text and then converts them with the
 * helpers above it, so a database failure ends the call before any entry is built. A row is
 * dropped if its state or identifier does not read, while an unreadable time or origin just leaves
 * its field empty.
 */
#include "kova/history/page.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::history::page {

namespace c = contracts;
using sql::mapped;

namespace {

// ?1 is the row limit and ?2 the cursor, where NULL switches the bound off; the strict comparison
// keeps the cursor's own row from appearing twice. The column order is the one read_page reads by
// number. json_type is NULL only if the path is absent, so a JSON null in the payload still counts
// as present and yields no capability, without falling back to the top-level one.
constexpr std::string_view kPageSql =
    "SELECT rowid,operation_id,"
    "CASE WHEN json_type(plan_json,'$.payload.capability') IS NOT NULL "
    "THEN json_extract(plan_json,'$.payload.capability') "
    "ELSE json_extract(plan_json,'$.capability') END,"
    "state,terminal_at,claimed_at,origin FROM operation_journal "
    "WHERE ?2 IS NULL OR rowid<?2 ORDER BY rowid DESC LIMIT ?1";

// The match is exact, case included: "Succeeded" gives nothing and so drops the row, whereas
// "unknown" is a state of its own.
std::optional<c::OperationState> state_of(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, c::OperationState>, 7> kWords = {{
      {"awaiting_confirmation", c::OperationState::AwaitingConfirmation},
      {"prepared", c::OperationState::Prepared},
      {"claimed", c::OperationState::Claimed},
      {"observed", c::OperationState::Observed},
      {"succeeded", c::OperationState::Succeeded},
      {"failed", c::OperationState::Failed},
      {"unknown", c::OperationState::Unknown},
  }};
  for (const auto& [text, state] : kWords) {
    if (text == word) return state;
  }
  return std::nullopt;
}

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// A NULL column and an unreadable time both give nothing. An offset is resolved to UTC:
// 12:00:00+03:00 becomes 09:00:00.
std::optional<c::Timestamp> instant_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto read = c::parse_rfc3339_strict(*text);
  if (!read) return std::nullopt;
  return read->utc;
}

struct Row {
  std::int64_t rowid = 0;
  std::string operation_id;
  std::optional<std::string> capability;
  std::string state;
  std::optional<std::string> terminal_at;
  std::optional<std::string> claimed_at;
  std::optional<std::string> origin;
};

}  // namespace

// Takes off the prefix or the braces, not both: braces after "urn:uuid:" leave 38 characters,
// which the length check refuses.
std::optional<c::Uuid> parse_any_uuid(std::string_view text) noexcept {
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  c::Uuid::Bytes bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skipping these four places leaves 32 digits of the 36 characters, so digit / 2 stays within
    // the 16 bytes.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_value(text[i]);
    if (value < 0) return std::nullopt;
    // An even digit fills the high half of its byte and an odd one the low half: "0f" gives 0x0f.
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] | (value << (digit % 2 ? 0 : 4)));
    ++digit;
  }
  return c::Uuid(bytes);
}

std::expected<OperationHistoryPage, sql::StoreFailure> read_page(
    sql::Connection& db, std::uint32_t limit, std::optional<std::int64_t> before) {
  // Also keeps the bound value positive, since SQLite takes a negative LIMIT as no limit.
  const std::uint32_t clamped = std::clamp<std::uint32_t>(limit, 1, kMaxPageEntries);
  sql::Statement statement = TRY(mapped(db.prepare(kPageSql)));
  TRY(mapped(statement.bind(static_cast<std::int64_t>(clamped), before)));
  std::vector<Row> rows;
  while (TRY(mapped(statement.step()))) {
    // Each column is read into its own member: an early return from inside
    // one braced initialiser would not destroy the members built before it.
    Row row;
    row.rowid = TRY(mapped(statement.column_int64(0)));
    row.operation_id = TRY(mapped(statement.column_text(1)));
    row.capability = TRY(mapped(statement.column_optional_text(2)));
    row.state = TRY(mapped(statement.column_text(3)));
    row.terminal_at = TRY(mapped(statement.column_optional_text(4)));
    row.claimed_at = TRY(mapped(statement.column_optional_text(5)));
    row.origin = TRY(mapped(statement.column_optional_text(6)));
    rows.push_back(std::move(row));
  }
  OperationHistoryPage page;
  page.entries.reserve(rows.size());
  std::int64_t last_rowid = 0;
  for (auto& row : rows) {
    const auto state = state_of(row.state);
    const auto id = parse_any_uuid(row.operation_id);
    if (!state || !id) continue;
    page.entries.push_back(OperationHistoryEntry{
        .operation_id = *id,
        .capability = std::move(row.capability),
        .state = *state,
        .terminal_at = instant_of(row.terminal_at),
        .claimed_at = instant_of(row.claimed_at),
        .origin = row.origin ? types::OperationOrigin::from_column(*row.origin) : std::nullopt});
    last_rowid = row.rowid;
  }
  if (page.entries.size() == clamped) page.next_before = last_rowid;
  return page;
}

}  // namespace kova::history::page
