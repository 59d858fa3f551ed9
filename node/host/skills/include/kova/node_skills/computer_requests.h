// What other places ask of the computer place: a device command recognised
// in what the user said elsewhere (in the conversation), carried out as the
// computer's own, and the screen locked or the computer put to sleep once
// the user agrees. Each is a step of the computer place
// (session::action::PlaceStep under its name), so that the place asking
// names no type of the computer's.
//
//   node.dispatch(session::action::PlaceStep::of(
//       computer_request::kPlace, ComputerRequest{computer_request::CarryOut{command}}));
#pragma once

#include <string_view>
#include <variant>

#include "kova/contracts/machine.h"
#include "kova/node_skills/native_command.h"

namespace kova::node_skills {

namespace computer_request {

inline constexpr std::string_view kPlace = "computer";

// Carry out a device command recognised elsewhere (in what the user said).
struct CarryOut {
  NativeCommand command;
  friend bool operator==(const CarryOut&, const CarryOut&) = default;
};
// Ask before the screen is locked or the computer put to sleep.
struct ReviewSession {
  contracts::machine::SessionAction action = contracts::machine::SessionAction::Lock;
  friend bool operator==(const ReviewSession&, const ReviewSession&) = default;
};

}  // namespace computer_request

using ComputerRequest = std::variant<computer_request::CarryOut, computer_request::ReviewSession>;

}  // namespace kova::node_skills
