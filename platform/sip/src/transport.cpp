/*
 * Carries SIP messages over one UDP socket. A receive loop takes each datagram through the
 * per-address rate limits and the parser into a bounded incoming queue, while a send loop empties
 * a bounded outgoing queue into the socket. Both loops and the two periodic jobs work on one
 * shared State, which the loops keep alive after the transport object is gone. A full queue means
 * a dropped message, not a wait. Shutdown marks the State stopped, then wakes the loops so that
 * they can end.
 */
#include "kova/sip/transport.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <limits>

#include "kova/base/ascii.h"
#include "sip_text.h"

namespace kova::sip {

namespace {

constexpr std::string_view kTransportTarget = "vireo_sip::transport";
constexpr int kReceiveBufferTarget = 4194304;
constexpr std::chrono::seconds kHeartbeat{60};
constexpr std::chrono::seconds kPrune{300};

// Puts an IPv6 address in brackets so that the colon before the port stands apart, the form
// parse_socket_address() reads.
std::string endpoint_text(const Endpoint& e) {
  const asio::ip::address a = e.address();
  std::string out = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
  return out + ":" + std::to_string(e.port());
}

// Takes a literal IP address with a port; host names are not resolved and give none.
std::optional<Endpoint> parse_socket_address(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // A second colon without brackets would leave it unclear where an IPv6 address ends and the
    // port begins.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  // parse_unsigned() would accept a leading "+", so it is refused here. A port above 65535 fails
  // in the next step.
  if (port.empty() || port.front() == '+') return std::nullopt;
  const std::optional<std::uint16_t> number = text::parse_unsigned<std::uint16_t>(port);
  if (!number) return std::nullopt;
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(std::string(host), error);
  // Brackets must go with IPv6 and their absence with IPv4. The text can't be empty here, since a
  // port was found in it.
  if (error || (text.front() == '[') != address.is_v6()) return std::nullopt;
  return Endpoint(address, *number);
}

}  // namespace

// The tolerance is how far ahead of the present the stored time may run. A burst of 0 acts like 1,
// with no tolerance. The interval is at least 1, so a stored time can't be 0 after the first
// admission, and 0 can stand for "not used yet".
Gcra::Gcra(std::chrono::nanoseconds period, std::uint32_t burst) noexcept
    : interval_(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(period.count()))),
      tolerance_(interval_ * (burst == 0 ? 0 : burst - 1)) {}

// Admits or refuses one event at time `t` by a single stored time, the moment the next event is
// due at a steady rate. With interval 10 and burst 3 the tolerance is 20: three events at 100 move
// the state to 110, 120 and 130, and a fourth is refused because 130 - 20 is later than 100. A
// refusal leaves the state alone.
bool Gcra::check(std::uint64_t t) noexcept {
  std::uint64_t state = tat_.load(std::memory_order_relaxed);
  while (true) {
    if (state != 0) {
      const std::uint64_t earliest = state > tolerance_ ? state - tolerance_ : 0;
      if (t < earliest) return false;
    }
    const std::uint64_t base = state == 0 ? t : std::max(state, t);
    const std::uint64_t next = base + interval_;
    // When another thread got in first, or the weak exchange fails by itself, `state` is reloaded
    // and the decision is made again on the new value.
    if (tat_.compare_exchange_weak(state, next, std::memory_order_relaxed)) return true;
  }
}

// Keeps a pointer to the clock, which must therefore outlive these limiters.
PeerIngressLimiters::PeerIngressLimiters(const Clock& c, Quota all, Quota reg, Quota log)
    : clock(&c),
      created(c.now()),
      all_packets(all.period, all.burst),
      register_(reg.period, reg.burst),
      warn_log(log.period, log.burst) {}

// Limiters count nanoseconds from the creation of this object; a clock reading before that counts
// as 0, since the limiter takes unsigned times.
bool PeerIngressLimiters::admit(Gcra& limiter) noexcept {
  const auto since = clock->now() - created;
  return limiter.check(static_cast<std::uint64_t>(std::max<std::int64_t>(0, since.count())));
}

LimiterMap::Shard& LimiterMap::shard_of(const std::string& key) {
  return shards_[std::hash<std::string>{}(key) % kShards];
}

// The entry is filled under the same exclusive lock that inserted it, so no other thread finds a
// null pointer. The shared pointer lets a caller go on using the limiters after the entry has been
// removed.
std::shared_ptr<PeerIngressLimiters> LimiterMap::get_or_create(const std::string& key,
                                                               const Clock& clock) {
  Shard& shard = shard_of(key);
  std::unique_lock lock(shard.mutex);
  auto [it, fresh] = shard.entries.try_emplace(key);
  if (fresh) {
    it->second = std::make_shared<PeerIngressLimiters>(clock, kAllPacketsQuota, kRegisterQuota,
                                                       kWarnLogQuota);
  }
  return it->second;
}

// Locks one shard at a time, so the sum is no snapshot while other threads add or remove entries.
std::size_t LimiterMap::size() const {
  std::size_t n = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock lock(shard.mutex);
    n += shard.entries.size();
  }
  return n;
}

// `idle` runs under the shard's exclusive lock and must not call back into this map, which would
// lock the same mutex again.
void LimiterMap::remove_if(const std::function<bool(PeerIngressLimiters&)>& idle) {
  for (Shard& shard : shards_) {
    std::unique_lock lock(shard.mutex);
    std::erase_if(shard.entries, [&](auto& entry) { return idle(*entry.second); });
  }
}

// Returns copies of up to `n` keys, shard by shard, so the caller can remove entries afterwards
// without holding a lock.
std::vector<std::string> LimiterMap::keys(std::size_t n) const {
  std::vector<std::string> out;
  for (const Shard& shard : shards_) {
    std::shared_lock lock(shard.mutex);
    for (const auto& [key, value] : shard.entries) {
      if (out.size() >= n) return out;
      out.push_back(key);
    }
  }
  return out;
}

void LimiterMap::remove(const std::string& key) {
  Shard& shard = shard_of(key);
  std::unique_lock lock(shard.mutex);
  shard.entries.erase(key);
}

// Does nothing up to 5000 entries. Above that it drops the entries that pass the idle test, and if
// more than 10000 are still left, it removes half of them whatever their state: 12000 become 6000.
// A removed peer gets new limiters, with a full burst, at its next packet.
void prune_limiters(LimiterMap& map, LogSink& log) {
  const std::size_t before = map.size();
  if (before <= 5000) return;
  // An entry goes when both limiters admit an event right now, so the peers that stay are those at
  // one of their limits.
  map.remove_if(
      [](PeerIngressLimiters& l) { return l.admit(l.all_packets) && l.admit(l.register_); });
  const std::size_t after = map.size();
  log.write(LogLevel::Info, kTransportTarget, "Rate limiter eviction: pruned idle entries",
            {{"before", std::to_string(before)}, {"after", std::to_string(after)}});
  const std::size_t now = map.size();
  if (now <= 10000) return;
  log.write(LogLevel::Warning, kTransportTarget,
            "Rate limiter still >10k after prune, clearing oldest half");
  for (const std::string& key : map.keys(now / 2)) map.remove(key);
}

// Looks at the first nine bytes, so that a REGISTER can be limited before the cost of parsing. The
// blank is part of the match and keeps out longer method names that begin the same way.
bool is_register_datagram(std::string_view datagram) noexcept {
  return datagram.size() >= 9 && base::iequals_ascii(datagram.substr(0, 9), "register ");
}

struct OutgoingDatagram {
  std::string bytes;
  Endpoint to;
};

// Everything the loops and periodic jobs need, held by shared pointer. The log and the timers are
// plain pointers and must outlive the State, which may last longer than the transport itself.
struct UdpTransport::State {
  State(asio::any_io_executor executor, TransportOptions o)
      : socket(executor),
        log(o.log != nullptr ? o.log : &default_log()),
        timers(o.timers),
        parse(o.parse ? std::move(o.parse) : ParseFunction(&parse_message)),
        outgoing(executor, kTransportQueueCapacity),
        incoming(std::make_shared<BoundedQueue<Incoming>>(executor, kTransportQueueCapacity)) {}

  void heartbeat() {
    log->write(LogLevel::Info, kTransportTarget, "SIP recv_loop heartbeat",
               {{"received", std::to_string(counters.received)},
                {"parsed", std::to_string(counters.parsed)},
                {"dropped_backpressure", std::to_string(counters.dropped_backpressure)},
                {"dropped_ratelimit", std::to_string(counters.dropped_ratelimit)},
                {"dropped_register_ratelimit", std::to_string(counters.dropped_register_ratelimit)},
                {"parse_failed", std::to_string(counters.parse_failed)},
                {"channel_capacity", std::to_string(incoming->free_slots())}});
  }
  // Runs `work` after `first` and then once per `period`, by starting a new one-shot timer after
  // each run. `id` must be a member of this State: the callback writes the new timer's id through
  // the reference, and shutdown() reads it to cancel.
  void tick(std::chrono::nanoseconds period, void (*work)(State&), std::optional<Timers::Id>& id,
            std::chrono::nanoseconds first) {
    if (stopped) return;
    id = timers->start(first, [this, period, work, &id, keep = weak_from_self] {
      // The weak pointer keeps a waiting timer from holding the State alive. It is locked before
      // `stopped` is read, because the State may be gone by then.
      auto self = keep.lock();
      if (!self || stopped) return;
      work(*this);
      tick(period, work, id, period);
    });
  }

  // True when the datagram may go on; counts and logs a refusal.
  bool admitted(std::string_view datagram, const Endpoint& from) {
    // The key is the address without the port, so all ports of one host share their limits.
    const std::string key = from.address().to_string();
    {
      std::shared_lock lock(exempt_mutex);
      // Exempt peers return before the limiter map is touched and so take up no entry in it.
      if (!exempt.empty() && exempt.contains(key)) return true;
    }
    std::shared_ptr<PeerIngressLimiters> limits = limiters.get_or_create(key, *timers);
    std::string_view limiter;
    // A REGISTER has to pass both limiters. One refused here takes nothing from the general quota,
    // because the second test is then skipped.
    if (is_register_datagram(datagram) && !limits->admit(limits->register_)) {
      limiter = "register";
      ++counters.dropped_register_ratelimit;
    } else if (!limits->admit(limits->all_packets)) {
      limiter = "all_packets";
      ++counters.dropped_ratelimit;
    } else {
      return true;
    }
    limits->dropped_since_last.fetch_add(1);
    // The warnings have a quota of their own, so a flood of packets doesn't become a flood of log
    // lines. If one refusal is logged and the next 50 are not, the following line reports 51,
    // itself included.
    if (limits->admit(limits->warn_log)) {
      const std::uint64_t dropped = limits->dropped_since_last.exchange(0);
      log->write(LogLevel::Warning, kTransportTarget,
                 "SIP ingress rate limit exceeded; dropping packet",
                 {{"from", endpoint_text(from)},
                  {"event_code", "sip.ingress.rate_limited"},
                  {"limiter", std::string(limiter)},
                  {"dropped_since_last", std::to_string(dropped)}});
    }
    return false;
  }

  // False when the loop must end (nobody takes the messages any more).
  bool handle(std::string_view datagram, const Endpoint& from) {
    // Counts each datagram, refused ones too, so this counter can exceed the sum of parsed
    // messages and failures.
    ++counters.received;
    if (!admitted(datagram, from)) return true;
    if (log->enabled(LogLevel::Debug)) {
      log->write(LogLevel::Debug, kTransportTarget, "Received UDP packet",
                 {{"from", endpoint_text(from)}, {"len", std::to_string(datagram.size())}});
    }
    std::optional<std::expected<SipMessage, ParseError>> parsed;
    try {
      // An exception from the parser costs this one datagram; if it got out, it would end the
      // receive loop.
      parsed = parse(datagram, log);
    } catch (...) {
      ++counters.parse_failed;
      log->write(LogLevel::Warning, kTransportTarget,
                 "SIP parser panicked on malformed packet — dropped (isolated, recv loop "
                 "continues)",
                 {{"from", endpoint_text(from)}});
      return true;
    }
    // The outer optional is filled at this point; the test is on the expected value inside it.
    if (!*parsed) {
      ++counters.parse_failed;
      log->write(LogLevel::Warning, kTransportTarget, "Failed to parse SIP message",
                 {{"from", endpoint_text(from)}, {"error", parsed->error().display()}});
      return true;
    }
    // Doesn't wait for room: a stalled consumer loses new messages, while the loop goes on
    // emptying the socket.
    auto pushed = incoming->try_push(Incoming{std::move(**parsed), from});
    if (pushed) {
      ++counters.parsed;
      return true;
    }
    if (pushed.error() == PushError::Closed) {
      log->write(LogLevel::Warning, kTransportTarget, "Incoming channel closed");
      return false;
    }
    ++counters.dropped_backpressure;
    log->write(LogLevel::Warning, kTransportTarget,
               "SIP dispatcher backlogged — dropping packet (downstream stalled)",
               {{"from", endpoint_text(from)},
                {"dropped_total", std::to_string(counters.dropped_backpressure)}});
    return true;
  }

  asio::ip::udp::socket socket;
  LogSink* log;
  Timers* timers;
  ParseFunction parse;
  BoundedQueue<OutgoingDatagram> outgoing;
  std::shared_ptr<BoundedQueue<Incoming>> incoming;
  LimiterMap limiters;
  std::shared_mutex exempt_mutex;
  std::unordered_set<std::string> exempt;
  ReceiveCounters counters;
  bool stopped = false;
  std::optional<Timers::Id> heartbeat_id;
  std::optional<Timers::Id> prune_id;
  std::weak_ptr<State> weak_from_self;
};

namespace {

asio::awaitable<void> send_loop(std::shared_ptr<UdpTransport::State> s) {
  // One datagram is sent at a time. It stays in this coroutine's frame until the send completes,
  // which is needed because the Asio buffer only refers to its bytes.
  while (std::optional<OutgoingDatagram> next = co_await s->outgoing.pop()) {
    if (s->log->enabled(LogLevel::Debug)) {
      s->log->write(LogLevel::Debug, kTransportTarget, "Sending UDP packet",
                    {{"to", endpoint_text(next->to)}, {"len", std::to_string(next->bytes.size())}});
    }
    auto [error, sent] = co_await s->socket.async_send_to(
        asio::buffer(next->bytes), next->to, asio::experimental::as_tuple(asio::use_awaitable));
    (void)sent;
    // An error after shutdown is expected, since the socket's operations are cancelled then, and
    // is not logged.
    if (error && !s->stopped) {
      s->log->write(LogLevel::Error, kTransportTarget, "Failed to send UDP packet",
                    {{"to", endpoint_text(next->to)}, {"error", error.message()}});
    }
  }
  s->log->write(LogLevel::Info, kTransportTarget, "UDP send loop shutting down");
}

asio::awaitable<void> receive_loop(std::shared_ptr<UdpTransport::State> s) {
  // Big enough for the largest length a UDP header can state, so no datagram is cut short.
  std::vector<char> buffer(65535);
  Endpoint from;
  while (true) {
    auto [error, size] = co_await s->socket.async_receive_from(
        asio::buffer(buffer), from, asio::experimental::as_tuple(asio::use_awaitable));
    // Tested before the error, because shutdown ends the pending receive with an abort that would
    // otherwise be logged as a failure and retried.
    if (s->stopped) {
      s->log->write(LogLevel::Info, kTransportTarget, "UDP receive loop shutting down");
      break;
    }
    if (error) {
      s->log->write(LogLevel::Error, kTransportTarget, "UDP receive error",
                    {{"error", error.message()}});
      continue;
    }
    // The view is good until the next receive reuses the buffer.
    if (!s->handle(std::string_view(buffer.data(), size), from)) break;
  }
  // Tells whoever reads the incoming queue that no more messages will come, whichever way the loop
  // ended.
  s->incoming->close();
}

}  // namespace

// Opens and binds the socket, then starts the periodic jobs and both loops. Nothing is started
// until each step that can fail has succeeded, so an error leaves no coroutine or timer behind.
std::expected<std::shared_ptr<UdpTransport>, TransportError> UdpTransport::bind(
    asio::any_io_executor executor, std::string_view address, TransportOptions options) {
  const auto bind_error = [](std::string text) {
    return std::unexpected(TransportError{TransportError::Kind::Bind, std::move(text)});
  };
  const std::optional<Endpoint> endpoint = parse_socket_address(address);
  if (!endpoint) return bind_error("invalid socket address syntax");
  if (options.timers == nullptr) return bind_error("no timers given");
  auto state = std::make_shared<State>(executor, std::move(options));
  // Must come before the first tick(), whose callback does nothing if this pointer can't be
  // locked.
  state->weak_from_self = state;
  LogSink& log = *state->log;
  std::error_code error;
  state->socket.open(endpoint->protocol(), error);
  if (error) return bind_error(error.message());
  state->socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferTarget), error);
  if (error) {
    log.write(LogLevel::Warning, kTransportTarget,
              "Failed to set SO_RCVBUF — falling back to default (208 KB). SIP responses will "
              "drop under load.",
              {{"target_bytes", std::to_string(kReceiveBufferTarget)}, {"error", error.message()}});
  }
  state->socket.non_blocking(true, error);
  // Each step runs only if the one before it succeeded, so a single check below covers all three.
  // The endpoint is read back because port 0 lets the system choose the port.
  if (!error) state->socket.bind(*endpoint, error);
  Endpoint local;
  if (!error) local = state->socket.local_endpoint(error);
  if (error) {
    std::error_code ignored;
    state->socket.close(ignored);
    return bind_error(error.message());
  }
  asio::socket_base::receive_buffer_size size;
  state->socket.get_option(size, error);
  const int rcvbuf = error ? 0 : size.value();
  // The system may grant less than was asked, so the size is read back and half the target,
  // 2097152 bytes, is accepted. A failed read counts as 0 and leads to the warning.
  if (rcvbuf >= kReceiveBufferTarget / 2) {
    log.write(LogLevel::Info, kTransportTarget, "UDP transport bound",
              {{"addr", endpoint_text(local)}, {"rcvbuf", std::to_string(rcvbuf)}});
  } else {
    log.write(
        LogLevel::Warning, kTransportTarget,
        "SIP UDP recv buffer is smaller than requested — bump `net.core.rmem_max` on the "
        "host",
        {{"achieved", std::to_string(rcvbuf)}, {"target", std::to_string(kReceiveBufferTarget)}});
  }
  // The empty first delay makes both jobs run at once when the timers next fire, and then every 60
  // and 300 seconds.
  state->tick(kHeartbeat, [](State& s) { s.heartbeat(); }, state->heartbeat_id, {});
  state->tick(kPrune, [](State& s) { prune_limiters(s.limiters, *s.log); }, state->prune_id, {});
  // Each loop gets its own shared pointer to the State, so destroying the transport can't pull the
  // socket or the queues from under it.
  asio::co_spawn(executor, receive_loop(state), asio::detached);
  asio::co_spawn(executor, send_loop(state), asio::detached);
  return std::shared_ptr<UdpTransport>(new UdpTransport(std::move(state), local));
}

UdpTransport::UdpTransport(std::shared_ptr<State> state, Endpoint local)
    : state_(std::move(state)), local_(local) {}

UdpTransport::~UdpTransport() {
  shutdown();
}

// Safe to repeat, as the destructor does after an explicit call. The flag is set first so that the
// loops can tell this cancellation from a real socket error. The loops end later, when the
// executor resumes them.
void UdpTransport::shutdown() {
  if (state_->stopped) return;
  state_->stopped = true;
  if (state_->heartbeat_id) state_->timers->cancel(*state_->heartbeat_id);
  if (state_->prune_id) state_->timers->cancel(*state_->prune_id);
  state_->outgoing.close();
  std::error_code ignored;
  state_->socket.cancel(ignored);
}

// For senders that can't act on a failure: the datagram is dropped and the reason logged, with
// `what` as the message. send_datagram() returns the same reasons to its caller instead.
void UdpTransport::enqueue(std::string datagram, const Endpoint& to, std::string_view what) {
  auto pushed = state_->outgoing.try_push(OutgoingDatagram{std::move(datagram), to});
  if (pushed) return;
  const TransportError error{pushed.error() == PushError::Full
                                 ? TransportError::Kind::QueueSaturated
                                 : TransportError::Kind::ChannelClosed,
                             {}};
  state_->log->write(LogLevel::Warning, kTransportTarget, what,
                     {{"to", endpoint_text(to)}, {"error", error.display()}});
}

std::expected<void, TransportError> UdpTransport::send_datagram(std::string datagram,
                                                                const Endpoint& to) {
  auto pushed = state_->outgoing.try_push(OutgoingDatagram{std::move(datagram), to});
  if (pushed) return {};
  return std::unexpected(TransportError{pushed.error() == PushError::Full
                                            ? TransportError::Kind::QueueSaturated
                                            : TransportError::Kind::ChannelClosed,
                                        {}});
}

void UdpTransport::send_request(const Request& request, const Endpoint& to) {
  enqueue(request.to_bytes(), to, "tsx: send_request failed");
}

void UdpTransport::send_response(const Response& response, const Endpoint& to) {
  enqueue(response.to_bytes(), to, "tsx: send_response failed");
}

// The queue is shared, so a consumer may keep it after the transport is gone.
std::shared_ptr<BoundedQueue<Incoming>> UdpTransport::incoming() const {
  return state_->incoming;
}

bool UdpTransport::is_exempt(const std::string& peer) const {
  std::shared_lock lock(state_->exempt_mutex);
  return state_->exempt.contains(peer);
}

// Replaces the whole set. An entry must be spelled exactly as Asio prints the address, without
// brackets or port, or admitted() won't find it.
void UdpTransport::set_exempt_peers(std::unordered_set<std::string> peers) {
  std::unique_lock lock(state_->exempt_mutex);
  state_->exempt = std::move(peers);
}

ReceiveCounters UdpTransport::counters() const {
  return state_->counters;
}

std::size_t UdpTransport::limiter_entries() const {
  return state_->limiters.size();
}

}  // namespace kova::sip
