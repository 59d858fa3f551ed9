// The errand's media with a scripted recogniser, voice and answers: each
// missing part (or a stop) leaves the errand unprepared, the voice is given
// the design of the voice settings in the data folder, and a call that
// hangs up during the introduction still reports once, after the
// introduction went into the call, also on the real media thread; ending
// the session stops the line being synthesised at once.
#include "kova/node_voice/errand_media.h"

#include <gtest/gtest.h>

#include <thread>

#include "kova/core/spoken_report.h"
#include "kova/node_voice/telephone_session.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/host/voice_settings.h"

namespace errand_media_test {

namespace nv = kova::node_voice;
namespace tel = kova::voice::host::telephone;
using namespace std::chrono_literals;

class DeafListener final : public tel::CallListener {
 public:
  kova::media::near_end::SpeechDecision observe(std::span<const std::int16_t>) override {
    return {};
  }
  void reset_detector() override {}
  std::optional<std::string> transcribe(std::span<const std::int16_t>) override {
    return std::nullopt;
  }
};

// Says every line as 100 ms of a tone.
class ToneVoice final : public kova::voice::SpeechSynthesis {
 public:
  std::expected<kova::voice::SpeechSummary, kova::voice::SpeechError> synthesize_streaming(
      std::string_view text, const kova::voice::SpeechSink& sink) override {
    lines.emplace_back(text);
    kova::voice::SpeechChunk chunk{.samples = std::vector<float>(2400, 0.25F),
                                   .index = 0,
                                   .sample_rate = kova::voice::kSpeechSampleRate};
    if (!sink(std::move(chunk))) return std::unexpected(kova::voice::SpeechError::Stopped);
    return kova::voice::SpeechSummary{.chunks = 1, .samples = 2400, .sample_rate = 24'000};
  }
  std::vector<std::string> lines;
};

// A call that takes what is offered and ends after the first frames.
class HangingUpCall final : public tel::CallAudioLink {
 public:
  bool offer(std::vector<std::int16_t> samples) override {
    offered += samples.size();
    return true;
  }
  tel::CallFrame receive() override {
    if (offered == 0) return tel::NoFrame{};
    return tel::CallEnded{};
  }
  std::size_t offered = 0;
};

struct ErrandScript {
  bool models = true;
  bool voice = true;
  bool data = true;
  bool answers = true;
  bool stopped = false;
  kova::testkit::TempDir folder;
  std::shared_ptr<ToneVoice> tone = std::make_shared<ToneVoice>();
  std::vector<std::string> designs;  // given to the voice, in order
  std::vector<std::string> reports;
  std::vector<std::string> asked;  // missions the brain was asked about
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point now{};

  nv::ErrandMediaParts parts() {
    stop->store(stopped);
    return {.mission = "Узнать, работает ли аптека в субботу",
            .recognizer = [this]() -> std::unique_ptr<tel::TelephoneRecognizer> {
              if (!models) return nullptr;
              return std::make_unique<tel::TelephoneRecognizer>(std::make_unique<DeafListener>());
            },
            .speech = [this]() -> std::optional<nv::ErrandVoice> {
              if (!voice) return std::nullopt;
              return nv::ErrandVoice{.synth = tone,
                                     .stop = std::make_shared<std::atomic<bool>>(false),
                                     .design = [this](std::string instruct) {
                                       designs.push_back(std::move(instruct));
                                     }};
            },
            .data_dir = [this]() -> std::optional<std::filesystem::path> {
              if (!data) return std::nullopt;
              return folder.path();
            },
            .answers = [this](std::string_view mission, std::span<const kova::core::CallExchange>,
                              std::string_view) -> std::optional<std::string> {
              asked.emplace_back(mission);
              if (!answers) return std::nullopt;
              return "Добрый день. Подскажите, вы работаете в субботу?";
            },
            .report = [this](std::string line) { reports.push_back(std::move(line)); },
            .stop = stop,
            .timing = {.now = [this] { return now; },
                       .sleep = [this](std::chrono::milliseconds d) { now += d; }}};
  }
};

TEST(ErrandMedia, EveryPartIsNeededBeforeTheCall) {
  struct Case {
    const char* what;
    bool models, voice, data, answers, stopped;
    bool prepared;
    std::size_t brain_asked;
  };
  const Case cases[] = {
      {"all there", true, true, true, true, false, true, 1},
      {"no listening models", false, true, true, true, false, false, 0},
      {"no admitted voice", true, false, true, true, false, false, 0},
      {"no data folder", true, true, false, true, false, false, 0},
      {"no opening answer", true, true, true, false, false, false, 1},
      {"stopped before the brain is asked", true, true, true, true, true, false, 0},
  };
  for (const Case& c : cases) {
    ErrandScript script;
    script.models = c.models;
    script.voice = c.voice;
    script.data = c.data;
    script.answers = c.answers;
    script.stopped = c.stopped;
    std::optional<nv::PreparedCallMedia> media = nv::prepare_errand_media(script.parts());
    EXPECT_EQ(media.has_value(), c.prepared) << c.what;
    EXPECT_EQ(script.asked.size(), c.brain_asked) << c.what;
    if (media) {
      EXPECT_EQ(script.asked[0], "Узнать, работает ли аптека в субботу");
      media->release();
    }
    EXPECT_TRUE(script.reports.empty()) << c.what << ": nothing to report without a call";
  }
}

// The resident synthesiser keeps the design it last spoke with: the errand
// gives it the user's own before anything is said, the default design when
// the user chose none.
TEST(ErrandMedia, TheVoiceSpeaksTheDesignOfTheVoiceSettings) {
  namespace vh = kova::voice::host;
  struct Case {
    const char* what;
    std::optional<const char*> chosen;  // none: no voice settings stored
    const char* spoken;
  };
  const Case cases[] = {
      {"nothing chosen", std::nullopt, "male, young adult, low pitch, russian accent"},
      {"a whisper", "female, elderly, whisper", "female, elderly, whisper"},
      {"a deep voice", "male, middle-aged, very low pitch", "male, middle-aged, very low pitch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrandScript script;
    ASSERT_FALSE(script.folder.path().empty());
    if (c.chosen) {
      auto design = kova::contracts::voice::VoiceDesign::parse_instruct(*c.chosen);
      ASSERT_TRUE(design);
      vh::VoiceSettingsStore store = vh::VoiceSettingsStore::load(script.folder.path());
      ASSERT_TRUE(store.update(vh::VoiceSettings{.design = *design}));
    }
    std::optional<nv::PreparedCallMedia> media = nv::prepare_errand_media(script.parts());
    ASSERT_TRUE(media);
    EXPECT_EQ(script.designs, std::vector<std::string>{c.spoken});
    EXPECT_TRUE(script.tone->lines.empty()) << "nothing is said before the call";
    media->release();
  }
}

TEST(ErrandMedia, ACallThatEndsDuringTheIntroductionStillReportsOnce) {
  ErrandScript script;
  std::optional<nv::PreparedCallMedia> media = nv::prepare_errand_media(script.parts());
  ASSERT_TRUE(media);
  auto call = std::make_shared<HangingUpCall>();
  media->run({.call_id = "call-1", .audio = call});
  EXPECT_TRUE(script.reports.empty()) << "the report waits for the call's end";
  media->ended();
  media->ended();
  ASSERT_FALSE(script.tone->lines.empty());
  EXPECT_EQ(script.tone->lines[0], std::string(tel::kIntroduction));
  EXPECT_GT(call->offered, 0U) << "the introduction went into the call at 8 kHz";
  ASSERT_EQ(script.reports.size(), 1U);
  EXPECT_EQ(script.reports[0], kova::core::telephone_report(std::nullopt, false).str());
}

// The errand on the real media thread: a second errand while the first
// holds the lease gets no session; the first, once its call is up, runs
// the conversation and reports once.
TEST(ErrandMedia, AnErrandSessionOnTheMediaThreadReportsOnce) {
  ErrandScript script;
  std::atomic<bool> lease{false};
  std::vector<bool> leased_at_report;
  const auto maker = [&](const std::shared_ptr<std::atomic<bool>>& stop) {
    nv::TelephoneMediaPorts ports;
    ports.take_lease = [&lease] { return !lease.exchange(true); };
    ports.release_lease = [&lease] { lease.store(false); };
    ports.prepare = [&script, &lease, &leased_at_report, stop] {
      nv::ErrandMediaParts parts = script.parts();
      parts.stop = stop;
      parts.report = [&lease, &leased_at_report, report = parts.report](std::string line) {
        leased_at_report.push_back(lease.load());
        report(std::move(line));
      };
      return nv::prepare_errand_media(std::move(parts));
    };
    return ports;
  };
  const std::optional<std::string> mission = "Узнать, работает ли аптека в субботу";
  auto session = nv::prepare_telephone_session(mission, maker);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->limit(), nv::kErrandCallLimit);
  EXPECT_FALSE(nv::prepare_telephone_session(mission, maker)) << "the lease is held";

  auto call = std::make_shared<HangingUpCall>();
  ASSERT_TRUE(session->start({.call_id = "call-1", .audio = call}));
  while (!session->finished()) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(lease.load()) << "given back after the call";
  EXPECT_EQ(leased_at_report, std::vector<bool>{false}) << "the report comes after the lease";
  EXPECT_GT(call->offered, 0U);
  ASSERT_EQ(script.reports.size(), 1U);
  EXPECT_EQ(script.reports[0], kova::core::telephone_report(std::nullopt, false).str());
}

// Speaks until its stop flag rises, at most 3 s.
class EndlessVoice final : public kova::voice::SpeechSynthesis {
 public:
  std::expected<kova::voice::SpeechSummary, kova::voice::SpeechError> synthesize_streaming(
      std::string_view, const kova::voice::SpeechSink&) override {
    speaking.store(true);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!stop->load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    stopped_by_its_flag.store(stop->load());
    return std::unexpected(kova::voice::SpeechError::Stopped);
  }
  kova::voice::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> speaking{false};
  std::atomic<bool> stopped_by_its_flag{false};
};

// A call that takes what is offered and never hangs up.
class OpenCall final : public tel::CallAudioLink {
 public:
  bool offer(std::vector<std::int16_t>) override { return true; }
  tel::CallFrame receive() override { return tel::NoFrame{}; }
};

// Ending the session while a line is being synthesised raises the voice's
// own stop flag, so the line stops at once, not at its next chunk.
TEST(ErrandMedia, EndingTheSessionStopsTheLineBeingSpoken) {
  ErrandScript script;
  auto voice = std::make_shared<EndlessVoice>();
  const auto maker = [&](const std::shared_ptr<std::atomic<bool>>& stop) {
    nv::TelephoneMediaPorts ports;
    ports.take_lease = [] { return true; };
    ports.release_lease = [] {};
    ports.prepare = [&script, voice, stop, speech_stop = ports.speech_stop] {
      nv::ErrandMediaParts parts = script.parts();
      parts.stop = stop;
      parts.speech = [voice] { return nv::ErrandVoice{.synth = voice, .stop = voice->stop}; };
      parts.speech_stop = speech_stop;
      return nv::prepare_errand_media(std::move(parts));
    };
    return ports;
  };
  auto session = nv::prepare_telephone_session("Узнать, работает ли аптека в субботу", maker);
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->start({.call_id = "call-1", .audio = std::make_shared<OpenCall>()}));
  while (!voice->speaking.load()) std::this_thread::sleep_for(1ms);
  session->end();
  while (!session->finished()) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(voice->stopped_by_its_flag.load());
  ASSERT_EQ(script.reports.size(), 1U);
}

// Says every line as 10 ms of a tone, with a look at each line (counted
// from 1) as it begins.
class WatchedVoice final : public kova::voice::SpeechSynthesis {
 public:
  std::expected<kova::voice::SpeechSummary, kova::voice::SpeechError> synthesize_streaming(
      std::string_view, const kova::voice::SpeechSink& sink) override {
    ++lines;
    if (on_line) on_line(lines);
    kova::voice::SpeechChunk chunk{.samples = std::vector<float>(240, 0.25F),
                                   .index = 0,
                                   .sample_rate = kova::voice::kSpeechSampleRate};
    if (!sink(std::move(chunk))) return std::unexpected(kova::voice::SpeechError::Stopped);
    return kova::voice::SpeechSummary{.chunks = 1, .samples = 240, .sample_rate = 24'000};
  }
  std::function<void(std::size_t)> on_line;
  kova::voice::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  std::size_t lines = 0;
};

// The session's end reaches the voice's own flag only while a line is
// spoken; before the call, while the answer is awaited and after the call
// only the session's flag rises.
TEST(ErrandMedia, TheSessionsEndRaisesTheVoicesFlagOnlyWhileALineIsSpoken) {
  enum class Moment : std::uint8_t { BeforeTheCall, OpeningLine, AwaitingTheAnswer, AfterTheCall };
  struct Case {
    const char* what;
    Moment moment;
    bool voice_flag;
  };
  const Case cases[] = {
      {"prepared, before the call", Moment::BeforeTheCall, false},
      {"while the opening line is spoken", Moment::OpeningLine, true},
      {"while the answer is awaited", Moment::AwaitingTheAnswer, false},
      {"after the call", Moment::AfterTheCall, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrandScript script;
    auto voice = std::make_shared<WatchedVoice>();
    auto speech_stop = std::make_shared<nv::CallSpeechStop>();
    std::optional<bool> raised;  // the voice's flag just after the end
    const auto end_session = [&] {
      script.stop->store(true);
      speech_stop->raise();
      raised = voice->stop->load();
    };
    nv::ErrandMediaParts parts = script.parts();
    parts.speech = [voice] { return nv::ErrandVoice{.synth = voice, .stop = voice->stop}; };
    parts.speech_stop = speech_stop;
    if (c.moment == Moment::OpeningLine) {
      voice->on_line = [&](std::size_t line) {
        if (line == 2) end_session();
      };
    }
    // The call's output drains in real time; the wait for an answer passes
    // on the script's clock alone.
    parts.timing.sleep = [&](std::chrono::milliseconds step) {
      script.now += step;
      if (step != tel::kListenPoll) {
        std::this_thread::sleep_for(step);
      } else if (c.moment == Moment::AwaitingTheAnswer && !raised) {
        end_session();
      }
    };
    std::optional<nv::PreparedCallMedia> media = nv::prepare_errand_media(std::move(parts));
    ASSERT_TRUE(media);
    if (c.moment == Moment::BeforeTheCall) {
      end_session();
      media->release();
    } else {
      media->run({.call_id = "call-1", .audio = std::make_shared<OpenCall>()});
      if (c.moment == Moment::AfterTheCall) end_session();
      media->ended();
      EXPECT_GE(voice->lines, 2U) << "the introduction and the opening line were said";
    }
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(*raised, c.voice_flag);
  }
}

}  // namespace errand_media_test
