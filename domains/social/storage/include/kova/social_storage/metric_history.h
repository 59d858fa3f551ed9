// The social metric history: per account and resource, a bounded and
// expiring series of metric readings taken through a platform's API under a
// context grant, in the table social_metric_history (one row per retained
// observation, never updated, kept 29 days from its capture, the newest 4096
// rows of the whole table).
//
// Both operations run on the store's connection, which the caller holds
// exclusively for the call (the store calls them under its connection
// lock). Every time they write, bind or compare is UTC text with exactly
// three fractional digits, cut, and "Z", so text order is time order.
//
//   TRY(retain::retain(db, stored_record, observation, snapshot, now));
//   std::vector<Snapshot> newest_first = TRY(history::history(db, account, resource, now));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/social.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::social_storage {

inline constexpr std::int64_t kFreshnessSeconds = 60;
inline constexpr std::int64_t kRetentionSeconds = 2'505'600;  // 29 days
inline constexpr std::int64_t kRowCap = 4096;
inline constexpr std::size_t kHistoryPage = 128;
inline constexpr std::size_t kMaxStoredReadingBytes = 8192;
inline constexpr std::size_t kMaxReadReadingBytes = 65536;

namespace retain {

// Stores the reading `snapshot`, which `observation`'s payload holds, when
// the store holds that observation unchanged (`stored`, its row's record;
// none without a row), it is an untruncated social-API reading of that very
// account and resource, the reading is at most 60 s old and not ahead of
// `now`, and an unrevoked grant for social statistics, read locally for a
// summary, covers the observation at `now`. In one "BEGIN IMMEDIATE"
// transaction it checks the grant, prunes expired rows, inserts (a repeated
// observation keeps its first row) and caps the table; any failure rolls all
// of it back. Refusals are `Invalid` (before any statement for the input
// checks); failed statements give their mapped failure.
[[nodiscard]] std::expected<void, sql::StoreFailure> retain(
    sql::Connection& connection, const std::optional<contracts::context::ObservationRecord>& stored,
    const contracts::context::Observation& observation, const contracts::social::Snapshot& snapshot,
    contracts::Timestamp now);

}  // namespace retain

namespace history {

// The readings of `account` and `resource`, newest capture first (ties by
// the larger observation id), at most 128, after pruning the expired rows of
// the whole table (the pruning stands even when the read then fails). Every
// row is checked again against its observation: a row that fails makes the
// whole read `Invalid`; a column of another type (a NULL reading method) or
// a failed statement gives the mapped failure. A row captured after `now`
// (a reading taken just after the caller read its clock, or a clock set
// back) is listed like any other, within the same 128.
[[nodiscard]] std::expected<std::vector<contracts::social::Snapshot>, sql::StoreFailure> history(
    sql::Connection& connection, const contracts::social::Account& account,
    std::string_view resource, contracts::Timestamp now);

}  // namespace history

}  // namespace kova::social_storage
