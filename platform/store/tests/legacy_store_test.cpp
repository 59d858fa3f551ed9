// Stores written before the task version tables keep each day task only in
// the legacy `tasks` table and prove its creation with older JSON records.
// Opening one converts it while migrating: every task gets its first
// version, every creation proof its current form, and the tasks go on
// working through the engine. A store that does not convert exactly is
// refused, its file left byte for byte as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "day_test_support.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/json/envelope.h"
#include "kova/store/admission.h"
#include "kova/store/integrity.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/migration.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/task_schema/legacy_checks.h"
#include "kova/task_schema/schema.h"
#include "store_test_support.h"

namespace kova::store {
namespace legacy_store_test {

using testing::connect;
using testing::exec;
using testing::must;
using testing::query_int;
using testing::query_text;
using testing::run_older_program;
using testing::TempDir;
namespace cd = contracts::day;

// One legacy task creation as the older program journaled it.
struct Creation {
  std::uint32_t n;  // the task is other_id(kTask, n); its operation other_id(.., 100 + n)
  std::string title;
  std::string due;  // legacy text, empty for none
  contracts::Timestamp created;
  std::string state = "succeeded";
  std::uint32_t receipt_task = 0;  // the task its receipt names when not its own
};

std::string id_text(std::uint8_t role, std::uint32_t n) {
  return testing::other_id(role, n).to_string();
}
std::string task_id(const Creation& c) {
  return id_text(testing::kTask, c.n);
}
std::string operation_id(const Creation& c) {
  return id_text(testing::kOperation, 100 + c.n);
}
std::string legacy_time(contracts::Timestamp at) {
  return contracts::format_timestamp(at, contracts::TimestampForm::Automatic);
}

// A title as a JSON string's content (the titles here need only quotes escaped).
std::string escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
  return out;
}

// The legacy task record, written by hand.
std::string legacy_task(const Creation& c, const std::string& state = "open") {
  return "{\"taskId\":\"" + task_id(c) + "\",\"dayId\":\"2025-03-01\",\"title\":\"" +
         escaped(c.title) +
         "\",\"dueAt\":" + (c.due.empty() ? std::string("null") : "\"" + c.due + "\"") +
         ",\"state\":\"" + state + "\",\"createdAt\":\"" + legacy_time(c.created) + "\"}";
}

std::string legacy_day(const std::vector<Creation>& tasks) {
  std::string list;
  for (const Creation& c : tasks) list += (list.empty() ? "" : ",") + legacy_task(c);
  return "{\"dayId\":\"2025-03-01\",\"revision\":" + std::to_string(tasks.size()) + ",\"tasks\":[" +
         list + "]}";
}

std::string legacy_evidence(const Creation& c, const std::vector<Creation>& day) {
  return "{\"kind\":\"dayTaskCreated\",\"payload\":{\"evidenceId\":\"" +
         id_text(testing::kEvidence, c.n) + "\",\"operationId\":\"" + operation_id(c) +
         "\",\"effectId\":\"" + id_text(testing::kEffect, 100 + c.n) + "\",\"observedAt\":\"" +
         legacy_time(c.created) + "\",\"task\":" + legacy_task(c) + ",\"day\":" + legacy_day(day) +
         "}}";
}

std::string legacy_projection(const std::vector<Creation>& day) {
  return "{\"kind\":\"day\",\"payload\":" + legacy_day(day) + "}";
}

// The columns of one journal row (all but the legacy records) in the store's
// current forms, as the older program wrote them too.
struct JournalColumns {
  std::string plan_json;
  std::string effect_json;
  std::string claim_token;
  std::string receipt_json;
  std::string claimed_at;
  std::string observed_at;
  std::string terminal_at;
  std::string intent_id;
};

JournalColumns journal_columns(const Creation& c) {
  const contracts::Uuid op = testing::other_id(testing::kOperation, 100 + c.n);
  std::optional<contracts::Timestamp> due;
  if (!c.due.empty()) due = engine::testing::at(c.due);
  const contracts::Timestamp planned =
      *contracts::Timestamp::from_parts(c.created.seconds() - 3, 0);
  const contracts::Plan plan(cd::Plan{cd::CreateTaskPlan{
      .operation_id = op,
      .plan_id = testing::other_id(testing::kPlan, 100 + c.n),
      .intent_id = testing::other_id(testing::kIntent, 100 + c.n),
      .capability = contracts::Capability::DayTaskCreate,
      .task_id = contracts::TaskId(testing::other_id(testing::kTask, c.n)),
      .day_id = testing::kDay,
      .title = testing::title(c.title),
      .due_at = due,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .risk = contracts::RiskClass::LocalReversible,
      .confirmation = contracts::ConfirmationRequirement::NotRequired,
      .planned_at = planned,
  }});
  const contracts::PreparedEffect prepared{
      .effect_id = testing::other_id(testing::kEffect, 100 + c.n),
      .operation_id = op,
      .plan_id = plan.plan_id(),
      .capability = contracts::Capability::DayTaskCreate,
      .risk = contracts::RiskClass::LocalReversible,
      .confirmation = contracts::ConfirmationRequirement::NotRequired,
      .prepared_at = *contracts::Timestamp::from_parts(c.created.seconds() - 2, 0),
      .effect = journal::system_core().effect_for_plan(plan),
  };
  const contracts::Timestamp terminal =
      *contracts::Timestamp::from_parts(c.created.seconds() + 1, 0);
  const contracts::Receipt receipt{
      .receipt_id = testing::other_id(testing::kReceipt, 100 + c.n),
      .operation_id = op,
      .effect_id = prepared.effect_id,
      .capability = contracts::Capability::DayTaskCreate,
      .outcome = contracts::ReceiptOutcome::Succeeded,
      .verification = contracts::ReceiptVerification::TransactionalProjection,
      .observed = contracts::ObservedEntity(cd::ObservedEntity{contracts::TaskId(
          testing::other_id(testing::kTask, c.receipt_task != 0 ? c.receipt_task : c.n))}),
      .error = std::nullopt,
      .created_at = terminal,
  };
  return JournalColumns{
      .plan_json = journal::column_text(plan),
      .effect_json = journal::column_text(prepared),
      .claim_token = journal::claim_token_text(testing::token(static_cast<std::uint8_t>(c.n))),
      .receipt_json = journal::column_text(receipt),
      .claimed_at =
          journal::column_time_text(*contracts::Timestamp::from_parts(c.created.seconds() - 1, 0)),
      .observed_at = journal::column_time_text(c.created),
      .terminal_at = journal::column_time_text(terminal),
      .intent_id = plan.intent_id().to_string(),
  };
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

// What a store holds beyond its schema: the rows, written as SQL text.
struct LegacyRows {
  std::vector<std::string> statements;
};

// A creation's journal row with the given legacy texts (empty: NULL),
// written for the journal of `version` (3: with intent and confirmation).
std::string journal_row(std::uint32_t version, const Creation& c, const std::string& evidence,
                        const std::string& projection) {
  const JournalColumns j = journal_columns(c);
  const auto nullable = [](const std::string& text) {
    return text.empty() ? std::string("NULL") : quoted(text);
  };
  const std::string columns =
      version >= 3 ? "operation_id, intent_id, plan_json, effect_json, state, confirmation_json, "
                     "claim_token, evidence_json, receipt_json, projection_json, claimed_at, "
                     "observed_at, terminal_at"
                   : "operation_id, plan_json, effect_json, state, claim_token, evidence_json, "
                     "receipt_json, projection_json, claimed_at, observed_at, terminal_at";
  std::string values = quoted(operation_id(c)) + ", ";
  if (version >= 3) values += quoted(j.intent_id) + ", ";
  values += quoted(j.plan_json) + ", " + quoted(j.effect_json) + ", " + quoted(c.state) + ", ";
  if (version >= 3) values += "NULL, ";
  const bool ended = c.state == "succeeded" || c.state == "failed" || c.state == "unknown";
  const bool claimed = c.state != "prepared";
  values += (claimed ? quoted(j.claim_token) : "NULL") + ", " + nullable(evidence) + ", " +
            (ended ? quoted(j.receipt_json) : "NULL") + ", " + nullable(projection) + ", " +
            (claimed ? quoted(j.claimed_at) : "NULL") + ", " +
            (evidence.empty() ? "NULL" : quoted(j.observed_at)) + ", " +
            (ended ? quoted(j.terminal_at) : "NULL");
  return "INSERT INTO operation_journal (" + columns + ") VALUES (" + values + ");";
}

std::string task_row(const Creation& c, const std::string& created_column,
                     const std::string& projection_json) {
  return "INSERT INTO tasks (task_id, operation_id, day_id, created_at, projection_json) VALUES (" +
         quoted(task_id(c)) + ", " + quoted(operation_id(c)) + ", '2025-03-01', " +
         quoted(created_column) + ", " + quoted(projection_json) + ");";
}

// Two tasks created on 1 March 2025, at day revisions 1 and 2; the first
// is the one DayStore works on. The second has a due time, a fraction of a
// second in its times, and its evidence written with "payload" first.
const Creation kFirst{1, "Хлеб", "", testing::t(10)};
const Creation kSecond{2, "Молоко \"3,2%\"", "2025-03-01T12:00:00Z",
                       *contracts::Timestamp::from_parts(testing::t(20).seconds(), 500'000'000)};

std::string payload_first(const std::string& evidence) {
  const std::size_t payload = evidence.find("\"payload\":");
  return "{" + evidence.substr(payload, evidence.size() - 1 - payload) +
         ",\"kind\":\"dayTaskCreated\"}";
}

// The rows of a healthy legacy store of `version`; from version 3 on, the
// older program stored each creation's own day, before that the first
// creation's projection was taken after the second creation.
LegacyRows healthy_rows(std::uint32_t version) {
  const std::vector<Creation> one = {kFirst};
  const std::vector<Creation> two = {kFirst, kSecond};
  LegacyRows rows;
  rows.statements = {
      journal_row(version, kFirst, legacy_evidence(kFirst, one),
                  legacy_projection(version >= 3 ? one : two)),
      journal_row(version, kSecond, payload_first(legacy_evidence(kSecond, two)),
                  legacy_projection(two)),
      "INSERT INTO day_projections (day_id, revision) VALUES ('2025-03-01', 2);",
      task_row(kFirst, journal::column_time_text(kFirst.created), legacy_task(kFirst)),
      task_row(kSecond, journal::column_time_text(kSecond.created), legacy_task(kSecond)),
  };
  return rows;
}

// A store file as the program of `version` left it (0: the wave-one program
// before the catalogue), holding `rows`, closed and checkpointed.
void write_legacy_store(const std::string& path, std::uint32_t version, const LegacyRows& rows) {
  sql::Connection db = connect(path);
  exec(db, "PRAGMA journal_mode = WAL;");
  if (version == 0) {
    for (const bool tables : {true, false}) {
      for (const sql::SchemaObject& o : must(legacy_fingerprint())) {
        if ((o.type == "table") == tables) exec(db, o.sql);
      }
    }
  } else {
    must(run_older_program(db, version), "building an older store");
  }
  exec(db, "BEGIN;");
  for (const std::string& statement : rows.statements) exec(db, statement);
  exec(db, "COMMIT;");
}

std::string file_digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  base::Sha256 digest;
  digest.update(bytes);
  return base::hex_encode(std::move(digest).finish());
}

TEST(LegacyStore, OlderTaskStoresConvertAndKeepWorking) {
  for (const std::uint32_t version : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    write_legacy_store(path, version, healthy_rows(version));

    testing::DayStore store(path);
    EXPECT_EQ(testing::snapshot_count(dir.path()), 1u);
    {
      sql::Connection db = connect(path);
      EXPECT_EQ(query_int(db, "PRAGMA user_version"), 35);
      // Version 0, its current pointer and the day revision of its creation.
      EXPECT_EQ(query_text(db,
                           "SELECT group_concat(v.task_id || ' ' || v.task_revision || ' ' || "
                           "v.day_revision || ' ' || c.task_revision || ' ' || v.created_at || ' ' "
                           "|| v.updated_at, '; ') FROM task_versions AS v JOIN task_current AS c "
                           "USING (task_id) ORDER BY v.task_id"),
                task_id(kFirst) + " 0 1 0 2025-03-01T09:00:10+00:00 2025-03-01T09:00:10+00:00; " +
                    task_id(kSecond) +
                    " 0 2 0 2025-03-01T09:00:20.500+00:00 2025-03-01T09:00:20.500+00:00");
      EXPECT_EQ(query_int(db,
                          "SELECT count(*) FROM tasks JOIN task_versions USING (task_id) WHERE "
                          "tasks.projection_json = task_versions.projection_json"),
                2);
      // Every creation proof in the current form; a success with its task's
      // proof at the day revision of its own creation, so the first one's
      // later day was frozen to its evidence's.
      sql::Statement rows = must(db.prepare(
          "SELECT operation_id, evidence_json, projection_json FROM operation_journal ORDER BY "
          "operation_id"));
      std::uint64_t expected_revision = 1;
      while (must(rows.step())) {
        const auto evidence =
            must(journal::read_column<contracts::Evidence>(must(rows.column_text(1))), "evidence");
        const auto* day = evidence.as<cd::Evidence>();
        ASSERT_NE(day, nullptr);
        ASSERT_EQ(day->v.index(), cd::Evidence::kCreated);
        const auto proof = day->proof_projection();
        ASSERT_TRUE(proof.has_value());
        EXPECT_EQ(proof->day_revision, expected_revision);
        EXPECT_EQ(proof->task.task_revision, 0u);
        const auto projection = must(
            journal::read_column<contracts::Projection>(must(rows.column_text(2))), "projection");
        EXPECT_EQ(projection, contracts::Projection(cd::Projection{*proof}));
        ++expected_revision;
      }
      EXPECT_EQ(expected_revision, 3u);
    }

    // The converted task is toggled by the engine through the day route.
    const engine::TerminalOutcome done =
        store.run(cd::Intent{cd::SetTaskStateIntent{store.intent_id(), testing::DayStore::task_id(),
                                                    testing::kDay, 0, cd::TaskState::Completed}},
                  testing::t(3000));
    EXPECT_EQ(done.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
    {
      sql::Connection db = connect(path);
      EXPECT_EQ(query_text(db,
                           "SELECT json_extract(projection_json, '$.state') FROM tasks WHERE "
                           "task_id = '" +
                               task_id(kFirst) + "'"),
                "completed");
      EXPECT_EQ(query_int(db, "SELECT revision FROM day_projections"), 3);
    }
    // The converted store passes the start-up checks on every later opening.
    EXPECT_TRUE(admission::open(path).has_value());
  }
}

// The older program proved a success by its day: the same day, not an
// older revision, every task listed. The entity its receipt names was never
// part of that proof, so the checks of the older journal pass a success
// whose receipt names another task than the one it created.
TEST(LegacyStore, TheOlderJournalsChecksDoNotHoldTheReceiptsEntityAgainstTheTask) {
  Creation second = kSecond;
  second.receipt_task = kFirst.n;
  const std::vector<Creation> two = {kFirst, kSecond};
  for (const std::uint32_t version : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    LegacyRows rows = healthy_rows(version);
    rows.statements[1] = journal_row(version, second, payload_first(legacy_evidence(kSecond, two)),
                                     legacy_projection(two));
    write_legacy_store(path, version, rows);
    {
      sql::Connection db = connect(path);
      const auto checked = version == 3 ? verify_operation_records(db, DecoderMode::Legacy)
                                        : verify_legacy_records(db);
      EXPECT_TRUE(checked.has_value());
    }
    // Converted, the record is today's and is held to all of today's
    // checks: its receipt must name the task it created, so the store is
    // refused and left as it was.
    const std::string before = file_digest(path);
    const auto opened = admission::open(path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), AdmissionError::Rejected);
    EXPECT_EQ(file_digest(path), before);
  }
}

TEST(LegacyStore, StoresThatDoNotConvertExactlyAreRefusedUnchanged) {
  const std::vector<Creation> one = {kFirst};
  const std::vector<Creation> two = {kFirst, kSecond};
  Creation completed_first = kFirst;
  Creation no_evidence = kSecond;
  no_evidence.state = "prepared";
  Creation claimed = kSecond;
  claimed.state = "claimed";
  Creation failed = kSecond;
  failed.state = "failed";
  std::string repeated_key = legacy_evidence(kSecond, two);
  repeated_key.insert(repeated_key.find("\"evidenceId\""), "\"effectId\":\"x\",");
  const auto with_second = [&](std::uint32_t version, const std::string& evidence,
                               const std::string& projection, const Creation& second = kSecond) {
    LegacyRows rows = healthy_rows(version);
    rows.statements[1] = journal_row(version, second, evidence, projection);
    return rows;
  };
  const auto with_second_task = [&](std::uint32_t version, const std::string& created_column,
                                    const std::string& record) {
    LegacyRows rows = healthy_rows(version);
    rows.statements[4] = task_row(kSecond, created_column, record);
    return rows;
  };
  const std::string second_created = journal::column_time_text(kSecond.created);
  // Two fraction digits in every legacy text of the second task's time.
  const auto two_digits = [](std::string text) {
    for (std::size_t at; (at = text.find("20.500Z")) != std::string::npos;) {
      text.replace(at, 7, "20.50Z");
    }
    return text;
  };
  cd::TaskProjection current = testing::created_task(kSecond.created);
  current.task_id = contracts::TaskId(testing::other_id(testing::kTask, 2));
  current.title = testing::title(kSecond.title);

  struct Case {
    const char* name;
    std::uint32_t version;
    LegacyRows rows;
    AdmissionError error = AdmissionError::Rejected;
  };
  const Case cases[] = {
      {"a completed legacy task", 3,
       with_second_task(3, second_created, legacy_task(kSecond, "completed"))},
      {"created_at written with Z", 3,
       with_second_task(3, legacy_time(kSecond.created), legacy_task(kSecond))},
      {"created_at with a fraction that is not the shortest", 3,
       with_second_task(3, "2025-03-01T09:00:20.500000+00:00", legacy_task(kSecond))},
      {"a creation without evidence", 3, with_second(3, "", "", no_evidence),
       AdmissionError::Unavailable},
      {"a succeeded creation without projection", 1,
       with_second(1, legacy_evidence(kSecond, two), "")},
      {"a failed creation with a projection", 1,
       with_second(1, legacy_evidence(kSecond, two), legacy_projection(two), failed)},
      {"a creation in state claimed", 1,
       with_second(1, legacy_evidence(kSecond, two), "", claimed)},
      {"a day listed in another order", 3,
       with_second(3, legacy_evidence(kSecond, two), legacy_projection({kSecond, kFirst}))},
      {"a task already in the current form", 3,
       with_second_task(3, second_created, json::to_json(current))},
      {"a duplicate key in a legacy record", 3,
       with_second(3, repeated_key, legacy_projection(two))},
      {"a time with two fraction digits", 2,
       [&] {
         LegacyRows rows = healthy_rows(2);
         for (std::string& statement : rows.statements) statement = two_digits(statement);
         return rows;
       }()},
      {"a creation whose task row is missing", 2,
       [] {
         LegacyRows rows = healthy_rows(2);
         rows.statements[4] = "SELECT 1;";
         return rows;
       }()},
      {"a task row of an operation without evidence", 2, with_second(2, "", "", no_evidence)},
      {"evidence of another domain", 3,
       with_second(3, "{\"kind\":\"noteCreated\",\"payload\":{}}", legacy_projection(two))},
      {"a later day without the creation's task", 1,
       with_second(1, legacy_evidence(kSecond, two), legacy_projection(one))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    write_legacy_store(path, c.version, c.rows);
    const std::string before = file_digest(path);

    const auto opened = admission::open(path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), c.error);
    EXPECT_EQ(file_digest(path), before);
    sql::Connection db = connect(path);
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), c.version);
  }
}

// The data steps themselves, inside a transaction that is rolled back, on a
// version-3 store whose rows are then changed in ways the journal's own
// checks would refuse earlier (its shape triggers are dropped for that).
// `versions_change` runs once the version tables exist, before the steps.
std::optional<StoreFailure> convert(sql::Connection& db, const std::string& change,
                                    const std::string& versions_change = "") {
  exec(db, "BEGIN IMMEDIATE;");
  exec(db,
       "DROP TRIGGER operation_journal_shape_insert; DROP TRIGGER "
       "operation_journal_shape_update;");
  exec(db, change);
  exec(db, task_schema::kDayTaskVersionsSql);
  if (!versions_change.empty()) exec(db, versions_change);
  const auto done = task_schema::backfill_v4(db);
  if (done) return std::nullopt;
  return done.error();
}

TEST(LegacyStore, TheConversionStepsRefuseWhatTheyCannotConvert) {
  const std::string second = "operation_id = '" + operation_id(kSecond) + "'";
  const std::string other_kind =
      "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state, "
      "evidence_json, observed_at) SELECT 'f' || substr(operation_id, 2), 'f' || "
      "substr(intent_id, 2), plan_json, effect_json, 'observed', "
      "'{\"kind\":\"dayTaskStateSet\",\"payload\":{}}', observed_at FROM operation_journal "
      "WHERE " +
      second + ";";
  // Each version of the second task, once written, is given day revision -1.
  const std::string negative_day_revision =
      "PRAGMA ignore_check_constraints = ON; DROP TRIGGER task_versions_immutable_update; "
      "CREATE TEMP TRIGGER negative_day AFTER INSERT ON task_versions WHEN NEW." +
      second + " BEGIN UPDATE task_versions SET day_revision = -1 WHERE " + second + "; END;";
  const struct {
    const char* name;
    std::string change;
    std::optional<StoreFailure> failure;
    std::string versions_change = {};
  } cases[] = {
      {"healthy rows beside evidence of another kind", other_kind, std::nullopt},
      {"no rows at all", "DELETE FROM tasks; DELETE FROM operation_journal;", std::nullopt},
      {"a succeeded creation without projection",
       "UPDATE operation_journal SET projection_json = NULL WHERE " + second,
       StoreFailure::Invalid},
      {"a failed creation with a projection",
       "UPDATE operation_journal SET state = 'failed' WHERE " + second, StoreFailure::Invalid},
      {"a creation in state claimed",
       "UPDATE operation_journal SET state = 'claimed' WHERE " + second, StoreFailure::Invalid},
      {"an observation time other than the evidence's",
       "UPDATE operation_journal SET observed_at = '2025-03-01T09:00:20.5+00:00' WHERE " + second,
       StoreFailure::Invalid},
      {"a task whose creation has no evidence",
       "UPDATE operation_journal SET evidence_json = NULL WHERE " + second,
       StoreFailure::Unavailable},
      {"a task of another day than its record",
       "UPDATE tasks SET day_id = '2025-03-02' WHERE " + second, StoreFailure::Invalid},
      // The proof rewrite reads the version as the store's own checks read
      // it: a negative day revision is not a row it can trust.
      {"a backfilled version with a negative day revision", "", StoreFailure::Unavailable,
       negative_day_revision},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    write_legacy_store(path, 3, healthy_rows(3));
    sql::Connection db = connect(path);
    EXPECT_EQ(convert(db, c.change, c.versions_change), c.failure);
    if (!c.failure) {
      EXPECT_EQ(query_int(db, "SELECT count(*) FROM task_versions"),
                query_int(db, "SELECT count(*) FROM tasks"));
      EXPECT_EQ(query_int(db,
                          "SELECT count(*) FROM operation_journal WHERE evidence_json = "
                          "'{\"kind\":\"dayTaskStateSet\",\"payload\":{}}'"),
                c.change == other_kind ? 1 : 0);
      // Converted rows are never converted again.
      using Result = std::expected<void, StoreFailure>;
      const Result again = query_int(db, "SELECT count(*) FROM tasks") > 0
                               ? Result(std::unexpected(StoreFailure::Invalid))
                               : Result();
      EXPECT_EQ(task_schema::rewrite_legacy_day_proofs(db), again);
      EXPECT_EQ(task_schema::backfill_task_versions(db), again);
    }
    exec(db, "ROLLBACK;");
  }
}

TEST(LegacyStore, SucceededDaysAreFrozenToTheirEvidenceOnlyWhereTheyDiffer) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  write_legacy_store(path, 2, healthy_rows(2));
  sql::Connection db = connect(path);
  const std::string first = "SELECT projection_json FROM operation_journal WHERE operation_id = '" +
                            operation_id(kFirst) + "'";
  const std::string second =
      "SELECT projection_json FROM operation_journal WHERE operation_id = '" +
      operation_id(kSecond) + "'";
  exec(db, "BEGIN IMMEDIATE;");
  exec(db, catalogue()[2].sql);
  // Not due: nothing changes.
  must(task_schema::normalize_v3_terminal_projections_frozen(db, false));
  EXPECT_EQ(query_text(db, first), legacy_projection({kFirst, kSecond}));
  must(task_schema::normalize_v3_terminal_projections_frozen(db, true));
  EXPECT_EQ(query_text(db, first), legacy_projection({kFirst}));
  EXPECT_EQ(query_text(db, second), legacy_projection({kFirst, kSecond}));
  // A second run finds every day frozen and writes nothing.
  const std::string frozen = testing::dump(db);
  must(task_schema::normalize_v3_terminal_projections_frozen(db, true));
  EXPECT_EQ(testing::dump(db), frozen);
  // A stored day older than its evidence's cannot be the day it recorded.
  exec(db, "UPDATE operation_journal SET projection_json = '" + legacy_projection({kFirst}) +
               "' WHERE operation_id = '" + operation_id(kSecond) + "'");
  EXPECT_EQ(task_schema::normalize_v3_terminal_projections_frozen(db, true),
            std::unexpected(StoreFailure::Invalid));
  exec(db, "ROLLBACK;");
}

}  // namespace legacy_store_test
}  // namespace kova::store
