// Pages of the operation history read from the operation journal, newest
// first. The caller holds the store lock around the call.
//
//   auto first = TRY(history::page::read_page(db, 64, std::nullopt));
//   auto next = TRY(history::page::read_page(db, 64, first.next_before));   // when present
//
// Rows whose state word or identifier does not read are skipped; a time or
// origin that does not read only loses that field.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/sql/error.h"
#include "kova/types/origin.h"

namespace kova::sql {
class Connection;
}

namespace kova::history {

inline constexpr std::uint32_t kMaxPageEntries = 64;

struct OperationHistoryEntry {
  contracts::Uuid operation_id;
  std::optional<std::string> capability;  // the plan's capability identifier
  contracts::OperationState state = contracts::OperationState::Unknown;
  std::optional<contracts::Timestamp> terminal_at;
  std::optional<contracts::Timestamp> claimed_at;
  std::optional<types::OperationOrigin> origin;
  friend bool operator==(const OperationHistoryEntry&, const OperationHistoryEntry&) = default;
};

struct OperationHistoryPage {
  std::vector<OperationHistoryEntry> entries;  // newest first
  std::optional<std::int64_t> next_before;     // the next page's cursor, only on a full page
  friend bool operator==(const OperationHistoryPage&, const OperationHistoryPage&) = default;
};

}  // namespace kova::history

namespace kova::history::page {

// Up to `limit` entries (0 reads as 1, above 64 as 64) of the journal rows
// below the row number `before` (all rows without one), newest first. SQLite
// failures, a column of another type included, as map_sqlite_error makes them.
[[nodiscard]] std::expected<OperationHistoryPage, sql::StoreFailure> read_page(
    sql::Connection& db, std::uint32_t limit, std::optional<std::int64_t> before);

// The identifier in any usual text form: 32 hexadecimal digits, the
// hyphenated 36 characters, that inside braces or after "urn:uuid:"; digits
// in either case.
[[nodiscard]] std::optional<contracts::Uuid> parse_any_uuid(std::string_view text) noexcept;

}  // namespace kova::history::page
