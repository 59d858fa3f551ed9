/*
 * Chooses which of the checks over the task version tables runs at each occasion: the full one
 * with the store's evidence check for every journaled version, the lighter one at startup, or the
 * one that fits a migration step.
 */
#include "kova/task_storage/checks.h"

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/store/integrity.h"
#include "kova/task_storage/proofs.h"

namespace kova::task_storage {

std::expected<void, StoreFailure> verify_v4_data(Connection& db) {
  TRY(verify_task_version_graph(db));
  return verify_strict_day_proofs(db);
}

std::expected<void, StoreFailure> verify_semantic(Connection& db, const OperationCheck& check) {
  return verify_version_tables(db, check);
}

std::expected<void, StoreFailure> check_tables(Connection& db) {
  return verify_semantic(db,
                         [](const contracts::Plan& plan, const contracts::PreparedEffect& prepared,
                            const contracts::Evidence& evidence) {
                           return store::store_evidence_check(plan, prepared, evidence);
                         });
}

std::expected<void, StoreFailure> check_startup_tables(Connection& db) {
  return verify_version_tables_beside_journal(db);
}

// Version 3 gets check_tables, version 4 the graph and strict proofs of verify_v4_data, and
// version 5 or later passes here without a read.
std::expected<void, StoreFailure> check_migrated(Connection& db, std::uint32_t version) {
  // The version tables come with migration 4.
  constexpr std::uint32_t kVersionTables = 4;
  if (version < kVersionTables) return check_tables(db);
  if (version == kVersionTables) return verify_v4_data(db);
  return {};
}

}  // namespace kova::task_storage
