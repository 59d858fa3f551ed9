/*
 * Checks the recogniser that pairs a streaming model with an optional final model for whole
 * utterances. In a final turn accept collects frames, finish_utterance hands them to a worker, and
 * the result comes later through poll_egress; in other turns the streaming model answers. The
 * tests also pin the limits on utterance length, on mixing sessions and on utterances in flight,
 * and check that abandoned work brings no late result.
 */
#include "kova/voice/sherpa_asr.h"

#include <gtest/gtest.h>

#include <thread>

#include "kova/testkit/temp_dir.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace sherpa_asr_test {

using kova::voice::RecognisedText;
using kova::voice::RecognitionDropped;
using kova::voice::RecognitionError;
using kova::voice::RecognitionOutcome;
using kova::voice::SherpaAsr;
namespace vt = kova::voice::testing;

// A streaming model folder with a "final-asr" folder beside it.
struct FinalModels {
  kova::testkit::TempDir dir;
  // The two folders get different texts, "да" for streaming and by default "купить хлеб" for
  // final, so an answer shows which recogniser gave it. With complete false only the final encoder
  // is left out.
  explicit FinalModels(std::string fixture = "final=купить хлеб\n", bool complete = true) {
    for (const char* f : {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
      vt::write_bytes(dir.path() / f, "model");
    }
    vt::write_bytes(dir.path() / "standin.txt", "text=да\n");
    std::filesystem::create_directory(dir.path() / "final-asr");
    for (const char* f : {"decoder.onnx", "joiner.onnx", "tokens.txt"}) {
      vt::write_bytes(dir.path() / "final-asr" / f, "model");
    }
    if (complete) vt::write_bytes(dir.path() / "final-asr" / "encoder.int8.onnx", "model");
    vt::write_bytes(dir.path() / "final-asr" / "standin.txt", fixture);
  }
  std::unique_ptr<SherpaAsr> make() {
    auto asr = SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    EXPECT_TRUE(asr);
    return asr ? std::move(*asr) : nullptr;
  }
};

kova::media::AudioFrame loud(std::uint64_t sequence, std::uint32_t rate = 16000) {
  return {std::vector<std::int16_t>(160, 8000), sequence, 0, rate, 1};
}

// Speaks one utterance of `frames` loud frames.
void utterance(SherpaAsr& asr, std::uint64_t session, std::uint64_t first, int frames = 10) {
  for (int i = 0; i < frames; ++i) ASSERT_TRUE(asr.accept(loud(first + i), session));
  asr.finish_utterance();
}

// The worker finishes in its own time, so this polls until the limit. None is a useful result too:
// the drop and cancel checks wait to see that nothing comes.
std::optional<RecognitionOutcome> wait_outcome(SherpaAsr& asr, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (auto outcome = asr.poll_egress()) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

TEST(SherpaAsr, RecognisesWholeUtterancesOnTheWorker) {
  FinalModels models;
  auto asr = models.make();
  ASSERT_TRUE(asr && asr->has_final());
  asr->begin_turn(true);
  EXPECT_EQ(asr->accept(loud(1, 44100), 3).error(), RecognitionError::Format);
  utterance(*asr, 3, 21);
  EXPECT_EQ(wait_outcome(*asr, std::chrono::seconds(3)),
            RecognitionOutcome(RecognisedText{"купить хлеб", 3, 21, 30}));
  EXPECT_EQ(asr->in_flight(), 0U);

  // Outside final mode the streaming recogniser answers.
  asr->begin_turn(false);
  utterance(*asr, 3, 40);
  // The streaming answer is ready once finish_utterance returns, so one poll without waiting is
  // enough.
  EXPECT_EQ(asr->poll_egress(), RecognitionOutcome(RecognisedText{"да", 3, 40, 49}));
  EXPECT_EQ(asr->accept(loud(1, 44100), 3).error(), RecognitionError::Format);
}

TEST(SherpaAsr, RefusesUtterancesPast400000SamplesOrOfAnotherSession) {
  FinalModels models;
  auto asr = models.make();
  ASSERT_TRUE(asr);
  asr->begin_turn(true);
  // 2500 frames of 160 samples are exactly 400,000, or 25 s, and are still accepted.
  for (int i = 0; i < 2500; ++i) ASSERT_TRUE(asr->accept(loud(i + 1), 5)) << i;
  EXPECT_EQ(asr->accept(loud(2501), 5).error(), RecognitionError::Format) << "400,160 samples";
  asr->finish_utterance();
  EXPECT_EQ(asr->in_flight(), 0U) << "the utterance was abandoned";
  ASSERT_TRUE(asr->accept(loud(1), 5));
  EXPECT_EQ(asr->accept(loud(2), 6).error(), RecognitionError::Format) << "another session";
}

TEST(SherpaAsr, AThirdUtteranceInFlightIsDroppedOnceAndAbandonsTheOthers) {
  FinalModels models("final=купить хлеб\nfinal_delay_ms=300\n");
  auto asr = models.make();
  ASSERT_TRUE(asr);
  asr->begin_turn(true);
  utterance(*asr, 1, 1);
  utterance(*asr, 1, 11);
  // The 300 ms delay keeps the worker busy with the first utterance, so both still count when the
  // third arrives.
  EXPECT_EQ(asr->in_flight(), 2U);
  utterance(*asr, 1, 21);
  EXPECT_EQ(asr->poll_egress(), RecognitionOutcome(RecognitionDropped{}));
  // 900 ms cover both decodes at 300 ms each, so a late result would be seen.
  EXPECT_EQ(wait_outcome(*asr, std::chrono::milliseconds(900)), std::nullopt)
      << "the two abandoned utterances never come back";

  // Cancelled while the worker decodes: its result is never returned.
  utterance(*asr, 1, 31);
  ASSERT_TRUE(asr->cancel(1));
  EXPECT_EQ(wait_outcome(*asr, std::chrono::milliseconds(600)), std::nullopt);
}

TEST(SherpaAsr, TranscribesAWholeCallUtterance) {
  FinalModels models;
  auto asr = models.make();
  ASSERT_TRUE(asr);
  // Call audio goes through the streaming model even with a final one present, hence "да".
  EXPECT_EQ(asr->transcribe_call(std::vector<std::int16_t>(16000, 8000)), "да");
  EXPECT_EQ(asr->transcribe_call({}), std::nullopt) << "a second of silence recognises nothing";
  // The stream starts over: an utterance in progress is gone.
  ASSERT_TRUE(asr->accept(loud(1), 2));
  EXPECT_EQ(asr->transcribe_call(std::vector<std::int16_t>(320, 0)), std::nullopt);
  // Nothing is left to finish, because transcribe_call cleared the frame accepted before it.
  asr->finish_utterance();
  EXPECT_EQ(asr->poll_egress(), std::nullopt);
}

TEST(SherpaAsr, AFinalFolderMustBeComplete) {
  FinalModels incomplete("final=x\n", false);
  // A final folder that exists but lacks its encoder is an error, not a quiet fall back to
  // streaming; removing the whole folder is what gives streaming alone.
  EXPECT_EQ(SherpaAsr::create({incomplete.dir.path(), 2, SPEECH_ENGINE_STANDIN}).error(),
            RecognitionError::Model);
  std::filesystem::remove_all(incomplete.dir.path() / "final-asr");
  auto streaming_only = SherpaAsr::create({incomplete.dir.path(), 2, SPEECH_ENGINE_STANDIN});
  ASSERT_TRUE(streaming_only);
  EXPECT_FALSE((*streaming_only)->has_final());
}

}  // namespace sherpa_asr_test
