// The social contracts as JSON: exact round trips, the readers' refusals and
// the pinned request bindings (tools/c2b_bindings.py).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json_paths.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/social.h"
#include "record_json_checks.h"

namespace kova::contracts::social {
namespace {

using json_test::kPaths;
using json_test::Path;

// Goes into payload() and through it into plan(), so a change here also changes the digests in
// RequestBindingsArePinned. The Telegram identifier is a signed integer in text; ReadingRefusals
// shows "0" and "abc" refused for that platform.
constexpr std::string_view kAccount = R"({"platform":"telegram","id":"-1001234567890"})";

// Builds a payload as the writer prints it: members in declaration order, none left out, an absent
// option as null. That lets one text serve as input and as expected output. The three arguments
// are pasted in as raw JSON, so a string needs its own quotes, as in R"("c-42")".
std::string payload(std::string_view target = "null", std::string_view schedule = "null",
                    std::string_view media = "null") {
  // The \n inside the raw literal is two characters, a JSON escape, so the body holds a line feed
  // only after reading. The title and body are Cyrillic, which makes their character counts differ
  // from their byte counts.
  return std::string(R"({"publication":{"account":)") + std::string(kAccount) +
         R"(,"title":"Анонс","body":"Новый выпуск\nуже вышел","visibility":"public","revision":3},"target":)" +
         std::string(target) +
         R"(,"connectionRevision":"44444444-4444-4444-8444-444444444444","schedule":)" +
         std::string(schedule) + R"(,"media":)" + std::string(media) + "}";
}

// Kind and capability are given without quotes, which are added here, while target is raw JSON
// handed on to payload(). Nothing here ties the three together; the caller picks a set that
// belongs together, such as socialPostUpdate, social.post.update and "post_17".
std::string plan(std::string_view kind, std::string_view capability, std::string_view target) {
  // The three identifiers differ from one another, so a reader that swapped two of them would fail
  // the round trip, and a search for one of them, as in PublishPlanForms, finds a single place.
  return std::string(R"({"kind":")") + std::string(kind) +
         R"(","operationId":"11111111-1111-4111-8111-111111111111","planId":"22222222-2222-4222-8222-222222222222","intentId":"33333333-3333-4333-8333-333333333333","capability":")" +
         std::string(capability) + R"(","payload":)" + payload(target) +
         R"(,"risk":"externalIrreversible","confirmation":"required","plannedAt":"2026-03-01T09:00:00.120Z"})";
}

template <class T>
void expect_round_trip(std::string_view text) {
  // A row passes when the text comes back byte for byte behind "= ", the mark of a successful
  // read. Input must therefore already be in written form: no spaces between members, times in
  // UTC, nulls spelled out.
  for (const Path path : kPaths) {
    EXPECT_EQ(json_test::read_declared<T>(path, text), "= " + std::string(text))
        << json_test::path_name(path) << ": " << text;
  }
}

template <class T>
std::string read(std::string_view text) {
  // Reads by the buffered path alone, which is how ReadingRefusals checks the rules; differences
  // between paths are left to the tests built on json_test::expect_refusals.
  return json_test::read_declared<T>(Path::Buffered, text);
}

TEST(SocialJsonTest, EveryTypeRoundTripsExactly) {
  expect_round_trip<Account>(kAccount);
  expect_round_trip<MetricValue>(R"({"metric":"clickThroughRateBasisPoints","value":null})");
  // The largest unsigned 64-bit number, 2^64 - 1: a reader that passed it through a signed integer
  // or a double would lose it.
  expect_round_trip<MetricValue>(R"({"metric":"watchTimeSeconds","value":18446744073709551615})");
  // The times carry no fraction, three digits (.500) and six (.000001), and each must return with
  // the digits it came with; the publication window below adds nine. The second metric is null
  // beside a counted one and stays null.
  expect_round_trip<Snapshot>(
      R"({"account":{"platform":"youTube","id":"@kova"},"resource":"video 1","from":"2026-03-01T00:00:00Z","until":"2026-03-02T00:00:00.500Z","capturedAt":"2026-03-02T00:00:01.000001Z","reading":"screen","scope":"interval","values":[{"metric":"views","value":12},{"metric":"likes","value":null}]})");
  expect_round_trip<Comments>(
      R"({"account":{"platform":"vk","id":"12345"},"resource":"wall-1_2","capturedAt":"2026-03-01T09:00:00Z","items":[{"id":"c1","body":"Спасибо!","author":"Аня","publishedAt":"2026-03-01T08:00:00Z"}],"hasMore":false})");
  // The nine-digit fraction is one nanosecond, so a time kept only to microseconds would come back
  // changed.
  expect_round_trip<PublicationWindow>(
      R"({"notBefore":"2026-03-01T09:30:00Z","expiresAt":"2026-03-01T09:35:00.000000001Z"})");
  expect_round_trip<Payload>(payload());
  // The options are filled here, where the line above leaves them null. modifiedMs is negative and
  // contentHash is one letter, so the reader takes signed times and does not ask the hash for a
  // longer text.
  expect_round_trip<Payload>(payload(
      R"("c-42")", R"({"notBefore":"2026-03-01T09:30:00Z","expiresAt":"2026-03-01T09:35:00Z"})",
      R"({"path":"/home/user/clip.mp4","fingerprint":{"sizeBytes":1,"modifiedMs":-5,"contentHash":"x"}})"));
  expect_round_trip<Intent>(
      R"({"kind":"socialCommentReply","intentId":"33333333-3333-4333-8333-333333333333","payload":)" +
      payload(R"("c-42")") + "}");
  // The payload has a null target: reading a moderation effect does not ask for one.
  expect_round_trip<Effect>(R"({"kind":"socialCommentModerate","payload":)" + payload() + "}");
  // Left without braces so that the same members can stand alone as an Acknowledgement or follow
  // "kind" as Evidence. The order is the writer's, since both uses compare exact text.
  const std::string ack_fields =
      R"("evidenceId":"66666666-6666-4666-8666-666666666666","operationId":"11111111-1111-4111-8111-111111111111","effectId":"77777777-7777-4777-8777-777777777777","observedAt":"2026-03-01T09:00:05Z","payload":)" +
      payload() + R"(,"capability":"social.post.publish","providerId":"post-9")";
  expect_round_trip<Acknowledgement>("{" + ack_fields + "}");
  expect_round_trip<Evidence>(R"({"kind":"socialPostPublishAcknowledged",)" + ack_fields + "}");
  // Projection and observed entity spell the key provider_id, while the acknowledgement above
  // spells it providerId; the two are not interchangeable, as AcknowledgementProjectionReads
  // shows.
  expect_round_trip<Projection>(
      R"({"kind":"socialAcknowledgement","account":{"platform":"vk","id":"12345"},"provider_id":"post-9"})");
  expect_round_trip<ObservedEntity>(
      R"({"kind":"socialResource","account":{"platform":"vk","id":"12345"},"provider_id":"post-9"})");
}

TEST(SocialJsonTest, EveryPlanKindRoundTrips) {
  expect_round_trip<Plan>(plan("socialPostPublish", "social.post.publish", "null"));
  expect_round_trip<Plan>(plan("socialPostUpdate", "social.post.update", R"("post_17")"));
  expect_round_trip<Plan>(plan("socialCommentReply", "social.comment.reply", R"("c-42")"));
  expect_round_trip<Plan>(plan("socialCommentModerate", "social.comment.moderate", R"("c-43")"));
}

TEST(SocialJsonTest, ReadingRefusals) {
  struct Case {
    std::string input;
    std::string message;
  };
  // Left open after the account. A row that uses it adds the other members and the closing brace,
  // so the account is good and the fault lies in what follows.
  const std::string publication_head = R"({"account":)" + std::string(kAccount);
  // A title is refused for being blank, for a carriage return and for 101 characters, one past its
  // bound of 100; the three share the code social.invalid_text. The last row keeps the text
  // members good and breaks the Telegram identifier instead, which gives social.invalid_identity.
  const Case cases[] = {
      {publication_head + R"(,"title":" ","body":"b","visibility":"public","revision":1})",
       "social.invalid_text"},
      {publication_head + R"(,"title":"a\rb","body":"b","visibility":"public","revision":1})",
       "social.invalid_text"},
      {publication_head + R"(,"title":")" + std::string(101, 'x') +
           R"(","body":"b","visibility":"public","revision":1})",
       "social.invalid_text"},
      {publication_head + R"(,"title":"t","body":"b","visibility":"friends","revision":1})",
       "unknown variant `friends`, expected one of `public`, `unlisted`, `private`"},
      {R"({"account":{"platform":"telegram","id":"abc"},"title":"t","body":"b","visibility":"public","revision":1})",
       "social.invalid_identity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read<Publication>(c.input), c.message) << c.input;
  }
  // An account is read under its identity rule alone, which bounds no length.
  const std::string long_id(129, 'x');
  // The identity rule depends on the platform: an empty id is refused for vk yet read for youTube,
  // where a dot or a leading space is refused and "@kova_tv-1" passes. The Telegram rows take a
  // signed integer and refuse zero and letters. long_id is 129 characters, one more than the
  // social text bound of 128, and still reads.
  const Case accounts[] = {
      {R"({"platform":"telegram","id":"0"})", "social.invalid_identity"},
      {R"({"platform":"telegram","id":"abc"})", "social.invalid_identity"},
      {R"({"platform":"vk","id":""})", "social.invalid_identity"},
      {R"({"platform":"youTube","id":"kova.tv"})", "social.invalid_identity"},
      {R"({"platform":"youTube","id":" kova"})", "social.invalid_identity"},
      {R"({"platform":"telegram","id":"-1001234567890"})",
       R"(= {"platform":"telegram","id":"-1001234567890"})"},
      {R"({"platform":"youTube","id":""})", R"(= {"platform":"youTube","id":""})"},
      {R"({"platform":"youTube","id":"@kova_tv-1"})",
       R"(= {"platform":"youTube","id":"@kova_tv-1"})"},
      {R"({"platform":"youTube","id":")" + long_id + R"("})",
       R"(= {"platform":"youTube","id":")" + long_id + R"("})"},
      {R"({"platform":"facebook","id":"0"})",
       "unknown variant `facebook`, expected one of `youTube`, `telegram`, `vk`, "
       "`instagram`, `tikTok`"},
  };
  for (const Case& c : accounts) {
    EXPECT_EQ(read<Account>(c.input), c.message) << c.input;
  }
  // A target is a bounded social text of 128 characters; tabs are allowed.
  EXPECT_EQ(read<Payload>(payload('"' + std::string(129, 'x') + '"')), "social.invalid_text");
  EXPECT_EQ(read<Payload>(payload(R"("a\tb")")), "= " + payload(R"("a\tb")"));
  // The connection revision takes any usual UUID form and is written canonically.
  std::string braced = payload();
  // The search text starts with a quote so that it meets the start of the value. 38 is the length
  // replaced: 36 characters of UUID and two quotes. The new text has braces inside the quotes, and
  // they must be gone in the written form.
  braced.replace(braced.find("\"44444444-"), 38, R"("{44444444-4444-4444-8444-444444444444}")");
  EXPECT_EQ(read<Payload>(braced), "= " + payload());
  // Absent optional members read as none and are written as null.
  std::string absent = payload();
  // 14 is the length of ,"target":null counted with its comma, so the object stays well formed
  // once the member is cut out.
  absent.replace(absent.find(R"(,"target":null)"), 14, "");
  EXPECT_EQ(read<Payload>(absent), "= " + payload());
  // The payload is good, so the nil intentId alone is refused. The rule belongs to the single
  // identifier and not to UUIDs in general: a nil planId and a nil connectionRevision are read in
  // later tests.
  EXPECT_EQ(
      read<Intent>(
          R"({"kind":"socialPostPublish","intentId":"00000000-0000-0000-0000-000000000000","payload":)" +
          payload() + "}"),
      "nil identity");
}

TEST(SocialJsonTest, PublicationWindowAndSnapshotForms) {
  const auto publication = &json_test::read<social::Publication>;
  const auto window = &json_test::read<social::PublicationWindow>;
  const auto snapshot = &json_test::read<social::Snapshot>;
  const auto intent = &json_test::read<social::Intent>;
  // rest is spliced in after "visibility": and so carries two things, the visibility value and the
  // revision member. A row can break either one by replacing the default, as
  // "public","revision":4294967296 does.
  const auto titled = [](std::string_view title,
                         std::string_view rest = R"("public","revision":3)") {
    return R"({"account":)" + std::string(kAccount) + R"(,"title":)" + std::string(title) +
           R"(,"body":"a\nb","visibility":)" + std::string(rest) + "}";
  };
  const std::string title_100 = "\"" + std::string(100, 't') + "\"";
  const auto payload_read = &json_test::read<social::Payload>;
  const auto account = &json_test::read<social::Account>;
  const auto metric = &json_test::read<social::MetricValue>;
  const auto account_of = [](const std::string& id) {
    return R"({"platform":"vk","id":)" + id + "}";
  };
  // Cuts the publication object out of a payload: 15 is the length of {"publication": and the cut
  // ends before ,"target". The offset depends on publication being the first member in payload().
  const std::string pub = payload().substr(15, payload().find(R"(,"target")") - 15);
  std::string aa_written = payload();
  // Twelve 4s and a quote meet only at the end of connectionRevision, since hyphens break up its
  // earlier groups. Thirteen characters go out and thirteen come in: ten 4s, aa and the quote.
  // This is the expected text for the row whose UUID ends in capital AA, so it also pins lower
  // case on writing; revision_written does the same for a single A.
  aa_written.replace(aa_written.find("444444444444\""), 13, "4444444444aa\"");
  std::string revision_written = payload();
  revision_written.replace(revision_written.find("444444444444\""), 13, "44444444444a\"");
  // from and until are the same moment and values is empty, so the accepted row also shows that
  // the reader takes a span of no length.
  const auto snapshot_of = [](std::string_view resource, std::string_view scope) {
    return R"({"account":)" + std::string(kAccount) + R"(,"resource":)" + std::string(resource) +
           R"(,"from":"2026-03-01T00:00:00Z","until":"2026-03-01T00:00:00Z",)"
           R"("capturedAt":"2026-03-01T09:00:00Z","reading":"api","scope":)" +
           std::string(scope) + R"(,"values":[]})";
  };
  // A result starting with "= " means the row is accepted, and the text after it is what the
  // writer prints. Numbers sit on the limits: 4294967296 is 2^32, one past u32, and vk takes -2^63
  // but refuses 2^63. A window that ends before it starts is accepted, so reading does not
  // establish the order of its times. In array form three values are enough, because schedule and
  // media may be missing at the end; with two, the third place, connectionRevision, has nothing to
  // fall back on.
  json_test::expect_refusals({
      {"a title of 100", publication, titled(title_100), "= " + titled(title_100)},
      {"a title of 101", publication, titled("\"" + std::string(101, 't') + "\""),
       "social.invalid_text"},
      {"a title between blanks", publication, titled(R"("  t  ")"), "= " + titled(R"("  t  ")")},
      {"a blank title", publication, titled(R"("   ")"), "social.invalid_text"},
      {"a title with a carriage return", publication, titled(R"("a\rb")"), "social.invalid_text"},
      {"Public", publication, titled(R"("t")", R"("Public","revision":3)"),
       "unknown variant `Public`, expected one of `public`, `unlisted`, `private`"},
      {"a revision beyond u32", publication, titled(R"("t")", R"("public","revision":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"a window ending before it starts", window,
       R"({"notBefore":"2026-03-02T00:00:00Z","expiresAt":"2026-03-01T00:00:00Z"})",
       R"(= {"notBefore":"2026-03-02T00:00:00Z","expiresAt":"2026-03-01T00:00:00Z"})"},
      {"a window starting at null", window,
       R"({"notBefore":null,"expiresAt":"2026-03-01T00:00:00Z"})",
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"a snapshot of no values", snapshot, snapshot_of(R"("r")", R"("interval")"),
       "= " + snapshot_of(R"("r")", R"("interval")")},
      {"a resource of 129", snapshot,
       snapshot_of("\"" + std::string(129, 'r') + "\"", R"("interval")"), "social.invalid_text"},
      {"a total scope", snapshot, snapshot_of(R"("r")", R"("total")"),
       "unknown variant `total`, expected `cumulative` or `interval`"},
      {"a payload without its options", payload_read,
       R"({"publication":)" + pub +
           R"(,"connectionRevision":"44444444-4444-4444-8444-444444444444"})",
       "= " + payload()},
      {"a payload of three values", payload_read,
       "[" + pub + R"(,null,"44444444-4444-4444-8444-444444444444"])", "= " + payload()},
      {"a payload of two values", payload_read, "[" + pub + ",null]",
       "invalid length 2, expected struct Payload with 5 elements"},
      {"a revision in braces and capitals", payload_read,
       R"({"publication":)" + pub +
           R"(,"connectionRevision":"{44444444-4444-4444-8444-44444444444A}"})",
       "= " + revision_written},
      {"a revision as 32 digits", payload_read,
       R"({"publication":)" + pub + R"(,"connectionRevision":"444444444444444484444444444444AA"})",
       "= " + aa_written},
      {"a revision as a number", payload_read,
       R"({"publication":)" + pub + R"(,"connectionRevision":5})",
       "invalid type: integer `5`, expected a formatted UUID string"},
      {"a vk account of 128 letters", account, account_of("\"" + std::string(128, 'a') + "\""),
       "social.invalid_identity"},
      {"a vk account of 19 digits", account, account_of(R"("-9223372036854775808")"),
       "= " + account_of(R"("-9223372036854775808")")},
      {"a vk account past the 64-bit range", account, account_of(R"("9223372036854775808")"),
       "social.invalid_identity"},
      {"a padded account with a tab", account, account_of(R"(" 1\t2 ")"),
       "social.invalid_identity"},
      {"an account with a carriage return", account, account_of(R"("1\r2")"),
       "social.invalid_identity"},
      {"a platform of no name", account, R"({"platform":"x","id":"a"})",
       "unknown variant `x`, expected one of `youTube`, `telegram`, `vk`, `instagram`, `tikTok`"},
      {"a value of -1", metric, R"({"metric":"views","value":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"a value of null", metric, R"({"metric":"views","value":null})",
       R"(= {"metric":"views","value":null})"},
      {"an update naming intentID", intent,
       R"({"kind":"socialPostUpdate","intentID":"33333333-3333-4333-8333-333333333333"})",
       "unknown field `intentID`, expected `intentId` or `payload`"},
  });
}

TEST(SocialJsonTest, IntentEdgesOnEveryPath) {
  const auto intent = &json_test::read<social::Intent>;
  // id and body are raw JSON, so id comes with its quotes; that is why kId is declared with quotes
  // inside. kind is bare. The member order matches the writer's, so accepted rows can compare the
  // text as it is.
  const auto of = [](std::string_view kind, std::string_view id, const std::string& body) {
    return R"({"kind":")" + std::string(kind) + R"(","intentId":)" + std::string(id) +
           R"(,"payload":)" + body + "}";
  };
  constexpr std::string_view kId = R"("33333333-3333-4333-8333-333333333333")";
  // Uses the update kind and lets the target alone vary, so a refusal points at the target rule.
  // The same text serves as expected output when the target is accepted.
  const auto targeted = [&](std::string_view target) {
    return of("socialPostUpdate", kId, payload(target));
  };
  const std::string pub = payload().substr(15, payload().find(R"(,"target")") - 15);
  // A member without a comma on either side: it can stand alone between braces, as in the rows
  // without publication, or follow a comma after another member.
  const std::string revision = R"("connectionRevision":"44444444-4444-4444-8444-444444444444")";
  // Leaves out target and schedule while media_written spells them as null, so the accepted row
  // checks both the path and the filling in of absent options. path is raw JSON with quotes, and
  // the fingerprint values must agree with those in media_written.
  const auto media = [&](std::string_view path) {
    return of("socialPostPublish", kId,
              R"({"publication":)" + pub + "," + revision + R"(,"media":{"path":)" +
                  std::string(path) +
                  R"(,"fingerprint":{"sizeBytes":1,"modifiedMs":2,"contentHash":"h"}}})");
  };
  const std::string media_written = of(
      "socialPostPublish", kId,
      payload(
          "null", "null",
          R"({"path":"/tmp/a.mp4","fingerprint":{"sizeBytes":1,"modifiedMs":2,"contentHash":"h"}})"));
  // Two UUID rules meet here. connectionRevision takes bare digits and the urn:uuid: form and is
  // rewritten with hyphens, while intentId must already be canonical, so capitals, braces and
  // missing hyphens are refused. Times are rewritten too: 12:30 at +03:00 comes out as 09:30Z.
  // Media paths must be absolute and free of parent segments, each rule with its own code. Missing
  // and unknown keys are reported by name inside nested records too, as expiresAt in schedule is.
  json_test::expect_refusals({
      {"a target of 128", intent, targeted('"' + std::string(128, 't') + '"'),
       "= " + targeted('"' + std::string(128, 't') + '"')},
      {"a target of 129 Cyrillic letters", intent, targeted([] {
         std::string t = "\"";
         // Each letter is two bytes in UTF-8, so the repeating std::string constructor, which
         // takes a single char, cannot build this. The result is 129 characters in 258 bytes,
         // besides the quotes.
         for (int i = 0; i < 129; ++i) t += "ж";
         return t + "\"";
       }()),
       "social.invalid_text"},
      {"a target of one space", intent, targeted(R"(" ")"), "social.invalid_text"},
      {"a target after a space, with a tab and a line feed", intent, targeted(R"(" a\tb\nc")"),
       "= " + targeted(R"(" a\tb\nc")")},
      {"a target with a carriage return", intent, targeted(R"("a\rb")"), "social.invalid_text"},
      {"a target as a number", intent, targeted("7"),
       "invalid type: integer `7`, expected a string"},
      {"a payload without target, schedule or media", intent,
       of("socialCommentReply", kId, R"({"publication":)" + pub + "," + revision + "}"),
       "= " + of("socialCommentReply", kId, payload())},
      {"a revision in capitals without hyphens", intent,
       of("socialPostPublish", kId,
          R"({"publication":)" + pub +
              R"(,"connectionRevision":"44444444444444448444444444444444"})"),
       "= " + of("socialPostPublish", kId, payload())},
      {"a revision as a URN", intent,
       of("socialPostPublish", kId,
          R"({"publication":)" + pub +
              R"(,"connectionRevision":"urn:uuid:44444444-4444-4444-8444-444444444444"})"),
       "= " + of("socialPostPublish", kId, payload())},
      {"an intent in capitals", intent,
       of("socialPostPublish", R"("33333333-3333-4333-8333-33333333333A")", payload()),
       "invalid canonical UUID"},
      {"an intent without hyphens", intent,
       of("socialPostPublish", R"("33333333333343338333333333333333")", payload()),
       "invalid canonical UUID"},
      {"an intent in braces", intent,
       of("socialPostPublish", R"("{33333333-3333-4333-8333-333333333333}")", payload()),
       "invalid canonical UUID"},
      {"an update without publication", intent, of("socialPostUpdate", kId, "{" + revision + "}"),
       "missing field `publication`"},
      {"a reply without publication", intent, of("socialCommentReply", kId, "{" + revision + "}"),
       "missing field `publication`"},
      {"a moderation without publication", intent,
       of("socialCommentModerate", kId, "{" + revision + "}"), "missing field `publication`"},
      {"a payload without revision", intent,
       of("socialPostPublish", kId, R"({"publication":)" + pub + "}"),
       "missing field `connectionRevision`"},
      {"a moderation without payload", intent,
       R"({"kind":"socialCommentModerate","intentId":)" + std::string(kId) + "}",
       "missing field `payload`"},
      {"a publication without intent", intent,
       R"({"kind":"socialPostPublish","payload":)" + payload() + "}", "missing field `intentId`"},
      {"a payload with a note", intent,
       of("socialPostPublish", kId, R"({"publication":)" + pub + "," + revision + R"(,"note":1})"),
       "unknown field `note`, expected one of `publication`, `target`, `connectionRevision`, "
       "`schedule`, `media`"},
      {"a post delete", intent, of("socialPostDelete", kId, payload()),
       "unknown variant `socialPostDelete`, expected one of `socialPostPublish`, "
       "`socialPostUpdate`, `socialCommentReply`, `socialCommentModerate`"},
      {"no kind", intent, R"({"intentId":)" + std::string(kId) + "}", "missing field `kind`"},
      {"a window of one key", intent,
       of("socialPostPublish", kId, payload("null", R"({"notBefore":"2026-03-01T09:30:00Z"})")),
       "missing field `expiresAt`"},
      {"a window with a third key", intent,
       of("socialPostPublish", kId,
          payload(
              "null",
              R"({"notBefore":"2026-03-01T09:30:00Z","expiresAt":"2026-03-01T09:35:00Z","x":1})")),
       "unknown field `x`, expected `notBefore` or `expiresAt`"},
      {"a window at a plus-three offset", intent,
       of("socialPostPublish", kId,
          payload(
              "null",
              R"({"notBefore":"2026-03-01T12:30:00+03:00","expiresAt":"2026-03-01T09:35:00Z"})")),
       "= " +
           of("socialPostPublish", kId,
              payload(
                  "null",
                  R"({"notBefore":"2026-03-01T09:30:00Z","expiresAt":"2026-03-01T09:35:00Z"})"))},
      {"a window as one value", intent,
       of("socialPostPublish", kId, payload("null", R"(["2026-03-01T09:30:00Z"])")),
       "invalid length 1, expected struct PublicationWindow with 2 elements"},
      {"a media file", intent, media(R"("/tmp/a.mp4")"), "= " + media_written},
      {"a media file at a relative path", intent, media(R"("a.mp4")"), "file.path.not_absolute"},
      {"a media file at a path with a parent segment", intent, media(R"("/tmp/../a.mp4")"),
       "file.path.not_canonical"},
      {"a media file without fingerprint", intent,
       of("socialPostPublish", kId,
          R"({"publication":)" + pub + "," + revision + R"(,"media":{"path":"/tmp/a.mp4"}})"),
       "missing field `fingerprint`"},
  });
  // From a value the record's keys are met in key order, so a bad "intentId"
  // is reported before a bad "payload"; from text, where they stand.
  const std::string both_bad =
      R"({"kind":"socialPostPublish","payload":{"publication":1},"intentId":"x"})";
  // payload stands first in the text and intentId sorts first by name, so the two orders reach
  // different faults. The path list restricts this row to the path where the identifier is met
  // first; the next call covers the other two.
  json_test::expect_refusals({{"two bad keys", intent, both_bad, "invalid canonical UUID"}},
                             {Path::Value});
  json_test::expect_refusals({{"two bad keys", intent, both_bad,
                               "invalid type: integer `1`, expected struct Publication"}},
                             {Path::Text, Path::Buffered});
  // The record beside "kind" is read once the text is read, so its refusals
  // carry no position.
  EXPECT_EQ(json_test::read_text<social::Intent>(targeted(R"("a\rb")")), "social.invalid_text");
}

TEST(SocialJsonTest, EffectAndAnalyticsRecordEdgesOnEveryPath) {
  const auto effect = &json_test::read<social::Effect>;
  const auto metric = &json_test::read<social::MetricValue>;
  const auto snapshot = &json_test::read<social::Snapshot>;
  const auto labels = &json_test::read<content::ReportLabels>;
  const auto of = [](std::string_view kind, const std::string& body) {
    return R"({"kind":")" + std::string(kind) + R"(","payload":)" + body + "}";
  };
  const std::string pub = payload().substr(15, payload().find(R"(,"target")") - 15);
  // Input form with target, schedule and media left out. The four arguments are raw JSON, which
  // lets a row pass a number or an object where a string belongs.
  const auto titled = [](std::string_view title, std::string_view body,
                         std::string_view visibility = R"("public")",
                         std::string_view revision = "3") {
    return R"({"publication":{"account":)" + std::string(kAccount) + R"(,"title":)" +
           std::string(title) + R"(,"body":)" + std::string(body) + R"(,"visibility":)" +
           std::string(visibility) + R"(,"revision":)" + std::string(revision) +
           R"(},"connectionRevision":"44444444-4444-4444-8444-444444444444"})";
  };
  // The same arguments in written form, with the three options as null. Its members and fixed
  // values must stay in step with titled, or accepted rows would fail for a difference between the
  // helpers.
  const auto titled_written = [](std::string_view title, std::string_view body,
                                 std::string_view visibility = R"("public")",
                                 std::string_view revision = "3") {
    return R"({"publication":{"account":)" + std::string(kAccount) + R"(,"title":)" +
           std::string(title) + R"(,"body":)" + std::string(body) + R"(,"visibility":)" +
           std::string(visibility) + R"(,"revision":)" + std::string(revision) +
           R"(},"target":null,"connectionRevision":"44444444-4444-4444-8444-444444444444",)"
           R"("schedule":null,"media":null})";
  };
  const std::string t100 = "\"" + std::string(100, 't') + "\"";
  // Stops before the value list so that rows can supply one. from is a day later than until, so
  // the accepted rows built on it also show that a snapshot's span is not checked for order on
  // reading.
  const std::string snapshot_head =
      R"({"account":)" + std::string(kAccount) +
      R"(,"resource":"r","from":"2026-03-02T00:00:00Z","until":"2026-03-01T00:00:00Z",)"
      R"("capturedAt":"2026-03-01T09:00:00Z","reading":"imported","scope":"cumulative","values":)";
  // views appears twice with different values; both entries are kept in their order, neither
  // merged nor refused.
  const std::string twice =
      snapshot_head + R"([{"metric":"views","value":1},{"metric":"views","value":2}]})";
  // Ends inside an open string: labels_of writes the text of "missing" and closes the quote.
  const std::string labels_head = R"({"captured":"a","period":"b","asOf":"c","missing":")";
  // missing is bare text and readings a raw JSON array. The scopes and metrics stay fixed at two
  // and eight entries, so a refusal comes from the label or from the readings, of which there must
  // be three.
  const auto labels_of = [&](std::string_view missing, std::string_view readings) {
    return labels_head + std::string(missing) + R"(","readings":)" + std::string(readings) +
           R"(,"scopes":["x","y"],"metrics":["1","2","3","4","5","6","7","8"]})";
  };
  // The title bound counts a leading space: 100 letters pass, and the same letters after a space
  // make 101 and are refused. A body takes \n and \t but not U+0085. 4294967295 is 2^32 - 1, the
  // last revision that fits. connectionRevision may be nil, unlike intentId. In array form the
  // kind is the first element and is not counted with the record, so ["socialCommentModerate"] is
  // reported as length 0 of 1. A label of 80 characters passes and one of 81 does not.
  json_test::expect_refusals({
      {"a target of three spaces", effect, of("socialPostUpdate", payload(R"("   ")")),
       "social.invalid_text"},
      {"a title of 100", effect, of("socialPostPublish", titled(t100, R"("b")")),
       "= " + of("socialPostPublish", titled_written(t100, R"("b")"))},
      {"a title of 100 after a space", effect,
       of("socialPostPublish", titled("\" " + std::string(100, 't') + "\"", R"("b")")),
       "social.invalid_text"},
      {"a body with a line feed and a tab", effect,
       of("socialPostPublish", titled(R"("t")", R"("a\n\tb")")),
       "= " + of("socialPostPublish", titled_written(R"("t")", R"("a\n\tb")"))},
      {"a body with a next line", effect,
       of("socialPostPublish", titled(R"("t")", R"("a\u0085b")")), "social.invalid_text"},
      {"a revision of 4294967295", effect,
       of("socialPostPublish", titled(R"("t")", R"("b")", R"("public")", "4294967295")),
       "= " + of("socialPostPublish",
                 titled_written(R"("t")", R"("b")", R"("public")", "4294967295"))},
      {"a revision of -1", effect,
       of("socialPostPublish", titled(R"("t")", R"("b")", R"("public")", "-1")),
       "invalid value: integer `-1`, expected u32"},
      {"a revision of 1.5", effect,
       of("socialPostPublish", titled(R"("t")", R"("b")", R"("public")", "1.5")),
       "invalid type: floating point `1.5`, expected u32"},
      {"a visibility of Public", effect,
       of("socialPostPublish", titled(R"("t")", R"("b")", R"("Public")")),
       "unknown variant `Public`, expected one of `public`, `unlisted`, `private`"},
      {"a visibility as an object holding {}", effect,
       of("socialPostPublish", titled(R"("t")", R"("b")", R"({"private":{}})")),
       "= " + of("socialPostPublish", titled_written(R"("t")", R"("b")", R"("private")"))},
      {"a visibility of 2", effect, of("socialPostPublish", titled(R"("t")", R"("b")", "2")),
       "invalid type: integer `2`, expected string or map"},
      {"a revision that is no UUID", effect,
       of("socialPostPublish",
          R"({"publication":)" + pub + R"(,"connectionRevision":"not a uuid"})"),
       "UUID parsing failed: invalid length 10, expected 32, 36, 38 or 45 characters"},
      {"a nil revision", effect,
       of("socialPostPublish", R"({"publication":)" + pub +
                                   R"(,"connectionRevision":"00000000000000000000000000000000"})"),
       "= " +
           of("socialPostPublish",
              R"({"publication":)" + pub +
                  R"(,"target":null,"connectionRevision":"00000000-0000-0000-0000-000000000000","schedule":null,"media":null})")},
      {"a payload of two values", effect, of("socialPostPublish", "[" + pub + ",null]"),
       "invalid length 2, expected struct Payload with 5 elements"},
      {"a publication with one more key", effect,
       R"({"kind":"socialPostPublish","payload":)" + payload() + R"(,"extra":1})",
       "unknown field `extra`, expected `payload`"},
      {"a publication of no payload", effect, R"(["socialPostReply"])",
       "unknown variant `socialPostReply`, expected one of `socialPostPublish`, "
       "`socialPostUpdate`, `socialCommentReply`, `socialCommentModerate`"},
      {"a moderation of no value", effect, R"(["socialCommentModerate"])",
       "invalid length 0, expected struct ModerateEffect with 1 element"},
      {"a metric without value", metric, R"({"metric":"views"})",
       R"(= {"metric":"views","value":null})"},
      {"a metric as one value", metric, R"(["views"])",
       "invalid length 1, expected struct MetricValue with 2 elements"},
      {"a metric shortened", metric, R"({"metric":"ctr","value":1})",
       "unknown variant `ctr`, expected one of `views`, `likes`, `comments`, `shares`, "
       "`subscribers`, `impressions`, `clickThroughRateBasisPoints`, `watchTimeSeconds`"},
      {"a snapshot of a repeated metric, ending before it starts", snapshot, twice, "= " + twice},
      {"a snapshot of values as an object", snapshot, snapshot_head + "{}}",
       "invalid type: map, expected a sequence"},
      {"a snapshot of seven values", snapshot,
       R"([)" + std::string(kAccount) +
           R"(,"r","2026-03-01T00:00:00Z","2026-03-01T00:00:00Z","2026-03-01T00:00:00Z","api","interval"])",
       "invalid length 7, expected struct Snapshot with 8 elements"},
      {"a snapshot without values", snapshot, snapshot_head + "[]}", "= " + snapshot_head + "[]}"},
      {"labels of two readings", labels, labels_of("—", R"(["a","b"])"),
       "invalid length 2, expected an array of length 3"},
      {"labels with an empty reading", labels, labels_of("—", R"(["a","","c"])"),
       "social.invalid_text"},
      {"a label of 80", labels, labels_of(std::string(80, 'm'), R"(["a","b","c"])"),
       "= " + labels_of(std::string(80, 'm'), R"(["a","b","c"])")},
      {"a label of 81", labels, labels_of(std::string(81, 'm'), R"(["a","b","c"])"),
       "social.invalid_text"},
  });
  // Labels read from a buffered value, as a report job reads them.
  json_test::expect_refusals(
      {{"labels of four readings", labels, labels_of("—", R"(["a","b","c","d"])"),
        "invalid length 4, expected 3 elements in sequence"}},
      {Path::Buffered});
  json_test::expect_refusals({{"a metric as a number", metric, R"({"metric":7,"value":1})",
                               "invalid type: integer `7`, expected string or map"}},
                             {Path::Value, Path::Buffered});
  // A repeated key is refused even when both copies are equal. The row runs where members are met
  // as they stand, from text and from a buffered value; Path::Value is not in its list.
  json_test::expect_refusals({{"a publication repeating its payload", effect,
                               R"({"kind":"socialPostPublish","payload":)" + payload() +
                                   R"(,"payload":)" + payload() + "}",
                               "duplicate field `payload`"}},
                             {Path::Text, Path::Buffered});
}

TEST(SocialJsonTest, RequestBindingsArePinned) {
  struct Case {
    std::string kind;
    std::string capability;
    std::string target;
    std::string_view digest;
  };
  // The digests belong to the plans that plan() builds, so a value changed in kAccount, payload()
  // or plan() calls for new digests here. The kinds, capabilities and targets are the same sets as
  // in EveryPlanKindRoundTrips.
  const Case cases[] = {
      {"socialPostPublish", "social.post.publish", "null",
       "bbcf3884b934184ab690df1e974fe82db86a76ff2ad477a7132578c7ed079718"},
      {"socialPostUpdate", "social.post.update", R"("post_17")",
       "182e3e2cc566fdedb4f7f28e335709f9fc752018ad6200b793260b5e9eb319f4"},
      {"socialCommentReply", "social.comment.reply", R"("c-42")",
       "33d7675b4fdcb8e1056dcf201f2e5fb26a20b3fb9263bbef62eb90d378e7525d"},
      {"socialCommentModerate", "social.comment.moderate", R"("c-43")",
       "97c1e9167f5e71395cd7cd4dcf0b49bf5d02d84c056d8c42fbeb925dec4afbef"},
  };
  for (const Case& c : cases) {
    const auto read_plan = json::from_text<Plan>(plan(c.kind, c.capability, c.target));
    // Stops the test before the next line uses a plan that was not read, and prints the reader's
    // text.
    ASSERT_TRUE(read_plan) << read_plan.error().text();
    EXPECT_EQ(read_plan->request_binding().to_hex(), c.digest) << c.kind;
  }
  // The whole plan is bound: another plan identifier binds differently.
  std::string other = plan("socialPostPublish", "social.post.publish", "null");
  // 36 is the length of a UUID with hyphens, and planId is the only place with these digits. Kind,
  // capability and payload stay the same, so the different digest can come only from planId.
  other.replace(other.find("22222222-2222-4222-8222-222222222222"), 36,
                "55555555-5555-4555-8555-555555555555");
  EXPECT_EQ(json::from_text<Plan>(other)->request_binding().to_hex(),
            "208545a2e92378a0ea3bcb4d000c88fe0caed962f2615c3998b18a4ec10e66a4");
}

TEST(SocialJsonTest, AcknowledgementAndPublicationRecordsOnEveryPath) {
  const auto evidence = &json_test::read<social::Evidence>;
  const auto effect = &json_test::read<social::Effect>;
  const auto publication = &json_test::read<social::Publication>;
  const auto account = &json_test::read<social::Account>;
  const auto metric = &json_test::read<social::MetricValue>;
  const auto payload_read = &json_test::read<social::Payload>;
  // Members shared by the acknowledgement rows, without braces. evidenceId is nil and the accepted
  // rows still read, so the nil rule does not extend to it, while a nil operationId is refused
  // below. The text ends after the payload, which means that rest must start with a comma or be
  // empty.
  const std::string head =
      R"("evidenceId":"00000000-0000-0000-0000-000000000000",)"
      R"("operationId":"11111111-1111-4111-8111-111111111111",)"
      R"("effectId":"77777777-7777-4777-8777-777777777777","observedAt":"2026-03-01T09:00:05Z",)"
      R"("payload":)" +
      payload();
  const auto acknowledged = [&](std::string_view kind, std::string_view rest) {
    return R"({"kind":")" + std::string(kind) + "\"," + head + std::string(rest) + "}";
  };
  // Kind says update, capability says publish. The row that uses this text accepts it, so reading
  // does not compare the two; code that needs them to agree cannot rely on the reader for it.
  const std::string update_seen = acknowledged(
      "socialPostUpdateAcknowledged", R"(,"capability":"social.post.publish","providerId":"p")");
  const auto titled = [](const std::string& title, const std::string& body) {
    return R"({"account":)" + std::string(kAccount) + R"(,"title":)" + title + R"(,"body":)" +
           body + R"(,"visibility":"private","revision":4294967295})";
  };
  std::string cyrillic_100 = "\"";
  // Two bytes per letter: 200 bytes for 100 characters, so a bound of 100 applied to bytes would
  // refuse the title that the table accepts.
  for (int i = 0; i < 100; ++i) cyrillic_100 += "ж";
  cyrillic_100 += "\"";
  // 4000 letters between quotes, the longest body accepted. The row of 4001 drops the opening
  // quote with substr(1) and puts a quote and one more b in front.
  const std::string body_4000 = "\"" + std::string(4000, 'b') + "\"";
  const std::string four_kinds =
      "expected one of `socialPostPublishAcknowledged`, `socialPostUpdateAcknowledged`, "
      "`socialCommentReplyAcknowledged`, `socialCommentModerateAcknowledged`";
  // The provider id follows the social text rule: at most 128 characters, not blank, tabs and line
  // feeds allowed, carriage return and U+0085 refused. In two rows a bad member is reported ahead
  // of a missing one: the acknowledgement with a nil operationId lacks effectId and more, yet
  // gives "nil identity", and the publication visible to friends lacks revision, yet gives the
  // unknown variant. A platform may be written {"vk":null} and comes out as "vk".
  json_test::expect_refusals({
      {"an update acknowledged under the publishing capability", evidence, update_seen,
       "= " + update_seen},
      {"an effect kind as evidence", evidence, acknowledged("socialPostPublish", ""),
       "unknown variant `socialPostPublish`, " + four_kinds},
      {"an acknowledgement without provider", evidence,
       acknowledged("socialPostPublishAcknowledged", R"(,"capability":"social.post.publish")"),
       "missing field `providerId`"},
      {"an acknowledgement of a null provider", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":null)"),
       "invalid type: null, expected a string"},
      {"a provider of 128 characters", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":")" +
                        std::string(128, 'p') + "\""),
       "= " + acknowledged("socialPostPublishAcknowledged",
                           R"(,"capability":"social.post.publish","providerId":")" +
                               std::string(128, 'p') + "\"")},
      {"a provider of 129 characters", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":")" +
                        std::string(129, 'p') + "\""),
       "social.invalid_text"},
      {"an empty provider", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":"")"),
       "social.invalid_text"},
      {"a provider of spaces", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":" \t ")"),
       "social.invalid_text"},
      {"a provider with a carriage return", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":"a\rb")"),
       "social.invalid_text"},
      {"a provider with a next line", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":"a\u0085b")"),
       "social.invalid_text"},
      {"a provider with a tab, a line feed and a leading space", evidence,
       acknowledged("socialPostPublishAcknowledged",
                    R"(,"capability":"social.post.publish","providerId":" a\tb\nc")"),
       "= " + acknowledged("socialPostPublishAcknowledged",
                           R"(,"capability":"social.post.publish","providerId":" a\tb\nc")")},
      {"an acknowledgement by a nil operation", evidence,
       R"({"kind":"socialPostPublishAcknowledged",)"
       R"("evidenceId":"00000000-0000-0000-0000-000000000000",)"
       R"("operationId":"00000000-0000-0000-0000-000000000000"})",
       "nil identity"},
      {"an effect with a note", effect,
       R"({"kind":"socialPostPublish","note":1,"payload":)" + payload() + "}",
       "unknown field `note`, expected `payload`"},
      {"a title of 100 Cyrillic letters", publication, titled(cyrillic_100, R"("b")"),
       "= " + titled(cyrillic_100, R"("b")")},
      {"a title after a space", publication, titled(R"(" t")", R"("b")"),
       "= " + titled(R"(" t")", R"("b")")},
      {"a body of 4000", publication, titled(R"("t")", body_4000),
       "= " + titled(R"("t")", body_4000)},
      {"a body of 4001", publication, titled(R"("t")", "\"b" + body_4000.substr(1)),
       "social.invalid_text"},
      {"a body of paragraphs", publication, titled(R"("t")", R"("a\n\nb")"),
       "= " + titled(R"("t")", R"("a\n\nb")")},
      {"a body with a next line", publication, titled(R"("t")", "\"a\u0085b\""),
       "social.invalid_text"},
      {"a publication without visibility", publication,
       R"({"account":)" + std::string(kAccount) + R"(,"title":"t","body":"b","revision":1})",
       "missing field `visibility`"},
      {"a revision of -1", publication,
       R"({"account":)" + std::string(kAccount) +
           R"(,"title":"t","body":"b","visibility":"public","revision":-1})",
       "invalid value: integer `-1`, expected u32"},
      {"a visibility of friends", publication,
       R"({"account":)" + std::string(kAccount) +
           R"(,"title":"t","body":"b","visibility":"friends"})",
       "unknown variant `friends`, expected one of `public`, `unlisted`, `private`"},
      {"a platform as a one-key object", account, R"({"platform":{"vk":null},"id":"1"})",
       R"(= {"platform":"vk","id":"1"})"},
      {"a platform of VK", account, R"({"platform":"VK","id":"1"})",
       "unknown variant `VK`, expected one of `youTube`, `telegram`, `vk`, `instagram`, "
       "`tikTok`"},
      {"an account between spaces", account, R"({"platform":"youTube","id":" a "})",
       "social.invalid_identity"},
      {"an account of spaces", account, R"({"platform":"vk","id":"   "})",
       "social.invalid_identity"},
      {"a likes value of 1.5", metric, R"({"metric":"likes","value":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"likes without value", metric, R"({"metric":"likes"})",
       R"(= {"metric":"likes","value":null})"},
      {"a payload without connection revision", payload_read,
       R"({"publication":)" + payload().substr(15, payload().find(R"(,"target")") - 15) + "}",
       "missing field `connectionRevision`"},
  });
  // The record beside the kind is read from a buffered copy once the text
  // reader is done, so its faults carry no position.
  json_test::expect_text_error<social::Evidence>(
      acknowledged("socialPostPublishAcknowledged", R"(,"capability":"social.post.publish")"), "",
      "missing field `providerId`");
  // A value built in memory may name a visibility by bytes or by its place as
  // the key of a one-key map (never as a bare value), and a member by its
  // bytes or its place; bytes that are not UTF-8 are shown with U+FFFD.
  using json::BufferedValue;
  const auto visibility = [](BufferedValue value) {
    const auto read = json::from_buffered<social::Visibility>(std::move(value));
    return read ? "= " + json::to_json(*read) : read.error().message();
  };
  // Builds the equivalent of {"unlisted":null} with a key that need not be a string. JSON text has
  // only string keys, so byte and number keys need a value built in memory.
  const auto named_by = [](BufferedValue name) {
    std::vector<std::pair<BufferedValue, BufferedValue>> members;
    members.emplace_back(std::move(name), BufferedValue::unit());
    return BufferedValue::mapping(std::move(members));
  };
  EXPECT_EQ(visibility(named_by(json_test::bytes("unlisted"))), R"(= "unlisted")");
  // Places count from zero in declaration order: public 0, unlisted 1, private 2.
  EXPECT_EQ(visibility(named_by(BufferedValue::unsigned_value(2))), R"(= "private")");
  EXPECT_EQ(visibility(json_test::bytes("unlisted")),
            "invalid type: byte array, expected string or map");
  // A 0xFF byte never occurs in valid UTF-8; the message shows EF BF BD, the three bytes of
  // U+FFFD, in its place. In the literal the escape ends at v, which is no hexadecimal digit.
  EXPECT_EQ(visibility(named_by(json_test::bytes("pri\xFFvate"))),
            "unknown variant `pri\xEF\xBF\xBDvate`, expected one of `public`, `unlisted`, "
            "`private`");
  const auto account_of = [](BufferedValue platform_key, BufferedValue id_key) {
    std::vector<std::pair<BufferedValue, BufferedValue>> members;
    members.emplace_back(std::move(platform_key), BufferedValue::string_value("vk"));
    members.emplace_back(std::move(id_key), BufferedValue::string_value("1"));
    const auto read =
        json::from_buffered<social::Account>(BufferedValue::mapping(std::move(members)));
    return read ? "= " + json::to_json(*read) : read.error().message();
  };
  EXPECT_EQ(account_of(json_test::bytes("platform"), BufferedValue::unsigned_value(1)),
            R"(= {"platform":"vk","id":"1"})");
  // Place 0 is platform and 1 is id, as the check above shows, so 2 is the first place outside the
  // record. It is refused rather than skipped, just as this closed record refuses an unknown name.
  EXPECT_EQ(account_of(BufferedValue::unsigned_value(0), BufferedValue::unsigned_value(2)),
            "invalid value: integer `2`, expected field index 0 <= i < 2");
}

// The social resource as the store reads it back through the domain envelope:
// an open entity around a closed account, its provider id under the text rule.
TEST(SocialJsonTest, ObservedEntityReadsThroughTheEnvelope) {
  const auto read = &json_test::read<contracts::ObservedEntity>;
  // members is pasted in without braces and must hold at least one member, because a comma follows
  // the kind. The row with neither key therefore writes its text out in full.
  const auto entity = [](std::string_view kind, const std::string& members) {
    return R"({"kind":")" + std::string(kind) + "\"," + members + "}";
  };
  // provider_id is the text between the quotes, already escaped for JSON: the raw literal wall\n1
  // stands for a name with a line feed in it.
  const auto resource = [&](const std::string& provider_id) {
    return entity("socialResource", R"("account":{"platform":"vk","id":"12345"},"provider_id":")" +
                                        provider_id + "\"");
  };
  const std::string longest(128, 'p');
  constexpr std::string_view kInvalid = "social.invalid_text";
  // Open and closed differ by level. The unknown "extra" beside the account is skipped and absent
  // from the written text, while "name" inside the account is refused. With both members missing,
  // account is the one reported, being first. The length and character rules match those for
  // providerId in the acknowledgement.
  json_test::expect_refusals({
      {"128 characters", read, resource(longest), "= " + resource(longest)},
      {"129 characters", read, resource(longest + "p"), std::string(kInvalid)},
      {"line feed inside", read, resource(R"(wall\n1)"), "= " + resource(R"(wall\n1)")},
      {"carriage return inside", read, resource(R"(wall\r1)"), std::string(kInvalid)},
      {"spaces only", read, resource("   "), std::string(kInvalid)},
      {"leading space", read, resource(" wall"), "= " + resource(" wall")},
      {"unknown key skipped", read,
       entity("socialResource",
              R"("account":{"platform":"vk","id":"12345"},"extra":[],"provider_id":"w")"),
       "= " + resource("w")},
      {"account stays closed", read,
       entity("socialResource",
              R"("account":{"platform":"vk","id":"12345","name":"x"},"provider_id":"w")"),
       "unknown field `name`, expected `platform` or `id`"},
      {"no account, no provider id", read, R"({"kind":"socialResource"})",
       "missing field `account`"},
  });
}

// The acknowledgement projection is open; its provider id keeps the social
// text rule and only its snake_case key.
TEST(SocialJsonTest, AcknowledgementProjectionReads) {
  const auto read = &json_test::read<Projection>;
  const auto acknowledged = [](const std::string& provider_id) {
    return R"({"kind":"socialAcknowledgement","account":{"platform":"vk","id":"12345"},"provider_id":")" +
           provider_id + "\"}";
  };
  const std::string longest(128, 'p');
  constexpr std::string_view kInvalid = "social.invalid_text";
  // Because the record is open, providerId is passed over as an unknown key, and the fault
  // reported is the absent provider_id, not the spelling. A space and a tab alone are blank and
  // refused, though both characters are allowed beside others.
  json_test::expect_refusals({
      {"128 characters", read, acknowledged(longest), "= " + acknowledged(longest)},
      {"129 characters", read, acknowledged(longest + "p"), std::string(kInvalid)},
      {"white space only", read, acknowledged(R"( \t )"), std::string(kInvalid)},
      {"carriage return inside", read, acknowledged(R"(a\rb)"), std::string(kInvalid)},
      {"tab and line feed inside", read, acknowledged(R"(a\tb\nc)"),
       "= " + acknowledged(R"(a\tb\nc)")},
      {"camelCase provider key skipped", read,
       R"({"kind":"socialAcknowledgement","account":{"platform":"vk","id":"12345"},"providerId":"p"})",
       "missing field `provider_id`"},
      {"neither field", read, R"({"kind":"socialAcknowledgement"})", "missing field `account`"},
  });
}

// The publication plan in either form, its identities and string enums.
TEST(SocialJsonTest, PublishPlanForms) {
  const auto read = &json_test::read<Plan>;
  const std::string publish = plan("socialPostPublish", "social.post.publish", "null");
  // Works on a fresh copy and replaces the first occurrence. from must occur in the plan:
  // otherwise find gives npos and replace throws std::out_of_range, which fails the test.
  const auto replaced = [&](std::string_view from, const std::string& to) {
    std::string text = publish;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // kind is not among the eight: it selects the record and is then set aside, so an unknown key is
  // answered with the record's own members.
  const std::string eight =
      "expected one of `operationId`, `planId`, `intentId`, `capability`, `payload`, `risk`, "
      "`confirmation`, `plannedAt`";
  // The array form gives the kind first and then the eight members in the order of the list above.
  // Keys may come in another order, and 12:00:00.120 at +03:00 is written as 09:00:00.120Z. The
  // row without capability and time cuts the text before ,"plannedAt" and closes it again;
  // capability is named because it comes first. A nil planId is read, while a nil operationId or
  // intentId is refused, and operationId must also be in canonical form.
  json_test::expect_refusals({
      {"array form", read,
       R"(["socialPostPublish","11111111-1111-4111-8111-111111111111","22222222-2222-4222-8222-222222222222","33333333-3333-4333-8333-333333333333","social.post.publish",)" +
           payload() + R"(,"externalIrreversible","required","2026-03-01T09:00:00.120Z"])",
       "= " + publish},
      {"keys in another order", read,
       R"({"plannedAt":"2026-03-01T12:00:00.120+03:00","payload":)" + payload() +
           R"(,"kind":"socialPostPublish","confirmation":"required","risk":"externalIrreversible","capability":"social.post.publish","intentId":"33333333-3333-4333-8333-333333333333","planId":"22222222-2222-4222-8222-222222222222","operationId":"11111111-1111-4111-8111-111111111111"})",
       "= " + publish},
      {"neither capability nor time", read,
       replaced(R"("capability":"social.post.publish",)", "")
               .substr(
                   0,
                   replaced(R"("capability":"social.post.publish",)", "").find(R"(,"plannedAt")")) +
           "}",
       "missing field `capability`"},
      {"nil plan", read, replaced("22222222-2222-4222-8222-222222222222", nil),
       "= " + replaced("22222222-2222-4222-8222-222222222222", nil)},
      {"nil operation", read, replaced("11111111-1111-4111-8111-111111111111", nil),
       "nil identity"},
      {"nil intent", read, replaced("33333333-3333-4333-8333-333333333333", nil), "nil identity"},
      {"upper-case operation", read,
       replaced("11111111-1111-4111-8111-111111111111", "11111111-1111-4111-8111-11111111111A"),
       "invalid canonical UUID"},
      {"operation without hyphens", read,
       replaced("11111111-1111-4111-8111-111111111111", "11111111111141118111111111111111"),
       "invalid canonical UUID"},
      {"another plan's key", read, replaced(R"("risk")", R"("link":"x","risk")"),
       "unknown field `link`, " + eight},
      {"risk as a one-key object", read,
       replaced(R"("externalIrreversible")", R"({"externalIrreversible":null})"), "= " + publish},
      {"risk as a number", read, replaced(R"("externalIrreversible")", "4"),
       "invalid type: integer `4`, expected string or map"},
      {"tag in another case", read, replaced("socialPostPublish", "socialPostpublish"),
       "unknown variant `socialPostpublish`, expected one of `socialPostPublish`, "
       "`socialPostUpdate`, `socialCommentReply`, `socialCommentModerate`"},
  });
  // The row names the two paths on which this wording is pinned. A number is not taken as a place
  // in the list of kinds, so 0 does not stand for socialPostPublish.
  json_test::expect_refusals({{"numeric tag", read, replaced(R"("socialPostPublish")", "0"),
                               "invalid type: integer `0`, expected variant identifier"}},
                             {Path::Text, Path::Value});
}

// Publication payloads and plans as the store reads them: characters counted
// not bytes, the key lists of the plan and its payload, and one kind text
// read by each reader against its own keys.
TEST(SocialJsonTest, StoredPayloadsAndPlanKeys) {
  const auto payload_read = &json_test::read<Payload>;
  const auto plan_read = &json_test::read<Plan>;
  const auto effect_read = &json_test::read<Effect>;
  const auto intent_read = &json_test::read<Intent>;
  // Replaces the first occurrence in a fresh payload(). from has to match the text of payload()
  // exactly, so a change to its title or body must be repeated in the rows below.
  const auto with = [](std::string_view from, const std::string& to) {
    std::string text = payload();
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // 100 letters take 200 bytes, and 4000 in the next line take 8000, so the accepted rows hold
  // only if characters are counted.
  const std::string title_100 = json_test::quoted_repeat("ж", 100);
  const std::string body_4000 = json_test::quoted_repeat("ж", 4000);
  const std::string update = plan("socialPostUpdate", "social.post.update", R"("post_17")");
  // The last three rows give one text, {"kind":"socialPostUpdate"}, to three readers. Each names
  // the first member of its own record: payload for an effect, intentId for an intent, operationId
  // for a plan. The note key is tried at the front of a payload and at the end of a plan, so its
  // position does not decide the refusal.
  json_test::expect_refusals({
      {"a title of 100 Cyrillic letters", payload_read, with(R"("Анонс")", title_100),
       "= " + with(R"("Анонс")", title_100)},
      {"a title of 101 Cyrillic letters", payload_read,
       with(R"("Анонс")", json_test::quoted_repeat("ж", 101)), "social.invalid_text"},
      {"a title after blanks", payload_read, with(R"("Анонс")", R"("  Анонс")"),
       "= " + with(R"("Анонс")", R"("  Анонс")")},
      {"a body of 4000 Cyrillic letters", payload_read,
       with(R"("Новый выпуск\nуже вышел")", body_4000),
       "= " + with(R"("Новый выпуск\nуже вышел")", body_4000)},
      {"a body of 4001 Cyrillic letters", payload_read,
       with(R"("Новый выпуск\nуже вышел")", json_test::quoted_repeat("ж", 4001)),
       "social.invalid_text"},
      {"a body with a carriage return", payload_read,
       with(R"("Новый выпуск\nуже вышел")", R"("a\rb")"), "social.invalid_text"},
      {"a payload with a further key", payload_read,
       with(R"({"publication")", R"({"note":1,"publication")"),
       "unknown field `note`, expected one of `publication`, `target`, `connectionRevision`, "
       "`schedule`, `media`"},
      {"an update plan", plan_read, update, "= " + update},
      {"an update plan with a further key", plan_read,
       update.substr(0, update.size() - 1) + R"(,"note":1})",
       "unknown field `note`, expected one of `operationId`, `planId`, `intentId`, `capability`, "
       "`payload`, `risk`, `confirmation`, `plannedAt`"},
      {"an update effect of no keys", effect_read, R"({"kind":"socialPostUpdate"})",
       "missing field `payload`"},
      {"an update intent of no keys", intent_read, R"({"kind":"socialPostUpdate"})",
       "missing field `intentId`"},
      {"an update plan of no keys", plan_read, R"({"kind":"socialPostUpdate"})",
       "missing field `operationId`"},
  });
}

// Every social plan and value record refuses a key outside its list, and
// names its keys in declaration order.
TEST(SocialJsonTest, RecordKeyLists) {
  // A row gives a name, the reader and the keys in declaration order, so a member that is added or
  // moved has to be entered here too. The plan row also gives a kind, because the kind chooses
  // which plan record is read; the same eight keys are spelled out for publishing in
  // PublishPlanForms.
  json_test::expect_key_lists({
      {"UpdatePlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "payload", "risk", "confirmation",
        "plannedAt"},
       "socialPostUpdate"},
      {"Payload",
       &json_test::read<Payload>,
       {"publication", "target", "connectionRevision", "schedule", "media"}},
      {"Publication",
       &json_test::read<Publication>,
       {"account", "title", "body", "visibility", "revision"}},
      {"Account", &json_test::read<Account>, {"platform", "id"}},
      {"PublicationWindow", &json_test::read<PublicationWindow>, {"notBefore", "expiresAt"}},
      {"Snapshot",
       &json_test::read<Snapshot>,
       {"account", "resource", "from", "until", "capturedAt", "reading", "scope", "values"}},
      {"MetricValue", &json_test::read<MetricValue>, {"metric", "value"}},
  });
}

}  // namespace
}  // namespace kova::contracts::social
