/*
 * Checks the probe for required SQLite facilities, first against the linked library, then with
 * check lists altered so that one must fail and be named in the error.
 */
#include "kova/sql/features.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::sql {
namespace {

TEST(SqliteFeatures, TheLinkedLibraryHasEverything) {
  const auto probed = probe_sqlite_features();
  EXPECT_TRUE(probed.has_value()) << (probed ? "" : probed.error().message);
  // Adding or dropping a required facility means changing this count.
  EXPECT_EQ(sqlite_feature_checks().size(), 4u);
}

// A library without a facility is an unavailable store, with a message that
// names what is missing.
TEST(SqliteFeatures, AMissingFacilityIsReportedByName) {
  std::vector<FeatureCheck> checks(sqlite_feature_checks().begin(), sqlite_feature_checks().end());
  // Placed second, behind a real check that passes, so the probe has to go on past a success to
  // find it.
  checks.insert(
      checks.begin() + 1,
      FeatureCheck{SqliteFeature::Fts5Trigram, "FTS5 with the nosuch tokenizer",
                   "CREATE VIRTUAL TABLE p USING fts5(body, tokenize='nosuch');", "SELECT 1"});
  // This one fails as well, but the error must name the earlier failure.
  checks.push_back(FeatureCheck{SqliteFeature::JsonFunctions, "a later facility", "", "SELECT 0"});
  const auto probed = probe_sqlite_features(checks);
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error().feature, SqliteFeature::Fts5Trigram);
  EXPECT_EQ(probed.error().failure, StoreFailure::Unavailable);
  EXPECT_NE(probed.error().message.find("lacks FTS5 with the nosuch tokenizer: "),
            std::string::npos)
      << probed.error().message;
  EXPECT_NE(probed.error().message.find("nosuch"), std::string::npos);

  // The query runs without an error but answers 0, as '[' is not valid JSON. A wrong answer must
  // count as a missing facility too.
  const FeatureCheck wrong_answer[] = {
      {SqliteFeature::JsonFunctions, "the JSON functions", "", "SELECT json_valid('[')"}};
  EXPECT_NE(probe_sqlite_features(wrong_answer).error().message.find("lacks the JSON functions"),
            std::string::npos);
}

}  // namespace
}  // namespace kova::sql
