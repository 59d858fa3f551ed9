#include "kova/core/recall_match.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::core {
namespace recall_match_test {

TEST(RecallMatchTest, FindsTheFirstEntryHoldingTheQuery) {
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

}  // namespace recall_match_test
}  // namespace kova::core
