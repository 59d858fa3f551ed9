// What the note screens send and say: the note editor's fields and the
// reply after deleting a note.
//
//   draft::Draft draft{.id = id};
//   draft.fill("note.title." + id.to_string(), "Покупки");   // true
//   Reply reply = outcome::deleted(title, Outcome::Succeeded);  // "Удалил."
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/types/reply.h"

namespace kova::notes::presentation {

using kova::types::Mark;
using kova::types::Outcome;
using kova::types::Receipt;
using kova::types::Reply;
using kova::types::Tone;

namespace draft {

// The fields of the note editor that the app fills by name; `id` is the
// draft's own identifier. `note` is the stored note being edited, none for
// a new note.
struct Draft {
  contracts::Uuid id;
  std::string title;
  std::string body;
  std::optional<contracts::knowledge_memory::NoteProjection> note{};

  // "note.title." or "note.body." followed by the draft's canonical
  // identifier replaces the title or body with `value`: true. Any other
  // name (an identifier in capitals included) drops the value: false.
  bool fill(std::string_view field, std::string value);

  // The note write the draft makes under `intent_id`: the title trimmed
  // (not blank, at most 300 characters) and the body as typed (not blank,
  // at most 65536 characters); a creation for a new note, else an update
  // of the stored note expecting its version. None when either fails.
  [[nodiscard]] std::optional<contracts::knowledge_memory::Intent> request(
      const contracts::Uuid& intent_id) const;

  friend bool operator==(const Draft&, const Draft&) = default;
};

}  // namespace draft

namespace outcome {

// "Удалил." (done, with a "removed" receipt "Заметка удалена" and the
// title), "Не удалил." (failed), or the uncertain line when the outcome is
// undetermined or pending.
[[nodiscard]] Reply deleted(std::string_view title, Outcome outcome);

}  // namespace outcome

}  // namespace kova::notes::presentation
