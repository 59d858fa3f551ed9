// NodeFailure: the failure value of the node's job results, three small
// codes that the node's screens turn into a Russian line.
//
//   return std::unexpected(NodeFailure::desktop(DesktopError::NativeUnavailable));   // (2, 0, 3)
//   NodeFailure::cloud(CloudRefusal::TimedOut);                                     // (1, 2, 3)
//   NodeFailure::context(ContextRefusalReason::StaleTarget);                          // (3, 5, 0)
#pragma once

#include <cstdint>
#include <string_view>

#include "kova/contracts/settings.h"

namespace kova::brain {

using contracts::settings::ContextRefusalReason;

// The desktop error codes, by number.
enum class DesktopError : std::uint8_t {
  InvalidInput = 0,         // "desktop.invalid_input"
  OperationInProgress = 1,  // "desktop.operation_in_progress"
  StorageUnavailable = 2,   // "desktop.storage_unavailable"
  NativeUnavailable = 3,    // "desktop.native_unavailable"
  OperationFailed = 4,      // "desktop.operation_failed"
};

// The code text, e.g. "desktop.native_unavailable".
[[nodiscard]] std::string_view code_text(DesktopError error) noexcept;

// Why the cloud refused or failed.
enum class CloudRefusal : std::uint8_t {
  NoKey = 0,          // cloud dialogue is on but no cloud key is set
  Unavailable = 1,    // the cloud is unavailable
  TimedOut = 2,       // the cloud timed out or is overloaded
  ProtocolError = 3,  // the answer broke the protocol
  Rejected = 4,       // the cloud rejected the request
};

struct NodeFailure {
  enum class Kind : std::uint8_t { Cloud = 1, Desktop = 2, Context = 3 };

  std::uint8_t kind = 2;
  std::uint8_t detail = 0;
  std::uint8_t code = 0;

  [[nodiscard]] static constexpr NodeFailure desktop(DesktopError error) noexcept {
    return {2, 0, static_cast<std::uint8_t>(error)};
  }
  // A cloud refusal carries the code of "desktop.native_unavailable".
  [[nodiscard]] static constexpr NodeFailure cloud(CloudRefusal refusal) noexcept {
    return {1, static_cast<std::uint8_t>(refusal), 3};
  }
  // A context refusal carries the code of "desktop.invalid_input".
  [[nodiscard]] static constexpr NodeFailure context(ContextRefusalReason reason) noexcept {
    return {3, static_cast<std::uint8_t>(reason), 0};
  }

  friend constexpr bool operator==(const NodeFailure&, const NodeFailure&) = default;
};

}  // namespace kova::brain
