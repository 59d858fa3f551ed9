/*
 * Checks how a typed query is matched against a person's name and how matches over several people
 * are ranked. The first table fixes the closeness of one query to one name, from `Exact` through
 * `FullName` and `Words` to `WordStarts`, or no match at all. The second runs `find_names` over a
 * fixed list and compares the returned indices, order included.
 */
#include "kova/people/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::people::names {
namespace {

using enum Match;
constexpr Parts kWhole = Parts::WholeWords;
constexpr Parts kStarts = Parts::WordStarts;

TEST(PersonNames, AQueryMatchesANameByItsFoldedWordsInAnyOrder) {
  struct Case {
    std::string_view typed;
    std::string_view name;
    Parts parts;
    // Empty means that the query doesn't match the name.
    std::optional<Match> match;
  };
  // Each typed word needs a name word of its own: «пётр п» fails on «Пётр Семёнов», because «пётр»
  // has used up the one word with that start, yet matches once «Павлович» is there. A query
  // without letters matches just the identical text.
  const Case cases[] = {
      {"Пётр Семёнов", "Пётр Семёнов", kWhole, Exact},
      {"  Пётр Семёнов ", "Пётр Семёнов", kWhole, Exact},
      {"петр семенов", "Пётр Семёнов", kWhole, FullName},
      {"ПЁТР СЕМЁНОВ", "Пётр Семёнов", kWhole, FullName},
      {"Семёнов Пётр", "Пётр Семёнов", kWhole, FullName},
      {"Семёнов,  Пётр.", "Пётр Семёнов", kWhole, FullName},
      {"семенов", "Пётр Семёнов", kWhole, Words},
      {"Семёнов", "Пётр Семёнов", kWhole, Words},
      {"пётр", "Пётр Семёнов", kWhole, Words},
      {"петр", "Пётр Семёнов", kStarts, Words},
      {"мария", "Анна-Мария Ёлкина", kWhole, Words},
      {"анна-мария", "Анна-Мария Ёлкина", kWhole, Words},
      {"елкина анна мария", "Анна-Мария Ёлкина", kWhole, FullName},
      // A decomposed «ё» and «й», and a stress mark, read as typed.
      {"семенов", "Пётр Семе\u0308нов", kWhole, Words},
      {"сергей", "Серге\u0438\u0306 Ли", kWhole, Words},
      {"анна", "А\u0301нна", kWhole, FullName},
      {"сем", "Пётр Семёнов", kStarts, WordStarts},
      {"п сем", "Пётр Семёнов", kStarts, WordStarts},
      {"сем", "Пётр Семёнов", kWhole, std::nullopt},
      {"семенова", "Пётр Семёнов", kStarts, std::nullopt},
      {"ёнов", "Пётр Семёнов", kStarts, std::nullopt},
      {"иван", "Пётр Семёнов", kStarts, std::nullopt},
      {"пётр пётр", "Пётр Семёнов", kStarts, std::nullopt},
      {"пётр п", "Пётр Семёнов", kStarts, std::nullopt},
      {"пётр п", "Пётр Павлович Семёнов", kStarts, WordStarts},
      {"пётр семёнов иванович", "Пётр Семёнов", kStarts, std::nullopt},
      {"и", "Иван", kStarts, WordStarts},
      {"", "Иван", kStarts, std::nullopt},
      {"  ", "Иван", kStarts, std::nullopt},
      {"—", "Иван", kStarts, std::nullopt},
      {"—", "—", kStarts, Exact},
      {"Anna", "anna", kWhole, FullName},
      {"анна", "Anna", kStarts, std::nullopt},
      {"ивана", "Иван", kStarts, std::nullopt},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Query(k.typed, k.parts).match(k.name), k.match) << k.typed << " / " << k.name;
  }
}

// The people a query names: its full name alone beside lesser matches,
// else every match, the closest first and then in the given order.
TEST(PersonNames, AFullNameGoesAloneAndOtherwiseEveryMatchIsListedClosestFirst) {
  // The expected results are indices into this list, so a new name belongs at the end. Entries 4
  // and 6 are equal on purpose.
  const std::vector<std::string_view> names = {
      "Иван Семёнов",   // 0
      "Пётр Семёнов",   // 1
      "Семёнова Анна",  // 2
      "пётр семёнов",   // 3
      "Анна",           // 4
      "Анна Петрова",   // 5
      "Анна",           // 6
      "Семён Ильин",    // 7
  };
  struct Case {
    std::string_view typed;
    Parts parts;
    std::vector<std::size_t> found;
  };
  // «Пётр Семёнов» finds 1 alone although 3 differs merely in case. «Анна» is the full name of
  // both 4 and 6, so neither stands alone, and the lesser matches 2 and 5 follow them. With word
  // starts, «семенов» puts 2 last, since «Семёнова» merely begins with it.
  const Case cases[] = {
      {"Пётр Семёнов", kStarts, {1}},
      {"петр семенов", kStarts, {1, 3}},
      {"Семёнов Пётр", kWhole, {1, 3}},
      {"семенов", kWhole, {0, 1, 3}},
      {"семенов", kStarts, {0, 1, 3, 2}},
      {"сем", kStarts, {0, 1, 2, 3, 7}},
      {"сем", kWhole, {}},
      {"Анна", kWhole, {4, 6, 2, 5}},
      {"Анна Петрова", kWhole, {5}},
      {"анна петрова", kStarts, {5}},
      {"петрова", kWhole, {5}},
      {"ильин", kStarts, {7}},
      {"Ольга", kStarts, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(find_names(Query(k.typed, k.parts), names), k.found) << k.typed;
  }
}

}  // namespace
}  // namespace kova::people::names
