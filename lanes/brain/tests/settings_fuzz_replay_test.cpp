// Replays the settings fuzz seed corpus through the checks of the fuzz target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "settings_fuzz_body.h"

namespace settings_fuzz_replay_test {

using namespace kova;

TEST(SettingsFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_SETTINGS_FUZZ_CORPUS);
  EXPECT_GE(seeds.size(), 10U);
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(brain::fuzz::check_settings_input(seed.bytes), std::nullopt);
  }
}

TEST(SettingsFuzzCorpusReplay, AcceptedSeedsAreAccepted) {
  // The seeds that must read: a changed reader that refused them all would
  // keep the round-trip property vacuously.
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_SETTINGS_FUZZ_CORPUS);
  std::size_t read = 0;
  for (const testkit::Seed& seed : seeds) {
    read += voice::host::read_voice_settings(seed.bytes).has_value() ? 1 : 0;
    read += brain::read_brain_settings(seed.bytes).has_value() ? 1 : 0;
    read += brain::user_profile::read(seed.bytes).has_value() ? 1 : 0;
    read += brain::vision_settings::read(seed.bytes).has_value() ? 1 : 0;
    read += brain::persona_weights::read(seed.bytes).has_value() ? 1 : 0;
    read += presence::parse_settings(seed.bytes).has_value() ? 1 : 0;
  }
  EXPECT_GE(read, 9U);
}

}  // namespace settings_fuzz_replay_test
