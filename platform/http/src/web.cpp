/*
 * Decides which URLs and addresses count as public, and looks names up without letting a slow
 * resolver hold the caller past its deadline. public_url checks the raw text first and the parsed
 * parts after. PublicDns::resolve takes a literal address as it is or goes through
 * detached_lookup, then requires each address to pass public_ip. A look-up thread and its caller
 * share only a PendingLookup, so either may finish first.
 */
#include "kova/http/web.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "kova/base/byte_words.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::http {
namespace {

constexpr std::size_t kMaxUrlBytes = 2048;

bool refused_character(char32_t c) {
  return c <= 0x20 || base::unicode::is_control(c) || base::unicode::is_white_space(c);
}

bool public_ipv4(const Ipv4Address& a) {
  const unsigned o0 = a[0];
  const unsigned o1 = a[1];
  const unsigned o2 = a[2];
  if (o0 == 0 || o0 == 10 || o0 == 127 || o0 >= 224) return false;
  if (o0 == 100 && o1 >= 64 && o1 <= 127) return false;
  if (o0 == 169 && o1 == 254) return false;
  if (o0 == 172 && o1 >= 16 && o1 <= 31) return false;
  if (o0 == 192 && (o1 == 0 || o1 == 168 || (o1 == 88 && o2 == 99))) return false;
  if (o0 == 198 && (o1 == 18 || o1 == 19 || (o1 == 51 && o2 == 100))) return false;
  if (o0 == 203 && o1 == 0 && o2 == 113) return false;
  return true;
}

// Only 2000::/3 can pass, so loopback, unique-local, link-local and IPv4-mapped addresses already
// fail on the first group. Within it 2002::/16 is refused because 6to4 embeds an IPv4 address, and
// so are 2001:0::/32 up to 2001:2ff::/32 and 2001:db8::/32.
bool public_ipv6(const Ipv6Address& a) {
  const unsigned g0 = (unsigned{a[0]} << 8) | a[1];
  const unsigned g1 = (unsigned{a[2]} << 8) | a[3];
  if (g0 < 0x2000 || g0 > 0x3FFF) return false;
  if (g0 == 0x2002) return false;
  if (g0 == 0x2001 && (g1 <= 0x02FF || g1 == 0x0DB8)) return false;
  return true;
}

// inet_pton takes no brackets, so "[::1]" has to become "::1" before it can be recognised as an
// address.
std::string_view strip_brackets(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return host;
}

class SystemResolver final : public Resolver {
 public:
  std::expected<std::vector<IpAddress>, DnsError> lookup(std::string_view host,
                                                         std::uint16_t port) const override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing the socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string name(host);
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
    if (status != 0) return std::unexpected(DnsError{DnsError::Kind::Lookup, status});
    std::vector<IpAddress> out;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
      if (ai->ai_family == AF_INET) {
        sockaddr_in sin{};
        std::memcpy(&sin, ai->ai_addr, sizeof sin);
        Ipv4Address v4;
        // sin_addr is in network byte order, so the first octet lands in v4[0], where public_ipv4
        // expects it.
        std::memcpy(v4.data(), &sin.sin_addr, 4);
        out.emplace_back(v4);
      } else if (ai->ai_family == AF_INET6) {
        sockaddr_in6 sin6{};
        std::memcpy(&sin6, ai->ai_addr, sizeof sin6);
        Ipv6Address v6;
        std::memcpy(v6.data(), &sin6.sin6_addr, 16);
        out.emplace_back(v6);
      }
    }
    freeaddrinfo(list);
    return out;
  }
};

// The answer of one detached look-up; its thread and its caller share it.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  // Meaningful only once done is set; both are written under the mutex.
  std::expected<std::vector<IpAddress>, DnsError> result = std::vector<IpAddress>{};
};

// One pointer per thread, null when there is no stop to watch. A new thread starts with null and
// does not inherit its creator's.
thread_local const std::atomic<bool>* network_stop = nullptr;

// Bounds how long a waiting look-up may take to notice a raised stop flag.
constexpr auto kStopPoll = std::chrono::milliseconds(25);

}  // namespace

// The copy supplies the terminating null inet_pton needs. Text that is neither form gives nullopt,
// which the callers here treat as a name.
std::optional<IpAddress> parse_ip_address(std::string_view text) {
  const std::string copy(text);
  Ipv4Address v4;
  if (inet_pton(AF_INET, copy.c_str(), v4.data()) == 1) return v4;
  Ipv6Address v6;
  if (inet_pton(AF_INET6, copy.c_str(), v6.data()) == 1) return v6;
  return std::nullopt;
}

std::string to_string(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (const auto* v4 = std::get_if<Ipv4Address>(&address)) {
    inet_ntop(AF_INET, v4->data(), text, sizeof text);
  } else {
    inet_ntop(AF_INET6, std::get<Ipv6Address>(address).data(), text, sizeof text);
  }
  return text;
}

bool public_ip(const IpAddress& address) noexcept {
  if (const auto* v4 = std::get_if<Ipv4Address>(&address)) return public_ipv4(*v4);
  return public_ipv6(std::get<Ipv6Address>(address));
}

namespace {

// Whether `text` keeps within the size and the characters public_url admits.
bool admitted_text(std::string_view text) {
  if (text.size() > kMaxUrlBytes) return false;
  using base::byte_words::bytes_below;
  using base::byte_words::kEachByte;
  using base::byte_words::kHighBits;
  using base::byte_words::zero_bytes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII characters at once when none is a control or a space:
    // no byte with its high bit set, below 0x21 or DEL, tested together.
    if (text.size() - pos >= sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + pos, sizeof word);
      // The XOR turns a DEL byte into zero for zero_bytes to find. A set bit does not refuse the
      // text yet; it only sends the next character to the decoder below, which decides.
      const std::uint64_t refused =
          (word & kHighBits) | bytes_below(word, 0x21) | zero_bytes(word ^ (kEachByte * 0x7F));
      if (refused == 0) {
        pos += sizeof word;
        continue;
      }
    }
    const base::utf8::Decoded decoded = base::utf8::decode(text, pos);
    if (refused_character(decoded.scalar)) return false;
    pos += decoded.length;
  }
  return true;
}

// The checks of public_url on the parsed URL.
std::optional<url::Url> public_parsed(url::Url url) {
  if (url.scheme() != "https") return std::nullopt;
  if (!url.username().empty() || !url.password().empty()) return std::nullopt;
  if (url.port_or_default() != 443) return std::nullopt;
  if (!url.host() || url.host()->empty()) return std::nullopt;
  const std::string& host = *url.host();
  if (const std::optional<IpAddress> ip = parse_ip_address(strip_brackets(host))) {
    if (!public_ip(*ip)) return std::nullopt;
  } else {
    // A trailing dot must be refused here, since "printer.local." would not match the suffix
    // ".local" below. Names without a dot, such as "localhost", fail too.
    if (host.find('.') == std::string::npos || host.back() == '.') return std::nullopt;
    for (const std::string_view suffix : {".localhost", ".local", ".internal"}) {
      if (host.ends_with(suffix)) return std::nullopt;
    }
  }
  url.clear_fragment();
  return url;
}

}  // namespace

std::optional<url::Url> public_url(std::string_view text) {
  if (!admitted_text(text)) return std::nullopt;
  std::expected<url::Url, url::ParseError> parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  return public_parsed(std::move(*parsed));
}

// A parsed URL's serialisation parses back to the same URL.
std::optional<url::Url> public_url(url::Url url) {
  if (!admitted_text(url.href())) return std::nullopt;
  return public_parsed(std::move(url));
}

std::string_view DnsError::message() const noexcept {
  switch (kind) {
    case Kind::Denied:
      return kDnsDenied;
    case Kind::Lookup:
      return "web.dns.lookup";
    case Kind::TimedOut:
      return "web.dns.timeout";
    case Kind::Cancelled:
      return "web.dns.cancelled";
    case Kind::Busy:
      return "web.dns.busy";
  }
  return "web.dns.lookup";
}

std::shared_ptr<const Resolver> system_resolver() {
  static const std::shared_ptr<const Resolver> resolver = std::make_shared<SystemResolver>();
  return resolver;
}

// Scopes nest: each remembers the pointer it replaces and its destructor puts that back, so they
// must end in reverse order on the thread that made them.
NetworkStop::NetworkStop(const std::atomic<bool>* stop) noexcept : outer_(network_stop) {
  network_stop = stop;
}

NetworkStop::~NetworkStop() {
  network_stop = outer_;
}

const std::atomic<bool>* NetworkStop::current() noexcept {
  return network_stop;
}

// The resolver's call cannot be interrupted, so it runs on a detached thread that the caller may
// abandon. That thread owns its copies of resolver and host, but thread_name and bound.running are
// plain pointers and must outlive it.
std::expected<std::vector<IpAddress>, DnsError> detached_lookup(
    std::shared_ptr<const Resolver> resolver, std::string host, std::uint16_t port,
    std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop,
    const char* thread_name, LookupBound bound) {
  const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_acquire); };
  if (stopped()) return std::unexpected(DnsError{DnsError::Kind::Cancelled, 0});
  if (bound.running != nullptr) {
    int held = bound.running->load();
    do {
      if (held >= bound.most) return std::unexpected(DnsError{DnsError::Kind::Busy, 0});
    } while (!bound.running->compare_exchange_weak(held, held + 1));
  }
  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, resolver = std::move(resolver), host = std::move(host), port, thread_name,
                 running = bound.running] {
      pthread_setname_np(pthread_self(), thread_name);
      auto result = resolver->lookup(host, port);
      {
        const std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->done = true;
      }
      pending->done_signal.notify_all();
      // The place is given back when the look-up returns, not when the caller leaves, so abandoned
      // look-ups still count towards the limit.
      if (running != nullptr) running->fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    // No thread started, so the place taken above has to be returned here.
    if (bound.running != nullptr) bound.running->fetch_sub(1);
    return std::unexpected(DnsError{DnsError::Kind::Lookup, 0});
  }
  std::unique_lock lock(pending->mutex);
  for (;;) {
    // With a stop to watch, the wait is cut into slices; without, it is one.
    const auto until = stop == nullptr
                           ? deadline
                           : std::min(deadline, std::chrono::steady_clock::now() + kStopPoll);
    // The predicate covers an answer that came before the wait as well as spurious wake-ups. It is
    // tested before stop and deadline, so a finished answer wins over both.
    if (pending->done_signal.wait_until(lock, until, [&] { return pending->done; })) {
      return std::move(pending->result);
    }
    if (stopped()) return std::unexpected(DnsError{DnsError::Kind::Cancelled, 0});
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(DnsError{DnsError::Kind::TimedOut, 0});
    }
  }
}

PublicDns::PublicDns() : resolver_(system_resolver()) {}

PublicDns::PublicDns(std::shared_ptr<const Resolver> resolver)
    : resolver_(resolver ? std::move(resolver) : system_resolver()) {}

std::expected<std::vector<SocketAddress>, DnsError> PublicDns::resolve(
    std::string_view host, std::uint16_t port, std::chrono::milliseconds limit,
    const std::atomic<bool>* stop) const {
  std::expected<std::vector<IpAddress>, DnsError> found = std::vector<IpAddress>{};
  // A literal address needs no look-up, so neither limit nor stop applies to it.
  if (const std::optional<IpAddress> literal = parse_ip_address(strip_brackets(host))) {
    found->push_back(*literal);
  } else {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::steady_clock::time_point::max() - now;
    const auto deadline =
        limit >= left ? std::chrono::steady_clock::time_point::max() : now + limit;
    found = detached_lookup(resolver_, std::string(host), port, deadline, stop, "kova-dns");
  }
  if (!found) return std::unexpected(found.error());
  // An empty answer is an error, so a successful result holds at least one address.
  if (found->empty()) return std::unexpected(DnsError{DnsError::Kind::Denied, 0});
  std::vector<SocketAddress> out;
  out.reserve(found->size());
  for (const IpAddress& ip : *found) {
    if (!public_ip(ip)) return std::unexpected(DnsError{DnsError::Kind::Denied, 0});
    out.push_back({ip, port});
  }
  return out;
}

}  // namespace kova::http
