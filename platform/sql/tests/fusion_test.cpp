/*
 * Checks fuse_rankings, which merges a text ranking and a vector ranking into one scored list,
 * without a database. Each case gives two ranked lists, a limit and the exact hits wanted, and the
 * loop compares them position by position, so the order of the hits is tested along with their
 * ranks and scores.
 */
#include "kova/sql/index/fusion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kova::sql::index {
namespace {

TEST(FuseRankings, ReciprocalRankFusion) {
  using Ranks = std::vector<std::string>;
  struct Expected {
    std::string entity;
    std::optional<std::size_t> text_rank;
    std::optional<std::size_t> vector_rank;
    double score;
  };
  struct Case {
    const char* name;
    Ranks text;
    Ranks vector;
    std::size_t limit;
    std::vector<Expected> hits;
  };
  // A list that holds an entity at rank r adds 1 / (60 + r). So y, second in both lists, gets 2/62
  // = 0.0323 and passes x, first in one list, with 1/61 = 0.0164.
  const Case cases[] = {
      {"first in both lists", {"a"}, {"a"}, 10, {{"a", 1, 1, 2.0 / 61}}},
      {"first in one list each: the text candidate first",
       {"t"},
       {"v"},
       10,
       {{"t", 1, std::nullopt, 1.0 / 61}, {"v", std::nullopt, 1, 1.0 / 61}}},
      {"a repeat keeps its first rank, positions still count",
       {"a", "a", "b"},
       {},
       10,
       {{"a", 1, std::nullopt, 1.0 / 61}, {"b", 3, std::nullopt, 1.0 / 63}}},
      {"two ranks beat one better rank",
       {"x", "y"},
       {"z", "y"},
       10,
       {{"y", 2, 2, 2.0 / 62}, {"x", 1, std::nullopt, 1.0 / 61}, {"z", std::nullopt, 1, 1.0 / 61}}},
      {"limit 0 is 1", {"a", "b"}, {}, 0, {{"a", 1, std::nullopt, 1.0 / 61}}},
      {"no candidates", {}, {}, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<IndexHit> hits = fuse_rankings(c.text, c.vector, c.limit);
    ASSERT_EQ(hits.size(), c.hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].entity, c.hits[i].entity);
      EXPECT_EQ(hits[i].text_rank, c.hits[i].text_rank);
      EXPECT_EQ(hits[i].vector_rank, c.hits[i].vector_rank);
      EXPECT_DOUBLE_EQ(hits[i].score, c.hits[i].score);
    }
  }
  std::vector<std::string> many;
  for (int i = 0; i < 80; ++i) many.push_back("e" + std::to_string(i));
  // Here 80 distinct candidates and a limit of 500 still give 50 hits.
  EXPECT_EQ(fuse_rankings(many, many, 500).size(), 50u);
}

}  // namespace
}  // namespace kova::sql::index
