/*
 * Decodes stored context grants and observations in two stages. The read functions copy the
 * columns of the current row by position into a raw struct and pass on the failures of the SQL
 * binding; the from_row functions then parse those raw texts into typed values and answer
 * `Invalid` for a text that does not parse. The caller's SELECT must therefore list its columns in
 * exactly the order read here. TRY leaves at the first failure, so a half-filled raw struct is
 * never returned.
 */
#include "kova/routine_storage/context_rows.h"

#include <utility>

#include "kova/base/hex.h"
#include "kova/base/try.h"
#include "kova/contracts/json/context.h"
#include "kova/json/api.h"
#include "kova/sql/statement.h"

namespace kova::routine_storage::context {
namespace {

namespace c = kova::contracts;
using sql::mapped;

// Shared by the helpers below, so a bad id, time, JSON text or name looks the same to the caller;
// which column failed is not reported.
constexpr StoreFailure kBadContextRow = StoreFailure::Invalid;

std::expected<c::Uuid, StoreFailure> context_uuid(std::string_view text) {
  const auto id = c::Uuid::parse_canonical(text);
  if (!id) return std::unexpected(kBadContextRow);
  return *id;
}

// Only the UTC instant of the parsed time is kept.
std::expected<c::Timestamp, StoreFailure> context_time(std::string_view text) {
  const auto parsed = c::parse_rfc3339_strict(text);
  if (!parsed) return std::unexpected(kBadContextRow);
  return parsed->utc;
}

// The parser's own error is dropped for `Invalid`, and the value is moved out of the local result
// instead of copied.
template <class T>
std::expected<T, StoreFailure> context_json(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return std::unexpected(kBadContextRow);
  return std::move(*value);
}

// Takes the result of a name lookup, where empty means an unknown name. Such a name fails the row
// and is not replaced by a default.
template <class T>
std::expected<T, StoreFailure> context_name(std::optional<T> value) {
  if (!value) return std::unexpected(kBadContextRow);
  return *value;
}

}  // namespace

// A stored integer past the 32 bits it is read into is the binding's range
// failure (unavailable), kept apart from the decoding of the row's texts.
std::expected<RawGrantRow, StoreFailure> read_grant_row(const sql::Statement& row) {
  RawGrantRow raw;
  raw.grant_id = TRY(mapped(row.column_text(0)));
  raw.revision = TRY(mapped(row.column_int<std::uint32_t>(1)));
  raw.consumer_json = TRY(mapped(row.column_text(2)));
  raw.source_json = TRY(mapped(row.column_text(3)));
  raw.data_kind = TRY(mapped(row.column_text(4)));
  raw.purpose = TRY(mapped(row.column_text(5)));
  raw.destination = TRY(mapped(row.column_text(6)));
  raw.byte_limit = TRY(mapped(row.column_int<std::uint32_t>(7)));
  raw.issued_at = TRY(mapped(row.column_text(8)));
  raw.expires_at = TRY(mapped(row.column_text(9)));
  // NULL is a grant that was not revoked and stays an empty optional; it is not a failure.
  raw.revoked_at = TRY(mapped(row.column_optional_text(10)));
  return raw;
}

std::expected<cx::ContextGrant, StoreFailure> context_grant_from_row(const RawGrantRow& row) {
  const c::Uuid grant_id = TRY(context_uuid(row.grant_id));
  cx::ContextConsumer consumer = TRY(context_json<cx::ContextConsumer>(row.consumer_json));
  cx::ObservationSource source = TRY(context_json<cx::ObservationSource>(row.source_json));
  const cx::DataKind data_kind = TRY(context_name(cx::data_kind_from_name(row.data_kind)));
  const cx::ContextPurpose purpose = TRY(context_name(cx::purpose_from_name(row.purpose)));
  const cx::ContextDestination destination =
      TRY(context_name(cx::destination_from_name(row.destination)));
  const c::Timestamp issued_at = TRY(context_time(row.issued_at));
  const c::Timestamp expires_at = TRY(context_time(row.expires_at));
  std::optional<c::Timestamp> revoked_at;
  // A revoked grant still decodes: the time is handed on in the grant, and only a revocation time
  // that does not parse is `Invalid`.
  if (row.revoked_at) revoked_at = TRY(context_time(*row.revoked_at));
  return cx::ContextGrant::from_stored(grant_id, row.revision, std::move(consumer),
                                       std::move(source), data_kind, purpose, destination,
                                       row.byte_limit, issued_at, expires_at, revoked_at);
}

std::expected<RawObservationRow, StoreFailure> read_observation_row(const sql::Statement& row) {
  RawObservationRow raw;
  raw.observation_id = TRY(mapped(row.column_text(0)));
  raw.grant_id = TRY(mapped(row.column_text(1)));
  raw.grant_revision = TRY(mapped(row.column_int<std::uint32_t>(2)));
  raw.source_json = TRY(mapped(row.column_text(3)));
  raw.captured_at = TRY(mapped(row.column_text(4)));
  raw.fresh_until = TRY(mapped(row.column_text(5)));
  raw.content_digest = TRY(mapped(row.column_text(6)));
  // Read at full width because only zero or not zero matters later: 0 becomes false, while 1 or
  // any other value becomes true in context_observation_from_row.
  raw.truncated = TRY(mapped(row.column_int64(7)));
  raw.linked_operation = TRY(mapped(row.column_optional_text(8)));
  raw.linked_intent = TRY(mapped(row.column_optional_text(9)));
  raw.reading_method = TRY(mapped(row.column_optional_text(10)));
  return raw;
}

std::expected<cx::ObservationRecord, StoreFailure> context_observation_from_row(
    const RawObservationRow& row) {
  const c::Uuid observation_id = TRY(context_uuid(row.observation_id));
  const c::Uuid grant_id = TRY(context_uuid(row.grant_id));
  cx::ObservationSource source = TRY(context_json<cx::ObservationSource>(row.source_json));
  const c::Timestamp captured_at = TRY(context_time(row.captured_at));
  const c::Timestamp fresh_until = TRY(context_time(row.fresh_until));
  // A NULL method reads as WindowText, but a name that is present and unknown is `Invalid`. The
  // two cases must stay apart, or a damaged name would pass as a window text reading.
  const cx::ReadingMethod reading_method =
      row.reading_method ? TRY(context_name(cx::reading_method_from_name(*row.reading_method)))
                         : cx::ReadingMethod::WindowText;
  // The digest is stored as hexadecimal text, two digits to a byte, so 32 bytes take 64 digits;
  // upper and lower case are both accepted.
  const auto digest = base::hex_decode_fixed<32>(row.content_digest, base::HexCase::Any);
  if (!digest) return std::unexpected(kBadContextRow);
  std::optional<c::Uuid> linked_operation;
  std::optional<c::Uuid> linked_intent;
  // Each link is decoded on its own, so a row with an operation but no intent, or the reverse, is
  // accepted here.
  if (row.linked_operation) linked_operation = TRY(context_uuid(*row.linked_operation));
  if (row.linked_intent) linked_intent = TRY(context_uuid(*row.linked_intent));
  // The values go in by position. Neighbours such as the two leading ids, the two times and the
  // two links share a type, so a swapped pair would still compile and give a wrong record.
  cx::ObservationRecord record{observation_id,    grant_id,           row.grant_revision,
                               std::move(source), captured_at,        fresh_until,
                               *digest,           row.truncated != 0, linked_operation,
                               linked_intent,     reading_method};
  return record;
}

}  // namespace kova::routine_storage::context
