// The routing call against a loopback HTTPS server that stands in for the
// maker's service (a test authority's certificate for its host name).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "cloud_service_seams.h"
#include "kova/contracts/json/ryx.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/llama/ryx_runtime.h"
#include "route_fuzz_request.h"

namespace ryx_route_test {

using namespace kova;
using namespace std::chrono_literals;
using http::testing::LoopbackServer;
using http::testing::ScriptedAnswer;
using llama::ryx::RouteError;
using llama::ryx::RouteRequest;
using llama::ryx::RouteResponse;
using llama::ryx::testing::host_candidate;
using llama::ryx::testing::sample_request;

// Sends routing requests through route_with to a local TLS server and checks what goes out and how
// each outcome maps to a RouteError. Each case makes its own Service, so the cancel flag, the
// scripted answer and the recorded traffic start fresh. The answer is scripted before the call,
// and the recorded requests and connections are read after it. Deadline tests pass a clock that
// jumps ahead, while the cancel and connect limit tests run on real time.
constexpr std::string_view kHost = llama::testing::kCloudServiceHost;

// The first reading of the clock is the start of the exchange; later ones
// lie `step` after it, so that little of the 10 s deadline is left.
llama::BrainClock stepping_clock(std::chrono::milliseconds step) {
  auto base = std::chrono::steady_clock::now();
  // Shared, so that copies of the clock go on with one count instead of each starting again at the
  // first reading.
  auto reads = std::make_shared<int>(0);
  // A step of 9000 ms leaves 1 s of the 10 s deadline from the second reading on. Sleeping returns
  // at once, so a wait through this clock costs the test no time.
  return {.now = [=] { return (*reads)++ == 0 ? base : base + step; },
          .sleep = [](std::chrono::nanoseconds) {}};
}

struct Service {
  LoopbackServer server{LoopbackServer::Tls{{std::string(kHost)}}};
  // Atomic because one test sets it from a second thread while the call is running.
  llama::CancelFlag flag = std::make_shared<std::atomic<bool>>(false);

  // The port is a parameter so that a test can aim the client at a listener other than this
  // server. The endpoint's .invalid domain is reserved and never resolves in public DNS.
  [[nodiscard]] llama::ryx::RouteSeams seams(std::uint16_t port) const {
    return {.endpoint = "https://api.kova.invalid/v1/ai/ryx/route-v2",
            .client = llama::testing::cloud_service_seams(port)};
  }
  [[nodiscard]] std::expected<RouteResponse, RouteError> route(
      const RouteRequest& request, std::string_view key = "sk-route",
      std::optional<llama::BrainClock> clock = std::nullopt) {
    auto s = seams(server.port());
    // Without a clock argument the seams keep their default one.
    if (clock) s.clock = *clock;
    return llama::ryx::route_with(key, request, flag, std::move(s));
  }
};

// Writes the JSON by hand and echoes the request's id, revision and digests, without which the
// response would be refused. Nothing is escaped, so the echoed strings must not need it.
std::string answer_for(const RouteRequest& request) {
  return R"({"schema_version":2,"request_id":")" + request.request_id + R"(","revision":)" +
         std::to_string(request.revision) + R"(,"context_sha256":")" + request.context_sha256 +
         R"(","catalog_sha256":")" + request.catalog_sha256 + R"(","contract_sha256":")" +
         request.contract_sha256 +
         R"(","model":"ryx-1.13.0","decision":"proposed","reason":"matched",)"
         R"("action_id":"day.task.state.set","slots":[{"slot_id":"state",)"
         R"("candidate_id":"enum:state:1"}],"missing_slots":[],"confidence":0.75})";
}

TEST(RyxRoute, SendsTheRequestWithTheKeyAndNoUserAgent) {
  Service service;
  const RouteRequest request = sample_request();
  service.server.answer({.status = 200, .body = answer_for(request)});
  // The key holds Cyrillic letters, which must reach the header byte for byte; a line feed in a
  // key, by contrast, is refused below.
  const auto response = service.route(request, "sk-ключ");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->action_id, "day.task.state.set");
  // 0.75 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(response->confidence, 0.75);
  const auto requests = service.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/ai/ryx/route-v2");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-ключ");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
  EXPECT_EQ(requests[0].body, json::to_json(request));
  EXPECT_TRUE(llama::ryx::route_endpoint().ends_with("/v1/ai/ryx/route-v2"));
}

TEST(RyxRoute, NothingIsSentForABadKeyOrRequest) {
  RouteRequest oversized = sample_request();
  oversized.slot_candidates.clear();
  for (int i = 0; i < 128; ++i) {
    // Each quote is written escaped: 128 labels of 1024 bytes on the wire.
    oversized.slot_candidates.push_back(
        host_candidate("c" + std::to_string(i), "text", std::string(512, '"')));
  }
  ASSERT_TRUE(llama::ryx::RequestValidation::valid(oversized));
  // The limit applies to the written JSON: the labels hold 128 × 512 = 65536 bytes in memory,
  // below 98304, but 131072 once escaped. The check above shows that the request is otherwise
  // valid, so its size is what gets it refused.
  ASSERT_GT(json::to_json(oversized).size(), llama::ryx::kRouteRequestLimit);
  RouteRequest invalid = sample_request();
  invalid.cloud_allowed = false;

  struct Case {
    const char* name;
    std::string key;
    RouteRequest request;
    bool flag_set;
    RouteError expected;
  };
  // The last row breaks three rules at once and expects Cancelled, which fixes the order: the flag
  // is looked at before the key and the request.
  const Case cases[] = {
      {"empty key", "", sample_request(), false, RouteError::Rejected},
      {"key of 1025 bytes", std::string(1025, 'k'), sample_request(), false, RouteError::Rejected},
      {"key with a line feed", "sk\nroute", sample_request(), false, RouteError::Rejected},
      {"invalid request", "sk", invalid, false, RouteError::Rejected},
      {"request over 98304 bytes", "sk", oversized, false, RouteError::Rejected},
      {"flag set, empty key, invalid request", "", invalid, true, RouteError::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    service.flag->store(c.flag_set);
    EXPECT_EQ(service.route(c.request, c.key).error(), c.expected);
    // The refusal must come before a connection is opened, not just before the request is written.
    EXPECT_EQ(service.server.connections(), 0);
  }
  Service service;
  service.server.answer({.status = 200, .body = answer_for(sample_request())});
  // A key of 1024 bytes still works, which puts the limit between this and the 1025 bytes refused
  // above.
  EXPECT_TRUE(service.route(sample_request(), std::string(1024, 'k')).has_value());
}

TEST(RyxRoute, StatusesAndBodies) {
  const RouteRequest request = sample_request();
  const std::string answer = answer_for(request);
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::optional<RouteError> expected;  // none: answered
  };
  // Spaces after the JSON are allowed, so padding brings the body to exactly 32768 bytes and it is
  // still accepted, while one more byte is refused. Failures divide at the status: a reset before
  // it gives Unavailable, a body broken off after a 200 gives Rejected.
  const Case cases[] = {
      {"429", {.status = 429, .body = "{}"}, RouteError::RateLimited},
      {"500", {.status = 500, .body = "{}"}, RouteError::Unavailable},
      {"503", {.status = 503, .body = "{}"}, RouteError::Unavailable},
      {"408", {.status = 408}, RouteError::Unavailable},
      {"302, not followed",
       {.status = 302, .headers = {{"Location", "https://api.kova.invalid/elsewhere"}}},
       RouteError::Unavailable},
      // Any status but 200 is mapped unread, however large its body.
      {"201 over the limit",
       {.status = 201, .body = std::string(40000, 'x')},
       RouteError::Unavailable},
      {"32768 bytes",
       {.status = 200, .body = answer + std::string(32768 - answer.size(), ' ')},
       std::nullopt},
      {"32769 bytes",
       {.status = 200, .body = answer + std::string(32769 - answer.size(), ' ')},
       RouteError::Rejected},
      {"chunked", {.status = 200, .body = answer, .chunked = true}, std::nullopt},
      {"broken off",
       {.status = 200, .body = answer, .fault = ScriptedAnswer::Fault::CloseEarly},
       RouteError::Rejected},
      {"empty body", {.status = 200}, RouteError::Rejected},
      {"reset before the status", {.fault = ScriptedAnswer::Fault::Reset}, RouteError::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    service.server.answer(c.answer);
    const auto result = service.route(request);
    ASSERT_EQ(result.has_value(), !c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(result.error(), *c.expected);
    }
    EXPECT_EQ(service.server.requests().size(), 1U);  // no retry, no redirect
  }
}

TEST(RyxRoute, AFlagSetInFlightCancelsAtOnce) {
  Service service;
  service.server.answer({.fault = ScriptedAnswer::Fault::Stall});
  std::chrono::steady_clock::time_point set_at;
  std::thread cancel([&] {
    // Gives the call time to connect, so that the flag is raised during the exchange; the
    // connection count below confirms it.
    std::this_thread::sleep_for(300ms);
    set_at = std::chrono::steady_clock::now();
    service.flag->store(true, std::memory_order_release);
  });
  EXPECT_EQ(service.route(sample_request()).error(), RouteError::Cancelled);
  // Taken before the join, so that waiting for the thread does not count. The join must still come
  // before set_at is read, since the other thread writes it.
  const auto noticed = std::chrono::steady_clock::now();
  cancel.join();
  EXPECT_EQ(service.server.connections(), 1);
  // Far below the 10 s deadline, so a call that noticed the flag only when its time ran out would
  // fail.
  EXPECT_LT(noticed - set_at, 2s);
}

TEST(RyxRoute, TheDeadlineEndsASilentOrUnreachableService) {
  {
    // The server takes the request and never answers.
    Service service;
    service.server.answer({.fault = ScriptedAnswer::Fault::Stall});
    // 1 s of the deadline is left, enough to send the request over loopback and then run out of
    // time waiting.
    EXPECT_EQ(service.route(sample_request(), "sk", stepping_clock(9000ms)).error(),
              RouteError::Timeout);
    EXPECT_EQ(service.server.requests().size(), 1U);
  }
  {
    // Nothing is left of the deadline: nothing is sent.
    Service service;
    // The second reading already lies at the deadline, so the call must give up before it
    // connects.
    EXPECT_EQ(service.route(sample_request(), "sk", stepping_clock(10s)).error(),
              RouteError::Timeout);
    EXPECT_EQ(service.server.connections(), 0);
  }
  {
    // A connection that is never accepted times out; a refused one fails.
    http::testing::UnansweredListener unanswered;
    Service service;
    auto seams = service.seams(unanswered.port());
    // Leaves 300 ms, less than the 3 s connect limit, so here the deadline ends the attempt.
    seams.clock = stepping_clock(9700ms);
    EXPECT_EQ(
        llama::ryx::route_with("sk", sample_request(), service.flag, std::move(seams)).error(),
        RouteError::Timeout);
  }
  std::uint16_t closed_port = 0;
  {
    // Started just to obtain a port number. The server is gone at the end of the block, so a later
    // connection to that port is refused at once, which gives Unavailable and not Timeout.
    LoopbackServer gone{LoopbackServer::Plain{}};
    closed_port = gone.port();
  }
  Service service;
  EXPECT_EQ(llama::ryx::route_with("sk", sample_request(), service.flag, service.seams(closed_port))
                .error(),
            RouteError::Unavailable);
}

TEST(RyxRoute, AConnectionNeverAcceptedTimesOutAtTheConnectLimit) {
  http::testing::UnansweredListener unanswered;
  Service service;
  // No clock is passed, so the connect limit is measured in real time and this test takes about 3
  // s.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      llama::ryx::route_with("sk", sample_request(), service.flag, service.seams(unanswered.port()))
          .error(),
      RouteError::Timeout);
  const auto took = std::chrono::steady_clock::now() - started;
  // The 100 ms below 3 s are slack for timer rounding; a connection refused at once would fail
  // here.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 8s);  // the 3 s connect limit, not the 10 s deadline
}

}  // namespace ryx_route_test
