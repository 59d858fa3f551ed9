// The social platform clients against loopback HTTPS fakes of the three
// APIs: the request bytes of each action, the refusals made before
// sending, the exchange's failure kinds, the acknowledgement, comment and
// counter readers, and media publishing.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/integrations/social.h"

namespace social_test {

namespace social = kova::integrations::social;
namespace cs = kova::contracts::social;
using kova::http::testing::LoopbackServer;
using kova::http::testing::ScriptedAnswer;
using kova::json::JsonValue;
using social::SocialError;

// One TLS server stands in for each host the tests reach, and the endpoints are wired so that the
// clients under test connect to it. Every test, and usually every case, builds its own instance,
// so the list of received requests starts empty and the counts checked afterwards belong to that
// case alone.
struct Fake {
  LoopbackServer server{LoopbackServer::Tls{{"localhost", "upload.vk.com", "youtube.test", "api.test"}}};
  social::Endpoints endpoints;
  Fake() {
    // The three APIs share one host, so a request shows its platform by path, headers and body
    // rather than by host name.
    const std::string base = "https://api.test";
    endpoints.youtube = base;
    endpoints.telegram = base;
    endpoints.vk = base;
    endpoints.seams.extra_trust_anchor_pem =
        kova::http::testing::TestCa::shared().certificate_pem();
    // The https addresses in the tests carry no port, so this map leads each name to the fake's
    // real port. A new host needs an entry here, one in the resolver table below and a name in the
    // server's certificate list.
    endpoints.seams.loopback_ports = {{"upload.vk.com", server.port()},
                                      {"youtube.test", server.port()},
                                      {"api.test", server.port()}};
    // The names resolve to a public address and not to a loopback one; the port map above is what
    // ties them to the local server.
    endpoints.seams.resolver = std::make_shared<kova::http::testing::TableResolver>(
        std::map<std::string, std::vector<std::string>>{{"upload.vk.com", {"93.184.216.34"}},
                                                        {"youtube.test", {"93.184.216.34"}},
                                                        {"api.test", {"93.184.216.34"}}});
  }
  // Queues one answer. Answers are handed out in the order they were queued, one to a request, so
  // a test of a multi-step flow calls this once for each expected request before it starts the
  // action.
  void json(std::string body, std::uint16_t status = 200) {
    server.answer({.status = status,
                   .headers = {{"Content-Type", "application/json"}},
                   .body = std::move(body)});
  }
};

// Title, body and target must be values their types accept, because the results of try_new are
// dereferenced without a check. The connection revision is new on each call, so two payloads built
// from the same arguments are not equal. Media stays empty here; media_effect fills it in
// afterwards.
cs::Payload payload(cs::Platform platform, std::string account, std::string title,
                    std::string body, std::optional<std::string> target = std::nullopt,
                    cs::Visibility visibility = cs::Visibility::Public) {
  return cs::Payload{
      .publication = {.account = {platform, std::move(account)},
                      .title = *cs::Title::try_new(std::move(title)),
                      .body = *cs::Body::try_new(std::move(body)),
                      .visibility = visibility,
                      .revision = 1},
      .target = target ? std::optional(*cs::SocialText::try_new(*target)) : std::nullopt,
      .connection_revision = kova::contracts::Uuid::new_v4(),
      .schedule = std::nullopt,
      .media = std::nullopt};
}

// The number is the action: 0 publishes, 1 updates, 2 replies, and any other value moderates. The
// case tables below use these numbers.
cs::Effect effect_of(int kind, cs::Payload p) {
  switch (kind) {
    case 0:
      return {cs::PublishEffect{std::move(p)}};
    case 1:
      return {cs::UpdateEffect{std::move(p)}};
    case 2:
      return {cs::ReplyEffect{std::move(p)}};
    default:
      return {cs::ModerateEffect{std::move(p)}};
  }
}

// The colon in the default token makes encoding visible: it stays as it is in a Telegram path
// (/bot123:AbC_d-e/) and becomes %3A in a VK form body. The token must pass try_new, whose result
// is dereferenced unchecked.
social::Credential credential(std::string token = "123:AbC_d-e") {
  return *social::Credential::try_new(std::move(token));
}

// A token of 4096 bytes is accepted and one of 4097 is not. Empty tokens, blanks, control
// characters, DEL and the non-breaking space, which is not ASCII, are refused too. The failure
// message prints the size because several of these values would be unreadable in a log.
TEST(SocialCredential, TokenRule) {
  EXPECT_TRUE(social::Credential::try_new(std::string(4096, 'a')).has_value());
  for (const std::string& bad : {std::string(4097, 'a'), std::string(), std::string("a b"),
                                std::string("a\tb"), std::string("a\nb"), std::string("a\u00A0b"),
                                std::string("a\x7F")}) {
    EXPECT_EQ(social::Credential::try_new(bad).error(), SocialError::Invalid) << bad.size();
  }
}

// What each text action sends: method, path, content type and body bytes.
TEST(SocialExecute, RequestBytesByPlatformAndKind) {
  struct Case {
    cs::Platform platform;
    int kind;
    // An empty target means that the payload gets none. The last field, id, is the identifier that
    // execute must return.
    std::string account, target, answer, path, body, id;
  };
  // Bodies are compared byte for byte, so field order counts. Publishing and editing join title
  // and body with a blank line, while a reply sends the body alone. A VK reply target holds two
  // numbers: "15_7" becomes post_id=15 and reply_to_comment=7. Where the answer carries no
  // identifier, as with the plain true or 1 for an edit or a deletion, the returned id is the
  // target itself.
  const std::vector<Case> cases{
      {cs::Platform::Telegram, 0, "-1001", "", R"({"ok":true,"result":{"chat":{"id":-1001},"message_id":7}})",
       "/bot123:AbC_d-e/sendMessage", R"({"chat_id":"-1001","text":"Заголовок\n\nТекст"})", "7"},
      {cs::Platform::Telegram, 1, "-1001", "-5", R"({"ok":true,"result":{"chat":{"id":-1001},"message_id":-5}})",
       "/bot123:AbC_d-e/editMessageText",
       R"({"chat_id":"-1001","message_id":-5,"text":"Заголовок\n\nТекст"})", "-5"},
      {cs::Platform::Telegram, 2, "-1001", "9", R"({"ok":true,"result":{"chat":{"id":-1001},"message_id":10}})",
       "/bot123:AbC_d-e/sendMessage",
       R"({"chat_id":"-1001","reply_parameters":{"allow_sending_without_reply":true,"message_id":9},"text":"Текст"})",
       "10"},
      {cs::Platform::Telegram, 3, "-1001", "9", R"({"ok":true,"result":true})",
       "/bot123:AbC_d-e/deleteMessage", R"({"chat_id":"-1001","message_id":9})", "9"},
      {cs::Platform::Vk, 0, "-123", "", R"({"response":{"post_id":42}})", "/method/wall.post",
       "access_token=123%3AAbC_d-e&v=5.199&owner_id=-123&message=Zag%0A%0AT+x", "42"},
      {cs::Platform::Vk, 1, "-123", "42", R"({"response":1})", "/method/wall.edit",
       "access_token=123%3AAbC_d-e&v=5.199&owner_id=-123&post_id=42&message=Zag%0A%0AT+x", "42"},
      {cs::Platform::Vk, 2, "77", "15_7", R"({"response":{"comment_id":8}})",
       "/method/wall.createComment",
       "access_token=123%3AAbC_d-e&v=5.199&owner_id=77&post_id=15&reply_to_comment=7&message=T+x",
       "8"},
      {cs::Platform::Vk, 3, "77", "8", R"({"response":1})", "/method/wall.deleteComment",
       "access_token=123%3AAbC_d-e&v=5.199&owner_id=77&comment_id=8", "8"},
  };
  for (const Case& c : cases) {
    Fake fake;
    fake.json(c.answer);
    const bool vk = c.platform == cs::Platform::Vk;
    // VK gets short ASCII text so that the form encoding can be read in the table: "Zag", a blank
    // line and "T x" become Zag%0A%0AT+x, with the space turned into a plus. Telegram gets
    // Cyrillic, which must reach the JSON unescaped.
    auto p = payload(c.platform, c.account, vk ? "Zag" : "Заголовок", vk ? "T x" : "Текст",
                     c.target.empty() ? std::nullopt : std::optional(c.target));
    auto id = social::execute(effect_of(c.kind, std::move(p)), credential(), fake.endpoints);
    ASSERT_TRUE(id.has_value()) << c.path << " " << static_cast<int>(id.error());
    EXPECT_EQ(*id, c.id);
    const auto requests = fake.server.requests();
    ASSERT_EQ(requests.size(), 1U) << c.path;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, c.path);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("content-type"),
              vk ? "application/x-www-form-urlencoded" : "application/json");
    // Neither platform takes the token from a header: Telegram has it in the path and VK in the
    // form field access_token. YouTube is the one that uses a bearer header, as the next test
    // shows.
    EXPECT_FALSE(requests[0].header("authorization").has_value());
  }
}

TEST(SocialExecute, YoutubeReplyChecksTheChannelFirst) {
  Fake fake;
  // The account's channel is deliberately second in the list, so a check that looks at the first
  // item alone would fail here. The second queued answer is the one for the comment itself.
  fake.json(R"({"items":[{"id":"UCother"},{"id":"UCmine"}]})");
  fake.json(R"({"id":"Ugz-reply"})");
  auto id = social::execute(
      effect_of(2, payload(cs::Platform::YouTube, "UCmine", "t", "Спасибо", "Ugz-parent")),
      credential("ya29.token"), fake.endpoints);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "Ugz-reply");
  const auto requests = fake.server.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/youtube/v3/channels?part=id&mine=true");
  EXPECT_EQ(requests[1].target, "/youtube/v3/comments?part=snippet");
  EXPECT_EQ(requests[1].body, R"({"snippet":{"parentId":"Ugz-parent","textOriginal":"Спасибо"}})");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer ya29.token");

  // Here the token's channels do not include the payload's account. The single request counted at
  // the end is the channel lookup, which proves that no comment was posted under another channel.
  Fake other;
  other.json(R"({"items":[{"id":"UCother"}]})");
  EXPECT_EQ(social::execute(
                effect_of(2, payload(cs::Platform::YouTube, "UCmine", "t", "b", "Ugz-parent")),
                credential(), other.endpoints)
                .error(),
            SocialError::Rejected);
  EXPECT_EQ(other.server.requests().size(), 1U);
}

// Every refusal decided before sending leaves the fake without a request.
TEST(SocialExecute, RefusalsBeforeSending) {
  struct Case {
    const char* name;
    cs::Effect effect;
    std::string token;
    SocialError error;
  };
  // The two helpers fix account and title, so each case differs from an acceptable request in the
  // one thing its name mentions.
  auto tg = [](int kind, std::string body, std::optional<std::string> target = std::nullopt,
               cs::Visibility v = cs::Visibility::Public) {
    return effect_of(kind, payload(cs::Platform::Telegram, "-1001", "t", std::move(body),
                                   std::move(target), v));
  };
  auto vk = [](int kind, std::string target, std::string account = "77") {
    return effect_of(kind, payload(cs::Platform::Vk, std::move(account), "t", "b", target));
  };
  std::vector<Case> cases;
  // A YouTube publish without a file has nothing to send through execute; videos go through
  // publish_media instead.
  cases.push_back({"youtube publish", effect_of(0, payload(cs::Platform::YouTube, "UC", "t", "b")),
                   "tok", SocialError::Invalid});
  cases.push_back({"youtube moderate",
                   effect_of(3, payload(cs::Platform::YouTube, "UC", "t", "b", "c")), "tok",
                   SocialError::Invalid});
  // The credential type itself accepts a slash and a percent sign, otherwise building the case
  // would already fail. Telegram has to refuse them because the token becomes part of the URL
  // path, where both characters have a meaning.
  cases.push_back({"telegram token slash", tg(0, "b"), "12/3", SocialError::Invalid});
  cases.push_back({"telegram token percent", tg(0, "b"), "12%3", SocialError::Invalid});
  // The whole target must be a number; "12a" is not read as 12, which would edit some other
  // message.
  cases.push_back({"telegram update 12a", tg(1, "b", "12a"), "tok", SocialError::Invalid});
  cases.push_back({"telegram private", tg(0, "b", std::nullopt, cs::Visibility::Private), "tok",
                   SocialError::Invalid});
  // A VK reply needs a post and a comment, each a positive number, joined by one underscore. The
  // four cases break this in turn: no comment part, post zero, an empty comment part, and a third
  // part.
  cases.push_back({"vk reply 15", vk(2, "15"), "tok", SocialError::Invalid});
  cases.push_back({"vk reply 0_7", vk(2, "0_7"), "tok", SocialError::Invalid});
  cases.push_back({"vk reply 15_", vk(2, "15_"), "tok", SocialError::Invalid});
  cases.push_back({"vk reply 15_7_1", vk(2, "15_7_1"), "tok", SocialError::Invalid});
  cases.push_back({"instagram", effect_of(0, payload(cs::Platform::Instagram, "me", "t", "b")),
                   "tok", SocialError::Invalid});
  for (const Case& c : cases) {
    Fake fake;
    EXPECT_EQ(social::execute(c.effect, credential(c.token), fake.endpoints).error(), c.error)
        << c.name;
    EXPECT_TRUE(fake.server.requests().empty()) << c.name;
  }
}

// The failure kinds of one exchange, for a write and for a read.
TEST(SocialExchange, FailureKinds) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    // The expected error when the exchange is run as a write and as a read. An empty value means
    // that the exchange must succeed.
    std::optional<SocialError> write, read;
  };
  // The quotes count towards the limit: 65534 letters and two quotes make 65536 bytes, the largest
  // answer accepted, and one more letter makes 65537. Both strings are valid JSON, so size alone
  // decides.
  const std::string exact = "\"" + std::string(65534, 'a') + "\"";
  const std::string over = "\"" + std::string(65535, 'a') + "\"";
  // A write is Uncertain whenever the platform may already have acted: on 500 and 408, and on an
  // answer that is too long, unreadable or cut short. Retrying such a write blindly could post
  // twice. A read changes nothing, so the same failures get a more exact kind. A 404 is a plain
  // refusal in both directions.
  const std::vector<Case> cases{
      {"500", {.status = 500, .body = "{}"}, SocialError::Uncertain, SocialError::NotDelivered},
      {"404", {.status = 404, .body = "{}"}, SocialError::Rejected, SocialError::Rejected},
      {"408", {.status = 408, .body = "{}"}, SocialError::Uncertain, SocialError::Rejected},
      {"65536 bytes", {.status = 200, .body = exact}, std::nullopt, std::nullopt},
      {"65537 bytes", {.status = 200, .body = over}, SocialError::Uncertain, SocialError::TooLarge},
      {"not json", {.status = 200, .body = "<html>"}, SocialError::Uncertain, SocialError::Invalid},
      {"broken off", {.status = 200, .body = R"({"ok":true})", .fault = ScriptedAnswer::Fault::CloseEarly},
       SocialError::Uncertain, SocialError::NotDelivered},
  };
  for (const Case& c : cases) {
    for (const bool write : {true, false}) {
      // Each direction gets its own server, since a queued answer is used up by the request it
      // serves.
      Fake fake;
      fake.server.answer(c.answer);
      auto request = social::json_request(fake.server.url("/x"), JsonValue::object({}), false);
      ASSERT_TRUE(request.has_value());
      auto answer = kova::http::run_blocking(
          [&](kova::http::Runtime& runtime) {
            return social::social_exchange(runtime, *request, "t", write, fake.endpoints);
          },
          SocialError::NotDelivered);
      const auto& expected = write ? c.write : c.read;
      if (expected) {
        EXPECT_EQ(answer.error(), *expected) << c.name << " write=" << write;
      } else {
        EXPECT_TRUE(answer.has_value()) << c.name << " write=" << write;
      }
    }
  }
  // A write to a port where nothing listens never reached a platform.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system for a free one. getsockname
  // reads back the number chosen, and closing the socket leaves that port without a listener.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int closed_port = ntohs(address.sin_port);
  ::close(fd);
  auto request = social::json_request("https://localhost:" + std::to_string(closed_port) + "/x",
                                      JsonValue::object({}), false);
  // The fallback error passed to run_blocking is Uncertain, unlike the expected one, so
  // NotDelivered has to come from the exchange. A refused connection is the case where even a
  // write is known not to have happened.
  auto answer = kova::http::run_blocking(
      [&](kova::http::Runtime& runtime) {
        return social::social_exchange(runtime, *request, "t", true, Fake{}.endpoints);
      },
      SocialError::Uncertain);
  EXPECT_EQ(answer.error(), SocialError::NotDelivered);
}

// These cases call the reader directly with parsed JSON, so no server is involved. They settle
// which answers count as proof that an action was done, which as proof that it was not, and which
// leave it open.
TEST(SocialAcknowledgement, Table) {
  struct Case {
    cs::Platform platform;
    int kind;
    std::string answer;
    std::expected<std::string, SocialError> id;
  };
  // Short forms for the table; both convert to the expected type of the id field.
  const auto U = std::unexpected(SocialError::Uncertain);
  const auto R = std::unexpected(SocialError::Rejected);
  // Telegram's error code decides: 403 is a refusal, while 408, 502 or no code at all leave the
  // result open. A message in chat -1002 does not confirm a post to -1001. A bare true confirms a
  // deletion but not a publish, which needs an id; VK's bare 1 likewise confirms an edit only. The
  // post_id 18446744073709551615 does not fit a signed 64-bit number, so the reader goes on to
  // comment_id 5. A YouTube id must be a string of at most 128 characters.
  const std::vector<Case> cases{
      {cs::Platform::Telegram, 0, R"({"ok":false,"error_code":403})", R},
      {cs::Platform::Telegram, 0, R"({"ok":false,"error_code":408})", U},
      {cs::Platform::Telegram, 0, R"({"ok":false,"error_code":502})", U},
      {cs::Platform::Telegram, 0, R"({"ok":false})", U},
      {cs::Platform::Telegram, 0, R"({"ok":true})", U},
      {cs::Platform::Telegram, 0, R"({"ok":true,"result":{"chat":{"id":-1002},"message_id":3}})", U},
      {cs::Platform::Telegram, 3, R"({"ok":true,"result":true})", "9"},
      {cs::Platform::Telegram, 0, R"({"ok":true,"result":true})", U},
      {cs::Platform::Vk, 0, R"({"error":{"error_code":1}})", U},
      {cs::Platform::Vk, 0, R"({"error":{"error_code":10}})", U},
      {cs::Platform::Vk, 0, R"({"error":{"error_code":15}})", R},
      {cs::Platform::Vk, 1, R"({"response":1})", "9"},
      {cs::Platform::Vk, 0, R"({"response":1})", U},
      {cs::Platform::Vk, 0, R"({"response":{"post_id":42}})", "42"},
      {cs::Platform::Vk, 0, R"({"response":{"post_id":18446744073709551615,"comment_id":5}})", "5"},
      {cs::Platform::YouTube, 2, R"({"id":12})", U},
      {cs::Platform::YouTube, 2, R"({"id":")" + std::string(129, 'a') + R"("})", U},
      {cs::Platform::YouTube, 2, R"({"id":")" + std::string(128, 'a') + R"("})",
       std::string(128, 'a')},
  };
  for (const Case& c : cases) {
    // For Telegram the account must equal the chat id in the answers, or the successful rows would
    // turn Uncertain.
    const std::string account = c.platform == cs::Platform::YouTube ? "UC" : "-1001";
    // Every effect has the target "9", which is why 9 is the expected id in the rows whose answer
    // has none.
    const auto effect = effect_of(c.kind, payload(c.platform, account, "t", "b", "9"));
    EXPECT_EQ(social::acknowledgement(effect, *kova::json::parse_json(c.answer)), c.id)
        << c.answer;
  }
}

TEST(SocialCounters, ReadersAndRequests) {
  const cs::Account youtube{cs::Platform::YouTube, "UCmine"};
  const cs::Account vk{cs::Platform::Vk, "-123"};
  const cs::Account telegram{cs::Platform::Telegram, "-1001"};
  {
    Fake fake;
    // The counts arrive as strings, and one with a plus sign is still read, "+3" as 3. The missing
    // like count must come back as an empty value and not as 0, so that unknown is never shown as
    // zero.
    fake.json(R"({"items":[{"id":"vid-1","snippet":{"channelId":"UCmine"},)"
              R"("statistics":{"viewCount":"10","commentCount":"+3"}}]})");
    auto values = social::counters(youtube, "vid-1", credential(), fake.endpoints);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(*values, (std::vector<cs::MetricValue>{{cs::Metric::Views, 10},
                                                     {cs::Metric::Likes, std::nullopt},
                                                     {cs::Metric::Comments, 3}}));
    EXPECT_EQ(fake.server.requests().at(0).target,
              "/youtube/v3/videos?part=snippet%2Cstatistics&id=vid-1");
  }
  {
    Fake fake;
    // The resource is passed below as "0042" while the answer says 42. The number is parsed first,
    // so the request names the post -123_42 without the leading zeros.
    fake.json(R"({"response":[{"id":42,"owner_id":-123,"views":{"count":5},"reposts":{"count":1}}]})");
    auto values = social::counters(vk, "0042", credential(), fake.endpoints);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->at(0), (cs::MetricValue{cs::Metric::Views, 5}));
    // The values are read by position, so the order in which the VK reader lists its metrics is
    // part of what is checked: views first, shares fourth.
    EXPECT_EQ(values->at(3), (cs::MetricValue{cs::Metric::Shares, 1}));
    EXPECT_EQ(fake.server.requests().at(0).body,
              "access_token=123%3AAbC_d-e&v=5.199&posts=-123_42");
  }
  {
    Fake fake;
    // Telegram's result is a bare number, the subscriber count of the whole chat. The resource is
    // therefore the word "channel", and the chat id comes from the account.
    fake.json(R"({"ok":true,"result":250})");
    auto values = social::counters(telegram, "channel", credential(), fake.endpoints);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(*values, (std::vector<cs::MetricValue>{{cs::Metric::Subscribers, 250}}));
    EXPECT_EQ(fake.server.requests().at(0).body, R"({"chat_id":"-1001"})");
  }
  // The video id matches but its channel is not the account's, so the reader refuses to report
  // another channel's numbers.
  EXPECT_EQ(social::read_youtube_counters(
                youtube, "vid-1",
                *kova::json::parse_json(R"({"items":[{"id":"vid-1","snippet":{"channelId":"UCx"}}]})"))
                .error(),
            SocialError::Rejected);
  // The response must be a list; an object in its place is a malformed answer and not an empty
  // result.
  EXPECT_EQ(social::read_vk_counters(vk, 42, *kova::json::parse_json(R"({"response":{}})")).error(),
            SocialError::Invalid);
  // Resource ids that are too long or hold a blank, a dot or a slash are refused before any
  // request is made. The same strings are tried on YouTube counters and on VK comments, where they
  // are not numbers either.
  for (const std::string& resource : {std::string(129, 'a'), std::string("a b"), std::string("a.b"),
                                     std::string("a/b")}) {
    Fake fake;
    EXPECT_EQ(social::counters(youtube, resource, credential(), fake.endpoints).error(),
              SocialError::Invalid);
    EXPECT_EQ(social::comments::comments(vk, resource, credential(), fake.endpoints).error(),
              SocialError::Invalid);
    EXPECT_TRUE(fake.server.requests().empty());
  }
  // "chan" shows that the Telegram resource must match the word in full. Comments fail with a
  // different kind, Unsupported, because there the resource is right and the platform offers
  // nothing to read.
  Fake fake;
  EXPECT_EQ(social::counters(telegram, "chan", credential(), fake.endpoints).error(),
            SocialError::Invalid);
  EXPECT_EQ(social::comments::comments(telegram, "channel", credential(), fake.endpoints).error(),
            SocialError::Unsupported);
  EXPECT_TRUE(fake.server.requests().empty());
}

TEST(SocialComments, Reader) {
  const cs::Account youtube{cs::Platform::YouTube, "UCmine"};
  const cs::Account vk{cs::Platform::Vk, "-123"};
  // The capture time falls in January 2027. The default comment date of 2026 lies before it, and
  // the 2030 date used further down lies after it.
  const auto captured = *kova::contracts::Timestamp::from_parts(1'800'000'000, 0);
  // The text is pasted into the JSON unescaped, so callers must write escapes themselves: "a\\rb"
  // in C++ puts the escape \r into the JSON, and the parser turns it into a carriage return.
  auto thread = [](std::string id, std::string text, bool author = true,
                   std::string when = "2026-01-01T00:00:00Z", std::string channel = "UCmine") {
    return R"({"snippet":{"channelId":")" + channel + R"(","videoId":"vid","topLevelComment":{"id":")" +
           id + R"(","snippet":{"publishedAt":")" + when + R"(","textDisplay":")" + text + "\"" +
           (author ? R"(,"authorDisplayName":"Аня")" : "") + "}}}}";
  };
  auto yt = [&](std::vector<std::string> items, bool more = false) {
    std::string out = R"({"items":[)";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    out += "]";
    // A token for the next page, whatever its value, is what tells the reader that more comments
    // exist.
    if (more) out += R"(,"nextPageToken":"x")";
    return *kova::json::parse_json(out + "}");
  };
  // Blank text and a missing author name do not fail the read. Both are replaced by a dash, so one
  // incomplete comment does not cost the whole page.
  auto read = social::comments::read_comments(youtube, "vid", captured,
                                              yt({thread("c1", " "), thread("c2", "hi", false)}, true));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->items.at(0).body, "—");
  EXPECT_EQ(read->items.at(1).author, "—");
  EXPECT_TRUE(read->has_more);
  // A carriage return inside the text fails the whole read, and the kind reported for it is
  // TooLarge.
  EXPECT_EQ(social::comments::read_comments(youtube, "vid", captured,
                                            yt({thread("c1", "a\\rb")}))
                .error(),
            SocialError::TooLarge);
  EXPECT_EQ(social::comments::read_comments(youtube, "vid", captured,
                                            yt({thread("c1", "a", true, "2026-01-01T00:00:00Z", "UCx")}))
                .error(),
            SocialError::Rejected);
  // Two comments with the same id make the answer invalid; neither one is dropped in favour of the
  // other.
  EXPECT_EQ(social::comments::read_comments(youtube, "vid", captured,
                                            yt({thread("c1", "a"), thread("c1", "b")}))
                .error(),
            SocialError::Invalid);
  // A comment cannot have been published after the moment it was captured, so the later date is
  // refused.
  EXPECT_EQ(social::comments::read_comments(youtube, "vid", captured,
                                            yt({thread("c1", "a", true, "2030-01-01T00:00:00Z")}))
                .error(),
            SocialError::Invalid);
  // Twenty-six distinct ids, so that the number of comments, and not a duplicate, causes the
  // refusal. The list is refused as a whole and not cut to fit.
  std::vector<std::string> many;
  for (int i = 0; i < 26; ++i) many.push_back(thread("c" + std::to_string(i), "a"));
  EXPECT_EQ(social::comments::read_comments(youtube, "vid", captured, yt(many)).error(),
            SocialError::TooLarge);
  // The answer is a valid empty list, which leaves the 129-character resource as the one thing
  // wrong.
  EXPECT_EQ(social::comments::read_comments(youtube, std::string(129, 'a'), captured, yt({}))
                .error(),
            SocialError::Invalid);

  // VK gives a numeric sender instead of a name, so the author is that number as text with its
  // sign kept, "-9". Empty text becomes a dash as on YouTube. The count of 2 equals the items
  // received, so has_more is false.
  auto vk_answer = *kova::json::parse_json(
      R"({"response":{"count":2,"items":[{"id":5,"date":1700000000,"text":"","from_id":-9},)"
      R"({"id":4,"date":1700000000,"text":"ok","from_id":3}]}})");
  auto vk_read = social::comments::read_comments(vk, "42", captured, vk_answer);
  ASSERT_TRUE(vk_read.has_value());
  EXPECT_EQ(vk_read->items.at(0).body, "—");
  EXPECT_EQ(vk_read->items.at(0).author, "-9");
  EXPECT_FALSE(vk_read->has_more);
  // The item lacks from_id and the response lacks count. Here the read fails, unlike the YouTube
  // case above, where a missing author is filled in.
  EXPECT_EQ(social::comments::read_comments(
                vk, "42", captured,
                *kova::json::parse_json(R"({"response":{"items":[{"id":5,"date":1,"text":"a"}]}})"))
                .error(),
            SocialError::Invalid);
}

// The size is what the payload claims and not something measured here, so a test can make it
// differ from the bytes it hands to publish_media.
cs::Effect media_effect(cs::Platform platform, std::string account, std::string path,
                        std::uint64_t size, std::string title = "t", std::string body = "b",
                        cs::Visibility visibility = cs::Visibility::Public) {
  auto p = payload(platform, std::move(account), std::move(title), std::move(body), std::nullopt,
                   visibility);
  // The hash is the same for every file and does not depend on its bytes. The multipart boundary
  // is derived from it, which makes the request bytes predictable.
  p.media = kova::contracts::content::MediaFile{
      .path = *kova::contracts::machine::FilePath::try_new(std::move(path)),
      .fingerprint = {.size_bytes = size, .modified_ms = 1, .content_hash = std::string(64, 'a')}};
  return {cs::PublishEffect{std::move(p)}};
}

// The word "kova" followed by the content hash set in media_effect; the two must change together.
const std::string kBoundary = "kova" + std::string(64, 'a');

// Line breaks inside a value pass through unchanged, while the structure around it uses CRLF. The
// file is named "media" plus the extension passed in, so the user's own file name is not sent. The
// last boundary has two extra dashes, which end the body.
TEST(SocialMedia, MultipartBytes) {
  EXPECT_EQ(social::media::multipart({{"chat_id", "-1"}, {"caption", "a\n\nb"}}, "photo",
                                     "image/jpeg", "jpeg", "XYZ", "B"),
            "--B\r\nContent-Disposition: form-data; name=\"chat_id\"\r\n\r\n-1\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\na\n\nb\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"media.jpeg\"\r\n"
            "Content-Type: image/jpeg\r\n\r\nXYZ\r\n--B--\r\n");
}

TEST(SocialMedia, UploadDestination) {
  // The address must be https on port 443, written or implied, without user info or fragment. The
  // host must be one of the platform's domains or end in a dot and that domain. "evilvk.com"
  // catches a suffix test without the dot, and "vk.com.evil.net" catches a test that looks at the
  // start of the host.
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://pu.vk.com/c1/upload.php?act=do", true},
      {"https://vk.com/x", true},
      {"https://upload.userapi.com:443/x", true},
      {"http://pu.vk.com/x", false},
      {"https://pu.vk.com:8443/x", false},
      {"https://pu.vk.com/x#f", false},
      {"https://u:p@pu.vk.com/x", false},
      {"https://evilvk.com/x", false},
      {"https://vk.com.evil.net/x", false},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(social::media::upload_destination(text).has_value(), ok) << text;
  }
}

TEST(SocialMedia, RefusalsAndTelegramLimits) {
  // One server serves all the refusals here, and no answer is queued until they are done. The
  // check for an empty request list therefore covers every call above it.
  Fake fake;
  const auto c = credential();
  // The payload claims 4 bytes but 3 are handed over; a size that does not match is refused as
  // TooLarge.
  EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Telegram, "-1", "/m/a.jpg", 4),
                                         c, "abc", fake.endpoints)
                .error(),
            SocialError::TooLarge);
  // A name that is nothing but ".mp4" has no extension, so the file type stays unknown.
  EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Telegram, "-1", "/m/.mp4", 3),
                                         c, "abc", fake.endpoints)
                .error(),
            SocialError::Unsupported);
  EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Telegram, "-1", "/m/a.mov", 3),
                                         c, "abc", fake.endpoints)
                .error(),
            SocialError::Unsupported);
  // Content that holds the boundary would end its own part early and let the rest be read as
  // further parts. The declared size is correct here, so the boundary is what causes the refusal.
  // The same is tried below with the boundary in the title.
  const std::string inside = "x" + kBoundary;
  EXPECT_EQ(social::media::publish_media(
                media_effect(cs::Platform::Telegram, "-1", "/m/a.jpg", inside.size()), c, inside,
                fake.endpoints)
                .error(),
            SocialError::Invalid);
  // A YouTube photo is refused by the payload's own rule first.
  EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::YouTube, "UC", "/m/a.png", 3),
                                         c, "abc", fake.endpoints)
                .error(),
            SocialError::Invalid);
  EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Vk, "abc", "/m/a.png", 3), c,
                                         "abc", fake.endpoints)
                .error(),
            SocialError::Invalid);
  EXPECT_EQ(social::media::publish_media(
                media_effect(cs::Platform::Telegram, "-1", "/m/a.jpg", 3, "x" + kBoundary), c,
                "abc", fake.endpoints)
                .error(),
            SocialError::Invalid);
  // One byte over 10 MiB (10 x 1024 x 1024 = 10485760).
  const std::string photo_over(10'485'761, 'p');
  EXPECT_EQ(social::media::publish_media(
                media_effect(cs::Platform::Telegram, "-1", "/m/a.JPEG", photo_over.size()), c,
                photo_over, fake.endpoints)
                .error(),
            SocialError::TooLarge);
  // The caption is title, two line breaks and body: 100 + 2 + 923 = 1025 characters, one too many.
  // The letter takes two bytes in UTF-8, so the limit is shown to count characters and not bytes.
  std::string caption_title(100, 'a');
  std::string caption_body;
  for (int i = 0; i < 1025 - 102; ++i) caption_body += "ж";
  EXPECT_EQ(social::media::publish_media(
                media_effect(cs::Platform::Telegram, "-1", "/m/a.jpg", 3, caption_title,
                             caption_body),
                c, "abc", fake.endpoints)
                .error(),
            SocialError::Invalid);
  EXPECT_TRUE(fake.server.requests().empty());

  // Two calls remove one letter, since it has two bytes; a single call would leave broken UTF-8.
  // The caption now has 1024 characters, though 1946 bytes, and must be accepted.
  caption_body.pop_back();
  caption_body.pop_back();
  fake.json(R"({"ok":true,"result":{"chat":{"id":-1},"message_id":77}})");
  const std::string photo(10'485'760, 'p');
  auto sent = social::media::publish_media(
      media_effect(cs::Platform::Telegram, "-1", "/m/a.JPEG", photo.size(), caption_title,
                   caption_body),
      c, photo, fake.endpoints);
  ASSERT_TRUE(sent.has_value()) << static_cast<int>(sent.error());
  EXPECT_EQ(*sent, "77");
  const auto request = fake.server.requests().at(0);
  EXPECT_EQ(request.target, "/bot123:AbC_d-e/sendPhoto");
  EXPECT_EQ(request.header("content-type"), "multipart/form-data; boundary=" + kBoundary);
  // The upper-case ".JPEG" of the path comes out as the lower-case "jpeg" in the file name sent.
  EXPECT_EQ(request.body, social::media::multipart({{"chat_id", "-1"},
                                                    {"caption", caption_title + "\n\n" + caption_body}},
                                                   "photo", "image/jpeg", "jpeg", photo, kBoundary));
}

TEST(SocialMedia, VkPhotoAndVideoFlows) {
  const auto c = credential();
  {
    // A photo takes four requests in a fixed order: ask for an upload address, upload, save the
    // photo, then publish the post. Each step needs values from the answer before it, so the queue
    // must keep this order.
    Fake fake;
    fake.json(R"({"response":{"upload_url":"https://upload.vk.com/up"}})");
    fake.json(R"({"server":5,"photo":"[p]","hash":"h"})");
    fake.json(R"({"response":[{"id":9,"owner_id":-123}]})");
    fake.json(R"({"response":{"post_id":31}})");
    auto id = social::media::publish_media(media_effect(cs::Platform::Vk, "-123", "/m/a.png", 3),
                                           c, "png", fake.endpoints);
    ASSERT_TRUE(id.has_value()) << static_cast<int>(id.error());
    EXPECT_EQ(*id, "31");
    const auto r = fake.server.requests();
    ASSERT_EQ(r.size(), 4U);
    // A negative account is a community: group_id drops the minus sign, while owner_id in the
    // final post keeps it.
    EXPECT_EQ(r[0].body, "group_id=123&access_token=123%3AAbC_d-e&v=5.199");
    EXPECT_EQ(r[1].target, "/up");
    // The server, photo and hash values returned by the upload are passed on to the save step,
    // form-encoded: "[p]" becomes %5Bp%5D.
    EXPECT_EQ(r[2].body,
              "group_id=123&server=5&photo=%5Bp%5D&hash=h&access_token=123%3AAbC_d-e&v=5.199");
    // The attachment name is built from the saved photo's owner and id, -123 and 9, giving
    // photo-123_9.
    EXPECT_EQ(r[3].body,
              "owner_id=-123&message=t%0A%0Ab&attachments=photo-123_9&access_token=123%3AAbC_d-e&"
              "v=5.199");
  }
  {
    // After the upload every failure is Uncertain: a save refused as 400.
    Fake fake;
    fake.json(R"({"response":{"upload_url":"https://upload.vk.com/up"}})");
    fake.json(R"({"server":5,"photo":"p","hash":"h"})");
    fake.json("{}", 400);
    EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Vk, "77", "/m/a.png", 3), c,
                                           "png", fake.endpoints)
                  .error(),
              SocialError::Uncertain);
    // A positive account is a person, so the field is user_id in place of group_id. The 13
    // characters compared reach just into the next field.
    EXPECT_EQ(fake.server.requests().at(2).body.substr(0, 13), "user_id=77&se");
  }
  {
    // Before it, the kind of the failure: an error answer to the address.
    Fake fake;
    fake.json(R"({"error":{"error_code":5}})");
    EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Vk, "77", "/m/a.png", 3), c,
                                           "png", fake.endpoints)
                  .error(),
              SocialError::Invalid);
  }
  {
    // An upload address off the platform's domains is refused before uploading.
    Fake fake;
    fake.json(R"({"response":{"upload_url":"https://upload.vk.com.evil.net/up"}})");
    EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Vk, "77", "/m/a.png", 3), c,
                                           "png", fake.endpoints)
                  .error(),
              SocialError::Invalid);
    // The one request is the one that asked for the address; the photo's bytes did not leave.
    EXPECT_EQ(fake.server.requests().size(), 1U);
  }
  {
    // The same fault in the answer of "video.save" is Uncertain.
    Fake fake;
    fake.json(R"({"error":{"error_code":5}})");
    // Apart from the file this is the call that gave Invalid for a photo. The .mp4 extension
    // selects the video flow, whose first request already counts as a write, so its failure leaves
    // the result open.
    EXPECT_EQ(social::media::publish_media(media_effect(cs::Platform::Vk, "77", "/m/a.mp4", 3), c,
                                           "mp4", fake.endpoints)
                  .error(),
              SocialError::Uncertain);
  }
  {
    Fake fake;
    // A video takes three requests. The first answer already holds the owner and video id together
    // with the upload address, so no save step follows the upload, and the post attaches
    // video77_6.
    fake.json(R"({"response":{"video_id":6,"owner_id":77,"upload_url":"https://upload.vk.com/v"}})");
    fake.json(R"({"video_id":6})");
    fake.json(R"({"response":{"post_id":32}})");
    auto id = social::media::publish_media(media_effect(cs::Platform::Vk, "77", "/m/a.mp4", 3), c,
                                           "mp4", fake.endpoints);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, "32");
    const auto r = fake.server.requests();
    // With wallpost=0 the upload does not create a post by itself; the third request does, and its
    // post_id is the id returned.
    EXPECT_EQ(r[0].body,
              "name=t&description=b&wallpost=0&is_private=0&access_token=123%3AAbC_d-e&v=5.199");
    EXPECT_NE(r[1].body.find("name=\"video_file\"; filename=\"media.mp4\""), std::string::npos);
    EXPECT_NE(r[2].body.find("attachments=video77_6"), std::string::npos);
  }
}

// The upload asks for an unlisted video, and the answer states which privacy was applied. If that
// differs, the video already exists on the platform but not as requested, so the result is
// Uncertain and not a refusal that would invite a second upload.
TEST(SocialMedia, YoutubeVideoPrivacyMustBeKept) {
  for (const auto& [kept, ok] :
       std::vector<std::pair<std::string, bool>>{{"unlisted", true}, {"private", false}}) {
    Fake fake;
    fake.endpoints.youtube = "https://youtube.test";
    // The channel lookup comes first, as for a reply, which makes the upload the second request.
    fake.json(R"({"items":[{"id":"UCmine"}]})");
    fake.json(R"({"id":"vid9","snippet":{"channelId":"UCmine"},"status":{"privacyStatus":")" +
              kept + "\"}}");
    auto id = social::media::publish_media(
        media_effect(cs::Platform::YouTube, "UCmine", "/m/a.mp4", 3, "T", "B",
                     cs::Visibility::Unlisted),
        credential("ya29"), "mp4", fake.endpoints);
    if (ok) {
      ASSERT_TRUE(id.has_value()) << static_cast<int>(id.error());
      EXPECT_EQ(*id, "vid9");
      const auto upload = fake.server.requests().at(1);
      // The comma between the parts stands unencoded here, unlike the %2C in the counters request.
      EXPECT_EQ(upload.target, "/upload/youtube/v3/videos?uploadType=multipart&part=snippet,status");
      EXPECT_EQ(upload.header("authorization"), "Bearer ya29");
      // The metadata is one part of a multipart body that also carries the file, so it is searched
      // for and not compared with the whole.
      EXPECT_NE(upload.body.find(R"({"snippet":{"categoryId":"22","description":"B","title":"T"},)"
                                 R"("status":{"privacyStatus":"unlisted"}})"),
                std::string::npos);
    } else {
      EXPECT_EQ(id.error(), SocialError::Uncertain);
    }
  }
}

}  // namespace social_test
