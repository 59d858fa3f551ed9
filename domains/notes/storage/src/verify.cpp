/*
 * Checks that stored notes, their version history and the operation journal tell the same story.
 * verify_note_history walks every joined version in order and compares it with its journal entry
 * and its predecessor, while verify_current_notes ties each current row to its highest version.
 * note_is_materialized answers the narrower question of whether one operation's note was written.
 * In the two full checks a contradiction ends the walk with StoreFailure::Invalid; the single-note
 * check reports a plain mismatch as false.
 */
#include "kova/note_storage/verify.h"

#include <optional>
#include <string>
#include <utility>

#include "columns.h"
#include "kova/base/try.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/operation.h"
#include "kova/json/api.h"
#include "kova/note_storage/reads.h"
#include "kova/note_storage/records.h"
#include "kova/notes/aggregate.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::note_storage {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using sql::mapped;

std::unexpected<StoreFailure> broken() {
  return std::unexpected(StoreFailure::Invalid);
}

// Any parse failure becomes Invalid, so unreadable journal text is reported the same way as a
// broken history.
template <class T>
std::expected<T, StoreFailure> read_json(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return broken();
  return std::move(*value);
}

// The note an evidence of a note change carries.
const km::NoteProjection* evidence_note(const km::Evidence& evidence) {
  // The indexes follow the order create, update, delete, as in the effect; other evidence carries
  // no note and gives null.
  switch (evidence.v.index()) {
    case 0:
      return &std::get<0>(evidence.v).note;
    case 1:
      return &std::get<1>(evidence.v).note;
    case 2:
      return &std::get<2>(evidence.v).note;
    default:
      return nullptr;
  }
}

}  // namespace

// The ordering by note_id and then version is what lets a single remembered row, previous, serve
// as the predecessor of the next one. The caller's check runs on each prepared effect and its
// evidence before the comparisons below, and its error is passed on unchanged.
std::expected<void, StoreFailure> verify_note_history(Connection& db, const EvidenceCheck& check) {
  sql::Statement rows = TRY(mapped(
      db.prepare("SELECT v.note_id, v.version, v.operation_id, v.observed_at, v.projection_json, "
                 "j.effect_json, j.evidence_json, j.observed_at, j.origin "
                 "FROM knowledge_note_versions AS v "
                 "JOIN operation_journal AS j ON j.operation_id = v.operation_id "
                 "ORDER BY v.note_id, v.version")));
  std::optional<km::NoteProjection> previous;
  while (TRY(mapped(rows.step()))) {
    const std::string note_id = TRY(mapped(rows.column_text(0)));
    const std::int64_t version = TRY(mapped(rows.column_int64(1)));
    const std::string operation_id = TRY(mapped(rows.column_text(2)));
    const std::string observed_at = TRY(mapped(rows.column_text(3)));
    km::NoteProjection note = TRY(projection_column(rows, 4));
    const auto effect_text = TRY(mapped(rows.column_text_view(5)));
    const auto prepared = TRY(read_json<c::PreparedEffect>(effect_text));
    const auto evidence_text = TRY(mapped(rows.column_optional_text(6)));
    const auto journal_observed = TRY(mapped(rows.column_optional_text(7)));
    const auto origin = TRY(mapped(rows.column_optional_text(8)));
    // Both columns may be null in the journal, but an operation that produced a version must have
    // evidence and an observation time.
    if (!evidence_text || !journal_observed) return broken();
    const auto evidence = TRY(read_json<c::Evidence>(*evidence_text));
    TRY(check(prepared, evidence));
    const auto* effect = prepared.effect.as<km::Effect>();
    const auto* memory_evidence = evidence.as<km::Evidence>();
    // Effect and evidence must be of the same kind, both among the three note changes. This also
    // guarantees that evidence_note returns a non-null pointer below.
    if (effect == nullptr || memory_evidence == nullptr || effect->v.index() > 2 ||
        memory_evidence->v.index() != effect->v.index()) {
      return broken();
    }
    const km::NoteProjection* carried = evidence_note(*memory_evidence);
    const std::string updated = column_time(note.updated_at);
    // One instant has to appear in five places: the version row, the journal row, the evidence,
    // the projection's updated_at and, through the full comparison, the note the evidence carries.
    if (note.note_id.to_string() != note_id || version < 0 ||
        static_cast<std::uint64_t>(version) != note.version ||
        operation_id != prepared.operation_id.to_string() || observed_at != updated ||
        *journal_observed != updated || column_time(evidence.observed_at()) != updated ||
        *carried != note) {
      return broken();
    }
    // A change of note_id starts a new history, which must open at version 1 with equal creation
    // and update times. After that each version is exactly one higher, so 1, 2, 4 fails at 4;
    // created_at stays fixed and updated_at may repeat but not go back.
    const bool first = !previous || previous->note_id != note.note_id;
    if (first) {
      if (note.version != 1 || note.created_at != note.updated_at) return broken();
    } else if (previous->version > notes::kMaxChangeableVersion ||
               note.version != previous->version + 1 || note.created_at != previous->created_at ||
               note.updated_at < previous->updated_at) {
      return broken();
    } else if (previous->removed_at && origin != "sync") {
      // Only a change received from a paired device follows a deletion: it
      // brings the note back or removes it again.
      return broken();
    }
    // Done last, because the comparisons above still need both the old predecessor and the current
    // note.
    previous = std::move(note);
  }
  return {};
}

// Covers both directions: no version may lack a current row, and each current row must equal its
// newest version in projection and operation id.
std::expected<void, StoreFailure> verify_current_notes(Connection& db) {
  {
    sql::Statement orphans = TRY(mapped(db.prepare(
        "SELECT EXISTS (SELECT 1 FROM knowledge_note_versions AS v LEFT JOIN knowledge_notes AS n "
        "ON n.note_id = v.note_id WHERE n.note_id IS NULL)")));
    // SELECT EXISTS yields exactly one row holding 0 or 1, so a single step is enough.
    TRY(mapped(orphans.step_row()));
    if (TRY(mapped(orphans.column_int64(0))) != 0) return broken();
  }
  sql::Statement rows = TRY(mapped(db.prepare(
      "SELECT n.note_id, n.current_version, n.operation_id, n.projection_json, "
      "(SELECT max(v.version) FROM knowledge_note_versions AS v WHERE v.note_id = n.note_id) "
      "FROM knowledge_notes AS n ORDER BY n.note_id")));
  while (TRY(mapped(rows.step()))) {
    const auto note_id = c::Uuid::parse_canonical(TRY(mapped(rows.column_text_view(0))));
    const std::int64_t current_version = TRY(mapped(rows.column_int64(1)));
    const std::string operation_id = TRY(mapped(rows.column_text(2)));
    const km::NoteProjection note = TRY(projection_column(rows, 3));
    const auto highest = TRY(mapped(rows.column_optional_int64(4)));
    // The maximum is null when a note has no versions at all. A current_version of 2 beside a
    // stored version 3 is broken too, since the current row must point at the newest.
    if (!note_id || current_version < 0 || !highest || *highest != current_version) {
      return broken();
    }
    // Both readers repeat their own column checks, so created_at, updated_at and observed_at are
    // verified here without being selected by this query.
    const auto current = TRY(read_current_note(db, *note_id));
    const auto version =
        TRY(read_note_version(db, *note_id, static_cast<std::uint64_t>(current_version)));
    if (!current || !version || current->note != note || version->note != note ||
        version->operation_id != operation_id || current->operation_id != operation_id) {
      return broken();
    }
  }
  return {};
}

// Returns false for a missing row or another operation's version, but an error when a row exists
// and contradicts itself.
std::expected<bool, StoreFailure> note_is_materialized(Connection& db,
                                                       const c::OperationId& operation_id,
                                                       const km::NoteProjection& note) {
  const auto version = TRY(read_note_version(db, note.note_id, note.version));
  const auto current = TRY(read_current_note(db, note.note_id));
  if (!version || !current) return false;
  if (version->operation_id != operation_id.to_string() || version->note != note) return false;
  // A later change does not undo this one: if the operation wrote version 2 and the note is now at
  // 5, the version row is proof enough. At the same version the current projection must match
  // exactly, and a current version below it gives false.
  if (current->note.version > note.version) return true;
  return current->note.version == note.version && current->note == note;
}

std::expected<Materialization, StoreFailure> verify_note_materialization(
    Connection& db, const c::OperationId& operation_id, const km::NoteProjection& note) {
  const bool stored = TRY(note_is_materialized(db, operation_id, note));
  return stored ? Materialization::Verified : Materialization::NotVerified;
}

}  // namespace kova::note_storage
