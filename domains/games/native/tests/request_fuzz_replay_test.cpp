// Replays the request fuzz seed corpus through the fuzz target's checks.
// Files named valid_* are requests the reader takes, refused_* ones it
// refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsi_request_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace request_fuzz_replay_test {

TEST(GsiRequestFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<kova::testkit::Seed> seeds =
      kova::testkit::read_corpus(KOVA_GSI_REQUEST_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const kova::testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(kova::games_native::fuzz::check_request(seed.bytes), std::nullopt);
    const bool read = kova::games_native::fuzz::read_over_pair(seed.bytes, {}).has_value();
    if (seed.name.starts_with("valid_")) {
      EXPECT_TRUE(read);
    }
    if (seed.name.starts_with("refused_")) {
      EXPECT_FALSE(read);
    }
  }
}

}  // namespace request_fuzz_replay_test
