// The checks of what the task tables hold, as the tasks module hands them to
// the store: at start-up, and after the store's migrations of the tables.
//
//   TRY(task_storage::check_startup_tables(db));      // start-up
//   TRY(task_storage::check_migrated(db, version));   // after migration `version`
//
// They only read, under the caller's lock and inside the caller's
// transaction; a rule violation is `Invalid`, SQL failures are mapped.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::contracts {
class Plan;
struct PreparedEffect;
class Evidence;
}  // namespace kova::contracts

namespace kova::task_storage {

using sql::Connection;
using sql::StoreFailure;

// The data check of migration 4: the task version graph, then the proofs of
// the journaled day-task operations (proofs.h).
[[nodiscard]] std::expected<void, StoreFailure> verify_v4_data(Connection& db);

// The store's check of one day-task operation: its plan, prepared effect
// and evidence as read from the journal's texts.
using OperationCheck = std::function<std::expected<void, StoreFailure>(
    const contracts::Plan& plan, const contracts::PreparedEffect& prepared,
    const contracts::Evidence& evidence)>;

// Start-up check of the task tables (verify_version_tables in proofs.h):
// without the version-4 tables it succeeds; otherwise every pointer, day
// chain and version is proved against its journaled operation.
[[nodiscard]] std::expected<void, StoreFailure> verify_semantic(Connection& db,
                                                                const OperationCheck& check);

// verify_semantic with the store's own check of each operation
// (store::store_evidence_check): the whole check of the task tables on
// their own.
[[nodiscard]] std::expected<void, StoreFailure> check_tables(Connection& db);

// The tasks module's start-up check: check_tables where the store's
// start-up pass has already walked the journal, run the module's check of
// each day-task operation's rows (the day route's row check) and bound each
// version with a text key to such an operation at the end of each part of
// the walk, so that what is left is the pointers, the day chains and the
// keys' type (verify_version_tables_beside_journal in proofs.h).
[[nodiscard]] std::expected<void, StoreFailure> check_startup_tables(Connection& db);

// The tasks module's check of the data a migration leaves: for a legacy
// store being adopted (0) and versions 1 to 3, check_tables; for version 4,
// verify_v4_data; the later migrations add no check of their own here (the
// store runs the start-up checks once the latest version is reached).
[[nodiscard]] std::expected<void, StoreFailure> check_migrated(Connection& db,
                                                               std::uint32_t version);

}  // namespace kova::task_storage
