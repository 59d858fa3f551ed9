// Replays the payload fuzz seed corpus through the fuzz target's checks.
// Files named dota_* and cs2_* are payloads their game accepts, invalid_*
// payloads both refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsi_payload_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace fuzz_replay_test {

using namespace kova::games;

TEST(GsiPayloadFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<kova::testkit::Seed> seeds =
      kova::testkit::read_corpus(KOVA_GSI_PAYLOAD_CORPUS);
  ASSERT_FALSE(seeds.empty());
  const GsiSessionToken token = GsiSessionToken::from_text("tok");
  for (const kova::testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_payload(seed.bytes), std::nullopt);
    const auto dota = dota::parse_payload(GsiGame::Dota2, token, seed.bytes, 65536);
    const auto cs2 = dota::parse_payload(GsiGame::Cs2, token, seed.bytes, 65536);
    if (seed.name.starts_with("dota_")) {
      EXPECT_TRUE(dota);
    }
    if (seed.name.starts_with("cs2_")) {
      EXPECT_TRUE(cs2);
    }
    if (seed.name.starts_with("invalid_")) {
      EXPECT_FALSE(dota || cs2);
    }
  }
}

}  // namespace fuzz_replay_test
