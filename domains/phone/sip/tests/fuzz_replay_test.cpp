// Replays the fuzz seed corpus through the fuzz target's checks. A seed's
// name starts with the readers that must take it: a_ (action), t_
// (telemetry), c_ (contacts), s_ (store result), m_ (media offer);
// refused_ seeds no reader may take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "phone_bodies_fuzz_body.h"

namespace kova::phone_sip {
namespace {

TEST(PhoneBodiesFuzzCorpusReplay, EverySeedKeepsThePropertiesAndIsReadAsNamed) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_PHONE_BODIES_FUZZ_CORPUS);
  ASSERT_GE(seeds.size(), 30u);
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_bytes(seed.bytes), std::nullopt);
    const std::string taken = fuzz::accepted_by(seed.bytes);
    if (seed.name.starts_with("refused_")) {
      EXPECT_EQ(taken, "");
    } else {
      EXPECT_EQ(taken, seed.name.substr(0, 1));
    }
  }
}

}  // namespace
}  // namespace kova::phone_sip
