// The talk scene's voice backend over fake sessions: the test is the pump,
// calling poll and frame itself, and plays the listening runtime, the cloud
// voice and the local read-aloud.
#include "kova/node_voice_backends/scene_voice_backend.h"

#include <gtest/gtest.h>

#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/voice_choice.h"
#include "kova/testkit/temp_dir.h"
#include "voice_test_support.h"

namespace scene_voice_backend_test {

using kova::node_host::CloudSpeech;
using kova::node_host::ReadAloud;
using kova::node_host::VoiceBackend;
using kova::node_host::scene::voice::AudioLease;
using kova::node_host::testing::event;
using kova::node_host::testing::eventually;
using kova::node_host::testing::ScriptedRuntimes;
using kova::voice::host::ReadAloudControl;
namespace nh = kova::node_host;

// One local read-aloud as its thread would run it: it holds the audio lease
// until the test ends it.
struct LocalSpeech {
  std::string text;
  std::optional<AudioLease> lease;
  ReadAloudControl control;
  std::optional<ReadAloud::Status> status;
  bool abandoned = false;
};

class FakeReadAloud final : public ReadAloud {
 public:
  explicit FakeReadAloud(std::shared_ptr<LocalSpeech> speech) : speech_(std::move(speech)) {}
  std::optional<Status> poll() override { return speech_->status; }
  ReadAloudControl& control() override { return speech_->control; }
  void abandon() override {
    speech_->abandoned = true;
    kova::voice::host::stop_playback(speech_->control);
  }

 private:
  std::shared_ptr<LocalSpeech> speech_;
};

// One cloud speech as its thread would run it: it takes no audio lease, and
// the test sets its status.
struct CloudRun {
  std::string text;
  std::string token;
  std::uint8_t tone = 0;
  std::optional<std::uint8_t> status;
  kova::voice::PlaybackMonitor monitor;
  std::atomic<bool> stopped{false};
};

class FakeCloudSpeech final : public CloudSpeech {
 public:
  explicit FakeCloudSpeech(std::shared_ptr<CloudRun> run) : run_(std::move(run)) {}
  std::optional<std::uint8_t> poll() override { return run_->status; }
  kova::voice::PlaybackMonitor monitor() override { return run_->monitor; }
  void stop() override { run_->stopped = true; }

 private:
  std::shared_ptr<CloudRun> run_;
};

class SceneVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    nh::SceneVoicePorts ports;
    ports.data_dir = dir.path();
    ports.listening = {nh::testing::granted_microphone(), runtimes};
    ports.cloud_access_token = [this](const std::filesystem::path&) { return token; };
    ports.start_cloud_speech = [this](std::string text, std::string token_, kova::wire::Persona,
                                      std::uint8_t tone) -> std::unique_ptr<CloudSpeech> {
      if (!cloud_starts) return nullptr;
      auto run = std::make_shared<CloudRun>();
      run->text = std::move(text);
      run->token = std::move(token_);
      run->tone = tone;
      clouds.push_back(run);
      return std::make_unique<FakeCloudSpeech>(run);
    };
    ports.start_read_aloud = [this](std::string text) -> std::unique_ptr<ReadAloud> {
      auto lease = AudioLease::acquire();
      if (!lease) return nullptr;
      auto speech = std::make_shared<LocalSpeech>();
      speech->text = std::move(text);
      speech->lease = std::move(*lease);
      locals.push_back(speech);
      return std::make_unique<FakeReadAloud>(speech);
    };
    ports.clock = [] {
      return kova::core::LocalNow{.utc = *kova::contracts::Timestamp::from_parts(1'800'000'000, 0),
                                  .offset_seconds = 3 * 3600};
    };
    backend = nh::scene_voice_backend(std::move(ports));
  }
  void TearDown() override {
    backend.reset();
    for (auto& local : locals) local->lease.reset();
    // Dropped sessions end on their own; the next test needs the lease.
    EXPECT_TRUE(eventually([] { return !AudioLease::held(); }));
  }

  void use_cloud(bool cloud) {
    ASSERT_TRUE(nh::save_cloud_voice_settings(
        dir.path(), kova::wire::VoiceChoice{.cloud = cloud, .persona = kova::wire::Persona::Kova}));
  }
  // Passes until poll answers something, at most 5 s.
  VoiceBackend::PollOutcome pump() {
    VoiceBackend::PollOutcome heard;
    (void)eventually([&] {
      heard = backend->poll();
      return heard.index() != 0;
    });
    return heard;
  }

  kova::testkit::TempDir dir;
  std::shared_ptr<ScriptedRuntimes> runtimes = std::make_shared<ScriptedRuntimes>();
  std::optional<std::string> token = "token-1";
  bool cloud_starts = true;
  std::vector<std::shared_ptr<CloudRun>> clouds;
  std::vector<std::shared_ptr<LocalSpeech>> locals;
  std::unique_ptr<VoiceBackend> backend;
};

TEST_F(SceneVoice, SpeakingEndsAsItsSessionReports) {
  // What each speaking state's report makes poll answer, and whether the
  // state stays.
  enum Voice { Cloud, Local };
  struct Case {
    const char* name;
    Voice voice;
    std::uint8_t status;
    std::size_t heard;  // the PollOutcome alternative
    bool local_follows = false;
  };
  const Case cases[] = {
      {"cloud played to the end", Cloud, 0, 0},
      {"cloud stopped", Cloud, 1, 3},
      {"cloud failed before any audio", Cloud, 2, 0, true},
      {"read aloud to the end", Local, 0, 0},
      {"read aloud, voice stop unarmed", Local, 1, 0},
      {"read-aloud stopped", Local, 2, 3},
      {"read-aloud failed", Local, 3, 2},
  };
  for (const Case& c : cases) {
    use_cloud(c.voice == Cloud);
    ASSERT_EQ(backend->speak("Задача создана."), std::nullopt) << c.name;
    ASSERT_TRUE(backend->active()) << c.name;
    EXPECT_EQ(backend->poll().index(), 0U) << c.name << ": still speaking";
    if (c.voice == Cloud) {
      clouds.back()->status = c.status;
    } else {
      locals.back()->status = ReadAloud::Status{c.status, "Озвучивание не завершено."};
      locals.back()->lease.reset();
    }
    const VoiceBackend::PollOutcome heard = backend->poll();
    EXPECT_EQ(heard.index(), c.heard) << c.name;
    if (const auto* failure = std::get_if<VoiceBackend::Failed>(&heard)) {
      EXPECT_EQ(failure->text, "Озвучивание не завершено.") << c.name;
    }
    EXPECT_EQ(backend->active(), c.local_follows) << c.name;
    if (c.local_follows) {
      EXPECT_EQ(locals.back()->text, "Задача создана.") << c.name << ": the same text, locally";
      EXPECT_TRUE(backend->end_turn());
      locals.back()->lease.reset();
    }
  }
}

// A reply the local voice cannot speak for want of its model keeps its
// screen: the missing or unverified model's line is shown only when the
// line was asked for again; any other failure of the read-aloud is shown.
TEST_F(SceneVoice, AReadAloudWithoutItsModelSaysSoOnlyWhenTheLineWasAskedAgain) {
  struct Case {
    const char* name;
    std::string_view line;
    bool asked;
    bool shown;
  };
  const Case cases[] = {
      {"no model", kova::voice::host::kSpeechModelMissing, false, false},
      {"an unverified model", kova::voice::host::kSpeechModelUnverified, false, false},
      {"no model, asked again", kova::voice::host::kSpeechModelMissing, true, true},
      {"an unverified model, asked again", kova::voice::host::kSpeechModelUnverified, true, true},
      {"speech that did not play to its end", "Озвучивание не завершено.", false, true},
  };
  use_cloud(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.asked ? backend->speak_asked("Повторяю.") : backend->speak("Повторяю."),
              std::nullopt);
    locals.back()->status = ReadAloud::Status{3, std::string(c.line)};
    locals.back()->lease.reset();
    const VoiceBackend::PollOutcome heard = backend->poll();
    EXPECT_FALSE(backend->active());
    if (c.shown) {
      ASSERT_TRUE(std::holds_alternative<VoiceBackend::Failed>(heard));
      EXPECT_EQ(std::get<VoiceBackend::Failed>(heard).text, c.line);
    } else {
      EXPECT_TRUE(std::holds_alternative<VoiceBackend::Nothing>(heard));
    }
  }
}

TEST_F(SceneVoice, ACloudFailureFallsBackToALocalVoiceThatCannotStart) {
  use_cloud(true);
  ASSERT_EQ(backend->speak("Готово."), std::nullopt);
  auto busy = AudioLease::acquire();  // a meeting capture, say
  ASSERT_TRUE(busy);
  clouds.back()->status = 2;
  const VoiceBackend::PollOutcome heard = backend->poll();
  ASSERT_TRUE(std::holds_alternative<VoiceBackend::Failed>(heard));
  EXPECT_EQ(std::get<VoiceBackend::Failed>(heard).text, nh::kReadAloudStartLine);
  EXPECT_FALSE(backend->active());
}

TEST_F(SceneVoice, SpeakChoosesTheVoiceAndPreparesTheText) {
  // Without a token, or when the cloud refuses, the local voice speaks.
  use_cloud(true);
  token.reset();
  ASSERT_EQ(backend->speak("Первый."), std::nullopt);
  EXPECT_TRUE(clouds.empty());
  ASSERT_EQ(locals.size(), 1U);
  // A second local reply cannot start while the first holds the lease; the
  // first goes on.
  EXPECT_EQ(backend->speak("Второй."), std::string(nh::kReadAloudStartLine));
  EXPECT_FALSE(locals[0]->abandoned);
  // The cloud voice replaces the running read-aloud, with the node's tone.
  token = "token-2";
  backend->set_tone(3);
  ASSERT_EQ(backend->speak("Третий."), std::nullopt);
  EXPECT_TRUE(locals[0]->abandoned);
  EXPECT_TRUE(locals[0]->control.stop_requested.load());
  ASSERT_EQ(clouds.size(), 1U);
  EXPECT_EQ(clouds[0]->text, "Третий.");
  EXPECT_EQ(clouds[0]->token, "token-2");
  EXPECT_EQ(clouds[0]->tone, 3);
  locals[0]->lease.reset();

  // A reply of only white space and controls is not spoken.
  EXPECT_EQ(backend->speak(" \t\x01\n"), std::nullopt);
  EXPECT_EQ(clouds.size(), 1U);
  // A long reply is cut at its last space within 500 characters.
  std::string long_reply;
  for (int i = 0; i < 103; ++i) long_reply += "хлеб ";
  long_reply += "хлебы";
  ASSERT_EQ(backend->speak(long_reply), std::nullopt);
  ASSERT_EQ(clouds.size(), 2U);
  std::string cut = "хлеб";
  for (int i = 1; i < 100; ++i) cut += " хлеб";
  EXPECT_EQ(clouds[1]->text, cut);
  EXPECT_TRUE(clouds[0]->stopped) << "the replaced cloud speech was stopped";
  use_cloud(false);
  token.reset();
  cloud_starts = false;
  use_cloud(true);
  token = "token-3";
  ASSERT_EQ(backend->speak("Четвёртый."), std::nullopt);
  EXPECT_EQ(locals.back()->text, "Четвёртый.") << "the cloud did not start";
}

TEST_F(SceneVoice, ListenStopsSpeechAndOpensTheMicrophoneOnce) {
  use_cloud(true);
  ASSERT_EQ(backend->speak("Слушаю."), std::nullopt);
  ASSERT_EQ(backend->listen(), std::nullopt) << "the cloud voice holds no lease";
  EXPECT_TRUE(clouds[0]->stopped);
  ASSERT_NE(runtimes->latest(), nullptr);
  runtimes->send(event(5));
  ASSERT_TRUE(eventually([&] { return backend->frame().listening; }));
  // A second listen stops any speech and changes nothing else.
  ASSERT_EQ(backend->listen(), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(runtimes->resolves.load(), 1);

  // The frame follows the lease's values while listening.
  runtimes->send(event(8, 1));
  runtimes->send(event(9, 90));
  runtimes->send(event(11, 0, "купить"));
  // The listening thread takes the events in order, at its own pace.
  ASSERT_TRUE(eventually([&] { return backend->heard_text() == "купить"; }));
  EXPECT_EQ(backend->frame().level, 90);
  EXPECT_TRUE(backend->frame().hearing);
  runtimes->send(event(12));
  ASSERT_TRUE(eventually([&] { return backend->frame().unclear; }));
  EXPECT_EQ(backend->frame().viseme, std::nullopt);

  // Stopping: nothing shows any more, whatever the loop left.
  EXPECT_TRUE(backend->end_turn());
  const kova::daemon::VoiceFrame after = backend->frame();
  EXPECT_EQ(after, kova::daemon::VoiceFrame{});
  EXPECT_EQ(backend->heard_text(), "");
  EXPECT_EQ(backend->poll().index(), 0U);
  EXPECT_FALSE(backend->active());
}

TEST_F(SceneVoice, ListenFailsWhileAStoppedReadAloudStillHoldsTheLease) {
  use_cloud(false);
  ASSERT_EQ(backend->speak("Читаю вслух."), std::nullopt);
  EXPECT_EQ(backend->listen(), std::string(nh::kListenStartLine));
  EXPECT_TRUE(locals[0]->abandoned);
  locals[0]->lease.reset();  // its thread ends
  EXPECT_EQ(backend->listen(), std::nullopt);
}

// The cloud voice holds no audio lease, so neither a listen nor a cloud
// reply waits for it, as they wait for a running read-aloud.
TEST_F(SceneVoice, TheCloudVoiceLeavesTheAudioLeaseFree) {
  enum class Running { Cloud, ReadAloud };
  enum class Then { Listen, CloudSpeak };
  struct Case {
    const char* name;
    Running running;
    Then then;
  };
  const Case cases[] = {
      {"a listen during cloud speech opens the microphone", Running::Cloud, Then::Listen},
      {"a cloud speak replaces a running read-aloud", Running::ReadAloud, Then::CloudSpeak},
  };
  std::size_t sessions = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_cloud(c.running == Running::Cloud);
    ASSERT_EQ(backend->speak("Первый."), std::nullopt);
    if (c.then == Then::Listen) {
      EXPECT_EQ(backend->listen(), std::nullopt);
      EXPECT_TRUE(clouds.back()->stopped);
      EXPECT_TRUE(runtimes->wait_started(++sessions)) << "the microphone opened";
    } else {
      use_cloud(true);
      EXPECT_EQ(backend->speak("Второй."), std::nullopt);
      EXPECT_TRUE(locals.back()->abandoned);
      ASSERT_FALSE(clouds.empty());
      EXPECT_EQ(clouds.back()->text, "Второй.");
    }
    (void)backend->end_turn();
    for (auto& local : locals) local->lease.reset();
    ASSERT_TRUE(eventually([] { return !AudioLease::held(); }));
  }
}

TEST_F(SceneVoice, ASessionsOutcomeBecomesWhatTheNodeHears) {
  kova::voice::ListeningEvent plan = event(7);
  plan.plan = kova::core::PlannedCommand{kova::core::PlannedCommand::Unsupported{}};
  struct Case {
    const char* name;
    std::vector<kova::voice::ListeningEvent> events;
    std::size_t heard;
    bool stop_understood = false;
  };
  const Case cases[] = {
      {"a stop command", {event(5), event(6, 0, "Стоп!"), plan}, 1, true},
      {"a request", {event(5), event(6, 0, "что нового"), plan}, 1},
      {"a stop word while listening", {event(5), event(4)}, 0},
      {"a lost microphone", {event(16, 3)}, 2},
  };
  std::size_t sessions = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(backend->listen(), std::nullopt) << c.name;
    ASSERT_TRUE(runtimes->wait_started(++sessions)) << c.name;
    for (const auto& e : c.events) runtimes->send(e);
    VoiceBackend::PollOutcome heard;
    ASSERT_TRUE(eventually([&] {
      heard = backend->poll();
      return !backend->active();
    })) << c.name;
    ASSERT_EQ(heard.index(), c.heard) << c.name;
    if (const auto* utterance = std::get_if<VoiceBackend::Heard>(&heard)) {
      EXPECT_EQ(std::holds_alternative<kova::intake::Understood::Stop>(utterance->understood.v),
                c.stop_understood)
          << c.name;
    }
    if (const auto* failure = std::get_if<VoiceBackend::Failed>(&heard)) {
      EXPECT_EQ(failure->text, nh::kMicrophoneUnavailableLine) << c.name;
    }
  }
}

TEST_F(SceneVoice, TheMouthMovesWithTheSpeechUntilItIsStopped) {
  use_cloud(false);
  ASSERT_EQ(backend->speak("А-а-а."), std::nullopt);
  ReadAloudControl& control = locals[0]->control;
  control.monitor.begin(16000, "lips");
  std::vector<std::int16_t> loud(16000 / 32 * 8);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i % 20 < 10) ? 12000 : -12000;
  control.monitor.push_rendered(loud);
  const auto shown = backend->frame().viseme;
  const auto snapshot = control.monitor.snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_NE(snapshot->viseme, 0) << "a loud sound shapes the mouth";
  EXPECT_EQ(shown, snapshot->viseme - 1);
  control.stop_requested.store(true);
  EXPECT_EQ(backend->frame().viseme, std::nullopt);
  EXPECT_FALSE(backend->frame().listening);
  EXPECT_FALSE(backend->frame().hearing);
}

}  // namespace scene_voice_backend_test
