/*
 * Runs speak_and_drain against a fake 24 kHz device or a scripted port and checks both the outcome
 * it returns and the state it leaves: sessions, queue depth and stop flag. Time is injected, so
 * the routine reads a clock that the test owns and each of its sleeps calls back into the test.
 * That callback is where a test renders audio, takes the port away or raises the stop.
 * Interruptions therefore fall at a known step of the wait, on one thread and without real delays.
 */
#include "kova/voice/speak_and_drain.h"

#include <gtest/gtest.h>

#include <utility>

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
  // Members are built in this order and destroyed in reverse: the folder is there before the voice
  // bundle is written into it, and the port, made from `fake`, goes before `fake` does.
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
  // Both callbacks capture `this`, so the stage must stay in place and outlive the call that uses
  // them.
  kova::voice::SpeakTiming timing() {
    return {.now = [this] { return now; },
            .sleep =
                [this](std::chrono::milliseconds step) {
                  // The clock moves before the hook runs, so whatever the hook does happens at the
                  // time after the step.
                  now += step;
                  slept += step;
                  if (on_sleep) on_sleep();
                }};
  }
  SpeakOutcome speak(std::string_view line, const std::function<bool()>& keep_going) {
    // The flag handed over is the voice's own, so a test interrupts the line through
    // `synth->stop()`.
    return kova::voice::speak_and_drain(*synth, synth->stop(), port, line, keep_going, timing());
  }
  // The session the port gives next: 1 more than the last start.
  std::uint64_t next_session() {
    // Asking uses a session up, so a second call gives a higher number. An answer of 1 proves that
    // nothing was started on this port before.
    const auto session = port.start_playback({24000, 1, {}});
    (void)port.stop_playback(*session);
    return *session;
  }
};

const auto kGoOn = [] { return true; };

TEST(SpeakAndDrain, PlaysTheLineAndCompletesWhenThePortHasDrained) {
  Stage stage;
  // The fake device consumes audio only here: 480 samples a sleep, which is 20 ms at 24 kHz.
  stage.on_sleep = [&] { stage.fake.render(480); };
  EXPECT_EQ(stage.speak("Раз. Два.", kGoOn), SpeakOutcome(SpeakCompleted{}));
  const auto played = stage.fake.recorded();
  ASSERT_GE(played.size(), 4U * 240);
  // A sample that is not zero shows that the voice reached the device and not just silence.
  EXPECT_NE(played[10], 0.0F);
  EXPECT_FALSE(stage.port.playing()) << "the playback is closed";
}

TEST(SpeakAndDrain, StopsBeforeOpeningThePort) {
  struct Case {
    const char* name;
    bool flag_raised;
    bool keep_going;
  };
  // Two separate ways to stop: the flag is up while `keep_going` agrees, or the flag is down and
  // `keep_going` refuses.
  for (const Case c :
       {Case{"stop flag raised", true, true}, Case{"keep-going says stop", false, false}}) {
    Stage stage;
    stage.synth->stop()->store(c.flag_raised);
    const auto outcome = stage.speak("Да.", [&] { return c.keep_going; });
    EXPECT_EQ(outcome, SpeakOutcome(SpeakSpeechFailure{SpeechError::Stopped})) << c.name;
    // In the second case the flag went in lowered, so finding it raised shows that a refusal by
    // `keep_going` also raises the stop flag.
    EXPECT_TRUE(stage.synth->stop()->load()) << c.name;
    EXPECT_EQ(stage.next_session(), 1U) << c.name << ": the port was never opened";
  }
}

TEST(SpeakAndDrain, APortThatNeverDrainsFailsAfterTheDurationAndTwoSeconds) {
  Stage stage;  // nothing renders
  EXPECT_EQ(stage.speak("Да.", kGoOn), SpeakOutcome(SpeakPlaybackFailure{4}));
  // The clock advances but the queue does not. The 40 ms above two seconds must cover the line's
  // own duration and the overshoot of the last step, so a longer line needs a wider bound.
  EXPECT_GT(stage.slept, 2000ms);
  EXPECT_LE(stage.slept, 2040ms);
  EXPECT_FALSE(stage.port.playing()) << "the queue is discarded";
}

// During the wait another caller stops the device port, or restarts it for
// a playback of its own, and may raise the stop flag as it does (a barge-in).
TEST(SpeakAndDrain, APortTakenDuringTheWaitIsReportedBeforeTheStopFlag) {
  enum Pairing { Device, AnyPort };  // AnyPort: not the device pairing
  struct Case {
    const char* name;
    bool restart;
    bool raise_stop;
    Pairing pairing;
    SpeakOutcome expected;
  };
  const Case cases[] = {
      {"restarted", true, false, Device, SpeakPlaybackFailure{1}},
      {"restarted, stop raised", true, true, Device, SpeakPlaybackFailure{1}},
      {"stopped, stop raised", false, true, Device, SpeakPlaybackFailure{0}},
      {"restarted, stop raised, not the device pairing", true, true, AnyPort,
       SpeakSpeechFailure{SpeechError::Stopped}},
  };
  for (const Case& c : cases) {
    Stage stage;
    std::optional<std::uint64_t> other;
    bool taken = false;
    stage.on_sleep = [&] {
      // Only the first sleep takes the port; later ones return here. The session stopped is 1
      // because the line's playback is the first start on a fresh stage.
      if (std::exchange(taken, true)) return;
      (void)stage.port.stop_playback(1);
      if (c.restart) {
        // One second of audio goes into the new session. Nothing renders in this test, so it stays
        // queued unless somebody discards it.
        other = *stage.port.start_playback({24000, 1, {}});
        (void)stage.port.write_playback(*other, std::vector<std::int16_t>(24000, 5));
      }
      // Raised after the port was taken, so the routine finds both conditions when it wakes and
      // the outcome shows which one it reports.
      if (c.raise_stop) stage.synth->stop()->store(true);
    };
    // The same object seen through its base type. Only the static type differs between the two
    // calls, so the different expected outcomes depend on which type the caller passes.
    kova::media::PlaybackPort& any_port = stage.port;
    const SpeakOutcome outcome =
        c.pairing == AnyPort ? kova::voice::speak_and_drain(*stage.synth, stage.synth->stop(),
                                                            any_port, "Да.", kGoOn, stage.timing())
                             : stage.speak("Да.", kGoOn);
    EXPECT_EQ(outcome, c.expected) << c.name;
    // Cleaning up after the lost line must not touch a session that belongs to someone else.
    if (other) {
      EXPECT_GT(stage.port.playback_depth(*other), 0U)
          << c.name << ": the other playback keeps playing";
    }
  }
}

TEST(SpeakAndDrain, ReportsPortAndEngineFailures) {
  {
    Stage stage;
    EXPECT_EQ(stage.speak("[fail3]", kGoOn),
              SpeakOutcome(SpeakSpeechFailure{SpeechError::EngineFailed}));
    EXPECT_FALSE(stage.port.playing());
  }
  {
    FakeAudioBackend silent({}, std::nullopt);
    // This port replaces the stage's own; the stage lends only its voice and its clock.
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
    // The first three questions get true and the fourth false. With nothing rendered, the line
    // cannot complete before that.
    const auto outcome = stage.speak("Да.", [&] { return ++asked < 4; });
    EXPECT_EQ(outcome, SpeakOutcome(SpeakSpeechFailure{SpeechError::Stopped}));
    EXPECT_FALSE(stage.port.playing());
  }
}

// One chunk of a tone at 24 kHz; whatever the sink answers ends the line.
struct OneChunkVoice final : kova::voice::SpeechSynthesis {
  std::size_t samples = 0;
  std::expected<kova::voice::SpeechSummary, SpeechError> synthesize_streaming(
      std::string_view, const kova::voice::SpeechSink& sink) override {
    // The sink returns once the chunk is written or given up, so a false answer here is how a stop
    // inside the chunk reaches the voice.
    if (!sink({std::vector<float>(samples, 0.25F), 0, kova::voice::kSpeechSampleRate})) {
      return std::unexpected(SpeechError::Stopped);
    }
    return kova::voice::SpeechSummary{1, samples, kova::voice::kSpeechSampleRate};
  }
};

// A port that answers each write as `answer` says and counts them.
struct ScriptedPort final : kova::media::PlaybackPort {
  // Must be set before the first write, as calling an empty function throws. Writes are numbered
  // from 1.
  std::function<kova::media::WriteOutcome(int write)> answer;
  int writes = 0;
  std::expected<std::uint64_t, kova::media::DeviceFault> start_playback(
      const kova::media::DeviceStart&) override {
    return 1;
  }
  kova::media::WriteOutcome write_playback(std::uint64_t, std::span<const std::int16_t>) override {
    return answer(++writes);
  }
  kova::media::StopOutcome stop_playback(std::uint64_t) override {
    return kova::media::StopOutcome::Stopped;
  }
  // Reports an empty queue at once, so what these cases exercise is the writing and not the wait
  // for the drain.
  std::size_t playback_depth(std::uint64_t) override { return 0; }
};

TEST(SpeakAndDrain, AStopRaisedWhileAChunkIsWrittenEndsItAtTheNextPiece) {
  struct Case {
    const char* name;
    // Writes until the stop is raised inside the first one; then what the
    // port answers.
    bool port_full;
    int writes;
  };
  const Case cases[] = {
      // 4800 samples are ten pieces of 20 ms; only the first is written.
      {"the port takes every piece", false, 1},
      // The stop comes during the pause after back-pressure: no retry.
      {"the port is full", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneChunkVoice voice;
    voice.samples = 4800;
    ScriptedPort port;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    port.answer = [&](int) -> kova::media::WriteOutcome {
      // A full port leaves the flag alone here; the sleep that follows raises it instead.
      if (c.port_full) return kova::media::PlaybackFull{960};
      stop->store(true);  // another thread interrupts the reply
      return kova::media::PlaybackAccepted{160};
    };
    // The clock stands still, so no time limit measured on it can end the line in place of the
    // stop.
    kova::voice::SpeakTiming timing{.now = [] { return std::chrono::steady_clock::time_point{}; },
                                    .sleep =
                                        [&](std::chrono::milliseconds) {
                                          if (c.port_full) stop->store(true);
                                        }};
    const SpeakOutcome outcome =
        kova::voice::speak_and_drain(voice, stop, port, "Да.", kGoOn, timing);
    EXPECT_EQ(outcome, SpeakOutcome(SpeakSpeechFailure{SpeechError::Stopped}));
    // A flag looked at only between chunks would let all ten pieces through, and a retry after the
    // pause would make the count 2.
    EXPECT_EQ(port.writes, c.writes);
    EXPECT_TRUE(stop->load());
  }
}

}  // namespace speak_and_drain_test
