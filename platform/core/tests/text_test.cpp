#include "kova/core/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/utf8.h"

namespace kova::core {
namespace {

TEST(ToLower, UsesTheFullUnicodeMapping) {
  EXPECT_EQ(to_lower("Кова, ПОСТАВЬ Таймер"), "кова, поставь таймер");
  EXPECT_EQ(to_lower("ЁЖ Straße ΣΑΣ"), "ёж straße σας");
  // U+0130 lower-cases to two characters: "i" and a combining dot.
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(to_lower("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");  // Deseret, outside the BMP
  EXPECT_EQ(to_lower("A\xFF"), "a\xEF\xBF\xBD");                // ill-formed byte: U+FFFD
  EXPECT_EQ(to_lower(""), "");
  // The whole basic Cyrillic block, punctuation and quotation marks.
  EXPECT_EQ(to_lower("ЀЁЂЏАЯаяѐџ «Кова» — Ok\u00A0!"), "ѐёђџаяаяѐџ «кова» — ok\u00A0!");
  EXPECT_EQ(to_lower("Ѣ ЯБЛОКО"), "ѣ яблоко");  // a character past the block
}

TEST(ToLower, TheQuickPathAgreesWithIcu) {
  // A character past the quick table sends the whole text through ICU.
  std::string text;
  for (char32_t c = 0x20; c < 0x7F; ++c) base::utf8::append(text, c);
  for (char32_t c = 0x400; c < 0x460; ++c) base::utf8::append(text, c);
  text += "\u00AB\u00BB\u00A0\u2014";
  EXPECT_EQ(to_lower(text) + "\u0463", to_lower(text + "\u0462"));
  EXPECT_EQ(to_lower("ЯБЛОКО Ѣ"), "яблоко ѣ");
  EXPECT_EQ(to_lower("Ѐ"), "ѐ");
  EXPECT_EQ(to_lower("Ї"), "ї");
}

TEST(ToLowerWithoutYo, ReadsYoAsYe) {
  EXPECT_EQ(to_lower_without_yo("Ёлка и ёж, ЁЁ"), "елка и еж, ее");
  EXPECT_EQ(to_lower_without_yo("Ее"), "ее");
}

TEST(ToUpper, UsesTheFullUnicodeMapping) {
  EXPECT_EQ(to_upper("сохранил в память"), "СОХРАНИЛ В ПАМЯТЬ");
  EXPECT_EQ(to_upper("ёж straße"), "ЁЖ STRASSE");  // "ß" grows to two letters
  EXPECT_EQ(to_upper("\xF0\x90\x90\xA8"), "\xF0\x90\x90\x80");
  EXPECT_EQ(to_upper(""), "");
}

TEST(CharCount, CountsScalarValues) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("кова"), 4u);
  EXPECT_EQ(char_count("a\xF0\x9F\x98\x80"), 2u);
}

TEST(IsAlphanumeric, CoversAsciiAndUnicodeLettersAndNumbers) {
  EXPECT_TRUE(is_alphanumeric(U'a'));
  EXPECT_TRUE(is_alphanumeric(U'Z'));
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'ё'));
  EXPECT_TRUE(is_alphanumeric(U'\u0663'));  // Arabic-Indic digit three
  EXPECT_TRUE(is_alphanumeric(U'\u2167'));  // Roman numeral eight (Nl)
  EXPECT_FALSE(is_alphanumeric(U'_'));
  EXPECT_FALSE(is_alphanumeric(U','));
  EXPECT_FALSE(is_alphanumeric(U'\u00A0'));
  EXPECT_FALSE(is_alphanumeric(U'\U0001F600'));
}

TEST(SplitWords, SplitsAtUnicodeWhiteSpace) {
  EXPECT_EQ(split_words("  поставь\u00A0таймер\t на 5,минут "),
            (std::vector<std::string_view>{"поставь", "таймер", "на", "5,минут"}));
  EXPECT_TRUE(split_words(" \u3000 ").empty());
  EXPECT_TRUE(split_words("").empty());
}

TEST(ContainsWord, NeedsNoAlphanumericNeighbour) {
  struct Case {
    std::string_view text;
    std::string_view word;
    bool found;
  };
  const Case cases[] = {
      {"включи впн", "впн", true},
      {"впндок", "впн", false},
      {"впн, пожалуйста", "впн", true},
      {"через vpn", "vpn", true},
      {"мойвпн и впн", "впн", true},  // the second occurrence counts
      {"впн2", "впн", false},
      {"_впн_", "впн", true},  // '_' is not alphanumeric
      {"", "впн", false},
      {"впн", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contains_word(c.text, c.word), c.found) << c.text << " / " << c.word;
  }
}

TEST(StripCommandPrefix, TakesTheFirstFittingPhraseInTableOrder) {
  static constexpr std::array<std::string_view, 5> kTimer = {
      "поставь мне таймер", "заведи мне таймер", "поставь таймер", "заведи таймер", "таймер"};
  static constexpr std::array<std::string_view, 3> kTask = {"напомнить", "напомни", "задача:"};
  struct Case {
    std::string_view text;
    std::span<const std::string_view> table;
    std::optional<std::string_view> rest;
  };
  const Case cases[] = {
      {"поставь таймер на 5 минут", kTimer, "на 5 минут"},
      {"Поставь Таймер  \tна 5 минут", kTimer, "на 5 минут"},
      {"таймер", kTimer, ""},
      {"таймеры", kTimer, std::nullopt},
      {"поставь таймер", kTimer, ""},
      {"напомнить", kTask, ""},
      {"напомнишь", kTask, std::nullopt},
      {"Задача: Купить хлеб", kTask, "Купить хлеб"},
      {"задача:купить", kTask, std::nullopt},
      {"", kTask, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_command_prefix(c.text, to_lower(c.text), c.table), c.rest) << c.text;
  }
}

TEST(StripCommandPrefix, RefusesACutInsideACharacterOfTheText) {
  // Each "İ" lower-cases to two characters ("i" and a combining dot), one
  // byte longer, so the phrase's byte length falls inside "б" of the text.
  const std::string text = "\xC4\xB0\xC4\xB0 \xD0\xB1";
  const std::string lower = to_lower(text);
  static const std::string phrase = to_lower("\xC4\xB0\xC4\xB0");
  const std::array<std::string_view, 1> table = {phrase};
  EXPECT_EQ(strip_command_prefix(text, lower, table), std::nullopt);
}

TEST(MapLowerRange, CarriesPositionsOverAsCharacterCounts) {
  const std::string text = "\xC4\xB0Стамбул Кова";  // "İ" lower-cases to two characters
  const std::string lower = to_lower(text);
  const std::size_t at = lower.find("кова");
  // The copy holds one character more before "кова" than the text, so the
  // cut lands one character later in the text.
  EXPECT_EQ(map_lower_range(text, lower, at, lower.size()), "ова");
  const std::string plain = "Кова, Напомни";
  const std::string plain_lower = to_lower(plain);
  EXPECT_EQ(map_lower_range(plain, plain_lower, plain_lower.find("напомни"), plain_lower.size()),
            "Напомни");
  EXPECT_EQ(map_lower_range(plain, plain_lower, 0, 8), "Кова");
  EXPECT_EQ(map_lower_range(plain, plain_lower, 8, 4), "");
  EXPECT_EQ(map_lower_range(plain, plain_lower, 100, 200), "");
}

TEST(SkipToAlphanumeric, DropsLeadingPunctuationAndSpace) {
  EXPECT_EQ(skip_to_alphanumeric(", — Открой"), "Открой");
  EXPECT_EQ(skip_to_alphanumeric("!?. "), "");
  EXPECT_EQ(skip_to_alphanumeric("5 минут"), "5 минут");
}

TEST(TrimChars, TrimsTheGivenAsciiCharacters) {
  EXPECT_EQ(trim_chars(" ,!поставь таймер.?; ", " ,!.?;:"), "поставь таймер");
  EXPECT_EQ(trim_start_chars(",,a,", ","), "a,");
  EXPECT_EQ(trim_end_chars(",,a,", ","), ",,a");
  EXPECT_EQ(trim_chars(",,,", ","), "");
}

TEST(NormalizeWords, ReplacesEveryOtherCharacterWithASpace) {
  EXPECT_EQ(normalize_words("Привет, мир!2"), "Привет  мир 2");
  EXPECT_EQ(normalize_words("a\xF0\x9F\x98\x80"
                            "b"),
            "a b");
}

}  // namespace
}  // namespace kova::core
