// The resident synthesiser: one engine for every reply of a bundle, fixed
// lines from the speech cache, and the shutdown that lets no user come back.
#include "kova/voice/host/resident_speech.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <thread>

#include "kova/core/spoken_report.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace resident_speech_test {

namespace fs = std::filesystem;
using kova::voice::SpeechChunk;
using kova::voice::SpeechError;
using kova::voice::host::ResidentSpeech;
using kova::voice::host::ResidentSpeechSlot;
namespace vt = kova::voice::testing;

// A voice bundle around the stand-in library that logs every engine call.
struct Bundle {
  kova::testkit::TempDir dir;
  fs::path folder() const { return dir.path() / "bundle"; }
  fs::path log() const { return dir.path() / "engine.log"; }
  Bundle() {
    fs::create_directories(folder());
    vt::voice_bundle(folder(), DUZADEZIR_STANDIN, "log=" + log().string() + "\n");
    fs::create_symlink(DUZADEZIR_STANDIN, folder() / kova::voice::kDuzadezirLibrary);
  }
  // Counts the lines of the log. If the engine was never called and no log exists, the stream does
  // not open, the loop does not run and the answer is 0.
  std::size_t engine_calls() const {
    std::ifstream in(log());
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
};

// Builds a cache file by hand: four letters, three 32-bit numbers, then the samples as 32-bit
// floats. A file for 1000 samples has 4 + 12 + 4000 = 4016 bytes.
std::string cache_file(const std::vector<float>& samples) {
  std::string out = "KSPC";
  const auto put = [&](std::uint32_t v) {
    // Writes the low byte first on any machine. 24000 is 0x5DC0 and becomes C0 5D 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(1);
  put(24000);
  put(static_cast<std::uint32_t>(samples.size()));
  // Stores the bits of the float, not its value turned into an integer: 0.25 is 0x3E800000 and is
  // written as 00 00 80 3E.
  for (const float s : samples) put(std::bit_cast<std::uint32_t>(s));
  return out;
}

TEST(ResidentSpeech, LendsOneSynthesiserPerBundleToOneUserAtATime) {
  Bundle bundle;
  ResidentSpeechSlot slot;
  std::uint64_t first = 0;
  {
    // The inner block ends this loan before the loop below asks again; while it lasts, the same
    // bundle is refused to a second user without waiting.
    auto speech = ResidentSpeech::acquire(bundle.folder(), slot);
    ASSERT_TRUE(speech);
    first = speech->serial();
    EXPECT_EQ(ResidentSpeech::acquire(bundle.folder(), slot).error(), SpeechError::EngineNotReady)
        << "a second user fails at once";
  }
  for (int reply = 0; reply < 2; ++reply) {
    auto speech = ResidentSpeech::acquire(bundle.folder(), slot);
    ASSERT_TRUE(speech);
    // An equal serial proves that it is the same synthesiser, not a new one built from the same
    // files.
    EXPECT_EQ(speech->serial(), first) << "reused for reply " << reply;
  }
  EXPECT_EQ(slot.built(), 1U);

  Bundle other;
  // The loan is a temporary and goes back at the end of this statement, so the next request finds
  // the slot free.
  EXPECT_EQ(ResidentSpeech::acquire(other.folder(), slot)->serial(), 2U)
      << "another bundle: made afresh";
  // The parent folder holds no voice files, so the making fails with a different error from that
  // of a busy slot.
  EXPECT_EQ(ResidentSpeech::acquire(other.dir.path(), slot).error(),
            SpeechError::EngineUnavailable);
  EXPECT_FALSE(slot.in_use()) << "a failed making gives the slot back";
}

TEST(ResidentSpeech, PlaysACachedFixedLineWithoutTheEngine) {
  Bundle bundle;
  ResidentSpeechSlot slot;
  auto speech = ResidentSpeech::acquire(bundle.folder(), slot);
  ASSERT_TRUE(speech);
  speech->open_cache(bundle.dir.path() / "data");
  ASSERT_TRUE(speech->has_cache());
  const std::string line = kova::core::closed_speech_lines().front().str();
  // Opened with the same folder, voice identity and sample rate as the speech's own cache, so
  // file_for names the file that synthesize will look for.
  const auto cache = kova::voice::SpeechCache::open(bundle.dir.path() / "data" / "speech-cache",
                                                    speech->synthesizer().voice_identity(), 24000);
  // The stream is a temporary and closes at the end of this statement, so the whole file is on
  // disk before the line is asked for.
  std::ofstream(cache->file_for(line), std::ios::binary)
      << cache_file(std::vector<float>(1000, 0.25F));

  std::vector<std::size_t> sizes;
  const auto sink = [&](SpeechChunk chunk) {
    sizes.push_back(chunk.samples.size());
    return true;
  };
  const auto cached = speech->synthesize(line, sink);
  ASSERT_TRUE(cached);
  // Cached samples come in chunks of 480, which is 20 ms at 24 kHz, and the rest follows unpadded:
  // 1000 = 480 + 480 + 40.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{480, 480, 40}));
  EXPECT_EQ(cached->samples, 1000U);
  EXPECT_EQ(bundle.engine_calls(), 0U);

  sizes.clear();
  ASSERT_TRUE(speech->synthesize(line + " ", sink));
  EXPECT_GT(bundle.engine_calls(), 0U) << "one more space is not the fixed line";

  speech->cancel()->store(true);
  // The cancel flag holds for a cached line too, although the engine has no part in it.
  EXPECT_EQ(speech->synthesize(line, sink).error(), SpeechError::Stopped);
}

TEST(ResidentSpeech, ShutdownCancelsTheUserAndAdmitsNoOneAfterwards) {
  Bundle bundle;
  ResidentSpeechSlot slot;
  auto speech = ResidentSpeech::acquire(bundle.folder(), slot);
  ASSERT_TRUE(speech);
  // The shutdown waits until the loan is back, so it needs a thread of its own; called here it
  // would wait for the very loan this thread holds.
  std::thread stopper([&] { slot.shutdown(); });
  while (!speech->cancel()->load()) std::this_thread::yield();
  EXPECT_TRUE(slot.in_use()) << "the shutdown waits for the user";
  { auto given_back = std::move(*speech); }
  stopper.join();
  EXPECT_FALSE(slot.in_use());
  // The answer is Stopped and not EngineNotReady: the slot is free again, but it is closed for
  // good.
  EXPECT_EQ(ResidentSpeech::acquire(bundle.folder(), slot).error(), SpeechError::Stopped);
  EXPECT_EQ(slot.built(), 1U) << "nothing was made after the shutdown";
}

// The process's own slot, shut down once for good: in a child process of its
// own, so that the other tests keep theirs.
TEST(ResidentSpeechDeathTest, TheDaemonsShutdownRaisesTheProcessFlagAndRefusesEveryLoan) {
  // In this style the child process starts the test program afresh and runs this test from its
  // beginning, so it does not inherit a copy of threads or locks in the middle of their work.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bundle bundle;
  // Each exit code names the step that failed, since the parent sees nothing of the child but its
  // code. Code 0 is reached only when every check has held.
  const auto check = [&] {
    if (kova::voice::host::resident_speech_shut_down()) std::_Exit(1);
    // The loan must not be kept in a variable: the shutdown on the next line waits for its user,
    // which would be this same thread.
    if (!ResidentSpeech::acquire(bundle.folder())) std::_Exit(2);  // given back at once
    kova::voice::host::shutdown_resident_speech();
    if (!kova::voice::host::resident_speech_shut_down()) std::_Exit(3);
    const auto after = ResidentSpeech::acquire(bundle.folder());
    if (after || after.error() != SpeechError::Stopped) std::_Exit(4);
    std::_Exit(0);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

}  // namespace resident_speech_test
