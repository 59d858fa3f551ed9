// The user's paired devices as a place of the node: the devices screen of
// each state the device membership worker "kova-device-membership"
// answers, the pairing form on which another device's code is pasted, and
// the revoke confirmation. The worker starts with the place when the node
// has a store and runs one command at a time; every relay call is made
// there.
//
//   register_place(place_devices::module());   // once, by the composition root
//
// It answers the "devices", "pairingCode", "saveRecovery", "pairDevice"
// and "revokeDevice" requests, the palette's "Устройства" and the devices
// screens' buttons. Each state the worker answers shows its screen and
// goes to the client as the "devices" event.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "kova/node_host/place.h"
#include "kova/node_runtime/channel.h"
#include "kova/place_devices/device_membership.h"
#include "kova/place_devices/devices_screen.h"

namespace kova::place_devices {

// The place's name.
inline constexpr std::string_view kPlaceName = "devices";

class DevicesPlace final : public node_host::Place {
 public:
  // Starts the worker when the node has a store; without it device
  // requests are refused "closed".
  explicit DevicesPlace(node_host::PlaceContext& node);
  // The worker's channels close, the states' too, so that a worker with a
  // state to deliver ends rather than waits; then it is joined.
  ~DevicesPlace() override;

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer request(const wire::Request& request) override;
  std::optional<node_host::Answer> fill_first(std::string_view field,
                                              const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  // A device membership state: the devices screen and the "devices" event.
  void poll() override;
  void set_waker(const std::function<void()>& wake) override;
  // The device states wake the node.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due()
      const override {
    return std::nullopt;
  }
  [[nodiscard]] bool working() const noexcept override { return devices_in_flight_; }

 private:
  // Hands `command` to the device membership worker: "closed" without the
  // worker, "busy" while a command is in flight or when the channel does
  // not take it.
  node_host::Answer send_device_command(DeviceCommand command);
  node_host::Answer handle_device_action(session::DeviceAction action);
  // The devices screen of a state from the worker; the pairing form stays
  // open until the revoke confirmation closes it.
  void show_devices(const DeviceState& state);
  node_host::Answer show_pairing_form();
  // "stale" while the pairing form is closed.
  node_host::Answer toggle_pairing_scope(relay::EntityKind scope);
  // "stale" while the form is closed, without a chosen kind or with a blank
  // code; otherwise the answer of the pairing command.
  node_host::Answer submit_pairing();
  node_host::Answer show_revoke_device(const std::string& device);

  node_host::PlaceContext& node_;
  // The worker: one command in flight at a time, its state taken back by
  // the poll cycle.
  std::optional<node_runtime::Sender<DeviceCommand>> device_commands_;
  std::optional<node_runtime::Receiver<DeviceState>> device_states_;
  std::thread device_worker_;
  bool devices_in_flight_ = false;
  // The counts of presented views when the last command went out and at
  // the last devices screen.
  std::optional<std::uint64_t> asked_at_;
  std::optional<std::uint64_t> devices_shown_at_;
  // The pairing form: open while "devices.code" is taken; its code and
  // chosen kinds are kept for the node's life.
  PairingForm pairing_form_;
  // The node's count of presented views when the form was last shown.
  std::uint64_t pairing_form_shown_at_ = 0;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_devices
