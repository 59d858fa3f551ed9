// Registration with a digest answer, its refresh and back-off on virtual
// time, and the un-REGISTER at stop, against a registrar of our own stack.
#include <gtest/gtest.h>

#include "phone_side.h"

namespace kova::phone_sip {
namespace {

using namespace std::chrono_literals;
using testing::Side;
using testing::VirtualLoop;

// Runs a registration on one Side against a scripted registrar on another and judges it by the
// REGISTERs that arrive and the events the phone reports. Each REGISTER is stored with its virtual
// time, and its zero-based index selects the scripted answer. A test calls start once, pumps the
// loop past the moments of interest, and then reads arrivals, gaps and events.
struct Arrival {
  std::chrono::nanoseconds at;
  std::uint32_t expires;
  bool authorized;
};

// Answers every REGISTER with what `decide` gives for the n-th one.
asio::awaitable<void> registrar(
    std::shared_ptr<sip::UserAgent> agent,
    std::shared_ptr<sip::BoundedQueue<InboundRequest>> requests,
    std::function<sip::Response(const sip::Request&, std::size_t)> decide,
    std::vector<Arrival>* arrivals) {
  while (std::optional<InboundRequest> next = co_await requests->pop()) {
    const sip::Request& r = next->request;
    // Other methods get no answer and do not advance the index.
    if (r.method != sip::Method::Register) continue;
    // Stored before the answer is chosen, so the index is the size less one. A missing Expires is
    // stored as 0, just like an explicit 0.
    arrivals->push_back({agent->timers().now(), r.headers.expires.value_or(0),
                         r.headers.authorization.has_value()});
    (void)agent->respond(r, decide(r, arrivals->size() - 1));
  }
}

struct RegistrationFixture : ::testing::Test {
  // Declared first and so destroyed last, because both sides hold a reference to it.
  VirtualLoop loop;
  Side phone{loop, false};
  Side server{loop, false};
  std::vector<Arrival> arrivals;
  WatchSender<bool> stop;
  WatchReceiver<bool> finished;
  WatchSender<bool> finished_sender;

  void start(std::function<sip::Response(const sip::Request&, std::size_t)> decide) {
    asio::co_spawn(
        loop.io.get_executor(),
        registrar(server.agent, server.agent->subscribe_requests(), std::move(decide), &arrivals),
        asio::detached);
    auto [stop_sender, stop_receiver] = make_watch(false);
    stop = std::move(stop_sender);
    auto [done_sender, done_receiver] = make_watch(false);
    finished = done_receiver;
    Registration registration{sip::Uri::sip("127.0.0.1"), server.address(), "kova", "secret", 300};
    asio::co_spawn(loop.io.get_executor(),
                   run_registration(phone.ctx, registration, stop_receiver, std::move(done_sender)),
                   asio::detached);
  }
  std::vector<std::chrono::seconds> gaps() const {
    std::vector<std::chrono::seconds> out;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
      // Rounding absorbs the small delay of each exchange. Fewer than two arrivals give an empty
      // list.
      out.push_back(std::chrono::round<std::chrono::seconds>(arrivals[i].at - arrivals[i - 1].at));
    }
    return out;
  }
};

// Accepts any REGISTER that carries credentials without checking the digest. The 200 names no
// Expires, so the requested 300 s stands.
sip::Response challenge_then_accept(const sip::UserAgent& agent, const sip::Request& r) {
  if (!r.headers.authorization) {
    sip::Response challenge = agent.create_response(r, 401, "Unauthorized");
    challenge.headers.www_authenticate = R"(Digest realm="kova", nonce="n0nce", qop="auth")";
    return challenge;
  }
  return agent.create_response(r, 200, "OK");
}

TEST(PhoneRegistrationDelays, RefreshAtSixtyPercentAndBackOff) {
  // 60 percent of 300 is 180. For 10 it would be 6, which the floor raises to 10, and the floor
  // also keeps a lifetime of 0 from causing a busy loop.
  EXPECT_EQ(refresh_delay(300), 180s);
  EXPECT_EQ(refresh_delay(3600), 2160s);
  EXPECT_EQ(refresh_delay(10), 10s);
  EXPECT_EQ(refresh_delay(0), 10s);
  // The delay doubles from 5 s, and the fifth step, 80, is capped at 60.
  const std::chrono::seconds expected[] = {5s, 10s, 20s, 40s, 60s, 60s, 60s};
  for (std::uint32_t n = 1; n <= 7; ++n) EXPECT_EQ(failure_delay(n), expected[n - 1]) << n;
}

TEST_F(RegistrationFixture, AnswersTheChallengeRefreshesAndUnregistersAtStop) {
  start(
      [&](const sip::Request& r, std::size_t) { return challenge_then_accept(*server.agent, r); });
  // Long enough for the refresh at 180 s but not for the one at about 360 s.
  loop.pump(200s, 10ms);
  // REGISTER, authenticated REGISTER; 180 s later the pair again.
  ASSERT_EQ(arrivals.size(), 4u);
  EXPECT_FALSE(arrivals[0].authorized);
  EXPECT_TRUE(arrivals[1].authorized);
  EXPECT_EQ(arrivals[1].expires, 300u);
  EXPECT_EQ(std::chrono::round<std::chrono::seconds>(arrivals[2].at - arrivals[1].at), 180s);
  std::vector<PhoneLinkEvent> events = phone.take_events();
  // One event for each accepted REGISTER; a challenge that gets answered reports nothing.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (PhoneLinkEvent{PhoneLinkEvent::Registered{300}}));

  const auto stopped_at = loop.timers.now();
  stop.set(true);
  ASSERT_TRUE(loop.pump_until([&] { return finished.get(); }, 5s));
  // The stop has to interrupt the wait for the next refresh, which is still more than two minutes
  // away.
  EXPECT_LT(loop.timers.now() - stopped_at, 1s);
  ASSERT_EQ(arrivals.size(), 6u);
  // The un-REGISTER is challenged as well, so it takes two arrivals, and the second carries the
  // credentials.
  EXPECT_EQ(arrivals[5].expires, 0u);
  EXPECT_TRUE(arrivals[5].authorized);
  EXPECT_TRUE(phone.take_events().empty());  // the un-REGISTER reports nothing
}

TEST_F(RegistrationFixture, FailuresBackOffAndOneSuccessResetsTheSequence) {
  start([&](const sip::Request& r, std::size_t n) {
    // The seventh REGISTER succeeds with a lifetime of 10 s, so its refresh follows after the 10 s
    // floor.
    if (n == 6) {
      sip::Response ok = server.agent->create_response(r, 200, "OK");
      ok.headers.expires = 10;
      return ok;
    }
    return server.agent->create_response(r, 403, "Forbidden");
  });
  // The expected gaps add up to 210 s and the next attempt would come at 220 s, so exactly nine
  // REGISTERs fit.
  loop.pump(212s, 10ms);
  // The 5 s after the refresh fails shows the reset; without it another 60 s would follow.
  EXPECT_EQ(gaps(), (std::vector<std::chrono::seconds>{5s, 10s, 20s, 40s, 60s, 60s, 10s, 5s}));
  std::vector<PhoneLinkEvent> events = phone.take_events();
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(
      events[0],
      (PhoneLinkEvent{PhoneLinkEvent::RegistrationFailed{"SIP request rejected: 403 Forbidden"}}));
  EXPECT_EQ(events[6], (PhoneLinkEvent{PhoneLinkEvent::Registered{10}}));
}

TEST_F(RegistrationFixture, ChallengesThatCannotBeAnsweredFail) {
  start([&](const sip::Request& r, std::size_t n) {
    sip::Response challenge =
        server.agent->create_response(r, 401, n == 2 ? "Still not" : "Unauthorized");
    // Only this challenge can be answered, so index 2 is the authenticated repeat, and its refusal
    // ends the attempt without a third try.
    if (n == 1) challenge.headers.www_authenticate = R"(Digest realm="kova", nonce="x")";
    if (n == 3) challenge.headers.www_authenticate = "Basic realm=\"kova\"";
    return challenge;
  });
  // Failures fall at about 0, 5 and 15 s, and the next attempt is due at 35 s.
  loop.pump(20s, 10ms);
  // The true flag appears only where credentials were sent and refused, which sets that failure
  // apart from an unusable challenge.
  const std::vector<PhoneLinkEvent> expected = {
      {PhoneLinkEvent::RegistrationFailed{
          "SIP request rejected: 401 no WWW-Authenticate challenge"}},
      {PhoneLinkEvent::RegistrationFailed{"SIP request rejected: 401 Still not", true}},
      {PhoneLinkEvent::RegistrationFailed{
          "SIP request rejected: 401 unreadable Digest challenge: Basic realm=\"kova\""}},
  };
  EXPECT_EQ(phone.take_events(), expected);
  // The first and the last challenge get no second REGISTER.
  EXPECT_EQ(arrivals.size(), 4u);
}

}  // namespace
}  // namespace kova::phone_sip
