// Web and browser values as JSON: exact texts both ways, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_paths.h"
#include "kova/contracts/json/browser.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/web.h"
#include "record_json_checks.h"

namespace kova::contracts::web {
namespace {

using json_test::kPaths;
using json_test::Path;

// The four members that open the evidence records, in the order the writer puts them. There are no
// braces and no trailing comma, so callers append further members with a leading comma.
constexpr std::string_view kIds =
    R"("evidenceId":"aaaaaaaa-0000-4000-8000-000000000001","operationId":"aaaaaaaa-0000-4000-8000-000000000002","effectId":"aaaaaaaa-0000-4000-8000-000000000003","observedAt":"2025-03-01T09:30:00Z")";
// Also a bare member. The id must not be nil here, because intents refuse a nil identity and the
// round trips built on it would fail.
constexpr std::string_view kIntent = R"("intentId":"11111111-2222-4333-8444-555555555555")";

// Puts the tag first, as the writer does, so the result can serve as input and as expected output.
// For example, kind "webPage" and rest "tab":3 give {"kind":"webPage","tab":3}. The rest must not
// be empty, or a comma would be left before the closing brace.
std::string tagged(std::string_view kind, const std::string& rest) {
  return R"({"kind":")" + std::string(kind) + "\"," + rest + "}";
}

// The arguments are pasted in as raw JSON: a named tab must bring its own quotation marks, and an
// absent one is the word null. Members stand in the writer's order, session, tab, document,
// action, so the text also works as expected output.
std::string request(std::string_view tab, std::string_view document, std::string_view action) {
  return R"({"session":"22222222-3333-4444-8555-666666666666","tab":)" + std::string(tab) +
         R"(,"document":)" + std::string(document) + R"(,"action":)" + std::string(action) + "}";
}

// Reads each text as T on each path in kPaths and requires the very same text back. An accepted
// value is reported as "= " followed by its written form, while a refusal gives a message instead,
// so one string comparison covers both outcomes. Inputs must therefore already have the writer's
// key order, spacing and number form.
template <class T>
void expect_round_trips(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (const Path path : kPaths) {
      EXPECT_EQ(json_test::read_declared<T>(path, text), "= " + text)
          << json_test::path_name(path) << ": " << text;
    }
  }
}

TEST(WebJsonTest, EveryActionRoundTrips) {
  // A quoted string of 64 letters, used as the document wherever a row has one.
  const std::string doc = R"(")" + std::string(64, 'a') + R"(")";
  // One row for each of the eleven kinds. They also pin edges: the address keeps its capital
  // scheme, node 4294967295 is the largest u32, a select may have an empty value, and tab and line
  // feed in a fill are written back as \t and \n. The raw literals keep those backslashes, so they
  // are JSON escapes and not characters in the C++ string.
  expect_round_trips<browser::Request>({
      request(R"("t-1")", "null", R"({"kind":"navigate","url":"HTTPS://ya.ru/"})"),
      request(R"("t-1")", doc, R"({"kind":"click","node":4294967295})"),
      request(R"("t-1")", doc, R"({"kind":"fill","node":1,"text":"a\tb\n"})"),
      request(R"("t-1")", doc, R"({"kind":"select","node":2,"value":""})"),
      request(R"("t-1")", doc, R"({"kind":"scroll","down":false})"),
      request(R"("t-1")", doc, R"({"kind":"back"})"),
      request(R"("t-1")", doc, R"({"kind":"forward"})"),
      request(R"("t-1")", doc, R"({"kind":"reload"})"),
      request("null", "null", R"({"kind":"newTab"})"),
      request(R"("t-1")", doc, R"({"kind":"closeTab"})"),
      request("null", "null", R"({"kind":"stop"})"),
  });
  // The reader checks the form only: a nil session and a short document pass.
  const std::string nil =
      R"({"session":"00000000-0000-0000-0000-000000000000","tab":null,"document":"ab","action":{"kind":"click","node":1}})";
  // Only the session here is exempt from the nil check; intent identifiers go through one, as the
  // intent tests below show.
  expect_round_trips<browser::Request>({nil});
  // Absent tab and document read as none and are written as null.
  EXPECT_EQ(json_test::read_declared<browser::Request>(
                Path::Text,
                R"({"session":"22222222-3333-4444-8555-666666666666","action":{"kind":"stop"}})"),
            "= " + request("null", "null", R"({"kind":"stop"})"));
}

// Takes each web family through a full read and write. The same action changes its members from
// family to family: an intent has its id, a plan adds the operation, plan and policy members, an
// effect keeps the bare payload, and evidence adds what was observed.
TEST(WebJsonTest, DomainValuesRoundTrip) {
  const std::string ids = std::string(kIds);
  const std::string intent = std::string(kIntent);
  const std::string stop = request("null", "null", R"({"kind":"stop"})");
  // Plans put the member that differs by kind between "capability" and "risk". The shared text is
  // therefore cut in two, and each row supplies the capability and its own member in the middle.
  const std::string plan_head =
      R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"aaaaaaaa-0000-4000-8000-000000000004",)" +
      intent;
  // Begins with a comma because it follows a member. The time has three fractional digits, and
  // they must survive: .120 may not be shortened to .12.
  const std::string plan_tail =
      R"(,"risk":"externalReversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00.120Z")";
  // The unsigned ranges are taken to their ends here: 65535 for the u16 seconds and 4294967295 for
  // the u32 tab. A null tab is written out as null and not dropped.
  expect_round_trips<Intent>({
      tagged("webLinkOpen", intent + R"(,"link":"https://ya.ru/")"),
      tagged("webPageAct", intent + R"(,"request":)" + stop),
      tagged("webBridgeConnect", intent + R"(,"maxSeconds":65535)"),
      tagged("webPageRead", intent + R"(,"tab":null)"),
      tagged("webPageRead", intent + R"(,"tab":4294967295)"),
  });
  expect_round_trips<Plan>({
      tagged("webLinkOpen",
             plan_head + R"(,"capability":"web.link.open","link":"http://a")" + plan_tail),
      tagged("webPageAct",
             plan_head + R"(,"capability":"web.page.act","request":)" + stop + plan_tail),
      tagged("webBridgeConnect",
             plan_head + R"(,"capability":"web.bridge.connect","maxSeconds":60)" + plan_tail),
      tagged("webPageRead", plan_head + R"(,"capability":"web.page.read","tab":3)" + plan_tail),
  });
  // Effects hold no identifiers and no policy members, only the payload.
  expect_round_trips<Effect>({
      tagged("webLinkOpen", R"("link":"http://a")"),
      tagged("webPageAct", R"("request":)" + stop),
      tagged("webBridgeConnect", R"("maxSeconds":60)"),
      tagged("webPageRead", R"("tab":null)"),
  });
  // Three kinds change their name from the effect to the evidence, such as webLinkOpen to
  // webLinkOpened, but webPageRead is the same word in both. The C++ type asked for, not the tag,
  // decides which members are read.
  expect_round_trips<Evidence>({
      tagged("webLinkOpened", ids + R"(,"link":"http://a","acceptedByOs":true,"handler":null)"),
      tagged("webLinkOpened",
             ids + R"(,"link":"http://a","acceptedByOs":true,"handler":"Firefox")"),
      tagged("webPageActed", ids + R"(,"request":)" + stop + R"(,"acknowledged":true)"),
      tagged("webBridgeConnected",
             ids + R"(,"browserPid":4242,"cdpPort":9222,"sessionSeconds":600)"),
      tagged(
          "webPageRead",
          ids +
              R"(,"url":"https://ya.ru/","nodeCount":10,"byteSize":2048,"sha256Hex":"ab","capturedAtUnixMs":1740821400120)"),
  });
  // Projection members are in camelCase. The entities that follow have the same four tags and the
  // same values but use snake_case keys, so a text of one family does not read as the other.
  expect_round_trips<Projection>({
      tagged("webLink", R"("acceptedByOs":true)"),
      tagged("webPageAction", R"("acknowledged":false)"),
      tagged("webBridge", R"("browserPid":1,"cdpPort":2,"sessionSeconds":3)"),
      tagged("webPage", R"("nodeCount":10,"byteSize":2048)"),
  });
  expect_round_trips<ObservedEntity>({
      tagged("webLink", R"("accepted_by_os":true)"),
      tagged("webPageAction", R"("acknowledged":false)"),
      tagged("webBridge", R"("browser_pid":1,"cdp_port":2,"session_seconds":3)"),
      tagged("webPage", R"("node_count":10,"byte_size":2048)"),
  });
}

TEST(WebJsonTest, BrowserActionForms) {
  // The readers have one signature whatever type they read, and return either "= " and the written
  // value or the refusal message. That lets a single table mix types and mix accepted rows with
  // refused ones.
  const auto action = &json_test::read<browser::Action>;
  const auto navigate = [](std::string_view url) {
    return R"({"kind":"navigate","url":")" + std::string(url) + "\"}";
  };
  // Sits exactly on the limit for inserted text; the row with 8193 characters shows the first
  // refused length.
  const std::string fill_8192 =
      R"({"kind":"fill","node":1,"text":")" + std::string(8192, 'x') + "\"}";
  json_test::expect_refusals({
      {"a reload with a node", action, R"({"kind":"reload","node":5})", R"(= {"kind":"reload"})"},
      {"a click without its node", action, R"({"kind":"click"})", "missing field `node`"},
      {"a fill with text only", action, R"({"kind":"fill","text":"a"})", "missing field `node`"},
      {"a fill without text", action, R"({"kind":"fill","node":1})", "missing field `text`"},
      {"the last node", action, R"({"kind":"click","node":4294967295})",
       R"(= {"kind":"click","node":4294967295})"},
      {"a node beyond u32", action, R"({"kind":"click","node":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a node of 3.0", action, R"({"kind":"click","node":3.0})",
       "invalid type: floating point `3.0`, expected u32"},
      {"an empty fill", action, R"({"kind":"fill","node":1,"text":""})",
       R"(= {"kind":"fill","node":1,"text":""})"},
      {"a fill of 8192 characters", action, fill_8192, "= " + fill_8192},
      {"a fill of 8193 characters", action,
       R"({"kind":"fill","node":1,"text":")" + std::string(8193, 'x') + "\"}",
       "machine.insert_text.too_long"},
      {"a fill with a carriage return", action, R"({"kind":"fill","node":1,"text":"a\rb"})",
       "machine.insert_text.not_canonical"},
      {"a select with text", action, R"({"kind":"select","node":1,"text":"a"})",
       "unknown field `text`, expected `node` or `value`"},
      {"a scroll of 1", action, R"({"kind":"scroll","down":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"a scheme in capitals", action, navigate("HTTPS://ya.ru"), "= " + navigate("HTTPS://ya.ru")},
      {"ftp", action, navigate("ftp://a"), "web.link.scheme_not_allowed"},
      {"a leading blank", action, navigate(" https://a"), "web.link.not_canonical"},
      {"the scheme alone", action, navigate("https://"), "web.link.not_canonical"},
      {"a third slash", action, navigate("https:///a"), "web.link.not_canonical"},
      {"a blank inside", action, navigate("https://a b"), "web.link.not_canonical"},
      {"an empty address", action, navigate(""), "web.link.empty"},
      {"2049 characters", action, navigate("https://" + std::string(2041, 'a')),
       "web.link.too_long"},
      {"newtab", action, R"({"kind":"newtab"})",
       "unknown variant `newtab`, expected one of `navigate`, `click`, `fill`, `select`, "
       "`scroll`, `back`, `forward`, `reload`, `newTab`, `closeTab`, `stop`"},
      {"a fill of three values", action, R"(["fill",1,"a","b"])",
       "invalid length 3, expected 2 elements in sequence"},
      {"a select of one value", action, R"(["select",1])",
       "invalid length 1, expected struct variant Action::Select with 2 elements"},
      {"a stop with a value", action, R"(["stop",0])",
       "invalid length 1, expected 0 elements in sequence"},
      {"a click in capitals", action, R"({"kind":"Click","node":1})",
       "unknown variant `Click`, expected one of `navigate`, `click`, `fill`, `select`, "
       "`scroll`, `back`, `forward`, `reload`, `newTab`, `closeTab`, `stop`"},
      {"a click by position", action, R"(["click",7])", R"(= {"kind":"click","node":7})"},
      {"a back by position", action, R"(["back"])", R"(= {"kind":"back"})"},
      {"a click with a second key", action, R"({"kind":"click","node":1,"x":1})",
       "unknown field `x`, expected `node`"},
      {"the last node", action, R"({"kind":"click","node":4294967295})",
       R"(= {"kind":"click","node":4294967295})"},
  });
  const auto intent = &json_test::read<Intent>;
  const auto request_read = &json_test::read<browser::Request>;
  // Takes the number as text, so that a row can pass 30.0 or 65536, which an integer argument
  // could not carry unchanged.
  const auto bridge = [](std::string_view seconds) {
    return R"({"kind":"webBridgeConnect","intentId":"11111111-2222-4333-8444-555555555555","maxSeconds":)" +
           std::string(seconds) + "}";
  };
  // Zero seconds pass, since the reader checks the u16 range and nothing more. The long link has a
  // blank after 9 characters and 2058 characters in all; it is reported as too long, so length is
  // checked before blanks inside. Null members still need their place in an array: three values
  // for a request are one too few.
  json_test::expect_refusals({
      {"a bridge of 65535 seconds", intent, bridge("65535"), "= " + bridge("65535")},
      {"a bridge of no seconds", intent, bridge("0"), "= " + bridge("0")},
      {"a bridge of 65536 seconds", intent, bridge("65536"),
       "invalid value: integer `65536`, expected u16"},
      {"a bridge of 30.0 seconds", intent, bridge("30.0"),
       "invalid type: floating point `30.0`, expected u16"},
      {"a long link with a blank", intent,
       R"({"kind":"webLinkOpen","intentId":"11111111-2222-4333-8444-555555555555","link":"https://a )" +
           std::string(2048, 'a') + R"("})",
       "web.link.too_long"},
      {"a page read with a null tab", intent,
       R"({"kind":"webPageRead","intentId":"11111111-2222-4333-8444-555555555555","tab":null})",
       R"(= {"kind":"webPageRead","intentId":"11111111-2222-4333-8444-555555555555","tab":null})"},
      {"a page read of the last tab", intent,
       R"({"kind":"webPageRead","intentId":"11111111-2222-4333-8444-555555555555","tab":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a request to a nil session", request_read,
       R"(["00000000-0000-0000-0000-000000000000",null,null,{"kind":"stop"}])",
       R"(= {"session":"00000000-0000-0000-0000-000000000000","tab":null,"document":null,"action":{"kind":"stop"}})"},
      {"a request without action", request_read,
       R"(["00000000-0000-0000-0000-000000000000",null,null])",
       "invalid length 3, expected struct Request with 4 elements"},
      {"a page read with one more key", intent,
       R"({"kind":"webPageRead","intentId":"11111111-2222-4333-8444-555555555555","tab":3,"x":1})",
       "unknown field `x`, expected `intentId` or `tab`"},
  });
  // On the buffered path a number picks a kind by its place in the list, counted from 0: navigate
  // is 0, scroll 4 and stop 10, so 11 is the first refused. Moving a kind in the list would change
  // what such a number means. The rows are limited to this path because text and plain values
  // refuse a numeric kind.
  json_test::expect_refusals(
      {{"a scroll by position", action, R"({"kind":4,"down":false})",
        R"(= {"kind":"scroll","down":false})"},
       {"a stop by position", action, R"({"kind":10})", R"(= {"kind":"stop"})"},
       {"position 11", action, R"({"kind":11})",
        "invalid value: integer `11`, expected variant index 0 <= i < 11"}},
      {Path::Buffered});
}

// Works through the edges of the four intents, with browser actions nested two levels down. The
// messages are those of the innermost fault, so a bad action inside a request inside an intent
// reads the same as a bad action alone.
TEST(WebJsonTest, BrowserIntentEdgesOnEveryPath) {
  const auto intent = &json_test::read<Intent>;
  const std::string id = std::string(kIntent);
  // Captures by reference, so the id declared above must outlive the lambda; it does, as both live
  // until the end of the test.
  const auto act = [&](const std::string& req) {
    return tagged("webPageAct", id + R"(,"request":)" + req);
  };
  // Takes raw JSON, so a row can pass a number, null or a quoted name. Web page tabs are u32
  // numbers here, whereas the tab of a browser request is a string.
  const auto read_tab = [&](std::string_view tab) {
    return tagged("webPageRead", id + R"(,"tab":)" + std::string(tab));
  };
  // The list follows the order of the kinds, which is also the order that counts for a numeric
  // kind on the buffered path. A new kind changes this text and the messages spelled out in the
  // other tests.
  const std::string all_kinds =
      "expected one of `navigate`, `click`, `fill`, `select`, `scroll`, `back`, `forward`, "
      "`reload`, `newTab`, `closeTab`, `stop`";
  // Leaves out tab and document on purpose; the expected text of its row has both as null.
  const std::string nil_session =
      R"({"session":"00000000-0000-0000-0000-000000000000","action":{"kind":"newTab"}})";
  // An object may leave out a nullable tab, but an array may not: the page read with only its id
  // is refused with length 1 of 2. A nil intentId is refused while a nil session passes, though
  // both must be lower-case UUIDs. An unknown key is reported as soon as it is met, so the request
  // with "frame" names that key and not its missing action. With several members missing, the
  // first in declaration order is named.
  json_test::expect_refusals({
      {"a page read without tab", intent, tagged("webPageRead", id), "= " + read_tab("null")},
      {"a page read of tab 0", intent, read_tab("0"), "= " + read_tab("0")},
      {"a page read of tab -1", intent, read_tab("-1"),
       "invalid value: integer `-1`, expected u32"},
      {"a page read of a named tab", intent, read_tab(R"("2")"),
       R"(invalid type: string "2", expected u32)"},
      {"a page read with a link", intent, tagged("webPageRead", id + R"(,"url":"https://a")"),
       "unknown field `url`, expected `intentId` or `tab`"},
      {"a page read as an array", intent,
       R"(["webPageRead","11111111-2222-4333-8444-555555555555",4])", "= " + read_tab("4")},
      {"a page read as a short array", intent,
       R"(["webPageRead","11111111-2222-4333-8444-555555555555"])",
       "invalid length 1, expected struct PageReadIntent with 2 elements"},
      {"a bridge without seconds", intent, tagged("webBridgeConnect", id),
       "missing field `maxSeconds`"},
      {"a bridge of nothing", intent, R"({"kind":"webBridgeConnect"})", "missing field `intentId`"},
      {"a bridge with a nil intent", intent,
       R"({"kind":"webBridgeConnect","intentId":"00000000-0000-0000-0000-000000000000","maxSeconds":5})",
       "nil identity"},
      {"an action in a nil session", intent, act(nil_session),
       "= " +
           act(R"({"session":"00000000-0000-0000-0000-000000000000","tab":null,"document":null,"action":{"kind":"newTab"}})")},
      {"an action in a session in capitals", intent,
       act(R"({"session":"22222222-3333-4444-8555-66666666666A","action":{"kind":"stop"}})"),
       "invalid canonical UUID"},
      {"an action on a numbered tab", intent, act(request("2", "null", R"({"kind":"stop"})")),
       "invalid type: integer `2`, expected a string"},
      {"an action on a named tab", intent, act(request(R"("2")", "null", R"({"kind":"closeTab"})")),
       "= " + act(request(R"("2")", "null", R"({"kind":"closeTab"})"))},
      {"an action without request", intent, tagged("webPageAct", id), "missing field `request`"},
      {"a request without session", intent, act(R"({"action":{"kind":"stop"}})"),
       "missing field `session`"},
      {"a request with a frame", intent,
       act(R"({"session":"22222222-3333-4444-8555-666666666666","frame":1})"),
       "unknown field `frame`, expected one of `session`, `tab`, `document`, `action`"},
      {"a back with a node", intent, act(request("null", "null", R"({"kind":"back","node":3})")),
       "= " + act(request("null", "null", R"({"kind":"back"})"))},
      {"a click without node", intent, act(request("null", "null", R"({"kind":"click"})")),
       "missing field `node`"},
      {"a click with a text", intent,
       act(request("null", "null", R"({"kind":"click","node":3,"text":"x"})")),
       "unknown field `text`, expected `node`"},
      {"a navigation with a node", intent,
       act(request("null", "null", R"({"kind":"navigate","url":"https://a","node":1})")),
       "unknown field `node`, expected `url`"},
      {"a scroll with a node", intent,
       act(request("null", "null", R"({"kind":"scroll","down":true,"node":1})")),
       "unknown field `node`, expected `down`"},
      {"Navigate", intent, act(request("null", "null", R"({"kind":"Navigate","url":"https://a"})")),
       "unknown variant `Navigate`, " + all_kinds},
      {"scrollDown", intent, act(request("null", "null", R"({"kind":"scrollDown"})")),
       "unknown variant `scrollDown`, " + all_kinds},
      {"a click as a short array", intent, act(request("null", "null", R"(["click"])")),
       "invalid length 0, expected struct variant Action::Click with 1 element"},
      {"a scroll as a short array", intent, act(request("null", "null", R"(["scroll"])")),
       "invalid length 0, expected struct variant Action::Scroll with 1 element"},
      {"a navigation as a short array", intent, act(request("null", "null", R"(["navigate"])")),
       "invalid length 0, expected struct variant Action::Navigate with 1 element"},
      {"a fill as a short array", intent, act(request("null", "null", R"(["fill",1])")),
       "invalid length 1, expected struct variant Action::Fill with 2 elements"},
      {"an unknown web kind", intent, tagged("webPageClose", id),
       "unknown variant `webPageClose`, expected one of `webLinkOpen`, `webPageAct`, "
       "`webBridgeConnect`, `webPageRead`"},
      {"an action of no values", intent, R"(["webPageAct"])",
       "invalid length 0, expected struct BrowserActionIntent with 2 elements"},
  });
  // Of two bad values: from a value, the one under the smaller key
  // ("intentId" < "request"); from text, the one written first.
  const std::string two_bad = R"({"kind":"webPageAct","request":{"session":"x"},"intentId":"y"})";
  // Both values break the same rule, so the message is the same whichever is read first, and the
  // row holds on any path.
  json_test::expect_refusals({{"two bad values", intent, two_bad, "invalid canonical UUID"}});
  // The two faults have different messages here, so the result shows which member was read first.
  // The text puts "maxSeconds" before "intentId", the reverse of their alphabetical order.
  const std::string two_bad_kinds =
      R"({"kind":"webBridgeConnect","maxSeconds":-1,"intentId":"00000000-0000-0000-0000-000000000000"})";
  // A parsed value hands its members over by sorted key: "intentId" comes before "maxSeconds", so
  // the nil id is met first and -1 is never reached.
  json_test::expect_refusals({{"two bad values", intent, two_bad_kinds, "nil identity"}},
                             {Path::Value});
  // These paths keep the written order, so -1 is met first and fails as a u16 before the nil id is
  // read.
  json_test::expect_refusals(
      {{"two bad values", intent, two_bad_kinds, "invalid value: integer `-1`, expected u16"}},
      {Path::Text, Path::Buffered});
}

// Covers the same link, number and action rules as the intent tests, but from effects and
// evidence, where the payload is reached without an intentId. Rules that hold for a link in one
// family must hold in the other.
TEST(WebJsonTest, EffectAndEvidenceEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  // Adds quotation marks but no escaping. A row that needs a quotation mark in the address has to
  // pass it as a JSON escape, as the one with a\"b does.
  const auto link = [](std::string_view url) {
    return tagged("webLinkOpen", R"("link":")" + std::string(url) + "\"");
  };
  const std::string ids = std::string(kIds);
  // The values of kIds in the same order without their keys, for the array form. Change both
  // together, or the array rows no longer equal the object they are compared with.
  const std::string ids_array = R"("aaaaaaaa-0000-4000-8000-000000000001",)"
                                R"("aaaaaaaa-0000-4000-8000-000000000002",)"
                                R"("aaaaaaaa-0000-4000-8000-000000000003","2025-03-01T09:30:00Z")";
  // The expected text for the accepted rows of this link: the object without a handler and the
  // array of seven values both come out as this one form, with "handler":null.
  const std::string opened = tagged(
      "webLinkOpened", ids + R"(,"link":"https://ya.ru","acceptedByOs":true,"handler":null)");
  // The address goes in quoted and the time raw, so a row can try -1. The digest is left empty,
  // which the reader accepts, as it does any text for the address.
  const auto page_read = [&](std::string_view url, std::string_view at) {
    return tagged("webPageRead",
                  ids + R"(,"url":")" + std::string(url) +
                      R"(","nodeCount":0,"byteSize":0,"sha256Hex":"","capturedAtUnixMs":)" +
                      std::string(at));
  };
  // The tab and document are null, which keeps the rows about the action alone.
  const auto act = [](std::string_view action) {
    return tagged("webPageAct", R"("request":)" + request("null", "null", std::string(action)));
  };
  // A link of three spaces is empty, while one with a space in front is not canonical. The limit
  // is 2048 characters: 8 for the scheme and 2040 letters pass. Quotation marks, blanks and
  // no-break spaces are refused inside the address, but an apostrophe and Cyrillic letters are
  // kept as they are. A handler may be missing from the object and reads as null, yet the array
  // needs all seven values. The last row has a valid effect, but its keys are not those of the
  // evidence.
  json_test::expect_refusals({
      {"a scheme in capitals", effect, link("HTTPS://Ya.ru/Path"),
       "= " + link("HTTPS://Ya.ru/Path")},
      {"an ftp link", effect, link("ftp://ya.ru"), "web.link.scheme_not_allowed"},
      {"a third slash", effect, link("https:///ya.ru"), "web.link.not_canonical"},
      {"the scheme alone", effect, link("https://"), "web.link.not_canonical"},
      {"a link after a space", effect, link(" https://ya.ru"), "web.link.not_canonical"},
      {"a link of three spaces", effect, link("   "), "web.link.empty"},
      {"a link of 2048", effect, link("https://" + std::string(2040, 'a')),
       "= " + link("https://" + std::string(2040, 'a'))},
      {"a link of 2049 with a space", effect, link("https://a " + std::string(2039, 'a')),
       "web.link.too_long"},
      {"a link with a space in its path", effect, link("https://ya.ru/a b"),
       "web.link.not_canonical"},
      {"a link with a quotation mark", effect, link(R"(https://ya.ru/a\"b)"),
       "web.link.not_canonical"},
      {"a link with a no-break space", effect, link("https://ya.ru/a\u00a0b"),
       "web.link.not_canonical"},
      {"a link with an apostrophe and Cyrillic", effect, link("https://ya.ru/it's/путь"),
       "= " + link("https://ya.ru/it's/путь")},
      {"a bridge of 65535", effect, tagged("webBridgeConnect", R"("maxSeconds":65535)"),
       "= " + tagged("webBridgeConnect", R"("maxSeconds":65535)")},
      {"a bridge of 65536", effect, tagged("webBridgeConnect", R"("maxSeconds":65536)"),
       "invalid value: integer `65536`, expected u16"},
      {"a bridge of 30.0", effect, tagged("webBridgeConnect", R"("maxSeconds":30.0)"),
       "invalid type: floating point `30.0`, expected u16"},
      {"a bridge with a port", effect, tagged("webBridgeConnect", R"("maxSeconds":1,"port":9222)"),
       "unknown field `port`, expected `maxSeconds`"},
      {"a page read of no tab", effect, R"({"kind":"webPageRead"})",
       R"(= {"kind":"webPageRead","tab":null})"},
      {"a page read of a null tab", effect, R"(["webPageRead",null])",
       R"(= {"kind":"webPageRead","tab":null})"},
      {"a page read of no value", effect, R"(["webPageRead"])",
       "invalid length 0, expected struct PageReadEffect with 1 element"},
      {"a request without tab and document", effect,
       tagged(
           "webPageAct",
           R"("request":{"session":"00000000-0000-0000-0000-000000000000","action":{"kind":"reload"}})"),
       "= " +
           tagged(
               "webPageAct",
               R"("request":{"session":"00000000-0000-0000-0000-000000000000","tab":null,"document":null,"action":{"kind":"reload"}})")},
      {"a request of three values", effect,
       R"(["webPageAct",["00000000-0000-0000-0000-000000000000",null,null]])",
       "invalid length 3, expected struct Request with 4 elements"},
      {"a back with a node", effect, act(R"({"kind":"back","node":1})"),
       "= " + act(R"({"kind":"back"})")},
      {"a back with an element", effect, act(R"(["back",1])"),
       "invalid length 1, expected 0 elements in sequence"},
      {"a click with a text", effect, act(R"({"kind":"click","node":1,"text":"x"})"),
       "unknown field `text`, expected `node`"},
      {"a fill with a line feed", effect, act(R"({"kind":"fill","node":1,"text":"a\nb"})"),
       "= " + act(R"({"kind":"fill","node":1,"text":"a\nb"})")},
      {"a fill with a carriage return", effect, act(R"({"kind":"fill","node":1,"text":"a\rb"})"),
       "machine.insert_text.not_canonical"},
      {"an action without kind", effect, act(R"({"node":1})"), "missing field `kind`"},
      {"a link seen without handler", evidence,
       tagged("webLinkOpened", ids + R"(,"link":"https://ya.ru","acceptedByOs":true)"),
       "= " + opened},
      {"a link seen in six values", evidence,
       R"(["webLinkOpened",)" + ids_array + R"(,"https://ya.ru",true])",
       "invalid length 6, expected struct WebLinkOpenedEvidence with 7 elements"},
      {"a link seen in seven values", evidence,
       R"(["webLinkOpened",)" + ids_array + R"(,"https://ya.ru",true,null])", "= " + opened},
      {"a page read of no address", evidence, page_read("not an address", "0"),
       "= " + page_read("not an address", "0")},
      {"a page read at -1", evidence, page_read("x", "-1"),
       "invalid value: integer `-1`, expected u64"},
      {"a bridge seen on port 65536", evidence,
       tagged("webBridgeConnected", ids + R"(,"browserPid":1,"cdpPort":65536,"sessionSeconds":1)"),
       "invalid value: integer `65536`, expected u16"},
      {"an action seen without acknowledgement", evidence,
       tagged("webPageActed",
              ids + R"(,"request":)" + request("null", "null", R"({"kind":"stop"})")),
       "missing field `acknowledged`"},
      {"a page read effect under the evidence", evidence, R"({"kind":"webPageRead","tab":1})",
       "unknown field `tab`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `url`, `nodeCount`, `byteSize`, `sha256Hex`, `capturedAtUnixMs`"},
  });
}

// Checks that a domain code raised deep in a record comes out at the front of the message on each
// path, without a wrapper text before it.
TEST(WebJsonTest, RefusalsCarryTheirCodes) {
  const std::string intent = std::string(kIntent);
  struct Case {
    std::string input;
    std::string_view message;
  };
  // The rows reach the link check both directly and through a navigate action, and the text check
  // through a fill, so the same code must come up from one level or from three. The last one gives
  // the plain message of a nil id, which is not a dotted code.
  const Case cases[] = {
      {tagged("webLinkOpen", intent + R"(,"link":"ftp://a")"), "web.link.scheme_not_allowed"},
      {tagged("webLinkOpen", intent + R"(,"link":"https:///a")"), "web.link.not_canonical"},
      {tagged("webLinkOpen", intent + R"(,"link":" ")"), "web.link.empty"},
      {tagged("webPageAct",
              intent + R"(,"request":)" +
                  request(R"("t")", "null", R"({"kind":"navigate","url":"ftp://a"})")),
       "web.link.scheme_not_allowed"},
      {tagged("webPageAct",
              intent + R"(,"request":)" +
                  request(R"("t")", "null", R"({"kind":"fill","node":1,"text":"a\rb"})")),
       "machine.insert_text.not_canonical"},
      {tagged("webLinkOpen",
              R"("intentId":"00000000-0000-0000-0000-000000000000","link":"http://a")"),
       "nil identity"},
  };
  for (const Case& c : cases) {
    for (const Path path : kPaths) {
      const std::string got = json_test::read_declared<Intent>(path, c.input);
      // Only the start is compared, since a path may add to the message, such as a position in the
      // text. substr stops at the end of a shorter result, so a short wrong message fails the
      // comparison and does not throw.
      EXPECT_EQ(got.substr(0, c.message.size()), c.message)
          << json_test::path_name(path) << ": " << c.input << " -> " << got;
    }
  }
}

// Adds boundary values for links, counts and kinds, mostly where two rules apply to one input and
// the order of the checks decides which message appears.
TEST(WebJsonTest, LinksCountsAndKindsOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto link = [](std::string_view url) {
    return tagged("webLinkOpen", R"("link":")" + std::string(url) + "\"");
  };
  const std::string ids = std::string(kIds);
  // The process id stays at 4294967295, the largest u32, in each row, so the accepted one also
  // proves that bound while the seconds vary.
  const auto bridged = [&](std::string_view seconds) {
    return tagged("webBridgeConnected",
                  ids + R"(,"browserPid":4294967295,"cdpPort":9222,"sessionSeconds":)" +
                      std::string(seconds));
  };
  const auto act = [](std::string_view tab, std::string_view action) {
    return tagged("webPageAct", R"("request":)" + request(tab, "null", std::string(action)));
  };
  // The time is the largest u64. It must be kept as an integer throughout, because a double cannot
  // hold 18446744073709551615 exactly.
  const std::string page_read =
      tagged("webPageRead", ids + R"(,"url":"","nodeCount":0,"byteSize":0,"sha256Hex":"",)"
                                  R"("capturedAtUnixMs":18446744073709551615)");
  // Uses another letter than the fill in the action test, but the same length: the limit must also
  // hold when the action lies within a request and an effect.
  const std::string fill_8192 =
      R"({"kind":"fill","node":1,"text":")" + std::string(8192, 'f') + "\"}";
  json_test::expect_refusals({
      {"a link in capitals", effect, link("HTTPS://YA.RU/PATH"), "= " + link("HTTPS://YA.RU/PATH")},
      {"a mail link", effect, link("mailto:a@ya.ru"), "web.link.scheme_not_allowed"},
      {"a link without scheme", effect, link("ya.ru"), "web.link.scheme_not_allowed"},
      {"a link with a tab", effect, link(R"(https://ya.ru/a\tb)"), "web.link.not_canonical"},
      {"a link of 2049 after a space", effect, link(" https://" + std::string(2040, 'a')),
       "web.link.not_canonical"},
      {"a link with one more key", effect,
       tagged("webLinkOpen", R"("link":"https://ya.ru","extra":1)"),
       "unknown field `extra`, expected `link`"},
      {"a page read of no tab", effect, R"({"kind":"webPageRead","tab":null})",
       R"(= {"kind":"webPageRead","tab":null})"},
      {"an empty effect array", effect, "[]", "missing field `kind`"},
      {"an action on no named tab", effect, act("null", R"({"kind":"stop"})"),
       "= " + act("null", R"({"kind":"stop"})")},
      {"a scroll with a node", effect, act("null", R"({"kind":"scroll","down":true,"node":3})"),
       "unknown field `node`, expected `down`"},
      {"a navigation after a space", effect,
       act("null", R"({"kind":"navigate","url":" https://ya.ru"})"), "web.link.not_canonical"},
      {"a fill of 8192", effect, act("null", fill_8192), "= " + act("null", fill_8192)},
      {"a fill of 8193 holding a carriage return", effect,
       act("null", R"({"kind":"fill","node":1,"text":"\r)" + std::string(8192, 'f') + "\"}"),
       "machine.insert_text.too_long"},
      {"a fill ending in a carriage return and a line feed", effect,
       act("null", R"({"kind":"fill","node":1,"text":"a\r\n"})"),
       "machine.insert_text.not_canonical"},
      {"an empty action array", effect, act("null", "[]"), "missing field `kind`"},
      {"an effect kind as evidence", evidence, tagged("webLinkOpen", R"("link":"https://ya.ru")"),
       "unknown variant `webLinkOpen`, expected one of `webLinkOpened`, `webPageActed`, "
       "`webBridgeConnected`, `webPageRead`"},
      {"a page read of an empty address", evidence, page_read, "= " + page_read},
      {"a link seen of an empty address", evidence,
       tagged("webLinkOpened", ids + R"(,"link":"","acceptedByOs":true,"handler":null)"),
       "web.link.empty"},
      {"a session of 65535", evidence, bridged("65535"), "= " + bridged("65535")},
      {"a session of 65536", evidence, bridged("65536"),
       "invalid value: integer `65536`, expected u16"},
      {"a session of -1", evidence, bridged("-1"), "invalid value: integer `-1`, expected u16"},
  });
  // The record beside the kind is read from a buffered copy once the text
  // reader is done, so its faults carry no position.
  json_test::expect_text_error<Effect>(link("ya.ru"), "", "web.link.scheme_not_allowed");
}

// Observed entities of the web domain as the store reads them back through the
// domain envelope: open variants with snake_case keys and bounded integers.
TEST(WebJsonTest, LinkEffectKeysAndPositions) {
  const auto effect = &json_test::read<Effect>;
  const auto plan = &json_test::read<Plan>;
  // Already quoted, so it can be used as a member's value and as an array element without change.
  const std::string link = R"("https://ya.ru/")";
  // The single written form to which the accepted rows lead, whether they start from an object or
  // from an array.
  const std::string opened = tagged("webLinkOpen", R"("link":)" + link);
  // The tag may follow the payload, so the record cannot be read until the kind is known. Too many
  // and too few array elements have different messages: two links give "expected 1 element in
  // sequence", while the kind alone names the struct that lacks its element. An unknown kind is
  // reported before any missing member, as the plan row with nothing but a tag shows.
  json_test::expect_refusals({
      {"a link with a url beside it", effect,
       tagged("webLinkOpen", R"("link":)" + link + R"(,"url":)" + link),
       "unknown field `url`, expected `link`"},
      {"a link by position", effect, R"(["webLinkOpen",)" + link + "]", "= " + opened},
      {"two links by position", effect, R"(["webLinkOpen",)" + link + "," + link + "]",
       "invalid length 2, expected 1 element in sequence"},
      {"the link before its kind", effect, R"({"link":)" + link + R"(,"kind":"webLinkOpen"})",
       "= " + opened},
      {"the kind alone by position", effect, R"(["webLinkOpen"])",
       "invalid length 0, expected struct OpenWebLinkEffect with 1 element"},
      {"an evidence kind as a plan", plan, R"({"kind":"webLinkOpened"})",
       "unknown variant `webLinkOpened`, expected one of `webLinkOpen`, `webPageAct`, "
       "`webBridgeConnect`, `webPageRead`"},
      {"an empty effect", effect, "{}", "missing field `kind`"},
  });
  // A number for the kind is no name; a buffered copy takes it as a variant
  // index, and there are four.
  EXPECT_EQ(effect(Path::Text, R"({"kind":7})"),
            "invalid type: integer `7`, expected variant identifier");
  // A parsed value treats the number like text does; only the buffered copy differs.
  EXPECT_EQ(effect(Path::Value, R"({"kind":7})"),
            "invalid type: integer `7`, expected variant identifier");
  // The four effect kinds take the places 0 to 3, so 7 is read as a number but falls outside the
  // range.
  EXPECT_EQ(effect(Path::Buffered, R"({"kind":7})"),
            "invalid value: integer `7`, expected variant index 0 <= i < 4");
}

TEST(WebJsonTest, ObservedEntitiesReadThroughTheEnvelope) {
  // The qualifier matters: within this namespace the plain name means the web domain's own type,
  // whereas this reads the wider one, which must find the web variants by their tags.
  const auto read = &json_test::read<contracts::ObservedEntity>;
  // Members are passed without braces and must not be empty, since a comma is always put after the
  // kind.
  const auto entity = [](std::string_view kind, const std::string& members) {
    return R"({"kind":")" + std::string(kind) + "\"," + members + "}";
  };
  // This text is input and expected output at once, so its members stand in the written order:
  // browser_pid, cdp_port, session_seconds.
  const std::string bridge =
      entity("webBridge", R"("browser_pid":4242,"cdp_port":9222,"session_seconds":600)");
  const std::string page = entity("webPage", R"("node_count":0,"byte_size":0)");
  const std::string acted = entity("webPageAction", R"("acknowledged":true)");
  const std::string link = entity("webLink", R"("accepted_by_os":false)");
  // Unknown keys are skipped, so a misspelt one shows up only as a missing member: the page with
  // "byteSize" lacks node_count, the first one declared. In the last row the camelCase key says
  // true and the snake_case key false; the result is false, which proves that the first was not
  // read. Each number keeps its own width: the port and the seconds are u16 and the process id is
  // u32.
  json_test::expect_refusals({
      {"bridge", read, bridge, "= " + bridge},
      {"port above u16", read,
       entity("webBridge", R"("browser_pid":4242,"cdp_port":65536,"session_seconds":600)"),
       "invalid value: integer `65536`, expected u16"},
      {"pid above u32", read,
       entity("webBridge", R"("browser_pid":4294967296,"cdp_port":1,"session_seconds":1)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"fractional seconds", read,
       entity("webBridge", R"("browser_pid":1,"cdp_port":1,"session_seconds":1.5)"),
       "invalid type: floating point `1.5`, expected u16"},
      {"bridge without port and seconds", read, entity("webBridge", R"("browser_pid":1)"),
       "missing field `cdp_port`"},
      {"empty page", read, page, "= " + page},
      {"page without counts", read, entity("webPage", R"("byteSize":1)"),
       "missing field `node_count`"},
      {"page action", read, acted, "= " + acted},
      {"link, camelCase key skipped", read,
       entity("webLink", R"("acceptedByOs":true,"accepted_by_os":false)"), "= " + link},
  });
}

// The page action's projection skips keys it does not define; the link
// projection beside it refuses them. A projection read from a JSON value needs
// a text kind, while a buffered one may name its variant by position.
TEST(WebJsonTest, ProjectionVariantsOpenAndClosed) {
  const auto read = &json_test::read<Projection>;
  // Serves as the expected output for the row with an extra "tab" as well: a skipped key is gone
  // from the written form.
  const std::string acted = R"({"kind":"webPageAction","acknowledged":true})";
  // The page action skips "tab" and then reports its own missing member, while the link stops at
  // "tab" itself. The text "true" is not taken for the boolean. The array form is open to these
  // variants too: ["webPage",10,2048] fills nodeCount and then byteSize, and leaving out the
  // second value is an error of length.
  json_test::expect_refusals({
      {"page action", read, acted, "= " + acted},
      {"page action with an extra key", read,
       R"({"kind":"webPageAction","acknowledged":true,"tab":3})", "= " + acted},
      {"page action without its field", read, R"({"kind":"webPageAction","tab":3})",
       "missing field `acknowledged`"},
      {"text acknowledgement", read, R"({"kind":"webPageAction","acknowledged":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"link with an extra key", read, R"({"kind":"webLink","acceptedByOs":true,"tab":3})",
       "unknown field `tab`, expected `acceptedByOs`"},
      {"bridge port above u16", read,
       R"({"kind":"webBridge","browserPid":1,"cdpPort":65536,"sessionSeconds":1})",
       "invalid value: integer `65536`, expected u16"},
      {"page as an array", read, R"(["webPage",10,2048])",
       R"(= {"kind":"webPage","nodeCount":10,"byteSize":2048})"},
      {"page as a short array", read, R"(["webPage",10])",
       "invalid length 1, expected struct WebPageProjection with 2 elements"},
  });
  // The number is refused here before "acknowledged" is looked at, as the tag must be a string on
  // these paths.
  json_test::expect_refusals({{"numeric kind", read, R"({"kind":1,"acknowledged":true})",
                               "invalid type: integer `1`, expected variant identifier"}},
                             {Path::Text, Path::Value});
  // Counted from 0 in the order webLink, webPageAction, webBridge, webPage, the number 1 means the
  // page action. It is written back with its text kind, so the number does not survive a round
  // trip.
  json_test::expect_refusals(
      {{"numeric kind", read, R"({"kind":1,"acknowledged":true})", "= " + acted}},
      {Path::Buffered});
}

// The page-reading and browser-action plans as the store reads them back: the
// object in any key order or the array of the eight values, text tags only.
TEST(WebJsonTest, PageReadAndActionPlanForms) {
  const auto read = &json_test::read<Plan>;
  // Held as bare text, since the object form and the array form put different things around them.
  const std::string op = "aaaaaaaa-0000-4000-8000-000000000002";
  const std::string plan_id = "aaaaaaaa-0000-4000-8000-000000000004";
  const std::string intent_id = "11111111-2222-4333-8444-555555555555";
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // A page-read plan with `tab` as given; `ids` replaces the three identifiers.
  const auto page = [&](const std::string& tab, const std::string& ids = "") {
    // An empty ids argument means the three default identifiers. A replacement must hold all three
    // members, without a comma at either end, because the text around it supplies both.
    const std::string head = ids.empty() ? R"("operationId":")" + op + R"(","planId":")" + plan_id +
                                               R"(","intentId":")" + intent_id + "\""
                                         : ids;
    // The tab argument carries its own leading comma, such as ,"tab":7, so that an empty string
    // leaves the key out altogether. It may also hold some other member, which is how the rows for
    // unknown keys are made.
    return R"({"kind":"webPageRead",)" + head + R"(,"capability":"web.page.read")" + tab +
           R"(,"risk":"readOnly","confirmation":"notRequired","plannedAt":"2025-03-01T09:30:00Z"})";
  };
  // Takes the operation, plan and intent in that order and lets a row spoil just one of them.
  const auto ids = [&](const std::string& o, const std::string& p, const std::string& i) {
    return R"("operationId":")" + o + R"(","planId":")" + p + R"(","intentId":")" + i + "\"";
  };
  // The written form of a plan without a tab. The rows with a null in the array and with no tab
  // key must both end here. Two further rows use it to find the offset of the risk value, because
  // it equals the text they edit.
  const std::string no_tab = page(R"(,"tab":null)");
  // Written out in full, as this plan differs from the page read in its capability, request, risk
  // and confirmation. The rows below cut or swap pieces of it, so those pieces must match this
  // text to the letter.
  const std::string act = R"({"kind":"webPageAct","operationId":")" + op + R"(","planId":")" +
                          plan_id + R"(","intentId":")" + intent_id +
                          R"(","capability":"web.page.act","request":)" +
                          request("null", "null", R"({"kind":"stop"})") +
                          R"(,"risk":"externalReversible","confirmation":"required",)"
                          R"("plannedAt":"2025-03-01T09:30:00Z"})";
  const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    // Changes the first match only. If the piece is not found, find returns npos and replace
    // throws std::out_of_range, so an outdated row fails loudly and does not pass on unchanged
    // text.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Removes one member along with the comma before it, which the caller includes in the piece. It
  // works on a copy, so act stays whole for the other rows.
  const auto act_without = [&](std::string_view key_and_value) {
    std::string out = act;
    out.erase(out.find(key_and_value), key_and_value.size());
    return out;
  };
  // The end of the message for an unknown key in a page-read plan. The keys are in declaration
  // order, and the kind is not among them.
  const std::string eight =
      "expected one of `operationId`, `planId`, `intentId`, `capability`, `tab`, `risk`, "
      "`confirmation`, `plannedAt`";
  // Times are written in UTC: 12:30 at +03:00 comes back as 09:30Z. An array that leaves out the
  // tab fails by type and not by length, because "readOnly" moves up into the tab's place. A nil
  // plan id passes, but a nil operation or intent does not. The rows for risk replace 10
  // characters, which is "readOnly" with its quotation marks. When both the capability and the
  // time are missing, the capability is named, being declared first.
  json_test::expect_refusals({
      {"keys in reverse order", read,
       R"({"plannedAt":"2025-03-01T12:30:00+03:00","confirmation":"notRequired","risk":"readOnly","tab":7,"capability":"web.page.read","intentId":")" +
           intent_id + R"(","planId":")" + plan_id + R"(","operationId":")" + op +
           R"(","kind":"webPageRead"})",
       "= " + page(R"(,"tab":7)")},
      {"array form", read,
       R"(["webPageRead",")" + op + R"(",")" + plan_id + R"(",")" + intent_id +
           R"(","web.page.read",7,"readOnly","notRequired","2025-03-01T09:30:00Z"])",
       "= " + page(R"(,"tab":7)")},
      {"array form without a tab", read,
       R"(["webPageRead",")" + op + R"(",")" + plan_id + R"(",")" + intent_id +
           R"(","web.page.read",null,"readOnly","notRequired","2025-03-01T09:30:00Z"])",
       "= " + no_tab},
      {"array form leaving the tab out", read,
       R"(["webPageRead",")" + op + R"(",")" + plan_id + R"(",")" + intent_id +
           R"(","web.page.read","readOnly","notRequired","2025-03-01T09:30:00Z"])",
       "invalid type: string \"readOnly\", expected u32"},
      {"no tab key", read, page(""), "= " + no_tab},
      {"tab 0", read, page(R"(,"tab":0)"), "= " + page(R"(,"tab":0)")},
      {"tab above u32", read, page(R"(,"tab":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"negative tab", read, page(R"(,"tab":-1)"), "invalid value: integer `-1`, expected u32"},
      {"fractional tab", read, page(R"(,"tab":1.5)"),
       "invalid type: floating point `1.5`, expected u32"},
      {"tab as text", read, page(R"(,"tab":"3")"), "invalid type: string \"3\", expected u32"},
      {"risk as a number", read,
       page(R"(,"tab":null)").replace(no_tab.find(R"("readOnly")"), 10, "0"),
       "invalid type: integer `0`, expected string or map"},
      {"risk in other letter case", read,
       page(R"(,"tab":null)").replace(no_tab.find(R"("readOnly")"), 10, R"("ReadOnly")"),
       "unknown variant `ReadOnly`, expected one of `readOnly`, `localReversible`, "
       "`localIrreversible`, `externalReversible`, `externalIrreversible`"},
      {"nil plan", read, page("", ids(op, nil, intent_id)),
       "= " + page(R"(,"tab":null)", ids(op, nil, intent_id))},
      {"nil operation", read, page("", ids(nil, plan_id, intent_id)), "nil identity"},
      {"nil intent", read, page("", ids(op, plan_id, nil)), "nil identity"},
      {"upper-case plan", read,
       page("", ids(op, "AAAAAAAA-0000-4000-8000-000000000004", intent_id)),
       "invalid canonical UUID"},
      {"plan without hyphens", read,
       page("", ids(op, "aaaaaaaa000040008000000000000004", intent_id)), "invalid canonical UUID"},
      {"request binding", read,
       page(
           R"(,"requestBinding":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")"),
       "unknown field `requestBinding`, " + eight},
      {"page read with a request", read,
       page(R"(,"request":)" + request("null", "null", R"({"kind":"stop"})")),
       "unknown field `request`, " + eight},
      {"action", read, act, "= " + act},
      {"action without request", read,
       act_without(R"(,"request":)" + request("null", "null", R"({"kind":"stop"})")),
       "missing field `request`"},
      {"action with a null request", read,
       replaced(act, R"("request":)" + request("null", "null", R"({"kind":"stop"})"),
                R"("request":null)"),
       "invalid type: null, expected struct Request"},
      {"neither capability nor time", read,
       replaced(replaced(act, R"("capability":"web.page.act",)", ""),
                R"(,"plannedAt":"2025-03-01T09:30:00Z")", ""),
       "missing field `capability`"},
      {"tag in lower case", read, R"({"kind":"webpageread"})",
       "unknown variant `webpageread`, expected one of `webLinkOpen`, `webPageAct`, "
       "`webBridgeConnect`, `webPageRead`"},
  });
  // The buffered path is left out because it takes 3 as the place of webPageRead, the fourth kind,
  // and so would not give this message.
  json_test::expect_refusals({{"numeric tag", read, R"({"kind":3})",
                               "invalid type: integer `3`, expected variant identifier"}},
                             {Path::Text, Path::Value});
}

// A page read's evidence keeps its digest text as read and any unsigned
// capture time.
TEST(WebJsonTest, PageReadEvidenceForms) {
  const auto read = &json_test::read<Evidence>;
  // The digest is quoted here and the capture time is pasted in raw, so a row can pass a negative
  // number or one of any size.
  const auto page = [](std::string_view digest, std::string_view captured) {
    return tagged("webPageRead",
                  std::string(kIds) +
                      R"(,"url":"https://ya.ru/","nodeCount":1,"byteSize":2,"sha256Hex":")" +
                      std::string(digest) + R"(","capturedAtUnixMs":)" + std::string(captured));
  };
  // The digest "AbC" is neither 64 digits long nor in lower case and still comes back unchanged:
  // the reader treats it as plain text. The accepted time is 2 to the power 53, the point after
  // which doubles begin to skip whole numbers.
  json_test::expect_refusals({
      {"digest of any length and case", read, page("AbC", "9007199254740992"),
       "= " + page("AbC", "9007199254740992")},
      {"negative capture time", read, page("ab", "-1"),
       "invalid value: integer `-1`, expected u64"},
  });
}

// The bridge plan as the store reads it back: any u16 of seconds, in either
// form, and no key beyond its own.
TEST(WebJsonTest, BridgeConnectPlanForms) {
  const auto read = &json_test::read<Plan>;
  // The nil plan id is deliberate: a stored plan with one must still be readable, here in the
  // object form and below in the array form.
  const std::string head =
      R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"00000000-0000-0000-0000-000000000000",)" +
      std::string(kIntent) + R"(,"capability":"web.bridge.connect")";
  // Seconds are raw JSON, so the row with text passes its own quotation marks.
  const auto bridge = [&](std::string_view seconds) {
    return tagged(
        "webBridgeConnect",
        head + R"(,"maxSeconds":)" + std::string(seconds) +
            R"(,"risk":"externalReversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00Z")");
  };
  // Left without its closing bracket so that a row can either close it or add a ninth value first.
  // After the tag it holds eight values in declaration order, with the seconds in fifth place, and
  // its values match those of the object above.
  const std::string array =
      R"(["webBridgeConnect","aaaaaaaa-0000-4000-8000-000000000002","00000000-0000-0000-0000-000000000000","11111111-2222-4333-8444-555555555555","web.bridge.connect",65535,"externalReversible","required","2025-03-01T09:30:00Z")";
  // The array comes back as the object with 65535 seconds, so both forms lead to one written form.
  // In the last row insert(1, ...) puts the extra key straight after the opening brace, ahead of
  // the kind: an unknown key is refused wherever it stands.
  json_test::expect_refusals({
      {"65535 seconds", read, bridge("65535"), "= " + bridge("65535")},
      {"no seconds", read, bridge("0"), "= " + bridge("0")},
      {"65536 seconds", read, bridge("65536"), "invalid value: integer `65536`, expected u16"},
      {"seconds as text", read, bridge(R"("60")"), "invalid type: string \"60\", expected u16"},
      {"array form", read, array + "]", "= " + bridge("65535")},
      {"array of nine", read, array + ",1]", "invalid length 9, expected 8 elements in sequence"},
      {"a further key", read, bridge("1").insert(1, R"("tab":1,)"),
       "unknown field `tab`, expected one of `operationId`, `planId`, `intentId`, `capability`, "
       "`maxSeconds`, `risk`, `confirmation`, `plannedAt`"},
  });
}

// Web projections, entities and effects as the store reads them: record keys
// in camelCase and closed, entity keys in snake_case with further keys
// skipped, and the bridge's number ranges.
TEST(WebJsonTest, StoredProjectionEntityAndEffectForms) {
  const auto projection = &json_test::read<Projection>;
  const auto entity = &json_test::read<ObservedEntity>;
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto action = &json_test::read<browser::Action>;
  // All three numbers are passed as text, so that a value one past its range can be written as
  // easily as a valid one.
  const auto bridge = [](std::string_view pid, std::string_view port, std::string_view seconds) {
    return tagged("webBridge", R"("browserPid":)" + std::string(pid) + R"(,"cdpPort":)" +
                                   std::string(port) + R"(,"sessionSeconds":)" +
                                   std::string(seconds));
  };
  // The process id is at the top of u32 and the port and the seconds are at the top of u16; the
  // rows after it go one beyond for the process and the seconds.
  const std::string widest = bridge("4294967295", "65535", "65535");
  // Zero counts are real values and must be written, not left out as if they were absent.
  const std::string empty_page = tagged("webPage", R"("node_count":0,"byte_size":0)");
  // The first two rows swap the key styles. The projection names the foreign key, because it is
  // closed, whereas the entity skips it and then lacks its own. Keys and kinds match by exact
  // case, so "Tab" and "WebLink" are unknown. The bridge seen in six values has the four shared
  // ones and two of its three numbers, one short of seven.
  json_test::expect_refusals({
      {"a link projection with the entity's key", projection,
       tagged("webLink", R"("accepted_by_os":true)"),
       "unknown field `accepted_by_os`, expected `acceptedByOs`"},
      {"a link entity with the projection's key", entity,
       tagged("webLink", R"("acceptedByOs":true)"), "missing field `accepted_by_os`"},
      {"the widest bridge", projection, widest, "= " + widest},
      {"a bridge process past u32", projection, bridge("4294967296", "1", "1"),
       "invalid value: integer `4294967296`, expected u32"},
      {"a bridge session past u16", projection, bridge("1", "1", "65536"),
       "invalid value: integer `65536`, expected u16"},
      {"a page projection with a further key", projection,
       tagged("webPage", R"("nodeCount":1,"byteSize":1,"tab":3)"),
       "unknown field `tab`, expected `nodeCount` or `byteSize`"},
      {"an intent kind as a projection", projection, tagged("webPageAct", R"("acknowledged":true)"),
       "unknown variant `webPageAct`, expected one of `webLink`, `webPageAction`, `webBridge`, "
       "`webPage`"},
      {"a link kind in capitals", projection, tagged("WebLink", R"("acceptedByOs":true)"),
       "unknown variant `WebLink`, expected one of `webLink`, `webPageAction`, `webBridge`, "
       "`webPage`"},
      {"an acknowledgement of 1", projection, tagged("webPageAction", R"("acknowledged":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {"an empty page entity", entity, empty_page, "= " + empty_page},
      {"a page reading of tab 3", effect, R"(["webPageRead",3])",
       R"(= {"kind":"webPageRead","tab":3})"},
      {"a page reading whose tab key is in capitals", effect, tagged("webPageRead", R"("Tab":3)"),
       "unknown field `Tab`, expected `tab`"},
      {"a click with a further key", action, R"({"kind":"click","node":1,"text":"x"})",
       "unknown field `text`, expected `node`"},
      {"a bridge seen in six values", evidence,
       R"(["webBridgeConnected","66666666-6666-4666-8666-666666666666",)"
       R"("aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000003",)"
       R"("2025-03-01T09:30:00Z",1,2])",
       "invalid length 6, expected struct BridgeConnectedEvidence with 7 elements"},
  });
}

// Every keyed web record refuses a key outside its list beside its tag, and
// names its keys in declaration order; so does the browser request.
TEST(WebJsonTest, RecordKeyLists) {
  // Each row gives a record's name, its reader, its keys in declaration order and the tag that
  // selects it. The order matters, since it is the one that the messages and the array form use.
  // The browser request has no tag, so its row ends with the keys. The webPageAction projection
  // could not stand here, because it skips unknown keys. A member added to a listed record has to
  // be added to its row in the same place.
  json_test::expect_key_lists({
      {"PageReadPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "tab", "risk", "confirmation",
        "plannedAt"},
       "webPageRead"},
      {"PageReadEffect", &json_test::read<Effect>, {"tab"}, "webPageRead"},
      {"PageReadIntent", &json_test::read<Intent>, {"intentId", "tab"}, "webPageRead"},
      {"PageReadEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "url", "nodeCount", "byteSize",
        "sha256Hex", "capturedAtUnixMs"},
       "webPageRead"},
      {"BridgeConnectPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "maxSeconds", "risk", "confirmation",
        "plannedAt"},
       "webBridgeConnect"},
      {"BridgeConnectEffect", &json_test::read<Effect>, {"maxSeconds"}, "webBridgeConnect"},
      {"BridgeConnectIntent",
       &json_test::read<Intent>,
       {"intentId", "maxSeconds"},
       "webBridgeConnect"},
      {"BridgeConnectedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "browserPid", "cdpPort",
        "sessionSeconds"},
       "webBridgeConnected"},
      {"BrowserActionPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "request", "risk", "confirmation",
        "plannedAt"},
       "webPageAct"},
      {"BrowserActionEffect", &json_test::read<Effect>, {"request"}, "webPageAct"},
      {"BrowserActionIntent", &json_test::read<Intent>, {"intentId", "request"}, "webPageAct"},
      {"BrowserActionEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "request", "acknowledged"},
       "webPageActed"},
      {"WebLinkProjection", &json_test::read<Projection>, {"acceptedByOs"}, "webLink"},
      {"WebBridgeProjection",
       &json_test::read<Projection>,
       {"browserPid", "cdpPort", "sessionSeconds"},
       "webBridge"},
      {"WebPageProjection", &json_test::read<Projection>, {"nodeCount", "byteSize"}, "webPage"},
      {"Request", &json_test::read<browser::Request>, {"session", "tab", "document", "action"}},
  });
}

}  // namespace
}  // namespace kova::contracts::web
