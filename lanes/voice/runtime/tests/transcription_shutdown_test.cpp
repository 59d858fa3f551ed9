// Shutting final recognition down is once per process: this suite runs in
// its own process (ctest runs each suite alone) and last in the executable.
#include <gtest/gtest.h>

#include <thread>

#include "kova/testkit/temp_dir.h"
#include "kova/voice/sherpa_asr.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace transcription_shutdown_test {

namespace vt = kova::voice::testing;

TEST(TranscriptionShutdown, WaitsForEveryWorkerAndRefusesNewOnes) {
  kova::testkit::TempDir dir;
  for (const char* f : {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
    vt::write_bytes(dir.path() / f, "model");
  }
  std::filesystem::create_directory(dir.path() / "final-asr");
  for (const char* f : {"encoder.int8.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"}) {
    vt::write_bytes(dir.path() / "final-asr" / f, "model");
  }
  vt::write_bytes(dir.path() / "final-asr" / "standin.txt", "final=да\nfinal_delay_ms=200\n");
  {
    auto asr = kova::voice::SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    ASSERT_TRUE(asr);
    EXPECT_GE(kova::voice::transcription::active_final_workers(), 1U);
    (*asr)->begin_turn(true);
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE((*asr)->accept({std::vector<std::int16_t>(160, 8000), 1U + i, 0, 16000, 1}, 1));
    }
    (*asr)->finish_utterance();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }  // released while its worker decodes
  // One still held: its worker ends at the shutdown, and what it is handed
  // afterwards comes back as Dropped.
  auto kept = kova::voice::SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
  ASSERT_TRUE(kept);
  kova::voice::transcription::shutdown_final_asr();
  EXPECT_EQ(kova::voice::transcription::active_final_workers(), 0U);
  (*kept)->begin_turn(true);
  ASSERT_TRUE((*kept)->accept({std::vector<std::int16_t>(160, 8000), 1, 0, 16000, 1}, 1));
  (*kept)->finish_utterance();
  const auto after = (*kept)->poll_egress();
  ASSERT_TRUE(after) << "a submission to a worker that is gone is reported";
  EXPECT_TRUE(std::holds_alternative<kova::voice::RecognitionDropped>(*after));
  EXPECT_EQ((*kept)->in_flight(), 0U);
  kept->reset();
  EXPECT_TRUE(kova::voice::transcription::final_asr_stopping());
  EXPECT_EQ(kova::voice::SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN}).error(),
            kova::voice::RecognitionError::Model);
  std::filesystem::remove_all(dir.path() / "final-asr");
  EXPECT_TRUE(kova::voice::SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN}))
      << "the streaming recogniser keeps working";
}

}  // namespace transcription_shutdown_test
