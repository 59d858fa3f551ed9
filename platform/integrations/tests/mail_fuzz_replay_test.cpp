// Replays the mail reader's fuzz seed corpora through the fuzz targets'
// checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "mail_fuzz_body.h"

namespace mail_fuzz_replay_test {

namespace testkit = kova::testkit;
namespace fuzz = kova::integrations::mail::fuzz;

TEST(ImapFuzzCorpusReplay, EverySeedKeepsTheSessionProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_IMAP_FUZZ_CORPUS);
  // With an empty corpus the loop would check nothing and the test would still pass.
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    // An empty optional means the seed keeps the properties. EXPECT goes on after a failure, so
    // one run names every seed that breaks them.
    EXPECT_EQ(fuzz::check_session(seed.bytes), std::nullopt);
  }
}

TEST(MimeFuzzCorpusReplay, EverySeedKeepsTheTextProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_MIME_FUZZ_CORPUS);
  // Guards against a corpus path that yields no seeds, as above.
  ASSERT_FALSE(seeds.empty());
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_message(seed.bytes), std::nullopt);
  }
}

}  // namespace mail_fuzz_replay_test
