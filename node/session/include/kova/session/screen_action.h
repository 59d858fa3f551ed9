// The buttons of the task and day screens. Each screen names its buttons by
// its own fourteen kinds of ScreenAction; offering one registers the session
// action that performs the same step (its data moved along unchanged) and
// gives the button the app shows.
//
//   Offers offers;
//   wire::Action cancel = offer_screen_action(offers, screen_action::CancelEdit{},
//                                             "Отменить", wire::Role::Quiet);
//   // cancel.id == "o1"; taking "o1" gives action::Home{.place = wire::Place::Day}
//
// The four kinds that bring the day back (ShowDay, CheckDay, CancelEdit,
// RefreshDay) all become action::Home with the day place.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/session/session_action.h"
#include "kova/session/task_forms.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

class Offers;

namespace screen_action {

// Open the day screen (a creation receipt's "Открыть").
struct ShowDay {
  friend bool operator==(const ShowDay&, const ShowDay&) = default;
};
// Look at the day after a creation whose outcome is unknown ("Проверить").
struct CheckDay {
  friend bool operator==(const CheckDay&, const CheckDay&) = default;
};
// Leave the task editor without saving ("Отменить").
struct CancelEdit {
  friend bool operator==(const CancelEdit&, const CancelEdit&) = default;
};
// Read the day screen again.
struct RefreshDay {
  friend bool operator==(const RefreshDay&, const RefreshDay&) = default;
};
// Go back to the talk screen.
struct ShowTalk {
  friend bool operator==(const ShowTalk&, const ShowTalk&) = default;
};
// Open the calendar ("Открыть календарь").
struct OpenCalendar {
  friend bool operator==(const OpenCalendar&, const OpenCalendar&) = default;
};
// Review the editor's draft before saving ("Проверить").
struct ReviewEdit {
  friend bool operator==(const ReviewEdit&, const ReviewEdit&) = default;
};
// Open a listed task in the editor under the edit identifier `edit`.
struct OpenTask {
  contracts::day::TaskProjection task;
  contracts::Uuid edit;
  friend bool operator==(const OpenTask&, const OpenTask&) = default;
};
// Mark a listed task done, or open again.
struct ToggleTask {
  contracts::day::TaskProjection task;
  friend bool operator==(const ToggleTask&, const ToggleTask&) = default;
};
// Go back to the editor on a draft.
struct EditTask {
  TaskEditorDraft draft;
  friend bool operator==(const EditTask&, const EditTask&) = default;
};
// Save a reviewed edit; the draft returns to the editor if the save fails.
struct SaveTask {
  TaskSave save;
  TaskEditorDraft draft;
  friend bool operator==(const SaveTask&, const SaveTask&) = default;
};
// Create a task (a failed creation's "Повторить").
struct CreateTask {
  TaskCreation creation;
  friend bool operator==(const CreateTask&, const CreateTask&) = default;
};
// Create a task from a title text.
struct CreateFromText {
  std::string text;
  friend bool operator==(const CreateFromText&, const CreateFromText&) = default;
};
// Delete a task (also a creation's undo) under the request `request`.
struct DeleteTask {
  TaskRef task;
  contracts::Uuid request;
  friend bool operator==(const DeleteTask&, const DeleteTask&) = default;
};

}  // namespace screen_action

using ScreenAction =
    std::variant<screen_action::ShowDay, screen_action::CheckDay, screen_action::CancelEdit,
                 screen_action::RefreshDay, screen_action::ShowTalk, screen_action::OpenCalendar,
                 screen_action::ReviewEdit, screen_action::OpenTask, screen_action::ToggleTask,
                 screen_action::EditTask, screen_action::SaveTask, screen_action::CreateTask,
                 screen_action::CreateFromText, screen_action::DeleteTask>;

// The session action that performs `action`'s step, with its data.
[[nodiscard]] SessionAction to_session_action(ScreenAction action);

// Registers `action`'s session action with the screen's offers and returns
// the button: the offer's id, `verb` and `role`.
[[nodiscard]] wire::Action offer_screen_action(session::Offers& offers, ScreenAction action,
                                               std::string_view verb, wire::Role role);
// The same through a screen builder's offer function.
[[nodiscard]] wire::Action offer_screen_action(const OfferAction& offer, ScreenAction action,
                                               std::string_view verb, wire::Role role);

}  // namespace kova::session
