// Replays the fuzz seed corpus through the fuzz target's checks. Files named
// invalid_* hold texts the reader must refuse; the others must be accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kova/json/value.h"
#include "text_reader_fuzz_body.h"

namespace kova::json {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpusReplay, EverySeedKeepsTheReadingProperties) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(KOVA_JSON_FUZZ_CORPUS)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) {
    const std::string name = seed.filename().string();
    SCOPED_TRACE(name);
    const std::string text = read_file(seed);
    EXPECT_EQ(fuzz::check_text(text), std::nullopt);
    const bool refused = name.starts_with("invalid_");
    const auto parsed = parse_json(text);
    EXPECT_EQ(parsed.has_value(), !refused) << (parsed ? "" : parsed.error().text());
  }
}

}  // namespace
}  // namespace kova::json
