// The system's web proxies (HTTP and HTTPS) of one network service: the
// snapshot taken before the tunnel points them at its loopback endpoint,
// the switch itself, and the restore of the snapshot, verified by reading
// the settings back.
//
//   std::string service = proxy::first_network_service().value_or(...);
//   SavedProxy before = TRY(proxy::read_system_proxy(service));
//   TRY(proxy::validate_proxy_restore(before));
//   ... keep `before` ...
//   TRY(proxy::set_system_proxy(service, 2080));
//   ... later ...
//   TRY(proxy::clear_system_proxy(service, before, 2080));
//
// Every read and write runs the network configuration tool through
// command::run_networksetup; the codes of the runner pass unchanged. Other
// codes: "vpn.proxy_read_failed", "vpn.snapshot_not_restorable",
// "vpn.snapshot_incomplete", "vpn.proxy_changed", "vpn.restore_unverified".
// Nothing here keeps state or locks; calls are synchronous.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/json/api.h"

namespace kova::vpn_native {

inline constexpr std::string_view kProxyReadFailed = "vpn.proxy_read_failed";
inline constexpr std::string_view kSnapshotNotRestorable = "vpn.snapshot_not_restorable";
inline constexpr std::string_view kSnapshotIncomplete = "vpn.snapshot_incomplete";
inline constexpr std::string_view kProxyChanged = "vpn.proxy_changed";
inline constexpr std::string_view kRestoreUnverified = "vpn.restore_unverified";

// The settings of both proxies of one network service. Its JSON form is an
// object with every key, in this order, absent values as null: "enabled",
// "httpEnabled", "httpsEnabled", "server", "secureServer", "overrideList",
// "service".
struct SavedProxy {
  bool enabled = false;                      // either kind is on
  std::optional<bool> http_enabled;          // the web proxy is on
  std::optional<bool> https_enabled;         // the secure web proxy is on
  std::optional<std::string> server;         // web endpoint "host:port"
  std::optional<std::string> secure_server;  // secure endpoint
  std::optional<std::string> override_list;  // carried and compared only
  std::optional<std::string> service;        // the network service

  // True when `enabled` and either endpoint is the loopback one of `port`.
  [[nodiscard]] bool is_loopback_at(std::uint16_t port) const;

  friend bool operator==(const SavedProxy&, const SavedProxy&) = default;
};

// "127.0.0.1:" and the port.
[[nodiscard]] std::string loopback_endpoint(std::uint16_t port);
// A host (not empty, no control character) before the last ":", and a port
// of 1 to 65535 after it.
[[nodiscard]] bool is_proxy_endpoint(const std::optional<std::string>& endpoint);
// Absent, empty or ":0" (an unset proxy as it reads).
[[nodiscard]] bool is_blank_endpoint(const std::optional<std::string>& endpoint);

// One kind as read: its switch and endpoint ("host:port", ":0" when unset).
struct ProxyKind {
  bool enabled = false;
  std::string endpoint;
  friend bool operator==(const ProxyKind&, const ProxyKind&) = default;
};

struct RestoreUntouched {
  friend bool operator==(const RestoreUntouched&, const RestoreUntouched&) = default;
};
struct RestoreTarget {
  SavedProxy target;
  friend bool operator==(const RestoreTarget&, const RestoreTarget&) = default;
};
using RestoreDecision = std::variant<RestoreUntouched, RestoreTarget>;

enum class ResidueOutcome : std::uint8_t { Cleared = 0, NoResidue = 1, Failed = 2 };

namespace proxy {

// The service behind the default route's interface; else the first enabled
// service of the list; else "Wi-Fi".
[[nodiscard]] std::expected<std::string, std::string> first_network_service();

// One kind through `flag` ("-getwebproxy" or "-getsecurewebproxy").
[[nodiscard]] std::expected<ProxyKind, std::string> read_proxy_kind(std::string_view flag,
                                                                    const std::string& service);

// Both kinds of `service` (absent: first_network_service) as a snapshot.
[[nodiscard]] std::expected<SavedProxy, std::string> read_system_proxy(
    const std::optional<std::string>& service);

// Success when each kind can be put back: its server is a proxy endpoint,
// or the kind is off and its server blank. A snapshot without a service
// passes; an empty service does not.
[[nodiscard]] std::expected<void, std::string> validate_proxy_restore(const SavedProxy& snapshot);

// Points the web and then the secure web proxy at 127.0.0.1:`port`.
[[nodiscard]] std::expected<void, std::string> set_system_proxy(
    const std::optional<std::string>& service, std::uint16_t port);

// Judges whether and to what the settings `current` are put back.
[[nodiscard]] std::expected<RestoreDecision, std::string> plan_proxy_restore(
    const SavedProxy& current, const std::optional<SavedProxy>& snapshot, std::uint16_t port);

// Whether the settings read back after a restore are the target. A kind
// the target leaves off with a blank server keeps whatever address it had
// (only its switch is written), so it counts as restored when it reads off
// with a blank address or the loopback one of `port`.
[[nodiscard]] bool restore_verified(const SavedProxy& read_back, const SavedProxy& target,
                                    std::uint16_t port);

// Puts the snapshot back when the settings are still what the tunnel left,
// and verifies it; settings someone else changed are left alone.
[[nodiscard]] std::expected<void, std::string> clear_system_proxy(
    const std::optional<std::string>& service, const std::optional<SavedProxy>& snapshot,
    std::uint16_t port);

// Switches off the kinds of the first service that an earlier run left
// pointing at 127.0.0.1:`port` (their addresses stay).
[[nodiscard]] ResidueOutcome clear_owned_proxy_residue(std::uint16_t port);

}  // namespace proxy

}  // namespace kova::vpn_native

KOVA_JSON_EXTERN(kova::vpn_native::SavedProxy);
