// What other places ask of the computer place: a device command recognised
// in what the user said elsewhere (in the conversation), carried out as the
// computer's own, and the screen locked or the computer put to sleep once
// the user agrees. Each is a step of the computer place
// (session::action::PlaceStep under its name), so that the place asking
// names no type of the computer's. And what the computer place lends them:
// the machine as the device command recognition reads it.
//
//   node.dispatch(session::action::PlaceStep::of(
//       computer_request::kPlace, ComputerRequest{computer_request::CarryOut{command}}));
//   const auto* source = dynamic_cast<const MachineReadsSource*>(
//       node.find_place(computer_request::kPlace));
#pragma once

#include <functional>
#include <memory>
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

// The machine as the computer place reads it, for the recognition of device
// commands elsewhere: what the conversation recognises, the computer then
// carries out on the same machine. Asked on the node's thread; the reads it
// makes are used on a worker.
class MachineReadsSource {
 public:
  using Reads = std::function<std::unique_ptr<NativeReads>()>;
  [[nodiscard]] virtual Reads recognition_reads() const = 0;

 protected:
  ~MachineReadsSource() = default;
};

}  // namespace kova::node_skills
