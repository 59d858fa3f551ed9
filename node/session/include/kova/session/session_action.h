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

}  // namespace action

using SessionAction = std::variant<action::Home, action::MicrophoneSetup>;

}  // namespace kova::session
