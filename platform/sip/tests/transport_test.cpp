// The UDP transport over real loopback sockets, with the limiters' clock on
// virtual time: per-peer limits, the throttled warning, exempt peers, an
// isolated parser fault and a saturated outgoing queue.
#include "kova/sip/transport.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kova::sip {
namespace {

using namespace std::chrono_literals;

// check() takes the time as a count of nanoseconds, so no clock is needed. The refused calls at 0
// and 9'999'999 use nothing up: with 10 ms per packet the next one passes at exactly 10'000'000,
// and it passes alone.
TEST(SipGcra, LetsABurstThroughThenOnePerPeriod) {
  Gcra limiter(10ms, 100);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(limiter.check(0)) << i;
  EXPECT_FALSE(limiter.check(0));
  EXPECT_FALSE(limiter.check(9'999'999));
  EXPECT_TRUE(limiter.check(10'000'000));
  EXPECT_FALSE(limiter.check(10'000'000));
  Gcra single(10s, 1);
  EXPECT_TRUE(single.check(5));
  EXPECT_FALSE(single.check(9'999'999'999));
  // The period runs from the admitted call at 5, not from zero, so the next packet passes at 10 s
  // plus 5 ns.
  EXPECT_TRUE(single.check(10'000'000'005));
}

TEST(SipTransport, RecognisesRegisterDatagrams) {
  struct Case {
    std::string_view bytes;
    bool is_register;
  };
  // The match ignores case but needs a space right after the method, so a bare REGISTER or one
  // followed by a tab gives false, as does empty input.
  const Case cases[] = {
      {"REGISTER sip:h SIP/2.0", true}, {"rEgIsTeR ", true},     {"REGISTER", false},
      {"REGISTER\tsip:h", false},       {"INVITE sip:h", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_register_datagram(c.bytes), c.is_register) << c.bytes;
}

TEST(SipTransport, PrunesTheLimiterMapAboveItsBounds) {
  ManualTimers clock;
  struct Case {
    std::size_t entries;
    std::size_t busy;  // entries whose limiters are empty, so not idle
    std::size_t left;
    bool pruned;
  };
  // 5000 idle entries are left alone, while 5001 idle ones are all removed. In the third row no
  // entry is idle, and 10006 are cut to half, 5003, so a busy peer can lose its limiter state too.
  const Case cases[] = {
      {5000, 0, 5000, false}, {5001, 0, 0, true}, {10000 + 6, 10000 + 6, 5003, true}};
  for (const Case& c : cases) {
    LimiterMap map;
    RecordingLog log;
    for (std::size_t i = 0; i < c.entries; ++i) {
      auto l = map.get_or_create("10.0." + std::to_string(i), clock);
      if (i < c.busy) {
        // The clock stands still, so nothing refills and the loop ends when the burst is spent.
        // The limiter then counts as busy.
        while (l->admit(l->all_packets)) {
        }
      }
    }
    prune_limiters(map, log);
    EXPECT_EQ(map.size(), c.left) << c.entries;
    EXPECT_EQ(log.with_message("Rate limiter eviction: pruned idle entries").size(),
              c.pruned ? 1u : 0u)
        << c.entries;
  }
}

// Two kinds of time meet in this fixture: sockets are polled in real time by pump(), while
// limiters, heartbeat and warnings follow the manual timers. Nothing refills during a pump(),
// which makes the packet counts in the tests exact.
class LoopbackTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port; send() reads the real one back from
    // local_address().
    auto bound = UdpTransport::bind(io.get_executor(), "127.0.0.1:0",
                                    TransportOptions{&log, &timers, parse});
    ASSERT_TRUE(bound.has_value()) << bound.error().display();
    transport = std::move(*bound);
    timers.advance(0ms);  // the first heartbeat and prune ticks
  }
  void TearDown() override {
    transport->shutdown();
    // The predicate is never true, so this polls for the full 50 ms and lets the stopped loops
    // finish while the transport still exists. The last poll runs handlers left over from its
    // destruction.
    pump([] { return false; }, 50ms);
    transport.reset();
    io.poll();
  }

  // The socket is bound to a given loopback address because the limits are kept per IP address: a
  // second address makes a second peer within one process.
  std::unique_ptr<asio::ip::udp::socket> client(std::string_view ip) {
    auto socket = std::make_unique<asio::ip::udp::socket>(io);
    socket->open(asio::ip::udp::v4());
    socket->bind(Endpoint(asio::ip::make_address(std::string(ip)), 0));
    return socket;
  }
  void send(asio::ip::udp::socket& from, std::string_view bytes, int times = 1) {
    for (int i = 0; i < times; ++i) from.send_to(asio::buffer(bytes), transport->local_address());
  }
  // Returns as soon as the predicate holds. It is checked once more after the deadline, so a
  // result from the last poll is not lost.
  template <class Pred>
  bool pump(Pred done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      io.poll();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  // The counter runs from the start of the test and includes dropped datagrams, so callers pass a
  // running total, not the size of the last batch.
  bool received(std::uint64_t n) {
    return pump([&] { return transport->counters().received >= n; });
  }
  std::vector<LogEvent> rate_warnings() {
    return log.with_message("SIP ingress rate limit exceeded; dropping packet");
  }

  // SetUp() hands this to bind(), so a derived fixture must set it in its constructor. Left empty,
  // messages are still parsed.
  ParseFunction parse;
  asio::io_context io;
  ManualTimers timers;
  RecordingLog log;
  // Declared last and so destroyed first: the transport was given pointers to log and timers, and
  // its executor belongs to io.
  std::shared_ptr<UdpTransport> transport;
};

constexpr std::string_view kOptions = "OPTIONS sip:h SIP/2.0\r\nCall-ID: x\r\n\r\n";
constexpr std::string_view kRegister = "REGISTER sip:h SIP/2.0\r\nCall-ID: r\r\n\r\n";

TEST_F(LoopbackTransport, TheFirstHeartbeatShowsEmptyCounters) {
  const auto beats = log.with_message("SIP recv_loop heartbeat");
  ASSERT_EQ(beats.size(), 1u);
  for (const char* name : {"received", "parsed", "dropped_backpressure", "dropped_ratelimit",
                           "dropped_register_ratelimit", "parse_failed"}) {
    EXPECT_EQ(beats[0].field(name), "0") << name;
  }
  EXPECT_EQ(beats[0].field("channel_capacity"), "256");
}

TEST_F(LoopbackTransport, LimitsEachPeerAndThrottlesItsWarning) {
  auto peer = client("127.0.0.1");
  send(*peer, kOptions, 101);
  ASSERT_TRUE(received(101));
  ReceiveCounters c = transport->counters();
  // Of 101 datagrams at one virtual moment, the burst of 100 passes and the last is refused before
  // it is parsed.
  EXPECT_EQ(c.parsed, 100u);
  EXPECT_EQ(c.dropped_ratelimit, 1u);
  ASSERT_EQ(rate_warnings().size(), 1u);
  EXPECT_EQ(rate_warnings()[0].field("limiter"), "all_packets");
  EXPECT_EQ(rate_warnings()[0].field("event_code"), "sip.ingress.rate_limited");
  EXPECT_EQ(rate_warnings()[0].field("dropped_since_last"), "1");

  // Another address has limits of its own; REGISTER has its smaller one.
  auto registrar = client("127.0.0.2");
  send(*registrar, kRegister, 11);
  ASSERT_TRUE(received(112));
  c = transport->counters();
  // 100 OPTIONS plus 10 REGISTER; the eleventh REGISTER is refused. Its warning appears at the
  // same virtual moment as the first one, so the two do not share a throttle.
  EXPECT_EQ(c.parsed, 110u);
  EXPECT_EQ(c.dropped_register_ratelimit, 1u);
  ASSERT_EQ(rate_warnings().size(), 2u);
  EXPECT_EQ(rate_warnings()[1].field("limiter"), "register");

  // Four more refusals within 10 s write nothing; the next warning carries
  // every drop since the last, its own included.
  send(*peer, kOptions, 4);
  ASSERT_TRUE(received(116));
  EXPECT_EQ(rate_warnings().size(), 2u);
  // Ten seconds also refill the peer's burst, so 100 of the next 101 pass. The warning then
  // reports 4 silent drops plus its own, 5, and the total is 1 + 4 + 1 = 6. With 210 messages
  // parsed, the queue of 256 never fills and adds no drops.
  timers.advance(10s);
  send(*peer, kOptions, 101);
  ASSERT_TRUE(received(217));
  ASSERT_EQ(rate_warnings().size(), 3u);
  EXPECT_EQ(rate_warnings()[2].field("dropped_since_last"), "5");
  EXPECT_EQ(transport->counters().dropped_ratelimit, 6u);
  EXPECT_EQ(transport->limiter_entries(), 2u);
}

TEST_F(LoopbackTransport, AnExemptPeerIsNeverLimited) {
  transport->set_exempt_peers({"127.0.0.3"});
  auto server = client("127.0.0.3");
  send(*server, kRegister, 150);
  ASSERT_TRUE(received(150));
  EXPECT_EQ(transport->counters().dropped_register_ratelimit, 0u);
  // An exempt peer does not even get an entry in the limiter map.
  EXPECT_EQ(transport->limiter_entries(), 0u);
  EXPECT_TRUE(rate_warnings().empty());
  // The incoming queue holds 256; what it cannot take is dropped and counted.
  send(*server, kRegister, 110);
  // Nothing pops the queue here, so the first 150 still occupy it: 150 + 110 = 260, of which 256
  // fit and 4 are dropped. Those 4 are left out of the parsed count.
  ASSERT_TRUE(received(260));
  EXPECT_EQ(transport->counters().parsed, 256u);
  EXPECT_EQ(transport->counters().dropped_backpressure, 4u);
  EXPECT_EQ(log.with_message("SIP dispatcher backlogged — dropping packet (downstream stalled)")
                .back()
                .field("dropped_total"),
            "4");
}

class FaultingParser : public LoopbackTransport {
 protected:
  FaultingParser() {
    parse = [](std::string_view bytes, LogSink* sink) -> std::expected<SipMessage, ParseError> {
      // The exception stands for a fault inside the parser, unlike the error value that
      // parse_message returns for bad text.
      if (bytes.starts_with("boom")) throw std::runtime_error("parser fault");
      return parse_message(bytes, sink);
    };
  }
};

TEST_F(FaultingParser, AFaultAffectsOnlyItsDatagram) {
  auto peer = client("127.0.0.1");
  send(*peer, "boom");
  send(*peer, "not sip");
  send(*peer, kOptions);
  ASSERT_TRUE(received(3));
  // Waiting for three received datagrams does not by itself wait for the last one to be parsed,
  // hence the second pump.
  ASSERT_TRUE(pump([&] { return transport->counters().parsed == 1; }));
  // The exception and the ordinary parse error share this counter; their log messages tell them
  // apart.
  EXPECT_EQ(transport->counters().parse_failed, 2u);
  EXPECT_EQ(log.with_message("SIP parser panicked on malformed packet — dropped (isolated, recv "
                             "loop continues)")
                .size(),
            1u);
  const auto failed = log.with_message("Failed to parse SIP message");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("error"), "Invalid request line");
  auto in = transport->incoming()->try_pop();
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(std::get<Request>(in->message).method, Method::Options);
}

TEST_F(LoopbackTransport, AFullOutgoingQueueLogsAndReturnsAtOnce) {
  auto peer = client("127.0.0.1");
  const Endpoint to = peer->local_endpoint();
  const Request r = Request::new_(Method::Options, Uri::sip("h"));
  // io is not polled inside this loop, so the send loop cannot drain anything: 256 requests fill
  // the queue and the 257th is refused. send_request returns nothing, so the log is where the
  // failure shows.
  for (int i = 0; i < 257; ++i) transport->send_request(r, to);
  auto failed = log.with_message("tsx: send_request failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("error"), "Outgoing SIP queue saturated");
  // The send loop writes the 256 queued datagrams in order.
  std::array<char, 2048> buffer{};
  std::size_t got = 0;
  // A blocking receive would stall the very thread that has to run the send loop. With
  // non-blocking mode an empty socket sets the error code and ends the inner loop.
  peer->non_blocking(true);
  pump([&] {
    std::error_code e;
    while (peer->receive(asio::buffer(buffer), 0, e) > 0 && !e) ++got;
    return got >= 256;
  });
  EXPECT_EQ(got, 256u);
  transport->shutdown();
  // The send is tried after the loop has reported its end, so it meets a closed queue rather than
  // a full one.
  pump([&] { return !log.with_message("UDP send loop shutting down").empty(); });
  transport->send_response(Response::new_(200, "OK"), to);
  failed = log.with_message("tsx: send_response failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("error"), "Channel closed");
}

TEST(SipTransportBind, RefusesABadAddress) {
  asio::io_context io;
  ManualTimers timers;
  RecordingLog log;
  // In turn: a port above 65535, no port, a host name instead of a numeric address, and IPv6
  // without brackets. The failure comes back as a value, and names are not resolved.
  for (std::string_view address : {"127.0.0.1:70000", "127.0.0.1", "localhost:5060", "::1:5060"}) {
    auto bound =
        UdpTransport::bind(io.get_executor(), address, TransportOptions{&log, &timers, {}});
    ASSERT_FALSE(bound.has_value()) << address;
    EXPECT_EQ(bound.error().display(), "Bind error: invalid socket address syntax") << address;
  }
}

}  // namespace
}  // namespace kova::sip
