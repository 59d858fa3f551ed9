// The public-address guard: keeps fetches of addresses that come from outside
// (users, settings, web pages, providers' answers) on the public internet.
//
//   std::optional<url::Url> url = kova::http::public_url(link);
//   if (!url) return LinkRefused;
//
// public_url admits only "https" URLs on port 443 that name a public host,
// public_ip tells whether one address is public, and PublicDns resolves a
// host name and refuses it whole when any of its addresses is not public.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/url/url.h"

namespace kova::http {

using Ipv4Address = std::array<std::uint8_t, 4>;   // most significant octet first
using Ipv6Address = std::array<std::uint8_t, 16>;  // network order
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// Parses an IPv4 dotted quad or an IPv6 text form (the strict forms, not the
// URL host notations).
[[nodiscard]] std::optional<IpAddress> parse_ip_address(std::string_view text);
// "192.0.2.1" or "2001:db8::1".
[[nodiscard]] std::string to_string(const IpAddress& address);

// True when the address is on the public internet: IPv4 outside the special
// blocks (private, loopback, link-local, shared, documentation, benchmarking,
// multicast and above), IPv6 inside 2000::/3 but outside 2002::/16,
// 2001::/23, 2001:200::/24 and 2001:db8::/32.
[[nodiscard]] bool public_ip(const IpAddress& address) noexcept;

// The URL without its fragment when `text` is at most 2048 bytes, holds no
// control or white-space character, parses as an absolute "https" URL with
// no credentials, on port 443, whose host is a public address or a name
// with a dot that does not end in '.', ".localhost", ".local" or
// ".internal"; otherwise none.
[[nodiscard]] std::optional<url::Url> public_url(std::string_view text);
// public_url of the URL's serialisation, without parsing that again.
[[nodiscard]] std::optional<url::Url> public_url(url::Url url);

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Why a name did not resolve to usable addresses.
struct DnsError {
  enum class Kind : std::uint8_t {
    Denied,    // no address, or an address that is not public: "web.dns.denied"
    Lookup,    // the resolver failed; `code` is its getaddrinfo code
    TimedOut,  // the look-up did not finish in the time given
  };
  Kind kind = Kind::Lookup;
  int code = 0;
  [[nodiscard]] std::string_view message() const noexcept;
  friend bool operator==(const DnsError&, const DnsError&) = default;
};

inline constexpr std::string_view kDnsDenied = "web.dns.denied";

// The name look-up behind PublicDns: the addresses of `host`, in the
// resolver's order.
class Resolver {
 public:
  virtual ~Resolver() = default;
  [[nodiscard]] virtual std::expected<std::vector<IpAddress>, DnsError> lookup(
      std::string_view host, std::uint16_t port) const = 0;
};

// The system resolver (getaddrinfo).
[[nodiscard]] std::shared_ptr<const Resolver> system_resolver();

// Resolves host names for connections and refuses any name that yields no
// address or an address that is not public; nothing is filtered out. The
// resolver is the system's unless a test gives its own.
class PublicDns {
 public:
  PublicDns();
  explicit PublicDns(std::shared_ptr<const Resolver> resolver);

  // The addresses of `host` with `port`, in order. An address literal (with
  // or without brackets) yields itself without a look-up. The look-up runs
  // on a worker thread and is abandoned after `limit`.
  [[nodiscard]] std::expected<std::vector<SocketAddress>, DnsError> resolve(
      std::string_view host, std::uint16_t port = 443,
      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  std::shared_ptr<const Resolver> resolver_;
};

}  // namespace kova::http
