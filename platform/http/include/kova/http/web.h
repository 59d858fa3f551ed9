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
#include <atomic>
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
    Denied,     // no address, or an address that is not public: "web.dns.denied"
    Lookup,     // the resolver failed; `code` is its getaddrinfo code
    TimedOut,   // the look-up did not finish in the time given
    Cancelled,  // the caller's stop was raised while it waited
    Busy,       // as many look-ups as the caller allows are still running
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

// A thread's stop for what it does on the network. While a scope lives on a
// thread, every name look-up and request that thread makes through this
// library without a cancellation flag of its own gives up as soon as `stop`
// is set: a thread that is joined at a stop never waits for the network
// there. Scopes nest; the flag must outlive the scope.
//
//   http::NetworkStop scope(stop.get());   // at the top of a worker's body
class NetworkStop {
 public:
  explicit NetworkStop(const std::atomic<bool>* stop) noexcept;
  NetworkStop(const NetworkStop&) = delete;
  NetworkStop& operator=(const NetworkStop&) = delete;
  ~NetworkStop();
  // The innermost scope's flag on this thread; null without one.
  [[nodiscard]] static const std::atomic<bool>* current() noexcept;

 private:
  const std::atomic<bool>* outer_;
};

// How many detached look-ups of one kind may run at once.
// REQUIRES: `running` outlives every look-up's thread (a static count):
// a thread the caller stopped waiting for still counts itself out.
struct LookupBound {
  std::atomic<int>* running = nullptr;
  int most = 0;
};

// The addresses of `host` from `resolver`, looked up on a detached thread
// named `thread_name`: getaddrinfo cannot be cut short, so the caller stops
// waiting at `deadline` (TimedOut) or once `stop` is set (Cancelled; checked
// every 25 ms), and an answer that comes later is dropped. With a bound, a
// look-up over its count fails with Busy at once; each counts until its
// thread ends. Without a thread, Lookup.
[[nodiscard]] std::expected<std::vector<IpAddress>, DnsError> detached_lookup(
    std::shared_ptr<const Resolver> resolver, std::string host, std::uint16_t port,
    std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop,
    const char* thread_name, LookupBound bound = {});

// Resolves host names for connections and refuses any name that yields no
// address or an address that is not public; nothing is filtered out. The
// resolver is the system's unless a test gives its own.
class PublicDns {
 public:
  PublicDns();
  explicit PublicDns(std::shared_ptr<const Resolver> resolver);

  // The addresses of `host` with `port`, in order. An address literal (with
  // or without brackets) yields itself without a look-up. The look-up runs
  // on a detached thread "kova-dns" and is abandoned after `limit`, or once
  // `stop` (by default the thread's NetworkStop) is set.
  [[nodiscard]] std::expected<std::vector<SocketAddress>, DnsError> resolve(
      std::string_view host, std::uint16_t port = 443,
      std::chrono::milliseconds limit = std::chrono::seconds(30),
      const std::atomic<bool>* stop = NetworkStop::current()) const;

 private:
  std::shared_ptr<const Resolver> resolver_;
};

}  // namespace kova::http
