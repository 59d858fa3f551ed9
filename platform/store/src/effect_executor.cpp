// SqliteStore as the engine's executor of store-local effects. One
// "BEGIN IMMEDIATE" transaction holds the whole step: the claimed row is read
// and checked, the domain's materialiser writes its rows, the evidence it
// gives is checked, the sync change of the operation is recorded, and the row
// moves from "claimed" to "observed" by compare-and-set. Any failure rolls
// all of it back, so the domain tables and the journal never keep part of a
// step.

#include <optional>
#include <utility>
#include <variant>

#include "effect_failures.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/effects.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"

namespace kova::store {
namespace {

using contracts::OperationState;
using effects::effect_mismatch;
using effects::execution_failure;
using effects::storage_unavailable;
using engine::ExecutionOutcome;
using sql::mapped;
using sql::StoreFailure;

ExecutionOutcome refused(const MaterialiseRefusal& refusal) {
  if (const auto* error = std::get_if<contracts::OperationError>(&refusal.v)) {
    return ExecutionOutcome::failed(*error);
  }
  return execution_failure(std::get<StoreFailure>(refusal.v));
}

// The evidence is the observation the executor asked for: its identifier,
// the time now, the operation's identifiers, and the effect's own rule.
bool evidence_fits(const contracts::Evidence& evidence, const contracts::PreparedEffect& prepared,
                   const contracts::EvidenceId& evidence_id, contracts::Timestamp now) {
  return evidence.evidence_id() == evidence_id && evidence.observed_at() == now &&
         evidence.operation_id() == prepared.operation_id &&
         evidence.effect_id() == prepared.effect_id && prepared.effect.matches_evidence(evidence);
}

ExecutionOutcome execute_in(sql::Connection& db, const engine::CoreServices& core,
                            const core::DomainRegistry& domains,
                            const contracts::PreparedEffect& given, const engine::ClaimToken& token,
                            const contracts::EvidenceId& evidence_id, contracts::Timestamp now) {
  auto transaction = sql::Transaction::begin(db, sql::TransactionKind::Immediate);
  if (!transaction) return execution_failure(sql::map_sqlite_error(std::move(transaction).error()));

  const contracts::OperationId& operation_id = given.operation_id;
  auto stored = journal::read_stored_record(db, operation_id, core);
  if (!stored) return execution_failure(stored.error());
  const engine::JournalRecord& record = stored->record;

  if (record.state != OperationState::Claimed || record.claim_token != token ||
      record.prepared != given) {
    return effect_mismatch();
  }
  const contracts::PreparedEffect& prepared = record.prepared;
  if (auto in_order = journal::check_claim_time(stored->times, now); !in_order) {
    return execution_failure(in_order.error());
  }

  const EffectRoute* route = effect_route(domains, prepared.effect.domain());
  if (route == nullptr) return effect_mismatch();
  auto evidence = route->materialise(db, prepared, evidence_id, now);
  if (!evidence) return refused(evidence.error());
  if (!evidence_fits(*evidence, prepared, evidence_id, now)) return effect_mismatch();

  // The row as it will stand must read back, the rows just written
  // included.
  journal::JournalTimes times = stored->times;
  times.observed_at = now;
  engine::JournalRecord observed_record = record;
  observed_record.state = OperationState::Observed;
  observed_record.evidence = *evidence;
  auto written = journal::check_before_write(db, observed_record, times, core);
  if (!written) return execution_failure(written.error());

  // The change of a synced record commits with the write that made it.
  if (auto recorded = sync::record_operation_change(db, operation_id, *evidence); !recorded) {
    return execution_failure(recorded.error());
  }

  auto observed = [&]() -> std::expected<bool, StoreFailure> {
    auto handle = TRY(journal::prepare(
        db,
        "UPDATE operation_journal SET state = 'observed', evidence_json = ?3, observed_at = ?4 "
        "WHERE operation_id = ?1 AND state = 'claimed' AND claim_token = ?2"));
    sql::Statement& update = *handle;
    TRY(mapped(update.bind(operation_id.to_string(), written->claim_token, written->evidence_json,
                           written->observed_at)));
    return TRY(mapped(update.execute())) == 1;
  }();
  if (!observed) return execution_failure(observed.error());
  if (!*observed) return effect_mismatch();

  if (auto committed = transaction->commit(); !committed) {
    // The guard has rolled back what the failed COMMIT left open, so the
    // row is read as it stands for every other reader: the step counts only
    // if another commit (or this one, despite the report) left it observed
    // exactly so.
    auto stands = journal::observation_stands(db, core, prepared, token, *evidence);
    if (!stands) return execution_failure(stands.error());
    if (!*stands) return storage_unavailable();
  }
  return ExecutionOutcome::observed(std::move(*evidence));
}

}  // namespace

SqliteStore SqliteStore::with_effect_routes(const core::DomainRegistry& registry) const {
  SqliteStore clone = *this;
  clone.domains_ = &registry;
  return clone;
}

engine::ExecutionOutcome SqliteStore::execute(const engine::PreparedEffect& prepared,
                                              const engine::ClaimToken& token,
                                              const engine::EvidenceId& evidence_id,
                                              engine::Timestamp now) {
  return with_connection([&](sql::Connection& db) {
    return execute_in(db, *core_, *domains_, prepared, token, evidence_id, now);
  });
}

}  // namespace kova::store
