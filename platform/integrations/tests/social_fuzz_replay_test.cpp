// Replays the social answer fuzz seed corpus through the fuzz target's check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "social_answer_fuzz_body.h"

namespace social_fuzz_replay_test {

TEST(SocialAnswerFuzzCorpusReplay, EverySeedKeepsTheReaderProperties) {
  const std::vector<kova::testkit::Seed> seeds =
      kova::testkit::read_corpus(KOVA_SOCIAL_FUZZ_CORPUS);
  ASSERT_GE(seeds.size(), 10U);
  for (const kova::testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(kova::integrations::social::fuzz::check_answer(seed.bytes), std::nullopt);
  }
}

}  // namespace social_fuzz_replay_test
