/*
 * Checks how spoken Russian volume commands turn into a level from 0 to 100. Two tables of cases
 * drive the tests: one for first_number, which picks digits out of a text, and one for
 * parse_volume, which takes the text plus the current level, if known. An empty result means that
 * the text sets no level, which differs from 0, the muted level.
 */
#include "kova/core/volume_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kova::core {
namespace {

constexpr std::optional<std::uint8_t> kUnknown = std::nullopt;

TEST(FirstNumberTest, ReadsAtMostThreeAsciiDigits) {
  struct Case {
    std::string_view text;
    // Three digits reach 999, more than eight bits hold, so this is wider than the levels below.
    std::optional<std::uint16_t> expected;
  };
  // Reading stops after the third digit, so "1000" gives 100, and a minus sign is skipped. Digits
  // outside ASCII count as no number.
  const Case cases[] = {
      {"громкость 30", 30},
      {"1000", 100},
      {"5.5", 5},
      {"-7", 7},
      {"999", 999},
      {"0", 0},
      {"007", 7},
      {"на 12 и 40", 12},
      {"громкость ٣٠", std::nullopt},
      {"", std::nullopt},
      {"без цифр", std::nullopt},
      {"１２", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(first_number(c.text), c.expected) << c.text;
}

TEST(ParseVolumeTest, ReadsTheTargetLevel) {
  struct Case {
    std::string_view text;
    // May exceed 100: from 200, one step down gives 185, which is then limited to 100.
    std::optional<std::uint8_t> current;
    std::optional<std::uint8_t> expected;
  };
  // A relative step is 15, held within 0 and 100, so 60 falls to 45 and 10 to 0. When both
  // directions occur, down wins: 50 becomes 35. A bare number without a volume word gives nothing.
  const Case cases[] = {
      // Mute comes first, also before a number.
      {"выключи звук", kUnknown, 0},
      {"без звука", kUnknown, 0},
      {"выключи звук на 50", kUnknown, 0},
      {"отключи звук", 70, 0},
      {"Выключи Звук", kUnknown, 0},
      // Numbers, limited to 100.
      {"громкость 30", kUnknown, 30},
      {"громкость 250", kUnknown, 100},
      {"громкость 1000", kUnknown, 100},
      {"Громкость 0", 50, 0},
      {"звук на 70 процентов", kUnknown, 70},
      // Number words: the first row of the table that the text contains.
      {"громкость на сорок пять", kUnknown, 40},
      {"громкость на половину", kUnknown, 50},
      {"громкость на максимум", kUnknown, 100},
      {"громкость на минимум", kUnknown, 0},
      {"громкость девяносто", kUnknown, 90},
      {"громкость ноль", kUnknown, 0},
      {"громкость десять", kUnknown, 10},
      {"громкость двадцать", kUnknown, 20},
      {"громкость тридцать", kUnknown, 30},
      {"громкость пятьдесят", kUnknown, 50},
      {"громкость шестьдесят", kUnknown, 60},
      {"громкость семьдесят", kUnknown, 70},
      // "восемьдесят" holds "семьдесят" and still reads as 80.
      {"громкость восемьдесят", kUnknown, 80},
      {"громкость сто", kUnknown, 100},
      {"ГРОМКОСТЬ ПЯТЬДЕСЯТ", kUnknown, 50},
      // A table word inside a longer word counts.
      {"просто сделай громче", kUnknown, 100},
      // Relative changes need the current level.
      {"сделай громче", 90, 100},
      {"сделай громче", 40, 55},
      {"сделай громче", 85, 100},
      {"сделай громче", 255, 100},
      {"сделай громче", kUnknown, std::nullopt},
      {"тише", 10, 0},
      {"тише", 60, 45},
      {"тише", 15, 0},
      {"тише", 200, 100},
      {"тише", kUnknown, std::nullopt},
      {"громче, нет, тише", 50, 35},
      // Not resolvable.
      {"звук", kUnknown, std::nullopt},
      {"звук", 50, std::nullopt},
      {"поставь 50", kUnknown, std::nullopt},
      {"выключи", kUnknown, std::nullopt},
      {"включи звук", kUnknown, std::nullopt},
      {"включи звук", 30, std::nullopt},
      {"", 30, std::nullopt},
  };
  for (const Case& c : cases) {
    // The level is widened to int because a std::uint8_t would print as a character; -1 marks an
    // unknown level.
    EXPECT_EQ(parse_volume(c.text, c.current), c.expected)
        << c.text << " current " << (c.current ? int{*c.current} : -1);
  }
}

}  // namespace
}  // namespace kova::core
