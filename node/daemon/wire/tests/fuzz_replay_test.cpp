// Replays the wire fuzz seed corpus through the fuzz target's checks. Files
// named client_* hold payloads a client may send, invalid_* payloads the
// daemon must refuse, node_* daemon envelopes that read back, lenient_*
// daemon envelopes that only the client's lenient reader takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_frame_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova/wire/client.h"
#include "kova/wire/envelope.h"
#include "kova_test_paths.h"

namespace kova::wire {
namespace {

TEST(WireFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_WIRE_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    const std::string& name = seed.name;
    SCOPED_TRACE(name);
    const std::string& payload = seed.bytes;
    EXPECT_EQ(fuzz::check_payload(payload), std::nullopt);
    if (name.starts_with("client_")) {
      EXPECT_TRUE(decode_client_frame(payload));
    }
    if (name.starts_with("invalid_")) {
      EXPECT_FALSE(decode_client_frame(payload));
    }
    if (name.starts_with("node_")) {
      EXPECT_TRUE(parse_node_envelope(payload));
    }
    if (name.starts_with("lenient_")) {
      EXPECT_FALSE(parse_node_envelope(payload));
      EXPECT_TRUE(decode_node_frame(payload));
    }
  }
}

}  // namespace
}  // namespace kova::wire
