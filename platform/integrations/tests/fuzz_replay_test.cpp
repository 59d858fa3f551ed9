// Replays the pairing answers fuzz seed corpus through the fuzz target's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "pairing_answers_fuzz_body.h"

namespace kova::integrations::pairing {
namespace {

TEST(PairingFuzzCorpusReplay, EverySeedKeepsTheReaderProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_PAIRING_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_answer(seed.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace kova::integrations::pairing
