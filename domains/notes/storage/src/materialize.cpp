/*
 * Turns a prepared note effect into stored rows: it loads the current note, lets
 * KnowledgeNoteAggregate compute the change, and writes the result to the version history and to
 * the current-note table. insert_note and update_note share insert_version, so a history row goes
 * in ahead of each current row, with the same JSON text in both. These functions neither open nor
 * roll back a transaction, so the two writes stand or fall together only when the caller runs them
 * inside one.
 */
#include "kova/note_storage/materialize.h"

#include <optional>
#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/note_storage/reads.h"
#include "kova/note_storage/records.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::note_storage {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using sql::mapped;

// Binds the note's updated_at as observed_at; read_note_version and verify_note_history later
// reject a row where the two differ.
std::expected<void, StoreFailure> insert_version(Connection& db, const c::OperationId& operation_id,
                                                 const km::NoteProjection& note,
                                                 const std::string& json) {
  auto statement = TRY(mapped(db.prepare_cached(
      "INSERT INTO knowledge_note_versions (note_id, version, operation_id, observed_at, "
      "projection_json) VALUES (?1, ?2, ?3, ?4, ?5)")));
  TRY(mapped(statement->bind(note.note_id.to_string(), note.version, operation_id.to_string(),
                             column_time(note.updated_at), json)));
  if (TRY(mapped(statement->execute())) != 1) return std::unexpected(StoreFailure::Invalid);
  return {};
}

c::OperationError mismatch() {
  return {c::OperationErrorCode::EffectMismatch, false};
}

}  // namespace

std::expected<void, StoreFailure> insert_note(Connection& db, const c::OperationId& operation_id,
                                              const km::NoteProjection& note) {
  const std::string json = TRY(note_projection_to_text(note));
  TRY(insert_version(db, operation_id, note, json));
  auto statement = TRY(mapped(db.prepare_cached(
      "INSERT INTO knowledge_notes (note_id, current_version, operation_id, created_at, "
      "updated_at, projection_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")));
  TRY(mapped(statement->bind(note.note_id.to_string(), note.version, operation_id.to_string(),
                             column_time(note.created_at), column_time(note.updated_at), json)));
  if (TRY(mapped(statement->execute())) != 1) return std::unexpected(StoreFailure::Invalid);
  return {};
}

// Returns false when no row has both this note_id and expected_version, for example when 3 is
// expected but the table already holds 4. The history row has been inserted by then, so a caller
// that gets false must undo it along with the rest of its work.
std::expected<bool, StoreFailure> update_note(Connection& db, const c::OperationId& operation_id,
                                              const km::NoteProjection& note,
                                              std::uint64_t expected_version) {
  const std::string json = TRY(note_projection_to_text(note));
  TRY(insert_version(db, operation_id, note, json));
  auto statement = TRY(mapped(db.prepare_cached(
      "UPDATE knowledge_notes SET current_version = ?3, operation_id = ?4, updated_at = ?5, "
      "projection_json = ?6 WHERE note_id = ?1 AND current_version = ?2")));
  TRY(mapped(statement->bind(note.note_id.to_string(), expected_version, note.version,
                             operation_id.to_string(), column_time(note.updated_at), json)));
  const std::int64_t changed = TRY(mapped(statement->execute()));
  // The update names a single note_id, so more than one changed row means the table itself is
  // inconsistent, not that a version is stale.
  if (changed > 1) return std::unexpected(StoreFailure::Invalid);
  return changed == 1;
}

std::expected<notes::NoteChange, Refusal> materialize(
    Connection& db, const c::PreparedEffect& prepared, const km::Effect& effect,
    const c::EvidenceId& evidence_id, c::Timestamp observed_at, notes::ChangeSource source) {
  const auto fail = [](auto error) { return std::unexpected(Refusal{error}); };
  // Indexes 0, 1 and 2 are the create, update and delete of a note; later alternatives belong to
  // other entities and are refused before the database is touched.
  if (effect.v.index() > 2) return fail(mismatch());
  const c::Uuid& note_id = std::visit(
      [](const auto& e) -> const c::Uuid& {
        // The visitor has to compile for every alternative of the effect. The episode_id branch
        // exists for that, and the index check above keeps it from being reached at run time.
        if constexpr (requires { e.note_id; }) {
          return e.note_id;
        } else {
          return e.episode_id;
        }
      },
      effect.v);
  auto current = read_current_note(db, note_id);
  if (!current) return fail(current.error());
  const bool create = effect.v.index() == 0;
  // read_current_note also returns removed notes, so a creation over a deleted note is refused
  // here too.
  if (create && *current)
    return fail(c::OperationError{c::OperationErrorCode::EntityAlreadyExists, false});
  std::optional<km::NoteProjection> stored;
  if (*current) {
    if ((*current)->note.updated_at < (*current)->note.created_at) return fail(mismatch());
    stored = (*current)->note;
  }
  notes::KnowledgeNoteAggregate aggregate{std::move(stored)};
  auto change = aggregate.apply_prepared_effect(prepared, evidence_id, observed_at, source);
  if (!change) return fail(notes::operation_error(change.error()));
  // The outcome is the change the effect asked for.
  if (change->evidence.v.index() != effect.v.index()) return fail(mismatch());
  if (create) {
    if (auto written = insert_note(db, prepared.operation_id, change->note); !written) {
      return fail(written.error());
    }
    return std::move(*change);
  }
  // The aggregate has already compared versions with the note read above; passing the effect's own
  // expected_version makes the UPDATE repeat that comparison against the row as it is at the
  // write.
  const std::uint64_t expected = effect.v.index() == 1
                                     ? std::get<km::UpdateNoteEffect>(effect.v).expected_version
                                     : std::get<km::DeleteNoteEffect>(effect.v).expected_version;
  auto moved = update_note(db, prepared.operation_id, change->note, expected);
  if (!moved) return fail(moved.error());
  if (!*moved) return fail(c::OperationError{c::OperationErrorCode::VersionConflict, true});
  return std::move(*change);
}

}  // namespace kova::note_storage
