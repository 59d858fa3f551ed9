// Outgoing calls against a scripted callee of our own stack on virtual
// time: one digest answer to a 401 with the first INVITE's Call-ID and From
// tag, refusals of other finals, and an established call whose requester
// is gone hung up at once.
#include <gtest/gtest.h>

#include "phone_side.h"

namespace kova::phone_sip {
namespace {

using namespace std::chrono_literals;
using testing::Side;
using testing::VirtualLoop;

// Answers every INVITE with what `decide` gives for the n-th one and
// every BYE with 200.
asio::awaitable<void> callee(std::shared_ptr<sip::UserAgent> agent,
                             std::shared_ptr<sip::BoundedQueue<InboundRequest>> requests,
                             std::function<sip::Response(const sip::Request&, std::size_t)> decide,
                             std::vector<sip::Request>* invites, std::vector<sip::Request>* byes) {
  while (std::optional<InboundRequest> next = co_await requests->pop()) {
    const sip::Request& r = next->request;
    if (r.method == sip::Method::Invite) {
      invites->push_back(r);
      (void)agent->respond(r, decide(r, invites->size() - 1));
    } else if (r.method == sip::Method::Bye) {
      byes->push_back(r);
      (void)agent->respond(r, agent->create_response(r, 200, "OK"));
    }
  }
}

struct OutgoingFixture : ::testing::Test {
  VirtualLoop loop;
  Side phone{loop, false};
  Side server{loop, false};
  std::vector<sip::Request> invites;
  std::vector<sip::Request> byes;
  WatchSender<bool> cancel;
  std::shared_ptr<sip::BoundedQueue<OutgoingOutcome>> result;

  void start(std::function<sip::Response(const sip::Request&, std::size_t)> decide,
             bool keep_result = true) {
    phone.ctx->server = server.address();
    phone.ctx->password = "secret";
    asio::co_spawn(loop.io.get_executor(),
                   callee(server.agent, server.agent->subscribe_requests(), std::move(decide),
                          &invites, &byes),
                   asio::detached);
    auto [cancel_sender, cancel_receiver] = make_watch(false);
    cancel = std::move(cancel_sender);
    auto [result_sender, result_receiver] =
        sip::make_channel<OutgoingOutcome>(loop.io.get_executor(), 1);
    if (keep_result) result = result_receiver;
    asio::co_spawn(loop.io.get_executor(),
                   establish_outgoing_call(phone.ctx, {"phone", std::nullopt}, cancel_receiver,
                                           std::move(result_sender)),
                   asio::detached);
  }
  OutgoingOutcome outcome() {
    EXPECT_TRUE(loop.pump_until([&] { return result->size() > 0; }, 40s));
    return std::move(*result->try_pop());
  }
  sip::Response answer(const sip::Request& r, std::uint16_t status, std::string reason) {
    sip::Response response = server.agent->create_response(r, status, std::move(reason));
    if (status == 401) response.headers.www_authenticate = R"(Digest realm="kova", nonce="n")";
    if (status == 200) {
      response.headers.content_type = sip::ContentType::sdp();
      response.body = build_media_answer("127.0.0.1", 40000, G711Codec::Pcmu, 1);
    }
    return response;
  }
};

TEST_F(OutgoingFixture, OneDigestAnswerKeepsTheCallIdAndFromTagWithCSeq2) {
  start([&](const sip::Request& r, std::size_t n) {
    return n == 0 ? answer(r, 401, "Unauthorized") : answer(r, 401, "Wrong password");
  });
  OutgoingOutcome failed = outcome();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "SIP request rejected: 401 Wrong password");
  ASSERT_EQ(invites.size(), 2u);
  EXPECT_EQ(invites[1].headers.call_id, invites[0].headers.call_id);
  EXPECT_EQ(invites[1].headers.from->tag(), invites[0].headers.from->tag());
  EXPECT_EQ(invites[1].headers.cseq, (sip::CSeq{2, sip::Method::Invite}));
  EXPECT_NE(invites[1].headers.via[0].branch(), invites[0].headers.via[0].branch());
  ASSERT_TRUE(invites[1].headers.authorization);
  EXPECT_NE(invites[1].headers.authorization->find("uri=\"sip:phone@127.0.0.1\""),
            std::string::npos);
  EXPECT_TRUE(phone.ctx->calls->empty());
}

TEST_F(OutgoingFixture, OnlyA200Establishes) {
  start([&](const sip::Request& r, std::size_t) { return answer(r, 202, "Accepted"); });
  OutgoingOutcome failed = outcome();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "SIP request rejected: 202 Accepted");
  EXPECT_TRUE(phone.ctx->calls->empty());
  EXPECT_TRUE(phone.take_events().empty());
}

TEST_F(OutgoingFixture, AnAnswerWithoutUsableMediaIsHungUp) {
  start([&](const sip::Request& r, std::size_t) {
    sip::Response ok = answer(r, 200, "OK");
    ok.body = build_media_answer("127.0.0.1", 40000, G711Codec::Pcma, 1);
    return ok;
  });
  OutgoingOutcome failed = outcome();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "call rejected: the answer carried no usable media line");
  loop.pump(100ms);
  EXPECT_EQ(byes.size(), 1u);
  EXPECT_FALSE(phone.agent->has_2xx_ack(*invites[0].headers.call_id));
}

TEST_F(OutgoingFixture, ACallWhoseRequesterIsGoneEndsAtOnceWithABye) {
  start([&](const sip::Request& r, std::size_t) { return answer(r, 200, "OK"); }, false);
  loop.pump(1s);
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(byes.size(), 1u);
  EXPECT_EQ(phone.take_events(), (std::vector<PhoneLinkEvent>{{PhoneLinkEvent::CallEnded{
                                     *invites[0].headers.call_id, kEndLocalHangUp}}}));
  EXPECT_TRUE(phone.ctx->calls->empty());
}

// A callee that enforces the session timer it agreed on (90 s, the caller
// refreshing) ends a call left unrefreshed for 90 s; the caller refreshes
// in its dialog at half the interval, so the call outlives two intervals.
TEST_F(OutgoingFixture, AnAgreedSessionTimerIsRefreshedAtHalfItsInterval) {
  std::vector<std::chrono::nanoseconds> at;
  start([&](const sip::Request& r, std::size_t) {
    at.push_back(loop.timers.now());
    sip::Response ok = answer(r, 200, "OK");
    ok.headers.add_other("session-expires", "90;refresher=uac");
    ok.headers.add_other("require", "timer");
    return ok;
  });
  ASSERT_TRUE(outcome().has_value());
  loop.pump(200s, 100ms);
  EXPECT_TRUE(byes.empty());
  EXPECT_TRUE(phone.take_events().empty());
  ASSERT_GE(invites.size(), 5u);
  for (std::size_t n = 1; n < invites.size(); ++n) {
    const sip::Request& refresh = invites[n];
    EXPECT_EQ(refresh.headers.call_id, invites[0].headers.call_id) << n;
    EXPECT_EQ(refresh.headers.from->tag(), invites[0].headers.from->tag()) << n;
    EXPECT_TRUE(refresh.headers.to && refresh.headers.to->tag()) << n;
    EXPECT_EQ(refresh.headers.cseq,
              (sip::CSeq{static_cast<std::uint32_t>(n + 1), sip::Method::Invite}))
        << n;
    const std::vector<std::string>* expires = refresh.headers.other.find("session-expires");
    ASSERT_NE(expires, nullptr) << n;
    EXPECT_EQ(expires->front(), "90;refresher=uac") << n;
    EXPECT_FALSE(refresh.headers.contact.empty()) << n;
    EXPECT_LE(at[n] - at[n - 1], 46s) << n;
    EXPECT_GE(at[n] - at[n - 1], 44s) << n;
  }
}

// Without an agreed timer, or with the callee refreshing, nothing is sent;
// a callee that was to refresh and did not is hung up before the session
// expires, at the interval less a third of it (at most 32 s).
TEST(OutgoingSessionTimer, NoRefreshWhenTheCallerIsNotTheRefresher) {
  struct Call final : OutgoingFixture {
    void TestBody() override {}
  };
  struct Case {
    const char* agreed;
    std::optional<std::chrono::seconds> bye_after;
  };
  const Case cases[] = {{"", std::nullopt}, {"90;refresher=uas", 60s}, {"300;refresher=uas", 268s}};
  for (const Case& c : cases) {
    Call call;
    call.start([&](const sip::Request& r, std::size_t) {
      sip::Response ok = call.answer(r, 200, "OK");
      if (*c.agreed != 0) ok.headers.add_other("session-expires", c.agreed);
      return ok;
    });
    ASSERT_TRUE(call.outcome().has_value()) << c.agreed;
    const std::chrono::nanoseconds answered_at = call.loop.timers.now();
    const bool hung_up = call.loop.pump_until([&] { return !call.byes.empty(); }, 400s, 100ms);
    EXPECT_EQ(call.invites.size(), 1u) << c.agreed;
    EXPECT_EQ(hung_up, c.bye_after.has_value()) << c.agreed;
    if (c.bye_after) {
      const std::chrono::nanoseconds after = call.loop.timers.now() - answered_at;
      EXPECT_GE(after, *c.bye_after) << c.agreed;
      EXPECT_LE(after, *c.bye_after + 1s) << c.agreed;
    }
  }
}

// A 422 is answered once with an INVITE that offers the callee's Min-SE as
// both the interval and its own Min-SE, in the same call and after a digest
// answer too; the session is then refreshed at that interval. A second 422,
// or one without a larger Min-SE, ends the attempt.
TEST(OutgoingSessionTimer, A422IsOfferedOnceMoreAtTheCalleesMinimum) {
  struct Call final : OutgoingFixture {
    void TestBody() override {}
  };
  struct Case {
    std::string_view name;
    std::vector<std::uint16_t> statuses;  // the answers to the INVITEs in turn; then 200
    std::optional<std::string> min_se;    // the 422's
    std::size_t invites;
    bool established;
  };
  const Case cases[] = {
      {"raised", {422}, "120", 2, true},
      {"after a digest answer", {401, 422}, "120", 3, true},
      {"twice", {422, 422}, "120", 2, false},
      {"no Min-SE", {422}, std::nullopt, 1, false},
      {"no larger Min-SE", {422}, "90", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    call.start([&](const sip::Request& r, std::size_t n) {
      if (n < c.statuses.size()) {
        sip::Response refused = call.answer(r, c.statuses[n], "Refused");
        if (c.min_se && c.statuses[n] == 422) refused.headers.add_other("min-se", *c.min_se);
        return refused;
      }
      sip::Response ok = call.answer(r, 200, "OK");
      ok.headers.add_other("session-expires", "120;refresher=uac");
      return ok;
    });
    OutgoingOutcome outcome = call.outcome();
    ASSERT_EQ(outcome.has_value(), c.established);
    if (!c.established) {
      EXPECT_EQ(outcome.error().display(), "SIP request rejected: 422 Refused");
      EXPECT_EQ(call.invites.size(), c.invites);
      continue;
    }
    ASSERT_EQ(call.invites.size(), c.invites);
    const sip::Request& last = call.invites.back();
    EXPECT_EQ(last.headers.call_id, call.invites[0].headers.call_id);
    EXPECT_EQ(last.headers.from->tag(), call.invites[0].headers.from->tag());
    EXPECT_EQ(last.headers.cseq,
              (sip::CSeq{static_cast<std::uint32_t>(c.invites), sip::Method::Invite}));
    EXPECT_EQ(last.headers.other.find("session-expires")->front(), "120;refresher=uac");
    EXPECT_EQ(last.headers.other.find("min-se")->front(), "120");
    EXPECT_EQ(last.headers.authorization.has_value(), c.statuses.front() == 401);
    // The refresh at half the interval carries the raised Min-SE.
    call.loop.pump(61s, 100ms);
    ASSERT_EQ(call.invites.size(), c.invites + 1);
    EXPECT_EQ(call.invites.back().headers.other.find("min-se")->front(), "120");
    EXPECT_TRUE(call.byes.empty());
  }
}

}  // namespace
}  // namespace kova::phone_sip
