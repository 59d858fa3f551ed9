// Device membership: the commands of the devices screen against the relay.
#include "kova/place_devices/device_membership.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kova/crypto/ed25519.h"
#include "kova/local_domains/relay_sync.h"
#include "kova/node_host/host_ops.h"
#include "kova/node_relay/relay_setup.h"
#include "kova/os/keychain.h"
#include "kova/relay/identity.h"
#include "kova/relay/pair.h"

namespace kova::place_devices {
namespace {

using node_host::relay_setup;

// Only the status and the line are set, so a screen drawn from such a state lists no devices and
// shows no code.
DeviceState membership_failed(std::string_view line) {
  return DeviceState::with_line(DeviceState::Status::Failed, std::string(line));
}

// The code is made before the directory is asked, so each state built here through
// membership_state carries it, even when the relay cannot be reached. The rest decides, while a
// recovery key is pending, whether this device founds the account.
DeviceState pairing_code_state(local_domains::RelaySync& sync, const store::SqliteStore& store,
                               os::Keychain& keychain) {
  const auto author = store.sync_identity();
  if (!author) return membership_failed(device_lines::kRelayDown);
  const relay::DeviceIdentity& identity = sync.identity();
  auto code = sync.pairing().code(identity, *author);
  if (!code) return membership_failed(device_lines::kRelayDown);
  // Two layers: an empty outer value means the keychain read failed, an empty inner one that no
  // recovery key is pending.
  const auto pending = identity.pending_recovery(keychain);
  if (!pending) return membership_failed(device_lines::kRelayDown);
  // With no key pending there is nothing to found, and the ordinary membership state goes out with
  // the code.
  if (!*pending) return membership_state(sync, std::move(*code));
  const std::string seed = node_host::hex_with_alphabet(**pending, node_host::kLowerHexAlphabet);

  // A pending key: this device has not yet settled whether it founds the
  // account.
  bool exists = sync.client().directory().has_value();
  // A directory that answers shows the relay already admits this device, so bootstrap is skipped.
  // This is the path of a repeated request whose key is still pending: the seed is shown again
  // without a second founding.
  if (!exists) {
    const auto recovery = crypto::Ed25519SigningKey::from_seed(**pending);
    const auto founded = sync.client().bootstrap(recovery.public_key());
    // The number counts only when refused is true; 0 merely fills it after a success, and a
    // transport error must not be read as an HTTP status.
    const auto status = founded ? 0 : founded.error().status;
    const bool refused = !founded && founded.error().kind == relay::ClientError::Kind::Status;
    if (founded) {
      exists = true;
    } else if (refused && (status == 401 || status == 403)) {
      // The account belongs to devices that must admit this one.
      if (!identity.recovery_saved(keychain)) return membership_failed(device_lines::kRelayDown);
      // Only the code and the device list of the fresh state are kept; its status and line are
      // overwritten. The seed is left out, since this device did not found the account.
      DeviceState state = membership_state(sync, std::move(*code));
      state.status = DeviceState::Status::Waiting;
      state.line = device_lines::kAwaiting;
      return state;
    } else if (refused && status == 409) {
      // On a conflict the directory is asked once more. If it now answers, the flow goes on as
      // after a successful bootstrap; if not, it falls to the waiting state below.
      exists = sync.client().directory().has_value();
    }
    // Reached by a transport error, by another refusal such as 500, or by a 409 with the directory
    // still closed. The keychain is not told that the key is saved, so a later pairing code
    // request finds it pending and tries again.
    if (!exists) {
      DeviceState state = membership_state(sync, std::move(*code));
      state.status = DeviceState::Status::Waiting;
      state.line = device_lines::kRelayDown;
      state.recovery_seed = seed;
      return state;
    }
  }
  // The status stays as membership_state chose it; only the line changes, to ask for the key to be
  // saved. That request ends when the SaveRecovery command runs.
  DeviceState state = membership_state(sync, std::move(*code));
  state.line = device_lines::kSaveRecovery;
  state.recovery_seed = seed;
  return state;
}

// The directory's devices that are not revoked and are not this one, in
// order.
std::vector<const relay::Device*> other_active_devices(const std::vector<relay::Device>& devices,
                                                       const std::string& me) {
  // The pointers lead into the caller's vector, which must outlive them and not grow meanwhile.
  // The loop in membership_state keeps its directory alive for this.
  std::vector<const relay::Device*> others;
  for (const relay::Device& device : devices) {
    if (!device.revoked && device.device != me) others.push_back(&device);
  }
  return others;
}

}  // namespace

DeviceState DeviceState::with_line(Status status, std::string line) {
  DeviceState state;
  state.status = status;
  state.line = std::move(line);
  return state;
}

// Joins the relay's directory with the pins kept by this device. The directory decides which
// devices are listed, the pins which kinds each one shares. With pin A and directory {me, A, B}, B
// has no pin and the state is Waiting with kAdmitted; once B is pinned too, it is Ready with
// kPaired.
DeviceState membership_state(local_domains::RelaySync& sync, std::optional<std::string> code) {
  // A pin list that cannot be read counts as empty, so other devices are then listed without
  // scopes.
  const std::vector<relay::PeerPin> pins =
      sync.pairing().list().value_or(std::vector<relay::PeerPin>{});
  const auto directory = sync.client().directory();
  DeviceState state;
  state.code = std::move(code);
  if (!directory) {
    // Only the relay's refusal of a device it has not admitted means
    // waiting for the other device; an unreachable relay says so.
    const bool unadmitted = directory.error().kind == relay::ClientError::Kind::Status &&
                            (directory.error().status == 401 || directory.error().status == 403);
    state.status = unadmitted ? DeviceState::Status::Waiting : DeviceState::Status::Failed;
    state.line = unadmitted ? device_lines::kAwaiting : device_lines::kRelayDown;
    // Without a directory the pins are the only peers known, so the screen still lists them under
    // the waiting or failed line.
    for (const relay::PeerPin& pin : pins) state.devices.push_back({pin.member.device, pin.scopes});
    return state;
  }
  const std::string& me = sync.identity().device();
  bool unpinned = false;
  // A changed key decides the status, but the list still shows every member.
  bool key_changed = false;
  for (const relay::Device* other : other_active_devices(directory->devices, me)) {
    const relay::Device& member = *other;
    const auto pin = std::ranges::find_if(
        pins, [&member](const relay::PeerPin& p) { return p.member.device == member.device; });
    if (pin == pins.end()) {
      // The relay has admitted this member but it is not paired here yet: it is listed with no
      // scopes and holds the status at Waiting.
      unpinned = true;
      state.devices.push_back({member.device, {}});
      continue;
    }
    // A difference in either key is enough. The flag outranks the other outcomes below, so one
    // changed member makes the state Failed even if the rest match.
    if (pin->member.signing != member.signing || pin->member.encryption != member.encryption) {
      key_changed = true;
    }
    state.devices.push_back({member.device, pin->scopes});
  }
  if (key_changed) {
    state.status = DeviceState::Status::Failed;
    state.line = device_lines::kKeyChanged;
  } else if (state.devices.empty()) {
    // Tested before the pins: a device alone in the account has none, and would otherwise be told
    // to wait for a pairing.
    state.status = DeviceState::Status::Ready;
    state.line = device_lines::kAlone;
  } else if (pins.empty() || unpinned) {
    state.status = DeviceState::Status::Waiting;
    state.line = device_lines::kAdmitted;
  } else {
    state.status = DeviceState::Status::Ready;
    state.line = device_lines::kPaired;
  }
  return state;
}

// Setup, identity, client and sync are opened anew for each command, so a setup changed between
// two commands is picked up by the next. Each step needs the one before it, and the first failure
// ends the command with its own line.
DeviceState run_device_command(const store::SqliteStore& store,
                               const std::filesystem::path& data_dir, os::Keychain& keychain,
                               const DeviceCommand& command) {
  auto setup = relay_setup(data_dir, keychain);
  if (!setup)
    return DeviceState::with_line(DeviceState::Status::Missing,
                                  std::string(device_lines::kNotSetUp));
  // Only a request for the pairing code may create an identity. A refresh, a pairing or a
  // revocation on a device without one answers Missing and leaves the keychain without new keys.
  const bool wants_code = std::holds_alternative<DeviceCommand::PairingCode>(command.v);

  auto identity = relay::DeviceIdentity::load(keychain, setup->credentials.account, setup->device);
  if (!identity && identity.error() == relay::IdentityError::Missing) {
    if (!wants_code) {
      return DeviceState::with_line(DeviceState::Status::Missing,
                                    std::string(device_lines::kNoIdentity));
    }
    auto created =
        relay::DeviceIdentity::create(keychain, setup->credentials.account, setup->device);
    if (!created) return membership_failed(device_lines::kRelayDown);
    // The new identity replaces the error held in the result, so both paths reach the client with
    // a value to move from.
    identity.emplace(std::move(created->first));
  } else if (!identity) {
    // An identity that exists but fails to load is reported, not replaced by a new one.
    return membership_failed(device_lines::kKeyChanged);
  }

  // Credentials and identity are moved into the client here; from this point the identity is
  // reached through sync->identity().
  auto client =
      relay::RelayClient::new_(setup->address, std::move(setup->credentials), std::move(*identity));
  if (!client) return membership_failed(device_lines::kRelayDown);
  auto sync = local_domains::RelaySync::open(std::move(*client), store,
                                             data_dir / "relay-envelopes.sqlite", keychain);
  if (!sync) return membership_failed(device_lines::kRelayDown);

  // A successful pairing, revocation or saved key is followed by a new membership_state, so the
  // answer shows the relay after the change. The last else takes whatever is not named above it,
  // now Revoke; a new command kind needs its own branch before it.
  return std::visit(
      [&](const auto& c) -> DeviceState {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, DeviceCommand::Refresh>) {
          return membership_state(*sync, std::nullopt);
        } else if constexpr (std::is_same_v<C, DeviceCommand::PairingCode>) {
          return pairing_code_state(*sync, store, keychain);
        } else if constexpr (std::is_same_v<C, DeviceCommand::SaveRecovery>) {
          if (!sync->identity().recovery_saved(keychain))
            return membership_failed(device_lines::kRelayDown);
          return membership_state(*sync, std::nullopt);
        } else if constexpr (std::is_same_v<C, DeviceCommand::Pair>) {
          const auto added = sync->add(c.code, c.scopes);
          if (added) return membership_state(*sync, std::nullopt);
          const auto kind = added.error().kind;
          // These two kinds are put down to the pasted code, so the user is told to look there;
          // other errors are reported as the relay being down.
          const bool rejected = kind == local_domains::SyncError::Kind::Pairing ||
                                kind == local_domains::SyncError::Kind::Invalid;
          return membership_failed(rejected ? device_lines::kCodeRejected
                                            : device_lines::kRelayDown);
        } else {
          if (!sync->revoke(c.device)) return membership_failed(device_lines::kRelayDown);
          return membership_state(*sync, std::nullopt);
        }
      },
      command.v);
}

// Answers each command with one state, in order, and relies on the place for that pairing: poll
// clears the in-flight mark once per state. The loop ends when the command channel closes, as
// neither wait has a deadline.
void run_device_worker(node_runtime::Receiver<DeviceCommand> commands,
                       node_runtime::Sender<DeviceState> states, store::SqliteStore store,
                       std::filesystem::path data_dir,
                       const node_host::KeychainSource& keychain_source) {
  std::unique_ptr<os::Keychain> keychain;
  while (std::optional<DeviceCommand> command =
             commands.recv_until(std::chrono::steady_clock::time_point::max())) {
    // Taken on the worker's thread at the first command and then kept. A source that gives none is
    // asked again at the next command.
    if (!keychain) keychain = keychain_source();
    // Without a keychain there are no relay credentials to take.
    DeviceState state = keychain ? run_device_command(store, data_dir, *keychain, *command)
                                 : DeviceState::with_line(DeviceState::Status::Missing,
                                                          std::string(device_lines::kNotSetUp));
    // Anything but Sent means the place no longer takes states, so the worker ends without
    // starting another command.
    if (states.send_until(std::move(state), std::chrono::steady_clock::time_point::max()) !=
        node_runtime::SendResult::Sent) {
      return;
    }
  }
}

}  // namespace kova::place_devices
