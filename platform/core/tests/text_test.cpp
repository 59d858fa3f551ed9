#include "kova/core/text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../src/word_table.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/voice_settings.h"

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
  // A character past the byte-wise table takes the general way.
  std::string text;
  for (char32_t c = 0x20; c < 0x7F; ++c) base::utf8::append(text, c);
  for (char32_t c = 0x400; c < 0x460; ++c) base::utf8::append(text, c);
  text += "\u00AB\u00BB\u00A0\u2014";
  EXPECT_EQ(to_lower(text) + "\u0463", to_lower(text + "\u0462"));
  EXPECT_EQ(to_lower("ЯБЛОКО Ѣ"), "яблоко ѣ");
  EXPECT_EQ(to_lower("Ѐ"), "ѐ");
  EXPECT_EQ(to_lower("Ї"), "ї");
}

}  // namespace

namespace text_test {

// ICU's full lower-case mapping (root locale) of `text`, ill-formed parts read
// as U+FFFD: the mapping to_lower promises.
std::string icu_lower(std::string_view text) {
  const std::string valid = base::utf8::to_valid(text);
  UErrorCode status = U_ZERO_ERROR;
  std::u16string units(valid.size() + 1, u'\0');
  int32_t length = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &length,
                valid.data(), static_cast<int32_t>(valid.size()), &status);
  units.resize(static_cast<std::size_t>(length));
  std::u16string lowered(units.size() * 3 + 8, u'\0');
  length =
      u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                   reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                   "", &status);
  lowered.resize(static_cast<std::size_t>(length));
  std::string out(lowered.size() * 3 + 8, '\0');
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
              reinterpret_cast<const UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
              &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace text_test

namespace {

TEST(ToLower, LowersEveryCharacterAsIcuDoes) {
  // Every scalar value, a few thousand to a text, each between two capitals
  // and a space so that a mapping that looks at its neighbours shows. The
  // two characters that send a whole text through ICU are left to the mixed
  // texts below, lest they hide their neighbours.
  std::string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c < 0xE000) || c == 0x0130 || c == 0x03A3) continue;
    text += 'A';
    base::utf8::append(text, c);
    text += "B ";
    if (text.size() > 16000 || c == 0x10FFFF) {
      ASSERT_EQ(to_lower(text), text_test::icu_lower(text))
          << "near U+" << std::hex << static_cast<std::uint32_t>(c);
      text.clear();
    }
  }
}

// `text` lowers as ICU lowers it, its copy holds that lowering, and every
// `step`-th place of the copy maps back to the text as map_lower_offsets
// maps it.
void expect_lowers_as_icu(const std::string& text, std::size_t step = 1) {
  SCOPED_TRACE(::testing::PrintToString(text));
  ASSERT_EQ(to_lower(text), text_test::icu_lower(text));
  const LowerCaseCopy copy(text);
  ASSERT_EQ(copy.lower(), to_lower(text));
  for (std::size_t from = 0; from <= copy.lower().size(); from += step) {
    ASSERT_EQ(copy.offsets(from, from).begin,
              map_lower_offsets(text, copy.lower(), from, from).begin)
        << from;
  }
}

TEST(ToLower, RunsOfAsciiAndCyrillicLowerAsIcuDoes) {
  // Each character of the Cyrillic block among others of it and after
  // ASCII runs of every length below eight, so that each falls at every
  // place of the eight bytes read at once; ill-formed bytes close a run.
  std::string text;
  for (char32_t c = 0x0400; c < 0x0480; ++c) {
    for (std::size_t ascii = 0; ascii < 9; ++ascii) {
      text.append(ascii, ascii % 2 == 0 ? 'Q' : 'q');
      text += "ЖжЯ";
      base::utf8::append(text, c);
      text += "ЁёЪ";
      base::utf8::append(text, c);
      text += ascii % 3 == 0 ? "\xFF" : " ";
    }
  }
  EXPECT_EQ(to_lower(text), text_test::icu_lower(text));
  const LowerCaseCopy copy(text);
  EXPECT_EQ(copy.lower(), to_lower(text));
}

TEST(ToLower, MixedBytesLowerAsIcuDoes) {
  // Texts drawn from ASCII next to the capitals' edges, every two-byte
  // Cyrillic character from D0 80 to D1 BF, other leads with and without
  // their continuation bytes, and bytes that begin no sequence: all eight
  // bytes read at once fall at every place of them.
  std::vector<std::string> pieces = {"A",        "Z",
                                     "a",        "z",
                                     "@",        "[",
                                     "`",        "{",
                                     " ",        "0",
                                     "\x7F",     "\x80",
                                     "\xBF",     "\xC0",
                                     "\xC1",     "\xF5",
                                     "\xFF",     "\xD0",
                                     "\xD1",     "\xC2",
                                     "\xD2\x80", "\xE2\x82\xAC",
                                     "\xE0\x80", "\xF0\x9F\x98\x80",
                                     "\xC4\xB0", "\xCE\xA3"};
  for (const unsigned lead : {0xD0U, 0xD1U}) {
    for (unsigned next = 0x80; next < 0xC0; ++next) {
      pieces.push_back(std::string{static_cast<char>(lead), static_cast<char>(next)});
    }
  }
  std::mt19937 random(20260311);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
    ASSERT_NO_FATAL_FAILURE(expect_lowers_as_icu(text));
  }
}

TEST(ToLower, EightByteReadsEndWhereTheirCharactersEnd) {
  // What ends a read of ASCII and two-byte Cyrillic, after every number of
  // bytes that puts it at each place of the eight read at once, and at the
  // end of the text: a lead whose continuation byte is the next word's or
  // missing, a continuation byte with no lead, two leads, U+0460 and up,
  // and leads of other sequences.
  const std::string_view endings[] = {"\xD0",         "\xD1",
                                      "\xD0\x90",     "\xD0\x80",
                                      "\xD0\xAF",     "\xD1\x9F",
                                      "\xD1\xA0",     "\xD1\xBF",
                                      "\xD0\xD0\x90", "\x80\x90",
                                      "\xD0Z",        "\xCE\xA3\xCE\xA3",
                                      "\xC4\xB0Z",    "\xD2\x80\xD0\xA0",
                                      "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                      "\xFF\xFF",     "\xC2\xA0\xD0\x81"};
  for (const std::string_view ending : endings) {
    for (std::size_t before = 0; before < 18; ++before) {
      for (const bool cyrillic : {false, true}) {
        std::string text;
        for (std::size_t n = 0; n < before; ++n) text += cyrillic && n % 3 != 2 ? "Ж" : "Q";
        text += ending;
        for (const std::string_view after : {"", "Ab", "ЯЁ z"}) {
          const std::string whole = text + std::string(after);
          SCOPED_TRACE(::testing::PrintToString(whole));
          ASSERT_EQ(to_lower(whole), text_test::icu_lower(whole));
          const LowerCaseCopy copy(whole);
          ASSERT_EQ(copy.lower(), to_lower(whole));
          const LowerCaseCopy given(whole, to_lower(whole));
          for (std::size_t from = 0; from <= copy.lower().size(); ++from) {
            ASSERT_EQ(copy.offsets(from, copy.lower().size()).begin,
                      given.offsets(from, copy.lower().size()).begin)
                << from;
            ASSERT_EQ(copy.offsets(from, from).begin,
                      map_lower_offsets(whole, copy.lower(), from, from).begin)
                << from;
          }
        }
      }
    }
  }
}

TEST(ToLower, RunsOfBytesThatBeginNoSequenceLowerAsIcuDoes) {
  // Runs of every length up to two words of each byte at the edges of the
  // bytes that begin no sequence, and of the lead bytes beside them.
  std::string text;
  for (const unsigned char byte : {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xF4, 0xF5, 0xFF}) {
    for (std::size_t run = 1; run <= 17; ++run) {
      text.append(run, static_cast<char>(byte));
      text += run % 2 == 0 ? "x" : "Я";
    }
  }
  text += "\x80\xC1\xF5\xFF\x80\xC1\xF5\xFF\xC2\x80\x80\xC1\xF5\xFF\x80\xC1\xF5\xE2\x82\xAC";
  expect_lowers_as_icu(text, 5);
}

TEST(ToLower, LeadsWithoutTheirContinuationLowerAsIcuDoes) {
  // A lead of each length followed by what continues no sequence (nothing,
  // ASCII, Cyrillic, another lead, a byte that begins none), after runs that
  // put it at every place of the eight bytes read at once, twice over so
  // that one also falls last in a word or in the text.
  const std::string_view leads[] = {"\xC2", "\xD0", "\xDF", "\xE0", "\xE1",
                                    "\xED", "\xEF", "\xF0", "\xF4"};
  const std::string_view nexts[] = {"", "a", "Я", "\xC2", "\xE2\x82\xAC", "\xFF", "\xD1\xD1\x80"};
  for (const std::string_view lead : leads) {
    for (const std::string_view next : nexts) {
      for (std::size_t before = 0; before < 10; ++before) {
        std::string text(before, before % 2 == 0 ? 'Q' : '\x80');
        text += lead;
        text += next;
        text += lead;
        ASSERT_NO_FATAL_FAILURE(expect_lowers_as_icu(text));
      }
    }
  }
}

TEST(ToLower, SigmaReadsItsNeighboursAsIcuDoes) {
  // Every scalar value right before and right after a sigma, with a capital
  // and then with a space beyond it: a case-ignorable character is passed
  // over (even when cased), a cased one counts, an uncased one ends the look.
  std::string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    for (const std::string_view beyond : {"A", " "}) {
      text += beyond;
      base::utf8::append(text, c);
      text += "Σ Σ";
      base::utf8::append(text, c);
      text += beyond;
      text += ' ';
    }
    if (text.size() > 16000 || c == 0x10FFFF) {
      ASSERT_EQ(to_lower(text), text_test::icu_lower(text))
          << "near U+" << std::hex << static_cast<std::uint32_t>(c);
      text.clear();
    }
  }
}

TEST(ToLower, ACopyLowersToItself) {
  // Every scalar value, U+0130 and sigmas included, ill-formed bytes and
  // the copy of each: what takes a lower-case copy may read it as lowered.
  std::string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    base::utf8::append(text, c);
    text += c % 3 == 0 ? " " : "Σ";
    if (text.size() > 16000 || c == 0x10FFFF) {
      text += "\xFF\xC2 \xE2\x82 AΣ";
      const std::string lower = to_lower(text);
      ASSERT_EQ(to_lower(lower), lower) << "near U+" << std::hex << static_cast<std::uint32_t>(c);
      text.clear();
    }
  }
}

TEST(ToLower, MixedTextsLowerAsIcuDoes) {
  const std::string_view cases[] = {
      "ΣΑΣ ΟΔΟΣ Σ",                           // final and medial sigma
      "Кова, İSTANBUL",                       // U+0130 among Cyrillic
      "İİ\xC4\xB0\xCC\x87 ǅİ",                // U+0130 doubled, before its own dot
      "ȺȾ Ⅻ Ⓐ ǅ ᾈ",                           // lowering changes byte lengths or is titlecase
      "\xD1\xA0\xD1\xA2\xD2\x8A Ѣ",           // Cyrillic past U+045F
      "A\xFF\xC2 \xE2\x82 \xF0\x9F\x98",      // ill-formed bytes and cut sequences
      "\xED\xA0\x80\xC0\xAF Z",               // a surrogate and an overlong form
      "\xD0",                                 // a lead byte at the end
      "ABC\xD0\x41",                          // a lead byte before ASCII
      "\xF0\x90\x90\x80\xF0\x9E\xA4\x80 ΣΑ",  // outside the BMP, then a sigma
      // A sigma beside ill-formed bytes, cut sequences and case-ignorable runs.
      "A\xFFΣ AΣ\xFF A\x80Σ A\xE2\x80Σ AΣ\xE2\x80 \xCE\x80\x80Σ \xED\xA0\x80Σ",
      "A\xCC\x88'.:Σ A'Σ'A Σ\xCC\x88\xCC\x88"
      "A \xF0\x9D\x90\x80Σ ΣΣΣ Σ AΣ\xF0\x9D\x90",
      "ΑΣ",
      "Σ",
      "ΣΑ",
      "'Σ'",
  };
  for (const std::string_view text : cases) {
    EXPECT_EQ(to_lower(text), text_test::icu_lower(text)) << ::testing::PrintToString(text);
  }
}

TEST(ToLower, CharByCharTextsLowerPartByPart) {
  struct Case {
    std::string_view text;
    bool char_by_char;
  };
  const Case cases[] = {
      {"Кова, ПОСТАВЬ Таймер через 5 МИНУТ", true},
      {"ȺȾ \xE2\x84\xAA Ⅻ ǅ \xFF\xC2 \xF0\x9F\x98", true},
      {"\xC4\xB0stanbul", false},
      {"ΟΔΟΣ", false},
      {"\xC4 \xB0\xCE \xA3", true},  // the two bytes apart are not those characters
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(lowers_char_by_char(c.text), c.char_by_char);
    if (!c.char_by_char) continue;
    // Every part cut between characters lowers to the same part of the whole.
    const std::string whole = to_lower(c.text);
    const base::utf8::Scalars scalars(c.text);
    std::size_t chars = 0;
    for (auto it = scalars.begin();; ++it) {
      const std::string part = to_lower(c.text.substr(0, it.offset()));
      EXPECT_EQ(base::utf8::count(part), chars);
      EXPECT_TRUE(whole.starts_with(part)) << "cut at byte " << it.offset();
      if (it == scalars.end()) break;
      ++chars;
    }
  }
}

TEST(FindText, FindsAsTheStandardSearchDoes) {
  struct Case {
    std::string_view text;
    std::string_view needle;
  };
  const Case cases[] = {
      {"напомни мне напомнить", "напомнить"},
      {"через 5 минут через 10 минут", " через "},
      {"аааа", "аа"},
      {"abc", "abc"},
      {"abc", "abcd"},
      {"abc", ""},
      {"", ""},
      {"", "a"},
      {"в в в", " в"},
      {"\xD0\xD0\xB0", "\xD0\xB0"},
      // Needles that end with a space, whose byte before it is looked for,
      // at the very start and end of the text and where that byte turns up
      // without the rest of the needle.
      {" в завтра в 10", " в "},
      {"в ", "в "},
      {"a b", "a "},
      {"ba a", "a "},
      {"вв в", "в "},
      {"позвонить через", " через "},
      {" через 5", " через "},
      {"через через", "через через"},
      {"напомни мне напомни мне", "напомни мне"},
      {"xнапомни мнеx", "напомни мне"},
      {"вечером в 10 часов вечером в 11", " вечером в 11"},
      {"вечером в 10 часов вечером в 11", "вечером в 10 часов"},
      {"a", "ab"},
      {"ab", "b"},
      {"ab", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " " + ::testing::PrintToString(c.needle));
    EXPECT_EQ(rfind_text(c.text, c.needle), c.text.rfind(c.needle));
    for (std::size_t from = 0; from <= c.text.size() + 1; ++from) {
      EXPECT_EQ(find_text(c.text, c.needle, from), c.text.find(c.needle, from)) << from;
    }
  }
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
      // A colon may close any phrase when a blank or the end follows it.
      {"Поставь таймер: на 5 минут", kTimer, "на 5 минут"},
      {"таймер:", kTimer, ""},
      {"таймер:5 минут", kTimer, std::nullopt},
      {"напомни:  купить хлеб", kTask, "купить хлеб"},
      {"задача:: купить", kTask, std::nullopt},
      // So may a dash between blanks.
      {"таймер — на 5 минут", kTimer, "на 5 минут"},
      {"таймер -\tна 5 минут", kTimer, "на 5 минут"},
      {"таймер –", kTimer, ""},
      {"таймер -5 минут", kTimer, "-5 минут"},
      {"", kTask, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_command_phrase(c.text, to_lower(c.text), c.table), c.rest) << c.text;
  }
}

TEST(StripCommandPrefix, AFixedTableAnswersAsTheSameList) {
  // Phrases of eight bytes and more, shorter ones, one that is another's
  // first eight bytes, and one whose length cuts a character of a text
  // with "İ" (which lower-cases to two characters).
  static constexpr std::array<std::string_view, 7> kTable = {
      "поставь мне таймер", "поставь",           "таймер", "ab", "abcdefgh",
      "abcdefghij",         "i\xCC\x87i\xCC\x87"};
  struct Case {
    std::string_view text;
    std::optional<std::string_view> rest;
  };
  const Case cases[] = {
      {"поставь мне таймер на 5", "на 5"},
      {"Поставь таймер", "таймер"},
      {"поставь", ""},
      {"поставьте", std::nullopt},
      {"таймер\tна час", std::nullopt},
      {"ab", ""},
      {"ab cd", "cd"},
      {"abc", std::nullopt},
      {"abcdefgh", ""},
      {"abcdefgh x", "x"},
      {"abcdefghij k", "k"},
      {"abcdefg", std::nullopt},
      {"\xC4\xB0\xC4\xB0", ""},
      {"\xC4\xB0\xC4\xB0 \xD0\xB1", std::nullopt},
      {"\xC4\xB0\xC4\xB0: \xD0\xB1", std::nullopt},
      {"поставь: таймер", "таймер"},
      {"", std::nullopt},
      {" поставь", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string lower = to_lower(c.text);
    EXPECT_EQ(strip_command_phrase(c.text, lower, kTable), c.rest) << c.text;
    EXPECT_EQ(strip_command_phrase(c.text, lower, std::span<const std::string_view>(kTable)),
              c.rest)
        << c.text;
  }
}

TEST(StripCommandPrefix, RefusesACutInsideACharacterOfTheText) {
  // Each "İ" lower-cases to two characters ("i" and a combining dot), one
  // byte longer, so the phrase's byte length falls inside "б" of the text.
  const std::string text = "\xC4\xB0\xC4\xB0 \xD0\xB1";
  const std::string lower = to_lower(text);
  static const std::string phrase = to_lower("\xC4\xB0\xC4\xB0");
  const std::array<std::string_view, 1> table = {phrase};
  EXPECT_EQ(strip_command_phrase(text, lower, table), std::nullopt);
}

TEST(MapToUtterance, CarriesPositionsOverAsCharacterCounts) {
  const std::string text = "\xC4\xB0Стамбул Кова";  // "İ" lower-cases to two characters
  const std::string lower = to_lower(text);
  const std::size_t at = lower.find("кова");
  // The copy holds one character more before "кова" than the text, so the
  // cut lands one character later in the text.
  EXPECT_EQ(map_to_utterance(text, lower, at, lower.size()), "ова");
  const std::string plain = "Кова, Напомни";
  const std::string plain_lower = to_lower(plain);
  EXPECT_EQ(map_to_utterance(plain, plain_lower, plain_lower.find("напомни"), plain_lower.size()),
            "Напомни");
  EXPECT_EQ(map_to_utterance(plain, plain_lower, 0, 8), "Кова");
  EXPECT_EQ(map_to_utterance(plain, plain_lower, 8, 4), "");
  EXPECT_EQ(map_to_utterance(plain, plain_lower, 100, 200), "");
}

TEST(MapToUtterance, OffsetsBoundTheMappedRange) {
  struct Case {
    std::string_view text;
    std::size_t from;
    std::size_t to;
    std::size_t begin;
    std::size_t end;
  };
  // "İ" (two bytes) lowers to three bytes and two characters; ill-formed
  // bytes lower to three-byte U+FFFD.
  const Case cases[] = {
      {"\xC4\xB0Стамбул Кова", 0, 3, 0, 4},    // "i̇" is "İ" and "С"
      {"\xC4\xB0Стамбул Кова", 3, 17, 4, 17},  // "стамбул" begins at "т"
      {"\xFF\xFEкова", 3, 6, 1, 2},            // U+FFFD for each byte
      {"Кова, Напомни", 8, 4, 8, 8},          {"Кова, Напомни", 100, 200, 24, 24},
      {"Кова, Напомни", 0, 100, 0, 24},       {"", 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " " + std::to_string(c.from) + ".." +
                 std::to_string(c.to));
    const std::string lower = to_lower(c.text);
    const LowerRangeOffsets range = map_lower_offsets(c.text, lower, c.from, c.to);
    EXPECT_EQ(range.begin, c.begin);
    EXPECT_EQ(range.end, c.end);
    EXPECT_EQ(map_to_utterance(c.text, lower, c.from, c.to),
              c.text.substr(c.begin, c.end - c.begin));
  }
}

TEST(MapToUtterance, AgreesWithCountingCharactersFromTheStart) {
  // The offsets as the header defines them: character counts of the copy
  // up to each end, carried over to the text.
  const auto offset_of = [](std::string_view text, std::size_t chars) {
    const base::utf8::Scalars scalars(text);
    for (auto it = scalars.begin(); it != scalars.end(); ++it) {
      if (chars-- == 0) return it.offset();
    }
    return text.size();
  };
  struct Case {
    std::string_view text;
    std::string_view lower;  // empty: to_lower(text)
  };
  // Every pair of ends, inside characters too, over texts whose copy is
  // shorter, longer or ill-formed, and over copies that are not the text's.
  const Case cases[] = {
      {"Кова, ПОСТАВЬ Таймер", ""},
      {"\xC4\xB0Ст ȺȾ \xE2\x84\xAA Ⅻ", ""},
      {"A\xFF\xC2 \xE2\x82 \xF0\x9F\x98 \xED\xA0\x80\xC0\xAF", ""},
      {"ab", "\xD0\xB0\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xE2\x82\xAC\xD0x", "\xE0\x80\xD0\xB0\x80\xC2"},
      {"кова", "\xF0\x90\x80\xD0"},
      // Long stretches of the same bytes, ending inside a character or
      // holding ill-formed ones.
      {"abcdefgh\xE2\x82\xAC\xD0\xB0"
       "abcdefgh\x80\x80\x80\x80\x80\x80\x80\x80\xE2\x82",
       "abcdefgh\xE2\x82\xAC\xD0\xB0"
       "abcdefgh\x80\x80\x80\x80\x80\x80\x80\x80\xE2\x82\xAC"},
      {"Привет, как дела? abcdefghijk\xE2\x82", "привет, как дела? abcdefghijk\xE2"},
      {"ПРИВЕТ, как дела, \xF0\x9F\x98\x80\xF0\x9F\x98", ""},
      // Eight bytes at a time of ASCII and two-byte characters: as many in
      // both, or not; a pair cut at the eighth byte; C0 and C1, which begin
      // no pair.
      {"ПРИВЕТ МИР, Hello World! Ёжик \xC4\xB0 и ещё ТЕКСТ", ""},
      {"Привет мир hello", "ПРИВЕТ МИР HELLO"},
      {"ab\xD0\xB0"
       "cd\xD0\xB1"
       "efgh",
       "\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3"
       "abcdefgh"},
      {"\xC0\x80"
       "abcdefXYZ",
       "\xD0\xB0"
       "abcdefxyz"},
      {"abcdefg\xD0\xB0hijklmnop", ""},
      // Runs of bytes that are characters of their own, whose copies are
      // three bytes each, between short characters.
      {"\x80\x81\xFF\xFE\xC0\xC1\x80\x80\x80\x80 ПРИВЕТ\x80\x80\x80\x80\x80\x80\x80\xD0", ""},
  };
  for (const Case& c : cases) {
    const std::string lower = c.lower.empty() ? to_lower(c.text) : std::string(c.lower);
    for (std::size_t from = 0; from <= lower.size() + 1; ++from) {
      for (std::size_t to = 0; to <= lower.size() + 1; ++to) {
        const std::size_t f = std::min(from, lower.size());
        const std::size_t t = std::max(f, std::min(to, lower.size()));
        const std::size_t begin =
            offset_of(c.text, base::utf8::count(std::string_view(lower).substr(0, f)));
        const std::size_t end =
            begin + offset_of(c.text.substr(begin),
                              base::utf8::count(std::string_view(lower).substr(f, t - f)));
        const LowerRangeOffsets range = map_lower_offsets(c.text, lower, from, to);
        EXPECT_EQ(range.begin, begin)
            << ::testing::PrintToString(c.text) << " " << from << ".." << to;
        EXPECT_EQ(range.end, end) << ::testing::PrintToString(c.text) << " " << from << ".." << to;
      }
    }
  }
}

TEST(MapToUtterance, TheTailOfTheCopyIsTheTailOfTheText) {
  const std::string_view texts[] = {
      "Кова, ПОСТАВЬ Таймер",
      "\xC4\xB0Ст ȺȾ \xE2\x84\xAA Ⅻ \xC4\xB0",
      "A\xFF\xC2 \xE2\x82 \xF0\x9F\x98 \xED\xA0\x80\xC0\xAF",
      "ΟΔΟΣ ΣΑΣ \xC4\xB0\xCE\xA3",
      "ПРИВЕТ МИР, Hello World! Ёжик и ещё ТЕКСТ \xE2\x82",
      "\x80\x81\xFF\xFE\xC0\xC1\x80\x80\x80\x80 НАПОМНИ abcdefgh\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
      "\xFF\xFF\xD0\xD0\xB0 Ещё \xE2\x82\xAC\xE2\x82\xAC ΣΑΣ \xC4\xB0 x",
      "",
  };
  for (const std::string_view text : texts) {
    const std::string lower = to_lower(text);
    for (std::size_t from = 0; from <= lower.size() + 1; ++from) {
      EXPECT_EQ(map_lower_tail(text, lower, from),
                map_to_utterance(text, lower, from, lower.size()))
          << ::testing::PrintToString(text) << " from " << from;
    }
  }
}

TEST(LowerCaseCopy, LooksUpWhatTheWalkFinds) {
  // Every pair of ends over texts of short and long characters, ill-formed
  // bytes, characters whose copy is longer or shorter, sigmas, and U+0130,
  // which lowers to two characters, so that the copy's characters are
  // paired with the text's by number, not by source.
  const std::string_view texts[] = {
      "Кова, ПОСТАВЬ Таймер на 10 МИНУТ, кова",
      "ȺȾ \xE2\x84\xAA Ⅻ ǅ \xFF\xC2 \xF0\x9F\x98 Кова \xF1\xF1\xF1 КОВА",
      "ΟΔΟΣ ΣΑΣ Σ' AΣ",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefgh ПРИВЕТИКИ \x80\x80\x80\x80\x80\x80\x80\x80",
      "\xC4\xB0stanbul кова İ",
      "İİİ кова İ\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF кова İİ",
      "Кова İ ΣΑΣ İ",
      "İ",
      "abcdefgh\xD0\x9A\xD0"
      "abcdefghijklmnop\xE2\x82\xAC"
      "abcdefg",
      "",
  };
  for (const std::string_view text : texts) {
    // Lowered by the copy, or given to it and its origins found later.
    const LowerCaseCopy lowered(text);
    const LowerCaseCopy given(text, to_lower(text));
    for (const LowerCaseCopy* copy : {&lowered, &given}) {
      ASSERT_EQ(copy->lower(), to_lower(text));
      EXPECT_TRUE(copy->keeps_origins());
      const std::string& lower = copy->lower();
      for (std::size_t from = 0; from <= lower.size() + 1; ++from) {
        for (std::size_t to = 0; to <= lower.size() + 1; ++to) {
          const LowerRangeOffsets expected = map_lower_offsets(text, lower, from, to);
          const LowerRangeOffsets found = copy->offsets(from, to);
          ASSERT_EQ(found.begin, expected.begin)
              << ::testing::PrintToString(text) << " " << from << ".." << to;
          ASSERT_EQ(found.end, expected.end)
              << ::testing::PrintToString(text) << " " << from << ".." << to;
        }
      }
    }
  }
}

// Words of every length around the eight bytes compared at once, Cyrillic
// and ASCII, two of the same length that differ only in their last byte,
// and one that opens another.
constexpr auto kTableWords = std::to_array<std::string_view>({"а",
                                                              "и",
                                                              "ч",
                                                              "z",
                                                              "час",
                                                              "часа",
                                                              "часов",
                                                              "abcdefg",
                                                              "abcdefgh",
                                                              "abcdefgi",
                                                              "abcdefghi",
                                                              "минута",
                                                              "минуты",
                                                              "двадцать",
                                                              "пятнадцать",
                                                              "abcdefghijklmno",
                                                              "abcdefghijklmnop",
                                                              "abcdefghijklmnopq",
                                                              "полтора",
                                                              "часа"});

TEST(WordTable, HoldsTheWordsABinarySearchFinds) {
  std::vector<std::string_view> sorted(kTableWords.begin(), kTableWords.end());
  std::ranges::sort(sorted);
  // Each word, and each with its last byte dropped, changed or doubled,
  // with a byte more, the empty word and one past the longest.
  std::vector<std::string> probes = {"", "abcdefghijklmnopqr", "\xD1", "\xD1\x87\xD0"};
  for (const std::string_view word : kTableWords) {
    const std::string whole(word);
    probes.push_back(whole);
    probes.push_back(whole.substr(0, whole.size() - 1));
    probes.push_back(whole.substr(0, whole.size() - 1) + static_cast<char>(whole.back() ^ 1));
    probes.push_back(whole + whole.back());
    probes.push_back(whole + " ");
    probes.push_back("x" + whole.substr(1));
  }
  for (const std::string& probe : probes) {
    EXPECT_EQ(word_table::holds<kTableWords>(probe), std::ranges::binary_search(sorted, probe))
        << ::testing::PrintToString(probe);
    // The first place that holds the word, as a walk of the table finds it.
    const auto first = std::ranges::find(kTableWords, probe);
    const std::optional<std::size_t> place = word_table::place_of<kTableWords>(probe);
    if (first == kTableWords.end()) {
      EXPECT_EQ(place, std::nullopt) << ::testing::PrintToString(probe);
    } else {
      EXPECT_EQ(place, static_cast<std::size_t>(first - kTableWords.begin()))
          << ::testing::PrintToString(probe);
    }
    // Each probe against each word as an opening, and each word against it.
    for (const std::string_view word : kTableWords) {
      EXPECT_EQ(word_table::opens_with(probe, word), std::string_view(probe).starts_with(word))
          << ::testing::PrintToString(probe) << " " << word;
      EXPECT_EQ(word_table::opens_with(word, probe), word.starts_with(probe))
          << word << " " << ::testing::PrintToString(probe);
    }
  }
  // A word read from within a longer text is compared by its own bytes.
  const std::string_view text = "часовщик";
  EXPECT_TRUE(word_table::holds<kTableWords>(text.substr(0, 6)));
  EXPECT_FALSE(word_table::holds<kTableWords>(text.substr(0, 8)));
}

TEST(FindWhiteSpace, FindsTheWhiteSpaceTheScalarsHold) {
  std::vector<std::string> texts = {
      "",
      "слово",
      "a b\tc",
      "кова\u00A0x\u3000y\u2028z\u1680",
      "\u00A9\u200B\u205F\u2029",
      "\xC2\xE2\x80 \xE1\x9A \xE3\x80\x80\xC2",
      "\x80\xA0\xC2\x85\xE2\x80\xAF\xFF\xE2\x80",
      "\xE2\x80\x80\xE2\x80\x8A\xE2\x80\x8B\xC2\xA0",
  };
  // White space of each length after every number of bytes up to two
  // words and a half, of letters and of the lead bytes of longer white
  // space that begin none here, so that it falls at every place of the
  // eight bytes read at once; and texts of those bytes with none.
  for (const std::string_view filler : {"a", "ж", "\xC2\xAB", "\xE2\x80\x94", "\xE1\x9A\x81\xE3"}) {
    for (const std::string_view space : {" ", "\n", "\u00A0", "\u2009", "\u3000", "\u1680", ""}) {
      for (std::size_t bytes = 0; bytes <= 20; ++bytes) {
        std::string text;
        while (text.size() < bytes) text += filler;
        text.resize(bytes);
        text += space;
        text += "x";
        texts.push_back(text);
      }
    }
  }
  for (const std::string_view text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    std::optional<WhiteSpaceAt> first;
    std::optional<WhiteSpaceAt> last;
    const base::utf8::Scalars scalars(text);
    for (auto it = scalars.begin(); it != scalars.end(); ++it) {
      if (!base::unicode::is_white_space(*it)) continue;
      if (!first) first = WhiteSpaceAt{it.offset(), it.length()};
      last = WhiteSpaceAt{it.offset(), it.length()};
    }
    const WhiteSpaceAt found = find_white_space(text);
    EXPECT_EQ(found.offset, first ? first->offset : text.size());
    EXPECT_EQ(found.length, first ? first->length : 0);
    const std::optional<WhiteSpaceAt> found_last = rfind_white_space(text);
    ASSERT_EQ(found_last.has_value(), last.has_value());
    if (last) {
      EXPECT_EQ(found_last->offset, last->offset);
      EXPECT_EQ(found_last->length, last->length);
    }
  }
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

TEST(NormalizeWords, AppendedLowerCaseWordsAreTheNormalizedCopy) {
  const std::string_view cases[] = {
      "Привет, МИР!2",
      "ЁЛКА ёж Ѐ Ѡѡ",
      "ÀÉ ß Ǆ",
      "\xE2\x84\xAA K",
      "a\xF0\x9F\x98\x80"
      "B",
      "\xFF\xD0 \xE0\x80\x80 \xF0\x9F",
      "",
      "  \t\n",
      "Çà\xD0\x96\xD1\x97",
  };
  for (const std::string_view text : cases) {
    std::string out = "x ";
    append_lowered_words(out, text);
    EXPECT_EQ(out, "x " + normalize_words(to_lower(text))) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace kova::core
