// Replays the relay records fuzz corpus through the fuzz target's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "relay_records_fuzz_body.h"

namespace kova::relay {
namespace {

TEST(RelayFuzzCorpusReplay, EverySeedKeepsTheRecordProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_RELAY_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  int read_as_something = 0;
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_text(seed.bytes), std::nullopt);
    if (json::from_text<Command>(seed.bytes) || json::from_text<Action>(seed.bytes) ||
        json::from_text<PairCode>(seed.bytes) || json::from_text<Directory>(seed.bytes) ||
        read_pins(seed.bytes) || json::from_text<SignedRequest>(seed.bytes)) {
      ++read_as_something;
    }
  }
  // The corpus holds records that read, not only refusals.
  EXPECT_GE(read_as_something, 8);
}

}  // namespace
}  // namespace kova::relay
