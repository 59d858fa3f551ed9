#include "kova/notes/presentation.h"

#include <utility>

#include "draft_field.h"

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

}  // namespace draft

namespace outcome {

Reply deleted(std::string_view title, Outcome outcome) {
  return kova::types::deletion_reply(outcome, "Заметка удалена", title,
                                     "Исход пока неясен. Нужно проверить сохранённую запись.");
}

}  // namespace outcome

}  // namespace kova::notes::presentation
