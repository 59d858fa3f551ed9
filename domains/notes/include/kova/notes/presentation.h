// What the note screens send and say: the note editor's fields and the
// reply after deleting a note.
//
//   draft::Draft draft{.id = id};
//   draft.fill("note.title." + id.to_string(), "Покупки");   // true
//   Reply reply = outcome::deleted(title, Outcome::Succeeded);  // "Удалил."
#pragma once

#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/types/reply.h"

namespace kova::notes::presentation {

using kova::types::Mark;
using kova::types::Outcome;
using kova::types::Receipt;
using kova::types::Reply;
using kova::types::Tone;

namespace draft {

// The fields of the note editor that the app fills by name; `id` is the
// draft's own identifier.
struct Draft {
  contracts::Uuid id;
  std::string title;
  std::string body;

  // "note.title." or "note.body." followed by the draft's canonical
  // identifier replaces the title or body with `value`: true. Any other
  // name (an identifier in capitals included) drops the value: false.
  bool fill(std::string_view field, std::string value);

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
