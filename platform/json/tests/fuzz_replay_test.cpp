// Replays the fuzz seed corpus through the fuzz target's checks. Files named
// invalid_* hold texts the reader must refuse; the others must be accepted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/json/value.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "text_reader_fuzz_body.h"

namespace kova::json {
namespace {

TEST(FuzzCorpusReplay, EverySeedKeepsTheReadingProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_JSON_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    const std::string& name = seed.name;
    SCOPED_TRACE(name);
    const std::string& text = seed.bytes;
    EXPECT_EQ(fuzz::check_text(text), std::nullopt);
    const bool refused = name.starts_with("invalid_");
    const auto parsed = parse_json(text);
    EXPECT_EQ(parsed.has_value(), !refused) << (parsed ? "" : parsed.error().text());
  }
}

}  // namespace
}  // namespace kova::json
