// Work values as JSON: exact texts both ways, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_paths.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/work.h"
#include "record_json_checks.h"

namespace kova::contracts::work {
namespace {

using json_test::kPaths;
using json_test::Path;

template <class T>
void expect_round_trips(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (const Path path : kPaths) {
      EXPECT_EQ(json_test::read_declared<T>(path, text), "= " + text)
          << json_test::path_name(path) << ": " << text;
    }
  }
}

constexpr std::string_view kGoal =
    R"({"description":" Выпустить релиз\n","project":null,"constraints":["без даунтайма"],"criteria":[{"id":65535,"description":"d","verification":{"kind":"owner"}},{"id":2,"description":"e","verification":{"kind":"operation","operationId":"77777777-0000-4000-8000-000000000001"}}]})";

std::string work_text(std::string_view goal = kGoal) {
  return R"({"id":"99999999-0000-4000-8000-000000000000","revision":18446744073709551615,"goal":)" +
         std::string(goal) +
         R"(,"state":"needsReview","links":[{"kind":"project","id":"88888888-0000-4000-8000-000000000000"},{"kind":"coding","id":")" +
         std::string(64, 'a') +
         R"("}],"assessments":[{"criterionId":2,"proof":{"kind":"operation","operationId":"77777777-0000-4000-8000-000000000000"}},{"criterionId":65535,"proof":{"kind":"owner","assessment":"да"}}],"trainingConsent":false})";
}

std::string with_change(std::string_view change) {
  return R"({"kind":"workChange","intentId":"11111111-2222-4333-8444-555555555555","workId":"00000000-0000-0000-0000-000000000000","expectedRevision":9007199254740992,"change":)" +
         std::string(change) + "}";
}

TEST(WorkJsonTest, EveryChangeAndRecordRoundTrips) {
  const std::string goal = std::string(kGoal);
  expect_round_trips<Intent>({
      with_change(R"({"kind":"create","goal":)" + goal + "}"),
      with_change(
          R"({"kind":"revise","goal":{"description":"d","project":"66666666-0000-4000-8000-000000000000","constraints":[],"criteria":[]}})"),
      with_change(
          R"({"kind":"link","reference":{"kind":"record","id":"66666666-0000-4000-8000-000000000000"}})"),
      with_change(
          R"({"kind":"unlink","reference":{"kind":"operation","id":"66666666-0000-4000-8000-000000000000"}})"),
      with_change(R"({"kind":"pause"})"),
      with_change(R"({"kind":"resume"})"),
      with_change(
          R"({"kind":"assess","assessment":{"criterionId":1,"proof":{"kind":"owner","assessment":"ok"}}})"),
      with_change(R"({"kind":"trainingConsent","allowed":true})"),
      with_change(R"({"kind":"clearHistory"})"),
      with_change(
          R"({"kind":"link","reference":{"kind":"episode","id":"66666666-0000-4000-8000-000000000000"}})"),
      with_change(
          R"({"kind":"link","reference":{"kind":"workflow","id":"66666666-0000-4000-8000-000000000000"}})"),
      with_change(
          R"({"kind":"link","reference":{"kind":"note","id":"66666666-0000-4000-8000-000000000000"}})"),
      with_change(
          R"({"kind":"link","reference":{"kind":"task","id":"66666666-0000-4000-8000-000000000000"}})"),
      with_change(
          R"({"kind":"link","reference":{"kind":"coding","id":"not checked by the reader"}})"),
  });
  const std::string work = work_text();
  const std::string effect =
      R"({"workId":"99999999-0000-4000-8000-000000000000","expectedRevision":0,"change":{"kind":"pause"}})";
  expect_round_trips<Evidence>({
      R"({"kind":"workChanged","evidenceId":"aaaaaaaa-0000-4000-8000-000000000001","operationId":"aaaaaaaa-0000-4000-8000-000000000002","effectId":"aaaaaaaa-0000-4000-8000-000000000003","observedAt":"2025-03-01T09:30:00.123456789Z","effect":)" +
          effect + R"(,"work":)" + work + "}",
  });
  expect_round_trips<Effect>({
      R"({"kind":"workChange","workId":"99999999-0000-4000-8000-000000000000","expectedRevision":0,"change":{"kind":"resume"}})",
  });
  expect_round_trips<Projection>({R"({"kind":"work","work":)" + work + "}"});
  expect_round_trips<ObservedEntity>(
      {R"({"kind":"work","id":"99999999-0000-4000-8000-000000000000","revision":3})"});
  expect_round_trips<Event>({
      R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,"identity":"ab","occurredAt":"2025-03-01T09:30:00Z","event":{"kind":"userTurn","text":"Привет"}})",
      R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,"identity":"ab","occurredAt":"2025-03-01T09:30:00Z","event":{"kind":"correction","decisionId":"d","text":"нет"}})",
      R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,"identity":"ab","occurredAt":"2025-03-01T09:30:00Z","event":{"kind":"observed","operationId":"aaaaaaaa-0000-4000-8000-000000000002"}})",
      R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,"identity":"ab","occurredAt":"2025-03-01T09:30:00Z","event":{"kind":"decision","proposalId":"p","citedSources":["a","b"]}})",
      R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,"identity":"ab","occurredAt":"2025-03-01T09:30:00Z","event":{"kind":"stopped"}})",
  });
}

TEST(WorkJsonTest, RefusalsCarryTheirCodes) {
  struct Case {
    std::string input;
    std::string_view message;
  };
  const std::string blank_criterion =
      R"({"description":"d","project":null,"constraints":[],"criteria":[{"id":1,"description":"  ","verification":{"kind":"owner"}}]})";
  const std::string nul_constraint =
      R"({"description":"d","project":null,"constraints":["a\u0000b"],"criteria":[]})";
  const std::string long_description = R"({"description":")" + std::string(16385, 'x') +
                                       R"(","project":null,"constraints":[],"criteria":[]})";
  const Case cases[] = {
      {with_change(R"({"kind":"create","goal":)" + blank_criterion + "}"), "work.text"},
      {with_change(R"({"kind":"create","goal":)" + nul_constraint + "}"), "work.text"},
      {with_change(R"({"kind":"revise","goal":)" + long_description + "}"), "work.text"},
      {with_change(
           R"({"kind":"assess","assessment":{"criterionId":1,"proof":{"kind":"owner","assessment":""}}})"),
       "work.text"},
      {R"({"kind":"workChange","intentId":"00000000-0000-0000-0000-000000000000","workId":"00000000-0000-0000-0000-000000000000","expectedRevision":1,"change":{"kind":"pause"}})",
       "nil identity"},
  };
  for (const Case& c : cases) {
    for (const Path path : kPaths) {
      const std::string got = json_test::read_declared<Intent>(path, c.input);
      EXPECT_EQ(got.substr(0, c.message.size()), c.message)
          << json_test::path_name(path) << ": " << c.input.substr(0, 200) << " -> " << got;
    }
  }
  // A 5000-byte description passes the reader (only Work::valid bounds it).
  const std::string big = R"({"description":")" + std::string(5000, 'x') +
                          R"(","project":null,"constraints":[],"criteria":[]})";
  const auto read = json::from_text<Work>(work_text(big));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_FALSE(read->valid());
}

TEST(WorkJsonTest, ChangeAndCriterionForms) {
  const auto change = &json_test::read<Change>;
  const auto proof = &json_test::read<CriterionProof>;
  const auto verification = &json_test::read<CriterionVerification>;
  const std::string goal = R"({"description":"d","project":null,"constraints":[],"criteria":[]})";
  const std::string reference = R"({"kind":"task","id":"66666666-0000-4000-8000-000000000000"})";
  const std::string nil = R"("00000000-0000-0000-0000-000000000000")";
  json_test::expect_refusals({
      {"a pause with a goal", change, R"({"kind":"pause","goal":5})", R"(= {"kind":"pause"})"},
      {"a create, kind last", change, R"({"goal":)" + goal + R"(,"kind":"create"})",
       R"(= {"kind":"create","goal":)" + goal + "}"},
      {"a revise without its goal", change, R"({"kind":"revise"})", "missing field `goal`"},
      {"a link with a note", change, R"({"kind":"link","reference":)" + reference + R"(,"note":1})",
       "unknown field `note`, expected `reference`"},
      {"Create", change, R"({"kind":"Create","goal":)" + goal + "}",
       "unknown variant `Create`, expected one of `create`, `revise`, `link`, `unlink`, `pause`, "
       "`resume`, `assess`, `trainingConsent`, `clearHistory`"},
      {"consent as text", change, R"({"kind":"trainingConsent","allowed":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"consent as an array", change, R"(["trainingConsent",true])",
       R"(= {"kind":"trainingConsent","allowed":true})"},
      {"consent alone", change, R"(["trainingConsent"])",
       "invalid length 0, expected struct variant Change::TrainingConsent with 1 element"},
      {"a link of two references", change, R"(["link",)" + reference + "," + reference + "]",
       "invalid length 2, expected 1 element in sequence"},
      {"a clear with an element", change, R"(["clearHistory",null])",
       "invalid length 1, expected 0 elements in sequence"},
      {"a change as text", change, R"("create")",
       R"(invalid type: string "create", expected internally tagged enum Change)"},
      {"an owner verification", verification, R"({"kind":"owner","assessment":"done"})",
       R"(= {"kind":"owner"})"},
      {"an owner proof without assessment", proof, R"({"kind":"owner"})",
       "missing field `assessment`"},
      {"a nil operation proof", proof, R"({"kind":"operation","operationId":)" + nil + "}",
       "nil identity"},
      {"a nil operation verification", verification,
       R"({"kind":"operation","operationId":)" + nil + "}", "nil identity"},
      {"an owner proof naming an operation", proof,
       R"({"kind":"owner","assessment":"ok","operationId":)" + nil + "}",
       "unknown field `operationId`, expected `assessment`"},
      {"a proof without kind", proof, R"({"assessment":"ok"})", "missing field `kind`"},
      {"a proof of a boss", proof, R"({"kind":"boss","assessment":"ok"})",
       "unknown variant `boss`, expected `owner` or `operation`"},
      {"a proof as text", proof, R"("owner")",
       R"(invalid type: string "owner", expected internally tagged enum CriterionProof)"},
      {"a proof of no values", proof, "[]", "missing field `kind`"},
      {"an owner proof of its kind alone", proof, R"(["owner"])",
       "invalid length 0, expected struct variant CriterionProof::Owner with 1 element"},
      {"an owner proof holding a NUL", proof, R"({"kind":"owner","assessment":"a\u0000b"})",
       "work.text"},
  });
  json_test::expect_refusals(
      {
          {"consent by position", change, R"({"kind":7,"allowed":false})",
           R"(= {"kind":"trainingConsent","allowed":false})"},
          {"position 9", change, R"({"kind":9})",
           "invalid value: integer `9`, expected variant index 0 <= i < 9"},
          {"position -1", change, R"({"kind":-1})",
           "invalid type: integer `-1`, expected variant identifier"},
          {"an assessment twice", change,
           R"({"kind":"assess","assessment":{"criterionId":1,"proof":{"kind":"owner","assessment":"a"}},"assessment":{"criterionId":1,"proof":{"kind":"owner","assessment":"a"}}})",
           "duplicate field `assessment`"},
          {"a proof by position", proof,
           R"({"kind":1,"operationId":"77777777-0000-4000-8000-000000000000"})",
           R"(= {"kind":"operation","operationId":"77777777-0000-4000-8000-000000000000"})"},
          {"a verification at position 2", verification, R"({"kind":2})",
           "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      },
      {Path::Buffered});
}

TEST(WorkJsonTest, GoalLinkAndRecordForms) {
  const auto goal = &json_test::read<Goal>;
  const auto link = &json_test::read<WorkRef>;
  const auto work = &json_test::read<Work>;
  const auto criterion = &json_test::read<Criterion>;
  const auto intent = &json_test::read<Intent>;
  const std::string bare =
      R"(= {"description":"Отчёт","project":null,"constraints":[],"criteria":[]})";
  const std::string nil = R"("00000000-0000-0000-0000-000000000000")";
  const std::string described_16384 = R"({"description":")" + std::string(16384, 'd') +
                                      R"(","project":null,"constraints":[],"criteria":[]})";
  const auto with_state = [](std::string_view state) {
    return work_text(kGoal).replace(work_text(kGoal).find(R"("needsReview")"), 13, state);
  };
  json_test::expect_refusals({
      {"a goal without project", goal, R"({"description":"Отчёт","constraints":[],"criteria":[]})",
       bare},
      {"a goal as an array", goal, R"(["Отчёт",null,[],[]])", bare},
      {"a goal array without its project", goal, R"(["Отчёт",[],[]])",
       "invalid type: sequence, expected a string"},
      {"a goal of three values", goal, R"(["Отчёт",null,[]])",
       "invalid length 3, expected struct Goal with 4 elements"},
      {"a goal with an owner", goal,
       R"({"description":"d","owner":1,"constraints":[],"criteria":[]})",
       "unknown field `owner`, expected one of `description`, `project`, `constraints`, "
       "`criteria`"},
      {"a description of 16384 bytes", goal, described_16384, "= " + described_16384},
      {"a blank description", goal, R"({"description":"   ","constraints":[],"criteria":[]})",
       "work.text"},
      {"a link, id first", link, R"({"id":"66666666-0000-4000-8000-000000000000","kind":"task"})",
       R"(= {"kind":"task","id":"66666666-0000-4000-8000-000000000000"})"},
      {"an empty coding link", link, R"({"kind":"coding","id":""})",
       R"(= {"kind":"coding","id":""})"},
      {"a nil operation link", link, R"({"kind":"operation","id":)" + nil + "}", "nil identity"},
      {"a nil workflow link", link, R"({"kind":"workflow","id":)" + nil + "}",
       R"(= {"kind":"workflow","id":)" + nil + "}"},
      {"a task link without id", link, R"({"kind":"task"})", "missing field `id`"},
      {"a task link with a note", link,
       R"({"kind":"task","id":"66666666-0000-4000-8000-000000000000","note":1})",
       R"(invalid value: string "note", expected "kind" or "id")"},
      {"a criterion of 65536", criterion,
       R"({"id":65536,"description":"d","verification":{"kind":"owner"}})",
       "invalid value: integer `65536`, expected u16"},
      {"a criterion as an array", criterion, R"([1,"d",["owner"]])",
       R"(= {"id":1,"description":"d","verification":{"kind":"owner"}})"},
      {"a verification as a text", criterion,
       R"({"id":1,"description":"d","verification":"owner"})",
       R"(invalid type: string "owner", expected internally tagged enum CriterionVerification)"},
      {"links null", work,
       work_text(kGoal).replace(work_text(kGoal).find(R"("links":[)"), 9, R"("links":null,"x":[)"),
       "invalid type: null, expected a sequence"},
      {"a state in snake case", work, with_state(R"("needs_review")"),
       "unknown variant `needs_review`, expected one of `active`, `paused`, `needsReview`, "
       "`completed`"},
      {"a state as an object", work, with_state(R"({"needsReview":null})"),
       "= " + work_text(kGoal)},
      {"a change intent of the last revision", intent,
       R"({"kind":"workChange","intentId":"11111111-2222-4333-8444-555555555555","workId":)" + nil +
           R"(,"expectedRevision":18446744073709551615,"change":{"kind":"pause"}})",
       R"(= {"kind":"workChange","intentId":"11111111-2222-4333-8444-555555555555","workId":)" +
           nil + R"(,"expectedRevision":18446744073709551615,"change":{"kind":"pause"}})"},
      {"a change intent with a reason", intent, R"({"kind":"workChange","reason":"x"})",
       "unknown field `reason`, expected one of `intentId`, `workId`, `expectedRevision`, "
       "`change`"},
      {"a change intent without change", intent,
       R"({"kind":"workChange","intentId":"11111111-2222-4333-8444-555555555555","workId":)" + nil +
           R"(,"expectedRevision":1})",
       "missing field `change`"},
  });
}

TEST(WorkJsonTest, EventKindForms) {
  const auto event = &json_test::read<EventKind>;
  json_test::expect_refusals({
      {"a blank turn", event, R"({"kind":"userTurn","text":"   "})", "work.text"},
      {"a turn with its blanks", event, R"({"kind":"userTurn","text":" да "})",
       R"(= {"kind":"userTurn","text":" да "})"},
      {"a turn of 16385 bytes", event,
       R"({"kind":"userTurn","text":")" + std::string(16385, 'x') + "\"}", "work.text"},
      {"a correction of nothing", event, R"({"kind":"correction","decisionId":"d","text":""})",
       "work.text"},
      {"a correction without its decision", event, R"({"kind":"correction","text":"no"})",
       "missing field `decisionId`"},
      {"a decision citing nothing", event,
       R"({"kind":"decision","proposalId":"p","citedSources":[]})",
       R"(= {"kind":"decision","proposalId":"p","citedSources":[]})"},
      {"a decision citing a number", event,
       R"({"kind":"decision","proposalId":"p","citedSources":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {"a nil observed operation", event,
       R"({"kind":"observed","operationId":"00000000-0000-0000-0000-000000000000"})",
       "nil identity"},
      {"a stop with a text", event, R"({"kind":"stopped","text":"bye"})",
       R"(= {"kind":"stopped"})"},
      {"a stop with an element", event, R"(["stopped","bye"])",
       "invalid length 1, expected 0 elements in sequence"},
  });
  json_test::expect_refusals(
      {{"a stop by position", event, R"({"kind":4,"text":"x"})", R"(= {"kind":"stopped"})"}},
      {Path::Buffered});
}

TEST(WorkJsonTest, ChangeIntentAndEventEdgesOnEveryPath) {
  const auto intent = &json_test::read<Intent>;
  const auto event = &json_test::read<Event>;
  const std::string goal = R"({"description":"d","project":null,"constraints":[],"criteria":[]})";
  const std::string reference = R"({"kind":"task","id":"66666666-0000-4000-8000-000000000000"})";
  const auto change_intent = [](std::string_view intent_id, std::string_view work_id,
                                std::string_view revision, std::string_view change) {
    return R"({"kind":"workChange","intentId":)" + std::string(intent_id) + R"(,"workId":)" +
           std::string(work_id) + R"(,"expectedRevision":)" + std::string(revision) +
           R"(,"change":)" + std::string(change) + "}";
  };
  constexpr std::string_view kIntentId = R"("11111111-2222-4333-8444-555555555555")";
  constexpr std::string_view kNil = R"("00000000-0000-0000-0000-000000000000")";
  const auto event_of = [](std::string_view at, std::string_view kind) {
    return R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,)"
           R"("identity":"ab","occurredAt":)" +
           std::string(at) + R"(,"event":)" + std::string(kind) + "}";
  };
  const auto turn = [](const std::string& text) {
    return R"({"kind":"userTurn","text":")" + text + "\"}";
  };
  const std::string utc = R"("2024-05-01T07:00:00Z")";
  json_test::expect_refusals({
      {"a revise, kind last", intent, with_change(R"({"goal":)" + goal + R"(,"kind":"revise"})"),
       "= " + with_change(R"({"kind":"revise","goal":)" + goal + "}")},
      {"a link by position", intent, with_change(R"({"kind":2,"reference":)" + reference + "}"),
       "= " + with_change(R"({"kind":"link","reference":)" + reference + "}")},
      {"position 9", intent, with_change(R"({"kind":9})"),
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {"a create with more", intent,
       with_change(R"({"kind":"create","goal":)" + goal + R"(,"extra":true})"),
       "unknown field `extra`, expected `goal`"},
      {"a clear with more", intent, with_change(R"({"kind":"clearHistory","extra":true})"),
       "= " + with_change(R"({"kind":"clearHistory"})")},
      {"an unknown change", intent, with_change(R"({"kind":"archive"})"),
       "unknown variant `archive`, expected one of `create`, `revise`, `link`, `unlink`, "
       "`pause`, `resume`, `assess`, `trainingConsent`, `clearHistory`"},
      {"a change without kind", intent, with_change(R"({"goal":)" + goal + "}"),
       "missing field `kind`"},
      {"a consent as a number", intent, with_change(R"({"kind":"trainingConsent","allowed":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {"a nil work", intent, change_intent(kIntentId, kNil, "3", R"({"kind":"pause"})"),
       "= " + change_intent(kIntentId, kNil, "3", R"({"kind":"pause"})")},
      {"a nil intent", intent, change_intent(kNil, kNil, "3", R"({"kind":"pause"})"),
       "nil identity"},
      {"a work in capitals", intent,
       change_intent(kIntentId, R"("99999999-0000-4000-8000-00000000000A")", "3",
                     R"({"kind":"pause"})"),
       "invalid canonical UUID"},
      {"a revision past the safe integers", intent,
       change_intent(kIntentId, kNil, "9007199254740993", R"({"kind":"resume"})"),
       "= " + change_intent(kIntentId, kNil, "9007199254740993", R"({"kind":"resume"})")},
      {"a revision of -1", intent, change_intent(kIntentId, kNil, "-1", R"({"kind":"resume"})"),
       "invalid value: integer `-1`, expected u64"},
      {"a revision of 1.5", intent, change_intent(kIntentId, kNil, "1.5", R"({"kind":"resume"})"),
       "invalid type: floating point `1.5`, expected u64"},
      {"a change intent as an array", intent,
       R"(["workChange",)" + std::string(kIntentId) + "," + std::string(kNil) +
           R"(,3,{"kind":"pause"}])",
       "= " + change_intent(kIntentId, kNil, "3", R"({"kind":"pause"})")},
      {"a change intent as a short array", intent,
       R"(["workChange",)" + std::string(kIntentId) + "," + std::string(kNil) + ",3]",
       "invalid length 3, expected struct ChangeIntent with 4 elements"},
      {"an event at +03:00", event, event_of(R"("2024-05-01T10:00:00+03:00")", turn("да")),
       "= " + event_of(utc, turn("да"))},
      {"a turn of three spaces", event, event_of(utc, turn("   ")), "work.text"},
      {"a turn with spaces round a word", event, event_of(utc, turn(" да ")),
       "= " + event_of(utc, turn(" да "))},
      {"a turn of 16384 bytes", event, event_of(utc, turn(std::string(16384, 't'))),
       "= " + event_of(utc, turn(std::string(16384, 't')))},
      {"a turn of 16385 bytes", event, event_of(utc, turn(std::string(16385, 't'))), "work.text"},
      {"a turn holding U+0000", event, event_of(utc, turn(R"(a\u0000b)")), "work.text"},
      {"a decision citing nothing", event,
       event_of(utc, R"({"kind":"decision","proposalId":"","citedSources":[]})"),
       "= " + event_of(utc, R"({"kind":"decision","proposalId":"","citedSources":[]})")},
      {"a decision with a text", event,
       event_of(utc, R"({"kind":"decision","proposalId":"p","citedSources":[],"text":"x"})"),
       "unknown field `text`, expected `proposalId` or `citedSources`"},
      {"an observation with a text", event,
       event_of(
           utc,
           R"({"kind":"observed","operationId":"aaaaaaaa-0000-4000-8000-000000000002","text":"x"})"),
       "unknown field `text`, expected `operationId`"},
      {"a correction with more", event,
       event_of(utc, R"({"kind":"correction","decisionId":"d","text":"t","x":1})"),
       "unknown field `x`, expected `decisionId` or `text`"},
      {"an unknown event", event, event_of(utc, R"({"kind":"paused"})"),
       "unknown variant `paused`, expected one of `userTurn`, `correction`, `observed`, "
       "`decision`, `stopped`"},
      {"an event with a note", event,
       R"({"workId":"99999999-0000-4000-8000-000000000000","note":1})",
       "unknown field `note`, expected one of `workId`, `workRevision`, `sequence`, `identity`, "
       "`occurredAt`, `event`"},
      {"an event without identity", event,
       R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,)"
       R"("occurredAt":"2024-05-01T07:00:00Z","event":{"kind":"stopped"}})",
       "missing field `identity`"},
      {"an event of five values", event,
       R"(["99999999-0000-4000-8000-000000000000",1,2,"ab","2024-05-01T07:00:00Z"])",
       "invalid length 5, expected struct Event with 6 elements"},
      {"a sequence past the safe integers", event,
       R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":18446744073709551615,)"
       R"("sequence":9007199254740993,"identity":"","occurredAt":"2024-05-01T07:00:00Z",)"
       R"("event":{"kind":"stopped"}})",
       R"(= {"workId":"99999999-0000-4000-8000-000000000000","workRevision":18446744073709551615,)"
       R"("sequence":9007199254740993,"identity":"","occurredAt":"2024-05-01T07:00:00Z",)"
       R"("event":{"kind":"stopped"}})"},
      {"a correction as a short array", event, event_of(utc, R"(["correction","d"])"),
       "invalid length 1, expected struct variant EventKind::Correction with 2 elements"},
  });
  // The change's keys come in key order from a value: "change" before
  // "intentId"; from text, where they stand.
  const std::string both_bad = change_intent(kNil, kNil, "1", R"({"kind":"x"})");
  json_test::expect_refusals({{"two bad keys", intent, both_bad, "nil identity"}},
                             {Path::Text, Path::Buffered});
  json_test::expect_refusals(
      {{"two bad keys", intent, both_bad,
        "unknown variant `x`, expected one of `create`, `revise`, `link`, `unlink`, `pause`, "
        "`resume`, `assess`, `trainingConsent`, `clearHistory`"}},
      {Path::Value});
  // An event kind read on its own takes a position from a buffered value only.
  json_test::expect_refusals({{"position 5", event, event_of(utc, R"({"kind":5})"),
                               "invalid value: integer `5`, expected variant index 0 <= i < 5"}},
                             {Path::Buffered});
  json_test::expect_refusals({{"position 0", event, event_of(utc, R"({"kind":0,"text":"x"})"),
                               "invalid type: integer `0`, expected variant identifier"}},
                             {Path::Text, Path::Value});
}

TEST(WorkJsonTest, WorkItemEdgesOnEveryPath) {
  const auto evidence = &json_test::read<Evidence>;
  const std::string head =
      R"({"kind":"workChanged","evidenceId":"00000000-0000-0000-0000-000000000000",)"
      R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002",)"
      R"("effectId":"aaaaaaaa-0000-4000-8000-000000000003","observedAt":"2025-03-01T09:30:00Z",)"
      R"("effect":{"workId":"99999999-0000-4000-8000-000000000000","expectedRevision":0,)"
      R"("change":{"kind":"pause"}})";
  const auto changed = [&](const std::string& work) { return head + R"(,"work":)" + work + "}"; };
  const auto item = [](std::string_view revision, const std::string& goal, std::string_view state,
                       std::string_view links, std::string_view assessments,
                       std::string_view consent = "false") {
    return R"({"id":"99999999-0000-4000-8000-000000000000","revision":)" + std::string(revision) +
           R"(,"goal":)" + goal + R"(,"state":)" + std::string(state) + R"(,"links":)" +
           std::string(links) + R"(,"assessments":)" + std::string(assessments) +
           R"(,"trainingConsent":)" + std::string(consent) + "}";
  };
  const auto goal_of = [](std::string_view description, std::string_view criteria = "[]") {
    return R"({"description":)" + std::string(description) +
           R"(,"project":null,"constraints":[],"criteria":)" + std::string(criteria) + "}";
  };
  const std::string plain_goal = goal_of(R"("d")");
  const auto with_goal = [&](const std::string& goal) {
    return changed(item("0", goal, R"("active")", "[]", "[]"));
  };
  const auto criterion = [&](std::string_view id, std::string_view verification) {
    return with_goal(goal_of(R"("d")", R"([{"id":)" + std::string(id) +
                                           R"(,"description":"c","verification":)" +
                                           std::string(verification) + "}]"));
  };
  const auto assessed = [&](std::string_view proof) {
    return changed(item("0", plain_goal, R"("active")", "[]",
                        R"([{"criterionId":1,"proof":)" + std::string(proof) + "}]"));
  };
  std::string cyrillic_8193 = "\"";
  for (int i = 0; i < 8193; ++i) cyrillic_8193 += "ж";
  cyrillic_8193 += "\"";
  const std::string task_link = R"({"kind":"task","id":"66666666-0000-4000-8000-000000000000"})";
  const std::string twice = "[" + task_link + "," + task_link + "]";
  json_test::expect_refusals({
      {"a description of three spaces", evidence, with_goal(goal_of(R"("   ")")), "work.text"},
      {"a description after a space, ending in a line feed", evidence,
       with_goal(goal_of(R"(" d\n")")), "= " + with_goal(goal_of(R"(" d\n")"))},
      {"a description of 16386 bytes in 8193 letters", evidence, with_goal(goal_of(cyrillic_8193)),
       "work.text"},
      {"a description holding NUL", evidence, with_goal(goal_of(R"("a\u0000b")")), "work.text"},
      {"a constraint of spaces", evidence,
       with_goal(R"({"description":"d","constraints":[" "],"criteria":[]})"), "work.text"},
      {"a goal without project", evidence,
       with_goal(R"({"description":"d","constraints":[],"criteria":[]})"),
       "= " + with_goal(plain_goal)},
      {"a goal of four values", evidence, with_goal(R"(["d",null,[],[]])"),
       "= " + with_goal(plain_goal)},
      {"a goal of three values", evidence, with_goal(R"(["d",null,[]])"),
       "invalid length 3, expected struct Goal with 4 elements"},
      {"the last revision", evidence,
       changed(item("18446744073709551615", plain_goal, R"("needsReview")", twice, "[]", "true")),
       "= " + changed(item("18446744073709551615", plain_goal, R"("needsReview")", twice, "[]",
                           "true"))},
      {"a revision of -1", evidence, changed(item("-1", plain_goal, R"("active")", "[]", "[]")),
       "invalid value: integer `-1`, expected u64"},
      {"a consent of null", evidence,
       changed(item("0", plain_goal, R"("active")", "[]", "[]", "null")),
       "invalid type: null, expected a boolean"},
      {"a state in snake case", evidence,
       changed(item("0", plain_goal, R"("needs_review")", "[]", "[]")),
       "unknown variant `needs_review`, expected one of `active`, `paused`, `needsReview`, "
       "`completed`"},
      {"a link to a nil operation", evidence,
       changed(item("0", plain_goal, R"("active")",
                    R"([{"kind":"operation","id":"00000000-0000-0000-0000-000000000000"}])", "[]")),
       "nil identity"},
      {"a work of six values", evidence,
       changed(R"(["99999999-0000-4000-8000-000000000000",0,)" + plain_goal +
               R"(,"active",[],[]])"),
       "invalid length 6, expected struct Work with 7 elements"},
      {"a criterion of 65535 by its owner", evidence,
       criterion("65535", R"({"kind":"owner","note":1})"),
       "= " + criterion("65535", R"({"kind":"owner"})")},
      {"a criterion of 65536", evidence, criterion("65536", R"({"kind":"owner"})"),
       "invalid value: integer `65536`, expected u16"},
      {"a verification by no operation", evidence, criterion("1", R"({"kind":"operation"})"),
       "missing field `operationId`"},
      {"a verification by an operation with more", evidence,
       criterion(
           "1",
           R"({"kind":"operation","operationId":"77777777-0000-4000-8000-000000000001","x":1})"),
       "unknown field `x`, expected `operationId`"},
      {"a verification of no kind", evidence, criterion("1", R"({"operationId":"x"})"),
       "missing field `kind`"},
      {"a verification by a reviewer", evidence, criterion("1", R"({"kind":"reviewer"})"),
       "unknown variant `reviewer`, expected `owner` or `operation`"},
      {"a verification of an empty array", evidence, criterion("1", "[]"), "missing field `kind`"},
      {"an owner verification with an element", evidence, criterion("1", R"(["owner",1])"),
       "invalid length 1, expected 0 elements in sequence"},
      {"a proof by no assessment", evidence, assessed(R"({"kind":"owner"})"),
       "missing field `assessment`"},
      {"a proof by a blank assessment", evidence, assessed(R"({"kind":"owner","assessment":" "})"),
       "work.text"},
      {"a proof as an array", evidence, assessed(R"(["owner","ok"])"),
       "= " + assessed(R"({"kind":"owner","assessment":"ok"})")},
      {"a proof with more values", evidence, assessed(R"(["owner","ok",1])"),
       "invalid length 2, expected 1 element in sequence"},
      {"a change seen without work", evidence, head + "}", "missing field `work`"},
      {"a change seen with a null work", evidence, changed("null"),
       "invalid type: null, expected struct Work"},
  });
}

TEST(WorkJsonTest, WorkReferenceEdgesOnEveryPath) {
  const auto reference = &json_test::read<WorkRef>;
  constexpr std::string_view kId = R"("66666666-0000-4000-8000-000000000000")";
  const std::string task = R"({"kind":"task","id":)" + std::string(kId) + "}";
  json_test::expect_refusals({
      {"an id before its kind", reference, R"({"id":)" + std::string(kId) + R"(,"kind":"task"})",
       "= " + task},
      {"a coding link without id", reference, R"({"kind":"coding"})", "missing field `id`"},
      {"an id alone", reference, R"({"id":"x"})", "missing field `kind`"},
      {"a link with a third key", reference,
       R"({"kind":"task","id":)" + std::string(kId) + R"(,"note":1})",
       R"(invalid value: string "note", expected "kind" or "id")"},
      {"a nil operation as an array", reference,
       R"(["operation","00000000-0000-0000-0000-000000000000"])", "nil identity"},
      {"a nil record", reference, R"(["record","00000000-0000-0000-0000-000000000000"])",
       R"(= {"kind":"record","id":"00000000-0000-0000-0000-000000000000"})"},
      {"a coding link of any text", reference, R"({"kind":"coding","id":""})",
       R"(= {"kind":"coding","id":""})"},
      {"an episode in capitals", reference,
       R"({"kind":"episode","id":"6666666A-0000-4000-8000-000000000000"})",
       "invalid canonical UUID"},
      {"a link of a kind alone", reference, R"(["task"])",
       "invalid length 1, expected adjacently tagged enum WorkRef"},
      {"an empty array", reference, "[]",
       "invalid length 0, expected adjacently tagged enum WorkRef"},
      {"a link as text", reference, R"("task")",
       R"(invalid type: string "task", expected adjacently tagged enum WorkRef)"},
      {"a link as null", reference, "null",
       "invalid type: null, expected adjacently tagged enum WorkRef"},
      {"an unknown kind", reference, R"({"kind":"person","id":"x"})",
       "unknown variant `person`, expected one of `project`, `record`, `task`, `note`, "
       "`episode`, `workflow`, `coding`, `operation`"},
  });
  json_test::expect_refusals(
      {{"a link of three values", reference, R"(["task",)" + std::string(kId) + ",1]",
        "invalid length 3, expected 2 elements in sequence"},
       {"a task by position", reference, "[2," + std::string(kId) + "]", "= " + task},
       {"position 8", reference, R"([8,"x"])",
        "invalid value: integer `8`, expected variant index 0 <= i < 8"}},
      {Path::Buffered});
}

TEST(WorkJsonTest, ChangeEffectAndEvidenceEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const std::string work_id = R"("99999999-0000-4000-8000-000000000000")";
  const auto change = [&](std::string_view revision, std::string_view body) {
    return R"({"kind":"workChange","workId":)" + work_id + R"(,"expectedRevision":)" +
           std::string(revision) + R"(,"change":)" + std::string(body) + "}";
  };
  const std::string pause = change("3", R"({"kind":"pause"})");
  const std::string link = change(
      "3",
      R"({"kind":"link","reference":{"kind":"task","id":"66666666-0000-4000-8000-000000000000"}})");
  const std::string seen_head =
      R"({"kind":"workChanged","evidenceId":"00000000-0000-0000-0000-000000000000",)"
      R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002",)"
      R"("effectId":"aaaaaaaa-0000-4000-8000-000000000003","observedAt":"2025-03-01T09:30:00Z",)";
  std::string three_byte_6000 = "\"";
  for (int i = 0; i < 6000; ++i) three_byte_6000 += "語";
  three_byte_6000 += "\"";
  json_test::expect_refusals({
      {"a pause", effect, pause, "= " + pause},
      {"a pause, kind last", effect,
       R"({"workId":)" + work_id +
           R"(,"expectedRevision":3,"change":{"kind":"pause"},)"
           R"("kind":"workChange"})",
       "= " + pause},
      {"a revision in place of the expected one", effect,
       R"({"kind":"workChange","workId":)" + work_id + R"(,"revision":3})",
       "unknown field `revision`, expected one of `workId`, `expectedRevision`, `change`"},
      {"an evidence kind as an effect", effect, R"({"kind":"workChanged"})",
       "unknown variant `workChanged`, expected `workChange`"},
      {"the largest revision", effect, change("18446744073709551615", R"({"kind":"pause"})"),
       "= " + change("18446744073709551615", R"({"kind":"pause"})")},
      {"a revision of -1", effect, change("-1", R"({"kind":"pause"})"),
       "invalid value: integer `-1`, expected u64"},
      {"a revision of 1.5", effect, change("1.5", R"({"kind":"pause"})"),
       "invalid type: floating point `1.5`, expected u64"},
      {"an effect as an array", effect, R"(["workChange",)" + work_id + R"(,3,{"kind":"pause"}])",
       "= " + pause},
      {"an effect as a short array", effect, R"(["workChange",)" + work_id + ",3]",
       "invalid length 2, expected struct ChangeEffect with 3 elements"},
      {"an effect as text", effect, R"("workChange")",
       R"(invalid type: string "workChange", expected internally tagged enum Effect)"},
      {"a pause with a note", effect, change("3", R"({"kind":"pause","note":1})"), "= " + pause},
      {"a consent without its answer", effect, change("3", R"({"kind":"trainingConsent"})"),
       "missing field `allowed`"},
      {"a consent of null", effect, change("3", R"({"kind":"trainingConsent","allowed":null})"),
       "invalid type: null, expected a boolean"},
      {"a change without kind", effect, change("3", R"({"allowed":true})"), "missing field `kind`"},
      {"a link as an array", effect,
       change("3", R"(["link",{"kind":"task","id":"66666666-0000-4000-8000-000000000000"}])"),
       "= " + link},
      {"a seen effect carrying its kind", evidence,
       seen_head + R"("effect":{"kind":"workChange","workId":)" + work_id + "}}",
       "unknown field `kind`, expected one of `workId`, `expectedRevision`, `change`"},
      {"a description of 6000 three-byte letters", evidence,
       seen_head + R"("effect":{"workId":)" + work_id +
           R"(,"expectedRevision":0,"change":{"kind":"revise","goal":{"description":)" +
           three_byte_6000 + "}}}}",
       "work.text"},
      {"a goal without constraints", effect,
       change("3", R"({"kind":"revise","goal":{"description":"d","criteria":[]}})"),
       "missing field `constraints`"},
      {"a description with a tab and a line feed", effect,
       change("3", R"({"kind":"revise","goal":{"description":"a\tb\nc","project":null,)"
                   R"("constraints":[],"criteria":[]}})"),
       "= " + change("3", R"({"kind":"revise","goal":{"description":"a\tb\nc","project":null,)"
                          R"("constraints":[],"criteria":[]}})")},
      {"a criterion of -1", effect,
       change("3", R"({"kind":"revise","goal":{"description":"d","project":null,"constraints":[],)"
                   R"("criteria":[{"id":-1,"description":"c","verification":{"kind":"owner"}}]}})"),
       "invalid value: integer `-1`, expected u16"},
      {"a task link in capitals", effect,
       change("3", R"({"kind":"link","reference":{"kind":"task",)"
                   R"("id":"66666666-0000-4000-8000-00000000000A"}})"),
       "invalid canonical UUID"},
      {"a work without consent", evidence,
       seen_head + R"("effect":{"workId":)" + work_id +
           R"(,"expectedRevision":0,"change":{"kind":"pause"}},"work":{"id":)" + work_id +
           R"(,"revision":1,"goal":{"description":"d","project":null,"constraints":[],)"
           R"("criteria":[]},"state":"paused","links":[],"assessments":[]}})",
       "missing field `trainingConsent`"},
  });
  // The record beside the kind is read from a buffered copy once the text
  // reader is done, so its faults carry no position.
  json_test::expect_text_error<Effect>(change("-1", R"({"kind":"pause"})"), "",
                                       "invalid value: integer `-1`, expected u64");
}

// The work entity as the store reads it back through the domain envelope: any
// 64-bit revision, keys it does not define skipped.
TEST(WorkJsonTest, ObservedEntityReadsThroughTheEnvelope) {
  const auto read = &json_test::read<contracts::ObservedEntity>;
  const auto entity = [](std::string_view kind, const std::string& members) {
    return R"({"kind":")" + std::string(kind) + "\"," + members + "}";
  };
  const auto work = [&](const std::string& revision) {
    return entity("work", R"("id":"00000000-0000-0000-0000-000000000000","revision":)" + revision);
  };
  json_test::expect_refusals({
      {"nil id, revision 0", read, work("0"), "= " + work("0")},
      {"revision above the safe integers", read, work("18446744073709551615"),
       "= " + work("18446744073709551615")},
      {"unknown key skipped", read,
       entity("work", R"("note":null,"id":"00000000-0000-0000-0000-000000000000","revision":0)"),
       "= " + work("0")},
      {"negative revision", read, work("-1"), "invalid value: integer `-1`, expected u64"},
      {"fractional revision", read, work("1.5"),
       "invalid type: floating point `1.5`, expected u64"},
      {"no id, no revision", read, R"({"kind":"work"})", "missing field `id`"},
  });
}

// The work projection is open and has an array form of the tag and the item.
TEST(WorkJsonTest, ProjectionIsOpenWithAnArrayForm) {
  const auto read = &json_test::read<Projection>;
  const std::string projection = R"({"kind":"work","work":)" + work_text() + "}";
  json_test::expect_refusals({
      {"extra key skipped", read, R"({"kind":"work","note":[1],"work":)" + work_text() + "}",
       "= " + projection},
      {"array form", read, R"(["work",)" + work_text() + "]", "= " + projection},
      {"array form with a surplus element", read, R"(["work",)" + work_text() + ",1]",
       "invalid length 2, expected 1 element in sequence"},
      {"empty array form", read, R"(["work"])",
       "invalid length 0, expected struct variant Projection::Work with 1 element"},
  });
}

// Work changes, references and evidence as the store reads them: a revision
// past u64 is a floating-point number, a reference's kind may be a one-key
// object, and the evidence holds the plain effect record.
TEST(WorkJsonTest, StoredRevisionsReferencesAndEvidence) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto reference = &json_test::read<WorkRef>;
  const std::string id = R"("66666666-0000-4000-8000-000000000000")";
  const std::string flow = R"({"kind":"workflow","id":)" + id + "}";
  json_test::expect_refusals({
      {"a revision past u64", effect,
       R"({"kind":"workChange","workId":)" + id +
           R"(,"expectedRevision":18446744073709551616,"change":{"kind":"pause"}})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"an evidence whose effect carries a kind", evidence,
       R"({"kind":"workChanged","effect":{"kind":"workChange"}})",
       "unknown field `kind`, expected one of `workId`, `expectedRevision`, `change`"},
      {"a reference kind as a one-key object", reference,
       R"({"kind":{"workflow":null},"id":)" + id + "}", "= " + flow},
  });
  // A kind object of no key or of two is no one-key object: a syntax fault in
  // text, a wrong value elsewhere.
  for (const char* kind : {"{}", R"({"workflow":null,"task":null})"}) {
    const std::string text = R"({"kind":)" + std::string(kind) + R"(,"id":)" + id + "}";
    EXPECT_EQ(json_test::read<WorkRef>(Path::Text, text), "expected value") << kind;
    EXPECT_EQ(json_test::read<WorkRef>(Path::Value, text),
              "invalid value: map, expected map with a single key")
        << kind;
  }
}

// Every keyed work record refuses a key outside its list, and names its keys
// in declaration order.
TEST(WorkJsonTest, RecordKeyLists) {
  json_test::expect_key_lists({
      {"ChangePlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "workId", "expectedRevision", "change",
        "risk", "confirmation", "plannedAt"},
       "workChange"},
      {"ChangeIntent",
       &json_test::read<Intent>,
       {"intentId", "workId", "expectedRevision", "change"},
       "workChange"},
      {"ChangeEffect",
       &json_test::read<Effect>,
       {"workId", "expectedRevision", "change"},
       "workChange"},
      {"ChangeEffect alone",
       &json_test::read<ChangeEffect>,
       {"workId", "expectedRevision", "change"}},
      {"ChangedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "effect", "work"},
       "workChanged"},
      {"Work",
       &json_test::read<Work>,
       {"id", "revision", "goal", "state", "links", "assessments", "trainingConsent"}},
      {"Goal", &json_test::read<Goal>, {"description", "project", "constraints", "criteria"}},
      {"Criterion", &json_test::read<Criterion>, {"id", "description", "verification"}},
      {"Assessment", &json_test::read<Assessment>, {"criterionId", "proof"}},
      {"Change::Create", &json_test::read<Change>, {"goal"}, "create"},
      {"Change::Link", &json_test::read<Change>, {"reference"}, "link"},
      {"Change::Assess", &json_test::read<Change>, {"assessment"}, "assess"},
      {"Change::TrainingConsent", &json_test::read<Change>, {"allowed"}, "trainingConsent"},
  });
}

}  // namespace
}  // namespace kova::contracts::work
