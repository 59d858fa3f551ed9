// The notes facade's page read and its one way into the engine.
#include "kova/local_domains/notes.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/sql/vocabulary.h"

namespace kova::local_domains {
namespace {

namespace km = contracts::knowledge_memory;

// The notes one page of the notes screen holds.
constexpr std::uint64_t kNotesPage = 50;

}  // namespace

// Takes one page of stored notes and looks up the heads of each, leaving out notes whose history
// has settled on a deletion. The cursor comes from the store's page before that filtering, so a
// page may be short without being the last: 50 stored notes of which 2 are gone give 48, and next
// is still set if the store set it. A failed lookup fails the whole read.
std::expected<NotesRead, sql::StoreFailure> Notes::read_with_heads(
    const std::optional<note_storage::NoteCursor>& cursor) const {
  auto page = store_.notes_page(kNotesPage, cursor);
  if (!page) return std::unexpected(sql::to_store_failure(page.error()));
  NotesRead read;
  read.page.next = std::move(page->next);
  read.page.notes.reserve(page->notes.size());
  for (km::NoteProjection& note : page->notes) {
    const auto heads = TRY(sql::converted<sql::StoreFailure>(store_.sync_heads(
        store::sync::Entity{.kind = store::sync::SyncEntityKind::Note, .id = note.note_id})));
    // A note whose history ends in exactly one head, a deletion, is gone.
    if (heads.size() == 1 && heads.front().deleted) continue;
    std::vector<contracts::Uuid> ids;
    ids.reserve(heads.size());
    for (const store::sync::Change& head : heads) ids.push_back(head.change_id);
    // Both lists grow together, and only after the skip above, so heads[i] belongs to notes[i].
    read.page.notes.push_back(std::move(note));
    read.heads.push_back(std::move(ids));
  }
  return read;
}

std::expected<note_storage::NotePage, sql::StoreFailure> Notes::read(
    const std::optional<note_storage::NoteCursor>& cursor) const {
  auto read = TRY(read_with_heads(cursor));
  return std::move(read.page);
}

// Derived from the intent identifier alone, so submitting the same intent again names the same
// note.
contracts::Uuid Notes::created_note_id(const contracts::Uuid& intent_id) {
  return contracts::Uuid::new_v5(intent_id, "note");
}

engine::EngineResult<engine::OperationOutcome> Notes::submit(
    km::Intent intent, const types::OperationOrigin& origin,
    const std::optional<contracts::Uuid>& new_note) {
  // The position in the variant doubles as the context's tag, so the order of the alternatives
  // matters. Position 0 is the kind that needs an identifier for a new note; the others pass a
  // default one.
  const auto kind = static_cast<std::uint8_t>(intent.v.index());
  if (kind > 2) return std::unexpected(entity_not_found());
  contracts::Uuid new_id{};
  if (kind == 0) new_id = new_note.value_or(created_note_id(intent.intent_id()));
  return dispatch_domain_intent(store_, contracts::Intent{std::move(intent)},
                                core::KnowledgeMemoryContext{.tag = kind, .id = new_id}, origin,
                                "notes");
}

}  // namespace kova::local_domains
