// The validity check of route requests and the response check, over the
// built-in catalog and slot map.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/json/ryx.h"
#include "kova/llama/ryx_runtime.h"
#include "route_fuzz_request.h"

namespace ryx_checks_test {

using namespace kova;
using namespace kova::llama::ryx;
using contracts::ryx::Candidate;
using contracts::ryx::HostObject;
using contracts::ryx::PreviousUtteranceSpan;
using contracts::ryx::UtteranceSpan;
using llama::ryx::testing::host_candidate;
using llama::ryx::testing::sample_request;

// Runs route requests and raw response texts through the runtime's checks and compares each
// verdict with a table. Request cases start from a fresh sample_request, change it and ask
// RequestValidation::valid; CandidateSource::value is tested apart, as it turns a candidate into
// the text it stands for. Response cases start from Response::answering, which echoes the request
// and is accepted as it is, then edit members and pass the text to decode_route_response. That
// call judges a response against its request, so both must come from the same sample. The expected
// verdicts rest on the built-in catalog and slot map.
TEST(RyxValidity, Table) {
  struct Case {
    const char* name;
    std::function<void(RouteRequest&)> change;
    bool valid;
  };
  // Offers each catalog action that is not planned. The list is cleared first because the sample
  // already offers brain.chat, and an id offered twice is refused.
  const auto all_runnable = [](RouteRequest& r) {
    r.available_action_ids.clear();
    const std::optional<std::vector<Action>> catalog = read_catalog();
    for (const Action& a : *catalog) {
      if (a.status != "planned") r.available_action_ids.push_back(a.action_id);
    }
  };
  // Limits come in pairs around the border: 128 and 129 bytes for the request id, 4096 and 4097
  // for the utterance, 512 and 513 for a label. The digest rows flip the lowest bit of one hex
  // digit. The pinned catalog digest starts with b, which becomes c, so the text still looks like
  // a digest and the comparison has to refuse it.
  const Case cases[] = {
      {"the sample", [](RouteRequest&) {}, true},
      {"every runnable action", all_runnable, true},
      {"296 offered actions",
       [&](RouteRequest& r) {
         all_runnable(r);
         // The catalog has 182 actions that are not planned, so resize appends 114 copies of
         // brain.chat to reach 296, two more than the catalog's 294 entries.
         r.available_action_ids.resize(296, "brain.chat");
       },
       false},
      {"no offered action", [](RouteRequest& r) { r.available_action_ids.clear(); }, false},
      {"a planned action offered",
       [](RouteRequest& r) { r.available_action_ids.push_back("agent.approvals"); }, false},
      {"an unknown action offered",
       [](RouteRequest& r) { r.available_action_ids.push_back("day.task.invent"); }, false},
      {"an action offered twice",
       [](RouteRequest& r) { r.available_action_ids.push_back("brain.chat"); }, false},
      {"schema 3", [](RouteRequest& r) { r.schema_version = 3; }, false},
      {"cloud not allowed", [](RouteRequest& r) { r.cloud_allowed = false; }, false},
      {"request id of 128 bytes", [](RouteRequest& r) { r.request_id = std::string(128, 'a'); },
       true},
      {"request id of 129 bytes", [](RouteRequest& r) { r.request_id = std::string(129, 'a'); },
       false},
      {"request id with a space", [](RouteRequest& r) { r.request_id = "req 1"; }, false},
      {"request id with every allowed sign", [](RouteRequest& r) { r.request_id = "aZ09-.:_"; },
       true},
      {"upper-case context digest",
       [](RouteRequest& r) { r.context_sha256 = std::string(64, 'A'); }, false},
      {"short context digest", [](RouteRequest& r) { r.context_sha256.pop_back(); }, false},
      {"another catalog digest", [](RouteRequest& r) { r.catalog_sha256[0] ^= 1; }, false},
      {"another contract digest", [](RouteRequest& r) { r.contract_sha256[63] ^= 1; }, false},
      {"utterance of 4096 bytes", [](RouteRequest& r) { r.utterance = std::string(4096, 'a'); },
       true},
      {"utterance of 4097 bytes", [](RouteRequest& r) { r.utterance = std::string(4097, 'a'); },
       false},
      {"utterance of spaces and line breaks",
       [](RouteRequest& r) { r.utterance = " \n\r\n\u00a0 "; }, false},
      {"blank previous utterance", [](RouteRequest& r) { r.previous_utterance = "\t"; }, false},
      {"previous utterance", [](RouteRequest& r) { r.previous_utterance = "создай задачу"; }, true},
      {"span ending inside a Cyrillic letter",
       [](RouteRequest& r) { std::get<UtteranceSpan>(r.slot_candidates[0].source.v).end -= 1; },
       false},
      {"span past the utterance",
       [](RouteRequest& r) {
         r.slot_candidates[0].source.v = UtteranceSpan{0, 1000};
       },
       false},
      {"empty span",
       [](RouteRequest& r) {
         r.slot_candidates[0].source.v = UtteranceSpan{4, 4};
       },
       false},
      {"span over a space only",
       [](RouteRequest& r) {
         r.slot_candidates[0].source.v = UtteranceSpan{12, 13};
       },
       false},
      {"previous span without a previous utterance",
       [](RouteRequest& r) {
         // The sample has no previous utterance, so there is no text for these offsets to point
         // into.
         r.slot_candidates[0].source.v = PreviousUtteranceSpan{0, 2};
       },
       false},
      {"previous span",
       [](RouteRequest& r) {
         r.previous_utterance = "создай задачу";
         // Offsets count bytes, not letters: the six Cyrillic letters of the first word take two
         // bytes each, so the span 0 to 12 is exactly that word.
         r.slot_candidates[0].source.v = PreviousUtteranceSpan{0, 12};
       },
       true},
      {"candidate id none", [](RouteRequest& r) { r.slot_candidates[0].id = "none"; }, false},
      {"candidate id enum:", [](RouteRequest& r) { r.slot_candidates[0].id = "enum:x"; }, false},
      {"two candidates with one id", [](RouteRequest& r) { r.slot_candidates[1].id = "c-title"; },
       false},
      {"unknown candidate kind", [](RouteRequest& r) { r.slot_candidates[1].kind = "place"; },
       false},
      {"every candidate kind",
       [](RouteRequest& r) {
         r.slot_candidates.clear();
         for (const char* kind :
              {"url", "text", "date", "time", "task", "file", "enum", "email", "phone", "number",
               "object", "project", "contact", "datetime", "duration", "calendar", "workflow"}) {
           // The kind doubles as the id, which keeps the 17 ids distinct. It also shows that the
           // bare id "enum" is allowed, while the row above refuses one that begins with "enum:".
           r.slot_candidates.push_back(host_candidate(kind, kind, "x"));
         }
       },
       true},
      {"129 candidates",
       [](RouteRequest& r) {
         r.slot_candidates.clear();
         for (int i = 0; i < 129; ++i) {
           // Numbered ids keep the candidates distinct, so the count decides. 128 candidates still
           // pass, as the oversized request in ryx_route_test.cpp shows.
           r.slot_candidates.push_back(host_candidate("c" + std::to_string(i), "text", "x"));
         }
       },
       false},
      {"label with a line feed and a tab",
       [](RouteRequest& r) { r.slot_candidates[1] = host_candidate("c-l", "text", "a\n\tb\r"); },
       true},
      {"label with a C1 control",
       [](RouteRequest& r) { r.slot_candidates[1] = host_candidate("c-l", "text", "a\u0085b"); },
       false},
      {"label with DEL",
       [](RouteRequest& r) { r.slot_candidates[1] = host_candidate("c-l", "text", "a\x7f"); },
       false},
      {"label of 512 bytes",
       [](RouteRequest& r) {
         r.slot_candidates[1] = host_candidate("c-l", "text", std::string(512, 'x'));
       },
       true},
      {"label of 513 bytes",
       [](RouteRequest& r) {
         r.slot_candidates[1] = host_candidate("c-l", "text", std::string(513, 'x'));
       },
       false},
      {"host object with a bad id",
       [](RouteRequest& r) {
         // The space is what spoils the object id, just as it spoils the request id "req 1".
         r.slot_candidates[1].source.v = HostObject{"obj 1", 0, "label"};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sample for each row keeps one row's change from leaking into the next.
    RouteRequest request = sample_request();
    c.change(request);
    EXPECT_EQ(RequestValidation::valid(request), c.valid);
  }
}

// Reads values directly, without validating the request first. A candidate that yields no usable
// text gives nullopt, never a shortened or blank value.
TEST(RyxValidity, CandidateValues) {
  RouteRequest request = sample_request();
  request.previous_utterance = "купи молоко";
  EXPECT_EQ(CandidateSource::value(request.slot_candidates[0], request), "купить хлеб");
  EXPECT_EQ(CandidateSource::value(request.slot_candidates[1], request), "2026-12-19");
  // The first word takes 8 bytes and the space is byte 8, so the second word, six letters of two
  // bytes, runs from 9 up to but not including 21.
  const Candidate previous{"p", "text", {PreviousUtteranceSpan{9, 21}}};
  EXPECT_EQ(CandidateSource::value(previous, request), "молоко");
  // Ending at 20 would cut the last two-byte letter in half. The result is no value at all rather
  // than broken UTF-8 or five letters.
  const Candidate split{"p", "text", {PreviousUtteranceSpan{9, 20}}};
  EXPECT_EQ(CandidateSource::value(split, request), std::nullopt);
  EXPECT_EQ(CandidateSource::value(host_candidate("h", "text", std::string(513, 'x')), request),
            std::nullopt);
  // A label of blanks counts as no value, although a tab by itself is an allowed character in a
  // label.
  EXPECT_EQ(CandidateSource::value(host_candidate("h", "text", " \t"), request), std::nullopt);
}

// A response as its members in order; each case changes, adds or drops some.
struct Response {
  // Name and raw JSON text of each value. A vector keeps the order and can hold one name twice,
  // which the duplicate member case needs and a map could not give.
  std::vector<std::pair<std::string, std::string>> members;

  // Builds a proposal that the check accepts for this request. The selection enum:state:1 names
  // position 1 of the slot's values, counted from 0, which is "completed" in the slot map.
  static Response answering(const RouteRequest& request) {
    // Adds quotes but escapes nothing, so it suits ids and digests that hold no quote, backslash
    // or control character.
    const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
    return {{{"schema_version", "2"},
             {"request_id", quoted(request.request_id)},
             {"revision", std::to_string(request.revision)},
             {"context_sha256", quoted(request.context_sha256)},
             {"catalog_sha256", quoted(request.catalog_sha256)},
             {"contract_sha256", quoted(request.contract_sha256)},
             {"model", "\"ryx-1.13.0\""},
             {"decision", "\"proposed\""},
             {"reason", "\"matched\""},
             {"action_id", "\"day.task.state.set\""},
             {"slots", R"([{"slot_id":"state","candidate_id":"enum:state:1"}])"},
             {"missing_slots", "[]"},
             {"confidence", "0.9"}}};
  }
  // Replaces the value of a member that is present. An unknown key changes nothing and raises no
  // error, so a misspelt key would leave the response as it was; new members need add.
  Response& set(std::string_view key, std::string value) {
    for (auto& [k, v] : members) {
      if (k == key) v = std::move(value);
    }
    return *this;
  }
  Response& drop(std::string_view key) {
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
    return *this;
  }
  // Appends without looking for the name, so a member can be made to appear twice.
  Response& add(std::string key, std::string value) {
    members.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  [[nodiscard]] std::string text() const {
    std::string out = "{";
    // The length tells whether a member has been written: while out is just the opening brace no
    // comma is due, and after that each member begins with one. Values go in verbatim, so strings
    // must bring their own quotes.
    for (const auto& [k, v] : members) out += (out.size() > 1 ? ",\"" : "\"") + k + "\":" + v;
    return out + "}";
  }
};

TEST(RyxResponse, Table) {
  const RouteRequest request = sample_request();
  // Each call returns a new Response, so edits chained onto it stay within one row. The setters
  // return references to that temporary; the copy into the row is made before it is destroyed.
  const auto base = [&] { return Response::answering(request); };
  // A decision without an action: action_id and confidence are null but still present, since
  // leaving either out is refused. The unsupported, ambiguous and cancel rows build on it.
  const auto talk = [&] {
    return base()
        .set("decision", "\"conversation\"")
        .set("reason", "\"conversation\"")
        .set("action_id", "null")
        .set("slots", "[]")
        .set("confidence", "null");
  };
  // This action has datetime slots, so it shows which candidate kinds may fill them: text and
  // datetime do, date does not.
  const auto save = [&](std::string slots) {
    return base().set("action_id", "\"calendar.event.save\"").set("slots", std::move(slots));
  };
  // The action is raw JSON, so that null can be passed as well as a quoted id. Null and a planned
  // action are accepted here; an offered action and an unknown one are not.
  const auto unsupported = [&](std::string action) {
    return talk()
        .set("decision", "\"unsupported\"")
        .set("reason", "\"unsupported_action\"")
        .set("action_id", std::move(action));
  };
  // Takes the bare candidate id and adds the quotes, so these rows differ in the reference alone.
  // The overflow row uses 2^64 + 1, which 64-bit arithmetic would wrap to the valid position 1.
  const auto state = [&](std::string candidate) {
    return base().set("slots", R"([{"slot_id":"state","candidate_id":")" + candidate + R"("}])");
  };
  struct Case {
    const char* name;
    Response response;
    bool accepted;
  };
  // A selection may be an object or a pair of slot id and candidate id; accepted rows use both
  // forms. The row with a member twice drops confidence first, so the total stays at 13 and
  // counting members would not reveal the repeat.
  const Case cases[] = {
      {"a proposal", base(), true},
      {"a 14th member", base().add("note", "1"), false},
      {"action id left out", talk().drop("action_id"), false},
      {"confidence left out", talk().drop("confidence"), false},
      {"a member twice", base().drop("confidence").add("model", "\"ryx-1.13.0\""), false},
      {"another model", base().set("model", "\"ryx-1.13.1\""), false},
      {"schema 3", base().set("schema_version", "3"), false},
      {"another request id", base().set("request_id", "\"req-2\""), false},
      {"another revision", base().set("revision", "43"), false},
      {"another context", base().set("context_sha256", "\"" + std::string(64, 'f') + "\""), false},
      {"another catalog digest", base().set("catalog_sha256", "\"" + std::string(64, '0') + "\""),
       false},
      {"proposed with missing slots", base().set("missing_slots", R"(["title"])"), false},
      {"missing slots",
       base()
           .set("decision", "\"clarify\"")
           .set("reason", "\"missing_slots\"")
           .set("slots", "[]")
           .set("missing_slots", R"(["state"])"),
       true},
      {"missing slots with none missing",
       base().set("decision", "\"clarify\"").set("reason", "\"missing_slots\""), false},
      {"a required slot neither selected nor missing", base().set("slots", "[]"), false},
      {"a selected slot also missing",
       base()
           .set("decision", "\"clarify\"")
           .set("reason", "\"missing_slots\"")
           .set("missing_slots", R"(["state"])"),
       false},
      {"a missing slot the action lacks",
       base()
           .set("decision", "\"clarify\"")
           .set("reason", "\"missing_slots\"")
           .set("missing_slots", R"(["due_at"])"),
       false},
      {"a slot selected twice",
       base().set("slots", R"([["state","enum:state:1"],["state","enum:state:0"]])"), false},
      {"17 missing slots",
       base()
           .set("decision", "\"clarify\"")
           .set("reason", "\"missing_slots\"")
           .set("slots", "[]")
           .set("missing_slots",
                [] {
                  // The list stays open here: each turn adds a comma and a name, and the return
                  // adds the closing bracket. One real slot and m0 to m15 make 17 names.
                  std::string list = R"(["state")";
                  for (int i = 0; i < 16; ++i) list += ",\"m" + std::to_string(i) + "\"";
                  return list + "]";
                }()),
       false},
      {"proposed without confidence", base().set("confidence", "null"), false},
      {"confidence 1", base().set("confidence", "1"), true},
      {"confidence above 1", base().set("confidence", "1.5"), false},
      {"negative confidence", base().set("confidence", "-0.1"), false},
      {"conversation with null confidence", talk(), true},
      {"conversation with a slot", talk().set("slots", R"([["state","enum:state:1"]])"), false},
      {"an action that was not offered", base().set("action_id", "\"automation.volume.set\""),
       false},
      {"enum position 0", state("enum:state:0"), true},
      {"enum position with a leading zero", state("enum:state:01"), false},
      {"enum position with a plus sign", state("enum:state:+1"), false},
      {"enum position past the values", state("enum:state:2"), false},
      {"enum reference to another slot", state("enum:title:1"), false},
      {"enum position that overflows", state("enum:state:18446744073709551617"), false},
      {"a candidate for an enum slot", state("c-title"), false},
      {"a slot the action lacks",
       base().set("slots", R"([["state","enum:state:1"],["due_at","c-when"]])"), false},
      {"a candidate that was not offered",
       base().set("slots", R"([["state","enum:state:1"],["title","c-nobody"]])"), false},
      {"text and datetime candidates fill datetime slots",
       save(R"([["title","c-title"],["start","c-title"],["end","c-when"]])"), true},
      {"a date candidate does not fill a datetime slot",
       save(R"([["title","c-title"],["start","c-when"],["end","c-date"]])"), false},
      {"any candidate fills an object slot",
       base().set("action_id", "\"calendar.event.delete\"").set("slots", R"([["uid","c-date"]])"),
       true},
      {"unsupported naming an offered action", unsupported("\"day.task.create\""), false},
      {"unsupported naming a planned action", unsupported("\"agent.approvals\""), true},
      {"unsupported naming no action", unsupported("null"), true},
      {"unsupported naming an unknown action", unsupported("\"day.task.invent\""), false},
      {"ambiguous", talk().set("decision", "\"clarify\"").set("reason", "\"ambiguous\""), true},
      {"ambiguous with an action",
       talk()
           .set("decision", "\"clarify\"")
           .set("reason", "\"ambiguous\"")
           .set("action_id", "\"brain.chat\""),
       false},
      {"cancel", talk().set("decision", "\"cancel\"").set("reason", "\"cancel_requested\""), true},
      {"cancel matched", talk().set("decision", "\"cancel\"").set("reason", "\"matched\""), false},
      {"proposed conversation", talk().set("decision", "\"proposed\""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = c.response.text();
    const auto decoded = decode_route_response(body, request);
    // A wrong verdict ends the test here with the body printed, because the code below relies on
    // the verdict when it reads the value or the error.
    ASSERT_EQ(decoded.has_value(), c.accepted) << body;
    if (decoded) {
      // Reads the same text without the request's rules, to show that the check passes on what was
      // read and does not adjust a field.
      const auto read = json::from_text<RouteResponse>(body);
      ASSERT_TRUE(read);
      EXPECT_EQ(*decoded, *read);  // unchanged, as read
    } else {
      // Every refusal in the table gives the same error, so a caller cannot tell from it which
      // rule was broken.
      EXPECT_EQ(decoded.error(), RouteError::Rejected);
    }
  }
}

TEST(RyxResponse, RejectsWhatIsNotAResponseToAValidRequest) {
  RouteRequest request = sample_request();
  const std::string good = Response::answering(request).text();
  // Shows that the text is accepted before it is altered, so the refusals below come from the
  // alterations.
  ASSERT_TRUE(decode_route_response(good, request));
  // The last two bodies lack the closing brace and carry one byte after it: the body must be one
  // complete JSON value with nothing but whitespace around it.
  for (const std::string& body : {std::string(), std::string("null"), std::string("[]"),
                                  good.substr(0, good.size() - 1), good + "x"}) {
    EXPECT_EQ(decode_route_response(body, request).error(), RouteError::Rejected) << body;
  }
  // The response text stays the same and just the request turns invalid, so decoding must check
  // the request too and not merely compare the echoed fields.
  request.cloud_allowed = false;
  EXPECT_EQ(decode_route_response(good, request).error(), RouteError::Rejected);
}

}  // namespace ryx_checks_test
