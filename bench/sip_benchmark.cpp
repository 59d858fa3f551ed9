// The SIP stack's hot paths: reading and writing a 1 KB INVITE with SDP,
// the transaction driver's handling of one received response with few and
// with many live transactions (the table's lookup should not grow with its
// size), building and decoding one G.711 RTP packet, and 30 s of a call
// between two of our user agents on loopback, whose packets should arrive
// every 20 ms (the gaps' 99th percentile within 16 to 24 ms).
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cmath>
#include <string>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/phone_sip/rtp.h"
#include "kova/phone_sip/ua.h"
#include "kova/sip/parser.h"
#include "kova/sip/tsx_driver.h"

namespace {

using namespace kova::sip;

std::string invite_datagram() {
  std::string sdp =
      "v=0\r\no=kova 2890844526 2890844526 IN IP4 192.0.2.1\r\ns=-\r\n"
      "c=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 49170 RTP/AVP 0 8 101\r\n"
      "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
      "a=fmtp:101 0-15\r\na=ptime:20\r\na=sendrecv\r\n";
  std::string head =
      "INVITE sip:phone@192.0.2.7:5060;transport=udp SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK00f1e2d3c4b5a697;rport\r\n"
      "Via: SIP/2.0/UDP 198.51.100.4:5060;branch=z9hG4bK77aa88bb99cc00dd;received=198.51.100.4\r\n"
      "Max-Forwards: 70\r\n"
      "From: \"Kova\" <sip:kova@192.0.2.1:5060>;tag=8f1e2d3c4b5a6978\r\n"
      "To: <sip:phone@192.0.2.7:5060>\r\n"
      "Call-ID: 0123456789abcdef@192.0.2.1\r\n"
      "CSeq: 1 INVITE\r\n"
      "Contact: <sip:kova@192.0.2.1:5060;transport=udp>\r\n"
      "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, MESSAGE, UPDATE\r\n"
      "Supported: timer, replaces\r\n"
      "Session-Expires: 1800;refresher=uac\r\n"
      "Min-SE: 90\r\n"
      "User-Agent: Kova/1.0\r\n"
      "Content-Type: application/sdp\r\n"
      "Content-Length: " +
      std::to_string(sdp.size()) + "\r\n\r\n";
  std::string datagram = head + sdp;
  // Padded to 1 KB with a header the parser keeps as an "other" one.
  if (datagram.size() < 1024) {
    head.insert(head.find("Content-Type:"),
                "X-Pad: " + std::string(1024 - datagram.size() - 9, 'p') + "\r\n");
    datagram = head + sdp;
  }
  return datagram;
}

void BM_ParseInvite(benchmark::State& state) {
  const std::string datagram = invite_datagram();
  for (auto _ : state) {
    auto message = parse_message(datagram);
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datagram.size()));
  state.counters["bytes"] = static_cast<double>(datagram.size());
}
BENCHMARK(BM_ParseInvite);

void BM_WriteInvite(benchmark::State& state) {
  const SipMessage message = *parse_message(invite_datagram());
  for (auto _ : state) {
    std::string bytes = to_bytes(message);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WriteInvite);

class NullSender final : public SipSender {
 public:
  void send_request(const Request&, const Endpoint&) override {}
  void send_response(const Response&, const Endpoint&) override {}
};

// A 100 "Trying" for one of `live` REGISTER client transactions, each call
// on another one of them.
void BM_OnMessage(benchmark::State& state) {
  const auto live = static_cast<std::size_t>(state.range(0));
  asio::io_context io;
  ManualTimers timers;
  NullSender sender;
  StderrLog log(LogLevel::Error);
  TxDriver driver(io.get_executor(), sender, timers, log);
  const Endpoint peer{asio::ip::make_address("192.0.2.7"), 5060};
  std::vector<SipMessage> trying;
  trying.reserve(live);
  for (std::size_t i = 0; i < live; ++i) {
    Request r = Request::new_(Method::Register, Uri::sip("192.0.2.7"));
    Via via = Via::new_("UDP", "192.0.2.1");
    via.port = 5060;
    via.params.set("branch", generate_branch());
    r.headers.via = {via};
    r.headers.from =
        Address::with_tag(Address{Uri::sip("192.0.2.1"), std::nullopt, {}}, generate_tag());
    r.headers.to = Address{Uri::sip("192.0.2.1"), std::nullopt, {}};
    r.headers.call_id = generate_call_id("192.0.2.1");
    r.headers.cseq = CSeq{1, Method::Register};
    trying.emplace_back(Response::for_request(r, 100, "Trying"));
    driver.start_client(std::move(r), peer);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    driver.on_message(trying[next], peer);
    benchmark::DoNotOptimize(driver.tu_events().try_pop());
    next = next + 1 == live ? 0 : next + 1;
  }
  state.counters["live"] = static_cast<double>(driver.layer().size());
}
BENCHMARK(BM_OnMessage)->Arg(10)->Arg(10000);

namespace phone = kova::phone_sip;

// One 20 ms packet: 160 samples into a PCMU packet and back.
void BM_BuildAndDecodePacket(benchmark::State& state) {
  std::array<std::int16_t, phone::kSamplesPerPacket> block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::int16_t>(8000.0 * std::sin(static_cast<double>(i) / 3.0));
  }
  std::uint16_t sequence = 0;
  for (auto _ : state) {
    ++sequence;
    const std::vector<std::uint8_t> packet =
        phone::pcm_packet(phone::G711Codec::Pcmu, sequence, 160u * sequence, 0x01020304, block);
    auto samples = phone::decode_payload(phone::G711Codec::Pcmu, packet);
    benchmark::DoNotOptimize(samples);
  }
}
BENCHMARK(BM_BuildAndDecodePacket);

std::shared_ptr<phone::PhoneUaContext> bench_agent(asio::io_context& io, Timers& timers,
                                                   LogSink& log) {
  auto ctx = std::make_shared<phone::PhoneUaContext>();
  ctx->agent = *UserAgent::create(io.get_executor(), {"127.0.0.1", 0, &timers, &log});
  ctx->server_host = "127.0.0.1";
  ctx->username = "kova";
  ctx->local_address = asio::ip::make_address("127.0.0.1");
  ctx->agent->transport().set_exempt_peers({"127.0.0.1"});
  auto [events, receiver] = make_channel<phone::PhoneLinkEvent>(io.get_executor(), 64);
  ctx->events = std::move(events);
  // Nobody reads the events; the queue is kept so sends do not fail.
  static std::vector<std::shared_ptr<BoundedQueue<phone::PhoneLinkEvent>>> kept;
  kept.push_back(receiver);
  return ctx;
}

asio::awaitable<void> stamp_arrivals(std::shared_ptr<BoundedQueue<phone::CallAudioFrame>> heard,
                                     std::vector<std::chrono::steady_clock::time_point>* at) {
  while (true) {
    std::optional<phone::CallAudioFrame> frame = co_await heard->pop();
    if (!frame) break;
    at->push_back(std::chrono::steady_clock::now());
  }
}

// A call between two agents on real time: the callee's router answers, the
// caller's packets are timed where the callee decodes them.
void BM_LoopbackCall(benchmark::State& state) {
  const auto length = kova::bench::sized<std::chrono::milliseconds>(std::chrono::seconds(30),
                                                                    std::chrono::milliseconds(300));
  for (auto _ : state) {
    asio::io_context io;
    AsioTimers timers(io.get_executor());
    StderrLog log(LogLevel::Error);
    auto callee = bench_agent(io, timers, log);
    auto caller = bench_agent(io, timers, log);
    auto [sink, heard] = make_channel<phone::CallAudioFrame>(io.get_executor(), 4096);
    callee->audio_sink = std::move(sink);
    caller->server = Endpoint(asio::ip::make_address("127.0.0.1"), callee->agent->local_port());
    auto [stop, stop_receiver] = make_channel<phone::HangUp>(io.get_executor(), 1);
    auto [link, link_receiver] = phone::make_watch(false);
    auto [calls_stop, calls_receiver] = phone::make_watch(false);
    auto [done, done_receiver] = phone::make_watch(true);
    asio::co_spawn(io.get_executor(),
                   phone::serve_requests(callee, callee->agent->subscribe_requests(), stop_receiver,
                                         std::move(link), std::move(calls_stop), done_receiver),
                   asio::detached);
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    asio::co_spawn(io.get_executor(), stamp_arrivals(heard, &arrivals), asio::detached);
    auto [cancel, cancel_receiver] = phone::make_watch(false);
    auto [result, outcome] = make_channel<phone::OutgoingOutcome>(io.get_executor(), 1);
    asio::co_spawn(io.get_executor(),
                   phone::establish_outgoing_call(caller, {"phone", std::nullopt}, cancel_receiver,
                                                  std::move(result)),
                   asio::detached);
    io.run_for(length);
    cancel.set(true);
    stop = {};
    io.run_for(kova::bench::sized<std::chrono::milliseconds>(std::chrono::seconds(3),
                                                             std::chrono::milliseconds(500)));
    callee->agent->shutdown();
    caller->agent->shutdown();
    io.run_for(std::chrono::milliseconds(50));
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
      gaps.push_back(
          std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    const kova::bench::Percentiles p = kova::bench::percentiles(gaps);
    state.counters["packets"] = static_cast<double>(arrivals.size());
    state.counters["gap_p50_ms"] = p.p50;
    state.counters["gap_p99_ms"] = p.p99;
  }
}
BENCHMARK(BM_LoopbackCall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
