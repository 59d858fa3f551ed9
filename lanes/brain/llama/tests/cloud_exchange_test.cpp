// The cloud exchange's outcomes against a loopback HTTPS server standing in
// for the maker's service: the deadline's own outcome beside the client's
// time-outs and failures.
#include "cloud_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cloud_service_seams.h"
#include "kova/http/testing/loopback_server.h"

namespace cloud_exchange_test {

using namespace kova;
using namespace std::chrono_literals;
using http::testing::LoopbackServer;
using http::testing::ScriptedAnswer;
using llama::ExchangeOutcome;
using Kind = ExchangeOutcome::Kind;

TEST(CloudExchange, OutcomesOfTheDeadlineAndTheClient) {
  struct Case {
    const char* name;
    // Given to the exchange itself, whereas `client_timeout` is built into the HTTP client;
    // whichever is shorter decides how a stalled answer ends.
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds client_timeout;
    bool flag_set;
    // Passed on as `flag_after_body`. The deadline cases run with both values, since the outcome
    // must not depend on it.
    bool routing;
    std::string endpoint;
    ScriptedAnswer answer;
    Kind expected;
    // Tells apart equal outcomes: DeadlineElapsed is expected both before anything is sent and
    // after a request has gone out.
    bool sent;
  };
  // The .invalid domain is reserved and has no public DNS entry, so the exchange reaches the
  // loopback server only through the seams the client is built with.
  const std::string endpoint = "https://api.kova.invalid/v1/ai/chat/completions";
  // A limit long enough for the connection, the TLS handshake and the request
  // to go out on a loaded machine under the sanitizers, so the stalled answer
  // is what it ends; the requests the server saw show it went out.
  constexpr std::chrono::milliseconds kSendable = 2s;
  // The zero deadline cases fix the precedence: a set flag gives Cancelled and a malformed
  // endpoint gives TransportFailure, both ahead of DeadlineElapsed. Their server has a good answer
  // ready, so an exchange that ignored the deadline would show up as Decoded with one request. The
  // stalled cases swap 2 s and 10 s between the two limits, which turns DeadlineElapsed into
  // TransportTimeout.
  const Case cases[] = {
      {"zero deadline, completion member",
       0ms,
       10s,
       false,
       false,
       endpoint,
       {.status = 200, .body = "{}"},
       Kind::DeadlineElapsed,
       false},
      {"zero deadline, routing member",
       0ms,
       10s,
       false,
       true,
       endpoint,
       {.status = 200, .body = "{}"},
       Kind::DeadlineElapsed,
       false},
      {"zero deadline, flag set",
       0ms,
       10s,
       true,
       true,
       endpoint,
       {.status = 200, .body = "{}"},
       Kind::Cancelled,
       false},
      {"zero deadline, endpoint not a URL",
       0ms,
       10s,
       false,
       false,
       "no url",
       {.status = 200, .body = "{}"},
       Kind::TransportFailure,
       false},
      {"deadline passes while the status is awaited",
       kSendable,
       10s,
       false,
       false,
       endpoint,
       {.fault = ScriptedAnswer::Fault::Stall},
       Kind::DeadlineElapsed,
       true},
      {"deadline passes while the status is awaited, routing member",
       kSendable,
       10s,
       false,
       true,
       endpoint,
       {.fault = ScriptedAnswer::Fault::Stall},
       Kind::DeadlineElapsed,
       true},
      {"the client's own limit before the deadline",
       10s,
       kSendable,
       false,
       false,
       endpoint,
       {.fault = ScriptedAnswer::Fault::Stall},
       Kind::TransportTimeout,
       true},
      {"answered in time",
       10s,
       10s,
       false,
       false,
       endpoint,
       {.status = 200, .body = "{}"},
       Kind::Decoded,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts the request count at zero, so the check at the end of the
    // loop sees this case alone.
    LoopbackServer server{LoopbackServer::Tls{{std::string(llama::testing::kCloudServiceHost)}}};
    // The answer is scripted before the exchange runs, because the request may arrive as soon as
    // run() starts.
    server.answer(c.answer);
    std::optional<http::Client> client =
        http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                      .timeout = c.client_timeout,
                                      .connect_timeout = 5s,
                                      .user_agent = {}},
                                     llama::testing::cloud_service_seams(server.port()));
    // The client is dereferenced below, so a failure here has to leave the test; the remaining
    // cases are then not run.
    ASSERT_TRUE(client.has_value());
    http::RuntimeHandle runtime = http::make_runtime();
    ASSERT_TRUE(runtime);
    // The flag has its final value before the exchange starts and nothing changes it later, so the
    // Cancelled case covers a flag found set at the start, not one raised midway.
    const llama::CancelFlag flag = std::make_shared<std::atomic<bool>>(c.flag_set);
    const std::string key = "sk-test";
    const std::string body = "{}";
    // run() returns only once the outcome is known, so a stalled case takes about as long as its
    // shorter limit, 2 s.
    const ExchangeOutcome outcome = llama::CloudExchange{.client = *client,
                                                         .runtime = *runtime,
                                                         .endpoint = c.endpoint,
                                                         .key = key,
                                                         .body = body,
                                                         .cancel = flag,
                                                         .deadline = c.deadline,
                                                         .connect_timeout = 5s,
                                                         .body_limit = 65536,
                                                         .flag_after_body = c.routing}
                                        .run();
    EXPECT_EQ(outcome.kind, c.expected);
    // The count is exact: one request in a stalled case also shows that the exchange did not try
    // again after the time ran out.
    EXPECT_EQ(server.requests().size(), c.sent ? 1U : 0U);
  }
}

}  // namespace cloud_exchange_test
