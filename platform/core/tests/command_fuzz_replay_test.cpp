// Replays the fuzz seed corpus through the command planning checks, and
// plans long inputs that a slow matcher would not finish.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::core {
namespace {

TEST(CommandFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_CORE_FUZZ_CORPUS);
  std::size_t command_seeds = 0;
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    command_seeds += seed.name.starts_with("command_") ? 1 : 0;
    EXPECT_EQ(fuzz::check_command_input(seed.bytes), std::nullopt);
  }
  EXPECT_GE(command_seeds, 10U);
}

TEST(CommandFuzzCorpusReplay, LongInputsFinish) {
  // About 100 KB each: repeated phrases that every matcher searches for.
  const std::string_view runs[] = {
      "напомни через 15 минут позвонить ",
      "vpn не включи ",
      "на завтра в 10 ",
      "созвон до 14:00 на 2 часа ",
      "9 ",
      "перенеси всё ",
      "2026-01-01 в 9 ",
      "двадцать один ноль ноль ",
      "a",
      "не ",
      "через ",
      "İ",
      "кова ",
      "кова, ну ",
      "ну ",
      "vpnx ",
      // Padding that the time readers cut, and padding they cannot.
      " ",
      "\u3000",
      ".",
      ". ",
  };
  const LocalNow now = fuzz::command_fuzz_now("");
  for (const std::string_view run : runs) {
    std::string input;
    while (input.size() < 100'000) input.append(run);
    SCOPED_TRACE(run);
    for (const std::string_view opening : {"", "напомни ", "создай событие ", "таймер "}) {
      const PlannedCommand command = plan_command(std::string(opening) + input, now);
      EXPECT_EQ(fuzz::check_command(command, true), std::nullopt) << opening;
    }
    (void)is_incomplete_command(input);
  }
}

}  // namespace
}  // namespace kova::core
