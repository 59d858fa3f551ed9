// SqliteStore as the engine's verifier of store-local effects: the domain's
// checker reads back the rows that execution wrote and yields the projection
// the receipt carries. Verification only reads, so it opens no transaction.

#include <utility>

#include "effect_failures.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/effects.h"
#include "kova/store/journal_columns.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {
namespace {

using effects::no_checker;
using effects::verification_failure;
using sql::mapped;
using sql::StoreFailure;

// The prepared effect stored for the operation; `NotFound` without a row.
std::expected<contracts::PreparedEffect, StoreFailure> stored_prepared(
    sql::Connection& db, const contracts::OperationId& operation_id) {
  auto handle = TRY(
      journal::prepare(db, "SELECT effect_json FROM operation_journal WHERE operation_id = ?1"));
  sql::Statement& select = *handle;
  TRY(mapped(select.bind(operation_id.to_string())));
  if (!TRY(mapped(select.step()))) return std::unexpected(StoreFailure::NotFound);
  return journal::read_column<contracts::PreparedEffect>(TRY(mapped(select.column_text_view(0))));
}

}  // namespace

engine::VerificationOutcome SqliteStore::verify(const engine::Effect& effect,
                                                const engine::Evidence& evidence) {
  const contracts::ContractDomain domain = effect.domain();
  const EffectRoute* route = effect_route(*domains_, domain);
  if (route == nullptr || evidence.domain() != domain) return no_checker();

  return with_connection([&](sql::Connection& db) {
    // The checker is given the operation's own prepared effect; evidence
    // that names an operation of another effect is not this effect's.
    auto prepared = stored_prepared(db, evidence.operation_id());
    if (!prepared) return verification_failure(prepared.error());
    if (prepared->effect != effect || prepared->effect_id != evidence.effect_id()) {
      return no_checker();
    }
    auto verified = route->verify(db, *prepared, evidence);
    if (!verified) return verification_failure(verified.error());
    return engine::VerificationOutcome::verified(std::move(*verified));
  });
}

}  // namespace kova::store
