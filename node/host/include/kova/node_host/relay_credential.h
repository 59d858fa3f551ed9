// The keychain item of the relay's access credential: the settings worker
// reads and stores it for the settings screens, and the relay set-up
// (kova/node_relay/relay_setup.h) reads it to reach the relay. The
// credential is never on disk.
#pragma once

#include <string_view>

namespace kova::node_host {

inline constexpr std::string_view kRelayCredentialService = "ru.ubra.kova.relay.credential.v1";
inline constexpr std::string_view kRelayCredentialAccount = "relay";

}  // namespace kova::node_host
