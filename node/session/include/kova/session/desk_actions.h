// The actions of the desk and communication screens (the operation history,
// one operation's status, its cancellation), kept with the offer and carried
// out by the node when the app acts on it.
//
//   SessionAction more = action::Desk{desk_action::ReadHistory{.before = cursor}};
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"

namespace kova::session {

namespace desk_action {

// Read one page of the operation history: from the start without a cursor,
// else the journal rows below `before`.
struct ReadHistory {
  std::optional<std::int64_t> before;
  friend bool operator==(const ReadHistory&, const ReadHistory&) = default;
};
// Read where one operation stands; its screen is the status screen.
struct ReadOperationStatus {
  contracts::OperationId operation;
  friend bool operator==(const ReadOperationStatus&, const ReadOperationStatus&) = default;
};
// Answer an operation's pending confirmation with cancel.
struct CancelOperation {
  contracts::ConfirmationId confirmation;
  contracts::OperationId operation;
  friend bool operator==(const CancelOperation&, const CancelOperation&) = default;
};

}  // namespace desk_action

using DeskAction = std::variant<desk_action::ReadHistory, desk_action::ReadOperationStatus,
                                desk_action::CancelOperation>;

}  // namespace kova::session
