// Replays the wire fuzz seed corpus through the fuzz target's checks. Files
// named client_* hold payloads a client may send, invalid_* payloads the
// daemon must refuse, node_* daemon envelopes that read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client_frame_fuzz_body.h"
#include "kova/wire/envelope.h"

namespace kova::wire {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WireFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(KOVA_WIRE_FUZZ_CORPUS)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) {
    const std::string name = seed.filename().string();
    SCOPED_TRACE(name);
    const std::string payload = read_file(seed);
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
  }
}

}  // namespace
}  // namespace kova::wire
