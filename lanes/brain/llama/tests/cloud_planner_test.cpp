// The cloud planner against a loopback HTTPS server that stands in for the
// maker's service (a test authority's certificate for its host name).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "cloud_service_seams.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/llama/cloud.h"

namespace cloud_planner_test {

using namespace kova;
using namespace std::chrono_literals;
using core::BrainRequest;
using http::testing::LoopbackServer;
using http::testing::ScriptedAnswer;
using llama::BrainError;
using llama::CloudBrainPlanner;

// Drives CloudBrainPlanner through real TLS connections and checks both ends of a call: the
// completion or error it returns, and what the server recorded. A test builds a Service, scripts
// an answer on its server, makes a planner from it and calls complete or complete_streaming. The
// cancel flag and the clock are shared by pointer with the planner, so a test can change them
// after the planner exists. A planner whose request failed keeps that error, so a case that needs
// a fresh outcome needs a fresh Service.
constexpr std::string_view kHost = llama::testing::kCloudServiceHost;

// Keep it alive while its planner is in use: the server that the planner talks to is a member
// here.
struct Service {
  LoopbackServer server{LoopbackServer::Tls{{std::string(kHost)}}};
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  // Starts at the real time and then stands still until a test writes to it, so the planner's
  // budget runs out on demand.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());

  // Passes on new_with's refusal of a bad key as the error, so callers check the result before
  // they use the planner.
  [[nodiscard]] std::expected<CloudBrainPlanner, BrainError> planner(std::string key = "sk-test") {
    llama::CloudPlannerSeams seams{
        .endpoint = "https://api.kova.invalid/v1/ai/chat/completions", .client = {}, .clock = {}};
    seams.client = llama::testing::cloud_service_seams(server.port());
    // The lambda holds its own copy of the shared pointer, not `this`, yet sees each change a test
    // makes to the time. The sleep returns at once and does not move the clock.
    seams.clock = {.now = [now = now] { return *now; }, .sleep = [](std::chrono::nanoseconds) {}};
    return CloudBrainPlanner::new_with(std::move(key), flag, std::move(seams));
  }
};

// Splices its arguments in as raw JSON, without quoting or escaping. A string must bring its own
// quotes, as "stop" does in the default, and a bare 5 gives a content that is a number.
// extra_message stands before "content" and so must end in a comma.
std::string answer_body(std::string_view content_json, std::string_view finish = R"("stop")",
                        std::string_view extra_message = "") {
  return R"({"id":"x","choices":[{"index":0,"finish_reason":)" + std::string(finish) +
         R"(,"message":{"role":"assistant",)" + std::string(extra_message) + R"("content":)" +
         std::string(content_json) + "}}]}";
}

// The 256 appears in the golden body below as max_tokens; the answer_limit of 300 does not appear
// there at all.
const BrainRequest kRequest{
    .answer_limit = 300, .system = "Ты Кова", .user = "привет", .max_tokens = 256};

// Checks the predicate and the construction of a planner against the same table, so the two cannot
// drift apart. The bound lies between 1024 and 1025 characters. Text outside ASCII is accepted,
// but control characters are not, including DEL and U+0085, which UTF-8 writes as two bytes.
TEST(CloudPlanner, KeyRules) {
  struct Case {
    std::string key;
    bool accepted;
  };
  const Case cases[] = {{std::string(1024, 'k'), true},
                        {"ключ-доступа", true},
                        {"", false},
                        {std::string(1025, 'k'), false},
                        {"a\tb", false},
                        {"a\nb", false},
                        {"a\u0085b", false},
                        {"a\x7f", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.size());
    EXPECT_EQ(llama::usable_cloud_key(c.key), c.accepted);
    Service service;
    const auto planner = service.planner(c.key);
    // A refused key is noticed at construction: the caller gets Unavailable in place of a planner,
    // before a request is made.
    EXPECT_EQ(planner.has_value(), c.accepted);
    if (!planner) {
      EXPECT_EQ(planner.error(), BrainError::Unavailable);
    }
  }
}

// Compares the body as one exact string, so member order and spacing count too: the names stand in
// alphabetical order, which puts "content" before "role".
TEST(CloudPlanner, SendsTheGoldenBodyWithTheKeyAndNoUserAgent) {
  Service service;
  // The content is JSON inside a JSON string, so its quotes are escaped once more. Decoding takes
  // off that one layer and must keep the two leading spaces, as the check of text() shows.
  service.server.answer({.status = 200, .body = answer_body(R"("  {\"answer\":\"да\"}")")});
  auto planner = service.planner("sk-ключ");
  ASSERT_TRUE(planner.has_value());
  const auto completion = planner->complete(kRequest);
  ASSERT_TRUE(completion.has_value());
  EXPECT_EQ(completion->text(), "  {\"answer\":\"да\"}");
  const auto requests = service.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/ai/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-ключ");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // nullopt means that the header is absent, which an empty value would not satisfy.
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
  EXPECT_EQ(
      requests[0].body,
      R"({"chat_template_kwargs":{"enable_thinking":false},"max_tokens":256,"messages":)"
      R"([{"content":"Ты Кова","role":"system"},{"content":"привет","role":"user"}],)"
      R"("model":"ruvov-3.0-flash","response_format":{"type":"json_object"},"stream":false})");
}

// Tries both sides of the 65536-byte limit, first for the request and then for the answer, on one
// planner. That works because neither the refused request nor the success after it spends the
// planner; the oversized answer comes last.
TEST(CloudPlanner, BoundsTheRequestAndTheAnswerBody) {
  Service service;
  auto planner = service.planner();
  ASSERT_TRUE(planner.has_value());
  BrainRequest request = kRequest;
  // The user text must be empty while the rest of the body is measured. Otherwise the bytes of
  // "привет" would be counted and then replaced, and the padded body would miss its size.
  request.user.clear();
  // Each 'u' adds exactly one byte, since JSON does not escape it. The limit plus one, less the
  // size of the body with no user text, therefore gives 65537 bytes in total.
  request.user =
      std::string(llama::kCloudBodyLimit + 1 - llama::cloud_request_body(request).size(), 'u');
  ASSERT_EQ(llama::cloud_request_body(request).size(), 65537U);
  EXPECT_EQ(planner->complete(request).error(), BrainError::Protocol);
  EXPECT_EQ(service.server.connections(), 0);  // nothing sent, and not spent

  // One byte less makes the body exactly 65536 bytes, which is still accepted.
  request.user.pop_back();
  const std::string answer = answer_body(R"("{\"answer\":\"ok\"}")");
  // JSON allows spaces after the closing brace, so the padding changes the size of the answer and
  // not its meaning.
  service.server.answer({.status = 200, .body = answer + std::string(65536 - answer.size(), ' ')});
  EXPECT_TRUE(planner->complete(request).has_value());
  EXPECT_EQ(service.server.requests().back().body.size(), 65536U);

  service.server.answer({.status = 200, .body = answer + std::string(65537 - answer.size(), ' ')});
  // One space more and the same valid answer is refused as Rejected, not as Protocol.
  EXPECT_EQ(planner->complete(kRequest).error(), BrainError::Rejected);
}

// Runs each row against a new server and planner, then asks a planner that failed a second time.
TEST(CloudPlanner, StatusesAndAnswersMapToTheirKindsAndSpendThePlanner) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::expected<std::string, BrainError> expected;
  };
  const auto status = [](std::uint16_t code) {
    return ScriptedAnswer{.status = code, .body = R"({"error":"x"})"};
  };
  const auto body = [](std::string text) {
    return ScriptedAnswer{.status = 200, .body = std::move(text)};
  };
  // The same answer in two forms: `ok` is the quoted JSON string that goes into a body, `answered`
  // the text expected after decoding.
  const std::string ok = R"("{\"answer\":\"x\"}")";
  const std::expected<std::string, BrainError> answered = R"({"answer":"x"})";
  const auto fails = [](BrainError e) {
    return std::expected<std::string, BrainError>(std::unexpect, e);
  };
  // The 200 rows separate wrong shape from excess length. A second choice, a finish reason other
  // than "stop", a content that is blank or no string, and broken JSON give Protocol; 2049
  // characters give Rejected, while 2048 pass. For tool_calls an empty array is already refused,
  // but null counts as absent. A connection reset before the status gives Unavailable, one closed
  // inside the body Protocol.
  const Case cases[] = {
      {"408", status(408), fails(BrainError::Timeout)},
      {"504", status(504), fails(BrainError::Timeout)},
      {"429", status(429), fails(BrainError::Overloaded)},
      {"503", status(503), fails(BrainError::Overloaded)},
      {"401", status(401), fails(BrainError::Unavailable)},
      {"404", status(404), fails(BrainError::Unavailable)},
      {"500", status(500), fails(BrainError::Unavailable)},
      // Any status but 200 is mapped unread, however large its body.
      {"201 over the limit", ScriptedAnswer{.status = 201, .body = std::string(70000, 'x')},
       fails(BrainError::Unavailable)},
      {"302 over the limit",
       ScriptedAnswer{.status = 302,
                      .headers = {{"Location", "/elsewhere"}},
                      .body = std::string(70000, 'x'),
                      .chunked = true},
       fails(BrainError::Unavailable)},
      {"503 over the limit", ScriptedAnswer{.status = 503, .body = std::string(70000, 'x')},
       fails(BrainError::Overloaded)},
      {"two choices",
       body(
           R"({"choices":[{"finish_reason":"stop","message":{"content":"a"}},{"finish_reason":"stop","message":{"content":"b"}}]})"),
       fails(BrainError::Protocol)},
      {"cut by length", body(answer_body(ok, R"("length")")), fails(BrainError::Protocol)},
      {"tool calls", body(answer_body(ok, R"("stop")", R"("tool_calls":[],)")),
       fails(BrainError::Protocol)},
      {"tool calls null", body(answer_body(ok, R"("stop")", R"("tool_calls":null,)")), answered},
      {"numeric content", body(answer_body("5")), fails(BrainError::Protocol)},
      {"blank content", body(answer_body(R"("   ")")), fails(BrainError::Protocol)},
      {"not JSON", body("{\"choices\":"), fails(BrainError::Protocol)},
      {"2048 characters", body(answer_body("\"" + std::string(2048, 'a') + "\"")),
       std::string(2048, 'a')},
      {"2049 characters", body(answer_body("\"" + std::string(2049, 'a') + "\"")),
       fails(BrainError::Rejected)},
      {"empty body", body(""), fails(BrainError::Protocol)},
      {"reset before the status", ScriptedAnswer{.fault = ScriptedAnswer::Fault::Reset},
       fails(BrainError::Unavailable)},
      {"closed inside the body",
       ScriptedAnswer{.body = answer_body(ok), .fault = ScriptedAnswer::Fault::CloseEarly},
       fails(BrainError::Protocol)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server makes the request count at the end belong to this row alone.
    Service service;
    service.server.answer(c.answer);
    auto planner = service.planner();
    ASSERT_TRUE(planner.has_value());
    const auto result = planner->complete(kRequest);
    // Must stop the test on a mismatch: the lines below read the value or the error of both sides,
    // and reading the one that is not held is undefined.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
      EXPECT_EQ(result->text(), *c.expected);
      continue;
    }
    EXPECT_EQ(result.error(), c.expected.error());
    // Spent: the same failure again, without traffic.
    service.server.answer({.status = 200, .body = answer_body(ok)});
    // The server now has a good answer ready, so the old error can come only from the planner's
    // own state, and the count stays at 1.
    EXPECT_EQ(planner->complete(kRequest).error(), c.expected.error());
    EXPECT_EQ(service.server.requests().size(), 1U);
  }
}

// Three blocks: a flag set before the call, a flag set during the call, and a budget that has run
// out. The first leaves the planner usable, the other two spend it.
TEST(CloudPlanner, CancellationAndTheBudget) {
  {
    Service service;
    auto planner = service.planner();
    service.flag->store(true);
    EXPECT_EQ(planner->complete(kRequest).error(), BrainError::Unavailable);
    EXPECT_EQ(service.server.connections(), 0);
    service.flag->store(false);
    service.server.answer({.status = 200, .body = answer_body(R"("{}")")});
    EXPECT_TRUE(planner->complete(kRequest).has_value());  // not spent
  }
  {
    Service service;
    // The server does not answer, so the call cannot end by a reply, only by the flag or a
    // time-out.
    service.server.answer({.fault = ScriptedAnswer::Fault::Stall});
    auto planner = service.planner();
    // A plain variable written by the other thread; it may be read only after the join.
    std::chrono::steady_clock::time_point set_at;
    std::thread cancel([&] {
      std::this_thread::sleep_for(300ms);
      set_at = std::chrono::steady_clock::now();
      service.flag->store(true, std::memory_order_release);
    });
    EXPECT_EQ(planner->complete(kRequest).error(), BrainError::Unavailable);
    // Taken before the join, so that the wait for the thread does not count towards the 2 s.
    const auto noticed = std::chrono::steady_clock::now();
    cancel.join();
    EXPECT_LT(noticed - set_at, 2s);
    // With the flag cleared, the second Unavailable cannot come from cancellation and shows the
    // spent state.
    service.flag->store(false);
    EXPECT_EQ(planner->complete(kRequest).error(), BrainError::Unavailable);  // spent
  }
  {
    Service service;
    auto planner = service.planner();
    *service.now += 35s;
    // The budget counts from the making of the planner, not from the call: 35 s pass before the
    // first request, and that request already fails.
    EXPECT_EQ(planner->complete(kRequest).error(), BrainError::Timeout);
    *service.now -= 35s;
    // Setting the clock back does not help, because the time-out has been kept as the planner's
    // result.
    EXPECT_EQ(planner->complete(kRequest).error(), BrainError::Timeout);
  }
}

// The sink gets the decoded value of "answer" as one piece, and only if it is a string and the
// object has no other member. In the other rows nothing reaches the sink, yet the call succeeds,
// so a caller must not take silence in the sink for a failure.
TEST(CloudPlanner, StreamingHandsOutOnlyASoleAnswerMemberOnce) {
  struct Sink final : core::BrainSink {
    // Stores a copy, since a string_view does not own its text.
    void partial(std::string_view text) override { pieces.emplace_back(text); }
    std::vector<std::string> pieces;
  };
  struct Case {
    std::string content_json;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {{R"("{\"answer\":\"Привет\"}")", {"Привет"}},
                        {R"("{\"answer\":\"a\",\"more\":1}")", {}},
                        {R"("{\"answer\":5}")", {}},
                        {R"("plain text")", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_json);
    Service service;
    service.server.answer({.status = 200, .body = answer_body(c.content_json)});
    auto planner = service.planner();
    Sink sink;
    EXPECT_TRUE(planner->complete_streaming(kRequest, sink).has_value());
    EXPECT_EQ(sink.pieces, c.pieces);
  }
}

}  // namespace cloud_planner_test
