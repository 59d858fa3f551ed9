// Claim, observation and the end of an operation. Each reads the row inside
// "BEGIN IMMEDIATE", checks the step against it, and moves it with one
// compare-and-set UPDATE that repeats the precondition, so a step is applied
// at most once; a step repeated with what is stored already is answered
// without writing. Before it writes, each checks the row it would leave as
// the record reader will check it, so that no step stores a row that the
// store then refuses to read back, or to open with.

#include <utility>
#include <variant>

#include "journal_internal.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/journal_columns.h"

namespace kova::store::journal {
namespace {

using contracts::ConfirmationStatus;
using contracts::OperationErrorCode;
using contracts::OperationState;
using contracts::ReceiptOutcome;
using contracts::ReceiptVerification;
using engine::Claimed;
using engine::ConfirmationResolved;
using sql::mapped;
using sql::Transaction;
using sql::TransactionKind;

// A compare-and-set that changed no row lost to another writer: `Stale`.
std::expected<void, StoreFailure> changed_one_row(sql::Statement& update) {
  const std::int64_t changed = TRY(mapped(update.execute()));
  return refuse_unless(changed == 1, StoreFailure::Stale);
}

// The confirmation text the row must still hold for the end's UPDATE
// (none: not compared).
struct ConfirmationTexts {
  std::optional<std::string> expected;
};

// Whether the authority of `transition` may end the row of `record`, and the
// confirmation text its UPDATE compares; sets the confirmation's new status
// on `record`. `Stale` when it may not.
std::expected<ConfirmationTexts, StoreFailure> authorise_end(
    JournalRecord& record, const engine::TerminalTransition& transition) {
  const contracts::Receipt& receipt = transition.receipt;
  if (const auto* resolved = std::get_if<ConfirmationResolved>(&transition.kind)) {
    const auto code = receipt.error ? std::optional(receipt.error->code) : std::nullopt;
    const bool decision_fits = (resolved->status == ConfirmationStatus::Cancelled &&
                                code == OperationErrorCode::ConfirmationCancelled) ||
                               (resolved->status == ConfirmationStatus::Expired &&
                                code == OperationErrorCode::ConfirmationExpired);
    TRY(refuse_unless(
        record.confirmation && record.state == OperationState::AwaitingConfirmation &&
            record.confirmation->status == ConfirmationStatus::Awaiting &&
            record.confirmation->descriptor.confirmation_id == resolved->confirmation_id &&
            decision_fits && receipt.outcome == ReceiptOutcome::Failed,
        StoreFailure::Stale));
    ConfirmationTexts texts;
    texts.expected = column_text(*record.confirmation);
    record.confirmation->status = resolved->status;
    return texts;
  }
  const auto& claimed = std::get<Claimed>(transition.kind);
  const bool allowed =
      record.claim_token == claimed.token &&
      (receipt.outcome == ReceiptOutcome::Succeeded
           ? record.state == OperationState::Observed && record.evidence.has_value()
           : record.state == OperationState::Claimed || record.state == OperationState::Observed);
  TRY(refuse_unless(allowed, StoreFailure::Stale));
  return ConfirmationTexts{};
}

// A terminal row repeated: the same decision, or the same receipt.
bool repeats_end(const JournalRecord& record, const engine::TerminalTransition& transition) {
  if (const auto* resolved = std::get_if<ConfirmationResolved>(&transition.kind)) {
    if (record.confirmation &&
        record.confirmation->descriptor.confirmation_id == resolved->confirmation_id &&
        record.confirmation->status == resolved->status) {
      return true;
    }
  }
  return record.receipt == transition.receipt;
}

// After a COMMIT that failed: whether the row stands exactly as the end
// would have left it (another process's commit, or one that went through
// despite the failure report).
bool shows_end(const std::optional<JournalRecord>& stored, const JournalRecord& ended,
               const engine::TerminalTransition& transition) {
  if (!stored || stored->state != ended.state || stored->receipt != transition.receipt ||
      stored->projection != transition.projection) {
    return false;
  }
  if (std::holds_alternative<ConfirmationResolved>(transition.kind)) {
    return !stored->claim_token && stored->confirmation &&
           stored->confirmation->status == ended.confirmation->status;
  }
  return stored->claim_token == std::get<Claimed>(transition.kind).token;
}

}  // namespace

std::expected<JournalWrite, StoreFailure> claim_operation(Connection& db,
                                                          const engine::CoreServices& core,
                                                          const OperationId& operation_id,
                                                          const engine::ClaimToken& token,
                                                          Timestamp now) {
  Transaction transaction = TRY(mapped(Transaction::begin(db, TransactionKind::Immediate)));
  JournalRecord record = TRY(read_record(db, operation_id, core));
  if (record.state != OperationState::Prepared) {
    // What an operation that is no longer (or not yet) prepared means is the
    // engine's to decide.
    TRY(mapped(transaction.commit()));
    return JournalWrite{std::move(record), false};
  }
  TRY(refuse_unless(record.prepared.prepared_at <= now, StoreFailure::Stale));
  TRY(refuse_unless(!record.confirmation || record.confirmation->descriptor.requested_at <= now,
                    StoreFailure::Stale));
  JournalRecord claimed = record;
  claimed.state = OperationState::Claimed;
  claimed.claim_token = token;
  const WrittenRow written = TRY(check_before_write(
      db, claimed,
      JournalTimes{.claimed_at = now, .observed_at = std::nullopt, .terminal_at = std::nullopt},
      core));

  auto update_handle = TRY(
      prepare(db,
              "UPDATE operation_journal SET state = 'claimed', claim_token = ?2, claimed_at = ?3 "
              "WHERE operation_id = ?1 AND state = 'prepared'"));
  sql::Statement& update = *update_handle;
  TRY(mapped(update.bind(operation_id.to_string(), written.claim_token, written.claimed_at)));
  TRY(changed_one_row(update));
  TRY(mapped(transaction.commit()));
  return JournalWrite{std::move(claimed), true};
}

std::expected<JournalWrite, StoreFailure> observe_operation(Connection& db,
                                                            const engine::CoreServices& core,
                                                            const OperationId& operation_id,
                                                            const engine::ClaimToken& token,
                                                            const contracts::Evidence& evidence) {
  Transaction transaction = TRY(mapped(Transaction::begin(db, TransactionKind::Immediate)));
  auto [record, times] = TRY(read_stored_record(db, operation_id, core));
  TRY(refuse_unless(record.claim_token == token, StoreFailure::Stale));
  TRY(refuse_unless(
      evidence.operation_id() == operation_id && evidence.effect_id() == record.prepared.effect_id,
      StoreFailure::Conflict));
  if (record.state == OperationState::Observed) {
    TRY(refuse_unless(record.evidence == evidence, StoreFailure::Stale));
    TRY(mapped(transaction.commit()));
    return JournalWrite{std::move(record), false};
  }
  TRY(refuse_unless(record.state == OperationState::Claimed, StoreFailure::Stale));
  TRY(check_claim_time(times, evidence.observed_at()));
  times.observed_at = evidence.observed_at();
  record.state = OperationState::Observed;
  record.evidence = evidence;
  const WrittenRow written = TRY(check_before_write(db, record, times, core));

  auto update_handle = TRY(prepare(
      db,
      "UPDATE operation_journal SET state = 'observed', evidence_json = ?2, observed_at = ?3 "
      "WHERE operation_id = ?1 AND state = 'claimed' AND claim_token = ?4"));
  sql::Statement& update = *update_handle;
  TRY(mapped(update.bind(operation_id.to_string(), written.evidence_json, written.observed_at,
                         written.claim_token)));
  TRY(changed_one_row(update));
  TRY(mapped(transaction.commit()));
  return JournalWrite{std::move(record), true};
}

std::expected<void, StoreFailure> check_terminal_shape(
    const engine::TerminalTransition& transition) {
  const contracts::Receipt& receipt = transition.receipt;
  if (receipt.outcome == ReceiptOutcome::Succeeded) {
    return refuse_unless(receipt.observed && !receipt.error &&
                             receipt.verification != ReceiptVerification::Unverified,
                         StoreFailure::Invalid);
  }
  return refuse_unless(
      receipt.error && !receipt.observed && receipt.verification == ReceiptVerification::Unverified,
      StoreFailure::Invalid);
}

std::expected<JournalWrite, StoreFailure> finish_operation(
    Connection& db, const engine::CoreServices& core,
    const engine::TerminalTransition& transition) {
  const contracts::Receipt& receipt = transition.receipt;
  const OperationId& operation_id = receipt.operation_id;
  Transaction transaction = TRY(mapped(Transaction::begin(db, TransactionKind::Immediate)));
  auto [record, times] = TRY(read_stored_record(db, operation_id, core));
  TRY(refuse_unless(receipt.effect_id == record.prepared.effect_id &&
                        receipt.capability == record.prepared.capability,
                    StoreFailure::Conflict));
  if (contracts::is_ended(record.state)) {
    TRY(refuse_unless(repeats_end(record, transition), StoreFailure::Conflict));
    TRY(mapped(transaction.commit()));
    return JournalWrite{std::move(record), false};
  }

  const OperationState read_state = record.state;
  const ConfirmationTexts texts = TRY(authorise_end(record, transition));
  TRY(validate_terminal_transition(record, times, receipt.created_at));

  std::optional<std::string> claim_text;
  if (const auto* claimed = std::get_if<Claimed>(&transition.kind)) {
    claim_text = claim_token_text(claimed->token);
  }
  record.state = contracts::ended_state(receipt.outcome);
  record.receipt = receipt;
  record.projection = transition.projection;
  times.terminal_at = receipt.created_at;
  const WrittenRow written = TRY(check_before_write(db, record, times, core));

  auto update_handle = TRY(
      prepare(db,
              "UPDATE operation_journal SET state = ?2, receipt_json = ?3, projection_json = ?4, "
              "terminal_at = ?5, confirmation_json = ?6 WHERE operation_id = ?1 AND state = ?7 "
              "AND (?8 IS NULL OR claim_token = ?8) AND (?9 IS NULL OR confirmation_json = ?9)"));
  sql::Statement& update = *update_handle;
  TRY(mapped(update.bind(operation_id.to_string(), written.state, written.receipt_json,
                         written.projection_json, written.terminal_at, written.confirmation_json,
                         state_text(read_state), claim_text, texts.expected)));
  TRY(changed_one_row(update));
  TRY(observe_terminal(db, record.plan.intent_id(), receipt));

  if (auto committed = transaction.commit(); !committed) {
    // The guard has rolled back whatever the failed COMMIT left open, so
    // this read sees only what is stored, never the write just refused.
    const StoreFailure failure = sql::map_sqlite_error(std::move(committed).error());
    auto stored = read_record_optional(db, operation_id, core);
    if (stored && shows_end(*stored, record, transition)) {
      return JournalWrite{std::move(**stored), true};
    }
    return std::unexpected(failure);
  }
  return JournalWrite{std::move(record), true};
}

}  // namespace kova::store::journal
