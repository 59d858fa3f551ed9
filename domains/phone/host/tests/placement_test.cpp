// The intercom placement: the desktop calls the paired phone through the
// link, binds the call as the assistant's leg, and carries it until the
// phone ends it or a hang-up comes.
#include <asio/post.hpp>

#include "kova/voice/host/call_leg.h"
#include "link_bench.h"

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;
using testing::LinkEndToEnd;

constexpr std::string_view kOnePhone =
    R"([{"sip_username": "phone-1", "last_register_at": "now"}])";

struct PlacementOnTheLink : LinkEndToEnd {
  void SetUp() override {
    LinkEndToEnd::SetUp();
    for (int i = 0; i < 6; ++i) pairing.answer({.status = 200, .body = std::string(kOnePhone)});
  }
  void linked() {
    start();
    ASSERT_TRUE(pump_until([&] { return state->snapshot().link == PhoneLinkState::Linked; }, 10s));
  }
};

std::size_t placement_at(const std::string& log, std::string_view what) {
  return log.find(what);
}

TEST_F(PlacementOnTheLink, TheMorningCallIsBoundRunsItsHookOnceAndEndsWhenThePhoneHangsUp) {
  ASSERT_NO_FATAL_FAILURE(linked());
  bool bound_before_hook = false;
  on_start_hook = [&] {
    bound_before_hook =
        diag_log().find(R"("event":"phone.call_leg","outcome":"bound")") != std::string::npos;
  };
  EXPECT_EQ(phone_says(R"({"v":1,"kind":"action","action":"morning"})"), 200);
  ASSERT_TRUE(pump_until([&] { return state->snapshot().call == PhoneCallPhase::Connected; }, 5s));
  pump(1s);
  EXPECT_EQ(started_hooks, 1);
  EXPECT_TRUE(bound_before_hook);
  EXPECT_TRUE(state->snapshot().handoff);
  EXPECT_TRUE(voice::host::call_leg_feed::call_ear_is_call());

  // The assistant's voice reaches the call through the leg.
  auto port = voice::host::CallLegPlaybackPort::take_bound();
  ASSERT_NE(port, nullptr);
  const std::uint64_t session =
      *port->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt});
  EXPECT_TRUE(std::holds_alternative<media::PlaybackAccepted>(
      port->write_playback(session, std::vector<std::int16_t>(480, 800))));
  port.reset();

  const std::vector<std::string> calls = phone_calls();
  ASSERT_EQ(calls.size(), 1U);
  phone_sip::request_hangup(*phone->calls, calls[0]);
  ASSERT_TRUE(pump_until([&] { return state->snapshot().call == PhoneCallPhase::Idle; }, 10s));
  const PhoneState after = state->snapshot();
  EXPECT_EQ(after.last_call, PhoneCallOutcome::Ended);
  EXPECT_FALSE(after.handoff);
  EXPECT_EQ(voice::host::call_leg_feed::bound_call(), std::nullopt);

  const std::string text = diag_log();
  const std::size_t placed = placement_at(text, R"("event":"phone.call","outcome":"placed")");
  const std::size_t bound = placement_at(text, R"("event":"phone.call_leg","outcome":"bound")");
  const std::size_t cleared = placement_at(text, R"("event":"phone.call_leg","outcome":"cleared")");
  const std::size_t ended_at = placement_at(text, R"("event":"phone.call","outcome":"ended")");
  ASSERT_NE(ended_at, std::string::npos);
  EXPECT_LT(placed, bound);
  EXPECT_LT(bound, cleared);
  EXPECT_LT(cleared, ended_at);
  EXPECT_NE(text.find(R"("action":"morning","outcome":"applied")"), std::string::npos);
}

TEST_F(PlacementOnTheLink, ACallRequestIsAnsweredAndAHangUpEndsIt) {
  ASSERT_NO_FATAL_FAILURE(linked());
  auto [reply, answer] = make_call_reply();
  ASSERT_TRUE(sender->offer({PhoneCommand::Call{CallRequest{std::move(reply), {}, {}}, 0}}));
  ASSERT_TRUE(pump_until([&] { return answer.try_get().has_value(); }, 5s));
  EXPECT_EQ(answer.try_get(), CallReply::Answered);
  EXPECT_FALSE(state->snapshot().handoff);  // not handed off: the Mac stays the ear
  EXPECT_EQ(started_hooks, 0);

  // A second request while the call runs is not answered.
  auto [second, second_answer] = make_call_reply();
  ASSERT_TRUE(sender->offer({PhoneCommand::Call{CallRequest{std::move(second), {}, {}}, 0}}));
  settle();
  EXPECT_EQ(second_answer.try_get(), CallReply::NotAnswered);

  ASSERT_TRUE(sender->offer({PhoneCommand::HangUp{}}));
  ASSERT_TRUE(pump_until([&] { return state->snapshot().call == PhoneCallPhase::Idle; }, 10s));
  EXPECT_EQ(state->snapshot().last_call, PhoneCallOutcome::Ended);
  pump(1s);
  EXPECT_TRUE(phone->calls->empty());  // the phone saw the BYE
}

struct PlacementWithoutPhones : LinkEndToEnd {
  void SetUp() override {
    LinkEndToEnd::SetUp();
    for (int i = 0; i < 4; ++i) pairing.answer({.status = 200, .body = "[]"});
  }
};

// A call's final answer from the other side: busy, declined and absent
// answers are "not answered"; a time-out, a server failure and every other
// failure leave the call "failed", which the lane reports as not sure.
TEST(CallReplyForFailure, EachFinalAnswerGivesItsOutcome) {
  struct Case {
    std::uint16_t status;
    CallReply expected;
  };
  const Case cases[] = {
      {486, CallReply::NotAnswered}, {600, CallReply::NotAnswered}, {603, CallReply::NotAnswered},
      {604, CallReply::NotAnswered}, {606, CallReply::NotAnswered}, {480, CallReply::NotAnswered},
      {408, CallReply::Failed},      {500, CallReply::Failed},      {503, CallReply::Failed},
  };
  for (const Case& c : cases) {
    const phone_sip::KovaSipError error{phone_sip::KovaSipError::Rejected{c.status, "final"}};
    EXPECT_EQ(reply_for_failure(error), c.expected) << c.status;
  }
  const phone_sip::KovaSipError timed_out{phone_sip::KovaSipError::CallRejected{"no answer"}};
  EXPECT_EQ(reply_for_failure(timed_out), CallReply::Failed);
}

TEST_F(PlacementWithoutPhones, NoRegisteredPhoneIsNotAnsweredWithoutAnyCall) {
  start();
  ASSERT_TRUE(pump_until([&] { return state->snapshot().link == PhoneLinkState::Linked; }, 10s));
  auto [reply, answer] = make_call_reply();
  ASSERT_TRUE(sender->offer({PhoneCommand::Call{CallRequest{std::move(reply), {}, {}}, 0}}));
  ASSERT_TRUE(pump_until([&] { return answer.try_get().has_value(); }, 5s));
  EXPECT_EQ(answer.try_get(), CallReply::NotAnswered);
  EXPECT_EQ(state->snapshot().last_call, PhoneCallOutcome::NoPhone);
  EXPECT_TRUE(phone_calls().empty());
}

}  // namespace
}  // namespace kova::phone_host
