// The read-aloud's output over the speakers and over a call leg: a stop
// ends only the playback of its own session and forgets the mouth's record,
// whether or not what was queued has played out first.
#include "kova/voice/host/speech_ear.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kova/os/audio/fake_audio_backend.h"

namespace speech_ear_test {

using kova::media::PlaybackAccepted;
using kova::media::StopOutcome;
using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::DevicePlaybackPort;
using kova::voice::PlaybackMonitor;
using kova::voice::host::CallAudioSink;
using kova::voice::host::CallLegPlaybackPort;
using kova::voice::host::SpeechEar;

constexpr kova::media::DeviceStart kSpeech{.sample_rate = 24000, .channels = 1, .device = {}};

// A call that takes every frame.
class OpenCall final : public CallAudioSink {
 public:
  bool try_send(std::string, std::vector<std::int16_t>) override { return true; }
  bool closed() const override { return false; }
  std::size_t free_slots() const override { return 64; }
};

// One of the two outputs, with the monitor its playback feeds.
struct Output {
  FakeAudioBackend fake{{}, StreamConfig{24000, 1, SampleFormat::S16}};
  DevicePlaybackPort speakers{fake};
  std::shared_ptr<PlaybackMonitor> monitor = std::make_shared<PlaybackMonitor>();
  std::chrono::steady_clock::time_point now{};  // the call's clock
  std::optional<SpeechEar> ear;

  explicit Output(bool call_leg) {
    if (call_leg) {
      auto leg = CallLegPlaybackPort::for_call({"call-1", std::make_shared<OpenCall>()},
                                               [this] { return now; });
      leg->observe_lip_sync(monitor, "reply");
      ear.emplace(SpeechEar::CallLeg{std::move(leg)});
    } else {
      speakers.observe_lip_sync(*monitor, "reply");
      ear.emplace(SpeechEar::Device{&speakers});
    }
  }
  // Speaks 40 ms, as far as the mouth's record.
  bool speak(std::uint64_t session) {
    if (!std::holds_alternative<PlaybackAccepted>(
            ear->write_playback(session, std::vector<std::int16_t>(960, 6000)))) {
      return false;
    }
    if (!ear->is_call_leg()) (void)fake.render(960);
    return true;
  }
  // Lets everything queued play out.
  void drain() {
    if (ear->is_call_leg()) {
      now += std::chrono::seconds(1);
    } else {
      (void)fake.render(24000);
    }
  }
};

TEST(SpeechEar, StopsOnlyThePlaybackOfItsSession) {
  struct Case {
    const char* name;
    bool call_leg;
    bool start;
    int stops_before;  // stops of the playing session before the one checked
    std::uint64_t offset;
    bool drain;  // what was queued has played out before the stop
    StopOutcome outcome;
    bool still_plays;
  };
  const Case cases[] = {
      {"speakers: the playing session", false, true, 0, 0, false, StopOutcome::Stopped, false},
      {"speakers: drained first", false, true, 0, 0, true, StopOutcome::Stopped, false},
      {"speakers: another session", false, true, 0, 1, false, StopOutcome::OtherSession, true},
      {"speakers: once stopped", false, true, 1, 0, false, StopOutcome::NotStarted, false},
      {"speakers: never played", false, false, 0, 0, true, StopOutcome::NotStarted, false},
      {"call: the playing session", true, true, 0, 0, false, StopOutcome::Stopped, false},
      {"call: drained first", true, true, 0, 0, true, StopOutcome::Stopped, false},
      {"call: another session", true, true, 0, 1, true, StopOutcome::OtherSession, true},
      {"call: once stopped", true, true, 1, 0, false, StopOutcome::OtherSession, false},
      {"call: never played", true, false, 0, 0, false, StopOutcome::OtherSession, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output out(c.call_leg);
    EXPECT_EQ(out.ear->is_call_leg(), c.call_leg);
    std::uint64_t session = 1;
    if (c.start) {
      const auto started = out.ear->start_playback(kSpeech);
      ASSERT_TRUE(started);
      session = *started;
      ASSERT_TRUE(out.speak(session));
      ASSERT_TRUE(out.monitor->snapshot()) << "the mouth follows the speech";
    }
    for (int i = 0; i < c.stops_before; ++i) {
      ASSERT_EQ(out.ear->stop_playback(session), StopOutcome::Stopped);
    }
    if (c.drain) {
      out.drain();
      ASSERT_EQ(out.ear->playback_depth(session), 0u);
    }
    EXPECT_EQ(out.ear->stop_playback(session + c.offset), c.outcome);
    EXPECT_EQ(out.monitor->snapshot().has_value(), c.still_plays)
        << "a stop forgets the mouth's record, a refused one keeps it";
    EXPECT_EQ(out.speak(session), c.still_plays);
  }
}

}  // namespace speech_ear_test
