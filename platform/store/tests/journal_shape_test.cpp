// What the journal writes in each state, byte for byte where the form is
// fixed, and the shape triggers refusing rows that no state allows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/store/journal_columns.h"

namespace kova::store::testing {
namespace {

// Which of the columns after `state` hold a value: confirmation, claim
// token, evidence, receipt, projection, claimed_at, observed_at,
// terminal_at ("x" set, "-" NULL), after the state.
std::string shape_of(sql::Connection& db, const contracts::OperationId& id) {
  // Each IS NOT NULL yields 0 or 1, so the query reports the presence of a value and never its
  // content. The order of the expressions fixes the positions in the mask, and the expected shapes
  // of the test below depend on it: moving one expression here would shift a letter in every
  // expected string.
  sql::Statement row = must(db.prepare(
      "SELECT state, confirmation_json IS NOT NULL, claim_token IS NOT NULL, "
      "evidence_json IS NOT NULL, receipt_json IS NOT NULL, projection_json IS NOT NULL, "
      "claimed_at IS NOT NULL, observed_at IS NOT NULL, terminal_at IS NOT NULL "
      "FROM operation_journal WHERE operation_id = ?1"));
  must(row.bind(id.to_string()));
  must(row.step_row());
  std::string shape = must(row.column_text(0)) + " ";
  // Column 0 is the state, so the flags start at index 1. A row claimed and not yet observed reads
  // 0,1,0,0,0,1,0,0 and becomes "claimed -x---x--": a claim token and a claim time, nothing else.
  for (int i = 1; i <= 8; ++i) shape += must(row.column_int64(i)) != 0 ? "x" : "-";
  return shape;
}

// Brings nine operations of one store to their states through the journal's own writes, then
// compares the raw columns of each row with a mask. The seeds differ so that the operations stay
// apart in the one file.
TEST(JournalShape, EachStateSetsExactlyItsColumns) {
  JournalStore s;
  const JournalRecord awaiting = s.awaiting_calendar(1);
  const JournalRecord confirmed = s.awaiting_calendar(2);
  // The returned record is dropped, so `confirmed` remains the snapshot taken while the operation
  // was awaiting. That is enough, because the check below uses its operation identifier alone and
  // reads the state from the row. The row moves on to "prepared" but keeps its confirmation, which
  // sets it apart from the operation that never needed one.
  JournalStore::applied(s.store().confirm(confirmed.plan.operation_id(),
                                          confirmed.confirmation->descriptor.confirmation_id));
  const JournalRecord prepared = s.prepared_day(3);
  const JournalRecord claimed = s.claimed_day(4);
  const JournalRecord observed = s.observed_day(5);
  const JournalRecord succeeded = s.succeeded_day(6);
  const JournalRecord cancelled = s.cancelled_calendar(7);
  const JournalRecord claimed_failed = s.claimed_day(8);
  // The claim has to be token(8), since claimed_day(8) claimed the row under the token of its
  // seed. The operation ends straight from its claim, so evidence, projection and observed_at stay
  // NULL while the receipt and the end time are set.
  JournalStore::applied(
      s.store().finish(ending_of(claimed_failed, Claimed{token(8)}, ReceiptOutcome::Failed,
                                 OperationErrorCode::ExecutionFailed, t(4))));
  const JournalRecord observed_unknown = s.observed_day(9);
  // Ending after the observation keeps the evidence and observed_at already in the row. The
  // projection stays NULL because ending_of passes none, which gives "-xxx-xxx" where the success
  // has "-xxxxxxx".
  JournalStore::applied(
      s.store().finish(ending_of(observed_unknown, Claimed{token(9)}, ReceiptOutcome::Unknown,
                                 OperationErrorCode::ExecutionFailed, t(4))));

  struct Case {
    const char* name;
    const JournalRecord* record;
    const char* shape;
  };
  const Case cases[] = {
      {"awaiting", &awaiting, "awaiting_confirmation x-------"},
      {"confirmed", &confirmed, "prepared x-------"},
      {"prepared", &prepared, "prepared --------"},
      {"claimed", &claimed, "claimed -x---x--"},
      {"observed", &observed, "observed -xx--xx-"},
      {"succeeded", &succeeded, "succeeded -xxxxxxx"},
      {"cancelled", &cancelled, "failed x--x---x"},
      {"failed after its claim", &claimed_failed, "failed -x-x-x-x"},
      {"unknown after its observation", &observed_unknown, "unknown -xxx-xxx"},
  };
  s.store().with_connection([&](sql::Connection& db) {
    for (const Case& c : cases) {
      EXPECT_EQ(shape_of(db, c.record->plan.operation_id()), c.shape) << c.name;
    }
  });
}

// Pins the stored text of tokens, times, confirmations and origins. One row is claimed, one failed
// and one prepared, so the queries below can pick a row by its state without naming its operation.
TEST(JournalShape, WritesTheFixedTextForms) {
  JournalStore s;
  const JournalRecord prepared = s.prepared_day(1);
  // 12:00:00.5 on 1 March 2026, under the token of value 1.
  const contracts::Timestamp half_past = *contracts::Timestamp::from_parts(
      engine::testing::at("2026-03-01T12:00:00Z").seconds(), 500'000'000);
  // The half second shows the fraction in the stored text: 500,000,000 ns is written as ".500",
  // while the whole second of the cancellation below is written without a fraction. Both carry the
  // offset as "+00:00", not as "Z".
  JournalStore::applied(s.store().claim(prepared.plan.operation_id(), token(1), half_past));
  const JournalRecord cancelled = s.cancelled_calendar(2);
  const contracts::Plan skill_plan = Samples::day_create(3, t0());
  JournalStore::applied(s.store().admit_with_origin(
      skill_plan, prepared_of(skill_plan), std::nullopt, types::OperationOrigin::skill("weather")));

  s.store().with_connection([&](sql::Connection& db) {
    EXPECT_EQ(query_text(db,
                         "SELECT claim_token || ' ' || claimed_at FROM operation_journal "
                         "WHERE state = 'claimed'"),
              "00000000000000000000000000000001 2026-03-01T12:00:00.500+00:00");
    // cancelled_calendar ends its operation at t(5), hence five seconds past nine.
    EXPECT_EQ(query_text(db, "SELECT terminal_at FROM operation_journal WHERE state = 'failed'"),
              "2025-03-01T09:00:05+00:00");
    // The confirmation column is the writer's compact text.
    EXPECT_EQ(
        query_text(db, "SELECT confirmation_json FROM operation_journal WHERE state = 'failed'"),
        journal::column_text(*cancelled.confirmation));
    // The inner query puts the rows in insertion order before they are joined. The first two
    // operations were admitted without an origin, so their column is NULL and reads as 'none'
    // here; group_concat would otherwise skip them and hide their places.
    EXPECT_EQ(query_text(db,
                         "SELECT group_concat(coalesce(origin, 'none'), ' ') FROM "
                         "(SELECT origin FROM operation_journal ORDER BY rowid)"),
              "none none skill:weather");
  });
}

// Raw updates of stored rows that no state allows: the trigger refuses each
// (as an integrity failure) and the row stays as it was.
TEST(JournalShape, TriggersRefuseUpdatesThatBreakTheShape) {
  JournalStore s;
  const JournalRecord awaiting = s.awaiting_calendar(1);
  const JournalRecord prepared = s.prepared_day(2);
  const JournalRecord claimed = s.claimed_day(3);
  const JournalRecord observed = s.observed_day(4);
  const JournalRecord succeeded = s.succeeded_day(5);
  const JournalRecord cancelled = s.cancelled_calendar(6);

  // `set` is the assignment list of an UPDATE, applied to the row of `record`. The starting row is
  // valid, so the refusal comes from what the assignments change or leave out.
  struct Case {
    const char* name;
    const JournalRecord* record;
    const char* set;
  };
  // A case that changes the state also fills the other columns which that state needs, leaving one
  // gap. For example "succeeded without a receipt" starts from an observed row, which has its
  // token, evidence and times, and adds a projection and an end time, so the receipt is what is
  // missing.
  const Case cases[] = {
      {"claimed without a token", &prepared,
       "state = 'claimed', claimed_at = '2025-03-01T09:00:02+00:00'"},
      {"claimed without a claim time", &prepared,
       "state = 'claimed', claim_token = '00000000000000000000000000000002'"},
      {"token with an upper-case digit", &claimed,
       "claim_token = '0000000000000000000000000000000A'"},
      {"token of 31 digits", &claimed, "claim_token = '0000000000000000000000000000003'"},
      {"observed without evidence", &claimed, "state = 'observed'"},
      {"evidence without its time", &observed, "observed_at = NULL"},
      {"succeeded without a projection", &succeeded, "projection_json = NULL"},
      {"succeeded without a receipt", &observed,
       "state = 'succeeded', projection_json = '{}', terminal_at = '2025-03-01T09:00:04+00:00'"},
      {"prepared while still awaiting", &awaiting, "state = 'prepared'"},
      {"awaiting with a confirmed status", &awaiting,
       "confirmation_json = json_set(confirmation_json, '$.status', 'confirmed')"},
      {"confirmation without a descriptor", &awaiting,
       "confirmation_json = '{\"status\":\"awaiting\"}'"},
      {"confirmation that is not JSON", &awaiting, "confirmation_json = '{status'"},
      {"cancelled with a claim", &cancelled, "claim_token = '00000000000000000000000000000006'"},
      {"cancelled without its end time", &cancelled, "terminal_at = NULL"},
      {"ended without a receipt", &claimed,
       "state = 'unknown', terminal_at = '2025-03-01T09:00:04+00:00'"},
      {"a state of no journal", &prepared, "state = 'planned'"},
  };
  s.store().with_connection([&](sql::Connection& db) {
    for (const Case& c : cases) {
      const std::string before = dump(db);
      // The assignments are spliced into the text because a bound parameter can stand for a value
      // but not for a column assignment. The identifier is a value and is bound.
      auto update = must(db.prepare(std::string("UPDATE operation_journal SET ") + c.set +
                                    " WHERE operation_id = ?1"));
      must(update.bind(c.record->plan.operation_id().to_string()));
      const auto written = update.execute();
      // An accepted update would alter a row that later cases start from, so the loop stops here.
      // ASSERT leaves the lambda, not the test: the read-back after it still runs.
      ASSERT_FALSE(written.has_value()) << c.name;
      EXPECT_EQ(sql::map_sqlite_error(written.error()), StoreFailure::Invalid) << c.name;
      EXPECT_EQ(dump(db), before) << c.name;
    }
  });
  // Every record still reads as it was written.
  for (const JournalRecord* record :
       {&awaiting, &prepared, &claimed, &observed, &succeeded, &cancelled}) {
    // The dumps compare the raw file contents; this reads the rows through the store's own reader
    // and compares whole records.
    auto found = s.store().lookup(engine::ByOperation{record->plan.operation_id()});
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_TRUE(**found == *record);
  }
}

}  // namespace
}  // namespace kova::store::testing
