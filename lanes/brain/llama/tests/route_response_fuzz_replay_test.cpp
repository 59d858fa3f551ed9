// Replays the route response fuzz seed corpus through the checks of the
// fuzz target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "route_response_fuzz_body.h"

namespace route_response_fuzz_replay_test {

using namespace kova;

TEST(RouteResponseFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_ROUTE_FUZZ_CORPUS);
  EXPECT_GE(seeds.size(), 5U);
  std::size_t accepted = 0;
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(llama::ryx::fuzz::check_route_response(seed.bytes), std::nullopt);
    accepted +=
        llama::ryx::decode_route_response(seed.bytes, llama::ryx::fuzz::fuzz_request()).has_value()
            ? 1
            : 0;
  }
  // Seeds that pass every rule, so that the read-back property is not kept vacuously.
  EXPECT_GE(accepted, 3U);
}

}  // namespace route_response_fuzz_replay_test
