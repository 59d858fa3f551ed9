// Receiving a note from a paired device, by the receivers' shared steps
// (receiving.h).
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/local_domains/notes.h"
#include "kova/note_storage/reads.h"
#include "kova/notes/value.h"
#include "kova/sql/connection.h"
#include "kova/sql/vocabulary.h"
#include "receiving.h"

namespace kova::local_domains {

// Turns a change a paired device made to a note into one local operation. It reads the stored note
// and the heads, answers at once when the change was applied before, picks the text the note is to
// hold, and has the store admit the change with that choice. The submission has to go through the
// handle that admission returns, because the change is recorded with the next operation admitted
// through that handle.
ReceiveResult Notes::receive(store::sync::Change change) {
  namespace km = contracts::knowledge_memory;
  using sql::StoreError;
  if (change.entity.kind != store::sync::SyncEntityKind::Note) {
    return std::unexpected(StoreError::Rejected);
  }
  auto received = notes::value::Value::from_json(change.value);
  if (!received) return std::unexpected(StoreError::Corrupt);

  // The stored note, a removed one included.
  const std::optional<note_storage::CurrentNote> stored =
      TRY(sql::converted<StoreError>(store_.with_connection([&change](sql::Connection& db) {
        return note_storage::read_current_note(db, change.entity.id);
      })));
  const bool removed = stored && stored->note.removed_at;
  const km::NoteProjection* local = stored && !removed ? &stored->note : nullptr;

  const receiving::Heads heads = TRY(receiving::read_heads(store_, change));
  if (const auto earlier = TRY(receiving::earlier_outcome(store_, change, heads))) return *earlier;
  // A note removed here is removed again while its removal stands, and
  // comes back with the received text when the change came after it.
  const std::optional<receiving::OverRemoval> over_removal =
      removed ? std::optional(receiving::over_removal(heads, change)) : std::nullopt;
  // On a conflict with a live note the text held here wins: with heads [A, B] and bases [A], the
  // stored text is kept and the received one is not applied. A repeated removal also keeps the
  // stored text.
  notes::value::Value selected = std::move(*received);
  if ((heads.conflict && local) || over_removal == receiving::OverRemoval::RemoveAgain) {
    selected = notes::value::Value::from(stored->note);
  }

  receiving::Admitted admitted =
      TRY(receiving::admit(store_, change, heads.ids, selected.to_json()));
  if (const auto* earlier = std::get_if<contracts::ReceiptOutcome>(&admitted)) return *earlier;
  Notes through(std::get<store::SqliteStore>(std::move(admitted)));

  const contracts::Uuid intent_id = TRY(receiving::receive_id(store_, change.change_id));
  auto intent = [&]() -> km::Intent {
    if (!stored) {
      return km::Intent{km::CreateNoteIntent{
          .intent_id = intent_id, .title = selected.title, .body = selected.body}};
    }
    const km::NoteProjection& note = stored->note;
    // A received deletion removes a live note only when nothing conflicts; on a conflict it falls
    // through to the update, which writes the stored text back.
    if (over_removal == receiving::OverRemoval::RemoveAgain ||
        (local && change.deleted && !heads.conflict)) {
      return km::Intent{km::DeleteNoteIntent{
          .intent_id = intent_id, .note_id = note.note_id, .expected_version = note.version}};
    }
    return km::Intent{km::UpdateNoteIntent{.intent_id = intent_id,
                                           .note_id = note.note_id,
                                           .expected_version = note.version,
                                           .title = selected.title,
                                           .body = selected.body}};
  }();
  // The sender's entity identifier becomes that of a created note, so that read_current_note finds
  // the note when its next change arrives. For the other kinds submit ignores it.
  return receiving::submitted(
      through.submit(std::move(intent), types::OperationOrigin::sync(), change.entity.id));
}

}  // namespace kova::local_domains
