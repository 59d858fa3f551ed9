// The text forms of the operation journal's columns, and their readers.
//
//   std::string token = claim_token_text(claim);          // 32 lower-case hex digits
//   std::string at = column_time_text(now);               // "2026-03-01T12:00:00.500+00:00"
//   Timestamp t = TRY(read_column_time(text));            // only the exact text written
//   Plan plan = TRY(read_column<Plan>(plan_json));
//
// Every reader trusts nothing: a text that does not read as its value, or a
// time or confirmation text that is not byte for byte what the writer makes,
// is `Invalid`.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/operation.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/sql/error.h"

namespace kova::contracts::day {
struct Evidence;
}  // namespace kova::contracts::day

namespace kova::store::journal {

using sql::StoreFailure;

// The token as exactly 32 lower-case hexadecimal digits, zero-padded.
[[nodiscard]] std::string claim_token_text(const engine::ClaimToken& token);

// An unsigned base-16 number of at most 128 bits: an optional leading "+",
// then digits and letters a-f in either case. Anything else is `Invalid`.
[[nodiscard]] std::expected<engine::ClaimToken, StoreFailure> read_claim_token(
    std::string_view text);

// RFC 3339 in UTC with the offset "+00:00", seconds always, and a fraction
// of 3, 6 or 9 digits only when the sub-second part is not zero.
[[nodiscard]] std::string column_time_text(contracts::Timestamp at);

// The instant of a column time text; any text other than exactly what
// column_time_text writes for it is `Invalid`.
[[nodiscard]] std::expected<contracts::Timestamp, StoreFailure> read_column_time(
    std::string_view text);

// The recovery pages' query: the rowids of the unfinished operations in
// (?1, ?2], in rowid order, read from the partial index of unfinished rows
// alone; it does not prepare on a store without that index.
[[nodiscard]] std::string_view unfinished_rows_sql();

namespace detail {
// This thread's buffer for writing a column value back, reused by each read.
[[nodiscard]] std::string& written_back();

// Whether the writer makes exactly `text` of `value`.
template <class T>
[[nodiscard]] bool writes_as(const T& value, std::string_view text) {
  std::string& written = written_back();
  written.clear();
  json::JsonWriter writer(written);
  json::encode(writer, value);
  return written == text;
}
}  // namespace detail

// A whole column text read as one T; any refusal is `Invalid`. The store's
// columns hold the text its writer made, so the envelopes in it are first
// read straight from the text (contracts::EnvelopeTextReads); that value
// stands when the writer makes the very same text of it: shown while
// reading (json::CanonicalCheck), else by writing the value back. Any other
// text, and any text the straight read refuses, is read again with the
// strict reads, which decide. `written` tells whether the text was shown to
// be the writer's very text of the value given; false says nothing.
template <class T>
[[nodiscard]] std::expected<T, StoreFailure> read_column_noting_written(std::string_view text,
                                                                        bool& written) {
  written = false;
  {
    const contracts::EnvelopeTextReads straight;
    const json::CanonicalCheck written_form;
    auto value = json::from_text<T>(text);
    if (value) {
      if (written_form.canonical() || detail::writes_as(*value, text)) {
        written = true;
        return std::move(*value);
      }
    }
  }
  auto value = json::from_text<T>(text);
  if (!value) return std::unexpected(StoreFailure::Invalid);
  return std::move(*value);
}

// The same, for a reader that has no use for `written`.
template <class T>
[[nodiscard]] std::expected<T, StoreFailure> read_column(std::string_view text) {
  bool written = false;
  return read_column_noting_written<T>(text, written);
}

// Whether `text` is byte for byte the projection column the writer makes of
// the proof that `evidence` gives (contracts::day::Evidence::proof_projection,
// as a contracts::Projection), told from `evidence_text`, which must be the
// writer's very text of `evidence`, without writing the proof. False for an
// evidence that gives no proof, or one of a form this does not know.
[[nodiscard]] bool is_written_proof(const contracts::day::Evidence& evidence,
                                    std::string_view evidence_text, std::string_view text);

// A column text that another check of the same pass reads with
// read_column, which refuses it unless it is the writer's text: the value
// read_column gives for the writer's text, without writing it back. Any
// other text fails that check, so the value read here for it decides
// nothing; a text the straight read refuses is read with the strict reads,
// as read_column does.
template <class T>
[[nodiscard]] std::expected<T, StoreFailure> read_column_read_elsewhere(std::string_view text) {
  {
    const contracts::EnvelopeTextReads straight;
    auto value = json::from_text<T>(text);
    if (value) return std::move(*value);
  }
  auto value = json::from_text<T>(text);
  if (!value) return std::unexpected(StoreFailure::Invalid);
  return std::move(*value);
}

// The plan column. A day task's creation in the writer's layout is read
// straight, each field from its own text, where that text is the writer's
// own of the field's value and the field's reader would take it:
//   {"kind":"dayTaskCreate","payload":{"operationId":"<id>","planId":"<id>",
//    "intentId":"<id>","capability":"day.task.create","taskId":"<id>",
//    "dayId":"<date>","title":"<text>","dueAt":<time or null>,"risk":"<name>",
//    "confirmation":"<name>","plannedAt":"<time>"}}
// The whole text is then the writer's text of the plan so read, and
// `written` is true. Any other text is read as read_column_noting_written
// reads it, which decides: the same value, or `Invalid`.
[[nodiscard]] std::expected<contracts::Plan, StoreFailure> read_plan_column(std::string_view text,
                                                                            bool& written);

// The evidence column. A day task's creation in the writer's layout is read
// straight, each field from its own text, where that text is the writer's
// own of the field's value and the field's reader would take it:
//   {"kind":"dayTaskCreated","payload":{"evidenceId":"<id>","operationId":"<id>",
//    "effectId":"<id>","observedAt":"<time>","before":null,"after":<task>,
//    "dayRevision":<n>}}
// with the task's fields from "taskId" to "dueFiredAt" and none after them.
// The whole text is then the writer's text of the evidence so read, and
// `written` is true. Any other text is read as read_column_noting_written
// reads it, which decides: the same value, or `Invalid`.
[[nodiscard]] std::expected<contracts::Evidence, StoreFailure> read_evidence_column(
    std::string_view text, bool& written);

// The prepared-effect column of a row whose plan is `plan`. The writer
// prepares the effect that `core` makes of the plan, under the plan's
// identifiers, capability, risk and confirmation, and a day effect holds the
// very fields its plan holds of its own, written alike; only the effect's
// identifier and its preparation time are its own. So when `plan_text` is
// the writer's very text of a day plan, the column is held against it:
//   plan:    {"kind":K,"payload":{I,"intentId":..,C,O,R,"plannedAt":..}}
//   effect:  {"effectId":"<id>",I,C,R,"preparedAt":"<time>","effect":{"kind":K,"payload":{O}}}
// and when it is that text, it is the writer's text of that prepared effect,
// which reads back as that value, so it is not read. Any other text (and
// every text beside another plan) is read as read_column reads it, which
// decides: the same value, or `Invalid`.
[[nodiscard]] std::expected<contracts::PreparedEffect, StoreFailure> read_prepared_column(
    std::string_view text, const contracts::Plan& plan,
    const std::optional<std::string_view>& plan_text, const engine::CoreServices& core);

// As above; `from_plan` is true when the value was made from `plan` (its
// identifiers, capability, risk and confirmation the plan's, its effect
// `core`'s of the plan), the text held against the plan's.
[[nodiscard]] std::expected<contracts::PreparedEffect, StoreFailure> read_prepared_column(
    std::string_view text, const contracts::Plan& plan,
    const std::optional<std::string_view>& plan_text, const engine::CoreServices& core,
    bool& from_plan);

// The receipt column. The writer's layout is read straight, each field from
// its own text, where that text is the writer's own of the field's value:
//   {"receiptId":"<id>","operationId":"<id>","effectId":"<id>","capability":"<id>",
//    "outcome":"<name>","verification":"<name>","observed":<entity or null>,
//    "error":null,"createdAt":"<time>"}
// The whole text is then the writer's text of the receipt so read, which
// reads back as that value. Any other text (an error among them) is read as
// read_column reads it, which decides: the same value, or `Invalid`.
[[nodiscard]] std::expected<contracts::Receipt, StoreFailure> read_receipt_column(
    std::string_view text);

// The confirmation column: it must read and be exactly the text that the
// writer makes of what it read, else `Invalid`.
[[nodiscard]] std::expected<contracts::ConfirmationProjection, StoreFailure>
read_confirmation_column(std::string_view text);

// The compact JSON text of a column value.
template <class T>
[[nodiscard]] std::string column_text(const T& value) {
  return json::to_json(value);
}

// The column text of a journal state ("awaiting_confirmation", ...); none
// for the states that are never stored ("received", "planned").
[[nodiscard]] std::string_view state_text(contracts::OperationState state) noexcept;
// The state of a column text; any other text is `Invalid`, as are the
// texts of states that are never stored.
[[nodiscard]] std::expected<contracts::OperationState, StoreFailure> read_state(
    std::string_view text);

// The port's failure for a store failure, through the store's table of
// failure kinds (kova/sql/vocabulary.h): `InvalidInput` and `Invalid` become
// `Integrity`, the rest keep their name.
[[nodiscard]] engine::JournalFailure to_journal_failure(StoreFailure failure) noexcept;

}  // namespace kova::store::journal
