// Only the run that holds an operation's claim may observe it: under any
// other claim token the observation is stale, whether the row still waits
// for its evidence or already holds this very evidence, and nothing is
// written.

#include <gtest/gtest.h>

#include <string>

#include "journal_test_support.h"

namespace kova::store::testing {
namespace {

TEST(JournalClaims, AnObservationUnderAnotherClaimIsStaleOnAnyRow) {
  JournalStore s;
  const JournalRecord observed = s.observed_day(1);
  const JournalRecord claimed = s.claimed_day(2);
  const contracts::Evidence claimed_evidence =
      Samples::evidence_for(claimed.prepared, other_id(kEvidence, 2), t(3));

  struct Case {
    const char* name;
    const JournalRecord* row;
    std::uint8_t claim;
    const contracts::Evidence* evidence;
    engine::JournalResult<bool> applied;  // the write's `applied`, or its failure
  };
  const Case cases[] = {
      {"the observation repeated by its run", &observed, 1, &*observed.evidence, false},
      {"the same evidence under another claim", &observed, 7, &*observed.evidence,
       std::unexpected(JournalFailure::Stale)},
      {"a claimed row under another claim", &claimed, 7, &claimed_evidence,
       std::unexpected(JournalFailure::Stale)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = dump_file(s.path());
    const auto written = s.store().observe(c.row->plan.operation_id(), token(c.claim), *c.evidence);
    const engine::JournalResult<bool> applied =
        written ? engine::JournalResult<bool>(written->applied) : std::unexpected(written.error());
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(dump_file(s.path()), before);
  }
  for (const JournalRecord* row : {&observed, &claimed}) {
    const auto found = s.store().lookup(engine::ByOperation{row->plan.operation_id()});
    ASSERT_TRUE(found && *found);
    EXPECT_TRUE(**found == *row);
  }
}

}  // namespace
}  // namespace kova::store::testing
