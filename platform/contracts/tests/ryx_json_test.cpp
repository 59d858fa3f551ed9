// JSON forms of the routing request and response.
#include <gtest/gtest.h>

#include <string>

#include "kova/contracts/json/ryx.h"

namespace ryx_json_test {

using namespace kova;
using namespace kova::contracts::ryx;

// The written text is compared whole, so member order, spacing and escapes all count; the same
// text must then read back to an equal request.
TEST(RyxJsonTest, RequestIsWrittenCompactInMemberOrder) {
  // The three candidates cover the three source alternatives. An absent previous_utterance is
  // written as null, not left out.
  RouteRequest request{.schema_version = 2,
                       .request_id = "r-1",
                       .revision = 7,
                       .context_sha256 = "c",
                       .catalog_sha256 = "k",
                       .contract_sha256 = "w",
                       .utterance = "создай задачу \"купить\"\n",
                       .previous_utterance = std::nullopt,
                       .cloud_allowed = true,
                       .available_action_ids = {"day.task.create"},
                       .slot_candidates = {
                           {"c1", "text", {UtteranceSpan{7, 13}}},
                           {"c2", "text", {PreviousUtteranceSpan{0, 2}}},
                           {"p", "project", {HostObject{"p-1", 3, "Ремонт"}}},
                       }};
  // Inside the raw strings \" and \n are JSON escapes, two characters each, while the Cyrillic
  // letters are written unescaped.
  const std::string expected =
      R"({"schema_version":2,"request_id":"r-1","revision":7,"context_sha256":"c",)"
      R"("catalog_sha256":"k","contract_sha256":"w","utterance":"создай задачу \"купить\"\n",)"
      R"("previous_utterance":null,"cloud_allowed":true,"available_action_ids":["day.task.create"],)"
      R"("slot_candidates":[{"id":"c1","kind":"text","source":{"kind":"utterance_span","start":7,"end":13}},)"
      R"({"id":"c2","kind":"text","source":{"kind":"previous_utterance_span","start":0,"end":2}},)"
      R"({"id":"p","kind":"project","source":{"kind":"host_object","id":"p-1","revision":3,"label":"Ремонт"}}]})";
  EXPECT_EQ(json::to_json(request), expected);
  const auto back = json::from_text<RouteRequest>(expected);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, request);
}

// Starts without the opening brace and ends with a comma: the test puts "{" before it and each
// tail closes the object. A tail that repeats one of these keys would be refused as a duplicate.
constexpr std::string_view kHead =
    R"("schema_version":2,"request_id":"r","revision":1,"context_sha256":"c","catalog_sha256":"k",)"
    R"("contract_sha256":"w","model":"ryx-1.13.0",)";

TEST(RyxJsonTest, ResponseIsReadStrictly) {
  struct Case {
    std::string tail;
    std::string error;  // empty: read; else the error before its position
  };
  // Strictness differs by level: the unknown "note" inside a slot is ignored, while "extra" beside
  // the response's own members is refused. A slot may also be an array of its two values in order,
  // and a decision an object with a null value. The second row shows that action_id and confidence
  // may be absent; missing_slots may not.
  const Case cases[] = {
      {R"("decision":"proposed","reason":"matched","action_id":"day.task.create",)"
       R"("slots":[{"slot_id":"title","candidate_id":"c1","note":1},["due_at","c2"]],)"
       R"("missing_slots":[],"confidence":0.5})",
       ""},
      {R"("decision":{"conversation":null},"reason":"conversation","slots":[],"missing_slots":[]})",
       ""},
      {R"("decision":"cancel","reason":"cancel_requested","action_id":null,"slots":[],)"
       R"("missing_slots":[],"confidence":null,"extra":1})",
       "unknown field `extra`, expected one of `schema_version`, `request_id`, `revision`, "
       "`context_sha256`, `catalog_sha256`, `contract_sha256`, `model`, `decision`, `reason`, "
       "`action_id`, `slots`, `missing_slots`, `confidence`"},
      {R"("decision":"cancel","decision":"cancel","reason":"cancel_requested","slots":[],"missing_slots":[]})",
       "duplicate field `decision`"},
      {R"("decision":"cancel","reason":"cancel_requested","slots":[]})",
       "missing field `missing_slots`"},
      {R"("decision":"later","reason":"cancel_requested","slots":[],"missing_slots":[]})",
       "unknown variant `later`, expected one of `proposed`, `clarify`, `unsupported`, "
       "`conversation`, `cancel`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const auto read = json::from_text<RouteResponse>("{" + std::string(kHead) + c.tail);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      ASSERT_FALSE(read);
      // Only the start is compared, because the error text goes on with the position of the fault.
      EXPECT_TRUE(read.error().text().starts_with(c.error)) << read.error().text();
    }
  }
  // Reads the first row again for its values, so that row must stay first. Both slot spellings
  // have to give the same kind of Selection: the object becomes {title, c1} and the array {due_at,
  // c2}.
  const auto proposed = json::from_text<RouteResponse>("{" + std::string(kHead) + cases[0].tail);
  ASSERT_TRUE(proposed);
  EXPECT_EQ(proposed->decision, RouteDecision::Proposed);
  EXPECT_EQ(proposed->slots, (std::vector<Selection>{{"title", "c1"}, {"due_at", "c2"}}));
  EXPECT_EQ(proposed->confidence, 0.5);
}

}  // namespace ryx_json_test
