// Admission, confirmation and lookup of operations. Admission decides
// idempotency: an operation is its identifier, and an intent is answered by
// at most one operation.

#include <utility>

#include "journal_internal.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/journal_columns.h"

namespace kova::store::journal {
namespace {

using contracts::ConfirmationProjection;
using contracts::ConfirmationRequirement;
using contracts::ConfirmationStatus;
using contracts::OperationState;
using sql::mapped;
using sql::Transaction;
using sql::TransactionKind;

// Landing on a row is the whole answer, so no column is read. admit_checked asks only after its
// lookup by operation identifier found nothing, so a row found here belongs to a different
// operation.
std::expected<bool, StoreFailure> intent_is_answered(Connection& db, const IntentId& intent_id) {
  auto statement_handle = TRY(prepare(db, "SELECT 1 FROM operation_journal WHERE intent_id = ?1"));
  sql::Statement& statement = *statement_handle;
  TRY(mapped(statement.bind(intent_id.to_string())));
  return mapped(statement.step());
}

// Inserts the admitted row with the texts its check read back.
std::expected<void, StoreFailure> insert_row(Connection& db, const WrittenRow& written,
                                             const std::optional<OperationOrigin>& origin) {
  auto insert_handle = TRY(prepare(
      db,
      "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state, "
      "confirmation_json, origin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  sql::Statement& insert = *insert_handle;
  std::optional<std::string> origin_text;
  if (origin) origin_text = origin->as_column();
  TRY(mapped(insert.bind(written.operation_id, written.intent_id, written.plan_json,
                         written.effect_json, written.state, written.confirmation_json,
                         origin_text)));
  TRY(mapped(insert.execute()));
  return {};
}

}  // namespace

// The effect is not taken on its word: it is derived again from the plan and compared whole.
// read_prepared_column relies on the same derivation when it rebuilds a day plan's effect instead
// of parsing it. The last condition concerns the plan alone: a planning time finer than a
// millisecond fails the check even when everything else agrees.
bool effect_belongs_to_plan(const engine::CoreServices& core, const Plan& plan,
                            const PreparedEffect& prepared) {
  return prepared.operation_id == plan.operation_id() && prepared.plan_id == plan.plan_id() &&
         prepared.capability == plan.capability() && prepared.risk == plan.risk() &&
         prepared.confirmation == plan.confirmation() &&
         prepared.effect.capability() == plan.capability() &&
         prepared.effect == core.effect_for_plan(plan) && plan.planned_at().is_whole_millisecond();
}

// Works on the admission alone, without the database. Mismatched contents are tested before times,
// so an admission wrong in both respects reports Conflict, not Stale.
std::expected<void, StoreFailure> check_admission(const engine::CoreServices& core,
                                                  const Admission& admission) {
  const Plan& plan = admission.plan;
  const PreparedEffect& prepared = admission.prepared;
  const auto& descriptor = admission.descriptor;

  TRY(refuse_unless(effect_belongs_to_plan(core, plan, prepared), StoreFailure::Conflict));
  if (plan.confirmation() == ConfirmationRequirement::Required) {
    // The presence test comes first because the comparisons after it dereference the descriptor.
    // The window must have a length: one requested and expiring at the same instant is refused.
    TRY(refuse_unless(
        descriptor && descriptor->operation_id == plan.operation_id() &&
            descriptor->plan_id == plan.plan_id() && descriptor->capability == plan.capability() &&
            descriptor->risk == plan.risk() && descriptor->requested_at < descriptor->expires_at,
        StoreFailure::Conflict));
  } else {
    // A descriptor for a plan that needs no confirmation is refused, since admit_checked would
    // otherwise store the row as awaiting one.
    TRY(refuse_unless(!descriptor, StoreFailure::Conflict));
  }

  // Times must run planned, requested, prepared, with equal neighbours allowed. Planned 10:00,
  // requested 10:02 and prepared 10:01 passes this line but is Stale at the next check.
  TRY(refuse_unless(plan.planned_at() <= prepared.prepared_at, StoreFailure::Stale));
  if (descriptor) {
    TRY(refuse_unless(plan.planned_at() <= descriptor->requested_at &&
                          descriptor->requested_at <= prepared.prepared_at,
                      StoreFailure::Stale));
  }
  return {};
}

// Expects an admission that check_admission has accepted, as it does not call it. The flag in the
// result is true for a newly inserted row and false when the stored operation is returned.
std::expected<JournalWrite, StoreFailure> admit_checked(Connection& db,
                                                        const engine::CoreServices& core,
                                                        const Admission& admission,
                                                        const std::optional<WorkBinding>& work,
                                                        const SyncInputStep& record_sync_input) {
  const Plan& plan = admission.plan;
  // An immediate transaction takes the write lock at once, so no other connection can insert the
  // same operation or intent between the lookups below and the insert.
  Transaction transaction = TRY(mapped(Transaction::begin(db, TransactionKind::Immediate)));

  // This lookup must precede the intent check: a repeated operation's own row carries its intent,
  // so the other order would refuse every retry. The caller gets the stored record, whose state
  // may have moved on since admission.
  if (auto stored = TRY(read_record_optional(db, plan.operation_id(), core))) {
    // Of the stored row only the plan is compared.
    TRY(refuse_unless(stored->plan == plan, StoreFailure::Conflict));
    // The step runs for a repeat as well, with the stored effect rather than the incoming one, and
    // commits with this transaction.
    TRY(record_sync_input(db, stored->prepared.effect));
    TRY(mapped(transaction.commit()));
    return JournalWrite{std::move(*stored), false};
  }
  // If operation A holds the intent, a retry of A has already returned above, while operation B
  // for the same intent ends here in Conflict.
  const bool answered = TRY(intent_is_answered(db, plan.intent_id()));
  TRY(refuse_unless(!answered, StoreFailure::Conflict));
  if (plan.as<contracts::work::Plan>() == nullptr) {
    TRY(bind_intake(db, work, plan.intent_id()));
  }

  JournalRecord record{.claim_token = std::nullopt,
                       .plan = plan,
                       .prepared = admission.prepared,
                       .evidence = std::nullopt,
                       .receipt = std::nullopt,
                       .confirmation = std::nullopt,
                       .projection = std::nullopt,
                       .state = OperationState::Prepared};
  // With a descriptor the row starts as awaiting confirmation, and confirm_operation later moves
  // it to prepared; without one it starts prepared.
  if (admission.descriptor) {
    record.confirmation =
        ConfirmationProjection{*admission.descriptor, ConfirmationStatus::Awaiting};
    record.state = OperationState::AwaitingConfirmation;
  }
  const WrittenRow written = TRY(check_before_write(db, record, JournalTimes{}, core));
  TRY(insert_row(db, written, admission.origin));
  TRY(record_sync_input(db, record.prepared.effect));
  TRY(mapped(transaction.commit()));
  return JournalWrite{std::move(record), true};
}

std::expected<JournalWrite, StoreFailure> confirm_operation(Connection& db,
                                                            const engine::CoreServices& core,
                                                            const OperationId& operation_id,
                                                            const ConfirmationId& confirmation_id) {
  Transaction transaction = TRY(mapped(Transaction::begin(db, TransactionKind::Immediate)));
  JournalRecord record = TRY(read_record(db, operation_id, core));
  // An operation that never asked for confirmation is Stale, whereas a wrong confirmation
  // identifier is Conflict. This test also guards the dereference that follows.
  TRY(refuse_unless(record.confirmation.has_value(), StoreFailure::Stale));
  TRY(refuse_unless(record.confirmation->descriptor.confirmation_id == confirmation_id,
                    StoreFailure::Conflict));
  // Confirming twice is not an error: the second call changes nothing and returns the current
  // record with false. The same holds for any other status or state, so a caller must read the
  // record to learn which it is.
  if (record.confirmation->status != ConfirmationStatus::Awaiting ||
      record.state != OperationState::AwaitingConfirmation) {
    TRY(mapped(transaction.commit()));
    return JournalWrite{std::move(record), false};
  }

  // Taken before the record changes, because the update compares it with the stored column.
  // read_confirmation_column accepts only text that column_text reproduces exactly, so encoding
  // the value again gives the stored bytes.
  const std::string old_text = column_text(*record.confirmation);
  record.confirmation->status = ConfirmationStatus::Confirmed;
  record.state = OperationState::Prepared;
  const WrittenRow written = TRY(check_before_write(db, record, JournalTimes{}, core));
  // The state names are spelled out here and must stay equal to those in kStoredStates. The
  // parameters are bound by number: identifier, old text, new text.
  auto update_handle = TRY(prepare(
      db,
      "UPDATE operation_journal SET state = 'prepared', confirmation_json = ?3 "
      "WHERE operation_id = ?1 AND state = 'awaiting_confirmation' AND confirmation_json = ?2"));
  sql::Statement& update = *update_handle;
  TRY(mapped(update.bind(operation_id.to_string(), old_text, written.confirmation_json)));
  const std::int64_t changed = TRY(mapped(update.execute()));
  // Zero changed rows means the row no longer matches what was read; the record altered in memory
  // is then dropped, not returned.
  TRY(refuse_unless(changed == 1, StoreFailure::Stale));
  TRY(mapped(transaction.commit()));
  return JournalWrite{std::move(record), true};
}

std::expected<std::optional<JournalRecord>, StoreFailure> lookup_operation(
    Connection& db, const engine::CoreServices& core, const engine::OperationLookup& key) {
  if (const auto* by_operation = std::get_if<engine::ByOperation>(&key)) {
    return read_record_optional(db, by_operation->id, core);
  }
  // std::get throws when the key holds another alternative, so a new kind of lookup needs its own
  // branch before this line.
  const IntentId& intent_id = std::get<engine::ByIntent>(key).id;
  auto statement_handle =
      TRY(prepare(db, "SELECT plan_json FROM operation_journal WHERE intent_id = ?1"));
  sql::Statement& statement = *statement_handle;
  TRY(mapped(statement.bind(intent_id.to_string())));
  // An unknown intent is a success holding no record, not a failure.
  if (!TRY(mapped(statement.step()))) return std::optional<JournalRecord>();
  const std::string plan_json = TRY(mapped(statement.column_text(0)));
  // The operation identifier comes from the stored plan, and the full record is then read by the
  // same path as a lookup by operation.
  const Plan plan = TRY(read_column<Plan>(plan_json));
  // Ends this query before the connection is used for the next read; plan_json is an owned string
  // and does not depend on the row.
  statement.reset();
  return read_record_optional(db, plan.operation_id(), core);
}

}  // namespace kova::store::journal
