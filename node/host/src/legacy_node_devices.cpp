// The devices screens: device membership commands, the devices screen of
// each state the worker answers, the pairing form and the revoke
// confirmation.
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/node_host/legacy_node.h"

namespace kova::node_host {

// Sends one command to the devices worker and holds the next back until poll_devices takes an
// answer. A missing channel gives Closed; an unanswered command or a failed send gives Busy.
Answer LegacyNode::devices_request(DeviceCommand command) {
  if (!device_commands_) return std::unexpected(wire::Refusal::Closed);
  if (devices_in_flight_) return std::unexpected(wire::Refusal::Busy);
  if (device_commands_->try_send(std::move(command)) != node_runtime::SendResult::Sent) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // Set after the send has succeeded, because a command that never left brings no state to clear
  // the flag and would block later ones.
  devices_in_flight_ = true;
  return {};
}

Answer LegacyNode::handle_device_action(session::DeviceAction action) {
  namespace da = session::device_action;
  return std::visit(
      base::Overloaded{
          [this](da::OpenRevoke& row) { return show_revoke_device(row.device); },
          [this](da::ShowCode&) {
            return devices_request(DeviceCommand{DeviceCommand::PairingCode{}});
          },
          [this](da::KeySaved&) {
            return devices_request(DeviceCommand{DeviceCommand::SaveRecovery{}});
          },
          [this](da::AddDevice&) { return show_pairing_form(); },
          [this](da::ToggleScope& toggle) {
            return toggle_pairing_scope(static_cast<relay::EntityKind>(toggle.scope));
          },
          [this](da::Link&) { return submit_pairing(); },
          [this](da::Cancel&) { return devices_request(DeviceCommand{DeviceCommand::Refresh{}}); },
          [this](da::Revoke& revoke) {
            return devices_request(
                DeviceCommand{DeviceCommand::Revoke{.device = std::move(revoke.device)}});
          },
      },
      action);
}

// Takes at most one state per call. Any state received frees the way for the next command, redraws
// the screen and goes out as an event.
void LegacyNode::poll_devices() {
  if (!device_states_) return;
  std::optional<DeviceState> state = device_states_->try_recv();
  if (!state) return;
  devices_in_flight_ = false;
  show_devices(*state);
  wire::DeviceState shown{
      .status = static_cast<wire::DeviceState::Status>(state->status),
      .line = state->line,
      .code = state->code,
      .recovery_seed = state->recovery_seed,
      .devices = {},
  };
  for (const DevicePeer& peer : state->devices) {
    wire::DeviceState::Peer listed{.device = peer.device, .scopes = {}};
    for (relay::EntityKind kind : peer.scopes) {
      listed.scopes.push_back(static_cast<wire::EntityKind>(kind));
    }
    shown.devices.push_back(std::move(listed));
  }
  outbox_.push_back(wire::Event{wire::Event::Devices{.state = std::move(shown)}});
}

void LegacyNode::show_devices(const DeviceState& state) {
  // The state replaces whatever devices screen stood, the form among them.
  pairing_form_.open = false;
  // Emptied before the view is built, since devices_view fills it again with the new screen's
  // actions.
  offers_.clear();
  present(devices_view(state, offers_));
}

// Sets nothing in the form but the open flag, which lets toggle_pairing_scope redraw through it
// after a change.
Answer LegacyNode::show_pairing_form() {
  pairing_form_.open = true;
  offers_.clear();
  present(pairing_form_view(pairing_form_, offers_));
  return {};
}

Answer LegacyNode::toggle_pairing_scope(relay::EntityKind scope) {
  // A toggle from a form that another screen has since replaced is refused, not applied to the
  // hidden form.
  if (!pairing_form_.open) return std::unexpected(wire::Refusal::Stale);
  pairing_form_.toggle(scope);
  return show_pairing_form();
}

// The form stays open here; it closes when the worker's next state reaches show_devices, so a Busy
// refusal leaves it standing.
Answer LegacyNode::submit_pairing() {
  std::optional<DeviceCommand::Pair> pair = pairing_form_.pairing();
  if (!pair) return std::unexpected(wire::Refusal::Stale);
  return devices_request(DeviceCommand{*std::move(pair)});
}

Answer LegacyNode::show_revoke_device(const std::string& device) {
  // Closing the form makes later scope toggles Stale while the confirmation is shown.
  pairing_form_.open = false;
  offers_.clear();
  present(revoke_device_view(device, offers_));
  return {};
}

}  // namespace kova::node_host
