// Replays the brain stream fuzz seed corpus through the checks of the fuzz
// target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brain_stream_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace brain_stream_fuzz_replay_test {

using namespace kova;

TEST(BrainStreamFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_BRAIN_FUZZ_CORPUS);
  EXPECT_GE(seeds.size(), 5U);
  std::size_t with_pieces = 0;
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(llama::fuzz::check_stream_input(seed.bytes), std::nullopt);
    std::size_t pieces = 0;
    llama::AnswerExtractor extractor(64, [&](std::string_view) { ++pieces; });
    extractor.feed(std::string_view(seed.bytes).substr(1));
    with_pieces += pieces > 0 ? 1 : 0;
  }
  // Seeds that yield answer text, so that the limit property is not kept vacuously.
  EXPECT_GE(with_pieces, 3U);
}

}  // namespace brain_stream_fuzz_replay_test
