// Reading an operation journal row back into a record, trusting nothing.
//
//   std::optional<JournalRecord> record = TRY(journal::read_record_optional(db, id, core));
//
// Every column is parsed, the confirmation and time texts must be exactly
// what the store writes, the parts of the record must fit its state and
// each other, its times must tell one consistent story, and the rows the
// operation wrote must agree with it. Any breach is `Invalid`; nothing is
// repaired. The reader runs inside whatever transaction its caller holds,
// and the caller holds the store's mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
class Statement;
}  // namespace kova::sql

namespace kova::store::journal {

using contracts::OperationId;
using contracts::Timestamp;
using engine::JournalRecord;
using sql::Connection;
using sql::StoreFailure;

// The core services of the process: the planner whose effects the journal
// admits and reads back.
[[nodiscard]] const engine::CoreServices& system_core();

// The columns of one row as stored, in the reader's select order. The texts
// are views: of the statement's column memory for a row read_row_columns
// read, valid while that row is current (until the statement steps, resets
// or ends), or of the texts another owner keeps.
struct RowColumns {
  std::string_view operation_id;
  std::string_view intent_id;
  std::string_view plan_json;
  std::string_view effect_json;
  std::string_view state;
  std::optional<std::string_view> confirmation_json;
  std::optional<std::string_view> claim_token;
  std::optional<std::string_view> evidence_json;
  std::optional<std::string_view> receipt_json;
  std::optional<std::string_view> projection_json;
  std::optional<std::string_view> claimed_at;
  std::optional<std::string_view> observed_at;
  std::optional<std::string_view> terminal_at;
};

// The select list that read_row_columns reads, in its order.
inline constexpr std::string_view kRowColumns =
    "operation_id, intent_id, plan_json, effect_json, state, confirmation_json, claim_token, "
    "evidence_json, receipt_json, projection_json, claimed_at, observed_at, terminal_at";

// The current row of `statement`, whose first columns are kRowColumns, as
// views of its column memory.
[[nodiscard]] std::expected<RowColumns, StoreFailure> read_row_columns(
    const sql::Statement& statement);

struct JournalTimes {
  std::optional<Timestamp> claimed_at;
  std::optional<Timestamp> observed_at;
  std::optional<Timestamp> terminal_at;
};

// The record of a row without its domain binding: every column parsed, the
// identifiers agreeing with `operation_id`, the parts fitting the state and
// each other, the times canonical and in order.
[[nodiscard]] std::expected<JournalRecord, StoreFailure> decode_row(
    const RowColumns& row, const OperationId& operation_id, const engine::CoreServices& core);
// The same, telling as well whether the evidence column is the writer's own
// text of the record's evidence.
[[nodiscard]] std::expected<JournalRecord, StoreFailure> decode_row(
    const RowColumns& row, const OperationId& operation_id, const engine::CoreServices& core,
    bool& evidence_written);

// The record of a row that a program older than the version tables wrote:
// as decode_row, but the evidence and projection are read with the task
// storage's legacy decoders (day-task creations only), the evidence is held
// against the prepared creation in its earlier form, and a success's day
// projection against the evidence's day. An empty `intent_id` stands for a
// journal without that column.
[[nodiscard]] std::expected<JournalRecord, StoreFailure> decode_legacy_row(
    const RowColumns& row, const OperationId& operation_id, const engine::CoreServices& core);

// The legacy tables agree with a record from decode_legacy_row: its task's
// legacy row is the operation's, and a success's day lists exactly the
// tasks the legacy rows hold.
[[nodiscard]] std::expected<void, StoreFailure> check_legacy_binding(Connection& db,
                                                                     const JournalRecord& record);

// The rows the operation wrote agree with its record; records without
// evidence, and families whose rows live outside the store, pass.
[[nodiscard]] std::expected<void, StoreFailure> check_domain_binding(Connection& db,
                                                                     const JournalRecord& record);

// The record of `operation_id`; none without a row.
[[nodiscard]] std::expected<std::optional<JournalRecord>, StoreFailure> read_record_optional(
    Connection& db, const OperationId& operation_id, const engine::CoreServices& core);
// The same; `NotFound` without a row.
[[nodiscard]] std::expected<JournalRecord, StoreFailure> read_record(
    Connection& db, const OperationId& operation_id, const engine::CoreServices& core);

// A record as read_record reads and checks it, with the row's claim,
// observation and terminal times from the same read.
struct StoredRecord {
  JournalRecord record;
  JournalTimes times;
};
// The same read as read_record; `NotFound` without a row.
[[nodiscard]] std::expected<StoredRecord, StoreFailure> read_stored_record(
    Connection& db, const OperationId& operation_id, const engine::CoreServices& core);

// The texts of the row a write stores for a record at its times, each
// column in the store's form, made once: the check before the write reads
// them back and the write binds the same texts.
struct WrittenRow {
  std::string operation_id;
  std::string intent_id;
  std::string plan_json;
  std::string effect_json;
  std::string_view state;
  std::optional<std::string> confirmation_json;
  std::optional<std::string> claim_token;
  std::optional<std::string> evidence_json;
  std::optional<std::string> receipt_json;
  std::optional<std::string> projection_json;
  std::optional<std::string> claimed_at;
  std::optional<std::string> observed_at;
  std::optional<std::string> terminal_at;
};

// The row a write is about to store for `record` at `times`, checked as the
// reader will check it when it reads it back, so that no write can leave a
// row that the store then refuses to read or to open with: every column in
// the form the reader demands, the parts fitting the plan, each other and
// the state (`Invalid`), the times in order (`Stale`), and the rows the
// operation wrote agreeing with it (the domain check's own kind). Runs
// inside the writer's transaction, before its write, and gives the texts
// it checked for the write to store.
[[nodiscard]] std::expected<WrittenRow, StoreFailure> check_before_write(
    Connection& db, const JournalRecord& record, const JournalTimes& times,
    const engine::CoreServices& core);

// Whether the operation of `record` (whose confirmation already holds the
// status the transition writes), whose row holds `times`, may end at `at`:
// not before the effect was prepared, not before its observation (else its
// claim), not before the confirmation was requested, a cancellation before
// the expiry and an expiry not before it. `Stale` when not.
[[nodiscard]] std::expected<void, StoreFailure> validate_terminal_transition(
    const JournalRecord& record, const JournalTimes& times, Timestamp at);

// Whether an observation at `at` may follow the claim of a row that holds
// `times`: the row has a claim time and `at` is not before it; `Stale` when
// not.
[[nodiscard]] std::expected<void, StoreFailure> check_claim_time(const JournalTimes& times,
                                                                 Timestamp at);

// After a COMMIT of an execution failed (and was rolled back): whether the
// row stands observed all the same, under `token`, with exactly `prepared`
// and `evidence`. False when it does not; `NotFound` without a row.
[[nodiscard]] std::expected<bool, StoreFailure> observation_stands(
    Connection& db, const engine::CoreServices& core, const contracts::PreparedEffect& prepared,
    const engine::ClaimToken& token, const contracts::Evidence& evidence);

}  // namespace kova::store::journal
