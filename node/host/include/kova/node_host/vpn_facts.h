// What the VPN lane answers the node's VPN screens: the screen facts, or the
// text of one code ("vpn.unavailable", "vpn.state_damaged",
// "desktop.native_unavailable").
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "kova/vpn_rules/presentation.h"

namespace kova::node_host::vpn {

struct VpnScreenFacts {
  std::optional<std::string> server;
  std::optional<std::string> server_label;
  bool enabled = false;
  bool running = false;
  bool core_available = false;
  // The refusal of the lane's last error; none for no error or a code that
  // is no refusal.
  std::optional<kova::vpn_rules::VpnRefusal> refusal;
  friend bool operator==(const VpnScreenFacts&, const VpnScreenFacts&) = default;
};

using VpnAnswer = std::variant<VpnScreenFacts, std::string>;

inline constexpr std::string_view kVpnUnavailable = "vpn.unavailable";
inline constexpr std::string_view kVpnStateDamaged = "vpn.state_damaged";
inline constexpr std::string_view kNativeUnavailable = "desktop.native_unavailable";

}  // namespace kova::node_host::vpn
