// Replays the fuzz seed corpus through the fuzz target's checks. Files named
// invalid_* hold datagrams the parser must refuse; valid_* ones it must read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "sip_message_fuzz_body.h"

namespace kova::sip {
namespace {

TEST(SipFuzzCorpusReplay, EverySeedKeepsTheRoundTripProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_SIP_FUZZ_CORPUS);
  ASSERT_GE(seeds.size(), 30u);
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_bytes(seed.bytes), std::nullopt);
    fuzz::detail::QuietLog quiet;
    if (seed.name.starts_with("invalid_")) {
      EXPECT_FALSE(parse_message(seed.bytes, &quiet).has_value());
    } else if (seed.name.starts_with("valid_")) {
      EXPECT_TRUE(parse_message(seed.bytes, &quiet).has_value());
    }
  }
}

}  // namespace
}  // namespace kova::sip
