// The user agent: its builders and dialogs as tables, and its request
// waits, subscriptions, routing and 2xx re-ACK against a raw UDP peer on
// virtual time.
#include "kova/sip/ua.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "kova/sip/parser.h"
#include "kova/sip/session_timer.h"

namespace kova::sip {
namespace {

using namespace std::chrono_literals;

struct UserAgentTest : ::testing::Test {
  asio::io_context io;
  ManualTimers timers;
  RecordingLog log;
  std::shared_ptr<UserAgent> agent;
  asio::ip::udp::socket peer{io};
  Endpoint agent_address;

  UserAgentTest() {
    agent = *UserAgent::create(io.get_executor(), {"127.0.0.1", 0, &timers, &log});
    agent_address = Endpoint(asio::ip::make_address("127.0.0.1"), agent->local_port());
    peer.open(asio::ip::udp::v4());
    peer.bind(Endpoint(asio::ip::make_address("127.0.0.1"), 0));
    peer.non_blocking(true);
  }
  ~UserAgentTest() override {
    agent->shutdown();
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      io.restart();
      io.poll();
    }
  }
  void pump(std::chrono::nanoseconds total, std::chrono::nanoseconds step = 10ms) {
    const auto end = timers.now() + total;
    settle();
    while (timers.now() < end) {
      timers.advance(std::min(step, end - timers.now()));
      settle();
    }
  }
  Endpoint peer_address() const { return peer.local_endpoint(); }
  void send(const SipMessage& message) {
    peer.send_to(asio::buffer(to_bytes(message)), agent_address);
    settle();
  }
  std::vector<SipMessage> received() {
    std::vector<SipMessage> out;
    std::array<char, 65536> buffer;
    while (true) {
      Endpoint from;
      std::error_code error;
      const std::size_t n = peer.receive_from(asio::buffer(buffer), from, 0, error);
      if (error) break;
      if (auto m = parse_message(std::string_view(buffer.data(), n))) out.push_back(std::move(*m));
    }
    return out;
  }
  std::vector<Response> responses() {
    std::vector<Response> out;
    for (SipMessage& m : received()) {
      if (auto* r = std::get_if<Response>(&m)) out.push_back(std::move(*r));
    }
    return out;
  }
  // A request from the peer with its own branch, tags and Call-ID.
  Request from_peer(Method method, std::string call_id = generate_call_id("peer")) {
    Request r = Request::new_(method, agent->local_uri());
    Via via = Via::new_("UDP", "127.0.0.1");
    via.port = peer_address().port();
    via.params.set("branch", generate_branch());
    r.headers.via = {via};
    r.headers.from = Address::with_tag({Uri::sip("peer"), std::nullopt, {}}, generate_tag());
    r.headers.to = Address{agent->local_uri(), std::nullopt, {}};
    r.headers.call_id = std::move(call_id);
    r.headers.cseq = CSeq{1, method};
    return r;
  }
  struct Sent {
    std::optional<std::expected<Response, TransportError>> result;
  };
  std::shared_ptr<Sent> start(Request request,
                              std::chrono::nanoseconds ceiling = kSendRequestCeiling,
                              std::shared_ptr<std::atomic<std::uint64_t>> cell = nullptr) {
    auto sent = std::make_shared<Sent>();
    asio::co_spawn(
        io.get_executor(),
        [](std::shared_ptr<UserAgent> a, Request r, Endpoint to, std::chrono::nanoseconds c,
           std::shared_ptr<std::atomic<std::uint64_t>> p,
           std::shared_ptr<Sent> s) -> asio::awaitable<void> {
          s->result = co_await a->send_request_inner(std::move(r), to, c, std::move(p));
        }(agent, std::move(request), peer_address(), ceiling, std::move(cell), sent),
        asio::detached);
    settle();
    return sent;
  }
  Request incoming_request() {
    for (SipMessage& m : received()) {
      if (auto* r = std::get_if<Request>(&m)) return *r;
    }
    ADD_FAILURE() << "no request reached the peer";
    return {};
  }
};

TEST_F(UserAgentTest, BuildersWriteTheirHeaders) {
  const Request a = agent->create_invite(Uri::sip("10.0.0.7"), std::nullopt, std::nullopt);
  const Request b = agent->create_invite(Uri::sip("10.0.0.7"), "kova", "v=0\r\n");
  EXPECT_NE(a.headers.via[0].branch(), b.headers.via[0].branch());
  EXPECT_NE(a.headers.from->tag(), b.headers.from->tag());
  EXPECT_NE(a.headers.call_id, b.headers.call_id);
  EXPECT_EQ(a.headers.cseq, (CSeq{1, Method::Invite}));
  EXPECT_EQ(b.headers.cseq, (CSeq{1, Method::Invite}));
  EXPECT_EQ(a.headers.from->uri, agent->local_uri());
  EXPECT_FALSE(a.headers.to->tag());
  EXPECT_EQ(a.headers.via[0].params.find("rport")->has_value(), false);
  const std::string wire = a.to_bytes();
  EXPECT_NE(wire.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(wire.find("Content-Type"), std::string::npos);
  EXPECT_NE(wire.find("Supported: replaces, timer\r\n"), std::string::npos);
  EXPECT_NE(wire.find("session-expires: 90;refresher=uac\r\n"), std::string::npos);
  EXPECT_NE(wire.find("min-se: 90\r\n"), std::string::npos);
  EXPECT_EQ(session_expires_value(90, Refresher::Unspecified), "90;refresher=");
  EXPECT_NE(wire.find("Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, INFO, REFER, NOTIFY\r\n"),
            std::string::npos);
  EXPECT_NE(wire.find("User-Agent: Vireo/2.0\r\n"), std::string::npos);
  EXPECT_NE(wire.find("Max-Forwards: 70\r\n"), std::string::npos);
  EXPECT_EQ(b.headers.from->uri.user, "kova");
  EXPECT_EQ(b.headers.content_type, ContentType::sdp());

  Uri registrar = Uri::sip("10.0.0.9");
  registrar.port = 5070;
  const Request reg = agent->create_register(registrar, "alice", 300);
  EXPECT_EQ(reg.uri.port, 5070);
  EXPECT_FALSE(reg.headers.from->uri.port);
  EXPECT_FALSE(reg.headers.to->uri.port);
  EXPECT_EQ(reg.headers.to->uri.user, "alice");
  EXPECT_EQ(reg.headers.expires, 300u);
  EXPECT_EQ(reg.headers.contact[0].uri.user, "alice");
  EXPECT_TRUE(reg.headers.allow.empty());
  EXPECT_NE(agent->create_register(registrar, "alice", 300).headers.call_id, reg.headers.call_id);

  Request untagged = from_peer(Method::Options);
  const Response r1 = agent->create_response(untagged, 200, "OK");
  const Response r2 = agent->create_response(untagged, 200, "OK");
  ASSERT_TRUE(r1.headers.to->tag());
  EXPECT_EQ(r1.headers.to->tag()->size(), 16u);
  EXPECT_NE(r1.headers.to->tag(), r2.headers.to->tag());
  untagged.headers.to = Address::with_tag(*untagged.headers.to, "mine");
  EXPECT_EQ(agent->create_response(untagged, 200, "OK").headers.to->tag(), "mine");
}

TEST(SipSessionTimer, ReadsTheAgreedSessionExpires) {
  struct Case {
    std::string_view value;
    std::optional<SessionExpires> expected;
  };
  const Case cases[] = {
      {"90;refresher=uac", SessionExpires{90, Refresher::Uac}},
      {" 1800 ; Refresher = UAS ", SessionExpires{1800, Refresher::Uas}},
      {"120", SessionExpires{120, Refresher::Unspecified}},
      {"120;x=1;refresher=other", SessionExpires{120, Refresher::Unspecified}},
      {"refresher=uac", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_session_expires(c.value), c.expected) << c.value;
}

TEST_F(UserAgentTest, DialogMakingResponsesNameTheirContact) {
  struct Case {
    Method method;
    std::uint16_t status;
    bool contact;
  };
  const Case cases[] = {
      {Method::Invite, 200, true},   {Method::Invite, 180, true},  {Method::Update, 200, true},
      {Method::Invite, 100, false},  {Method::Invite, 486, false}, {Method::Bye, 200, false},
      {Method::Options, 200, false},
  };
  for (const Case& c : cases) {
    const Response r = agent->create_response(from_peer(c.method), c.status, "X");
    const std::string name = std::string(method_name(c.method)) + " " + std::to_string(c.status);
    ASSERT_EQ(r.headers.contact.size(), c.contact ? 1u : 0u) << name;
    if (!c.contact) continue;
    EXPECT_EQ(to_string(r.headers.contact[0].uri),
              "sip:127.0.0.1:" + std::to_string(agent->local_port()))
        << name;
    EXPECT_NE(r.to_bytes().find("\r\nContact: <sip:127.0.0.1:"), std::string::npos) << name;
  }
}

TEST_F(UserAgentTest, DialogsAndInDialogRequests) {
  Request invite = from_peer(Method::Invite);
  invite.headers.cseq = CSeq{7, Method::Invite};
  invite.headers.record_route = {"<sip:r1>", "<sip:r2>"};
  auto server = UserAgent::create_server_dialog(invite, "local");
  ASSERT_TRUE(server);
  EXPECT_EQ((*server)->local_cseq(), 0u);
  EXPECT_EQ((*server)->remote_cseq(), 7u);
  EXPECT_EQ((*server)->highest_remote_cseq(), 7u);
  EXPECT_EQ((*server)->route_set(), (std::vector<std::string>{"<sip:r1>", "<sip:r2>"}));
  EXPECT_EQ((*server)->get_remote_target(), "");
  const Request ack = agent->create_ack(**server);
  EXPECT_EQ(to_string(ack.uri), "sip:");
  EXPECT_EQ(agent->create_bye(**server).headers.cseq, (CSeq{1, Method::Bye}));
  EXPECT_FALSE((*server)->accept_remote_cseq(7));
  EXPECT_TRUE((*server)->accept_remote_cseq(8));

  Request untagged = invite;
  untagged.headers.from->params = {};
  EXPECT_EQ(UserAgent::create_server_dialog(untagged, "l").error(),
            "Missing remote tag (From header)");
  untagged.headers.call_id.reset();
  EXPECT_EQ(UserAgent::create_server_dialog(untagged, "l").error(), "Missing Call-ID");

  Request ours = agent->create_invite(Uri::sip("10.0.0.7"), "kova", std::nullopt);
  Response ok = Response::for_request(ours, 200, "OK");
  ok.headers.record_route = {"<sip:r1>", "<sip:r2>"};
  ok.headers.from->params = {};  // no From tag: ours counts
  EXPECT_EQ(UserAgent::create_dialog_from_response(ours, ok).error(), "Missing remote tag");
  ok.headers.to = Address::with_tag(*ok.headers.to, "far");
  ok.headers.contact = {Address{Uri::sip("10.0.0.8"), std::nullopt, {}}};
  auto client = UserAgent::create_dialog_from_response(ours, ok);
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->route_set(), (std::vector<std::string>{"<sip:r2>", "<sip:r1>"}));
  EXPECT_EQ((*client)->local_cseq(), 1u);
  EXPECT_EQ((*client)->local_tag(), *ours.headers.from->tag());
  EXPECT_EQ((*client)->id(),
            *ours.headers.call_id + ";" + std::string(*ours.headers.from->tag()) + ";far");
  EXPECT_EQ(agent->create_bye(**client).headers.cseq->seq, 2u);
  const Request bye = agent->create_bye(**client);
  EXPECT_EQ(bye.headers.cseq->seq, 3u);
  EXPECT_EQ(bye.headers.to->tag(), "far");
  EXPECT_EQ(to_string(bye.uri), "sip:10.0.0.8");
  EXPECT_EQ(bye.headers.route, (std::vector<std::string>{"<sip:r2>", "<sip:r1>"}));
  EXPECT_EQ(agent->create_ack(**client).headers.cseq, (CSeq{3, Method::Ack}));
}

TEST_F(UserAgentTest, ADuplicateKeyFailsAtOnceAndLeavesTheFirstWait) {
  const Request options = agent->create_register(Uri::sip("127.0.0.1"), "a", 0);
  auto first = start(options);
  auto second = start(options);
  ASSERT_TRUE(second->result);
  EXPECT_EQ(second->result->error().display(), "Send error: duplicate live SIP transaction key");
  EXPECT_FALSE(first->result);
  const Request sent = incoming_request();
  send(Response::for_request(sent, 200, "OK"));
  ASSERT_TRUE(first->result);
  EXPECT_EQ((*first->result)->status, 200);
}

TEST_F(UserAgentTest, ProvisionalAnswersMoveTheCeilingToTheDeadline) {
  // 100 and then nothing: the INVITE fails 180 s after it started.
  auto waiting = start(agent->create_invite(Uri::sip("127.0.0.1"), std::nullopt, std::nullopt));
  const Request invite = incoming_request();
  send(Response::for_request(invite, 100, "Trying"));
  pump(179s, 100ms);
  EXPECT_FALSE(waiting->result);
  pump(2s, 100ms);
  ASSERT_TRUE(waiting->result);
  EXPECT_EQ(waiting->result->error().display(), "Timeout");

  // 180 then 486: the 486 is the result, the cell holds the 180's time.
  auto cell = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto busy = start(agent->create_invite(Uri::sip("127.0.0.1"), std::nullopt, std::nullopt),
                    kSendRequestCeiling, cell);
  const Request second = incoming_request();
  send(Response::for_request(second, 180, "Ringing"));
  const std::uint64_t ringing_at = cell->load();
  EXPECT_GT(ringing_at, 0u);
  send(Response::for_request(second, 183, "Progress"));
  EXPECT_EQ(cell->load(), ringing_at);
  Response refused = Response::for_request(second, 486, "Busy Here");
  refused.headers.to = Address::with_tag(*refused.headers.to, "t");
  send(refused);
  ASSERT_TRUE(busy->result);
  EXPECT_EQ((*busy->result)->status, 486);
}

TEST_F(UserAgentTest, ARequestWithoutAnswerTimesOutWithItsTransaction) {
  auto waiting = start(agent->create_register(Uri::sip("127.0.0.1"), "a", 0));
  pump(31s, 100ms);
  EXPECT_FALSE(waiting->result);
  pump(2s, 100ms);
  ASSERT_TRUE(waiting->result);
  EXPECT_EQ(waiting->result->error().display(), "Timeout");
  EXPECT_TRUE(
      log.with_message("no TU event before the state-dependent waiter ceiling — transaction "
                       "event was likely lost; failing the request with Timeout")
          .empty());
}

TEST_F(UserAgentTest, ByeSubscriptionsReplaceAndFallBack) {
  auto stream = agent->subscribe_requests();
  auto first = agent->subscribe_bye("call-1");
  auto second = agent->subscribe_bye("call-1");
  first.reset();  // the newer subscription stays
  for (int i = 0; i < 9; ++i) send(from_peer(Method::Bye, "call-1"));
  EXPECT_EQ(second->receiver()->size(), 8u);
  settle();
  ASSERT_EQ(stream->size(), 1u);  // the ninth went to the general stream
  EXPECT_EQ(stream->try_pop()->request.method, Method::Bye);
  second.reset();
  EXPECT_FALSE(log.with_message("BYE subscription auto-unsubscribed on drop (RAII guard)").empty());
}

TEST_F(UserAgentTest, AFullGeneralChannelDropsOptionsButAnswersBye500) {
  // Nobody takes the general channel: it fills at 256.
  agent->transport().set_exempt_peers({"127.0.0.1"});
  for (int i = 0; i < 256; ++i) send(from_peer(Method::Options));
  (void)responses();
  send(from_peer(Method::Options));
  EXPECT_TRUE(responses().empty());
  EXPECT_FALSE(log.with_message("Request channel full — dropping inbound request; carrier will "
                                "retransmit (downstream consumer is behind)")
                   .empty());
  send(from_peer(Method::Bye));
  std::vector<Response> answers = responses();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 500);
}

TEST_F(UserAgentTest, CancelOfAPendingInviteGets487AndOfAnAnsweredOneNothing) {
  auto stream = agent->subscribe_requests();
  Request invite = from_peer(Method::Invite);
  send(invite);
  ASSERT_EQ(stream->size(), 1u);
  (void)stream->try_pop();
  (void)responses();
  Request cancel = invite;
  cancel.method = Method::Cancel;
  cancel.headers.cseq->method = Method::Cancel;
  send(cancel);
  std::vector<std::uint16_t> statuses;
  for (const Response& r : responses()) statuses.push_back(r.status);
  EXPECT_EQ(statuses, (std::vector<std::uint16_t>{200, 487}));

  Request answered = from_peer(Method::Invite);
  send(answered);
  const InboundRequest taken = *stream->try_pop();
  ASSERT_TRUE(
      agent->respond(taken.request, agent->create_response(taken.request, 486, "Busy Here")));
  settle();
  Request ack = answered;
  ack.method = Method::Ack;
  ack.headers.cseq->method = Method::Ack;
  send(ack);
  (void)responses();
  Request late = answered;
  late.method = Method::Cancel;
  late.headers.cseq->method = Method::Cancel;
  send(late);
  for (const Response& r : responses()) EXPECT_NE(r.status, 487);
}

TEST_F(UserAgentTest, ARetransmitted2xxIsAckedAgainUntilTheAckIsEvicted) {
  Request invite = agent->create_invite(Uri::sip("127.0.0.1"), "kova", std::nullopt);
  auto call = start(invite);
  const Request sent = incoming_request();
  Response ok = Response::for_request(sent, 200, "OK");
  ok.headers.to = Address::with_tag(*ok.headers.to, "far");
  send(ok);
  ASSERT_TRUE(call->result && *call->result);
  auto dialog = UserAgent::create_dialog_from_response(sent, **call->result);
  const Request ack = agent->create_ack(**dialog);
  agent->remember_2xx_ack(*sent.headers.call_id, ack, peer_address());
  send(ok);
  std::vector<SipMessage> again = received();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(to_bytes(again[0]), ack.to_bytes());
  agent->evict_2xx_ack(*sent.headers.call_id);
  EXPECT_EQ(log.with_message("Evicted cached 2xx ACK (dialog teardown)").size(), 1u);
  send(ok);
  EXPECT_TRUE(received().empty());
  EXPECT_FALSE(log.with_message("Unmatched 2xx retransmit with no cached ACK").empty());
}

}  // namespace
}  // namespace kova::sip
