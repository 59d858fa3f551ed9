// Replays the interpreter's fuzz seed corpus through the fuzz checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "script_fuzz_body.h"

namespace kova::skills {
namespace script_fuzz_replay_test {

TEST(ScriptFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_SKILLS_FUZZ_CORPUS);
  EXPECT_GE(seeds.size(), 12U);
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::check_script_input(seed.bytes), std::nullopt);
    // Each seed reaches the path its name gives: "bad_" seeds do not compile.
    script::Engine engine(script::kSkillLimits);
    EXPECT_EQ(engine.compile(seed.bytes).has_value(), !seed.name.starts_with("bad_"));
  }
}

TEST(ScriptFuzzCorpusReplay, TheSizeCheckCatchesAnOversizeValue) {
  script::Elements strings(2, script::Value(std::string(200, 'x')));
  EXPECT_TRUE(fuzz::script_fuzz_fits(script::Value(strings), script::kSkillLimits));
  EXPECT_FALSE(fuzz::script_fuzz_fits(script::Value(strings), script::kSelectionLimits));
}

}  // namespace script_fuzz_replay_test
}  // namespace kova::skills
