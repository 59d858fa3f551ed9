// Checks of the note tables against the journal and each other: the
// history of every note, the current rows against their latest versions,
// and whether one operation's note change is stored. They only read.
//
//   TRY(verify_note_history(db, store_check));   // at start-up
//   TRY(verify_current_notes(db));
//   bool stored = TRY(note_is_materialized(db, operation_id, note));
//
// REQUIRES: the caller holds the store's connection lock.
#pragma once

#include <expected>
#include <functional>

#include "kova/contracts/envelope.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::note_storage {

using sql::Connection;
using sql::StoreFailure;

// The store's check that an operation's evidence belongs to its prepared
// effect; its failure is passed on unchanged.
using EvidenceCheck = std::function<std::expected<void, StoreFailure>(
    const contracts::PreparedEffect& prepared, const contracts::Evidence& evidence)>;

// Every version row, in note and version order, with its operation: the
// texts read, the operation observed, its evidence of the effect's kind
// carrying exactly the row's projection, the columns agreeing with the JSON
// and the journal, and each note's chain of versions unbroken (1 first,
// one more each time, the creation time kept, never back in time, nothing
// after a deletion but the change of an operation with the origin "sync",
// which restores the note or removes it again). `Invalid` at the first
// broken rule.
[[nodiscard]] std::expected<void, StoreFailure> verify_note_history(Connection& db,
                                                                    const EvidenceCheck& check);

// Every version has its note row, and every note row reads, has its
// current version stored as the highest one, and agrees with it (same
// projection, same operation). `Invalid` otherwise.
[[nodiscard]] std::expected<void, StoreFailure> verify_current_notes(Connection& db);

// Whether the operation's note change `note` is stored: its version row is
// the operation's and holds `note`, and the current note is that version
// or a later one.
[[nodiscard]] std::expected<bool, StoreFailure> note_is_materialized(
    Connection& db, const contracts::OperationId& operation_id,
    const contracts::knowledge_memory::NoteProjection& note);

enum class Materialization : std::uint8_t { Verified, NotVerified };

// note_is_materialized as verified or not.
[[nodiscard]] std::expected<Materialization, StoreFailure> verify_note_materialization(
    Connection& db, const contracts::OperationId& operation_id,
    const contracts::knowledge_memory::NoteProjection& note);

}  // namespace kova::note_storage
