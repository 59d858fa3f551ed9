// The rows of `context_grants` and `context_observations` as every reader of
// those tables takes them: the raw columns in table order, and the decoders
// that turn them into the contract values and refuse damaged data. The store
// and the web search claim both read grants through these.
//
//   RawGrantRow raw = TRY(read_grant_row(select));   // the eleven columns
//   ContextGrant grant = TRY(context_grant_from_row(raw));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/context.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Statement;
}  // namespace kova::sql

namespace kova::routine_storage::context {

using sql::StoreFailure;
namespace cx = kova::contracts::context;

// The eleven columns of `context_grants` in table order.
struct RawGrantRow {
  std::string grant_id;
  std::uint32_t revision = 0;
  std::string consumer_json;
  std::string source_json;
  std::string data_kind;
  std::string purpose;
  std::string destination;
  std::uint32_t byte_limit = 0;
  std::string issued_at;
  std::string expires_at;
  std::optional<std::string> revoked_at;
};
inline constexpr std::string_view kGrantColumns =
    "grant_id, revision, consumer_json, source_json, data_kind, purpose, destination, "
    "byte_limit, issued_at, expires_at, revoked_at";
// A revision or byte limit outside 32 bits is the binding's range failure
// (`Unavailable`).
[[nodiscard]] std::expected<RawGrantRow, StoreFailure> read_grant_row(const sql::Statement& row);
// `Invalid` at the first column that does not decode.
[[nodiscard]] std::expected<cx::ContextGrant, StoreFailure> context_grant_from_row(
    const RawGrantRow& row);

// The eleven columns of `context_observations` in table order.
struct RawObservationRow {
  std::string observation_id;
  std::string grant_id;
  std::uint32_t grant_revision = 0;
  std::string source_json;
  std::string captured_at;
  std::string fresh_until;
  std::string content_digest;
  std::int64_t truncated = 0;
  std::optional<std::string> linked_operation;
  std::optional<std::string> linked_intent;
  std::optional<std::string> reading_method;
};
inline constexpr std::string_view kObservationColumns =
    "observation_id, grant_id, grant_revision, source_json, captured_at, fresh_until, "
    "content_digest, truncated, linked_operation, linked_intent, reading_method";
[[nodiscard]] std::expected<RawObservationRow, StoreFailure> read_observation_row(
    const sql::Statement& row);
// A NULL reading method (rows from before the column) reads as WindowText;
// digest digits of either case are accepted. `Invalid` otherwise.
[[nodiscard]] std::expected<cx::ObservationRecord, StoreFailure> context_observation_from_row(
    const RawObservationRow& row);

}  // namespace kova::routine_storage::context
