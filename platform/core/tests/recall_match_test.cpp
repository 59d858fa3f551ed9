/*
 * Tests recall_match, which finds the first saved text containing a query, and word_stem, which
 * cuts a word to a five-character key. Both compare in lower case with "ё" read as "е", so
 * spelling variants meet. The stem is also checked against a plain reference version that folds
 * the whole word first.
 */
#include "kova/core/recall_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/core/text.h"

namespace kova::core {
namespace recall_match_test {

TEST(RecallMatchTest, FindsTheFirstEntryHoldingTheQuery) {
  // The query is trimmed before the search, and a blank one matches nothing, although an empty
  // string stands in any text.
  const std::vector<std::string> saved = {"Пароль от роутера: 1234", "купить елку",
                                          "Ёлочные игрушки на антресоли"};
  struct Case {
    std::string_view query;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"Ёлка", std::nullopt},  // "елка" is in neither text: "елку", "елочные"
      {"Ёлк", 1},              // "елк" first stands in "купить елку"
      {"  ПАРОЛЬ ", 0},
      {"ёлочные", 2},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"гараж", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = recall_match(c.query, saved);
    ASSERT_EQ(found.has_value(), c.index.has_value()) << c.query;
    if (found) {
      EXPECT_EQ(found->index, *c.index) << c.query;
      EXPECT_EQ(found->text, saved[*c.index]) << c.query;
      // The match refers to the caller's string, so the saved list must outlive the result.
      EXPECT_EQ(found->text.data(), saved[*c.index].data()) << "the stored text, not a copy";
    }
  }
  const std::vector<std::string> tree = {"купить елку"};
  EXPECT_EQ(recall_match("Ёлку", tree), (RecallMatch{0, tree[0]}));
  EXPECT_EQ(recall_match("   ", tree), std::nullopt);
}

TEST(RecallMatchTest, PairsPreferTheSecondTextButKeepCandidateOrder) {
  const std::vector<std::pair<std::string, std::string>> saved = {
      {"Ключи от дачи", "лежат в куртке"},
      {"Куртка", "ключи в кармане"},
      {"Заметка", "ничего общего"},
  };
  // "ключи" stands in the first text of entry 0 and the second text of entry 1; the earlier entry
  // wins.
  EXPECT_EQ(recall_match("ключи", saved), (RecallMatch{0, saved[0].first}));
  EXPECT_EQ(recall_match("в к", saved), (RecallMatch{0, saved[0].second}));
  EXPECT_EQ(recall_match("КАРМАН", saved), (RecallMatch{1, saved[1].second}));
  EXPECT_EQ(recall_match("заметка", saved), (RecallMatch{2, saved[2].first}));
  EXPECT_EQ(recall_match(" \t", saved), std::nullopt);
}

TEST(WordStemTest, GivesFiveLetterStems) {
  struct Case {
    std::string_view word;
    std::optional<std::string_view> stem;
  };
  // Punctuation is dropped before counting: "2026-й" gives the five characters "2026й", while
  // "2026" has four and gives none. Some words give none despite their length, as "Сейчас" and
  // "ПРОСТО" do.
  const Case cases[] = {
      {"привет", "приве"},     {"Когда-нибудь", std::nullopt},
      {"дом", std::nullopt},   {"Ёжики", "ежики"},
      {"ёлка!", std::nullopt}, {"«Сейчас»", std::nullopt},
      {"2026-й", "2026й"},     {"2026", std::nullopt},
      {"Наверное,", "навер"},  {"ПРОСТО", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto stem = word_stem(c.word);
    EXPECT_EQ(stem.has_value(), c.stem.has_value()) << c.word;
    if (stem && c.stem) {
      EXPECT_EQ(*stem, *c.stem) << c.word;
    }
  }
}

// The stem as read from the lower-case copy of all the word's letters and
// digits, for words whose stem comes from their first five alone and words
// where it does not.
TEST(WordStemTest, MatchesTheStemOfTheWholeWord) {
  const auto whole_word_stem = [](std::string_view word) -> std::optional<std::string> {
    std::string kept;
    for (const char32_t c : base::utf8::Scalars(word)) {
      if (is_alphanumeric(c)) base::utf8::append(kept, c);
    }
    // Folding comes after all letters are collected, since a capital sigma lowers to "ς" at a
    // word's end and to "σ" before another letter.
    const std::string folded = to_lower_without_yo(kept);
    std::string stem;
    std::size_t chars = 0;
    for (const char32_t c : base::utf8::Scalars(folded)) {
      // `chars` ends at 5 for exactly five characters and at 6 for longer words, so the test below
      // rejects only short ones.
      if (chars++ == 5) break;
      base::utf8::append(stem, c);
    }
    // Leaves out "когда" alone. A row with another word that word_stem refuses, such as "ПРОСТО",
    // would make the two disagree.
    if (chars < 5 || stem == "когда") return std::nullopt;
    return stem;
  };
  struct Case {
    std::string_view word;
    std::optional<std::string_view> stem;
  };
  // "ΑΒΓΔΣ" and "ΑΒΓΔΣΑ" share their first five letters but differ in the fifth character of the
  // stem. "İ" lowers to "i" plus a combining dot, so "İabcd" is full after "c", and "abİ" reaches
  // four characters, one too few.
  const Case cases[] = {
      {"АБВГДЕЖ", "абвгд"},
      {"ab-c.d!e\xff\xfe", "abcde"},
      {"ΑΒΓΔΕΣ", "αβγδε"},
      {"ΑΒΓΣ", std::nullopt},
      {"ΑΒΓΔΣ", "αβγδς"},
      {"ΑΒΓΔΣΑ", "αβγδσ"},
      {"ΑΒΓΔΣ-Α", "αβγδσ"},
      {"abcdİx", "abcdi"},
      {"İabcd",
       "i\xcc\x87"
       "abc"},
      {"abİ", std::nullopt},
      {"ЁЁЁЁЁЁ", "еееее"},
      {"КОГДА-ТО", std::nullopt},
      {"когдаİ", std::nullopt},
      {"12345678", "12345"},
  };
  for (const Case& c : cases) {
    const auto stem = word_stem(c.word);
    EXPECT_EQ(stem, whole_word_stem(c.word)) << c.word;
    // The table is checked as well, so an error shared by both versions would still show.
    EXPECT_EQ(stem.has_value(), c.stem.has_value()) << c.word;
    if (stem && c.stem) {
      EXPECT_EQ(*stem, *c.stem) << c.word;
    }
  }
}

}  // namespace recall_match_test
}  // namespace kova::core
