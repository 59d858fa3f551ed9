/*
 * Checks how a spoken or typed name is matched to a list of candidates across Cyrillic and Latin
 * spelling. Names are first reduced to lowercase Latin letters and digits, and a skeleton of
 * consonants then evens out vowels and doubled letters. Matching ranks an exact name above one
 * contained in the query, and that above an equal outline. The result points into the caller's
 * list, or is null when nothing matches.
 */
#include "kova/core/naming.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kova::core {
namespace {

// Letters may become two, as "ж" becomes "zh", or vanish: "щ", "ъ", "ь" and "é" append nothing, so
// "Щука" shrinks to "uka".
TEST(NormalizeNameTest, ReducesToLatinAndDigits) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"Телеграм", "telegram"},
      {"Telegram", "telegram"},
      {"телеграмм", "telegramm"},
      {"Щука", "uka"},
      {"Café", "caf"},
      {"Photoshop 2024", "photoshop2024"},
      {"абвгдеёжзийклмнопрстуфхцчшщъыьэюяѐ", "abvgdeezhziiklmnoprstufhcchshieyuya"},
      {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЀ", "abvgdeezhziiklmnoprstufhcchshieyuya"},
      {"Google Chrome!", "googlechrome"},
      {"VS-Code_1.9", "vscode19"},
      {"Їжак Ωmega", "zhakmega"},  // letters outside the table append nothing
      {"İstanbul", "istanbul"},    // "i" plus a dropped combining dot
      {"１２３ ٣", ""},            // digits of other scripts are dropped
      {"", ""},
      {" \t\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_name(c.text), c.expected) << c.text;
}

// Repeats are joined after the vowels are gone: "papka" becomes "ppk" and then "pk". "ch" gives
// "h" and any other "c" here gives "k", so "cache" is "kh". Digits stay.
TEST(SkeletonTest, KeepsTheConsonantOutline) {
  struct Case {
    std::string_view normalized;
    std::string_view expected;
  };
  const Case cases[] = {
      {"telegram", "tlgrm"}, {"telegramm", "tlgrm"},
      {"hrom", "hrm"},       {"googlechrome", "glhrm"},
      {"chromium", "hrm"},   {"papka", "pk"},
      {"papku", "pk"},       {"kak", "k"},
      {"cache", "kh"},       {"cch", "kh"},
      {"sc", "sk"},          {"photoshop2024", "phtshp2024"},
      {"aeiouy", ""},        {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(skeleton(c.normalized), c.expected) << c.normalized;
}

// "хром" normalizes to "hrom" with the outline "hrm", which equals that of "Chromium" but not
// "glhrm" of "Google Chrome". Very short names match nothing, even when spelled the same, as with
// "Ок".
TEST(MatchNameTest, PicksTheBestCandidate) {
  struct Case {
    std::string_view query;
    std::vector<std::string> candidates;
    std::string_view expected;  // empty: no match
  };
  const std::vector<Case> cases = {
      {"открой телеграмм", {"Telegram", "Safari"}, "Telegram"},
      {"телеграмм", {"Telegram", "Telegram Desktop"}, "Telegram"},
      {"Сафари", {"Safari", "Safari Technology Preview"}, "Safari"},
      {"Сафари", {"Safari Technology Preview", "Safari"}, "Safari"},
      {"хром", {"Google Chrome", "Chromium"}, "Chromium"},
      {"папку", {"Папка"}, "Папка"},
      {"Ок", {"Ок", "OK"}, ""},
      {"открой вк", {"VK"}, ""},
      {"ъ", {"ъ"}, ""},
      {"телеграм", {}, ""},
      {"заметки", {"Safari"}, ""},
      // The query holds the name, never the reverse.
      {"Tele", {"Telegram"}, ""},
      // Exact beats contained, contained beats outline.
      {"notes", {"Notes App", "nts", "Notes"}, "Notes"},
      {"открой notes", {"nts", "Notes"}, "Notes"},
      // Within one rank the longer normalized form wins.
      {"открой photoshop 2024", {"Photoshop", "Photoshop 2024"}, "Photoshop 2024"},
      {"открой photoshop 2024", {"Photoshop 2024", "Photoshop"}, "Photoshop 2024"},
  };
  for (const Case& c : cases) {
    const std::string* got = match_name(c.query, c.candidates);
    if (c.expected.empty()) {
      EXPECT_EQ(got, nullptr) << c.query;
    } else {
      ASSERT_NE(got, nullptr) << c.query;
      EXPECT_EQ(*got, c.expected) << c.query;
    }
  }
}

// Compares addresses, since the position in the list is what matters. "Папка", "Папки" and "пупок"
// all have the outline "pk" and five normalized letters, so neither rank nor length can separate
// them.
TEST(MatchNameTest, FullTiesGoToTheEarliestCandidate) {
  const std::vector<std::string> candidates = {"Telegram", "TELEGRAM", "Телеграм"};
  const std::string* got = match_name("telegram", candidates);
  EXPECT_EQ(got, &candidates[0]);
  const std::vector<std::string> outlines = {"Папка", "Папки", "пупок"};
  EXPECT_EQ(match_name("папку", outlines), &outlines[0]);
}

// "VK" stands first so that the search has to go on past a name too short to match.
TEST(MatchNameTest, ShortCandidatesAreSkippedNotFatal) {
  const std::vector<std::string> candidates = {"VK", "Safari"};
  EXPECT_EQ(match_name("открой safari", candidates), &candidates[1]);
}

}  // namespace
}  // namespace kova::core
