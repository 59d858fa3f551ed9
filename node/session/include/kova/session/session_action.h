// SessionAction: the node's own value behind an offered button. The app only
// ever sees the offer id (Offers); when it sends "act" with that id, the node
// takes the action back out of the table and carries it out.
//
//   SessionAction home = action::Home{.place = wire::Place::Talk};
//   SessionAction allow = action::MicrophoneSetup{.step = MicrophoneStep::AskAccess};
//
// Only the kinds the node offers today are here; each screen that offers
// buttons adds its own kinds.
#pragma once

#include <cstdint>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/wire/request.h"

namespace kova::session {

// The two setup steps a "listen" without microphone access offers.
enum class MicrophoneStep : std::uint8_t {
  OpenSettings,  // "Открыть настройки": the system's microphone settings
  AskAccess,     // "Разрешить": ask the system for microphone access
};

namespace action {

// Show the home screen of a place ("talk", "day" or "mail").
struct Home {
  wire::Place place = wire::Place::Talk;
  friend bool operator==(const Home&, const Home&) = default;
};

// Run one microphone setup step.
struct MicrophoneSetup {
  MicrophoneStep step = MicrophoneStep::AskAccess;
  friend bool operator==(const MicrophoneSetup&, const MicrophoneSetup&) = default;
};

// Open a task of the day screen in the task editor; `edit` identifies this
// edit (drawn fresh for every offer).
struct OpenTask {
  contracts::day::TaskProjection task;
  contracts::Uuid edit;
  friend bool operator==(const OpenTask&, const OpenTask&) = default;
};

// Mark a task of the day screen done, or open again when it is done.
struct ToggleTask {
  contracts::day::TaskProjection task;
  friend bool operator==(const ToggleTask&, const ToggleTask&) = default;
};

// Open the calendar screen.
struct OpenCalendar {
  friend bool operator==(const OpenCalendar&, const OpenCalendar&) = default;
};

}  // namespace action

using SessionAction = std::variant<action::Home, action::MicrophoneSetup, action::OpenTask,
                                   action::ToggleTask, action::OpenCalendar>;

}  // namespace kova::session
