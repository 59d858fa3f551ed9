// The text forms of the journal's claim token and time columns.

#include "kova/store/journal_columns.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/json/day.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/journal_record.h"

namespace kova::store::journal {
namespace {

engine::ClaimToken token_of(std::uint64_t high, std::uint64_t low) {
  engine::ClaimToken token;
  for (int i = 0; i < 8; ++i) {
    token.bytes[7 - i] = static_cast<std::uint8_t>(high >> (8 * i));
    token.bytes[15 - i] = static_cast<std::uint8_t>(low >> (8 * i));
  }
  return token;
}

TEST(JournalColumns, ClaimTokensReadAsUnsigned128BitNumbers) {
  struct Case {
    const char* text;
    std::optional<engine::ClaimToken> expected;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000", token_of(0, 0)},
      {"00000000000000000000000000000001", token_of(0, 1)},
      {"1", token_of(0, 1)},
      {"+ff", token_of(0, 0xff)},
      {"0123456789ABCDEFfedcba9876543210", token_of(0x0123456789abcdef, 0xfedcba9876543210)},
      {"ffffffffffffffffffffffffffffffff", token_of(~0ULL, ~0ULL)},
      {"0000ffffffffffffffffffffffffffffffff", token_of(~0ULL, ~0ULL)},  // leading zeros
      {"1ffffffffffffffffffffffffffffffff", std::nullopt},               // 33 digits
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"12g4", std::nullopt},
      {" 12", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = read_claim_token(c.text);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.text;
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_EQ(read, std::unexpected(StoreFailure::Invalid)) << c.text;
    }
  }
  EXPECT_EQ(claim_token_text(token_of(0, 0)), std::string(32, '0'));
  EXPECT_EQ(claim_token_text(token_of(0x0123456789abcdef, 0xfedcba9876543210)),
            "0123456789abcdeffedcba9876543210");
}

TEST(JournalColumns, TimesHaveOneTextEach) {
  const std::int64_t noon = engine::testing::at("2026-03-01T12:00:00Z").seconds();
  struct Case {
    std::uint32_t nanos;
    const char* text;
  };
  const Case written[] = {
      {0, "2026-03-01T12:00:00+00:00"},
      {500'000'000, "2026-03-01T12:00:00.500+00:00"},
      {120'000, "2026-03-01T12:00:00.000120+00:00"},
      {1, "2026-03-01T12:00:00.000000001+00:00"},
  };
  for (const Case& c : written) {
    const auto at = *contracts::Timestamp::from_parts(noon, c.nanos);
    EXPECT_EQ(column_time_text(at), c.text);
    EXPECT_EQ(read_column_time(c.text), at) << c.text;
  }
  // Whole seconds at the edges of the calendar and of the four-digit years,
  // and a leap second, which is written as second 60.
  struct Edge {
    const char* instant;
    std::uint32_t nanos;
    const char* text;
  };
  const Edge edges[] = {
      {"2024-02-29T23:59:59Z", 0, "2024-02-29T23:59:59+00:00"},
      {"2000-02-29T00:00:00Z", 0, "2000-02-29T00:00:00+00:00"},
      {"0000-01-01T00:00:00Z", 0, "0000-01-01T00:00:00+00:00"},
      {"9999-12-31T23:59:59Z", 0, "9999-12-31T23:59:59+00:00"},
      {"2026-03-01T12:00:59Z", 1'000'000'000, "2026-03-01T12:00:60+00:00"},
  };
  for (const Edge& e : edges) {
    const auto at =
        *contracts::Timestamp::from_parts(engine::testing::at(e.instant).seconds(), e.nanos);
    EXPECT_EQ(column_time_text(at), e.text);
    EXPECT_EQ(read_column_time(e.text), at) << e.text;
  }
  // Other texts of the same instants are not the column's, nor are texts of
  // no instant.
  for (const char* text : {"2026-03-01T12:00:00Z",
                           "2026-03-01T12:00:00.000+00:00",
                           "2026-03-01T12:00:00.5+00:00",
                           "2026-03-01T13:00:00+01:00",
                           "2026-03-01 12:00:00+00:00",
                           "2026-03-01T12:00:00+00:00 ",
                           "2026-03-01T12:00:00.500000+00:00",
                           "",
                           "2026-03-01t12:00:00+00:00",
                           "2026-03-01T12:00:00-00:00",
                           "2025-02-29T12:00:00+00:00",
                           "1900-02-29T12:00:00+00:00",
                           "2026-04-31T12:00:00+00:00",
                           "2026-13-01T12:00:00+00:00",
                           "2026-00-01T12:00:00+00:00",
                           "2026-03-00T12:00:00+00:00",
                           "2026-03-01T24:00:00+00:00",
                           "2026-03-01T12:60:00+00:00",
                           "2026-03-01T12:00:61+00:00",
                           "+2026-03-01T12:00:00+00:00",
                           "2026-03-01T12:00:0a+00:00",
                           "2026-03-01T12:00:00+00:0"}) {
    EXPECT_EQ(read_column_time(text), std::unexpected(StoreFailure::Invalid)) << text;
  }
}

// Every store failure reaches the engine's journal port under the name the
// store's one table of failure kinds gives it.
TEST(JournalColumns, StoreFailuresReachThePortThroughTheFailureTable) {
  struct Case {
    StoreFailure failure;
    engine::JournalFailure port;
  };
  const Case cases[] = {
      {StoreFailure::Unavailable, engine::JournalFailure::Unavailable},
      {StoreFailure::NotFound, engine::JournalFailure::NotFound},
      {StoreFailure::InvalidInput, engine::JournalFailure::Integrity},
      {StoreFailure::Invalid, engine::JournalFailure::Integrity},
      {StoreFailure::Conflict, engine::JournalFailure::Conflict},
      {StoreFailure::Stale, engine::JournalFailure::Stale},
  };
  ASSERT_EQ(std::size(cases), sql::kFailureVocabulary.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(sql::name(c.failure));
    EXPECT_EQ(to_journal_failure(c.failure), c.port);
    // Failures that share a journal error share the port's failure.
    for (const sql::FailureVocabularyRow& row : sql::kFailureVocabulary) {
      if (row.journal == sql::to_journal_error(c.failure)) {
        EXPECT_EQ(to_journal_failure(row.failure), c.port);
      }
    }
  }
}

// The effect column reads as one prepared effect with nothing but white space
// after it; any other text, or a record the reader refuses, is `Invalid`.
TEST(JournalColumns, EffectColumnsReadWholeOrAreInvalid) {
  const std::string effect =
      R"({"effectId":"ef000000-0000-4000-8000-000000000001",)"
      R"("operationId":"0b000000-0000-4000-8000-000000000001",)"
      R"("planId":"00000000-0000-0000-0000-000000000000","capability":"day.task.create",)"
      R"("risk":"localReversible","confirmation":"required",)"
      R"("preparedAt":"2026-03-01T12:00:00Z",)"
      R"("effect":{"kind":"phoneCallPlace","target":{"kind":"intercom"}}})";
  const auto read = read_column<contracts::PreparedEffect>(effect + " \n\t\r\n");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(column_text(*read), effect);
  std::string nil_operation = effect;
  nil_operation.replace(nil_operation.find("0b000000-0000-4000-8000-000000000001"), 36,
                        "00000000-0000-0000-0000-000000000000");
  for (const std::string& text : {effect + " x", effect + ",", nil_operation, std::string()}) {
    EXPECT_EQ(read_column<contracts::PreparedEffect>(text), std::unexpected(StoreFailure::Invalid))
        << text;
  }
}

// A day task's creation read straight from the writer's layout, field by
// field: the same value as reading the column, or the same refusal, for
// the writer's texts and for the texts near them, among them texts that
// the fields' readers refuse and texts the writer does not make; written
// is told only of the writer's very text of the plan read.
// `straight` reads each of `texts` as the declared reader does: the same
// value or the same error, noting it written exactly when the declared
// reader does and the text is the writer's text of the value.
template <class T, class Straight>
void expect_reads_as_declared(std::span<const std::string> texts, Straight straight_reader) {
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    bool declared_written = false;
    const auto declared = read_column_noting_written<T>(text, declared_written);
    bool written = false;
    const auto straight = straight_reader(text, written);
    ASSERT_EQ(straight.has_value(), declared.has_value());
    if (!straight) {
      EXPECT_EQ(straight.error(), declared.error());
      continue;
    }
    EXPECT_TRUE(*straight == *declared);
    EXPECT_EQ(written, declared_written);
    EXPECT_EQ(written, column_text(*straight) == text);
  }
}

TEST(JournalColumns, CreationPlansReadStraightReadAsTheColumnReads) {
  const std::string head =
      R"({"kind":"dayTaskCreate","payload":{"operationId":"5a010000-0000-4000-8000-000000000005",)"
      R"("planId":"5a020000-0000-4000-8000-000000000005",)"
      R"("intentId":"5a030000-0000-4000-8000-000000000005","capability":"day.task.create",)"
      R"("taskId":"5a040000-0000-4000-8000-000000000005","dayId":"2021-01-01",)";
  const std::string tail =
      R"(,"risk":"localReversible","confirmation":"notRequired","plannedAt":"2021-01-01T08:00:50Z"}})";
  const std::string plain = head + R"("title":"Sample task 5","dueAt":null)" + tail;
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string changed = plain;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::string texts[] = {
      plain,
      head + R"("title":"Купить хлеб","dueAt":"2021-01-01T18:00:00.120Z")" + tail,
      head + R"("title":"Купить \"хлеб\"","dueAt":null)" + tail,
      head + R"("title":"\u0041","dueAt":null)" + tail,
      head + "\"title\":\"tab\there\",\"dueAt\":null" + tail,
      head + "\"title\":\"bad \xC3\x28 byte\",\"dueAt\":null" + tail,
      head + "\"title\":\"surrogate \xED\xA0\x80\",\"dueAt\":null" + tail,
      head + "\"title\":\"del \x7F\",\"dueAt\":null" + tail,
      head + R"("title":"","dueAt":null)" + tail,
      head + R"("title":" padded ","dueAt":null)" + tail,
      head + R"("title":")" + std::string(600, 'x') + R"(","dueAt":null)" + tail,
      head + R"("title":"Sample task 5","dueAt":null,"recurrence":"daily")" + tail,
      head + R"("title":"Sample task 5","dueAt":"2021-01-01T18:00:00+00:00")" + tail,
      head + R"("title":"Sample task 5","dueAt":"2021-01-01T18:00:00.000Z")" + tail,
      head + R"("title":"Sample task 5","dueAt":"2021-01-01T18:00:61Z")" + tail,
      head + R"("title":"Sample task 5","dueAt":18)" + tail,
      replaced("5a010000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5a020000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5a030000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5a040000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5a040000", "5A040000"),
      replaced("2021-01-01\"", "2021-02-30\""),
      replaced("2021-01-01\"", "2021-1-01\""),
      replaced("2021-01-01\"", "2021-01-01T00:00:00Z\""),
      replaced("\"localReversible\"", "\"readOnly\""),
      replaced("\"localReversible\"", "\"LocalReversible\""),
      replaced("\"notRequired\"", "\"required\""),
      replaced("08:00:50Z", "08:00:50.5Z"),
      replaced("08:00:50Z", "08:00:50+00:00"),
      replaced("\"day.task.create\"", "\"day.task.edit\""),
      replaced(R"(,"dueAt":null)", ""),
      replaced(R"(,"dueAt":null)", R"(,"dueAt":null,"dueAt":null)"),
      replaced(R"("title")", R"( "title")"),
      plain + " ",
      plain + "}",
      plain.substr(0, plain.size() - 1),
      std::string(),
  };
  expect_reads_as_declared<contracts::Plan>(texts, read_plan_column);
}

// A day task's creation evidence read straight from the writer's layout,
// field by field: the same value as reading the column, or the same
// refusal, for the writer's texts of tasks in every state and for the texts
// near them; written is told only of the writer's very text of it.
TEST(JournalColumns, CreationEvidencesReadStraightReadAsTheColumnReads) {
  const std::string head =
      R"({"kind":"dayTaskCreated","payload":{"evidenceId":"5c020000-0000-4000-8000-000000000005",)"
      R"("operationId":"5a010000-0000-4000-8000-000000000005",)"
      R"("effectId":"5c010000-0000-4000-8000-000000000005","observedAt":"2021-01-01T08:00:53Z",)"
      R"("before":null,"after":{"taskId":"5a040000-0000-4000-8000-000000000005",)"
      R"("dayId":"2021-01-01",)";
  const std::string open =
      R"("title":"Sample task 5","dueAt":null,"state":"open","taskRevision":0,)"
      R"("createdAt":"2021-01-01T08:00:53Z","updatedAt":"2021-01-01T08:00:53Z",)"
      R"("completedAt":null,"dueFiredAt":null})";
  const std::string tail = R"(,"dayRevision":5}})";
  const std::string plain = head + open + tail;
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string changed = plain;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::string texts[] = {
      plain,
      head +
          R"("title":"Купить хлеб","dueAt":"2021-01-01T18:00:00.120Z","state":"completed",)"
          R"("taskRevision":9007199254740991,"createdAt":"2021-01-01T08:00:53Z",)"
          R"("updatedAt":"2021-01-01T18:00:00.000001Z","completedAt":"2021-01-01T18:00:00.000001Z",)"
          R"("dueFiredAt":"2021-01-01T18:00:00Z"})" +
          R"(,"dayRevision":9007199254740991}})",
      replaced(R"("dueFiredAt":null})", R"("dueFiredAt":null,"recurrence":"daily"})"),
      replaced(R"("dueFiredAt":null})", R"("dueFiredAt":null,"removedAt":"2021-01-02T00:00:00Z"})"),
      replaced(R"("before":null)", R"("before":{})"),
      replaced("dayTaskCreated", "dayTaskEdit"),
      replaced("5c020000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5a010000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5c010000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5a040000-0000-4000-8000-000000000005", "00000000-0000-0000-0000-000000000000"),
      replaced("5a040000", "5A040000"),
      replaced(R"("taskRevision":0)", R"("taskRevision":9007199254740992)"),
      replaced(R"("taskRevision":0)", R"("taskRevision":05)"),
      replaced(R"("taskRevision":0)", R"("taskRevision":0.0)"),
      replaced(R"("taskRevision":0)", R"("taskRevision":-1)"),
      replaced(R"("taskRevision":0)", R"("taskRevision":12345678901234567)"),
      replaced(R"("dayRevision":5)", R"("dayRevision":5e0)"),
      replaced(R"("dayRevision":5)", R"("dayRevision":"5")"),
      replaced(R"("state":"open")", R"("state":"Open")"),
      replaced(R"("title":"Sample task 5")", R"("title":"Sample \"task\" 5")"),
      replaced(R"("title":"Sample task 5")", R"("title":"")"),
      replaced(R"("title":"Sample task 5")", "\"title\":\"bad \xC3\x28\""),
      replaced(R"("dayId":"2021-01-01")", R"("dayId":"2021-02-30")"),
      replaced(R"("observedAt":"2021-01-01T08:00:53Z")",
               R"("observedAt":"2021-01-01T08:00:53+00:00")"),
      replaced(R"("createdAt":"2021-01-01T08:00:53Z")",
               R"("createdAt":"2021-01-01T08:00:53.000Z")"),
      replaced(R"("completedAt":null)", R"("completedAt":"2021-01-01T08:00:54Z")"),
      replaced(R"("completedAt":null,)", ""),
      replaced(R"(,"dueAt":null)", R"(,"dueAt":null,"dueAt":null)"),
      replaced(R"({"taskId")", R"({ "taskId")"),
      plain + " ",
      plain.substr(0, plain.size() - 1),
      std::string(),
  };
  expect_reads_as_declared<contracts::Evidence>(texts, read_evidence_column);
}

// A prepared effect is held against its day plan's text, which the writer
// made: the same value as reading the column, or the same refusal, for the
// writer's text of the plan's effect and for the texts near it, beside the
// writer's text of the plan and beside none; a plan of another domain is
// read beside as every column is.
TEST(JournalColumns, PreparedEffectsHeldAgainstTheirPlanReadAsTheColumnReads) {
  using engine::testing::at;
  const std::string ids = R"("operationId":"0b000000-0000-4000-8000-000000000001",)"
                          R"("planId":"9a000000-0000-4000-8000-000000000001",)"
                          R"("intentId":"01234567-89ab-cdef-0123-456789abcdef",)";
  const std::string tail =
      R"("risk":"localReversible","confirmation":"notRequired","plannedAt":"2025-03-01T09:30:00.120Z"}})";
  const std::string task =
      R"("taskId":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c","dayId":"2025-03-01",)";
  const std::vector<std::string> day_plans = {
      R"({"kind":"dayTaskCreate","payload":{)" + ids + R"("capability":"day.task.create",)" + task +
          R"("title":"Buy milk","dueAt":"2025-03-01T18:00:00Z","recurrence":"weekly",)"
          R"("projectId":"7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12",)" +
          tail,
      // The risk key and the effect's layout inside the title, escaped.
      R"({"kind":"dayTaskCreate","payload":{)" + ids + R"("capability":"day.task.create",)" + task +
          R"("title":"x\",\"risk\":\"readOnly\"}},\"preparedAt\":\"","dueAt":null,)" + tail,
      R"({"kind":"dayTaskStateSet","payload":{)" + ids + R"("capability":"day.task.state.set",)" +
          task + R"("expectedTaskRevision":7,"state":"open",)" + tail,
      R"({"kind":"dayTaskDueSet","payload":{)" + ids + R"("capability":"day.task.due.set",)" +
          task + R"("expectedTaskRevision":7,"dueAt":"2025-03-01T18:00:00Z",)" + tail,
      R"({"kind":"dayTaskDelete","payload":{)" + ids + R"("capability":"day.task.delete",)" + task +
          R"("expectedTaskRevision":7,)" + tail,
      R"({"kind":"dayTaskEdit","payload":{)" + ids + R"("capability":"day.task.edit",)" + task +
          R"("expectedTaskRevision":null,"title":"Buy milk","dueAt":null,"state":"open",)"
          R"("recurrence":null,"projectId":null,)" +
          tail,
      R"({"kind":"dayTaskDueFire","payload":{)" + ids + R"("capability":"day.task.due.fire",)" +
          task + R"("expectedTaskRevision":7,"dueAt":"2025-03-01T18:00:00Z",)" + tail,
  };
  std::vector<std::pair<contracts::Plan, std::string>> plans;
  for (const std::string& text : day_plans) {
    auto plan = read_column<contracts::Plan>(text);
    ASSERT_TRUE(plan.has_value()) << text;
    ASSERT_EQ(column_text(*plan), text);
    plans.emplace_back(*std::move(plan), text);
  }
  const contracts::Plan calendar =
      engine::testing::Samples::calendar_save(3, at("2025-03-01T09:30:00Z"));
  plans.emplace_back(calendar, column_text(calendar));

  const engine::CoreServices& core = system_core();
  std::size_t made_from_plan = 0;
  const auto expect_same = [&](const contracts::Plan& plan,
                               const std::optional<std::string_view>& plan_text,
                               const std::string& text) {
    SCOPED_TRACE(text);
    const auto column = read_column<contracts::PreparedEffect>(text);
    bool from_plan = true;
    const auto held = read_prepared_column(text, plan, plan_text, core, from_plan);
    ASSERT_EQ(held.has_value(), column.has_value());
    if (held) {
      EXPECT_TRUE(*held == *column);
    } else {
      EXPECT_EQ(held.error(), column.error());
    }
    // A value said to be made from the plan passes the record check's rule
    // for the prepared effect, which is then left out.
    if (from_plan) {
      ++made_from_plan;
      ASSERT_TRUE(held.has_value());
      EXPECT_TRUE(held->operation_id == plan.operation_id() && held->plan_id == plan.plan_id() &&
                  held->capability == plan.capability() && held->risk == plan.risk() &&
                  held->confirmation == plan.confirmation() &&
                  held->effect == core.effect_for_plan(plan));
    }
  };
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const auto& [plan, plan_text] = plans[i];
    SCOPED_TRACE(plan_text);
    const contracts::PreparedEffect prepared{
        .effect_id = *contracts::Uuid::parse_canonical("ef000000-0000-4000-8000-00000000000a"),
        .operation_id = plan.operation_id(),
        .plan_id = plan.plan_id(),
        .capability = plan.capability(),
        .risk = plan.risk(),
        .confirmation = plan.confirmation(),
        .prepared_at = at("2025-03-01T09:30:01Z"),
        .effect = core.effect_for_plan(plan),
    };
    const std::string text = column_text(prepared);
    auto later = prepared;
    later.prepared_at = at("2025-03-01T09:30:01.250Z");
    auto other_risk = prepared;
    other_risk.risk = contracts::RiskClass::ReadOnly;
    auto other_operation = prepared;
    other_operation.operation_id = prepared.effect_id;
    auto other_effect = prepared;
    other_effect.effect = core.effect_for_plan(plans[(i + 2) % plans.size()].first);
    const auto replaced = [&](std::string_view from, std::string_view to) {
      std::string changed = text;
      const std::size_t at_from = changed.find(from);
      if (at_from != std::string::npos) changed.replace(at_from, from.size(), to);
      return changed;
    };
    const std::size_t effect_at = text.find(R"(,"effect":)");
    std::vector<std::string> texts = {
        text,
        text + " ",
        " " + text,
        text.substr(0, text.size() - 1),
        text + "}",
        column_text(later),
        column_text(other_risk),
        column_text(other_operation),
        column_text(other_effect),
        replaced("ef000000", "EF000000"),
        replaced("ef000000-0000-4000-8000-00000000000a", "00000000-0000-0000-0000-000000000000"),
        replaced("09:30:01Z", "09:30:01.000Z"),
        replaced("09:30:01Z", "09:30:01+00:00"),
        replaced("09:30:01Z", "09:30:60Z"),
        replaced("09:30:01Z", ""),
        replaced(R"(","effect")", R"(","effect" )"),
        replaced(R"({"kind")", R"({"kind":"x","kind")"),
        // The effect before the time.
        text.substr(0, text.find(R"(,"preparedAt":)")) +
            text.substr(effect_at, text.size() - effect_at - 1) +
            text.substr(text.find(R"(,"preparedAt":)"),
                        effect_at - text.find(R"(,"preparedAt":)")) +
            "}",
        std::string(),
    };
    for (const std::string& column : texts) {
      expect_same(plan, plan_text, column);
      expect_same(plan, std::nullopt, column);
    }
  }
  // The writer's text beside each day plan's.
  EXPECT_GE(made_from_plan, plans.size() - 1);
}

// A receipt column read straight from the writer's layout, field by field:
// the same value as reading the column, or the same refusal, for the
// writer's texts of receipts with and without an observed entity or an
// error, and for the texts near them.
TEST(JournalColumns, ReceiptsReadStraightReadAsTheColumnReads) {
  using engine::testing::at;
  const auto uuid = [](std::string_view text) { return *contracts::Uuid::parse_canonical(text); };
  const auto entity = [](std::string_view text) {
    return *read_column<contracts::ObservedEntity>(text);
  };
  const contracts::Receipt success{
      .receipt_id = uuid("5c030000-0000-4000-8000-000000000005"),
      .operation_id = uuid("5a010000-0000-4000-8000-000000000005"),
      .effect_id = uuid("5c010000-0000-4000-8000-000000000005"),
      .capability = contracts::Capability::DayTaskCreate,
      .outcome = contracts::ReceiptOutcome::Succeeded,
      .verification = contracts::ReceiptVerification::TransactionalProjection,
      .observed = entity(R"({"kind":"task","id":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c"})"),
      .error = std::nullopt,
      .created_at = at("2021-01-01T08:00:54Z"),
  };
  auto provider = success;
  provider.capability = contracts::Capability::CalendarEventSave;
  provider.verification = contracts::ReceiptVerification::ProviderReceipt;
  provider.observed = entity(R"({"kind":"calendarEvent","id":"EVT-1 {\"}\\"})");
  provider.created_at = at("2021-01-01T08:00:54.125Z");
  auto unknown = success;
  unknown.outcome = contracts::ReceiptOutcome::Unknown;
  unknown.verification = contracts::ReceiptVerification::Unverified;
  unknown.observed = std::nullopt;
  auto failed = unknown;
  failed.outcome = contracts::ReceiptOutcome::Failed;
  failed.error =
      contracts::OperationError{contracts::OperationErrorCode::ConfirmationCancelled, false};
  for (const contracts::Receipt& receipt : {success, provider, unknown, failed}) {
    const std::string text = column_text(receipt);
    SCOPED_TRACE(text);
    const auto replaced = [&](std::string_view from, std::string_view to) {
      std::string changed = text;
      const std::size_t at_from = changed.find(from);
      if (at_from != std::string::npos) changed.replace(at_from, from.size(), to);
      return changed;
    };
    const std::string texts[] = {
        text,
        text + " ",
        " " + text,
        text + "}",
        text.substr(0, text.size() - 1),
        replaced("5c030000", "5C030000"),
        replaced("-000000000005\",\"effectId", "-00000000005\",\"effectId"),
        replaced(R"("day.task.create")", R"("day.task.nothing")"),
        replaced(R"("day.task.create")", R"("day\u002etask.create")"),
        replaced(R"("succeeded")", R"("Succeeded")"),
        replaced(R"("unverified")", R"("unverified ")"),
        replaced(R"({"kind":)", R"({ "kind":)"),
        replaced(R"("id":)", R"("id":"x","id":)"),
        replaced("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c", "00000000-0000-0000-0000-000000000000"),
        replaced("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c", "6F1C2A3B-0d4e-4f5a-8b6c-7d8e9f0a1b2c"),
        replaced(R"("kind":"task")", R"("kind":"tasks")"),
        replaced(R"("observed":null)",
                 R"("observed":{"kind":"task","id":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c"})"),
        replaced(R"("error":null)",
                 R"("error":{"code":"confirmationCancelled","recoverable":false})"),
        replaced(R"("error":null,)", ""),
        replaced(R"(,"error":null)", R"(,"error":null,"error":null)"),
        replaced("08:00:54Z", "08:00:54.000Z"),
        replaced("08:00:54Z", "08:00:54+00:00"),
        replaced("08:00:54.125Z", "08:00:54.125000Z"),
        replaced("08:00:54Z", "08:00:61Z"),
        std::string(),
    };
    for (const std::string& column : texts) {
      SCOPED_TRACE(column);
      const auto read = read_column<contracts::Receipt>(column);
      const auto straight = read_receipt_column(column);
      ASSERT_EQ(straight.has_value(), read.has_value());
      if (straight) {
        EXPECT_TRUE(*straight == *read);
      } else {
        EXPECT_EQ(straight.error(), read.error());
      }
    }
    EXPECT_EQ(read_receipt_column(text), receipt);
  }
}

// What the strict reads of a text decide, and what the column reader makes
// of it: the same value, or `Invalid` where the strict reads refuse.
template <class T>
void expect_strict_decision(const std::string& text) {
  SCOPED_TRACE(text);
  const auto strict = json::from_text<T>(text);
  const auto column = read_column<T>(text);
  if (strict) {
    ASSERT_TRUE(column.has_value());
    EXPECT_TRUE(*column == *strict);
  } else {
    EXPECT_EQ(column, std::unexpected(StoreFailure::Invalid));
  }
}

// Columns are read straight from their text, which stands only where the
// writer makes that very text of the value; the strict reads decide every
// other text, the ones on which the two reads differ among them.
TEST(JournalColumns, ColumnTextsReadAsTheStrictReadsDecide) {
  const std::string app = R"({"kind":"automationApp","accepted_by_os":true)";
  // An open variant skips a key it does not know, each time it comes: read
  // straight, a repeated one passes; the strict reads refuse it.
  const std::string repeated = app + R"(,"note":1,"note":2})";
  {
    const contracts::EnvelopeTextReads straight;
    ASSERT_TRUE(json::from_text<contracts::ObservedEntity>(repeated).has_value());
  }
  ASSERT_FALSE(json::from_text<contracts::ObservedEntity>(repeated).has_value());
  for (const std::string& text : {app + "}", app + R"(,"note":1})", repeated}) {
    expect_strict_decision<contracts::ObservedEntity>(text);
  }
  // A payload before its kind, keys in another order, white space: not the
  // writer's text, read as the strict reads read it.
  const std::string effect =
      R"({"effectId":"ef000000-0000-4000-8000-000000000001",)"
      R"("operationId":"0b000000-0000-4000-8000-000000000001",)"
      R"("planId":"00000000-0000-0000-0000-000000000000","capability":"day.task.create",)"
      R"("risk":"localReversible","confirmation":"required",)"
      R"("preparedAt":"2026-03-01T12:00:00Z",)";
  for (
      const char* tail : {
          R"("effect":{"kind":"phoneCallPlace","target":{"kind":"intercom"}}})",
          R"("effect":{"target":{"kind":"intercom"},"kind":"phoneCallPlace"}})",
          R"("effect":{"kind":"phoneCallPlace","target":{"kind":"intercom"}} })",
          R"("effect":{"kind":"phoneCallPlace","kind":"phoneCallPlace","target":{"kind":"intercom"}}})",
          R"("effect":{"kind":"phoneCallPlace","target":{"kind":"intercom","kind":"intercom"}}})",
      }) {
    expect_strict_decision<contracts::PreparedEffect>(effect + std::string(tail));
  }
}

// A day task's projection column is held against its evidence's text,
// which the writer made: the same answer as writing the proof out and
// comparing, for the writer's text of the proof and for the texts near it,
// among them tails of the evidence that do not follow its "after" key.
TEST(JournalColumns, ProofColumnsAreToldFromTheEvidenceTextAsFromTheWrittenProof) {
  namespace day = contracts::day;
  using engine::testing::at;
  using Forms = decltype(day::Evidence::v);
  const auto uuid = [](std::string_view text) { return *contracts::Uuid::parse_canonical(text); };
  const auto task = [&](std::string title, std::uint64_t revision) {
    return day::TaskProjection{
        .task_id = contracts::TaskId{uuid("5a040000-0000-4000-8000-000000000001")},
        .day_id = *contracts::CivilDate::from_ymd(2021, 1, 1),
        .title = *day::TaskTitle::try_new(std::move(title)),
        .due_at = std::nullopt,
        .state = day::TaskState::Open,
        .task_revision = revision,
        .created_at = at("2021-01-01T08:00:13Z"),
        .updated_at = at("2021-01-01T08:00:13.5Z"),
        .completed_at = std::nullopt,
        .due_fired_at = std::nullopt,
        .recurrence = std::nullopt,
        .project_id = std::nullopt,
        .removed_at = std::nullopt};
  };
  const contracts::Uuid evidence_id = uuid("5c020000-0000-4000-8000-000000000001");
  const contracts::Uuid operation_id = uuid("5a010000-0000-4000-8000-000000000001");
  const contracts::Uuid effect_id = uuid("5c010000-0000-4000-8000-000000000001");
  const contracts::Timestamp observed = at("2021-01-01T08:00:13Z");
  // A title that holds the after key and the evidence's tail, escaped.
  const day::TaskProjection decoy = task(R"(x","after":{"taskId":"y"},"dayRevision":1}})", 4);
  const day::TaskProjection after = task("Купить \"хлеб\"\tсейчас", 5);
  const day::Evidence evidences[] = {
      {Forms(std::in_place_index<day::Evidence::kCreated>,
             day::TaskCreatedV4Evidence{evidence_id, operation_id, effect_id, observed,
                                        std::nullopt, task("Sample task 1", 0), 1})},
      {Forms(std::in_place_index<day::Evidence::kCreated>,
             day::TaskCreatedV4Evidence{evidence_id, operation_id, effect_id, observed, decoy,
                                        after, 0})},
      {Forms(std::in_place_index<day::Evidence::kEdit>,
             day::TaskMutationEvidence{evidence_id, operation_id, effect_id, observed, decoy, after,
                                       9007199254740991ULL})},
      {Forms(std::in_place_index<day::Evidence::kDelete>,
             day::TaskMutationEvidence{evidence_id, operation_id, effect_id, observed, after, decoy,
                                       12})},
  };
  constexpr std::string_view kOpening = R"({"kind":"dayTask","payload":{"task":)";
  for (const day::Evidence& evidence : evidences) {
    const std::string evidence_text = column_text(contracts::Evidence(evidence));
    SCOPED_TRACE(evidence_text);
    const day::TaskProofProjection proof = *evidence.proof_projection();
    const contracts::Projection written{day::Projection{proof}};
    const std::string text = column_text(written);
    day::TaskProofProjection later = proof;
    ++later.day_revision;
    day::TaskProofProjection other = proof;
    other.task.title = *day::TaskTitle::try_new("Sample task 2");
    std::vector<std::string> texts = {
        text,
        text + " ",
        " " + text,
        text.substr(0, text.size() - 1),
        column_text(contracts::Projection{day::Projection{later}}),
        column_text(contracts::Projection{day::Projection{other}}),
        column_text(contracts::Projection{day::Projection{
            day::DayProjection{proof.task.day_id, proof.day_revision, {proof.task}}}}),
        std::string(kOpening),
        std::string(),
    };
    // The opening before every tail of the evidence: only the one after
    // its "after" key is the proof.
    for (std::size_t from = 0; from <= evidence_text.size(); ++from) {
      texts.push_back(std::string(kOpening) + evidence_text.substr(from));
    }
    std::size_t told = 0;
    for (const std::string& column : texts) {
      SCOPED_TRACE(column);
      const bool proven = is_written_proof(evidence, evidence_text, column);
      EXPECT_EQ(proven, detail::writes_as(written, column));
      told += proven ? 1 : 0;
    }
    EXPECT_EQ(told, 2u);  // the proof's text, and the evidence's tail that is it
  }
  // An evidence that gives no proof is held against none.
  const day::Evidence legacy{
      Forms(std::in_place_index<day::Evidence::kLegacyCreated>,
            day::LegacyTaskCreatedEvidence{
                evidence_id, operation_id, effect_id, observed, task("Sample task 1", 0),
                day::DayProjection{
                    *contracts::CivilDate::from_ymd(2021, 1, 1), 1, {task("Sample task 1", 0)}}})};
  const std::string legacy_text = column_text(contracts::Evidence(legacy));
  for (std::size_t from = 0; from <= legacy_text.size(); ++from) {
    EXPECT_FALSE(
        is_written_proof(legacy, legacy_text, std::string(kOpening) + legacy_text.substr(from)));
  }
}

}  // namespace
}  // namespace kova::store::journal
