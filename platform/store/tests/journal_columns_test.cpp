// The text forms of the journal's claim token and time columns.

#include "kova/store/journal_columns.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/json/day.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/vocabulary.h"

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
