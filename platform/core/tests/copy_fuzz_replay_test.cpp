// Replays the fuzz seed corpus through the checks of the model-answer,
// setting and recall readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::core {
namespace copy_fuzz_replay_test {

TEST(CopyFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_CORE_FUZZ_CORPUS);
  std::size_t copy_seeds = 0;
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    copy_seeds += seed.name.starts_with("copy_") ? 1 : 0;
    EXPECT_EQ(fuzz::check_copy_input(seed.bytes), std::nullopt);
  }
  EXPECT_GE(copy_seeds, 8U);
}

TEST(CopyFuzzCorpusReplay, TheChecksCatchABrokenAnswer) {
  // Each seed must reach the path it is for.
  const browser::PageSnapshot& page = fuzz::copy_fuzz_page();
  EXPECT_TRUE(browser::validate(page, R"({"kind":"result","evidence":"погода"})").has_value());
  EXPECT_TRUE(browser::validate(page, R"({"kind":"action","candidate":2})").has_value());
  EXPECT_FALSE(fuzz::stands_on_page(page, "ОтправитьПоиск"));
  EXPECT_TRUE(fuzz::stands_on_page(page, "https://example.org/form"));
}

}  // namespace copy_fuzz_replay_test
}  // namespace kova::core
