// The active conversation's context record: the message history together
// with the work item it is about, the selected material, the last
// operation, an action and an input waiting for the user and a note under
// review, as one compact JSON text that the talk session stores after each
// reply and reads back when the node opens.
//
//   if (auto text = context.history_json()) conversations.put("active", *text);
//   ConversationContext restored;
//   if (!restored.restore_history(stored)) ...   // unchanged
//
// {"active_work":…,"version":1,"history":"<history JSON>","selected_material":
//  null|{"Note":{"note_id":…,"version":n}}|{"Episode":{"episode_id":…,"operation_id":…}},
//  "operation":…,"pending_action":…,"pending_input":…,"note_review":null|{…}}
// Every key but "version" and "history" may be left out (none). The record
// is read strictly: an unknown or repeated key at any level, a nil
// operation (also an episode's) or review intent, or a variant other than
// "Note" and "Episode" refuses it; the same eight values as a JSON array in
// that order are read too. A text that is only a history (the older saved
// form) restores that history with everything else cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/conversation/history.h"

namespace kova::brain_lane {

inline constexpr std::size_t kCarryMaxBytes = 65536;
inline constexpr std::size_t kPendingMaxChars = 4000;
// The largest integer a JSON number keeps exactly (2^53 - 1).
inline constexpr std::uint64_t kMaxSafeInteger = 9007199254740991ULL;

struct SelectedNoteRef {
  contracts::Uuid note_id;
  std::uint64_t version = 1;  // non-zero, a safe integer
  friend bool operator==(const SelectedNoteRef&, const SelectedNoteRef&) = default;
};
struct SelectedEpisodeRef {
  contracts::Uuid episode_id;
  contracts::Uuid operation_id;
  friend bool operator==(const SelectedEpisodeRef&, const SelectedEpisodeRef&) = default;
};
using SelectedMaterial = std::variant<SelectedNoteRef, SelectedEpisodeRef>;

// The title and body the note editor holds for a review.
struct EditorDraft {
  std::string title;
  std::string body;
  friend bool operator==(const EditorDraft&, const EditorDraft&) = default;
};

// A knowledge note the user is reviewing before it is written. Read back,
// the intent is not nil, `at` is an RFC 3339 time, the title is not blank,
// has no white space at either end and at most 300 characters, and the body
// is not blank and has at most 65536 characters.
struct NoteReview {
  contracts::Uuid intent_id;
  std::string at;
  std::string title;
  std::string body;
  std::optional<contracts::knowledge_memory::NoteProjection> original;
  std::optional<SelectedMaterial> source;
  std::optional<EditorDraft> editor_draft;
  friend bool operator==(const NoteReview&, const NoteReview&) = default;
};

struct ConversationContext {
  conversation::ConversationHistory history;
  std::optional<contracts::Uuid> active_work;
  std::optional<SelectedMaterial> selected_material;
  std::optional<contracts::Uuid> operation;
  std::optional<std::string> pending_action;
  std::optional<std::string> pending_input;
  std::optional<NoteReview> note_review;

  // The record text; none when the history cannot be written or the record
  // would pass 65536 bytes.
  [[nodiscard]] std::optional<std::string> history_json() const;

  // Replaces the whole context from `text` and answers true; false, with
  // the context unchanged, for a text over 65536 bytes, a text that is
  // neither a record nor a history, a record of another version, a pending
  // text over 4000 characters, or a history that does not read.
  bool restore_history(std::string_view text);

  friend bool operator==(const ConversationContext&, const ConversationContext&) = default;
};

// The record form of a note review: the keys intent_id, at, title, body,
// original, source and editor_draft in that order, absent values as null.
void append_note_review(std::string& out, const NoteReview& review);

}  // namespace kova::brain_lane
