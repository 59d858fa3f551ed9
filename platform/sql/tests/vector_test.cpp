/*
 * Checks how vectors are encoded, stored per entity and ranked against a query. Writes refuse
 * unusable values with InvalidInput before they reach the table, whereas a query with such values
 * succeeds with no candidates. Ranking looks only at rows that share the query's binding and
 * dimension count, and a damaged row among them fails the whole call.
 */
#include "kova/sql/index/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/statement.h"
#include "sql_test_support.h"

namespace kova::sql::index {
namespace vector_test {

using testing::exec;
using testing::must;
using testing::query_int;
using testing::TempDir;

const std::string kBinding(64, 'b');
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(VectorEncoding, LittleEndianFloat32) {
  const std::vector<float> values = {1.0f, -2.5f};
  const std::vector<std::uint8_t> bytes = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
  EXPECT_EQ(encode_vector(values), bytes);
  EXPECT_EQ(decode_vector(bytes), values);
  // Each float takes four bytes, so five bytes cannot be decoded, while no bytes at all decode to
  // an empty vector and not to a failure.
  EXPECT_EQ(decode_vector(std::vector<std::uint8_t>(5)), std::nullopt);
  EXPECT_EQ(decode_vector({}), std::vector<float>());
}

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(db_, kTablesSql);
    exec(db_, kKeysSql);
    exec(db_, kRowsSql);
  }

  // Unwraps the result, so an empty list here means a ranking that succeeded without candidates,
  // not a store failure.
  std::vector<std::string> rank(const std::vector<float>& query,
                                const std::string& binding = kBinding) {
    return must(rank_vectors(db_, binding, query), "rank");
  }

  TempDir dir_;
  Connection db_ = must(Connection::open(dir_.file("vectors.sqlite3")));
};

TEST_F(VectorTest, UnusableVectorsAreRefusedBeforeAnyStatement) {
  struct Case {
    const char* name;
    std::vector<float> values;
  };
  // The length limit is probed from both sides: 1025 values are refused here and 1024 are accepted
  // after the loop.
  const Case cases[] = {
      {"empty", {}},
      {"1025 values", std::vector<float>(1025, 1.0f)},
      {"NaN", {1.0f, kNaN}},
      {"infinity", {kInf}},
      {"minus infinity", {-kInf, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upsert_vector(db_, "e", kBinding, c.values).error(), StoreFailure::InvalidInput);
    EXPECT_EQ(index(db_, "e", "text", IndexVector{kBinding, c.values}).error(),
              StoreFailure::InvalidInput);
    // As a query the same vector simply has no candidates.
    EXPECT_TRUE(rank(c.values).empty());
  }
  // Neither write path left a row in any of the five cases.
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM index_vectors"), 0);
  // The largest vector is accepted.
  must(upsert_vector(db_, "e", kBinding, std::vector<float>(1024, 0.5f)));
}

TEST_F(VectorTest, UpsertReplacesAndTheTableChecksTheBinding) {
  must(upsert_vector(db_, "e", kBinding, std::vector<float>{1.0f, 2.0f}));
  const std::string other(64, 'o');
  must(upsert_vector(db_, "e", other, std::vector<float>{3.0f, 4.0f, 5.0f}));
  // One row per entity, whatever the binding: the second upsert replaced the first, and dims went
  // from 2 to 3.
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM index_vectors"), 1);
  EXPECT_EQ(query_int(db_, "SELECT dims FROM index_vectors WHERE binding = '" + other + "'"), 3);
  // The values are fine here, so the refusal comes from the table and is Invalid, not
  // InvalidInput.
  EXPECT_EQ(upsert_vector(db_, "e", std::string(63, 'b'), std::vector<float>{1.0f}).error(),
            StoreFailure::Invalid);
}

// Cosine similarity, best first, ties by entity; only the same binding and
// dimension count; every such vector is a candidate.
TEST_F(VectorTest, RanksByCosineSimilarity) {
  struct Stored {
    const char* entity;
    std::string binding;
    std::vector<float> values;
  };
  // Against the query (1, 0) the similarities are 1 for same, about 0.707 for diagonal, 0 for
  // orthogonal-a and zero-b, and -1 for opposite. A stored zero vector thus counts as 0 and stays
  // in the list. zero-b is inserted before orthogonal-a, so insertion order cannot pass for the
  // tie rule.
  const Stored stored[] = {
      {"opposite", kBinding, {-1.0f, 0.0f}},
      {"same", kBinding, {2.0f, 0.0f}},
      {"zero-b", kBinding, {0.0f, 0.0f}},
      {"diagonal", kBinding, {1.0f, 1.0f}},
      {"orthogonal-a", kBinding, {0.0f, 3.0f}},
      {"other-binding", std::string(64, 'o'), {1.0f, 0.0f}},
      {"three-dims", kBinding, {1.0f, 0.0f, 0.0f}},
  };
  for (const Stored& s : stored) must(upsert_vector(db_, s.entity, s.binding, s.values));
  EXPECT_EQ(rank({1.0f, 0.0f}),
            (std::vector<std::string>{"same", "diagonal", "orthogonal-a", "zero-b", "opposite"}));
  EXPECT_EQ(rank({0.0f, 0.0f}), std::vector<std::string>());
  // Both values are finite, but the norm is about 4.24e38, above the float maximum of about
  // 3.40e38, so checking the values one by one would not catch it.
  EXPECT_EQ(rank({3e38f, 3e38f}), std::vector<std::string>());  // the norm overflows
  EXPECT_EQ(rank({1.0f, 0.0f}, std::string(64, 'x')), std::vector<std::string>());
}

TEST_F(VectorTest, KeepsFiftyCandidates) {
  // The similarity of (1, i) to (1, 0) is 1/sqrt(1 + i*i), which falls as i grows: 1 for e100,
  // about 0.02 for e149. The cut at fifty therefore drops e150 to e159.
  for (int i = 0; i < 60; ++i) {
    must(upsert_vector(db_, "e" + std::to_string(100 + i), kBinding,
                       std::vector<float>{1.0f, static_cast<float>(i)}));
  }
  const std::vector<std::string> ranked = rank({1.0f, 0.0f});
  ASSERT_EQ(ranked.size(), 50u);
  EXPECT_EQ(ranked.front(), "e100");
  EXPECT_EQ(ranked.back(), "e149");
}

TEST_F(VectorTest, StoredBodyOfBrokenLengthIsInvalid) {
  // The table's own checks would refuse this row, so they are switched off for the insert. Two
  // dimensions need eight bytes and the body has five; binding and dims match the query, so the
  // row is reached.
  exec(db_,
       "PRAGMA ignore_check_constraints = ON;"
       "INSERT INTO index_vectors VALUES ('memory', 'broken', '" +
           kBinding +
           "', 2, x'0000803F00');"
           "PRAGMA ignore_check_constraints = OFF;");
  EXPECT_EQ(rank_vectors(db_, kBinding, std::vector<float>{1.0f, 0.0f}).error(),
            StoreFailure::Invalid);
}

}  // namespace vector_test
}  // namespace kova::sql::index
