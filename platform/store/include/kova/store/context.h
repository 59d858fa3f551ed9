// Context grants and observation records as the store keeps them: the row
// readers and decoders of `context_grants` and `context_observations`, the
// digest text codec, and the outcomes of recording an observation against a
// workflow run's budget (8 observations, 262144 bytes). The SqliteStore
// methods that use them are declared in sqlite_store.h.
//
//   RawGrantRow raw = TRY(read_grant_row(select));   // the eleven columns
//   ContextGrant grant = TRY(context_grant_from_row(raw));
//
// Consumers and sources are stored as their compact JSON texts and found
// by that exact text, so the writers must give equal values equal bytes.
// A stored grant is returned as stored: it is not judged again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/context.h"
#include "kova/routine_storage/context_rows.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
class Statement;
}  // namespace kova::sql

namespace kova::store::context {

using sql::StoreFailure;
namespace cx = kova::contracts::context;

inline constexpr std::int64_t kRunObservationLimit = 8;
inline constexpr std::int64_t kRunByteLimit = 262144;

enum class RunObservationOutcome : std::uint8_t { Recorded, AlreadyRecorded, OverBudget };

// What a workflow run has observed so far.
struct RunUsage {
  std::int64_t observation_count = 0;
  std::int64_t observation_bytes = 0;
  friend bool operator==(const RunUsage&, const RunUsage&) = default;
};

// 64 lower-case hexadecimal digits, high half of each byte first.
[[nodiscard]] std::string digest_to_hex(const cx::Sha256Bytes& digest);

// The JSON texts of the consumer_json and source_json columns; a writer
// failure is `InvalidInput`.
[[nodiscard]] std::expected<std::string, StoreFailure> consumer_text(
    const cx::ContextConsumer& consumer);
[[nodiscard]] std::expected<std::string, StoreFailure> source_text(
    const cx::ObservationSource& source);

// The row codecs of the two tables, shared with the other readers of grants.
using routine_storage::context::context_grant_from_row;
using routine_storage::context::context_observation_from_row;
using routine_storage::context::kGrantColumns;
using routine_storage::context::kObservationColumns;
using routine_storage::context::RawGrantRow;
using routine_storage::context::RawObservationRow;
using routine_storage::context::read_grant_row;
using routine_storage::context::read_observation_row;

}  // namespace kova::store::context
