// Ownership of a data folder by one daemon process.
//
// The owner holds an exclusive advisory lock on "kova.instance.lock" for its
// whole life, publishes "kova.activation.owner.json" (its loopback port and
// nonce) and serves activation requests of later copies on four listener
// threads. An `InstanceOwner` is made only by the acquisition in lock_file.h;
// dropping it releases everything in order:
//   acceptance off, listener threads stopped and joined, the owner record
//   removed if it is still this owner's, the lock released.
// The hand-over key "ukcy.yurnjydtft.eap" and the lock file stay.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "kova/node_runtime/channel.h"

namespace kova::node_runtime {

inline constexpr std::string_view kInstanceLockFileName = "kova.instance.lock";
inline constexpr std::string_view kActivationKeyFileName = "ukcy.yurnjydtft.eap";

// Why ownership could not be settled.
enum class InstanceError : std::uint8_t {
  Folder,         // the data folder could not be created or set to 0700
  LockFile,       // the lock file could not be opened, set to 0600 or locked
  ActivationKey,  // the hand-over key could not be read or written
  OwnerRecord,    // the owner record could not be written
  Listener,       // the loopback listener or its threads could not be set up
  TimedOut,       // another owner kept the folder until the deadline
};

// The small kind code of an error: 0 for the folder and its files, 1 for the
// listener and for running out of time.
[[nodiscard]] std::uint8_t kind_code(InstanceError error) noexcept;
[[nodiscard]] std::string_view message(InstanceError error) noexcept;

// One activation request from a listener thread to whoever holds the
// activation receiver: send true on `ack` to accept the hand-over; false, no
// answer before `deadline`, or dropping `ack` makes the owner answer "RETRY".
struct ActivationRequest {
  Sender<bool> ack;
  std::chrono::steady_clock::time_point deadline;
};

class InstanceOwner {
 public:
  InstanceOwner(InstanceOwner&&) noexcept;
  InstanceOwner& operator=(InstanceOwner&&) noexcept;
  InstanceOwner(const InstanceOwner&) = delete;
  InstanceOwner& operator=(const InstanceOwner&) = delete;
  // Releases the data folder (see above).
  ~InstanceOwner();

  [[nodiscard]] const std::filesystem::path& data_dir() const noexcept;
  // The TCP port of the listener on 127.0.0.1.
  [[nodiscard]] std::uint16_t port() const noexcept;

  // Whether correctly authenticated activations are handed to the activation
  // receiver (true) or answered "RETRY" (false, the state after acquisition).
  // The scene host turns it on once it is ready to serve them.
  void set_accepting(bool accepting) noexcept;
  [[nodiscard]] bool accepting() const noexcept;

  // The receiving end of the activation channel the first time; none afterwards.
  [[nodiscard]] std::optional<Receiver<ActivationRequest>> take_activation_receiver();

  struct State;  // the shared state of the owner and its listener threads

 private:
  friend class InstanceOwnerFactory;
  explicit InstanceOwner(std::unique_ptr<State> state) noexcept;
  void release() noexcept;

  std::unique_ptr<State> state_;
};

}  // namespace kova::node_runtime
