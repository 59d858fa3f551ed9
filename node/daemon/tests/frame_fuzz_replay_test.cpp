// Replays the frame decoder's fuzz seed corpus through the fuzz target's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_decoder_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::daemon {
namespace {

TEST(FrameFuzzCorpusReplay, EverySeedKeepsTheDecodingProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_FRAME_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_stream(seed.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace kova::daemon
