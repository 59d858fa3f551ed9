// The notes facade's page read and its one way into the engine.
#include "kova/local_domains/notes.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"

namespace kova::local_domains {
namespace {

namespace km = contracts::knowledge_memory;

// The notes one page of the notes screen holds.
constexpr std::uint64_t kNotesPage = 50;

// Whether the note's sync history ends in exactly one head, a deletion.
std::expected<bool, sql::StoreFailure> note_deleted_by_sync(const store::SqliteStore& store,
                                                            const contracts::Uuid& note_id) {
  const auto heads =
      TRY(store.sync_heads(store::sync::Entity{.kind = store::sync::EntityKind::Note, .id = note_id}));
  return heads.size() == 1 && heads.front().deleted;
}

}  // namespace

std::expected<note_storage::NotePage, sql::StoreFailure> Notes::read(
    const std::optional<note_storage::NoteCursor>& cursor) const {
  auto page = store_.notes_page(kNotesPage, cursor);
  if (!page) return std::unexpected(sql::to_store_failure(page.error()));
  std::vector<km::NoteProjection> shown;
  shown.reserve(page->notes.size());
  for (km::NoteProjection& note : page->notes) {
    if (TRY(note_deleted_by_sync(store_, note.note_id))) continue;
    shown.push_back(std::move(note));
  }
  page->notes = std::move(shown);
  return std::move(*page);
}

contracts::Uuid Notes::created_note_id(const contracts::Uuid& intent_id) {
  return contracts::Uuid::new_v5(intent_id, "note");
}

engine::EngineResult<engine::OperationOutcome> Notes::submit(
    km::Intent intent, const types::OperationOrigin& origin,
    const std::optional<contracts::Uuid>& new_note) {
  const auto kind = static_cast<std::uint8_t>(intent.v.index());
  if (kind > 2) return std::unexpected(entity_not_found());
  contracts::Uuid new_id{};
  if (kind == 0) new_id = new_note.value_or(created_note_id(intent.intent_id()));
  return dispatch_domain_intent(store_, contracts::Intent{std::move(intent)},
                                core::KnowledgeMemoryContext{.tag = kind, .id = new_id}, origin,
                                "notes");
}

}  // namespace kova::local_domains
