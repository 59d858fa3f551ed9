// The timed routing call against a loopback routing service: a stale
// generation or routing not allowed sends nothing, a generation that
// changes during the call cancels its answer, and every call leaves its
// outcome and duration in the diagnostics log.
#include "kova/node_host/routing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cloud_service_seams.h"
#include "games_test_support.h"
#include "host_test_support.h"
#include "kova/brain/brain_settings.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "route_fuzz_request.h"

namespace kova::node_host::routing {
namespace routing_test {

using http::testing::LoopbackServer;
using llama::ryx::RouteError;
using llama::ryx::RouteRequest;

// Builds the service's answer to one request by echoing its identifier, revision and three hashes.
// With the decision "proposed" it names an action and fills one slot; with another decision the
// action is null and the slots are empty. The strings are inserted unescaped, so they must need no
// JSON escaping.
std::string routing_answer(const RouteRequest& request, std::string_view decision,
                           std::string_view reason) {
  const bool proposed = decision == "proposed";
  return R"({"schema_version":2,"request_id":")" + request.request_id + R"(","revision":)" +
         std::to_string(request.revision) + R"(,"context_sha256":")" + request.context_sha256 +
         R"(","catalog_sha256":")" + request.catalog_sha256 + R"(","contract_sha256":")" +
         request.contract_sha256 + R"(","model":"ryx-1.13.0","decision":")" +
         std::string(decision) + R"(","reason":")" + std::string(reason) + R"(",)" +
         (proposed ? R"("action_id":"day.task.state.set","slots":[{"slot_id":"state",)"
                     R"("candidate_id":"enum:state:1"}],)"
                   : R"("action_id":null,"slots":[],)") +
         R"("missing_slots":[],"confidence":0.75})";
}

class RoutingTest : public ::testing::Test {
 protected:
  // Begins a generation at the moment of the call, with a flag of its own. A context made before
  // an invalidate is stale, and one made after it is current.
  RoutingContext context() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    return RoutingContext{brain::ryx_lane::Generation::begin(flag), flag,
                          llama::ryx::testing::sample_request()};
  }
  // The endpoint keeps a service-like https address under .invalid, a domain reserved never to
  // resolve, while the client seams are given the loopback server's port.
  llama::ryx::RouteSeams seams() const {
    return {.endpoint = "https://api.kova.invalid/v1/ai/ryx/route-v2",
            .client = llama::testing::cloud_service_seams(server_.port())};
  }
  std::vector<std::string> routing_records() const {
    return games_testing::diag_lines(dir_.path(), "ryx_routing");
  }

  testing::TempFolder dir_;
  // The server speaks TLS under the cloud service's host name, so the call can keep its https
  // address.
  LoopbackServer server_{LoopbackServer::Tls{{std::string(llama::testing::kCloudServiceHost)}}};
  // The access function doubles as permission: it returns the credential when routing is allowed.
  RouteAccess allowed_ = [] { return std::optional<std::string>("sk-route"); };
};

// The outcome of a record, without its duration.
std::string routing_record_outcome(const std::string& line) {
  // Takes the text between this key and the next quote, so a record containing
  // "outcome":"proposed" gives proposed. A line without the key gives an empty string, which fails
  // the comparison.
  const std::string key = "\"outcome\":\"";
  const std::size_t at = line.find(key);
  return at == std::string::npos
             ? ""
             : line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
}

TEST_F(RoutingTest, AnAnswerIsRecordedWithItsClassAndDuration) {
  RoutingContext ctx = context();
  // The answer has to be built before the context is moved into the call, because it copies the
  // request's identifiers.
  server_.answer({.status = 200, .body = routing_answer(ctx.request, "proposed", "matched")});
  Routed routed = route_timed(dir_.path(), std::move(ctx), allowed_, seams());
  ASSERT_TRUE(routed.result.has_value());
  EXPECT_EQ(routed.result->action_id, "day.task.state.set");
  // The context comes back with the result, its request unchanged, so the caller can still tell
  // what the answer belongs to.
  EXPECT_EQ(routed.context.request, llama::ryx::testing::sample_request());

  RoutingContext again = context();
  server_.answer(
      {.status = 200, .body = routing_answer(again.request, "conversation", "conversation")});
  // An answer that proposes nothing is still a successful result; the log records it as "abstain".
  EXPECT_TRUE(route_timed(dir_.path(), std::move(again), allowed_, seams()).result.has_value());
  server_.answer({.status = 429, .body = ""});
  EXPECT_EQ(route_timed(dir_.path(), context(), allowed_, seams()).result.error(),
            RouteError::RateLimited);
  // Three calls, three requests: the 429 was reported at once and not tried again.
  EXPECT_EQ(server_.requests().size(), 3U);

  const std::vector<std::string> records = routing_records();
  ASSERT_EQ(records.size(), 3U);
  for (const std::string& record : records) {
    EXPECT_TRUE(record.starts_with(R"({"event":"ryx_routing","elapsed_ms":)")) << record;
  }
  EXPECT_EQ(routing_record_outcome(records[0]), "proposed");
  EXPECT_EQ(routing_record_outcome(records[1]), "abstain");
  EXPECT_EQ(routing_record_outcome(records[2]), "rate_limited");
}

TEST_F(RoutingTest, AStaleGenerationOrRoutingNotAllowedSendsNothing) {
  // The order matters: the context is taken first and then invalidated, so it holds an outdated
  // generation when the call starts.
  RoutingContext stale = context();
  brain::ryx_lane::invalidate();
  EXPECT_EQ(route_timed(dir_.path(), std::move(stale), allowed_, seams()).result.error(),
            RouteError::Cancelled);

  // The brain settings of an empty data folder allow no cloud routing.
  os::keychain::testing::FakeKeychain keychain;
  const RouteAccess from_settings =
      routing_access(dir_.path(), keychain, brain::build_cloud_service());
  // This context is made after the invalidate and is current, so the refusal comes from the access
  // and not from a stale generation.
  EXPECT_EQ(route_timed(dir_.path(), context(), from_settings, seams()).result.error(),
            RouteError::Unavailable);
  // An access holding no function is treated as routing not allowed; it is not called.
  EXPECT_EQ(route_timed(dir_.path(), context(), RouteAccess{}, seams()).result.error(),
            RouteError::Unavailable);
  EXPECT_TRUE(server_.requests().empty());

  const std::vector<std::string> records = routing_records();
  // Calls that sent nothing are logged too, one record each.
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(routing_record_outcome(records[0]), "cancelled");
  EXPECT_EQ(routing_record_outcome(records[1]), "unavailable");
}

TEST_F(RoutingTest, AGenerationThatChangesDuringTheCallCancelsItsAnswer) {
  // A generation that records no in-flight flag: the call itself runs to
  // its answer, which the changed generation then drops.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // Built directly from the current count instead of through begin, so the generation is valid at
  // the start.
  RoutingContext ctx{brain::ryx_lane::Generation(flag, brain::ryx_lane::count()), flag,
                     llama::ryx::testing::sample_request()};
  server_.answer({.status = 200, .body = routing_answer(ctx.request, "proposed", "matched")});
  // The settings change while the credential is read, just before the call.
  const RouteAccess changing = [] {
    // The change happens inside the credential read, after the call has started with a valid
    // generation. The request still goes out, so dropping the result depends on comparing the
    // generation again once the answer is in.
    brain::ryx_lane::invalidate();
    return std::optional<std::string>("sk-route");
  };
  EXPECT_EQ(route_timed(dir_.path(), std::move(ctx), changing, seams()).result.error(),
            RouteError::Cancelled);
  // One request arrived although the result is Cancelled, which sets this case apart from a stale
  // start, where nothing is sent.
  EXPECT_EQ(server_.requests().size(), 1U);
  ASSERT_EQ(routing_records().size(), 1U);
  EXPECT_EQ(routing_record_outcome(routing_records()[0]), "cancelled");
}

}  // namespace routing_test
}  // namespace kova::node_host::routing
