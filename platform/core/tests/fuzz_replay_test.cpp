// Replays the wake-word and voice-session fuzz seed corpus through the fuzz
// target's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "wake_voice_fuzz_body.h"

namespace kova::core {
namespace {

TEST(WakeVoiceFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_CORE_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_input(seed.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace kova::core
