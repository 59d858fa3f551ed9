// The read-aloud beside the voice stop over a real contour (the stand-in
// engines on a fake microphone) and the stand-in voice on fake speakers:
// the interrupt keyword cuts the speech, a lost microphone ends it with its
// line, and without listening models the reply is spoken plainly.
#include "kova/node_voice/local_voice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>

#include "kova/node_models/testing/signed_bundle.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace local_voice_test {

namespace fs = std::filesystem;
namespace nv = kova::node_voice;
using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::host::ReadAloudStatus;
using namespace std::chrono_literals;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Thirty sentences, so that the speech is still going when a test interrupts it.
std::string long_reply() {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "Это длинный ответ, который звучит долго. ";
  return text;
}

// Holds all that a read-aloud session needs, with a thread playing the microphone. The slot points
// at the microphone and the ports refer back to this object, so a Stage has to outlive the
// sessions started from it; the tests declare it first for that reason.
struct Stage {
  kova::testkit::TempDir dir;
  FakeAudioBackend microphone{StreamConfig{16000, 1, SampleFormat::S16}, {}};
  FakeAudioBackend speakers{{}, StreamConfig{24000, 1, SampleFormat::S16}};
  nv::ListenSlot slot{{.audio = &microphone, .engine = SPEECH_ENGINE_STANDIN}};
  kova::voice::host::ResidentSpeechSlot resident;
  // Atomic because the test thread switches it while the feeder reads it at every frame.
  std::atomic<bool> loud{false};
  std::atomic<bool> feeding{true};
  std::thread feeder;

  // `hears`: what the stand-in engine makes of a loud burst.
  explicit Stage(std::string_view hears = "text=стоп\nkeyword=interrupt.stop\n") {
    const fs::path models = dir.path() / "models";
    for (const char* f :
         {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
      // Presence is what counts here; what is heard comes from standin.txt, written below.
      write(models / f, "model");
    }
    write(models / "standin.txt", hears);
    write(models / "keywords.txt", "k o v a @conversation.kova\ns t o p @interrupt.stop\n");
    fs::create_directories(dir.path() / "bundle");
    kova::voice::testing::voice_bundle(dir.path() / "bundle", DUZADEZIR_STANDIN);
    fs::create_symlink(DUZADEZIR_STANDIN, dir.path() / "bundle" / kova::voice::kDuzadezirLibrary);
    // The microphone's 10 ms frames, loud or silent, in real time.
    feeder = std::thread([this] {
      // Kept outside the loop so that the tone runs on from one frame to the next without a jump.
      // It moves on only while loud.
      std::uint64_t phase = 0;
      while (feeding) {
        // 160 samples at 16 kHz are 10 ms, the same as the sleep below. A frame starts as silence
        // and is overwritten when loud.
        std::vector<std::int16_t> frame(160, 0);
        if (loud) {
          for (auto& s : frame) {
            // A 440 Hz tone with a peak of 9000, well inside the 16-bit range. The words do not
            // depend on it: it merely has to be loud enough to pass for speech.
            s = static_cast<std::int16_t>(
                9000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(phase++) / 16000));
          }
        }
        (void)microphone.feed(frame);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~Stage() {
    // The flag has to fall before the join, or the feeder would never leave its loop. The join has
    // to happen here: the thread uses the members, and destroying a std::thread that is still
    // joinable ends the program.
    feeding = false;
    feeder.join();
  }
  // Leaves the digests empty and uses one folder for the wake word, the recogniser and the
  // detector.
  nv::ListenConfig models() const {
    const fs::path m = dir.path() / "models";
    return {{}, m, m / "keywords.txt", m, m, 2};
  }
  // Builds the ports for one session. The lambdas keep `this`, and an omitted microphone_granted
  // is passed on as an empty function.
  kova::voice::host::ReadAloudPorts ports(bool with_models,
                                          std::function<bool()> microphone_granted = {}) {
    kova::voice::host::ReadAloudPorts p;
    p.find_bundle = [this] { return std::expected<fs::path, std::string>(dir.path() / "bundle"); };
    p.resident = &resident;
    p.data_dir = dir.path() / "data";
    p.speakers = &speakers;
    nv::VoiceStopSettings settings;
    // The models are asked for when the voice stop needs them, and an empty answer is how a test
    // plays a machine without listening models.
    settings.models = [this, with_models] {
      return with_models ? std::optional(models()) : std::nullopt;
    };
    settings.microphone_granted = std::move(microphone_granted);
    p.voice_stop = nv::contour_voice_stop(slot, std::move(settings));
    // The speakers play in real time while the reply is spoken.
    p.timing.sleep = [this](std::chrono::milliseconds step) {
      // 480 samples at 24 kHz are 20 ms of sound. The session's own waiting is what moves the fake
      // speakers on, so no second thread is needed for them.
      speakers.render(480);
      std::this_thread::sleep_for(step);
    };
    return p;
  }
};

// Returns once the session reports a status, so a test has to set off whatever ends the speech
// before calling it. In these tests the code is 1 for a reply spoken whole, 2 for one stopped by
// the keyword and 3 for one ended by a lost microphone.
ReadAloudStatus finish(kova::voice::host::ReadAloudSession& session) {
  for (;;) {
    if (auto done = session.poll()) return *done;
    std::this_thread::sleep_for(5ms);
  }
}

TEST(LocalVoice, TheInterruptKeywordCutsTheSpeech) {
  Stage stage;
  auto session = kova::voice::host::start_read_aloud({long_reply(), true, std::nullopt},
                                                     stage.ports(true), [] {});
  ASSERT_TRUE(session);
  while (!session->control()->voice_stop_armed) std::this_thread::sleep_for(5ms);
  // Raised only after the voice stop is armed, so the burst reaches a listener that is ready and
  // cuts speech that has already been handed to it.
  stage.loud = true;  // the user says «стоп»
  EXPECT_EQ(finish(*session), (ReadAloudStatus{2, {}}));
  EXPECT_TRUE(session->control()->voice_stopped);
  EXPECT_FALSE(stage.slot.claimed()) << "the contour went back";
}

// The stop listener outlasts what the user says that is no stop word: the
// speech goes on and nothing is taken for a lost microphone.
TEST(LocalVoice, WordsThatAreNoStopLeaveTheSpeechGoing) {
  // No keyword line: the engine recognises text from the burst but spots no command.
  Stage stage("text=спасибо большое\n");
  std::string reply;
  // Five long replies make 150 sentences. The speech has to outlast the 300 ms burst and the 1500
  // ms after it, or poll() would report an ordinary end.
  for (int i = 0; i < 5; ++i) reply += long_reply();
  auto session =
      kova::voice::host::start_read_aloud({reply, true, std::nullopt}, stage.ports(true), [] {});
  ASSERT_TRUE(session);
  while (!session->control()->voice_stop_armed) std::this_thread::sleep_for(5ms);
  stage.loud = true;
  std::this_thread::sleep_for(300ms);
  // Silence has to follow, because the utterance is closed by it. A tone left on would never bring
  // the listener to the point this test is about.
  stage.loud = false;
  // The utterance ends after its trailing silence and is recognised.
  std::this_thread::sleep_for(1500ms);
  // An empty poll means that the session is still speaking.
  const auto early = session->poll();
  EXPECT_FALSE(early) << "the speech goes on; it ended with «" << (early ? early->line : "") << "»";
  EXPECT_FALSE(session->control()->voice_stop_lost);
  // Ends the speech by the control instead of by voice, which is why voice_stopped has to stay
  // false below although the speech was cut.
  kova::voice::host::stop_playback(*session->control());
  (void)finish(*session);
  EXPECT_FALSE(session->control()->voice_stopped);
  EXPECT_FALSE(session->control()->voice_stop_lost);
  EXPECT_FALSE(stage.slot.claimed()) << "the contour went back";
}

TEST(LocalVoice, ALostMicrophoneEndsTheSpeechWithItsLine) {
  Stage stage;
  auto session = kova::voice::host::start_read_aloud({long_reply(), true, std::nullopt},
                                                     stage.ports(true), [] {});
  ASSERT_TRUE(session);
  while (!session->control()->voice_stop_armed) std::this_thread::sleep_for(5ms);
  // Raised after arming. A listener that fails earlier leaves the reply to be spoken plainly, as
  // VoiceStop.ArmedOnlyOnceTheListenerIsReady shows.
  stage.microphone.raise_input_error();
  EXPECT_EQ(finish(*session),
            (ReadAloudStatus{3, std::string(kova::voice::host::kVoiceStopLostMicrophone)}));
  EXPECT_TRUE(session->control()->voice_stop_lost);
  // A lost microphone ends the speech too, but it is kept apart from a spoken stop: exactly one of
  // the two flags is set.
  EXPECT_FALSE(session->control()->voice_stopped);
}

// The stop listener hears only while the microphone is allowed: refused
// before the speech, the reply is spoken plainly; withdrawn while it is
// spoken, the listener stops at its next look and the speech ends with the
// lost-microphone line.
TEST(LocalVoice, TheVoiceStopListensOnlyWhileTheMicrophoneIsAllowed) {
  struct Case {
    const char* name;
    bool granted_at_start;
    ReadAloudStatus ends;
  };
  const Case cases[] = {
      {"refused before the speech", false, ReadAloudStatus{1, {}}},
      {"withdrawn during the speech", true,
       ReadAloudStatus{3, std::string(kova::voice::host::kVoiceStopLostMicrophone)}},
  };
  for (const Case& c : cases) {
    Stage stage;
    // Shared with the check by value, so the flag lives as long as the session may call it, and
    // atomic because the test changes it during the speech.
    auto granted = std::make_shared<std::atomic<bool>>(c.granted_at_start);
    // The reply's length follows the case: a short one can be spoken to its end when nothing
    // listens, a long one is still going when the permission is withdrawn.
    auto session = kova::voice::host::start_read_aloud(
        {c.granted_at_start ? long_reply() : std::string("Готово."), true, std::nullopt},
        stage.ports(true, [granted] { return granted->load(); }), [] {});
    ASSERT_TRUE(session) << c.name;
    if (c.granted_at_start) {
      while (!session->control()->voice_stop_armed) std::this_thread::sleep_for(5ms);
      granted->store(false);
    }
    EXPECT_EQ(finish(*session), c.ends) << c.name;
    // Both flags follow granted_at_start. When refused, the listener is never armed, so there is
    // nothing to lose and the status is 1; when withdrawn, it was armed and then lost, and the
    // status is 3.
    EXPECT_EQ(session->control()->voice_stop_armed.load(), c.granted_at_start) << c.name;
    EXPECT_EQ(session->control()->voice_stop_lost.load(), c.granted_at_start) << c.name;
    EXPECT_FALSE(stage.slot.claimed()) << c.name << ": the contour went back";
  }
}

// A stop listener the test plays: it sends the runtime's events itself and
// sees whether the listener was stopped.
struct ScriptedListener {
  // Optional so that a test can destroy the sender with reset(), which closes the channel as a
  // listener that ended would.
  std::optional<kova::node_runtime::Sender<kova::voice::ListeningEvent>> events;
  // Shared because the thread in start() keeps its own copy of the pointer and sets the flag as
  // its last act.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  // Set after `events` is filled, so whoever has seen it true may use `events` from another
  // thread.
  std::atomic<bool> started{false};

  // Takes the place of the real runtime start and hands back the same kind of handle, with a
  // thread that does nothing but wait to be stopped. The config is ignored and no model is loaded.
  std::expected<nv::VoiceRuntimeHandle, nv::ClaimFailure> start(const nv::ListenConfig&,
                                                               nv::RuntimeStart start) {
    EXPECT_TRUE(start.command_mode) << "the listener spots stop commands";
    auto [control_tx, control_rx] = kova::node_runtime::make_channel<nv::ListenControl>(1);
    auto [events_tx, events_rx] = kova::node_runtime::make_channel<kova::voice::ListeningEvent>(64);
    events = std::move(events_tx);
    std::thread thread([control = std::move(control_rx), stopped = stopped]() mutable {
      // Leaves on a control message or when the control sender is gone, so stopping the handle and
      // dropping it both count. The 10 ms limit just bounds each wait.
      while (!control.recv_until(std::chrono::steady_clock::now() + 10ms) &&
             !control.disconnected()) {
      }
      stopped->store(true);
    });
    started = true;
    return nv::VoiceRuntimeHandle{std::move(control_tx), std::move(events_rx), std::move(thread)};
  }
  // Requires that start() has run, since `events` is empty until then. It returns void because
  // ASSERT_EQ leaves the function with a plain return.
  void send(std::uint8_t code) {
    kova::voice::ListeningEvent e;
    e.code = code;
    ASSERT_EQ(events->try_send(std::move(e)), kova::node_runtime::SendResult::Sent);
  }
};

TEST(VoiceStop, ArmedOnlyOnceTheListenerIsReady) {
  enum Before { Ready, FailedTick, Closed, StopRequested };
  struct Case {
    const char* name;
    Before before;
    bool armed;
  };
  const Case cases[] = {
      {"spoken to the end beside the listener", Ready, true},
      {"the listener failed before it was ready", FailedTick, false},
      {"the listener ended before it was ready", Closed, false},
      {"a stop asked for before it was ready", StopRequested, false},
  };
  for (const Case& c : cases) {
    FakeAudioBackend speakers{{}, StreamConfig{24000, 1, SampleFormat::S16}};
    kova::voice::DevicePlaybackPort output(speakers);
    // Needed for the call alone: the scripted start uses neither the slot nor the microphone
    // behind it, so the speakers' backend will do.
    nv::ListenSlot slot{{.audio = &speakers, .engine = SPEECH_ENGINE_STANDIN}};
    ScriptedListener listener;
    nv::VoiceStopSettings settings;
    // An empty config is enough to get past the question whether there are models, and nothing
    // reads it afterwards.
    settings.models = [] { return std::optional(nv::ListenConfig{}); };
    settings.start = [&](const nv::ListenConfig& config, nv::RuntimeStart start) {
      return listener.start(config, std::move(start));
    };
    const kova::voice::host::VoiceStop stop = nv::contour_voice_stop(slot, std::move(settings));
    kova::voice::host::ReadAloudControl control;
    int spoken = 0;
    // Completes at once and counts its calls, so a reply spoken twice, once beside the listener
    // and once plainly, would show as 2.
    const kova::voice::host::SpeakOnce speak = [&]() -> kova::voice::SpeakOutcome {
      ++spoken;
      return kova::voice::SpeakCompleted{};
    };
    // The calls below have to come from a second thread, because stop() waits in this one until
    // the listener is ready, fails, closes or a stop is asked for.
    std::thread script([&] {
      while (!listener.started) std::this_thread::sleep_for(1ms);
      // A voice state (5) is what tells that the listener is ready; a 16 in its place tells that
      // it failed first.
      if (c.before == Ready) listener.send(5);
      if (c.before == FailedTick) listener.send(16);
      if (c.before == Closed) listener.events.reset();
      if (c.before == StopRequested) kova::voice::host::stop_playback(control);
    });
    const auto outcome = stop(control, output, speak);
    // Joined before the first ASSERT, which may leave the function: a std::thread destroyed while
    // joinable ends the program.
    script.join();
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(outcome->armed, c.armed) << c.name;
    EXPECT_TRUE(std::holds_alternative<kova::voice::SpeakCompleted>(outcome->speech)) << c.name;
    EXPECT_EQ(spoken, 1) << c.name << ": spoken once, beside the listener or plainly";
    EXPECT_EQ(control.voice_stop_armed.load(), c.armed) << c.name;
    // A listener that fails before it is ready was never relied on, so its failure is not reported
    // as a lost microphone.
    EXPECT_FALSE(control.voice_stop_lost.load()) << c.name;
    EXPECT_FALSE(control.voice_stopped.load()) << c.name;
    EXPECT_EQ(control.stop_requested.load(), c.before == StopRequested) << c.name;
    // Read without waiting, so the listener's thread must have finished by the time stop()
    // returns, also in the cases where it was never armed.
    EXPECT_TRUE(listener.stopped->load()) << c.name << ": the listener was stopped";
  }
}

TEST(LocalVoice, WithoutListeningModelsTheReplyIsSpokenPlainly) {
  Stage stage;
  auto session = kova::voice::host::start_read_aloud({"Готово.", true, std::nullopt},
                                                     stage.ports(false), [] {});
  ASSERT_TRUE(session);
  EXPECT_EQ(finish(*session), (ReadAloudStatus{1, {}}));
  // The same plain ending as with a refused microphone: status 1 and never armed, so missing
  // models are no error for the reply.
  EXPECT_FALSE(session->control()->voice_stop_armed);
}

TEST(LocalBrain, TheAdmittedBrainBundleIsFoundInTheModelHome) {
  namespace nt = kova::node_models::testing;
  namespace m = kova::models;
  kova::testkit::TempDir temp;
  const kova::testkit::ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
  const kova::testkit::ScopedEnv home("KOVA_MODEL_HOME", (temp.path() / "home").string());
  // The model home does not exist yet, and the answer is an empty optional rather than an error.
  EXPECT_EQ(nv::admitted_brain_bundle(std::nullopt), std::nullopt);

  const fs::path folder = temp.path() / "home/bundles/macos/brain";
  nt::write_signed_bundle(folder, {.id = "kova-brain-qwen3.5-4b-q4km",
                                   .kind = m::ModelKind::Language,
                                   .platform = m::ModelPlatform::Macos,
                                   .architecture = m::ModelArchitecture::Aarch64,
                                   .files = {{"llama-server", "#!/bin/sh\n"},
                                             {"model.gguf", "weights"}}});
  const auto admitted = nv::admitted_brain_bundle(std::nullopt);
  ASSERT_TRUE(admitted);
  // Compares the folders themselves and not their spelling, so a resolved path matches the one
  // built here.
  EXPECT_TRUE(fs::equivalent(*admitted, folder));
  // A file changed after its signing: no brain.
  std::ofstream(folder / "model.gguf") << "weightZ";
  // "weightZ" is as long as "weights", so a look at the size could not tell them apart. The bundle
  // is refused because its contents are checked again at this call.
  EXPECT_EQ(nv::admitted_brain_bundle(std::nullopt), std::nullopt);
}

// The read-aloud (through its ports) and a phone call's voice admit the
// speech bundle alone, whatever the brain bundle beside it.
TEST(LocalVoice, TheReadAloudAndAPhoneCallsVoiceStandWhateverTheBrainBundle) {
  namespace nt = kova::node_models::testing;
  namespace m = kova::models;
  enum class Brain { None, Sound, Broken };
  struct Case {
    const char* name;
    Brain brain;
  };
  const Case cases[] = {
      {"no brain bundle", Brain::None},
      {"a sound brain bundle", Brain::Sound},
      {"a brain bundle changed after its signing", Brain::Broken},
  };
  FakeAudioBackend microphone{StreamConfig{16000, 1, SampleFormat::S16}, {}};
  FakeAudioBackend speakers{{}, StreamConfig{24000, 1, SampleFormat::S16}};
  nv::ListenSlot slot{{.audio = &microphone, .engine = SPEECH_ENGINE_STANDIN}};
  // Made once, before any case sets KOVA_MODEL_HOME. The cases pass only if find_bundle looks up
  // the home at each call instead of keeping what it saw when the ports were built.
  const kova::voice::host::ReadAloudPorts ports =
      nv::local_read_aloud_ports(std::nullopt, &speakers, &slot);
  // The two ways to the speech bundle, run through the same checks so that they cannot come to
  // differ.
  struct Road {
    const char* name;
    std::function<std::expected<fs::path, std::string>()> find;
  };
  const Road roads[] = {
      {"the read-aloud", ports.find_bundle},
      {"a phone call's voice", [] { return nv::admitted_speech_bundle(std::nullopt); }},
  };
  for (const Case& c : cases) {
    kova::testkit::TempDir temp;
    const kova::testkit::ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
    const kova::testkit::ScopedEnv home("KOVA_MODEL_HOME", (temp.path() / "home").string());
    for (const Road& road : roads) {
      // Asked before anything is written to this case's home, so the answer is that the model is
      // missing. After the change at the end of the case it is kSpeechModelUnverified instead.
      EXPECT_EQ(road.find(), std::unexpected(std::string(kova::voice::host::kSpeechModelMissing)))
          << c.name << ", " << road.name;
    }
    const fs::path tts = temp.path() / "home/bundles/macos/tts";
    nt::write_signed_bundle(tts, {.id = "duzadezir-base-ru",
                                  .kind = m::ModelKind::SpeechSynthesis,
                                  .platform = m::ModelPlatform::Macos,
                                  .architecture = m::ModelArchitecture::Aarch64,
                                  .files = {{"voice.onnx", "voice"}}});
    if (c.brain != Brain::None) {
      const fs::path brain = temp.path() / "home/bundles/macos/brain";
      nt::write_signed_bundle(brain, {.id = "kova-brain-qwen3.5-4b-q4km",
                                      .kind = m::ModelKind::Language,
                                      .platform = m::ModelPlatform::Macos,
                                      .architecture = m::ModelArchitecture::Aarch64,
                                      .files = {{"model.gguf", "weights"}}});
      // Breaks the brain after its signing with a change of the same length. The speech bundle
      // beside it has to be admitted all the same.
      if (c.brain == Brain::Broken) std::ofstream(brain / "model.gguf") << "weightZ";
    }
    for (const Road& road : roads) {
      const auto admitted = road.find();
      // error() may be called only on a result without a value. That holds here, because the
      // message is put together only when the assertion fails.
      ASSERT_TRUE(admitted) << c.name << ", " << road.name << ": " << admitted.error();
      EXPECT_TRUE(fs::equivalent(*admitted, tts)) << c.name << ", " << road.name;
    }
    // Now the speech bundle itself changes, again by one letter and at the same length, so the
    // refusal below comes from its contents and is the same with every kind of brain.
    std::ofstream(tts / "voice.onnx") << "voicZ";
    for (const Road& road : roads) {
      EXPECT_EQ(road.find(),
                std::unexpected(std::string(kova::voice::host::kSpeechModelUnverified)))
          << c.name << ", " << road.name << ": its own bundle changed";
    }
  }
}

}  // namespace local_voice_test
