// Replays the web page and documents fuzz seed corpora through the fuzz
// targets' checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "web_page_fuzz_body.h"

namespace web_fuzz_replay_test {

namespace testkit = kova::testkit;

TEST(WebPageFuzzCorpusReplay, EverySeedKeepsTheReaderProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_WEB_PAGE_FUZZ_CORPUS);
  // With no seeds the loop below would run zero times and the test would pass without checking
  // anything, so an empty corpus ends it here.
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    // The check is given only the bytes, so the trace is what puts the seed's name into a failure
    // message.
    SCOPED_TRACE(seed.name);
    // A null result means no property was broken; a failing seed is reported and the remaining
    // ones still run.
    EXPECT_EQ(kova::integrations::web::fuzz::check_page(seed.bytes), std::nullopt);
  }
}

TEST(DocumentsFuzzCorpusReplay, EverySeedKeepsTheExtractionProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_DOCUMENTS_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(kova::integrations::documents::fuzz::check_document(seed.bytes), std::nullopt);
  }
}

}  // namespace web_fuzz_replay_test
