// The phone link on loopback and virtual time: a pairing service of our own
// over plain http, and one peer that is the phone-link server (a registrar
// asking for Digest) and the phone behind it (the phone user agent's own
// router answers everything but REGISTER).
#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "kova/http/testing/loopback_server.h"
#include "kova/phone_host/runtime.h"
#include "kova/sip/log.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace kova::phone_host::testing {

using namespace std::chrono_literals;
using http::testing::LoopbackServer;

// The one grant that the bench's contact store finds Active; any other text is Missing.
constexpr std::string_view kLinkGrant = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kLinkWrite = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Filled by the registrar below and read by the tests. A REGISTER that is challenged and then
// repeated with credentials leaves two expiries but one authorization.
struct LinkPeerRecord {
  std::vector<std::string> register_authorizations;
  std::vector<std::uint32_t> register_expiries;
  std::optional<sip::Endpoint> desktop;
};

// The phone-link server's registrar: a challenge first, then 200. Every
// other request goes to the phone, the phone user agent's router.
inline asio::awaitable<void> link_peer_registrar(
    std::shared_ptr<phone_sip::PhoneUaContext> phone,
    std::shared_ptr<sip::BoundedQueue<sip::InboundRequest>> requests, LinkPeerRecord* record) {
  const std::shared_ptr<sip::UserAgent> agent = phone->agent;
  // Kept outside the loop, so that the phone's router sees one record of actions across all
  // requests and can recognise a repeated one.
  phone_sip::ActionDedup dedup;
  while (std::optional<sip::InboundRequest> next = co_await requests->pop()) {
    // This refers into next. On the other path next is moved into the router, so r must not be
    // used after that call.
    const sip::Request& r = next->request;
    if (r.method != sip::Method::Register) {
      co_await phone_sip::route_request(phone, std::move(*next), dedup);
      continue;
    }
    // The newest REGISTER decides where phone_says sends its messages.
    record->desktop = next->source;
    // A missing Expires is recorded as 0, the same number as an explicit request to unregister.
    record->register_expiries.push_back(r.headers.expires.value_or(0));
    if (!r.headers.authorization) {
      sip::Response challenge = agent->create_response(r, 401, "Unauthorized");
      challenge.headers.www_authenticate = R"(Digest realm="pbx", nonce="c0ffee", qop="auth")";
      (void)agent->respond(r, challenge);
      continue;
    }
    // The credentials are recorded and not compared with the secret, so a test that cares about
    // the digest has to look at the recorded text.
    record->register_authorizations.push_back(*r.headers.authorization);
    sip::Response ok = agent->create_response(r, 200, "OK");
    // The reply grants 300 seconds whatever was asked, even for an Expires of 0.
    ok.headers.expires = 300;
    (void)agent->respond(r, ok);
  }
}

struct LinkEndToEnd : ::testing::Test {
  // The timers, the log and the loop come before the objects that use them, so they are destroyed
  // after them.
  sip::ManualTimers timers;
  sip::RecordingLog log;
  asio::io_context io;
  testkit::TempDir dir;
  LoopbackServer pairing{LoopbackServer::Plain{}};
  std::shared_ptr<sip::UserAgent> peer;
  std::shared_ptr<phone_sip::PhoneUaContext> phone;
  std::shared_ptr<sip::BoundedQueue<phone_sip::PhoneLinkEvent>> phone_events;
  LinkPeerRecord record;
  // Counts the calls of the speak_morning_plan hook; on_start_hook then runs within the same call.
  int started_hooks = 0;
  // Changes the supervisor's set-up before it starts.
  std::function<void(SupervisorSetup&)> adjust;
  std::function<void()> on_start_hook;
  std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>(io.get_executor());
  // Optional, so that TearDown can drop the bench's sender before it closes the channel.
  std::optional<CommandSender> sender{CommandSender(commands)};
  std::shared_ptr<PhoneStateCell> state = std::make_shared<PhoneStateCell>();
  std::shared_ptr<PhoneContactStore> book =
      std::make_shared<PhoneContactStore>([](std::string_view grant) {
        return grant == kLinkGrant ? GrantStanding::Active : GrantStanding::Missing;
      });
  std::shared_ptr<PendingStoreWrites> writes = std::make_shared<PendingStoreWrites>();
  std::vector<ActionEvent> actions;
  // Set when the supervisor traces "ended", so a test can wait for its end.
  bool ended = false;

  void SetUp() override {
    // Port 0 lets the system choose a free one; start later gives the chosen port to the
    // supervisor as the registrar's.
    auto created = sip::UserAgent::create(io.get_executor(), {"127.0.0.1", 0, &timers, &log});
    ASSERT_TRUE(created);
    peer = *created;
    peer->transport().set_exempt_peers({"127.0.0.1"});
    phone = std::make_shared<phone_sip::PhoneUaContext>();
    phone->agent = peer;
    phone->server_host = "127.0.0.1";
    phone->username = "phone-1";
    phone->local_address = asio::ip::make_address("127.0.0.1");
    phone->diagnostic_line = [](std::string_view) {};
    auto [phone_sender, phone_receiver] =
        sip::make_channel<phone_sip::PhoneLinkEvent>(io.get_executor(), 64);
    phone->events = std::move(phone_sender);
    phone_events = phone_receiver;
    asio::co_spawn(io.get_executor(),
                   link_peer_registrar(phone, peer->subscribe_requests(), &record), asio::detached);
    ASSERT_TRUE(testkit::write_file(
        dir.path() / "phone.json",
        R"({"pbxBaseUrl": ")" + pairing.url("/") +
            R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
    // The replies are queued in the order the link asks: first the account's name and secret, then
    // the list of phones.
    pairing.answer({.status = 200, .body = R"({"sip_username": "desk-1", "secret": "s3cret"})"});
    pairing.answer(
        {.status = 200, .body = R"([{"sip_username": "phone-1", "last_register_at": "today"}])"});
  }
  // The order matters. Closing the commands lets the supervisor end, and the peer is still up
  // during the 20 virtual seconds to answer what the link sends meanwhile. Only then is the peer
  // shut down, and a last settle lets its coroutines finish before phone is released.
  void TearDown() override {
    sender.reset();
    commands->close();
    pump(20s);
    if (peer) peer->shutdown();
    settle();
    phone.reset();
  }

  // Uses the peer's port, so SetUp must have run; the hooks hold this, so the supervisor must not
  // outlive the fixture.
  void start() {
    SupervisorSetup s;
    s.executor = io.get_executor();
    s.timers = &timers;
    s.log = &log;
    s.data_dir = dir.path();
    s.commands = commands;
    s.state = state;
    s.contacts = book;
    s.pending_writes = writes;
    s.hooks.action_sink = [this](ActionEvent e) { actions.push_back(std::move(e)); };
    s.hooks.speak_morning_plan = [this] {
      ++started_hooks;
      if (on_start_hook) on_start_hook();
    };
    s.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.registrar_port = peer->local_port();
    s.local_sip_port = 0;
    s.trace = [this](std::string_view what) {
      if (what == "ended") ended = true;
    };
    // Blocking work runs in place on the loop's thread, so virtual time does not move while it
    // runs.
    s.ports = default_supervisor_ports(io.get_executor(), &timers, &log,
                                       [](std::function<void()> work) { work(); });
    // Runs last, so a test can replace any value set above, the ports included.
    if (adjust) adjust(s);
    asio::co_spawn(io.get_executor(), run_supervisor(std::move(s)), asio::detached);
  }

  // Runs what is ready without moving the virtual clock. A context that ran out of work is
  // stopped, so each poll needs a restart; several rounds let handlers that wake one another
  // follow through.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      io.restart();
      io.poll();
    }
  }
  void pump(std::chrono::nanoseconds total) {
    const auto end = timers.now() + total;
    settle();
    while (timers.now() < end) {
      // Steps of 10 ms with a shorter last one, so 25 ms goes as 10, 10 and 5. The loop settles
      // after each step, which lets a timer set by a handler fire within the same pump.
      timers.advance(std::min<std::chrono::nanoseconds>(10ms, end - timers.now()));
      settle();
    }
  }
  bool pump_until(const std::function<bool()>& done, std::chrono::nanoseconds limit) {
    const auto end = timers.now() + limit;
    settle();
    // The condition is checked before the limit, so one that already holds succeeds even with a
    // limit of zero. The limit counts virtual time.
    while (!done()) {
      if (timers.now() >= end) return false;
      timers.advance(10ms);
      settle();
    }
    return true;
  }

  // The call keys of the calls that reached the phone.
  std::vector<std::string> phone_calls() {
    std::vector<std::string> keys;
    // This empties the queue: events of other kinds are dropped, and a second call returns only
    // the calls that came since.
    while (auto e = phone_events->try_pop()) {
      if (auto* in = std::get_if<phone_sip::PhoneLinkEvent::IncomingCall>(&e->value)) {
        keys.push_back(in->call_key);
      }
    }
    return keys;
  }
  std::string diag_log() const { return testkit::read_file(dir.path() / "diag" / "events.jsonl"); }

  // The phone sends one MESSAGE through the server; its final status.
  std::uint16_t phone_says(std::string body) {
    // The phone can speak only after a REGISTER has shown the desktop's address; without one the
    // result is 0.
    EXPECT_TRUE(record.desktop);
    if (!record.desktop) return 0;
    sip::Request r = peer->create_register(sip::Uri::sip("127.0.0.1"), "phone-1", 0);
    // The request starts as a REGISTER and is turned into a MESSAGE. SIP requires the method in
    // CSeq to match the request's own, so both are changed, and the Expires of the registration is
    // removed.
    r.method = sip::Method::Message;
    r.headers.cseq->method = sip::Method::Message;
    r.headers.expires.reset();
    r.body = std::move(body);
    auto exchange = phone_sip::start_exchange(peer, std::move(r), *record.desktop, 10s);
    // Waits 5 virtual seconds, less than the 10 given to the exchange itself.
    EXPECT_TRUE(pump_until([&] { return exchange->result.has_value(); }, 5s));
    settle();
    // 0 stands for no final status: either the exchange has not finished or it finished without a
    // response.
    if (!exchange->result || !*exchange->result) return 0;
    return (*exchange->result)->status;
  }
};

}  // namespace kova::phone_host::testing
