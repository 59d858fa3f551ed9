// Start-up coordination of daemons on one data folder.
//
//   auto outcome = kova::node_runtime::instance::lock_file::coordinate_at_start(data_dir);
//   if (!outcome) return start_failed;                            // exit status 2
//   if (std::holds_alternative<HandedOver>(*outcome)) return 3;   // the owner took over
//   InstanceOwner owner = std::get<InstanceOwner>(std::move(*outcome));
//
// A daemon that finds the folder taken asks the running owner, over its
// loopback port, to come forward ("activation"), every 25 ms until the
// deadline. The exchange is four ASCII lines bound with HMAC-SHA-256 to the
// owner's nonce and a fresh challenge of the owner, keyed with the private
// hand-over key in the data folder:
//   requester: "1:hello:" nonce
//   owner:     "1:challenge:" challenge
//   requester: "1:activate:" nonce ":" challenge ":" request MAC
//   owner:     "1:activated:" challenge ":" acknowledgement MAC  | "RETRY" | "REJECT"
// During an update take-over the new copy never asks; it only waits for the
// old owner to let go of the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <variant>

#include "kova/node_runtime/instance_owner.h"

namespace kova::node_runtime::instance::lock_file {

// Deadlines of the two start-up loops, and the pause between attempts.
inline constexpr std::chrono::seconds kCoordinateDeadline{3};
inline constexpr std::chrono::seconds kTakeoverDeadline{15};
inline constexpr std::chrono::milliseconds kRetryPause{25};

// The running owner acknowledged the activation; this copy should end.
struct HandedOver {
  friend bool operator==(HandedOver, HandedOver) = default;
};
// Another process holds the lock.
struct Busy {
  friend bool operator==(Busy, Busy) = default;
};

using Coordination = std::variant<InstanceOwner, HandedOver>;

// One acquisition attempt: ownership, busy, or a failure.
[[nodiscard]] std::expected<std::variant<InstanceOwner, Busy>, InstanceError> try_lock(
    const std::filesystem::path& data_dir);

// Start-up of a normal daemon: acquisition, and while busy one activation
// attempt and a 25 ms pause, until the deadline (then TimedOut).
[[nodiscard]] std::expected<Coordination, InstanceError> coordinate(
    const std::filesystem::path& data_dir, std::chrono::nanoseconds deadline);

// Start-up after an update: the same loop without activation attempts.
[[nodiscard]] std::expected<InstanceOwner, InstanceError> coordinate_takeover(
    const std::filesystem::path& data_dir, std::chrono::nanoseconds deadline);

// `coordinate_takeover` with 15 s when KOVA_UPDATE_TAKEOVER is set (any
// value), otherwise `coordinate` with 3 s.
[[nodiscard]] std::expected<Coordination, InstanceError> coordinate_at_start(
    const std::filesystem::path& data_dir);

enum class ActivationAttempt : std::uint8_t {
  Activated,  // the owner acknowledged, with a valid acknowledgement MAC
  Refused,    // no usable owner, no connection, "RETRY", "REJECT" or a bad answer
  Failed,     // the key or the owner record could not be read, or a send failed
};

// One activation attempt against the owner named in the owner record.
[[nodiscard]] ActivationAttempt activate_owner(const std::filesystem::path& data_dir);

}  // namespace kova::node_runtime::instance::lock_file
