#include "kova/voice/speak_and_drain.h"

#include <gtest/gtest.h>

#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/device_playback_port.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace speak_and_drain_test {

using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::SpeakCompleted;
using kova::voice::SpeakOutcome;
using kova::voice::SpeakPlaybackFailure;
using kova::voice::SpeakSpeechFailure;
using kova::voice::SpeechError;
using namespace std::chrono_literals;

// The stand-in voice, a 24 kHz speaker and a clock that moves only when the
// routine sleeps; `on_sleep` plays the device's part.
struct Stage {
  kova::testkit::TempDir dir;
  FakeAudioBackend fake{{}, StreamConfig{24000, 1, SampleFormat::S16}};
  kova::voice::DevicePlaybackPort port{fake};
  std::unique_ptr<kova::voice::DuzadezirSynthesizer> synth;
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds slept{0};
  std::function<void()> on_sleep;

  Stage() {
    synth = *kova::voice::DuzadezirSynthesizer::new_(
        kova::voice::testing::voice_bundle(dir.path(), DUZADEZIR_STANDIN));
  }
  kova::voice::SpeakTiming timing() {
    return {.now = [this] { return now; },
            .sleep =
                [this](std::chrono::milliseconds step) {
                  now += step;
                  slept += step;
                  if (on_sleep) on_sleep();
                }};
  }
  SpeakOutcome speak(std::string_view line, const std::function<bool()>& keep_going) {
    return kova::voice::speak_and_drain(*synth, synth->stop(), port, line, keep_going, timing());
  }
  // The session the port gives next: 1 more than the last start.
  std::uint64_t next_session() {
    const auto session = port.start_playback({24000, 1, {}});
    (void)port.stop_playback(*session);
    return *session;
  }
};

const auto kGoOn = [] { return true; };

TEST(SpeakAndDrain, PlaysTheLineAndCompletesWhenThePortHasDrained) {
  Stage stage;
  stage.on_sleep = [&] { stage.fake.render(480); };
  EXPECT_EQ(stage.speak("Раз. Два.", kGoOn), SpeakOutcome(SpeakCompleted{}));
  const auto played = stage.fake.recorded();
  ASSERT_GE(played.size(), 4U * 240);
  EXPECT_NE(played[10], 0.0F);
  EXPECT_FALSE(stage.port.playing()) << "the playback is closed";
}

TEST(SpeakAndDrain, StopsBeforeOpeningThePort) {
  struct Case {
    const char* name;
    bool flag_raised;
    bool keep_going;
  };
  for (const Case c :
       {Case{"stop flag raised", true, true}, Case{"keep-going says stop", false, false}}) {
    Stage stage;
    stage.synth->stop()->store(c.flag_raised);
    const auto outcome = stage.speak("Да.", [&] { return c.keep_going; });
    EXPECT_EQ(outcome, SpeakOutcome(SpeakSpeechFailure{SpeechError::Stopped})) << c.name;
    EXPECT_TRUE(stage.synth->stop()->load()) << c.name;
    EXPECT_EQ(stage.next_session(), 1U) << c.name << ": the port was never opened";
  }
}

TEST(SpeakAndDrain, APortThatNeverDrainsFailsAfterTheDurationAndTwoSeconds) {
  Stage stage;  // nothing renders
  EXPECT_EQ(stage.speak("Да.", kGoOn), SpeakOutcome(SpeakPlaybackFailure{4}));
  EXPECT_GT(stage.slept, 2000ms);
  EXPECT_LE(stage.slept, 2040ms);
  EXPECT_FALSE(stage.port.playing()) << "the queue is discarded";
}

TEST(SpeakAndDrain, ReportsPortAndEngineFailures) {
  {
    Stage stage;
    std::optional<std::uint64_t> other;
    stage.on_sleep = [&] {
      if (other) return;
      (void)stage.port.stop_playback(1);
      other = *stage.port.start_playback({24000, 1, {}});
      (void)stage.port.write_playback(*other, std::vector<std::int16_t>(24000, 5));
    };
    EXPECT_EQ(stage.speak("Да.", kGoOn), SpeakOutcome(SpeakPlaybackFailure{1}));
    EXPECT_GT(stage.port.playback_depth(*other), 0U) << "the other playback keeps playing";
  }
  {
    Stage stage;
    EXPECT_EQ(stage.speak("[fail3]", kGoOn),
              SpeakOutcome(SpeakSpeechFailure{SpeechError::EngineFailed}));
    EXPECT_FALSE(stage.port.playing());
  }
  {
    FakeAudioBackend silent({}, std::nullopt);
    kova::voice::DevicePlaybackPort port(silent);
    Stage stage;
    EXPECT_EQ(kova::voice::speak_and_drain(*stage.synth, stage.synth->stop(), port, "Да.", kGoOn,
                                           stage.timing()),
              SpeakOutcome(SpeakPlaybackFailure{6}))
        << "no output device: 5 + Unavailable";
  }
  {
    Stage stage;
    int asked = 0;
    stage.on_sleep = [] {};
    const auto outcome = stage.speak("Да.", [&] { return ++asked < 4; });
    EXPECT_EQ(outcome, SpeakOutcome(SpeakSpeechFailure{SpeechError::Stopped}));
    EXPECT_FALSE(stage.port.playing());
  }
}

}  // namespace speak_and_drain_test
