// The devices screens: device membership commands, the devices screen of
// each state the worker answers, the pairing form and the revoke
// confirmation.
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/place_devices/place.h"

namespace kova::place_devices {
namespace {

using node_host::Answer;
namespace act = session::action;

// One device command is in flight at a time; the channels could hold four.
// No state is lost to the bound: the worker waits for room without a
// deadline, and with one command in flight at most one state is queued.
constexpr std::size_t kDeviceCommandCapacity = 4;
constexpr std::size_t kDeviceStateCapacity = 4;

}  // namespace

// Leaves the place in one of two conditions: worker and both channel ends present, or none of
// them. The other methods test the optionals rather than the thread.
DevicesPlace::DevicesPlace(node_host::PlaceContext& node) : node_(node) {
  // The worker runs on its own handle of the store's connection.
  node_host::SceneHost& host = node_.scene_host();
  std::optional<store::SqliteStore> store = host.store();
  if (!store) return;
  // Each channel is a pair of sender and receiver. The place keeps the sender of commands and the
  // receiver of states; the opposite ends go to the worker.
  auto commands = node_runtime::make_channel<DeviceCommand>(kDeviceCommandCapacity);
  auto states = node_runtime::make_channel<DeviceState>(kDeviceStateCapacity);
  // Everything is captured by value, so the thread holds no reference into the place. The lambda
  // is mutable because a const capture could not be moved on.
  auto worker = node_runtime::spawn_named(
      "kova-device-membership",
      [commands = std::move(commands.second), states = std::move(states.first),
       store = *std::move(store), data_dir = host.data_dir(),
       keychain = node_.keychain()]() mutable {
        // The keychain source is passed by reference, but to the closure's own capture, which
        // lives as long as this call.
        run_device_worker(std::move(commands), std::move(states), std::move(store),
                          std::move(data_dir), keychain);
      });
  // The members are filled only once the thread exists. If it did not start, device_commands_
  // stays empty and commands are refused as Closed instead of queuing with nobody to read them.
  if (worker) {
    device_worker_ = std::move(*worker);
    device_commands_.emplace(std::move(commands.first));
    device_states_.emplace(std::move(states.second));
  }
}

// Both resets must precede the join: the worker waits without a deadline on either channel, and
// joining first could block forever. A command already running is not interrupted, so the join
// lasts until its relay calls return.
DevicesPlace::~DevicesPlace() {
  device_commands_.reset();
  device_states_.reset();
  if (device_worker_.joinable()) device_worker_.join();
}

// Must agree with request(), act() and open(): a request kind routed here without a branch in
// request() would be answered Stale.
node_host::PlaceRoutes DevicesPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_request<wire::Request::Devices>();
  routes.take_request<wire::Request::PairingCode>();
  routes.take_request<wire::Request::SaveRecovery>();
  routes.take_request<wire::Request::PairDevice>();
  routes.take_request<wire::Request::RevokeDevice>();
  routes.palette.push_back(session::PaletteKind::Devices);
  routes.take_action<act::Device>();
  return routes;
}

// The answer tells only whether the worker took the command. The outcome comes later, through
// poll(), as a screen, an event or both.
Answer DevicesPlace::request(const wire::Request& request) {
  using Request = wire::Request;
  return std::visit(base::Overloaded{
                        [this](const Request::PairingCode&) {
                          return send_device_command(DeviceCommand{DeviceCommand::PairingCode{}});
                        },
                        [this](const Request::SaveRecovery&) {
                          return send_device_command(DeviceCommand{DeviceCommand::SaveRecovery{}});
                        },
                        [this](const Request::PairDevice& pair) {
                          std::vector<relay::EntityKind> scopes;
                          for (wire::EntityKind kind : pair.scopes) {
                            // Kinds cross between the wire and relay enumerations by number, here
                            // and in poll(), so both must keep the same numbering.
                            scopes.push_back(static_cast<relay::EntityKind>(kind));
                          }
                          return send_device_command(DeviceCommand{
                              DeviceCommand::Pair{.code = pair.code, .scopes = std::move(scopes)}});
                        },
                        [this](const Request::RevokeDevice& revoke) {
                          return send_device_command(
                              DeviceCommand{DeviceCommand::Revoke{.device = revoke.device}});
                        },
                        [this](const Request::Devices&) {
                          return send_device_command(DeviceCommand{DeviceCommand::Refresh{}});
                        },
                        [](const auto&) -> Answer { return std::unexpected(wire::Refusal::Stale); },
                    },
                    request.v);
}

// Nothing is drawn yet: the devices screen appears when the refreshed state comes back.
Answer DevicesPlace::open(const session::PaletteEntry&) {
  return send_device_command(DeviceCommand{DeviceCommand::Refresh{}});
}

Answer DevicesPlace::act(const session::SessionAction& action) {
  const auto* device = std::get_if<act::Device>(&action);
  if (device == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_device_action(device->action);
}

std::optional<node_host::FillRank> DevicesPlace::open_form() const noexcept {
  if (!pairing_form_.open) return std::nullopt;
  return node_host::FillRank::PairingCode;
}

// Three answers: no value leaves the field to others, an empty Answer means the code was stored,
// and Stale refuses the field. Say the form was shown as view 7. While the count is 7, a foreign
// field is refused; once another screen makes it 8, that field passes on, but the code is still
// taken.
std::optional<Answer> DevicesPlace::fill_first(std::string_view field, const std::string& value) {
  // The code is taken for as long as the form is open, whatever screen a
  // device state or another place put up since. While the form is the
  // screen standing it takes nothing else; a meeting's fields come before it.
  if (!pairing_form_.open || field.starts_with("meeting.")) return std::nullopt;
  if (pairing_form_.fill_device_code(field, value)) return Answer{};
  // A code the form would not store, such as one over the limit, is refused even when another
  // screen covers the form, so it is not passed on as somebody else's field.
  if (field == kPairingCodeField || pairing_form_shown_at_ == node_.presented()) {
    return std::unexpected(wire::Refusal::Stale);
  }
  return std::nullopt;
}

// The one way to the worker, for requests, buttons and the palette alike, so the limit of one
// command in flight is kept here.
Answer DevicesPlace::send_device_command(DeviceCommand command) {
  if (!device_commands_) return std::unexpected(wire::Refusal::Closed);
  if (devices_in_flight_) return std::unexpected(wire::Refusal::Busy);
  if (device_commands_->try_send(std::move(command)) != node_runtime::SendResult::Sent) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // Set only after the send succeeded. Set earlier, a failed send would leave it standing with no
  // state on the way to clear it, and each later command would be Busy.
  devices_in_flight_ = true;
  // Remembers which view the user asked from; poll() uses the count to decide whether the answer
  // may take the screen.
  asked_at_ = node_.presented();
  return {};
}

// Takes the action by value so that the branches may move out of it. Opening a revocation, adding
// a device and toggling a kind draw at once; the others go to the worker and can be refused as
// Busy or Closed, which leaves the standing screen as it is.
Answer DevicesPlace::handle_device_action(session::DeviceAction action) {
  namespace da = session::device_action;
  return std::visit(base::Overloaded{
                        [this](da::OpenRevoke& row) { return show_revoke_device(row.device); },
                        [this](da::ShowCode&) {
                          return send_device_command(DeviceCommand{DeviceCommand::PairingCode{}});
                        },
                        [this](da::KeySaved&) {
                          return send_device_command(DeviceCommand{DeviceCommand::SaveRecovery{}});
                        },
                        [this](da::AddDevice&) { return show_pairing_form(); },
                        [this](da::ToggleScope& toggle) {
                          return toggle_pairing_scope(static_cast<relay::EntityKind>(toggle.scope));
                        },
                        [this](da::Link&) { return submit_pairing(); },
                        [this](da::Cancel&) {
                          // The place keeps no earlier DeviceState to go back to, so leaving a
                          // form or a confirmation asks for a fresh one.
                          return send_device_command(DeviceCommand{DeviceCommand::Refresh{}});
                        },
                        [this](da::Revoke& revoke) {
                          return send_device_command(DeviceCommand{
                              DeviceCommand::Revoke{.device = std::move(revoke.device)}});
                        },
                    },
                    action);
}

// next_poll_due() names no time, so this callback is what brings the node to poll() when a state
// arrives. Without a worker there is nothing to wait for.
void DevicesPlace::set_waker(const std::function<void()>& wake) {
  if (device_states_) device_states_->on_arrival(wake);
}

// Takes at most one state per call, which is enough with one command in flight. A state that may
// not be drawn still frees the place for the next command and still goes out as an event.
void DevicesPlace::poll() {
  if (!device_states_) return;
  std::optional<DeviceState> state = device_states_->try_recv();
  if (!state) return;
  devices_in_flight_ = false;
  // The state answers what was asked: it shows over the screen the user
  // asked from, the devices screens and the home screen at rest; over any
  // other screen the client hears of it by the event alone.
  if (node_.background_may_show(asked_at_) || node_.background_may_show(devices_shown_at_)) {
    show_devices(*state);
  }
  // The status is cast by number too, so the wire's list of statuses must keep the order of
  // DeviceState::Status.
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
  node_.emit(wire::Event{wire::Event::Devices{.state = std::move(shown)}});
}

// The offers are cleared before the view is built, because building it adds the new ones; clearing
// later would leave its buttons without actions. The count is read after present() so that it
// stands for this very screen.
void DevicesPlace::show_devices(const DeviceState& state) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(devices_view(state, offers));
  devices_shown_at_ = node_.presented();
}

// Serves both the first opening and each redraw. The code and chosen kinds come from
// pairing_form_, so reopening shows what was entered before.
Answer DevicesPlace::show_pairing_form() {
  pairing_form_.open = true;
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(pairing_form_view(pairing_form_, offers));
  pairing_form_shown_at_ = node_.presented();
  // The form counts as a devices screen as well, so a state that arrives while it stands may be
  // shown in its place.
  devices_shown_at_ = pairing_form_shown_at_;
  return {};
}

// The whole form is presented again, which also renews pairing_form_shown_at_. Shown as view 7 and
// toggled, it becomes view 8, and fill_first() still sees it as the standing screen.
Answer DevicesPlace::toggle_pairing_scope(relay::EntityKind scope) {
  if (!pairing_form_.open) return std::unexpected(wire::Refusal::Stale);
  pairing_form_.toggle(scope);
  return show_pairing_form();
}

// The command gets a copy of the code and kinds. The form keeps its own, so after a rejected code
// the text is still there to correct.
Answer DevicesPlace::submit_pairing() {
  std::optional<DeviceCommand::Pair> pair = pairing_form_.pairing();
  if (!pair) return std::unexpected(wire::Refusal::Stale);
  return send_device_command(DeviceCommand{*std::move(pair)});
}

// Closing the form stops fill_first() from taking a code during the confirmation; the entered code
// and kinds are kept. Nothing is revoked until the button on this screen sends the command.
Answer DevicesPlace::show_revoke_device(const std::string& device) {
  pairing_form_.open = false;
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(revoke_device_view(device, offers));
  devices_shown_at_ = node_.presented();
  return {};
}

}  // namespace kova::place_devices

namespace kova::place_devices {
namespace {

// Polled last: a device state's screen comes after every other place's.
const node_host::PlaceModule kDevicesModule{
    .name = kPlaceName, .make = node_host::make_place<DevicesPlace>, .poll_turn = 3};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kDevicesModule;
}

}  // namespace kova::place_devices
