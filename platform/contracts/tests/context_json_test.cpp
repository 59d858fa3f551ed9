// The context consumer and observation source as JSON: exact round trips,
// the untagged reading of the source, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json_paths.h"
#include "kova/contracts/json/context.h"
#include "record_json_checks.h"

namespace kova::contracts::context {
namespace {

using json_test::kPaths;
using json_test::Path;

// Reading yields "= " followed by the value written back as JSON, or the refusal message. The text
// must therefore already have the key order and spelling of the writer; a form that is accepted
// but rewritten fails here and belongs in a table with its own expected output.
template <class T>
void expect_round_trip(std::string_view text) {
  for (const Path path : kPaths) {
    EXPECT_EQ(json_test::read_declared<T>(path, text), "= " + std::string(text))
        << json_test::path_name(path) << ": " << text;
  }
}

// Reads on the buffered path only, for checks where a single path is enough.
template <class T>
std::string read(std::string_view text) {
  return json_test::read_declared<T>(Path::Buffered, text);
}

TEST(ContextJsonTest, KindsAreObjects) {
  expect_round_trip<DataKind>(R"({"kind":"visibleText"})");
  expect_round_trip<DataKind>(R"({"kind":"socialComments"})");
  expect_round_trip<ContextPurpose>(R"({"kind":"draftReply"})");
  EXPECT_EQ(json::to_json(DataKind::SocialStatistics), R"({"kind":"socialStatistics"})");
  // Variant names are matched with regard to case. The wording depends on the number of variants:
  // two are joined by "or", the four of DataKind are listed after "one of".
  EXPECT_EQ(read<ContextPurpose>(R"({"kind":"readsummary"})"),
            "unknown variant `readsummary`, expected `readSummary` or `draftReply`");
  EXPECT_EQ(read<DataKind>(R"({"kind":"socialcomments"})"),
            "unknown variant `socialcomments`, expected one of `visibleText`, `screenReading`, "
            "`socialStatistics`, `socialComments`");
}

TEST(ContextJsonTest, KindFormsOnEveryPath) {
  // Plain function pointers give readers of different types one shape, so both kinds fit in the
  // same table.
  const auto kind = &json_test::read<DataKind>;
  const auto purpose = &json_test::read<ContextPurpose>;
  // Expected texts that begin with "= " are accepted forms, the others are refusals. An unknown
  // key beside the kind is ignored and is gone when the value is written back. In array form the
  // tag is not counted, so ["draftReply",null] is reported as length 1 where 0 is expected.
  json_test::expect_refusals({
      {"a kind with a second key", kind, R"({"kind":"visibleText","note":1})",
       R"(= {"kind":"visibleText"})"},
      {"a purpose by position", purpose, R"(["draftReply"])", R"(= {"kind":"draftReply"})"},
      {"a purpose by position with a value", purpose, R"(["draftReply",null])",
       "invalid length 1, expected 0 elements in sequence"},
      {"a bare name", kind, R"("visibleText")",
       R"(invalid type: string "visibleText", expected internally tagged enum DataKind)"},
      {"a capitalised name", kind, R"({"kind":"VisibleText"})",
       "unknown variant `VisibleText`, expected one of `visibleText`, `screenReading`, "
       "`socialStatistics`, `socialComments`"},
  });
}

TEST(ContextJsonTest, ConsumersRoundTrip) {
  // 255 is the largest step, as the ordinal is an unsigned byte. The next value, 256, is refused
  // below instead of wrapping to 0.
  expect_round_trip<ContextConsumer>(
      R"({"kind":"workflowStep","run_id":"cccccccc-cccc-4ccc-8ccc-cccccccccccc","step":255})");
  expect_round_trip<ContextConsumer>(
      R"({"kind":"interactive","session_id":"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"})");
  EXPECT_EQ(
      read<ContextConsumer>(
          R"({"kind":"workflowStep","run_id":"cccccccc-cccc-4ccc-8ccc-cccccccccccc","step":256})"),
      "invalid value: integer `256`, expected u8");
}

// A consumer keeps its snake_case keys and canonical identifiers, and takes
// its tag as text only.
TEST(ContextJsonTest, ConsumerForms) {
  // This local name hides the read template above. The pointer leaves the choice of path to the
  // caller, where the template is fixed to the buffered one.
  const auto read = &json_test::read<ContextConsumer>;
  const std::string run = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // The ordinal is inserted as bare text without quotes, so -1 and 1.0 reach the reader as JSON
  // numbers, one out of range and the other of the wrong type.
  const auto step = [&](const std::string& id, const std::string& ordinal) {
    return R"({"kind":"workflowStep","run_id":")" + id + R"(","step":)" + ordinal + "}";
  };
  const std::string nil_session = R"({"kind":"interactive","session_id":")" + nil + R"("})";
  // The nil UUID is accepted for runs and sessions, while capitals are refused rather than
  // lowered. In array form the fields follow the tag in order, so a run and a 3 become an object
  // with step 3, and a lone tag is reported as length 0.
  json_test::expect_refusals({
      {"last step", read, step(run, "255"), "= " + step(run, "255")},
      {"step 256", read, step(run, "256"), "invalid value: integer `256`, expected u8"},
      {"negative step", read, step(run, "-1"), "invalid value: integer `-1`, expected u8"},
      {"fractional step", read, step(run, "1.0"),
       "invalid type: floating point `1.0`, expected u8"},
      {"nil run", read, step(nil, "0"), "= " + step(nil, "0")},
      {"upper-case run", read, step("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC", "0"),
       "invalid canonical UUID"},
      {"nil session", read, nil_session, "= " + nil_session},
      {"camelCase session key", read, R"({"kind":"interactive","sessionId":")" + nil + R"("})",
       "unknown field `sessionId`, expected `session_id`"},
      {"step in array form", read, R"(["workflowStep",")" + run + R"(",3])", "= " + step(run, "3")},
      {"session in array form without its element", read, R"(["interactive"])",
       "invalid length 0, expected struct variant ContextConsumer::Interactive with 1 element"},
      {"text", read, R"("interactive")",
       "invalid type: string \"interactive\", expected internally tagged enum ContextConsumer"},
  });
  // Only a buffered value names a variant by its position.
  json_test::expect_refusals({{"numeric tag", read, R"({"kind":1,"session_id":")" + nil + R"("})",
                               "invalid type: integer `1`, expected variant identifier"}},
                             {Path::Text, Path::Value});
}

TEST(ContextJsonTest, SourcesRoundTripInEachForm) {
  // The source carries no tag, so the keys decide which alternative is read. They have to be kept
  // as spelled here, with web_query in snake case and the others in camel case.
  const std::string_view window =
      R"({"application":"Telegram","processId":4242,"windowId":7,"runtimeId":"win-7"})";
  const std::string_view web = R"({"web_query":"погода в Москве"})";
  const std::string_view social =
      R"({"socialAccount":{"platform":"youTube","id":"@kova"},"resource":"video-1","connectionRevision":"44444444-4444-4444-8444-444444444444"})";
  expect_round_trip<ObservationSource>(window);
  expect_round_trip<ObservationSource>(web);
  expect_round_trip<ObservationSource>(social);
  // Confirms that the web text is accepted. The lines after it dereference the result of from_text
  // without a check of their own.
  EXPECT_EQ(read<ObservationSource>(web).substr(0, 1), "=");
  // A round trip does not show which alternative took the text, so the index is checked too.
  // Reordering the alternatives of the variant would break these numbers.
  EXPECT_EQ(json::from_text<ObservationSource>(web)->value.index(), 1U);
  EXPECT_EQ(json::from_text<ObservationSource>(social)->value.index(), 2U);
  // The same texts are also read directly as their own record types, without the untagged wrapper.
  expect_round_trip<SocialSource>(social);
  expect_round_trip<WebSearch>(web);
}

TEST(ContextJsonTest, SourceRefusals) {
  // When every alternative refuses, this one message is all that remains. The particular reason,
  // such as a padded query or a missing connectionRevision, is not reported.
  const std::string none = "data did not match any variant of untagged enum ObservationSource";
  // Padding is refused, not trimmed as in a prompt, and a runtime id of blanks is refused as well.
  // An extra key is fatal here, whereas the kind objects ignore one.
  const std::string_view cases[] = {
      // A window whose process identifier is 0 is no window, and nothing else.
      R"({"application":"Telegram","processId":0,"windowId":7,"runtimeId":"win-7"})",
      R"({"web_query":" padded "})",
      R"({"web_query":"a","extra":1})",
      R"({"socialAccount":{"platform":"vk","id":"1"},"resource":"r"})",
      R"("window")",
      R"({"web_query":""})",
      R"({"application":"Telegram","processId":7,"windowId":7,"runtimeId":"  "})",
      "{}",
      "null",
  };
  for (const std::string_view c : cases) {
    EXPECT_EQ(read<ObservationSource>(c), none) << c;
  }
  // Overlong texts are built at run time: a query of 513 characters and a runtime id of 129, each
  // in an otherwise well-formed source, so length is the only reason to refuse.
  const std::string long_query = R"({"web_query":")" + std::string(513, 'q') + "\"}";
  const std::string long_runtime =
      R"({"application":"Telegram","processId":7,"windowId":7,"runtimeId":")" +
      std::string(129, 'r') + "\"}";
  EXPECT_EQ(read<ObservationSource>(long_query), none);
  EXPECT_EQ(read<ObservationSource>(long_runtime), none);
}

// The web and social sources as records of their own: keys spelled exactly,
// a connection revision in any UUID form, each record named by its length.
TEST(ContextJsonTest, WebAndSocialSourceRecordForms) {
  const auto web = &json_test::read<WebSearch>;
  const auto social = &json_test::read<SocialSource>;
  const std::string account = R"({"platform":"vk","id":"1"})";
  // The account goes in as raw JSON, which lets a row pass an array or a bad platform. The
  // revision is always put in quotes, so the row with a numeric revision has to spell out its
  // object.
  const auto source = [&](std::string_view account_text, std::string_view revision) {
    return R"({"socialAccount":)" + std::string(account_text) +
           R"(,"resource":"r","connectionRevision":")" + std::string(revision) + "\"}";
  };
  const std::string revision = "44444444-4444-4444-8444-444444444444";
  // Read on their own, the records give the precise message that the untagged source hides. A
  // revision is rewritten to lower case with hyphens, so 32 bare digits and a final A are both
  // accepted, unlike the run id of a consumer. A query given as an array is written back as an
  // object.
  json_test::expect_refusals({
      {"revision without hyphens", social, source(account, "44444444444444448444444444444444"),
       "= " + source(account, revision)},
      {"revision as a number", social,
       R"({"socialAccount":)" + account + R"(,"resource":"r","connectionRevision":4})",
       "invalid type: integer `4`, expected a formatted UUID string"},
      {"query in camel case", web, R"({"webQuery":"a"})",
       "unknown field `webQuery`, expected `web_query`"},
      {"query as an array", web, R"(["a"])", R"(= {"web_query":"a"})"},
      {"query as an empty array", web, "[]",
       "invalid length 0, expected struct RawQuery with 1 element"},
      {"revision in capitals", social, source(account, "44444444-4444-4444-8444-44444444444A"),
       "= " + source(account, "44444444-4444-4444-8444-44444444444a")},
      {"account on mail", social, source(R"({"platform":"mail","id":"1"})", revision),
       "unknown variant `mail`, expected one of `youTube`, `telegram`, `vk`, `instagram`, "
       "`tikTok`"},
      {"account id of letters on vk", social,
       source(R"({"platform":"vk","id":")" + std::string(129, 'i') + "\"}", revision),
       "social.invalid_identity"},
      {"account of one value", social, source(R"(["vk"])", revision),
       "invalid length 1, expected struct Account with 2 elements"},
      {"key in snake case", social, R"({"social_account":)" + account + "}",
       "unknown field `social_account`, expected one of `socialAccount`, `resource`, "
       "`connectionRevision`"},
  });
  // Only the prefix is compared, so the detail that follows it may change without failing the
  // test.
  const auto message = json_test::read<SocialSource>(Path::Buffered, source(account, "soon"));
  EXPECT_TRUE(message.starts_with("UUID parsing failed: ")) << message;
}

}  // namespace
}  // namespace kova::contracts::context
