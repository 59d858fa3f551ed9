// Replays the fuzz seed corpus through the fuzz target's checks. Files named
// invalid_* hold texts the parser must refuse; the others must parse alone or
// against the fuzz target's base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "url_fuzz_body.h"

namespace kova::url {
namespace {

TEST(UrlFuzzCorpusReplay, EverySeedKeepsTheRoundTripProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_URL_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_text(seed.bytes), std::nullopt);
    if (seed.name.starts_with("invalid_")) {
      EXPECT_FALSE(Url::parse(seed.bytes).has_value());
    }
  }
}

}  // namespace
}  // namespace kova::url
