// Receiving a note from a paired device, by the receivers' shared steps
// (receiving.h).
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/local_domains/notes.h"
#include "kova/notes/value.h"
#include "receiving.h"

namespace kova::local_domains {

ReceiveResult Notes::receive(store::sync::Change change) {
  namespace km = contracts::knowledge_memory;
  using sql::StoreError;
  if (change.entity.kind != store::sync::SyncEntityKind::Note) {
    return std::unexpected(StoreError::Rejected);
  }
  auto received = notes::value::Value::from_json(change.value);
  if (!received) return std::unexpected(StoreError::Corrupt);

  const std::optional<km::NoteProjection> local = TRY(store_.knowledge_note(change.entity.id));

  const receiving::Heads heads = TRY(receiving::read_heads(store_, change));
  if (const auto earlier = TRY(receiving::earlier_outcome(store_, change, heads))) return *earlier;
  // Without a local note a conflict is with this device's deletion: it
  // stands unless the change came after it.
  if (!local && heads.conflict && receiving::stays_removed(heads, change)) {
    return receiving::settled();
  }
  notes::value::Value selected = std::move(*received);
  if (heads.conflict && local) selected = notes::value::Value::from(*local);

  receiving::Admitted admitted =
      TRY(receiving::admit(store_, change, heads.ids, selected.to_json()));
  if (const auto* earlier = std::get_if<contracts::ReceiptOutcome>(&admitted)) return *earlier;
  Notes through(std::get<store::SqliteStore>(std::move(admitted)));

  const contracts::Uuid intent_id = TRY(receiving::receive_id(store_, change.change_id));
  auto intent = [&]() -> km::Intent {
    if (!local) {
      return km::Intent{km::CreateNoteIntent{
          .intent_id = intent_id, .title = selected.title, .body = selected.body}};
    }
    if (change.deleted && !heads.conflict) {
      return km::Intent{km::DeleteNoteIntent{
          .intent_id = intent_id, .note_id = local->note_id, .expected_version = local->version}};
    }
    return km::Intent{km::UpdateNoteIntent{.intent_id = intent_id,
                                           .note_id = local->note_id,
                                           .expected_version = local->version,
                                           .title = selected.title,
                                           .body = selected.body}};
  }();
  return receiving::submitted(
      through.submit(std::move(intent), types::OperationOrigin::sync(), change.entity.id));
}

}  // namespace kova::local_domains
