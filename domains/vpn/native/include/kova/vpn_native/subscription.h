// The VPN subscription: a text of VLESS share links, plain or in Base64,
// read into the servers the tunnel may use, and the choice of one of them.
//
//   std::vector<VlessServer> servers = TRY(subscription::parse_subscription(text));
//   const VlessServer* chosen = subscription::pick_server(servers, state.preferred_host);
//
// Only VLESS links with REALITY security are read; any other line is passed
// over without a message. Errors are the dotted codes
// "vpn.subscription_encoding" and "vpn.subscription_empty". All functions
// are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::vpn_native {

// One usable server of a subscription; always a REALITY server. An optional
// field is present (possibly empty) when its query key is in the link.
struct VlessServer {
  std::string uuid;                         // before the first "@", as written
  std::string host;                         // the address before its last ":", brackets removed
  std::string label;                        // the fragment, percent-decoded; "VPN" without "#"
  std::string server_name;                  // "sni" percent-decoded, or the host
  std::optional<std::string> flow;          // "flow"
  std::optional<std::string> public_key;    // "pbk", percent-decoded
  std::optional<std::string> short_id;      // "sid"
  std::optional<std::string> fingerprint;   // "fp"
  std::optional<std::string> transport;     // "type"
  std::optional<std::string> service_name;  // "serviceName"
  std::uint16_t port = 0;

  friend bool operator==(const VlessServer&, const VlessServer&) = default;
};

inline constexpr std::string_view kSubscriptionEncoding = "vpn.subscription_encoding";
inline constexpr std::string_view kSubscriptionEmpty = "vpn.subscription_empty";

namespace subscription {

// The servers of the subscription in line order (at least one), or one of
// the two codes above.
[[nodiscard]] std::expected<std::vector<VlessServer>, std::string> parse_subscription(
    std::string_view text);

// The server to use: the first whose host equals `preferred_host`; else the
// first plain-TCP server with the flow "xtls-rprx-vision"; else the first.
// None for an empty list. The pointer is into `servers`.
[[nodiscard]] const VlessServer* pick_server(std::span<const VlessServer> servers,
                                             const std::optional<std::string>& preferred_host);

// A Base64 body (standard or URL-safe alphabet, wrapped with any white
// space, padding optional) decoded to UTF-8 text, or
// "vpn.subscription_encoding".
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace subscription

namespace vless {

// One trimmed "vless://" line as a server, or none when the link is refused
// (no "@" or "?", no port, not REALITY security, a port outside 0..65535).
[[nodiscard]] std::optional<VlessServer> parse_link(std::string_view line);

// Decodes "%XX" escapes (other "%" and "+" stay); invalid UTF-8 in the
// result becomes U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view component);

}  // namespace vless

}  // namespace kova::vpn_native
