// Replays the note fuzz seed corpus through the fuzz target's checks. Files
// named draft_* are notes that read as drafts, invalid_* notes that do not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "social_note_fuzz_body.h"

namespace fuzz_replay_test {

TEST(SocialNoteFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<kova::testkit::Seed> seeds =
      kova::testkit::read_corpus(KOVA_SOCIAL_NOTE_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const kova::testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(kova::social::fuzz::check_note(seed.bytes), std::nullopt);
    const std::size_t split = seed.bytes.find('\n');
    const auto draft = kova::social::Draft::from_note(seed.bytes.substr(0, split),
                                                      seed.bytes.substr(split + 1), 1);
    if (seed.name.starts_with("draft_")) {
      EXPECT_TRUE(draft.has_value());
    }
    if (seed.name.starts_with("invalid_")) {
      EXPECT_FALSE(draft.has_value());
    }
  }
}

}  // namespace fuzz_replay_test
