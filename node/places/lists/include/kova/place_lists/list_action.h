// What the household lists' screens offer: each button is a step of the
// lists place (session::action::PlaceStep with the place's name), carrying
// copies of what it needs.
//
//   session::SessionAction open = list_step(list_steps::OpenItem{.list = note, .position = 2});
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/timestamp.h"
#include "kova/notes/lists.h"
#include "kova/session/session_action.h"

namespace kova::place_lists {

inline constexpr std::string_view kPlaceName = "lists";

// What a decision screen hands to its save and what the save keeps for its
// reply: the list as shown (none for a new list), the note write (made with
// a fresh request identifier when the screen was built) and the code of its
// success line.
struct ListSave {
  enum class Code : std::uint8_t {
    Unchecked = 0,  // "Вернул пункт."
    Checked = 1,    // "Отметил пункт."
    Created = 2,    // "Создал список."
    Added = 3,      // "Добавил пункт."
    Removed = 5,    // "Убрал пункт."
  };
  std::optional<contracts::knowledge_memory::NoteProjection> list;
  contracts::knowledge_memory::Intent request;
  Code code = Code::Added;
  friend bool operator==(const ListSave&, const ListSave&) = default;
};

// A reminder set from a list item: a day task with the item's text as its
// title, due at `due` (UTC) on the local day of that moment.
struct ReminderRequest {
  contracts::day::TaskTitle title;
  contracts::Uuid request_id;
  contracts::Timestamp due;
  std::optional<contracts::day::TaskRecurrence> recurrence;
  contracts::CivilDate day;
  friend bool operator==(const ReminderRequest&, const ReminderRequest&) = default;
};

// The reminder form of one item: the item's text and the typed time and
// repeat.
struct Reminding {
  std::string item;
  notes::lists::RemindDraft draft;
  friend bool operator==(const Reminding&, const Reminding&) = default;
};

namespace list_steps {
// Read the notes again and show the chooser.
struct OpenLists {
  friend bool operator==(const OpenLists&, const OpenLists&) = default;
};
// Show one list as it was read.
struct ShowList {
  contracts::knowledge_memory::NoteProjection list;
  friend bool operator==(const ShowList&, const ShowList&) = default;
};
// The form that names a new list, on this draft.
struct NewList {
  notes::lists::NameDraft draft;
  friend bool operator==(const NewList&, const NewList&) = default;
};
// Check the kept name draft.
struct ReviewList {
  friend bool operator==(const ReviewList&, const ReviewList&) = default;
};
// Check the kept add draft.
struct ReviewItem {
  friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
};
// Write a list change.
struct SaveList {
  ListSave save;
  friend bool operator==(const SaveList&, const SaveList&) = default;
};
// Show the item at line `position` of the list.
struct OpenItem {
  contracts::knowledge_memory::NoteProjection list;
  std::size_t position = 0;
  friend bool operator==(const OpenItem&, const OpenItem&) = default;
};
// Ask before removing the item at line `position`.
struct ReviewRemoval {
  contracts::knowledge_memory::NoteProjection list;
  std::size_t position = 0;
  friend bool operator==(const ReviewRemoval&, const ReviewRemoval&) = default;
};
// Back to the item screen with the form as it was typed.
struct BackToItem {
  Reminding remind;
  friend bool operator==(const BackToItem&, const BackToItem&) = default;
};
// Check the kept reminder form.
struct ReviewReminder {
  friend bool operator==(const ReviewReminder&, const ReviewReminder&) = default;
};
// Create the reminder's task.
struct SetReminder {
  ReminderRequest request;
  friend bool operator==(const SetReminder&, const SetReminder&) = default;
};
// The day's screen.
struct OpenReminderDay {
  friend bool operator==(const OpenReminderDay&, const OpenReminderDay&) = default;
};
}  // namespace list_steps

KOVA_COMPILED_VARIANT(ListAction, list_steps::OpenLists, list_steps::ShowList, list_steps::NewList,
                      list_steps::ReviewList, list_steps::ReviewItem, list_steps::SaveList,
                      list_steps::OpenItem, list_steps::ReviewRemoval, list_steps::BackToItem,
                      list_steps::ReviewReminder, list_steps::SetReminder,
                      list_steps::OpenReminderDay);

// The session action of a step.
[[nodiscard]] inline session::SessionAction list_step(ListAction action) {
  return session::action::PlaceStep::of(kPlaceName, std::move(action));
}

}  // namespace kova::place_lists
