// The scene host's telephone sessions on the real media thread with
// scripted media: the form follows the mission, a session is refused when
// its media cannot be prepared or the lease is held, and a call without its
// SIP agent has no audio to join. Voice notes are heard only with
// listening models.
#include "scene_telephone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "kova/core/speech.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace scene_telephone_test {

namespace nh = kova::node_host;
namespace nv = kova::node_voice;
using namespace std::chrono_literals;

struct SceneTelephoneScript {
  std::atomic<bool> lease{false};
  std::mutex mutex;
  std::vector<std::optional<std::string>> missions;  // under mutex
  bool devices = true;

  nh::SceneTelephoneMedia media() {
    return [this](const std::optional<std::string>& mission,
                  const std::shared_ptr<std::atomic<bool>>&) {
      {
        std::lock_guard lock(mutex);
        missions.push_back(mission);
      }
      nv::TelephoneMediaPorts p;
      p.take_lease = [this] { return !lease.exchange(true); };
      p.release_lease = [this] { lease.store(false); };
      p.prepare = [this]() -> std::optional<nv::PreparedCallMedia> {
        if (!devices) return std::nullopt;
        return nv::PreparedCallMedia{[](nv::CallMediaStart) {}, [] {}};
      };
      return p;
    };
  }
  void wait_lease_free() const {
    while (lease.load()) std::this_thread::sleep_for(1ms);
  }
};

TEST(SceneTelephone, TheMissionChoosesTheFormAndWithoutMediaThereIsNoSession) {
  struct Case {
    std::optional<std::string> mission;
    bool devices;
    std::optional<std::chrono::seconds> limit;  // none: no session
  };
  const Case cases[] = {
      {std::nullopt, true, 1800s},
      {"Записать к врачу на пятницу", true, 300s},
      {std::nullopt, false, std::nullopt},
      {"Записать к врачу на пятницу", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SceneTelephoneScript script;
    script.devices = c.devices;
    auto context = nh::scene_telephone_context(script.media());
    std::shared_ptr<kova::phone_host::TelephoneSessionPort> session = context->prepare(c.mission);
    ASSERT_EQ(session != nullptr, c.limit.has_value()) << c.mission.value_or("голос");
    {
      std::lock_guard lock(script.mutex);
      ASSERT_EQ(script.missions.size(), 1U);
      EXPECT_EQ(script.missions[0], c.mission);
    }
    if (session) {
      EXPECT_EQ(session->limit(), *c.limit);
      EXPECT_FALSE(session->finished());
      // A call without its agent has no audio: the session is not started.
      EXPECT_FALSE(session->start(kova::phone_sip::EstablishedCall{}));
      session->end();
      while (!session->finished()) std::this_thread::sleep_for(1ms);
    }
    script.wait_lease_free();
  }
}

TEST(SceneTelephone, ASecondCallWhileTheFirstHoldsTheLeaseGetsNoSession) {
  SceneTelephoneScript script;
  auto context = nh::scene_telephone_context(script.media());
  auto first = context->prepare(std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_FALSE(context->prepare(std::nullopt));
  first->end();
  script.wait_lease_free();
  auto again = context->prepare(std::nullopt);
  ASSERT_TRUE(again);
  again->end();
  script.wait_lease_free();
}

// Models changed or removed while the daemon runs count for the next voice
// note: each note asks for the listening models again, and a note heard
// while they are gone is not transcribed.
TEST(SceneTelephone, EachVoiceNoteAsksForTheListeningModelsAgain) {
  int asked = 0;
  const auto transcribe = nh::voice_note_transcriber([&asked]() -> std::optional<nv::ListenConfig> {
    ++asked;
    return std::nullopt;
  });
  ASSERT_TRUE(transcribe);
  EXPECT_EQ(asked, 0) << "nothing is asked before a note";
  EXPECT_EQ(transcribe(std::vector<std::int16_t>(16000, 0)), std::nullopt);
  EXPECT_EQ(transcribe(std::vector<std::int16_t>(16000, 0)), std::nullopt);
  EXPECT_EQ(asked, 2);
}

// Listening models in `dir` that the stand-in engine takes, hearing `text`
// in any loud enough recording.
nv::ListenConfig standin_listen_models(const std::filesystem::path& dir, std::string_view text) {
  for (const char* f :
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
    std::ofstream(dir / f) << "model";
  }
  std::ofstream(dir / "standin.txt") << "text=" << text << "\nkeyword=conversation.kova\n";
  std::ofstream(dir / "keywords.txt") << "k o v a @conversation.kova\n";
  std::array<std::uint8_t, 32> digest{};
  digest.fill(7);
  return {{digest, digest, digest}, dir, dir / "keywords.txt", dir, dir, 2};
}

struct StandinSlot {
  kova::os::audio::FakeAudioBackend audio{
      kova::os::audio::StreamConfig{16000, 1, kova::os::audio::SampleFormat::S16}, {}};
  nv::ListenSlot slot{{.audio = &audio, .engine = SPEECH_ENGINE_STANDIN}};
};

// The transcriber is there from the start even without listening models:
// models that arrive later hear the next note without a restart.
TEST(SceneTelephone, VoiceNotesAreHeardByModelsThatArriveLater) {
  EXPECT_FALSE(nh::voice_note_transcriber({}));
  kova::testkit::TempDir temp;
  StandinSlot standin;
  std::optional<nv::ListenConfig> models;
  const auto transcribe = nh::voice_note_transcriber([&] { return models; }, &standin.slot);
  ASSERT_TRUE(transcribe) << "installed without models at the start";
  EXPECT_EQ(transcribe(std::vector<std::int16_t>(16'000, 4000)), std::nullopt);
  EXPECT_EQ(standin.slot.built(), 0U) << "nothing is built without models";
  models = standin_listen_models(temp.path(), "купи хлеба");
  EXPECT_EQ(transcribe(std::vector<std::int16_t>(16'000, 4000)),
            std::optional<std::string>("купи хлеба"));
}

// A note that ends while the contour is lent out (a spoken request still
// being heard) waits for it rather than being lost.
TEST(SceneTelephone, AVoiceNoteWaitsForTheContourHeldElsewhere) {
  kova::testkit::TempDir temp;
  const nv::ListenConfig config = standin_listen_models(temp.path(), "создай задачу");
  StandinSlot standin;
  nv::ListenSlot& slot = standin.slot;

  auto held = slot.claim_resident(config, 10s);
  ASSERT_TRUE(held);
  const auto transcribe = nh::voice_note_transcriber([&] { return std::optional(config); }, &slot);
  ASSERT_TRUE(transcribe);
  auto note = std::async(std::launch::async,
                         [&] { return transcribe(std::vector<std::int16_t>(16'000, 4000)); });
  EXPECT_EQ(note.wait_for(700ms), std::future_status::timeout) << "the note waits";
  slot.release_resident(*std::move(held));
  EXPECT_EQ(note.get(), std::optional<std::string>("создай задачу"));
  EXPECT_FALSE(slot.claimed()) << "the contour went back";
  EXPECT_EQ(slot.built(), 1U) << "the same contour heard the note";
}

// A note is heard whole, in one recognition, however long the call ran (a
// recording keeps up to 60 s): nothing is cut at 20 s, so no word is lost
// at a cut and no part of the note is heard twice or dropped, and a long
// text stays whole.
TEST(SceneTelephone, AVoiceNoteIsHeardWholeInOneRecognition) {
  std::string long_text;
  for (int i = 0; i < 50; ++i) long_text += "перезвони маме после обеда ";
  long_text += "и купи хлеба";  // 1362 characters: more than a call's utterance may hold
  struct Case {
    const char* name;
    std::size_t samples;  // at 16 kHz, every one loud enough to be speech
    std::string said;
  };
  const Case cases[] = {
      {"30 s", 480'000, "создай задачу"},
      {"60 s, the longest recording", 960'000, "создай задачу"},
      {"a text of more than 1200 characters", 160'000, long_text},
  };
  for (const Case& c : cases) {
    kova::testkit::TempDir temp;
    const nv::ListenConfig config = standin_listen_models(temp.path(), c.said);
    StandinSlot standin;
    const auto transcribe =
        nh::voice_note_transcriber([&] { return std::optional(config); }, &standin.slot);
    ASSERT_TRUE(transcribe) << c.name;
    EXPECT_EQ(transcribe(std::vector<std::int16_t>(c.samples, 4000)), c.said) << c.name;
    EXPECT_FALSE(standin.slot.claimed()) << c.name << ": the contour went back";
    EXPECT_EQ(standin.slot.parked(), 1U) << c.name;
  }
}

TEST(SceneTelephone, ThePhonesPingIsAnsweredAloudOnTheDesktop) {
  auto [lines, taken] =
      kova::node_runtime::make_channel<nh::Announcement>(kova::node_host::kAnnouncementCapacity);
  const std::function<void()> ping =
      nh::speak_ping_line(nh::Announcer(std::move(lines), std::make_shared<nh::ServiceStop>()));
  ASSERT_TRUE(ping);
  ping();
  EXPECT_EQ(taken.try_recv(),
            std::optional<nh::Announcement>(nh::Announcement{.kind = nh::Announcement::Kind::Notice,
                                                             .text = "Я здесь, на компьютере."}));
  EXPECT_EQ(taken.try_recv(), std::nullopt);
}

TEST(SceneTelephone, ThePhonesFixedLinesAreSpokenCopy) {
  for (const std::string_view line : {nh::kPhonePingLine, nh::kRecordingWarningLine}) {
    EXPECT_TRUE(kova::core::canonical_speech(std::string(line)).has_value()) << line;
  }
}

// The hooks the scene host installs into the phone link: the ping says its
// line, and a call taken while the phone is away is answered only when its
// recording warning was queued for the desktop to say.
TEST(SceneTelephone, TheSceneHostsPhoneHooksSayThePingAndTheRecordingWarning) {
  struct Case {
    const char* name;
    bool taken;  // the node still takes the announcements
    std::vector<std::string> said;
    bool answered;
  };
  const Case cases[] = {
      {"announcements taken",
       true,
       {"Я здесь, на компьютере.", "Внимание: разговор записывается."},
       true},
      {"announcements closed", false, {}, false},
  };
  for (const Case& c : cases) {
    auto [lines, taken] =
        kova::node_runtime::make_channel<nh::Announcement>(kova::node_host::kAnnouncementCapacity);
    const auto stop = std::make_shared<nh::ServiceStop>();
    std::optional<kova::node_runtime::Receiver<nh::Announcement>> node_end(std::move(taken));
    if (!c.taken) node_end.reset();
    kova::phone_host::PhoneHooks hooks;
    nh::install_phone_speaking_hooks(hooks, [&lines, &stop] {
      return std::optional<nh::Announcer>(std::in_place, lines, stop);
    });
    ASSERT_TRUE(hooks.speak_ping_line) << c.name;
    ASSERT_TRUE(hooks.answering && hooks.answering->speak_recording_warning) << c.name;
    hooks.speak_ping_line();
    EXPECT_EQ(hooks.answering->speak_recording_warning(), c.answered) << c.name;
    std::vector<std::string> said;
    while (node_end) {
      std::optional<nh::Announcement> line = node_end->try_recv();
      if (!line) break;
      said.push_back(std::move(line->text));
    }
    EXPECT_EQ(said, c.said) << c.name;
  }
}

}  // namespace scene_telephone_test
