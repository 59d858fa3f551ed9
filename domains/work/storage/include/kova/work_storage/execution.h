// Execution bindings of work items: which intents were taken in on behalf of
// which item and revision (`work_intake`), which processes an item started
// (`work_processes`), and the "observed" event that records the end of an
// operation an item started. Every function runs inside the caller's
// transaction; a failure may leave rows written there, which the caller
// rolls back.
//
//   TRY(execution::bind_intake(db, binding, intent_id));        // at admission
//   TRY(execution::observe_terminal(db, intent_id, op, at));    // with the terminal update
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/work.h"
#include "kova/work_storage/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::work_storage::execution {

// An intent acting on a work item as it stood at a revision.
struct Binding {
  contracts::WorkId work_id;
  std::uint64_t revision = 0;
  friend bool operator==(const Binding&, const Binding&) = default;
};

// The item's head while it is active or in review: NotFound without a head,
// Invalid when paused or completed.
[[nodiscard]] std::expected<contracts::work::Work, StorageError> active(
    sql::Connection& db, const contracts::WorkId& work_id);

// Binds the intent to the item once. Refused (Invalid) when the intent was
// bound to another item or revision, or the item is no longer active at the
// bound revision; a repeated call with the same binding writes nothing.
// Without the table, a binding is Corrupt and no binding passes.
[[nodiscard]] std::expected<void, StorageError> bind_intake(sql::Connection& db,
                                                            const std::optional<Binding>& binding,
                                                            const contracts::Uuid& intent_id);

// Records the process for the bound item while its head is at the bound
// revision; nothing otherwise.
[[nodiscard]] std::expected<void, StorageError> bind_process(
    sql::Connection& db, const std::optional<Binding>& binding,
    const contracts::work::WorkRef& reference);

// The item's processes and bound operations, newest first, at most 64.
[[nodiscard]] std::expected<std::vector<contracts::work::WorkRef>, StorageError> work_processes(
    sql::Connection& db, const contracts::WorkId& work_id);
[[nodiscard]] std::expected<std::vector<contracts::Uuid>, StorageError> work_operations(
    sql::Connection& db, const contracts::WorkId& work_id);

// Appends the "observed" event of the ended operation to the log of the
// item its intent was bound to (nothing for an unbound intent or one
// observed before), moves the item's counter, trims the log to its 512
// newest events within 30 days of this one and drops the item's latent.
[[nodiscard]] std::expected<void, StorageError> observe_terminal(
    sql::Connection& db, const contracts::Uuid& intent_id, const contracts::Uuid& operation_id,
    contracts::Timestamp terminal_at);

// Forgets the item's intake and process rows.
[[nodiscard]] std::expected<void, StorageError> clear(sql::Connection& db,
                                                      const contracts::WorkId& work_id);

}  // namespace kova::work_storage::execution
