// Calls from the phone while it is away: the assistant answers them as its
// call leg when its hook takes the call; otherwise they stay intercom calls.
#include "kova/voice/host/call_leg.h"
#include "link_bench.h"

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;
using testing::LinkEndToEnd;

struct AnsweringOnTheLink : LinkEndToEnd {
  bool takes_calls = true;
  int asked = 0;
  std::vector<std::size_t> transcribed;
  std::vector<std::string> delivered;
  phone_sip::WatchSender<bool> phone_cancel;
  std::optional<phone_sip::EstablishedCall> phone_call;

  void SetUp() override {
    LinkEndToEnd::SetUp();
    adjust = [this](SupervisorSetup& s) {
      s.hooks.transcriber = [](std::vector<std::int16_t>) { return std::nullopt; };
      s.hooks.answering =
          ByoAnswering{[this] {
                         ++asked;
                         return takes_calls;
                       },
                       [this](std::vector<std::int16_t> r) -> std::optional<std::string> {
                         transcribed.push_back(r.size());
                         return "Оставил сообщение";
                       },
                       [this](std::string text) { delivered.push_back(std::move(text)); }};
    };
  }
  void TearDown() override {
    phone_call.reset();
    LinkEndToEnd::TearDown();
    voice::host::call_leg_feed::unbind_call();
    voice::host::call_leg_feed::set_user_absent(false);
  }
  void linked_and(PhonePresence::Kind presence) {
    start();
    ASSERT_TRUE(pump_until([&] { return state->snapshot().link == PhoneLinkState::Linked; }, 10s));
    state->update([&](PhoneState& s) { s.presence.kind = presence; });
  }
  // The phone calls the desktop through the server.
  void phone_calls_desktop() {
    ASSERT_TRUE(record.desktop);
    phone->server = *record.desktop;
    auto [cancel_sender, cancel] = phone_sip::make_watch(false);
    phone_cancel = std::move(cancel_sender);
    auto [result_sender, result] =
        sip::make_channel<phone_sip::OutgoingOutcome>(io.get_executor(), 1);
    asio::co_spawn(io.get_executor(),
                   phone_sip::establish_outgoing_call(phone, {"desk-1", std::nullopt}, cancel,
                                                      std::move(result_sender)),
                   asio::detached);
    ASSERT_TRUE(pump_until([&] { return result->size() > 0; }, 5s));
    auto outcome = result->try_pop();
    ASSERT_TRUE(*outcome) << (*outcome).error().display();
    phone_call = std::move(**outcome);
  }
  void phone_talks(int frames) {
    for (int i = 0; i < frames; ++i) {
      (void)phone_call->answer_audio.try_push(
          {phone_call->call_key, std::vector<std::int16_t>(160, 900)});
      pump(20ms);
    }
  }
  void phone_hangs_up() {
    phone_cancel.set(true);
    ASSERT_TRUE(pump_until([&] { return phone_call->ended.get(); }, 5s));
    pump(500ms);
  }
};

TEST_F(AnsweringOnTheLink, AwayTheAssistantTakesTheCallAsItsLegAndTheMessageIsTranscribed) {
  ASSERT_NO_FATAL_FAILURE(linked_and(PhonePresence::Kind::Away));
  ASSERT_NO_FATAL_FAILURE(phone_calls_desktop());
  pump(200ms);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(voice::host::call_leg_feed::bound_call(), phone_call->call_key);
  EXPECT_NE(diag_log().find(R"("event":"phone.voicemail","outcome":"warned")"), std::string::npos);
  // The assistant's voice goes into the call while the user is away.
  voice::host::call_leg_feed::set_user_absent(true);
  auto port = voice::host::CallLegPlaybackPort::take_bound();
  ASSERT_NE(port, nullptr);
  const std::uint64_t session =
      *port->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt});
  EXPECT_TRUE(std::holds_alternative<media::PlaybackAccepted>(
      port->write_playback(session, std::vector<std::int16_t>(480, 800))));
  port.reset();
  // ... through the answer channel the link's configuration opened for it.
  pump(200ms);
  int voiced = 0;
  while (auto frame = phone_call->remote_audio->try_pop()) {
    for (std::int16_t sample : frame->samples) {
      if (sample > 400) {
        ++voiced;
        break;
      }
    }
  }
  EXPECT_GE(voiced, 1) << "the phone hears the assistant's voice";
  phone_talks(50);
  ASSERT_NO_FATAL_FAILURE(phone_hangs_up());
  EXPECT_EQ(voice::host::call_leg_feed::bound_call(), std::nullopt);
  ASSERT_EQ(transcribed.size(), 1U);
  EXPECT_GT(transcribed[0], 0U);
  EXPECT_EQ(delivered, std::vector<std::string>{"Оставил сообщение"});
  // The message left on the answered call is logged as transcribed, once.
  const std::string transcribed_line = R"("event":"phone.voicemail","outcome":"transcribed")";
  EXPECT_TRUE(
      pump_until([&] { return diag_log().find(transcribed_line) != std::string::npos; }, 2s));
  const std::string events = diag_log();
  EXPECT_EQ(events.find(transcribed_line), events.rfind(transcribed_line));
}

TEST_F(AnsweringOnTheLink, NearOrDeclinedTheCallStaysAnIntercomCall) {
  ASSERT_NO_FATAL_FAILURE(linked_and(PhonePresence::Kind::Near));
  ASSERT_NO_FATAL_FAILURE(phone_calls_desktop());
  pump(200ms);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(voice::host::call_leg_feed::bound_call(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(phone_hangs_up());

  state->update([](PhoneState& s) { s.presence.kind = PhonePresence::Kind::Away; });
  takes_calls = false;
  ASSERT_NO_FATAL_FAILURE(phone_calls_desktop());
  pump(200ms);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(voice::host::call_leg_feed::bound_call(), std::nullopt);
  EXPECT_NE(diag_log().find(R"("event":"phone.voicemail","outcome":"skipped")"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(phone_hangs_up());
  EXPECT_TRUE(transcribed.empty());
}

}  // namespace
}  // namespace kova::phone_host
