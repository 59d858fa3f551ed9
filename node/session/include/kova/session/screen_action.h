// The buttons of the task and day screens. Seven kinds of ScreenAction name
// the steps whose session action the node picks (the day again, the talk
// screen, the calendar, the review of an edit); the kinds that carry data
// are the session actions they perform and are offered as they are. Offering
// one registers the session action and gives the button the app shows.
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

#include "kova/base/compiled_variant.h"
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
// The kinds that carry data are the session actions they become, offered
// unchanged: a listed task opened in the editor under the edit identifier
// `edit`; a listed task marked done or open again; back to the editor on a
// draft; a reviewed edit saved (the draft returns to the editor if the save
// fails); a task created (a failed creation's "Повторить") or created from a
// title text; a task deleted (also a creation's undo) under its request
// identifier. They are not kinds of ScreenAction: a copy of their data in a
// second variant would only be moved on into the session action.
using OpenTask = action::OpenTask;
using ToggleTask = action::ToggleTask;
using EditTask = action::EditTask;
using SaveTask = action::SaveTask;
using CreateTask = action::CreateTask;
using CreateFromText = action::CreateTaskFromText;
using DeleteTask = action::DeleteTask;

}  // namespace screen_action

KOVA_COMPILED_VARIANT(ScreenAction, screen_action::ShowDay, screen_action::CheckDay,
                      screen_action::CancelEdit, screen_action::RefreshDay, screen_action::ShowTalk,
                      screen_action::OpenCalendar, screen_action::ReviewEdit);

// The session action that performs `action`'s step.
[[nodiscard]] SessionAction to_session_action(ScreenAction action);

// Registers `action`'s session action with the screen's offers and returns
// the button: the offer's id, `verb` and `role`.
[[nodiscard]] wire::Action offer_screen_action(session::Offers& offers, ScreenAction action,
                                               std::string_view verb, wire::Role role);
// The same through a screen builder's offer function.
[[nodiscard]] wire::Action offer_screen_action(const OfferAction& offer, ScreenAction action,
                                               std::string_view verb, wire::Role role);
// The button of a kind that carries data: `action` itself is registered.
[[nodiscard]] wire::Action offer_screen_action(session::Offers& offers, SessionAction action,
                                               std::string_view verb, wire::Role role);
[[nodiscard]] wire::Action offer_screen_action(const OfferAction& offer, SessionAction action,
                                               std::string_view verb, wire::Role role);

}  // namespace kova::session
