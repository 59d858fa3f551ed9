#include "kova/voice/listening_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace listening_runtime_test {

using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::ListeningEvent;
using kova::voice::ListeningRuntime;
namespace vt = kova::voice::testing;

constexpr std::string_view kCommand = "кова создай задачу купить хлеб на завтра";

// The chain over a fake 16 kHz microphone and the stand-in engines.
struct Chain {
  kova::testkit::TempDir dir;
  FakeAudioBackend fake{StreamConfig{16000, 1, SampleFormat::S16}, {}};
  kova::voice::DeviceCapturePort microphone{fake};
  kova::voice::PlaybackReference reference;
  kova::voice::EchoCanceller echo;
  std::unique_ptr<kova::voice::SileroVad> vad;
  std::unique_ptr<kova::voice::SherpaKws> kws;
  std::unique_ptr<kova::voice::SherpaStreamingAsr> asr;
  std::unique_ptr<ListeningRuntime> runtime;
  std::vector<ListeningEvent> events;
  std::uint64_t phase = 0;

  explicit Chain(std::string text = std::string(kCommand)) {
    for (const char* f :
         {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
      vt::write_bytes(dir.path() / f, "model");
    }
    vt::write_bytes(dir.path() / "standin.txt", "text=" + text + "\nkeyword=conversation.kova\n");
    vad = *kova::voice::SileroVad::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    kws = *kova::voice::SherpaKws::create({dir.path(),
                                           "k o v a @conversation.kova\ns t o p @interrupt.stop", 2,
                                           SPEECH_ENGINE_STANDIN});
    asr = *kova::voice::SherpaStreamingAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    runtime = std::make_unique<ListeningRuntime>(
        kova::voice::ListeningParts{.microphone = &microphone,
                                    .reference = &reference,
                                    .echo = &echo,
                                    .vad = vad.get(),
                                    .kws = kws.get(),
                                    .asr = asr.get(),
                                    .stands_alone = [](std::string_view) { return true; },
                                    .utc_offset_seconds = 3 * 3600},
        [] { return *kova::contracts::Timestamp::from_parts(1'800'000'000, 0); });
  }
  // One 10 ms frame, then a tick; the tick's code.
  std::uint8_t frame(bool speech) {
    std::vector<std::int16_t> samples(160, 0);
    if (speech) {
      for (auto& s : samples) {
        s = static_cast<std::int16_t>(
            9000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(phase++) / 16000));
      }
    }
    fake.feed(samples);
    const auto [code, detail] = runtime->tick();
    for (auto& e : runtime->take_events()) events.push_back(std::move(e));
    return code;
  }
  [[nodiscard]] std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& e : events) {
      if (e.code != 9) out.push_back(e.code);
    }
    return out;
  }
  [[nodiscard]] const ListeningEvent* find(int code) const {
    for (const auto& e : events) {
      if (e.code == code) return &e;
    }
    return nullptr;
  }
};

TEST(ListeningRuntime, HearsTheKeywordTheTextAndPlansTheCommand) {
  Chain chain;
  EXPECT_EQ(chain.runtime->tick().first, ListeningRuntime::kInactive);
  ASSERT_TRUE(chain.runtime->start());
  for (int i = 0; i < 20; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted) << i;
  for (int i = 0; i < 40; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted) << i;

  // The stand-in spots the keyword in every 100 ms of speech.
  EXPECT_GE(chain.runtime->counters().conversation_keywords, 1U);
  ASSERT_NE(chain.find(8), nullptr) << "hearing";
  EXPECT_EQ(chain.find(8)->value, 1) << "speech queued for recognition";
  ASSERT_NE(chain.find(11), nullptr) << "a partial text";
  const ListeningEvent* text = chain.find(6);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "создай задачу купить хлеб на завтра");
  const ListeningEvent* plan = chain.find(7);
  ASSERT_NE(plan, nullptr);
  ASSERT_TRUE(plan->plan);
  EXPECT_TRUE(std::holds_alternative<kova::core::PlannedCommand::CreateTask>(plan->plan->v));
  int loudest = 0;
  for (const auto& e : chain.events) {
    if (e.code == 9) loudest = std::max<int>(loudest, e.value);
  }
  EXPECT_EQ(loudest, 76) << "a sine of 9000: 20 log10(0.194) + 60 over 60";
}

TEST(ListeningRuntime, KeepsAtMost800MillisecondsOfPreRoll) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  EXPECT_EQ(chain.runtime->pre_roll_frames(), 30U);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  EXPECT_EQ(chain.runtime->pre_roll_frames(), 80U);
  // At the onset the pre-roll goes to the recogniser before the speech.
  const auto before = chain.runtime->counters().recognition_frames;
  ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted);
  EXPECT_EQ(chain.runtime->counters().recognition_frames - before, 81U);
  EXPECT_EQ(chain.runtime->pre_roll_frames(), 0U);
}

TEST(ListeningRuntime, StopsWithTheTickCodeOfWhatEndedIt) {
  {
    Chain chain;
    ASSERT_TRUE(chain.runtime->start());
    ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
    ASSERT_TRUE(chain.microphone.stop_device(1));
    EXPECT_EQ(chain.frame(false), 4) << "the microphone is not running";
    EXPECT_FALSE(chain.runtime->active());
    ASSERT_NE(chain.find(16), nullptr);
    EXPECT_EQ(chain.find(16)->value, 4);
    EXPECT_EQ(chain.runtime->tick().first, ListeningRuntime::kInactive);
  }
  {
    Chain chain;
    ASSERT_TRUE(chain.runtime->start());
    chain.fake.raise_input_error();
    EXPECT_EQ(chain.frame(false), 7) << "the device failed: 7 + kind 0";
    EXPECT_FALSE(chain.microphone.running());
  }
  {
    // More frames in one tick than the near-end bus holds overflow it.
    Chain chain;
    ASSERT_TRUE(chain.runtime->start());
    chain.fake.feed(std::vector<std::int16_t>(160 * 12, 0));
    EXPECT_EQ(chain.runtime->tick().first, ListeningRuntime::kCompleted);
    EXPECT_EQ(chain.runtime->counters().overflows, 4U);
    EXPECT_EQ(chain.runtime->counters().near_end_published, 8U);
  }
}

}  // namespace listening_runtime_test
