// SIP over one UDP socket: a send loop that writes queued datagrams in
// order, and a receive loop that applies per-peer ingress limits, parses
// each datagram and hands the message up through a bounded queue. Neither
// loop nor sender ever waits on a full queue: it drops, counts and logs.
//
//   auto transport = UdpTransport::bind(io.get_executor(), "0.0.0.0:5060", {&log, &timers});
//   (*transport)->send_request(request, peer);
//   while (auto in = co_await (*transport)->incoming()->pop()) ...
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kova/sip/log.h"
#include "kova/sip/parser.h"
#include "kova/sip/queue.h"
#include "kova/sip/sender.h"
#include "kova/sip/timers.h"
#include "kova/sip/transport_error.h"

namespace kova::sip {

// A token bucket by the generic cell rate algorithm: full with `burst`
// tokens at first, one regained every `period`; a check takes one or, when
// none is left, refuses and takes nothing. One atomic word of state.
class Gcra {
 public:
  Gcra(std::chrono::nanoseconds period, std::uint32_t burst) noexcept;
  // Checks at `t` nanoseconds since the limiter's creation.
  bool check(std::uint64_t t) noexcept;

 private:
  std::uint64_t interval_;
  std::uint64_t tolerance_;
  std::atomic<std::uint64_t> tat_{0};
};

struct Quota {
  std::chrono::nanoseconds period;
  std::uint32_t burst;
};

inline constexpr Quota kAllPacketsQuota{std::chrono::milliseconds(10), 100};
inline constexpr Quota kRegisterQuota{std::chrono::milliseconds(100), 10};
inline constexpr Quota kWarnLogQuota{std::chrono::seconds(10), 1};

// The limits of one peer IP address.
struct PeerIngressLimiters {
  PeerIngressLimiters(const Clock& clock, Quota all_packets, Quota register_quota, Quota log);
  bool admit(Gcra& limiter) noexcept;

  const Clock* clock;
  std::chrono::nanoseconds created;
  Gcra all_packets;
  Gcra register_;
  Gcra warn_log;
  std::atomic<std::uint64_t> dropped_since_last{0};
};

// IP address text -> limiters, in shards of their own lock each.
class LimiterMap {
 public:
  static constexpr std::size_t kShards = 16;
  std::shared_ptr<PeerIngressLimiters> get_or_create(const std::string& key, const Clock& clock);
  [[nodiscard]] std::size_t size() const;
  // Removes the entries for which `idle` holds, shard by shard.
  void remove_if(const std::function<bool(PeerIngressLimiters&)>& idle);
  // Up to `n` keys in the map's own order.
  [[nodiscard]] std::vector<std::string> keys(std::size_t n) const;
  void remove(const std::string& key);

 private:
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<PeerIngressLimiters>> entries;
  };
  Shard& shard_of(const std::string& key);
  std::array<Shard, kShards> shards_;
};

// Keeps the map small: above 5000 entries the idle ones go (logged with the
// counts before and after); still above 10000, half of them go.
void prune_limiters(LimiterMap& map, LogSink& log);

// True when the first 9 bytes, ASCII letters lowered, are "register ".
[[nodiscard]] bool is_register_datagram(std::string_view datagram) noexcept;

struct ReceiveCounters {
  std::uint64_t received = 0;
  std::uint64_t parsed = 0;
  std::uint64_t dropped_backpressure = 0;
  std::uint64_t dropped_ratelimit = 0;
  std::uint64_t dropped_register_ratelimit = 0;
  std::uint64_t parse_failed = 0;
};

using ParseFunction =
    std::function<std::expected<SipMessage, ParseError>(std::string_view datagram, LogSink* log)>;

struct TransportOptions {
  LogSink* log = nullptr;    // the default log when null
  Timers* timers = nullptr;  // REQUIRED: the limiters' clock, the heartbeat and prune ticks
  ParseFunction parse;       // parse_message when empty
};

inline constexpr std::size_t kTransportQueueCapacity = 256;

class UdpTransport final : public SipSender {
 public:
  // Binds "a.b.c.d:port" or "[v6]:port" (port 0: an ephemeral one) and
  // starts both loops on `executor`.
  [[nodiscard]] static std::expected<std::shared_ptr<UdpTransport>, TransportError> bind(
      asio::any_io_executor executor, std::string_view address, TransportOptions options);
  ~UdpTransport() override;
  UdpTransport(const UdpTransport&) = delete;
  UdpTransport& operator=(const UdpTransport&) = delete;

  // Serialise and queue; a full queue or an ended send loop is logged and
  // the datagram dropped. Neither waits.
  void send_request(const Request& request, const Endpoint& to) override;
  void send_response(const Response& response, const Endpoint& to) override;
  // Queues ready datagram bytes without waiting; QueueSaturated when the
  // queue is full, ChannelClosed once the send loop has ended.
  std::expected<void, TransportError> send_datagram(std::string datagram, const Endpoint& to);

  // Received messages; the queue ends once the receive loop has ended.
  [[nodiscard]] std::shared_ptr<BoundedQueue<Incoming>> incoming() const;
  [[nodiscard]] const Endpoint& local_address() const noexcept { return local_; }
  // Replaces the set of IP address texts that no ingress limit applies to.
  void set_exempt_peers(std::unordered_set<std::string> peers);
  // Whether the IP address text `peer` is in that set.
  [[nodiscard]] bool is_exempt(const std::string& peer) const;
  [[nodiscard]] ReceiveCounters counters() const;
  [[nodiscard]] std::size_t limiter_entries() const;

  // Ends both loops; later sends fail with "Channel closed".
  void shutdown();

  struct State;

 private:
  explicit UdpTransport(std::shared_ptr<State> state, Endpoint local);
  void enqueue(std::string datagram, const Endpoint& to, std::string_view what);

  std::shared_ptr<State> state_;
  Endpoint local_;
};

}  // namespace kova::sip
