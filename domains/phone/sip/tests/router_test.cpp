// The router of incoming requests as a table: answers by method, MESSAGE
// bodies as events, repeated actions and unknown bodies as diagnostic
// lines, and requests from anywhere but the registrar refused.
#include <gtest/gtest.h>

#include "phone_side.h"

namespace kova::phone_sip {
namespace {

using namespace std::chrono_literals;
using testing::Side;
using testing::VirtualLoop;

sip::Request request_from(const sip::UserAgent& client, sip::Method method, std::string body = {}) {
  sip::Request r = client.create_register(sip::Uri::sip("127.0.0.1"), "phone", 0);
  r.method = method;
  r.headers.cseq->method = method;
  r.headers.expires.reset();
  r.body = std::move(body);
  return r;
}

struct RouterFixture : ::testing::Test {
  VirtualLoop loop;
  Side router{loop, true};
  Side client{loop, false};

  std::uint16_t status_of(sip::Request request) {
    auto exchange = start_exchange(client.agent, std::move(request), router.address(), 10s);
    EXPECT_TRUE(loop.pump_until([&] { return exchange->result.has_value(); }, 5s));
    if (!exchange->result || !*exchange->result) return 0;
    return (*exchange->result)->status;
  }
};

TEST_F(RouterFixture, AnswersByMethod) {
  using sip::Method;
  struct Case {
    Method method;
    std::uint16_t status;
  };
  const Case cases[] = {
      {Method::Options, 200},  {Method::Bye, 200},    {Method::Message, 200},
      {Method::Register, 405}, {Method::Info, 405},   {Method::Subscribe, 405},
      {Method::Update, 405},   {Method::Notify, 405},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_of(request_from(*client.agent, c.method)), c.status) << method_name(c.method);
  }
}

TEST_F(RouterFixture, MessageBodiesBecomeEvents) {
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  struct Case {
    std::string body;
    std::optional<PhoneLinkEvent> event;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {R"({"v":1,"kind":"action","action":"ping"})",
       PhoneLinkEvent{
           PhoneLinkEvent::Action{{IntercomActionKind::Ping, MediaCommand::Play, "", ""}}},
       std::nullopt},
      {R"({"v":1,"kind":"action","action":"ping"})", std::nullopt, "sip.message.duplicate_action"},
      {R"({"v":1,"kind":"telemetry","battery":40,"network":"wifi"})",
       PhoneLinkEvent{PhoneLinkEvent::Telemetry{{40, std::nullopt, NetworkState::Wifi}}},
       std::nullopt},
      {R"({"v":1,"kind":"contacts","grant":null})", PhoneLinkEvent{PhoneLinkEvent::Contacts{{}}},
       std::nullopt},
      {R"({"v":1,"kind":"store_result","event_id":")" + uuid + R"(","store":"calendar","ok":true})",
       PhoneLinkEvent{PhoneLinkEvent::StoreResult{{uuid, true, StoreResultTarget::Calendar}}},
       std::nullopt},
      {R"({"v":1,"kind":"weather"})", std::nullopt, "sip.message.ignored"},
      {R"({"v":2,"kind":"action","action":"morning"})", std::nullopt, "sip.message.ignored"},
      {"\xff\xfe{}", std::nullopt, "sip.message.ignored"},
  };
  for (const Case& c : cases) {
    router.lines.clear();
    EXPECT_EQ(status_of(request_from(*client.agent, sip::Method::Message, c.body)), 200) << c.body;
    loop.settle();
    std::vector<PhoneLinkEvent> events = router.take_events();
    if (c.event) {
      ASSERT_EQ(events.size(), 1u) << c.body;
      EXPECT_EQ(events[0], *c.event) << c.body;
    } else {
      EXPECT_TRUE(events.empty()) << c.body;
    }
    EXPECT_EQ(router.lines, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{})
        << c.body;
  }
  // Five minutes later the same action is forwarded again.
  loop.pump(300s, 1s);
  EXPECT_EQ(status_of(request_from(*client.agent, sip::Method::Message,
                                   R"({"v":1,"kind":"action","action":"ping"})")),
            200);
  loop.settle();
  EXPECT_EQ(router.take_events().size(), 1u);
}

TEST_F(RouterFixture, RequestsFromAnotherAddressAreForbidden) {
  router.agent->transport().set_exempt_peers({"127.0.0.2"});
  EXPECT_EQ(status_of(request_from(*client.agent, sip::Method::Message,
                                   R"({"v":1,"kind":"action","action":"approve","target":"op"})")),
            403);
  sip::Request invite =
      client.agent->create_invite(sip::Uri::sip("127.0.0.1"), "phone",
                                  build_media_answer("127.0.0.1", 30000, G711Codec::Pcmu, 1));
  EXPECT_EQ(status_of(std::move(invite)), 403);
  EXPECT_EQ(status_of(request_from(*client.agent, sip::Method::Options)), 403);
  loop.settle();
  EXPECT_TRUE(router.take_events().empty());
  EXPECT_TRUE(router.ctx->calls->empty());
  EXPECT_TRUE(router.lines.empty());
}

TEST_F(RouterFixture, AnInviteWithoutAUsableOfferIsRefused) {
  sip::Request invite = client.agent->create_invite(sip::Uri::sip("127.0.0.1"), "phone", "v=0\r\n");
  const std::string key = *invite.headers.call_id;
  EXPECT_EQ(status_of(std::move(invite)), 488);
  loop.settle();
  std::vector<PhoneLinkEvent> events = router.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (PhoneLinkEvent{PhoneLinkEvent::CallEnded{key, kEndRefused}}));
  EXPECT_TRUE(router.ctx->calls->empty());
}

TEST_F(RouterFixture, StoppingEndsTheRouterWithinItsLimits) {
  const auto started = loop.timers.now();
  bool paused = false;
  asio::co_spawn(
      loop.io.get_executor(),
      [](std::shared_ptr<sip::UserAgent> agent, sip::Sender<HangUp> stop,
         WatchReceiver<bool> finished, bool* done) -> asio::awaitable<void> {
        co_await pause_until_stopped(std::move(agent), std::move(stop), std::move(finished));
        *done = true;
      }(router.agent, router.stop, router.link_finished, &paused),
      asio::detached);
  EXPECT_TRUE(loop.pump_until([&] { return paused; }, 13s, 10ms));
  EXPECT_TRUE(router.link_finished.sender_gone());
  // No registration reports its end: the router waits its 4 s for it.
  EXPECT_GE(loop.timers.now() - started, 4s);
  EXPECT_LE(loop.timers.now() - started, 4s + 100ms);
}

}  // namespace
}  // namespace kova::phone_sip
