// Stored journal rows edited behind the store's back: the record reader
// refuses each one, and so does the next start of the store.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal_test_support.h"
#include "kova/store/integrity.h"
#include "kova/store/journal_columns.h"

namespace kova::store::testing {
namespace {

constexpr const char* kOtherUuid = "7e000000-0000-4000-8000-000000000099";

// One operation of every shape the tampering below starts from.
struct Rows {
  explicit Rows(JournalStore& s)
      : succeeded(s.succeeded_day(1)),
        cancelled(s.cancelled_calendar(2)),
        observed(s.observed_day(3)),
        claimed(s.claimed_day(4)),
        awaiting(s.awaiting_calendar(5)),
        unknown(unknown_after_claim(s, 6)) {}

  // Claimed at t(2) and ended "unknown" at t(4) without an observation.
  static JournalRecord unknown_after_claim(JournalStore& s, std::uint8_t seed) {
    const JournalRecord claimed = s.claimed_day(seed);
    return JournalStore::applied(
        s.store().finish(ending_of(claimed, Claimed{token(seed)}, ReceiptOutcome::Unknown,
                                   OperationErrorCode::ExecutionFailed, t(4))));
  }

  JournalRecord succeeded, cancelled, observed, claimed, awaiting, unknown;
};

TEST(JournalIntegrity, UntouchedRowsReadBackAndTheStoreReopens) {
  JournalStore s;
  const Rows rows(s);
  for (const JournalRecord* record :
       {&rows.succeeded, &rows.cancelled, &rows.observed, &rows.claimed, &rows.awaiting}) {
    auto found = s.store().lookup(engine::ByOperation{record->plan.operation_id()});
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_TRUE(**found == *record);
  }
  const auto ended = s.store().receipt(rows.succeeded.plan.operation_id());
  ASSERT_TRUE(ended.has_value() && ended->has_value());
  EXPECT_EQ(**ended, *rows.succeeded.receipt);
  const auto running = s.store().receipt(rows.claimed.plan.operation_id());
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());
  EXPECT_EQ(s.store().receipt(other_id(kEffect, 9)).error(), sql::StoreError::NotFound);
  EXPECT_TRUE(admission::open(s.path()).has_value());
}

TEST(JournalIntegrity, EditedRowsAreRefusedOnReadAndOnOpen) {
  struct Case {
    const char* name;
    JournalRecord Rows::*row;
    std::string set;
  };
  const Case cases[] = {
      {"confirmation with a space after a comma", &Rows::awaiting,
       "confirmation_json = replace(confirmation_json, ',\"status\":', ', \"status\":')"},
      {"confirmation with its keys reordered", &Rows::awaiting,
       "confirmation_json = json_object('status', 'awaiting', 'descriptor', "
       "json_extract(confirmation_json, '$.descriptor'))"},
      {"claim time with a fraction of zeros", &Rows::claimed,
       "claimed_at = '2025-03-01T09:00:02.000+00:00'"},
      {"claim time written with Z", &Rows::claimed, "claimed_at = '2025-03-01T09:00:02Z'"},
      {"claim before the preparation", &Rows::claimed, "claimed_at = '2025-03-01T09:00:00+00:00'"},
      {"observation a nanosecond off its evidence", &Rows::observed,
       "observed_at = '2025-03-01T09:00:03.000000001+00:00'"},
      {"plan followed by other text", &Rows::claimed, "plan_json = plan_json || 'x'"},
      {"another intent", &Rows::claimed, std::string("intent_id = '") + kOtherUuid + "'"},
      {"evidence of another effect", &Rows::observed,
       std::string("evidence_json = json_set(evidence_json, '$.effectId', '") + kOtherUuid + "')"},
      {"cancelled at its expiry", &Rows::cancelled,
       "terminal_at = '2025-03-01T09:05:01+00:00', receipt_json = json_set(receipt_json, "
       "'$.createdAt', '2025-03-01T09:05:01Z')"},
      {"receipt of another outcome", &Rows::succeeded,
       "receipt_json = json_set(receipt_json, '$.outcome', 'unknown')"},
      {"claim after the end", &Rows::succeeded, "claimed_at = '2025-03-01T09:00:05+00:00'"},
      {"end before the claim, with no observation between", &Rows::unknown,
       "terminal_at = '2025-03-01T09:00:01+00:00', receipt_json = json_set(receipt_json, "
       "'$.createdAt', '2025-03-01T09:00:01Z')"},
      // The plan and the evidence are read straight from their text only
      // where it is the writer's; a repeated key is refused all the same.
      {"plan repeating its kind", &Rows::claimed,
       "plan_json = '{\"kind\":\"dayTaskCreate\",' || substr(plan_json, 2)"},
      {"plan repeating its payload's title", &Rows::claimed,
       "plan_json = replace(plan_json, '\"title\":', '\"title\":\"x\",\"title\":')"},
      {"evidence repeating its kind", &Rows::observed,
       "evidence_json = '{\"kind\":\"dayTaskCreated\",' || substr(evidence_json, 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalStore s;
    const Rows rows(s);
    const contracts::OperationId id = (rows.*c.row).plan.operation_id();
    s.store().with_connection([&](sql::Connection& db) {
      auto update =
          must(db.prepare("UPDATE operation_journal SET " + c.set + " WHERE operation_id = ?1"));
      must(update.bind(id.to_string()));
      ASSERT_EQ(must(update.execute()), 1);
    });
    auto found = s.store().lookup(engine::ByOperation{id});
    EXPECT_EQ(found, std::unexpected(JournalFailure::Integrity));
    EXPECT_EQ(admission::open(s.path()).error(), AdmissionError::Rejected);
  }
}

// Stored texts that are not the writer's own (keys in another order, white
// space) read as the strict reads read them: the same record as before,
// and the store reopens.
TEST(JournalIntegrity, RowsInAnotherJsonLayoutReadAsBefore) {
  const char* const changes[] = {
      "plan_json = json_object('payload', json_extract(plan_json, '$.payload'), 'kind', "
      "json_extract(plan_json, '$.kind'))",
      "evidence_json = json_object('payload', json_extract(evidence_json, '$.payload'), 'kind', "
      "json_extract(evidence_json, '$.kind'))",
      "projection_json = ' ' || projection_json || ' '",
      "receipt_json = json_set(receipt_json, '$.observed', json_object('id', "
      "json_extract(receipt_json, '$.observed.id'), 'kind', "
      "json_extract(receipt_json, '$.observed.kind')))",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    JournalStore s;
    const Rows rows(s);
    const contracts::OperationId id = rows.succeeded.plan.operation_id();
    s.store().with_connection([&](sql::Connection& db) {
      auto update = must(db.prepare("UPDATE operation_journal SET " + std::string(change) +
                                    " WHERE operation_id = ?1"));
      must(update.bind(id.to_string()));
      ASSERT_EQ(must(update.execute()), 1);
    });
    auto found = s.store().lookup(engine::ByOperation{id});
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_TRUE(**found == rows.succeeded);
    EXPECT_TRUE(admission::open(s.path()).has_value());
  }
}

// Runs `change` (with ?1 bound to `operation_id`) on the store file from a
// connection of its own, with foreign keys unchecked and the guard triggers
// of `tables` (an SQL list) lifted for the change and put back after it;
// with `past_checks`, the tables' CHECK rules are not applied either.
void change_rows_past_triggers(const std::string& path, const contracts::OperationId& operation_id,
                               const std::string& change, const std::string& tables,
                               bool past_checks = false) {
  sql::Connection db = must(sql::Connection::open(path));
  must(db.set_busy_timeout(std::chrono::milliseconds(2000)));
  if (past_checks) exec(db, "PRAGMA ignore_check_constraints = ON;");
  std::vector<std::pair<std::string, std::string>> triggers;
  {
    sql::Statement s =
        must(db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
                        "AND tbl_name IN (" +
                        tables + ") ORDER BY name"));
    while (must(s.step())) {
      triggers.emplace_back(std::string(must(s.column_text(0))),
                            std::string(must(s.column_text(1))));
    }
  }
  for (const auto& [name, _] : triggers) exec(db, "DROP TRIGGER " + name);
  sql::Statement update = must(db.prepare(change), change);
  must(update.bind(operation_id.to_string()));
  must(update.execute(), change);
  for (const auto& [_, text] : triggers) exec(db, text);
}

void change_task_rows(const std::string& path, const contracts::OperationId& operation_id,
                      const std::string& change) {
  change_rows_past_triggers(path, operation_id, change, "'task_versions', 'task_current'");
}

// Rows that no state allows, written past the journal's shape triggers with
// the triggers put back: the next start refuses the store all the same.
TEST(JournalIntegrity, RowsOfNoShapeAreRefusedOnOpen) {
  struct Case {
    const char* name;
    JournalRecord Rows::*row;
    const char* set;
  };
  const Case cases[] = {
      {"token with an upper-case digit", &Rows::claimed,
       "claim_token = '0000000000000000000000000000000A'"},
      {"token with a plus sign", &Rows::claimed, "claim_token = '+' || substr(claim_token, 2)"},
      {"token of 31 digits", &Rows::claimed, "claim_token = substr(claim_token, 2)"},
      {"token of 32 digits and a plus sign", &Rows::claimed, "claim_token = '+' || claim_token"},
      {"intent in upper case", &Rows::claimed, "intent_id = upper(intent_id)"},
      {"observed without evidence", &Rows::claimed, "state = 'observed'"},
      {"evidence without its time", &Rows::observed, "observed_at = NULL"},
      {"succeeded without a projection", &Rows::succeeded, "projection_json = NULL"},
      {"prepared while still awaiting", &Rows::awaiting, "state = 'prepared'"},
      {"awaiting with a confirmed status", &Rows::awaiting,
       "confirmation_json = replace(confirmation_json, '\"awaiting\"', '\"confirmed\"')"},
      {"cancelled with a claim", &Rows::cancelled,
       "claim_token = '00000000000000000000000000000006', claimed_at = terminal_at"},
      {"ended without a receipt", &Rows::claimed,
       "state = 'unknown', terminal_at = '2025-03-01T09:00:04+00:00'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalStore s;
    const Rows rows(s);
    const contracts::OperationId id = (rows.*c.row).plan.operation_id();
    change_rows_past_triggers(
        s.path(), id,
        std::string("UPDATE operation_journal SET ") + c.set + " WHERE operation_id = ?1",
        "'operation_journal'");
    EXPECT_EQ(s.store().lookup(engine::ByOperation{id}),
              std::unexpected(JournalFailure::Integrity));
    EXPECT_EQ(admission::open(s.path()).error(), AdmissionError::Rejected);
  }
}

// Every way a row can break the journal's shape rule, written past the
// shape triggers: the shape query refuses each one, and so does the start-up
// pass, on one connection and on two.
TEST(JournalIntegrity, EveryRowTheShapeQueryRefusesTheStartUpPassRefuses) {
  struct Case {
    std::string name;
    JournalRecord Rows::*row;
    std::string set;
  };
  std::vector<Case> cases;
  // Each stored part of a row, and a value a row of another state holds for it.
  struct Part {
    const char* column;
    const char* value;
  };
  const Part parts[] = {
      {"claim_token", "'00000000000000000000000000000006'"},
      {"evidence_json",
       "(SELECT evidence_json FROM operation_journal WHERE evidence_json IS NOT NULL LIMIT 1)"},
      {"receipt_json",
       "(SELECT receipt_json FROM operation_journal WHERE receipt_json IS NOT NULL LIMIT 1)"},
      {"projection_json",
       "(SELECT projection_json FROM operation_journal WHERE projection_json IS NOT NULL "
       "LIMIT 1)"},
      {"claimed_at", "'2025-03-01T09:00:02+00:00'"},
      {"observed_at", "'2025-03-01T09:00:03+00:00'"},
      {"terminal_at", "'2025-03-01T09:00:04+00:00'"},
  };
  const std::pair<const char*, JournalRecord Rows::*> shapes[] = {
      {"awaiting", &Rows::awaiting},   {"claimed", &Rows::claimed},
      {"observed", &Rows::observed},   {"succeeded", &Rows::succeeded},
      {"cancelled", &Rows::cancelled}, {"unknown", &Rows::unknown},
  };
  // One part more or one part fewer than the row's state holds.
  for (const auto& [row_name, row] : shapes) {
    for (const Part& part : parts) {
      cases.push_back({std::string(row_name) + " with its " + part.column + " toggled", row,
                       std::string(part.column) + " = CASE WHEN " + part.column +
                           " IS NULL THEN " + part.value + " ELSE NULL END"});
    }
  }
  const std::string cancelled_confirmation =
      "(SELECT confirmation_json FROM operation_journal WHERE state = 'failed' AND "
      "confirmation_json IS NOT NULL LIMIT 1)";
  const std::string awaiting_confirmation =
      "(SELECT confirmation_json FROM operation_journal WHERE state = "
      "'awaiting_confirmation' LIMIT 1)";
  const std::vector<Case> more = {
      {"a state no row has", &Rows::claimed, "state = 'done'"},
      {"a state in capitals", &Rows::claimed, "state = 'CLAIMED'"},
      {"a token with an upper-case digit", &Rows::claimed,
       "claim_token = '0000000000000000000000000000000A'"},
      {"a token with a letter past f", &Rows::claimed,
       "claim_token = '0000000000000000000000000000000g'"},
      {"a token of 31 digits", &Rows::claimed, "claim_token = substr(claim_token, 2)"},
      {"a token of 33 digits", &Rows::claimed, "claim_token = claim_token || '0'"},
      {"unknown with evidence but no observation time", &Rows::unknown,
       "evidence_json = (SELECT evidence_json FROM operation_journal WHERE evidence_json IS NOT "
       "NULL LIMIT 1)"},
      {"a confirmation that is not JSON", &Rows::awaiting, "confirmation_json = 'awaiting'"},
      {"a confirmation that is an array", &Rows::awaiting, "confirmation_json = '[]'"},
      {"a confirmation without a descriptor", &Rows::awaiting,
       "confirmation_json = json_remove(confirmation_json, '$.descriptor')"},
      {"a confirmation whose descriptor is text", &Rows::awaiting,
       "confirmation_json = json_set(confirmation_json, '$.descriptor', 'x')"},
      {"a confirmation with no status", &Rows::awaiting,
       "confirmation_json = json_remove(confirmation_json, '$.status')"},
      {"a confirmation with a numeric status", &Rows::awaiting,
       "confirmation_json = json_set(confirmation_json, '$.status', 1)"},
      {"a confirmation with another status", &Rows::awaiting,
       "confirmation_json = json_set(confirmation_json, '$.status', 'pending')"},
      {"awaiting with a confirmed status", &Rows::awaiting,
       "confirmation_json = json_set(confirmation_json, '$.status', 'confirmed')"},
      {"awaiting without a confirmation", &Rows::awaiting, "confirmation_json = NULL"},
      {"claimed under a cancelled confirmation", &Rows::claimed,
       "confirmation_json = " + cancelled_confirmation},
      {"claimed under an awaiting confirmation", &Rows::claimed,
       "confirmation_json = " + awaiting_confirmation},
      {"cancelled with a confirmed status", &Rows::cancelled,
       "confirmation_json = json_set(confirmation_json, '$.status', 'confirmed')"},
      {"cancelled without a confirmation", &Rows::cancelled, "confirmation_json = NULL"},
      {"prepared while still awaiting", &Rows::awaiting, "state = 'prepared'"},
      {"prepared with a claim", &Rows::claimed, "state = 'prepared'"},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalStore s;
    const Rows rows(s);
    const contracts::OperationId id = (rows.*c.row).plan.operation_id();
    change_rows_past_triggers(s.path(), id,
                              "UPDATE operation_journal SET " + c.set + " WHERE operation_id = ?1",
                              "'operation_journal'", true);
    sql::Connection db = connect(s.path());
    EXPECT_EQ(verify_journal_shapes(db), std::unexpected(StoreFailure::Invalid));
    EXPECT_EQ(startup_checks(db), std::unexpected(StoreFailure::Invalid));
    exec(db, "BEGIN");
    EXPECT_EQ(startup_checks(db), std::unexpected(StoreFailure::Invalid));
    exec(db, "ROLLBACK");
  }
}

// A day-task operation reads back only while the task rows it wrote are
// still the ones its evidence describes; the other operation of the day
// still reads back.
TEST(JournalIntegrity, DayOperationsReadBackOnlyWithTheirTaskRows) {
  struct Case {
    const char* name;
    bool succeeded;  // the succeeded operation's rows change, else the observed one's
    std::string change;
  };
  const Case cases[] = {
      {"version with another title", false,
       "UPDATE task_versions SET projection_json = json_set(projection_json, '$.title', "
       "'Another title') WHERE operation_id = ?1"},
      {"version with another day revision", true,
       "UPDATE task_versions SET day_revision = 9 WHERE operation_id = ?1"},
      {"version written at another time", true,
       "UPDATE task_versions SET created_at = '2025-03-01T09:00:03Z' WHERE operation_id = ?1"},
      {"version's task in capitals", false,
       "UPDATE task_versions SET task_id = upper(task_id) WHERE operation_id = ?1"},
      {"version's update time with a Z", true,
       "UPDATE task_versions SET updated_at = replace(updated_at, '+00:00', 'Z') "
       "WHERE operation_id = ?1"},
      {"version missing", false, "DELETE FROM task_versions WHERE operation_id = ?1"},
      {"day behind the evidence", false,
       "UPDATE day_projections SET revision = 1 WHERE day_id = (SELECT day_id FROM task_versions "
       "WHERE operation_id = ?1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalStore s;
    const JournalRecord succeeded = s.succeeded_day(1);
    const JournalRecord observed = s.observed_day(2);
    const JournalRecord& changed = c.succeeded ? succeeded : observed;
    const JournalRecord& kept = c.succeeded ? observed : succeeded;

    change_task_rows(s.path(), changed.plan.operation_id(), c.change);

    EXPECT_EQ(s.store().lookup(engine::ByOperation{changed.plan.operation_id()}),
              std::unexpected(JournalFailure::Integrity));
    EXPECT_EQ(s.store().with_connection([&](sql::Connection& db) {
      return journal::read_record(db, changed.plan.operation_id(), journal::system_core());
    }),
              std::unexpected(sql::StoreFailure::Invalid));
    auto found = s.store().lookup(engine::ByOperation{kept.plan.operation_id()});
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_TRUE(**found == kept);
    EXPECT_EQ(admission::open(s.path()).error(), AdmissionError::Rejected);
  }
}

// The start-up pass walks a long journal in parts on two connections (on
// one thread when it has one processor): a row edited at its first, middle
// or last operation, or task rows edited under it, are refused wherever the
// row falls.
TEST(JournalIntegrity, EditsAnywhereInALongJournalAreRefusedOnOpen) {
  enum class At { First, Middle, Last };
  struct Case {
    const char* name;
    std::string change;
    // A second statement after it, when one is needed.
    std::string then = {};
  };
  constexpr std::uint32_t kOperations = 40;
  JournalStore kept;
  for (std::uint32_t seed = 1; seed <= kOperations; ++seed) (void)kept.succeeded_day(seed);
  // An operation without evidence, which no version may name.
  const std::string unproved = kept.prepared_day(kOperations + 1).plan.operation_id().to_string();
  const Case cases[] = {
      {"plan followed by other text",
       "UPDATE operation_journal SET plan_json = plan_json || 'x' WHERE operation_id = ?1"},
      {"claim time written with Z",
       "UPDATE operation_journal SET claimed_at = replace(claimed_at, '+00:00', 'Z') "
       "WHERE operation_id = ?1"},
      {"receipt of another outcome",
       "UPDATE operation_journal SET receipt_json = json_set(receipt_json, '$.outcome', "
       "'unknown') WHERE operation_id = ?1"},
      {"evidence repeating its kind",
       "UPDATE operation_journal SET evidence_json = '{\"kind\":\"dayTaskCreated\",' || "
       "substr(evidence_json, 2) WHERE operation_id = ?1"},
      {"version with another title",
       "UPDATE task_versions SET projection_json = json_set(projection_json, '$.title', "
       "'Another title') WHERE operation_id = ?1"},
      {"version missing", "DELETE FROM task_versions WHERE operation_id = ?1"},
      {"task pointing past its versions",
       "UPDATE task_current SET task_revision = task_revision + 1 WHERE task_id = "
       "(SELECT task_id FROM task_versions WHERE operation_id = ?1)"},
      // The last operation's version is replaced (the first's, for the last).
      {"version moved to an operation of another part",
       "UPDATE OR REPLACE task_versions SET operation_id = (SELECT CASE WHEN ?1 = "
       "max(operation_id) THEN min(operation_id) ELSE max(operation_id) END FROM "
       "operation_journal) WHERE operation_id = ?1"},
      // A further version, of a task and day of its own, written by the
      // operation without evidence: every other version still stands.
      {"version of an operation without evidence",
       "INSERT INTO task_versions SELECT '0e000000-0000-4000-8000-0000000000ff', task_revision, "
       "1, '" +
           unproved +
           "', '2099-01-01', created_at, updated_at, projection_json "
           "FROM task_versions WHERE operation_id = ?1",
       "INSERT INTO day_projections SELECT '2099-01-01', 1 WHERE ?1 IS NOT NULL"},
  };
  // The operations with versions at the first, middle and last place in
  // operation order.
  std::vector<contracts::OperationId> placed;
  kept.store().with_connection([&](sql::Connection& db) {
    auto ids = must(db.prepare("SELECT operation_id FROM task_versions ORDER BY operation_id"));
    std::vector<std::string> all;
    while (must(ids.step())) all.emplace_back(must(ids.column_text(0)));
    ASSERT_EQ(all.size(), kOperations);
    for (const std::size_t index : {std::size_t{0}, all.size() / 2, all.size() - 1}) {
      placed.push_back(*contracts::Uuid::parse_canonical(all[index]));
    }
  });
  ASSERT_EQ(placed.size(), 3U);
  // On one processor the pass runs on one thread, its checks in turn.
  for (const bool alone : {false, true}) {
    const OneProcessor pinned(alone);
    EXPECT_TRUE(admission::open(kept.path()).has_value()) << alone;
  }
  for (const Case& c : cases) {
    for (const At at : {At::First, At::Middle, At::Last}) {
      SCOPED_TRACE(std::string(c.name) + (at == At::First    ? ", first"
                                          : at == At::Middle ? ", middle"
                                                             : ", last"));
      TempDir copy;
      const std::string path = copy.file("kova.sqlite3");
      kept.store().with_connection(
          [&](sql::Connection& db) { exec(db, "VACUUM INTO '" + path + "'"); });
      change_task_rows(path, placed[static_cast<std::size_t>(at)], c.change);
      if (!c.then.empty()) change_task_rows(path, placed[static_cast<std::size_t>(at)], c.then);
      // A refused store is left as it was: the same copy, opened again on one processor.
      for (const bool alone : {false, true}) {
        const OneProcessor pinned(alone);
        EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected) << alone;
      }
    }
  }
}

// A row that no longer reads is skipped and counted; the rows around it are
// paged as before.
TEST(JournalIntegrity, PagesSkipUnreadableRows) {
  JournalStore s;
  const JournalRecord first = s.prepared_day(1);
  const JournalRecord broken = s.claimed_day(2);
  const JournalRecord last = s.awaiting_calendar(3);
  s.store().with_connection([&](sql::Connection& db) {
    auto update =
        must(db.prepare("UPDATE operation_journal SET plan_json = '{' WHERE operation_id = ?1"));
    must(update.bind(broken.plan.operation_id().to_string()));
    must(update.execute());
  });
  auto page = s.store().interrupted_page(std::nullopt, std::nullopt, 64);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->entries.size(), 2U);
  EXPECT_TRUE(page->entries[0].record == first);
  EXPECT_TRUE(page->entries[1].record == last);
  EXPECT_EQ(page->skipped, 1U);
  EXPECT_EQ(page->snapshot, 3U);
  EXPECT_FALSE(page->next);
}

// Refuses reading an operation's claim token, so that the record of every
// row fails to read while the row itself is sound.
int refuse_claim_token_reads(void*, int action, const char* table, const char* column, const char*,
                             const char*) {
  const bool claim_token = action == SQLITE_READ && table != nullptr && column != nullptr &&
                           std::string_view(table) == "operation_journal" &&
                           std::string_view(column) == "claim_token";
  return claim_token ? SQLITE_DENY : SQLITE_OK;
}

// A record that cannot be read now, through no fault of its row, stops the
// page as Unavailable: it is not skipped as an unreadable row.
TEST(JournalIntegrity, PagesStopWhereARecordCannotBeRead) {
  JournalStore s;
  const JournalRecord first = s.prepared_day(1);
  const JournalRecord second = s.claimed_day(2);
  s.store().with_connection([](sql::Connection& db) {
    // The schema change has the connection prepare its statements again,
    // under the refusal.
    exec(db, "CREATE TABLE page_probe (x); DROP TABLE page_probe;");
    sqlite3_set_authorizer(db.raw(), &refuse_claim_token_reads, nullptr);
  });
  const auto refused = s.store().interrupted_page(std::nullopt, std::nullopt, 64);
  s.store().with_connection(
      [](sql::Connection& db) { sqlite3_set_authorizer(db.raw(), nullptr, nullptr); });
  EXPECT_EQ(refused, std::unexpected(JournalFailure::Unavailable));

  const auto page = s.store().interrupted_page(std::nullopt, std::nullopt, 64);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->entries.size(), 2U);
  EXPECT_TRUE(page->entries[0].record == first);
  EXPECT_TRUE(page->entries[1].record == second);
  EXPECT_EQ(page->skipped, 0U);
}

// A page's snapshot is a row number the journal has reached: one beyond
// its largest row is refused.
TEST(JournalIntegrity, PagesRefuseASnapshotBeyondTheJournal) {
  JournalStore s;
  (void)s.prepared_day(1);
  (void)s.claimed_day(2);
  struct Case {
    std::uint64_t snapshot;
    engine::JournalResult<std::size_t> entries;
  };
  const Case cases[] = {
      {1, 1U},
      {2, 2U},
      {3, std::unexpected(JournalFailure::Integrity)},
      {std::numeric_limits<std::uint64_t>::max(), std::unexpected(JournalFailure::Integrity)},
  };
  for (const Case& c : cases) {
    const auto page = s.store().interrupted_page(c.snapshot, std::nullopt, 64);
    const engine::JournalResult<std::size_t> entries =
        page ? engine::JournalResult<std::size_t>(page->entries.size())
             : std::unexpected(page.error());
    EXPECT_EQ(entries, c.entries) << "snapshot " << c.snapshot;
  }
}

// The check the task storage runs on the day-task operations it walks.
TEST(JournalIntegrity, StoreEvidenceCheckNeedsEvidenceOfThePlansEffect) {
  const contracts::Plan plan = Samples::day_create(1, t0());
  const contracts::PreparedEffect prepared = prepared_of(plan);
  const contracts::Evidence evidence =
      Samples::evidence_for(prepared, other_id(kEvidence, 1), t(3));
  contracts::PreparedEffect other_effect = prepared;
  other_effect.effect_id = other_id(kEffect, 1);
  const contracts::Plan other_plan = Samples::day_create(2, t0());

  struct Case {
    const char* name;
    std::string plan, effect, evidence;
    bool accepted;
  };
  using journal::column_text;
  const Case cases[] = {
      {"its own evidence", column_text(plan), column_text(prepared), column_text(evidence), true},
      {"evidence of another effect", column_text(plan), column_text(prepared),
       column_text(Samples::evidence_for(other_effect, other_id(kEvidence, 1), t(3))), false},
      {"an effect of another plan", column_text(other_plan), column_text(prepared),
       column_text(evidence), false},
      {"a plan that does not read", "{}", column_text(prepared), column_text(evidence), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_evidence_check(c.plan, c.effect, c.evidence).has_value(), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace kova::store::testing
