// The properties the subscription fuzz target checks on every input, shared
// with the test that replays the seed corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"
#include "kova/vpn_native/config.h"
#include "kova/vpn_native/subscription.h"

namespace kova::vpn_native::fuzz {

// A description of the first property `text` breaks, or none:
// - reading gives servers or one of the two codes, never anything else;
// - every text a server holds that was decoded (label, server name, public
//   key) is valid UTF-8, and the picked server is one of the list;
// - the configuration of each server with a public key is built.
inline std::optional<std::string> check_text(std::string_view text) {
  const auto servers = subscription::parse_subscription(text);
  if (!servers) {
    if (servers.error() != kSubscriptionEncoding && servers.error() != kSubscriptionEmpty) {
      return "unknown error code " + servers.error();
    }
    return std::nullopt;
  }
  if (servers->empty()) return "an empty list of servers";
  for (const VlessServer& server : *servers) {
    if (!base::utf8::is_valid(server.label) || !base::utf8::is_valid(server.server_name) ||
        (server.public_key && !base::utf8::is_valid(*server.public_key))) {
      return "a decoded text is not UTF-8";
    }
    if (server.public_key && !config::build_config(server, 2080)) return "no configuration";
  }
  const VlessServer* chosen = subscription::pick_server(*servers, servers->back().host);
  if (chosen == nullptr || chosen < servers->data() ||
      chosen >= servers->data() + servers->size()) {
    return "the picked server is not in the list";
  }
  return std::nullopt;
}

}  // namespace kova::vpn_native::fuzz
