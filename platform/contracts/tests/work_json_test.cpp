// Work values as JSON: exact texts both ways, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_paths.h"
#include "kova/contracts/json/work.h"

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
      R"({"workId":"99999999-0000-4000-8000-000000000000","workRevision":1,"sequence":2,"identity":"ab","occurredAt":"2025-03-01T09:30:00Z","event":{"kind":"correction","decisionId":"d","text":""}})",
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

}  // namespace
}  // namespace kova::contracts::work
