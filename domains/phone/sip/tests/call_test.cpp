// Two of our user agents on loopback: one places a call, the other's router
// answers it as an intercom call; RTP flows both ways on virtual time; a
// re-INVITE is answered with the kept SDP and a hang-up ends both sides.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cmath>

#include "kova/phone_sip/rtp.h"
#include "kova/phone_sip/ua.h"
#include "phone_side.h"

namespace kova::phone_sip {
namespace {

using namespace std::chrono_literals;
using testing::Side;
using testing::VirtualLoop;

std::vector<std::int16_t> tone(std::size_t frame) {
  std::vector<std::int16_t> out(kSamplesPerPacket);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(frame * kSamplesPerPacket + i) / 8000.0;
    out[i] = static_cast<std::int16_t>(1000.0 + 800.0 * std::sin(2 * M_PI * 440.0 * t));
  }
  return out;
}

// A caller and a callee whose router answers; the callee's decoded audio
// goes to `heard`.
struct TwoAgents : ::testing::Test {
  VirtualLoop loop;
  Side callee{loop, true};
  Side caller{loop, false};
  std::shared_ptr<sip::BoundedQueue<CallAudioFrame>> heard;
  WatchSender<bool> cancel_sender;

  // The caller's call to the callee, once established.
  OutgoingOutcome place() {
    auto [sink_sender, sink] = sip::make_channel<CallAudioFrame>(loop.io.get_executor(), 256);
    callee.ctx->audio_sink = std::move(sink_sender);
    heard = sink;
    caller.ctx->server = callee.address();
    auto [sender, cancel] = make_watch(false);
    cancel_sender = std::move(sender);
    auto [result_sender, result] = sip::make_channel<OutgoingOutcome>(loop.io.get_executor(), 1);
    asio::co_spawn(loop.io.get_executor(),
                   establish_outgoing_call(caller.ctx, {"phone", std::nullopt}, cancel,
                                           std::move(result_sender)),
                   asio::detached);
    if (!loop.pump_until([&] { return result->size() > 0; }, 5s)) {
      return std::unexpected(KovaSipError{KovaSipError::Transport{"no outcome"}});
    }
    return std::move(*result->try_pop());
  }
  // A re-INVITE of the caller inside the call's dialog, asking for
  // `session`; its answer, none when none came.
  std::optional<sip::Response> refresh(const std::string& key, sip::SessionOffer session = {}) {
    std::shared_ptr<sip::SipDialog> dialog = caller.agent->find_dialog_of_call(key);
    if (dialog == nullptr) return std::nullopt;
    sip::Request reinvite = caller.agent->create_invite(
        sip::Uri::sip("127.0.0.1"), "kova",
        build_media_answer("127.0.0.1", 30000, G711Codec::Pcmu, 1), session);
    reinvite.headers.call_id = key;
    reinvite.headers.from = sip::Address::with_tag(
        {*sip::parse_uri(dialog->local_uri()), std::nullopt, {}}, dialog->local_tag());
    reinvite.headers.to = sip::Address::with_tag(
        {*sip::parse_uri(dialog->remote_uri()), std::nullopt, {}}, dialog->remote_tag());
    reinvite.headers.cseq = sip::CSeq{dialog->next_local_cseq(), sip::Method::Invite};
    auto exchange = start_exchange(caller.agent, reinvite, callee.address(), 10s);
    if (!loop.pump_until([&] { return exchange->result.has_value(); }, 2s) || !*exchange->result) {
      return std::nullopt;
    }
    return std::move(**exchange->result);
  }
};

std::optional<std::string> header(const sip::Response& response, std::string_view name) {
  const std::vector<std::string>* values = response.headers.other.find(name);
  if (values == nullptr || values->empty()) return std::nullopt;
  return values->front();
}

TEST_F(TwoAgents, CallTalkRefreshAndHangUp) {
  OutgoingOutcome outcome = place();
  ASSERT_TRUE(outcome) << outcome.error().display();
  const std::string key = outcome->call_key;
  EXPECT_TRUE(caller.agent->has_2xx_ack(key));
  ASSERT_TRUE(loop.pump_until([&] { return callee.events->size() > 0; }, 1s));
  std::vector<PhoneLinkEvent> callee_events = callee.take_events();
  ASSERT_EQ(callee_events.size(), 1u);
  const auto* incoming = std::get_if<PhoneLinkEvent::IncomingCall>(&callee_events[0].value);
  ASSERT_NE(incoming, nullptr);
  EXPECT_EQ(incoming->call_key, key);
  EXPECT_EQ(incoming->caller, "sip:kova@127.0.0.1:" + std::to_string(caller.agent->local_port()));

  // One second of speech from the caller, one frame every 20 ms; the callee
  // answers with silence.
  std::vector<std::int16_t> sent;
  std::vector<std::int16_t> heard_samples;
  std::size_t caller_frames = 0;
  for (std::size_t frame = 0; frame < 50; ++frame) {
    std::vector<std::int16_t> samples = tone(frame);
    sent.insert(sent.end(), samples.begin(), samples.end());
    ASSERT_TRUE(outcome->answer_audio.try_push(CallAudioFrame{key, samples}));
    loop.pump(20ms);
    while (auto f = heard->try_pop()) {
      EXPECT_EQ(f->call_key, key);
      heard_samples.insert(heard_samples.end(), f->samples.begin(), f->samples.end());
    }
    while (auto f = outcome->remote_audio->try_pop()) {
      ++caller_frames;
      EXPECT_EQ(f->samples, std::vector<std::int16_t>(kSamplesPerPacket, 0));
    }
  }
  EXPECT_GE(caller_frames, 45u);
  // Silence packets decode to zeros; the tone never does.
  std::erase(heard_samples, 0);
  ASSERT_GE(heard_samples.size(), 45 * kSamplesPerPacket);
  for (std::size_t i = 0; i < heard_samples.size(); ++i) {
    ASSERT_EQ(heard_samples[i], decode_ulaw(encode_ulaw(sent[i]))) << i;
  }

  // A re-INVITE inside the dialog is answered with the kept answer, twice
  // alike, and with the session interval it asked for.
  std::vector<std::string> refresh_bodies;
  for (int i = 0; i < 2; ++i) {
    const std::optional<sip::Response> answered = refresh(key);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(header(*answered, "session-expires"), "90;refresher=uac");
    EXPECT_EQ(header(*answered, "require"), "timer");
    refresh_bodies.push_back(answered->body);
  }
  EXPECT_EQ(refresh_bodies[0], refresh_bodies[1]);
  EXPECT_EQ(parse_media_offer(refresh_bodies[0])->address, "127.0.0.1");

  // The requester hangs up: a BYE ends both sides once each.
  cancel_sender.set(true);
  ASSERT_TRUE(loop.pump_until([&] { return outcome->ended.get(); }, 3s));
  loop.pump(100ms);
  std::vector<PhoneLinkEvent> caller_events = caller.take_events();
  ASSERT_EQ(caller_events.size(), 1u);
  EXPECT_EQ(caller_events[0], (PhoneLinkEvent{PhoneLinkEvent::CallEnded{key, kEndLocalHangUp}}));
  callee_events = callee.take_events();
  ASSERT_EQ(callee_events.size(), 1u);
  EXPECT_EQ(callee_events[0], (PhoneLinkEvent{PhoneLinkEvent::CallEnded{key, kEndRemoteHangUp}}));
  EXPECT_FALSE(caller.agent->has_2xx_ack(key));
  EXPECT_TRUE(callee.ctx->calls->empty());
  EXPECT_TRUE(caller.ctx->calls->empty());
  EXPECT_EQ(caller.agent->find_dialog_of_call(key), nullptr);
  EXPECT_EQ(callee.agent->find_dialog_of_call(key), nullptr);
}

// A refresh asks the callee to hold the session for 120 s, the caller
// refreshing: the callee answers so, and once no refresh follows it ends
// the call with a BYE 32 s before the session expires. A refresh shorter
// than the callee's Min-SE of 90 is answered 422.
TEST_F(TwoAgents, TheCalleeHoldsTheCallerToTheIntervalItsRefreshAskedFor) {
  OutgoingOutcome outcome = place();
  ASSERT_TRUE(outcome) << outcome.error().display();
  const std::string key = outcome->call_key;
  ASSERT_TRUE(loop.pump_until([&] { return callee.events->size() > 0; }, 1s));
  (void)callee.take_events();

  const std::optional<sip::Response> short_one = refresh(key, {30, 30});
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->status, 422);
  EXPECT_EQ(header(*short_one, "min-se"), "90");

  const std::optional<sip::Response> answered = refresh(key, {120, 90});
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(header(*answered, "session-expires"), "120;refresher=uac");
  const std::chrono::nanoseconds refreshed_at = loop.timers.now();

  ASSERT_TRUE(loop.pump_until([&] { return outcome->ended.get(); }, 100s, 100ms));
  const std::chrono::nanoseconds ended_after = loop.timers.now() - refreshed_at;
  EXPECT_GE(ended_after, 87s);
  EXPECT_LE(ended_after, 89s);
  loop.pump(100ms);
  EXPECT_EQ(callee.take_events(),
            (std::vector<PhoneLinkEvent>{{PhoneLinkEvent::CallEnded{key, kEndLocalHangUp}}}));
  EXPECT_EQ(caller.take_events(),
            (std::vector<PhoneLinkEvent>{{PhoneLinkEvent::CallEnded{key, kEndRemoteHangUp}}}));
}

// The caller's playback ring: a burst keeps its newest 1280 samples, a short
// frame is padded with zeros, and frames of another call are never played.
TEST_F(TwoAgents, ThePlaybackRingKeepsTheNewestAudioOfItsOwnCall) {
  OutgoingOutcome call = place();
  ASSERT_TRUE(call);
  loop.pump(100ms);
  while (heard->try_pop()) {
  }
  // Samples 1..2000, one burst, beside a frame of another call.
  std::vector<std::int16_t> burst(2000);
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<std::int16_t>(8 * (i + 1));
  ASSERT_TRUE(call->answer_audio.try_push(
      CallAudioFrame{"another call", std::vector<std::int16_t>(160, 30000)}));
  ASSERT_TRUE(call->answer_audio.try_push(CallAudioFrame{call->call_key, burst}));
  loop.pump(300ms);
  std::vector<std::int16_t> played;
  while (auto f = heard->try_pop())
    played.insert(played.end(), f->samples.begin(), f->samples.end());
  std::erase(played, 0);
  ASSERT_EQ(played.size(), 1280u);
  EXPECT_EQ(played.front(), decode_ulaw(encode_ulaw(burst[720])));
  EXPECT_EQ(played.back(), decode_ulaw(encode_ulaw(burst[1999])));

  ASSERT_TRUE(call->answer_audio.try_push(
      CallAudioFrame{call->call_key, std::vector<std::int16_t>(100, 4000)}));
  std::vector<CallAudioFrame> frames;
  ASSERT_TRUE(loop.pump_until(
      [&] {
        while (auto f = heard->try_pop()) {
          if (f->samples.front() != 0) frames.push_back(std::move(*f));
        }
        return !frames.empty();
      },
      200ms));
  std::vector<std::int16_t> expected(160, 0);
  std::fill_n(expected.begin(), 100, decode_ulaw(encode_ulaw(4000)));
  EXPECT_EQ(frames.front().samples, expected);
  cancel_sender.set(true);
  ASSERT_TRUE(loop.pump_until([&] { return call->ended.get(); }, 3s));
}

}  // namespace
}  // namespace kova::phone_sip
