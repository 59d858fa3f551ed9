// The video gateway against loopback provider hosts: settings and origin,
// the submit's body and classes, the job polls with the injected clock and
// the 720 s deadline, the MP4 download, and the capped read of a reply's
// body.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/json/value.h"
#include "kova/media/gateway/videos.h"
#include "provider_fixture.h"

namespace videos_gateway_test {

using namespace kova::media::gateway;
using provider_fixture::Provider;
using provider_fixture::ScriptedAnswer;
using std::chrono::seconds;

// The explicit length 4 keeps the leading zero bytes, since a string built from the bare literal
// would end at the first one. "ftyp" then sits at bytes 4 to 7, so a cut to 7 bytes leaves it
// incomplete.
const std::string kMp4 = std::string("\0\0\0\x18", 4) + "ftypmp42clip";
// The identifier mixes upper and lower case, a digit, a hyphen and an underscore, so each kind of
// accepted character passes through the submit reply and the poll URL.
const ScriptedAnswer kSubmitted{.status = 201, .body = R"({"video_id":"job-1_A"})"};

// The URL is pasted into the JSON without escaping, so it must hold no quote or backslash.
ScriptedAnswer ready(const std::string& url) {
  return {.status = 200, .body = R"({"status":"completed","url":")" + url + R"("})"};
}

// Both arguments have valid defaults, so a case can spoil the media type or the bytes and leave
// the other one good.
ScriptedAnswer mp4(std::string type = "video/mp4", std::string body = kMp4) {
  return {.status = 200, .headers = {{"Content-Type", type}}, .body = body};
}

// The hooks share the provider's clock by pointer, so a test that moves provider.clock later also
// moves the gateway's time. Ports are read when hooks() runs, and the provider has to stay alive
// while the gateway sends. The check is EXPECT because a fatal ASSERT only compiles in a function
// returning void.
std::shared_ptr<RuvovVideosGateway> gateway_for(const Provider& provider) {
  auto gateway = RuvovVideosGateway::from_settings("sk-video", "https://api.example.com/v1///",
                                                   std::nullopt, provider.hooks());
  EXPECT_TRUE(gateway);
  return gateway;
}

const VideoCommission kFiveSeconds{.prompt = "море", .seconds = 5, .width = 1280, .height = 720};

// A refused setting gives a null gateway. An accepted base loses its trailing slashes, and the
// origin also loses one final "/v1", matched by exact case. No hooks are passed because nothing is
// sent here.
TEST(VideosGateway, FromSettingsAndOrigin) {
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> base;
    std::optional<std::string> base_url;
    std::string origin;
  };
  // For example "/x/v1/" becomes the base "/x/v1" and the origin "/x", while "/V1" and "/api" stay
  // in the origin untouched.
  const Case cases[] = {
      {"k", "https://api.example.com/v1///", "https://api.example.com/v1",
       "https://api.example.com"},
      {"k", "https://api.example.com/api", "https://api.example.com/api",
       "https://api.example.com/api"},
      {"k", "https://api.example.com/x/v1/", "https://api.example.com/x/v1",
       "https://api.example.com/x"},
      {"k", "https://api.example.com/V1", "https://api.example.com/V1",
       "https://api.example.com/V1"},
      {" ", "https://api.example.com/v1", std::nullopt, ""},
      {"k", std::nullopt, std::nullopt, ""},
      {"k", "http://api.example.com/v1", std::nullopt, ""},
      // Padding is refused, never trimmed.
      {"k", " https://api.example.com/v1", std::nullopt, ""},
      {"k", "https://api.example.com/v1/ ", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto gateway = RuvovVideosGateway::from_settings(c.key, c.base, std::nullopt);
    // This must be fatal: past it, a non-null gateway implies that c.base_url has a value, which
    // the dereference below relies on.
    ASSERT_EQ(gateway != nullptr, c.base_url.has_value()) << c.base.value_or("(none)");
    if (gateway) {
      EXPECT_EQ(gateway->base_url(), *c.base_url);
      EXPECT_EQ(gateway->origin(), c.origin);
    }
  }
}

// The scripted API answers are served in order, so the first goes to the submit and the next three
// to the polls. The checks then compare what the servers received, not only what generate()
// returned.
TEST(VideosGateway, SubmitPollAndDownloadAsTheProviderSeesThem) {
  Provider provider;
  provider.api.answer(kSubmitted);
  provider.api.answer({.status = 200, .body = R"({"status":"processing"})"});
  provider.api.answer({.status = 503, .body = "busy"});  // a retry, waited out the same way
  provider.api.answer(ready(Provider::file_url("/v/1.mp4")));
  // Upper case and a codecs parameter show that only the media type itself is compared, without
  // regard to case.
  provider.files.answer(mp4("VIDEO/MP4; codecs=avc1"));
  const auto clip = gateway_for(provider)->generate(kFiveSeconds);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->job_id, "job-1_A");
  EXPECT_EQ(clip->source_url, "https://files.example.net/v/1.mp4");
  EXPECT_EQ(clip->bytes, kMp4);

  // Four requests are one submit and three polls. The count is fatal because the checks below
  // index into the list.
  const auto seen = provider.api.requests();
  ASSERT_EQ(seen.size(), 4U);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/videos");
  // The body is compared byte for byte, so the key order matters too. The frame count is 5 s * 24
  // fps + 1 = 121.
  EXPECT_EQ(seen[0].body,
            R"({"fps":24,"frames":121,"height":720,"model":"ruvov-video-v2.0","prompt":"море",)"
            R"("width":1280})");
  EXPECT_EQ(seen[0].header("User-Agent"), "Kova/0.1 (video-commission)");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // Starts at 1 because entry 0 is the submit, whose method and path differ.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].target, "/agnesapi?video_id=job-1_A");  // the origin, without "/v1"
    EXPECT_EQ(seen[i].header("Authorization"), "Bearer sk-video");
  }
  // The first poll follows the submit at once; then 10 s between polls.
  EXPECT_EQ(provider.clock->sleeps,
            (std::vector<std::chrono::nanoseconds>{seconds(10), seconds(10)}));
  const auto files = provider.files.requests();
  // The file host is a different host from the API, so the download must not carry the API key.
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].header("Authorization"), std::nullopt);
}

// Every row follows seconds * 24 + 1: 4 s gives 97 frames and 10 s gives 241.
TEST(VideosGateway, FramesForEachDuration) {
  const std::pair<std::uint32_t, std::string> cases[] = {
      {4, "97"}, {5, "121"}, {6, "145"}, {8, "193"}, {10, "241"}};
  for (const auto& [secs, frames] : cases) {
    Provider provider;
    // A 400 ends the job at the submit, so no polls or download need scripting to inspect the
    // request body.
    provider.api.answer({.status = 400});
    const VideoCommission order{.prompt = "p", .seconds = secs, .width = 854, .height = 480};
    EXPECT_EQ(gateway_for(provider)->generate(order).error(), GatewayError::Refused);
    EXPECT_EQ(provider.api.requests().at(0).body,
              R"({"fps":24,"frames":)" + frames +
                  R"(,"height":480,"model":"ruvov-video-v2.0","prompt":"p","width":854})");
  }
}

// Each row scripts both hosts for one whole job and names the result. The request counts matter as
// much as the error: they show where the job stopped.
TEST(VideosGateway, SubmitPollsAndDownloads) {
  using Result = std::variant<std::string, GatewayError>;  // the job identifier, or the error
  const std::string file = Provider::file_url("/v");
  // Padding this reply with trailing spaces keeps it valid JSON, so at 65,536 or 65,537 bytes only
  // the size decides the outcome.
  const std::string submitted = kSubmitted.body;
  std::string largest = kMp4;
  // Keeps the valid MP4 start and grows the file to exactly the cap. One more "x" then makes the
  // smallest file that is too large.
  largest.resize(kMaxVideoBytes, 'x');
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> api;
    // Empty means that the file host must not be contacted at all.
    std::optional<ScriptedAnswer> file;
    Result expected;
  };
  // Checks have an order, and some rows break two rules to pin it. A status error wins over an
  // oversized body, so 422 with 70,000 bytes is Refused. A wrong or absent media type wins over an
  // announced size above the cap. An announced length alone is enough to call a file TooLarge, but
  // a JSON reply that announces 65,537 bytes and ends short is Failed. URLs with http, a private
  // address or user information fail before any download request.
  const Case cases[] = {
      {"404", {{.status = 404}}, {}, GatewayError::Refused},
      {"422", {{.status = 422}}, {}, GatewayError::Refused},
      {"405", {{.status = 405}}, {}, GatewayError::Failed},
      {"500", {{.status = 500}}, {}, GatewayError::Failed},
      {"422 with a body over the cap",
       {{.status = 422, .body = std::string(70'000, 'x')}},
       {},
       GatewayError::Refused},
      {"429 with a body over the cap",
       {{.status = 429, .body = std::string(70'000, 'x')}},
       {},
       GatewayError::RateLimited},
      {"502 with a body over the cap",
       {{.status = 502, .body = std::string(70'000, 'x')}},
       {},
       GatewayError::Failed},
      {"a reply of 65,537 bytes",
       {{.status = 200, .body = submitted + std::string(65'537 - submitted.size(), ' ')}},
       {},
       GatewayError::TooLarge},
      {"a reply announcing 65,537 bytes and ending short",
       {{.status = 200, .body = submitted, .declared_length = 65'537}},
       {},
       GatewayError::Failed},
      {"a reply announcing 65,537 bytes and sending them",
       {{.status = 200,
         .body = submitted + std::string(65'537 - submitted.size(), ' '),
         .declared_length = 65'537}},
       {},
       GatewayError::TooLarge},
      {"a reply of 65,536 bytes",
       {{.status = 200, .body = submitted + std::string(65'536 - submitted.size(), ' ')},
        ready(file)},
       mp4(),
       "job-1_A"},
      {"not JSON", {{.status = 200, .body = "video_id"}}, {}, GatewayError::Failed},
      {"an identifier with a slash",
       {{.status = 200, .body = R"({"video_id":"a/b"})"}},
       {},
       GatewayError::Failed},
      {"a numeric identifier",
       {{.status = 200, .body = R"({"video_id":7})"}},
       {},
       GatewayError::Failed},
      {"the job failed",
       {kSubmitted, {.status = 200, .body = R"({"error":false})"}},
       {},
       GatewayError::Refused},
      {"the job is unknown", {kSubmitted, {.status = 404, .body = "{}"}}, {}, GatewayError::Failed},
      {"internal status decides",
       {kSubmitted,
        {.status = 200, .body = R"({"internal_status":"running","status":"completed","url":"x"})"},
        {.status = 200, .body = R"({"internal_status":"completed","url":")" + file + R"("})"}},
       mp4(),
       "job-1_A"},
      {"another media type", {kSubmitted, ready(file)}, mp4("video/webm"), GatewayError::Failed},
      {"no Content-Type",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 200, .body = kMp4},
       GatewayError::Failed},
      {"a file of 7 bytes",
       {kSubmitted, ready(file)},
       mp4("video/mp4", kMp4.substr(0, 7)),
       GatewayError::Failed},
      {"no file-type box",
       {kSubmitted, ready(file)},
       mp4("video/mp4", "\0\0\0\x18moovmp42"),
       GatewayError::Failed},
      {"a missing file over the cap",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 404, .body = std::string(67'108'865, 'x')},
       GatewayError::Failed},
      {"announced 67,108,865 bytes",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 200,
                      .headers = {{"Content-Type", "video/mp4"}},
                      .body = kMp4,
                      .declared_length = 67'108'865},
       GatewayError::TooLarge},
      {"a file of 67,108,864 bytes in chunks",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 200,
                      .headers = {{"Content-Type", "video/mp4"}},
                      .body = largest,
                      .chunked = true},
       "job-1_A"},
      {"a file of 67,108,865 bytes in chunks",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 200,
                      .headers = {{"Content-Type", "video/mp4"}},
                      .body = largest + "x",
                      .chunked = true},
       GatewayError::TooLarge},
      {"a file broken off",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 200,
                      .headers = {{"Content-Type", "video/mp4"}},
                      .body = kMp4,
                      .fault = ScriptedAnswer::Fault::CloseEarly},
       GatewayError::Failed},
      {"announced over the cap without a Content-Type",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 200, .body = kMp4, .declared_length = 67'108'865},
       GatewayError::Failed},
      {"announced over the cap as another media type",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 200,
                      .headers = {{"Content-Type", "text/html"}},
                      .body = kMp4,
                      .declared_length = 67'108'865},
       GatewayError::Failed},
      {"a download redirect",
       {kSubmitted, ready(file)},
       ScriptedAnswer{.status = 302, .headers = {{"Location", file + "2"}}},
       GatewayError::Failed},
      {"an http file", {kSubmitted, ready("http://files.example.net/v")}, {}, GatewayError::Failed},
      {"a private file", {kSubmitted, ready("https://192.168.1.2/v")}, {}, GatewayError::Failed},
      {"user information",
       {kSubmitted, ready("https://me:pw@files.example.net/v")},
       {},
       GatewayError::Failed},
  };
  for (const Case& c : cases) {
    // A new provider and gateway for each row keep leftover answers, clock time and the
    // one-job-per-minute slot from reaching the next row.
    Provider provider;
    for (const ScriptedAnswer& answer : c.api) provider.api.answer(answer);
    if (c.file) provider.files.answer(*c.file);
    const auto clip = gateway_for(provider)->generate(kFiveSeconds);
    if (const auto* error = std::get_if<GatewayError>(&c.expected)) {
      ASSERT_FALSE(clip) << c.name;
      EXPECT_EQ(clip.error(), *error) << c.name;
    } else {
      ASSERT_TRUE(clip) << c.name;
      EXPECT_EQ(clip->job_id, std::get<std::string>(c.expected)) << c.name;
    }
    // Every scripted answer must be used, with no extra request. A submit answered with 500 is
    // therefore not repeated, and polling stops at the first final answer.
    EXPECT_EQ(provider.api.requests().size(), c.api.size()) << c.name;
    // One request even for the 302 row shows that the redirect is not followed.
    EXPECT_EQ(provider.files.requests().size(), c.file ? 1U : 0U) << c.name;
  }
}

// A body read under its cap from chunks as a reply hands them over: the
// read stops at the first chunk that would pass the cap.
TEST(ReplyBodies, ReadLimited) {
  using Result = std::variant<std::string, GatewayError>;
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    // What the source returns after handing over all its chunks; false stands for a connection
    // that broke off.
    bool ends_whole;
    std::size_t cap;
    Result expected;
    // Includes the chunk that was refused, since it had already been handed over.
    std::size_t chunks_taken;
  };
  // With a cap of 4, "ab" and "cde" make 2 + 3 = 5, so the second chunk is refused and "f" is
  // never offered. An empty chunk after a full body still fits. When a body is both too large and
  // broken off, TooLarge wins.
  const Case cases[] = {
      {"no body", {}, true, 4, "", 0},
      {"exactly the cap in two chunks", {"ab", "cd"}, true, 4, "abcd", 2},
      {"exactly the cap, then an empty chunk", {"abcd", ""}, true, 4, "abcd", 2},
      {"one over the cap in the second chunk",
       {"ab", "cde", "f"},
       true,
       4,
       GatewayError::TooLarge,
       2},
      {"one over the cap in one chunk", {"abcde"}, true, 4, GatewayError::TooLarge, 1},
      {"a byte against a cap of none", {"a"}, true, 0, GatewayError::TooLarge, 1},
      {"broken off", {"ab"}, false, 4, GatewayError::Failed, 1},
      {"over the cap, then broken off", {"ab", "cde"}, false, 4, GatewayError::TooLarge, 2},
  };
  for (const Case& c : cases) {
    std::size_t taken = 0;
    // The source returns false both when the reader refuses a chunk and when the body breaks off.
    // read_limited therefore has to remember its own refusal to tell TooLarge from Failed.
    const auto body = read_limited(
        [&](const std::function<bool(std::string_view)>& chunk) {
          for (const std::string& piece : c.chunks) {
            // Counted before the call, so that a refused chunk is included.
            ++taken;
            if (!chunk(piece)) return false;
          }
          return c.ends_whole;
        },
        c.cap);
    const std::string name = c.name;
    if (const auto* error = std::get_if<GatewayError>(&c.expected)) {
      ASSERT_FALSE(body) << name;
      EXPECT_EQ(body.error(), *error) << name;
    } else {
      ASSERT_TRUE(body) << name;
      EXPECT_EQ(*body, std::get<std::string>(c.expected)) << name;
    }
    EXPECT_EQ(taken, c.chunks_taken) << name;
  }
}

// The deadline is checked after each wait and before the next poll, so a job that stays pending
// ends as Failed without one more request.
TEST(VideosGateway, NoPollAfterTheDeadline) {
  Provider provider;
  provider.clock->drift = seconds(290);  // each wait of 10 s takes 300 s
  provider.api.answer(kSubmitted);
  // Five answers are ready but only three are used, so a poll sent too late would find an answer
  // and show up in the count.
  for (int i = 0; i < 5; ++i)
    provider.api.answer({.status = 200, .body = R"({"status":"queued"})"});
  EXPECT_EQ(gateway_for(provider)->generate(kFiveSeconds).error(), GatewayError::Failed);
  // Polls at 0, 300 and 600 s; the wait after the third ends past 720 s.
  EXPECT_EQ(provider.api.requests().size(), 4U);
  // The third wait still runs in full: it starts at 600 s, ends at 900 s, and only then is the
  // deadline seen to have passed.
  EXPECT_EQ(provider.clock->sleeps.size(), 3U);
  EXPECT_EQ(provider.files.requests().size(), 0U);

  // Without drift: 72 polls 10 s apart, and the 73rd is never sent.
  Provider exact;
  exact.api.answer(kSubmitted);
  for (int i = 0; i < 80; ++i) exact.api.answer({.status = 200, .body = "{}"});
  EXPECT_EQ(gateway_for(exact)->generate(kFiveSeconds).error(), GatewayError::Failed);
  // Polls go out at 0, 10, ... 710 s, which makes 72. The next wait ends at exactly 720 s, and
  // that already counts as too late.
  EXPECT_EQ(exact.api.requests().size(), 1U + 72U);
}

// A local refusal and the provider's own 429 both come back as RateLimited, so only the request
// count tells them apart.
TEST(VideosGateway, OneJobPerMinuteAndTheSlotGivenBack) {
  {
    Provider provider;
    const auto gateway = gateway_for(provider);
    provider.api.answer({.status = 500});
    // The provider answered, so the slot stays used although the job failed. The call 59 s later
    // is refused without a request.
    EXPECT_EQ(gateway->generate(kFiveSeconds).error(), GatewayError::Failed);
    provider.clock->now += seconds(59);
    EXPECT_EQ(gateway->generate(kFiveSeconds).error(), GatewayError::RateLimited);
    EXPECT_EQ(provider.api.requests().size(), 1U);
  }
  {
    Provider provider;
    const auto gateway = gateway_for(provider);
    provider.api.answer({.status = 429});
    EXPECT_EQ(gateway->generate(kFiveSeconds).error(), GatewayError::RateLimited);
    provider.clock->now += seconds(60);  // the window has room again, the penalty just ended
    provider.api.answer({.status = 429});
    // This second request does reach the provider at 60 s, and its 429 starts a new wait. At 119 s
    // the gateway refuses by itself, which leaves the count at 2.
    EXPECT_EQ(gateway->generate(kFiveSeconds).error(), GatewayError::RateLimited);
    provider.clock->now += seconds(59);
    EXPECT_EQ(gateway->generate(kFiveSeconds).error(), GatewayError::RateLimited);
    EXPECT_EQ(provider.api.requests().size(), 2U);
  }
  {
    Provider provider;
    auto hooks = provider.hooks();
    // Changes this copy of the hooks only, before the gateway is built from it.
    hooks.seams.loopback_ports[provider_fixture::kApiHost] = 1;  // nothing listens there
    const auto gateway =
        RuvovVideosGateway::from_settings("k", "https://api.example.com/v1", std::nullopt, hooks);
    EXPECT_EQ(gateway->generate(kFiveSeconds).error(), GatewayError::Unavailable);
    // Unavailable again, not RateLimited, although the clock has not moved: an attempt that could
    // not connect gives its slot back.
    EXPECT_EQ(gateway->generate(kFiveSeconds).error(), GatewayError::Unavailable);
  }
}

TEST(VideoPolls, ClassifyPoll) {
  using namespace poll;
  struct Case {
    std::uint16_t status;
    std::string body;
    PollOutcome expected;
  };
  // 404 decides without reading the body, and other error statuses mean Retry even if the body
  // says completed. In a good reply, any "error" except null fails the job, including "" and 0.
  // When "internal_status" is present, even as null, "status" is ignored. Ready also needs
  // "completed" in exact case and a URL that is a non-empty string; otherwise the job stays
  // Pending.
  const Case cases[] = {
      {404, "not json", NotFound{}},
      {200, "not json", Retry{}},
      {500, "{}", Retry{}},
      {429, R"({"status":"completed","url":"u"})", Retry{}},
      {200, "[]", Pending{}},
      {200, "{}", Pending{}},
      {200, R"({"error":null,"status":"running"})", Pending{}},
      {200, R"({"error":""})", JobError{}},
      {200, R"({"error":0,"status":"completed","url":"u"})", JobError{}},
      {200, R"({"status":"completed","url":"u"})", Ready{"u"}},
      {201, R"({"status":"completed","url":""})", Pending{}},
      {200, R"({"status":"Completed","url":"u"})", Pending{}},
      {200, R"({"internal_status":null,"status":"completed","url":"u"})", Pending{}},
      {200, R"({"internal_status":"completed","url":"u"})", Ready{"u"}},
      {200, R"({"status":"completed","url":5})", Pending{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_poll(c.status, c.body), c.expected) << c.status << " " << c.body;
  }
}

// The identifier goes into the poll's query string, so "a&b=c" would add a parameter if it were
// accepted. The length limit is 256: that many characters pass and 257 do not.
TEST(VideoPolls, JobIdFrom) {
  struct Case {
    std::string reply;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"video_id":"abc-DEF_123"})", "abc-DEF_123"},
      {R"({"video_id":")" + std::string(256, 'a') + R"("})", std::string(256, 'a')},
      {R"({"video_id":")" + std::string(257, 'a') + R"("})", std::nullopt},
      {R"({"video_id":""})", std::nullopt},
      {R"({"video_id":"a b"})", std::nullopt},
      {R"({"video_id":"a&b=c"})", std::nullopt},
      {R"({"video_id":12})", std::nullopt},
      {R"({"id":"abc"})", std::nullopt},
      {R"(["abc"])", std::nullopt},
  };
  for (const Case& c : cases) {
    // The parse result is dereferenced unchecked, so every reply in the table must be valid JSON.
    EXPECT_EQ(poll::job_id_from(*kova::json::parse_json(c.reply)), c.expected) << c.reply;
  }
}

}  // namespace videos_gateway_test
