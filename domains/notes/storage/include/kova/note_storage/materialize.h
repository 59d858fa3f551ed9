// Writing the note effects: the version row first, then the current row
// (inserted for a creation, a compare-and-set on the version for a change).
// The store's executor calls `materialize` inside its immediate
// transaction; nothing here begins or ends one, and a failure leaves the
// rollback to the executor.
//
//   auto change = materialize(db, prepared, effect, evidence_id, now);
//   // NoteChange, or an OperationError (refusals) or a StoreFailure
#pragma once

#include <cstdint>
#include <expected>
#include <variant>

#include "kova/contracts/error.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/notes/aggregate.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::note_storage {

using sql::Connection;
using sql::StoreFailure;

// Why a note effect was not written: the operation error it fails with, or
// a storage failure.
using Refusal = std::variant<contracts::OperationError, StoreFailure>;

// Writes the version row and the new current row of `note`; `Invalid` when
// either changes other than exactly one row.
[[nodiscard]] std::expected<void, StoreFailure> insert_note(
    Connection& db, const contracts::OperationId& operation_id,
    const contracts::knowledge_memory::NoteProjection& note);

// Writes the version row, then moves the current row to `note` only where
// it still holds `expected_version`: false when it did not (another writer
// moved the note on).
[[nodiscard]] std::expected<bool, StoreFailure> update_note(
    Connection& db, const contracts::OperationId& operation_id,
    const contracts::knowledge_memory::NoteProjection& note, std::uint64_t expected_version);

// Applies a note effect to the stored note and writes the outcome, as a
// change of `source` (Sync for an operation that applies a change received
// from a paired device: only it may change a removed note). The aggregate's
// refusals become their operation errors (only versionConflict is
// recoverable); a stored note changed before it was created is
// effectMismatch; a lost compare-and-set versionConflict.
[[nodiscard]] std::expected<notes::NoteChange, Refusal> materialize(
    Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::knowledge_memory::Effect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp observed_at, notes::ChangeSource source);

}  // namespace kova::note_storage
