// Where this installation reaches the relay, and as whom.
//
// The relay address is the member "address" of "relay.json" in the data
// folder: {"address":"https://relay.example/v1/relay"} (no other member).
// The access credential is never on disk: it is the Secret Service item of
// service "ru.ubra.kova.relay.credential.v1", account "relay". The relay
// account is the credential's SHA-256 in lower-case hexadecimal, so every
// device given the same credential joins the same account; the device is
// this machine's identifier.
//
//   auto setup = relay_setup(data_dir, *keychain);
//   if (!setup) ... relay synchronisation is not set up (`RelaySetupMissing`)
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/node_host/relay_credential.h"
#include "kova/relay/client.h"

namespace kova::os {
class Keychain;
}

namespace kova::node_host {

inline constexpr std::string_view kRelaySettingsFile = "relay.json";

struct RelaySetup {
  std::string address;
  relay::RelayCredentials credentials;  // the token and the account it belongs to
  std::string device;                   // this machine's identifier
};

// Why there is no relay setup; nothing more is told.
struct RelaySetupMissing {
  friend bool operator==(RelaySetupMissing, RelaySetupMissing) = default;
};

// The setup, read afresh: none without a readable "relay.json", a stored
// non-empty credential, or a machine identifier.
[[nodiscard]] std::expected<RelaySetup, RelaySetupMissing> relay_setup(
    const std::filesystem::path& data_dir, os::Keychain& keychain);

}  // namespace kova::node_host
