// The local read-aloud thread: its statuses and lines, the stop on every
// step, the voice stop's outcomes and the lease it always gives back.
#include "kova/voice/host/read_aloud.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/host/call_leg.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace read_aloud_test {

namespace fs = std::filesystem;
using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::host::ReadAloudControl;
using kova::voice::host::ReadAloudPorts;
using kova::voice::host::ReadAloudSession;
using kova::voice::host::ReadAloudStatus;
using kova::voice::host::ResidentSpeech;
using kova::voice::host::ResidentSpeechSlot;
namespace vt = kova::voice::testing;

// A stand-in voice bundle, a 24 kHz speaker that plays whenever the
// speaking routine sleeps, its own resident slot and a counted lease.
struct Stage {
  kova::testkit::TempDir dir;
  FakeAudioBackend speakers{{}, StreamConfig{24000, 1, SampleFormat::S16}};
  ResidentSpeechSlot slot;
  std::atomic<int> releases{0};
  // The stage's clock moves only when a sleep hook adds its step, so a long wait costs the test
  // almost no real time.
  std::chrono::steady_clock::time_point now{};
  // Declared after the slot, so it is destroyed first and the loan goes back while the slot still
  // exists.
  std::optional<kova::voice::host::ResidentSpeech> held;  // another user's loan

  Stage() {
    fs::create_directories(bundle());
    vt::voice_bundle(bundle(), DUZADEZIR_STANDIN, "log=" + log().string() + "\n");
    fs::create_symlink(DUZADEZIR_STANDIN, bundle() / kova::voice::kDuzadezirLibrary);
  }
  fs::path bundle() const { return dir.path() / "bundle"; }
  fs::path log() const { return dir.path() / "engine.log"; }
  // The hooks capture this stage, so it must outlive each session started with them; the tests
  // declare the stage first for that reason. The voice stop and the call leg are left unset here,
  // and a test that needs one fills it in before the start.
  ReadAloudPorts ports() {
    ReadAloudPorts p;
    p.find_bundle = [this] { return std::expected<fs::path, std::string>(bundle()); };
    p.resident = &slot;
    p.data_dir = dir.path() / "data";
    p.speakers = &speakers;
    p.timing = {.now = [this] { return now; },
                .sleep =
                    [this](std::chrono::milliseconds step) {
                      now += step;
                      // Every sleep plays 480 samples, which is 20 ms at 24 kHz, however long the
                      // step was. This is what empties the playback queue: a hook that moves the
                      // clock without rendering leaves the speech queued.
                      speakers.render(480);
                    }};
    return p;
  }
  ReadAloudSession start(ReadAloudPorts p, std::string text = "Готово. Задача создана.",
                         bool voice_stop = true,
                         std::optional<kova::contracts::voice::VoiceDesign> design = {}) {
    // The callback counts how often the lease is given back. The counter is atomic because the
    // session may call it from its own thread while the test reads it.
    auto session = kova::voice::host::start_read_aloud({std::move(text), voice_stop, design},
                                                       std::move(p), [this] { ++releases; });
    EXPECT_TRUE(session);
    return *std::move(session);
  }
  // Polls in real time, apart from the stage's clock, until the session has a final status. It
  // sets no limit, so a test must arrange for its session to end.
  static ReadAloudStatus finish(ReadAloudSession& session) {
    for (;;) {
      if (auto done = session.poll()) return *done;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST(ReadAloud, TwoRepliesShareOneSynthesiserAndGiveTheLeaseBack) {
  Stage stage;
  const auto whisper = *kova::contracts::voice::VoiceDesign::parse_instruct("female, whisper");
  for (int reply = 0; reply < 2; ++reply) {
    // The first reply carries no design and the second asks for the whisper, so the two log lines
    // can be told apart although one synthesiser speaks both.
    auto session =
        stage.start(stage.ports(), "Ответ номер " + std::to_string(reply) + ".",
                    /*voice_stop=*/false, reply == 1 ? std::optional(whisper) : std::nullopt);
    EXPECT_EQ(Stage::finish(session), (ReadAloudStatus{0, {}})) << reply;
    EXPECT_TRUE(session.started());
  }
  // Two separate sessions ran, yet the slot made a synthesiser once: it stays in the slot between
  // loans, and a new design does not force a new one.
  EXPECT_EQ(stage.slot.built(), 1U);
  EXPECT_EQ(stage.releases.load(), 2);
  std::ifstream log(stage.log());
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].find(whisper.to_instruct()), std::string::npos);
  // The bars on both sides make this match a whole field of the log line, not a piece of the
  // spoken text.
  EXPECT_NE(lines[1].find("|" + whisper.to_instruct() + "|"), std::string::npos)
      << "the second reply speaks with the user's design: " << lines[1];
  EXPECT_FALSE(stage.speakers.recorded().empty());
}

TEST(ReadAloud, AStopWhileTheVoiceLoadsEndsStopped) {
  Stage stage;
  // Holds the bundle lookup until the stop has been asked for, so the result does not depend on
  // which thread is faster. A promise gives out its future once only, so the lookup may run just
  // once.
  std::promise<void> stopped;
  auto p = stage.ports();
  // The former hook is copied into the capture before the assignment replaces it. Calling
  // p.find_bundle by name from inside would make the new hook call itself.
  p.find_bundle = [&, inner = p.find_bundle] {
    stopped.get_future().wait();
    return inner();
  };
  auto session = stage.start(std::move(p));
  // The stop must come before the promise is set: the lookup is then still waiting, and the
  // loading code finds the stop already raised when it goes on.
  kova::voice::host::stop_playback(*session.control());
  stopped.set_value();
  // Status 2 with an empty line is a stop, which is not reported as a failure even though no word
  // was spoken.
  EXPECT_EQ(Stage::finish(session), (ReadAloudStatus{2, {}}));
  EXPECT_EQ(stage.releases.load(), 1);
  EXPECT_FALSE(stage.slot.in_use());
  EXPECT_TRUE(stage.speakers.recorded().empty()) << "nothing was played";
}

// A voice shut down lends its synthesiser to no one: the reply fails to
// load, as a busy or broken synthesiser does, and nothing is built.
TEST(ReadAloud, AReplyAfterTheVoiceShutDownFailsToLoad) {
  Stage stage;
  stage.slot.shutdown();
  auto session = stage.start(stage.ports());
  // The slot itself answers a loan after its shutdown with Stopped, but nobody stopped this reply,
  // so the session reports a failed load, status 3, and not status 2.
  EXPECT_EQ(Stage::finish(session),
            (ReadAloudStatus{3, std::string(kova::voice::host::kSpeechLoadFailed)}));
  EXPECT_EQ(stage.releases.load(), 1);
  EXPECT_EQ(stage.slot.built(), 0U);
  EXPECT_TRUE(stage.speakers.recorded().empty()) << "nothing was played";
}

TEST(ReadAloud, FailuresEndWithTheirLines) {
  struct Case {
    const char* name;
    // Changes the working ports, or the stage behind them, just before the start, so each case
    // breaks one thing and leaves the rest in order.
    std::function<void(Stage&, ReadAloudPorts&)> change;
    std::string_view line;
  };
  const Case cases[] = {
      {"no admitted bundle",
       [](Stage&, ReadAloudPorts& p) {
         p.find_bundle = [] {
           return std::expected<fs::path, std::string>(
               std::unexpect, std::string(kova::voice::host::kSpeechModelMissing));
         };
       },
       kova::voice::host::kSpeechModelMissing},
      {"the voice does not load",
       [](Stage& s, ReadAloudPorts& p) {
         // The lookup succeeds but names the parent folder. The voice lies one level lower, in
         // "bundle", so it is the loading that fails and not the search.
         p.find_bundle = [&s] { return std::expected<fs::path, std::string>(s.dir.path()); };
       },
       kova::voice::host::kSpeechLoadFailed},
      {"the synthesiser is lent out",
       [](Stage& s, ReadAloudPorts&) {
         // The loan is kept in the stage and so lasts until the case is over. The slot lends to
         // one user at a time, and the session's own request is refused at once.
         s.held.emplace(*ResidentSpeech::acquire(s.bundle(), s.slot));
       },
       kova::voice::host::kSpeechLoadFailed},
      {"no data folder", [](Stage&, ReadAloudPorts& p) { p.data_dir.reset(); },
       kova::voice::host::kVoiceSettingsUnavailable},
      {"the speakers never drain",
       [](Stage& s, ReadAloudPorts& p) {
         // Time passes but nothing is rendered, so the queued samples stay where they are. The
         // wait for them has to end by the clock, and the reply is reported as incomplete.
         p.timing.sleep = [&s](std::chrono::milliseconds step) { s.now += step; };
       },
       kova::voice::host::kSpeechIncomplete},
  };
  for (const Case& c : cases) {
    // A fresh stage for each case keeps the release count at zero and lets no held loan or changed
    // hook reach the next one.
    Stage stage;
    auto p = stage.ports();
    c.change(stage, p);
    auto session = stage.start(std::move(p), "Готово.", false);
    EXPECT_EQ(Stage::finish(session), (ReadAloudStatus{3, std::string(c.line)})) << c.name;
    // The lease goes back exactly once wherever the reply failed, whether before a voice was found
    // or after samples were written.
    EXPECT_EQ(stage.releases.load(), 1) << c.name;
  }
}

// The voice stop as the read-aloud sees it: armed and heard to the end, a
// spoken stop command, and a listener that lost the microphone.
TEST(ReadAloud, TheVoiceStopDecidesTheStatus) {
  using kova::voice::host::VoiceStopOutcome;
  struct Case {
    const char* name;
    // Takes the place of the real voice stop. It receives the session's control, the playback port
    // and a function that speaks the reply, and decides itself whether and when to call that
    // function.
    kova::voice::host::VoiceStop stop;
    ReadAloudStatus expected;
  };
  const Case cases[] = {
      {"armed, spoken to the end",
       [](ReadAloudControl& c, auto&, const kova::voice::host::SpeakOnce& speak)
           -> std::expected<VoiceStopOutcome, std::string> {
         // The armed flag and the first field of the outcome both say that the listener was ready,
         // so a reply spoken to its end gives status 0.
         c.voice_stop_armed = true;
         return VoiceStopOutcome{true, speak()};
       },
       {0, {}}},
      {"could not be armed",
       [](ReadAloudControl&, auto&, const kova::voice::host::SpeakOnce& speak)
           -> std::expected<VoiceStopOutcome, std::string> {
         // The reply is still spoken in full when the listener could not be armed. The false in
         // the outcome is what turns status 0 into 1, with no line.
         return VoiceStopOutcome{false, speak()};
       },
       {1, {}}},
      {"the user said stop",
       [](ReadAloudControl& c, auto&, const kova::voice::host::SpeakOnce& speak)
           -> std::expected<VoiceStopOutcome, std::string> {
         c.voice_stopped = true;
         // The stop is raised before speak() is called, so the speech meets it at its start. The
         // outcome then carries a stopped speech, and the status is 2.
         kova::voice::host::stop_playback(c);
         return VoiceStopOutcome{true, speak()};
       },
       {2, {}}},
      {"the microphone was lost",
       [](ReadAloudControl& c, auto&,
          const kova::voice::host::SpeakOnce&) -> std::expected<VoiceStopOutcome, std::string> {
         c.voice_stop_lost = true;
         kova::voice::host::stop_playback(c);
         // Returns an error without calling speak(). Its text becomes the line of status 3,
         // although the playback was stopped here just as for a spoken stop.
         return std::unexpected(std::string(kova::voice::host::kVoiceStopLostMicrophone));
       },
       {3, std::string(kova::voice::host::kVoiceStopLostMicrophone)}},
  };
  for (const Case& c : cases) {
    Stage stage;
    auto p = stage.ports();
    p.voice_stop = c.stop;
    // The start is left with its default of a wanted voice stop; without that the scripted
    // listener would have no part in the result.
    auto session = stage.start(std::move(p));
    EXPECT_EQ(Stage::finish(session), c.expected) << c.name;
    EXPECT_EQ(stage.releases.load(), 1) << c.name;
  }
}

// Another playback takes the speakers during the wait while a stop is asked
// for (a barge-in): the speech ends Stopped, and the other playback plays on.
TEST(ReadAloud, SpeakersTakenAsTheStopIsAskedEndTheSpeechStopped) {
  Stage stage;
  auto p = stage.ports();
  // These pointers are filled by the voice stop hook and used by the sleep hook, which runs while
  // speak() waits. They are null until the session has handed over its control and port.
  ReadAloudControl* control = nullptr;
  kova::voice::DevicePlaybackPort* output = nullptr;
  std::optional<std::uint64_t> other;
  std::optional<kova::voice::SpeakOutcome> spoken;
  std::size_t other_depth = 0;
  p.timing.sleep = [&](std::chrono::milliseconds step) {
    stage.now += step;
    stage.speakers.render(480);
    // Acts once: before the port is known there is nothing to take, and after the other playback
    // has begun the later sleeps only move time and sound.
    if (output == nullptr || other) return;
    (void)output->stop_playback(output->session());
    // The speech's own session has just been ended on the same port, and this start gives the
    // speakers a new session number. The full second of samples written to it next is far more
    // than one 480-sample step can play.
    other = *output->start_playback({24000, 1, {}});
    (void)output->write_playback(*other, std::vector<std::int16_t>(24000, 5));
    // Raised within the same sleep as the takeover, so the speech wakes to find its playback gone
    // and a stop asked for. The stop must win, or the result would be a playback failure.
    control->stop_requested = true;
  };
  p.voice_stop = [&](ReadAloudControl& c, kova::voice::DevicePlaybackPort& port,
                     const kova::voice::host::SpeakOnce& speak)
      -> std::expected<kova::voice::host::VoiceStopOutcome, std::string> {
    control = &c;
    output = &port;
    spoken = speak();
    // Read straight after the speech has ended, before anything else plays. A depth of zero would
    // mean that the ending speech had stopped a playback that was not its own.
    if (other) other_depth = port.playback_depth(*other);
    return kova::voice::host::VoiceStopOutcome{true, *spoken};
  };
  auto session = stage.start(std::move(p), "Да.");
  (void)Stage::finish(session);
  ASSERT_TRUE(other.has_value()) << "the speakers were taken";
  ASSERT_TRUE(spoken.has_value());
  EXPECT_EQ(*spoken, kova::voice::SpeakOutcome{
                         kova::voice::SpeakSpeechFailure{kova::voice::SpeechError::Stopped}});
  EXPECT_GT(other_depth, 0U) << "the other playback plays on";
}

// A call's outgoing audio as the call leg hands it on.
struct CallFrames final : kova::voice::host::CallAudioSink {
  // Frames arrive while the session is running, possibly on another thread than the test's. The
  // test reads the sum only after the session has reported its end.
  std::mutex mutex;
  std::size_t samples = 0;
  bool try_send(std::string, std::vector<std::int16_t> frame) override {
    std::lock_guard lock(mutex);
    samples += frame.size();
    return true;
  }
  bool closed() const override { return false; }
  // A constant number of free places, so the call never holds the playback back and the reply is
  // limited only by the stage's clock.
  std::size_t free_slots() const override { return 64; }
};

TEST(ReadAloud, AReplySpokenIntoACallMovesTheMouthWithTheCallsAudio) {
  Stage stage;
  auto call = std::make_shared<CallFrames>();
  auto p = stage.ports();
  // The mouth is looked at between the steps of the playback itself as well
  // as from here, so that a loaded machine that runs this thread seldom
  // still sees it.
  std::mutex seen_mutex;
  // The highest count seen in any snapshot. Both threads look at the mouth, so a later look may
  // store an older snapshot, and the maximum keeps the best one.
  std::uint64_t voiced = 0;
  std::optional<kova::voice::LipSyncSnapshot> seen;
  // Empty until the session exists. The sleep hook needs the control, but the hook is handed over
  // before start has returned the session that owns it.
  std::atomic<const kova::voice::host::ReadAloudControl*> control{nullptr};
  const auto look = [&](const kova::voice::host::ReadAloudControl& c) {
    if (auto snap = c.monitor.snapshot()) {
      const std::lock_guard lock(seen_mutex);
      // The count is read before the snapshot is moved away on the next line.
      voiced = std::max(voiced, snap->voiced_windows);
      seen = std::move(snap);
    }
  };
  // The call plays out in real time; the speakers stay silent. A step waits
  // until this thread holds the session's control, so that a playback
  // started on a loaded machine cannot run to its end unseen.
  p.timing.sleep = [&stage, &control, &look](std::chrono::milliseconds step) {
    stage.now += step;
    const kova::voice::host::ReadAloudControl* c = nullptr;
    while ((c = control.load(std::memory_order_acquire)) == nullptr) std::this_thread::yield();
    look(*c);
    // A short real sleep gives the test's thread a chance to look as well, since the stage's clock
    // alone would let the reply rush through.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // With a call leg the reply goes into the call and not to the speakers. The leg reads the
  // stage's clock, so its audio plays out as the sleep hook moves time.
  p.call_leg = [&stage, call] {
    return kova::voice::host::CallLegPlaybackPort::for_call({"call-1", call},
                                                            [&stage] { return stage.now; });
  };
  auto session = stage.start(std::move(p), "Готово. Задача создана.", false);
  // The release here pairs with the acquire in the sleep hook, which has been spinning since its
  // first step and may now use the control.
  control.store(session.control().get(), std::memory_order_release);
  std::optional<ReadAloudStatus> done;
  while (!(done = session.poll())) {
    look(*session.control());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Cleared only after poll has given the final status; a sleep step that found the pointer empty
  // would spin without end.
  control.store(nullptr, std::memory_order_release);
  const std::lock_guard lock(seen_mutex);
  EXPECT_EQ(*done, (ReadAloudStatus{0, {}}));
  EXPECT_GT(call->samples, 0U);
  EXPECT_TRUE(stage.speakers.recorded().empty());
  ASSERT_TRUE(seen) << "the mouth never moved while the reply went into the call";
  EXPECT_GT(voiced, 0U);
  EXPECT_EQ(seen->playback_id.size(), 36U);
  // The session object still exists here, so the missing snapshot shows that the end of the reply
  // cleared the record, not the end of the session's lifetime.
  EXPECT_FALSE(session.control()->monitor.snapshot()) << "the analysis ends with the reply";
}

}  // namespace read_aloud_test
