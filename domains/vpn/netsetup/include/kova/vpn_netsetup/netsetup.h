// kova-netsetup: the Linux stand-in for the macOS network tools that the
// VPN runs ("networksetup" and "route -n get default"), over the GNOME
// proxy settings (gsettings schema "org.gnome.system.proxy").
//
//   kova-netsetup -n get default             the default route's interface
//   kova-netsetup -listallhardwareports      one port: that interface
//   kova-netsetup -listallnetworkservices    one service: that interface
//   kova-netsetup -getwebproxy <service>     Enabled/Server/Port lines
//   kova-netsetup -setwebproxy <service> <host> <port>
//   kova-netsetup -setwebproxystate <service> on|off
//   (and the same three verbs for the secure web proxy)
//
// The one network service is named after the interface of the default
// route (/proc/net/route, or the file KOVA_NETSETUP_ROUTE_TABLE names). A
// kind is on when GNOME's mode is "manual" and the kind has a host and a
// port. GNOME has one switch for all kinds, so a kind switched off keeps
// its address in a state file of our own ("kova/netsetup-state" in the
// XDG configuration folder) while its GNOME host is cleared, and the mode
// that was in force before the first kind went on comes back when the
// last one goes off. Without gsettings or the schema every verb fails.
#pragma once

#include <span>
#include <string>

namespace kova::vpn_netsetup {

struct Reply {
  int status = 0;  // the program's exit status
  std::string out;
  std::string err;
};

// Runs one verb with its arguments (the program name not included).
[[nodiscard]] Reply run(std::span<const std::string> args);

}  // namespace kova::vpn_netsetup
