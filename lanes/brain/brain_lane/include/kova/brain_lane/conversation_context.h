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
// A text that is only a history (the older saved form) restores that
// history with everything else cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/ids.h"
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

// A knowledge note the user is reviewing before it is written.
struct NoteReview {
  contracts::Uuid intent_id;
  std::string at;
  std::string title;
  std::string body;
  std::optional<std::string> original;
  std::optional<std::string> source;
  std::optional<std::string> editor_draft;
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
  // the context unchanged, for a text over 65536 bytes, a record of another
  // version, a pending text over 4000 characters, or a history that does
  // not read.
  bool restore_history(std::string_view text);

  friend bool operator==(const ConversationContext&, const ConversationContext&) = default;
};

// The record form of a note review, keys in the order intent_id, at,
// title, body, original, source, editor_draft (absent ones left out).
void append_note_review(std::string& out, const NoteReview& review);

}  // namespace kova::brain_lane
