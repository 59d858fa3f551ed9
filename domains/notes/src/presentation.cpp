/*
 * Collects the note editor's named fields in a draft, turns the draft into a create or update
 * intent, and words the reply to a deletion. fill may run any number of times, the last value
 * winning; texts are checked only when request is called.
 */
#include "kova/notes/presentation.h"

#include <utility>

#include "draft_field.h"
#include "kova/base/unicode.h"

namespace kova::notes::presentation {

namespace draft {

bool Draft::fill(std::string_view field, std::string value) {
  if (internal::names_draft_field(field, "note.title", id)) {
    title = std::move(value);
    return true;
  }
  if (internal::names_draft_field(field, "note.body", id)) {
    body = std::move(value);
    return true;
  }
  return false;
}

std::optional<contracts::knowledge_memory::Intent> Draft::request(
    const contracts::Uuid& intent_id) const {
  namespace km = contracts::knowledge_memory;
  // The trimmed title is what gets stored: "  Milk " becomes "Milk".
  auto checked_title = km::NoteTitle::try_new(std::string(base::unicode::trim(title)));
  // Trimming the body here only tests for blankness; the next step takes it with its outer spaces.
  if (!checked_title || base::unicode::trim(body).empty()) return std::nullopt;
  auto checked_body = km::MemoryText::try_new(body);
  if (!checked_body) return std::nullopt;
  // The presence of a stored note alone decides between creating and updating.
  if (!note) {
    return km::Intent{km::CreateNoteIntent{.intent_id = intent_id,
                                           .title = std::move(*checked_title),
                                           .body = std::move(*checked_body)}};
  }
  return km::Intent{km::UpdateNoteIntent{.intent_id = intent_id,
                                         .note_id = note->note_id,
                                         .expected_version = note->version,
                                         .title = std::move(*checked_title),
                                         .body = std::move(*checked_body)}};
}

}  // namespace draft

namespace outcome {

Reply deleted(std::string_view title, Outcome outcome) {
  return kova::types::deletion_reply(outcome, "Заметка удалена", title,
                                     "Исход пока неясен. Нужно проверить сохранённую запись.");
}

}  // namespace outcome

}  // namespace kova::notes::presentation
