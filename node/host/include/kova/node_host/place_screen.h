// The step one place offers to open another's screen: a step of that place
// (session::action::PlaceStep under its name) that it answers with its
// screen, so that the place offering it names no type of the other's.
//
//   view.actions.push_back(wire::Action{.id = offers.offer(open_screen("browser")), ...});
#pragma once

#include <string_view>

#include "kova/session/session_action.h"

namespace kova::node_host {

struct OpenScreen {
  friend bool operator==(const OpenScreen&, const OpenScreen&) = default;
};

// `place` names the place for the step's life (a literal or another text of
// static storage).
[[nodiscard]] inline session::SessionAction open_screen(std::string_view place) {
  return session::action::PlaceStep::of(place, OpenScreen{});
}

}  // namespace kova::node_host
