/*
 * Checks the bounded client end to end against loopback servers: trust, redirects, address checks,
 * proxies, header checks, time-outs, cancellation and body limits. A typical test queues answers,
 * builds a client from settings() with a few fields changed, sends through run_blocking, and then
 * compares both the result and what the server saw. Queued answers are used up in order, one per
 * request read, so their order is the order of the expected hops. The counts of connections and
 * requests show how far a refused request got.
 */
#include "kova/http/http.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"

namespace kova::http {
namespace {

using testing::TableResolver;

using std::chrono::milliseconds;
using testing::LoopbackServer;
using testing::ScriptedAnswer;
using testing::TestCa;

// The base that tests copy and change. It accepts https alone, so a test against a plain server
// must clear https_only, or its request ends as HttpsOnly without a connection.
BoundedClientSettings settings(RedirectPolicy redirect = NoRedirects{}) {
  return {.redirect = std::move(redirect),
          .timeout = milliseconds(5000),
          .connect_timeout = milliseconds(2000),
          .user_agent = "Kova/0.1 (test)",
          .system_resolver = true,
          .https_only = true};
}

// Adds the test authority as an extra anchor; without it a TLS loopback server is refused during
// the handshake.
ClientTestSeams trusting_test_ca() {
  ClientTestSeams seams;
  seams.extra_trust_anchor_pem = TestCa::shared().certificate_pem();
  return seams;
}

// Blocks until the exchange is over, so the request taken by value here outlives the references
// the lambda holds. The last argument is the result when no runtime can be had.
std::expected<Response, HttpError> send(const Client& client, Request request) {
  return run_blocking([&](Runtime& runtime) { return client.send(runtime, request); },
                      HttpError{HttpErrorKind::Transport, "no runtime"});
}

std::expected<Response, HttpError> get(const Client& client, const std::string& url) {
  return send(client, Request{.url = url});
}

TEST(BoundedClient, TlsWithTheSystemStoreOrAnExtraAnchor) {
  LoopbackServer server(LoopbackServer::Tls{});
  // Two answers for four connections: the two refused clients fail in the handshake, before a
  // request is read, and so use up neither.
  server.answer({.status = 200, .headers = {{"X-Answer", "yes"}}, .body = "hello"});
  server.answer({.status = 200, .body = "again"});

  // The test authority is not in the system store.
  const auto untrusted = get(*bounded_gateway_client(settings()), server.url("/a"));
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind, HttpErrorKind::Connect);
  EXPECT_TRUE(untrusted.error().reason.empty());  // refused, not timed out

  const auto client = bounded_gateway_client(settings(), trusting_test_ca());
  ASSERT_TRUE(client.has_value());
  // The query must reach the server and the fragment must not, which the recorded target below
  // confirms.
  const auto answer = send(*client, Request{.url = server.url("/a?q=1#frag"),
                                            .headers = {{"Authorization", "Bearer t0k"}}});
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello");
  EXPECT_EQ(answer->header("x-answer"), "yes");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);  // the refused handshake recorded nothing
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/a?q=1");
  EXPECT_EQ(seen[0].header("User-Agent"), "Kova/0.1 (test)");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t0k");
  EXPECT_EQ(seen[0].header("Referer"), std::nullopt);

  // Trust comes from a client's own anchor only: one whose anchor is another
  // certificate refuses the test authority's server, even after a client
  // trusting that authority has connected in this process.
  ClientTestSeams other;
  // The anchor is a leaf signed by the same authority, so it is a real certificate but not the one
  // that signed the server's.
  other.extra_trust_anchor_pem = TestCa::shared().issue({"elsewhere.example"}).certificate_pem;
  const auto elsewhere = get(*bounded_gateway_client(settings(), other), server.url("/a"));
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error().kind, HttpErrorKind::Connect);
  const auto again = get(*client, server.url("/b"));
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(again->body, "again");
  // Two requests from four attempts: both refusals stayed out of the record.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(BoundedClient, RedirectsOffHandAThreeHundredToTheCaller) {
  LoopbackServer server(LoopbackServer::Plain{});
  // The only queued answer. A client that followed the redirect would get the server's 404 and
  // leave a second recorded request.
  server.answer({.status = 302, .headers = {{"Location", "/next"}}, .body = "moved"});
  auto plain = settings();
  plain.https_only = false;
  const auto answer = get(*bounded_gateway_client(plain), server.url("/start"));
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->header("Location"), "/next");
  EXPECT_EQ(answer->body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(BoundedClient, HttpsOnlyRefusesHttpBeforeConnecting) {
  LoopbackServer plain(LoopbackServer::Plain{});
  LoopbackServer tls(LoopbackServer::Tls{});
  // The redirect leads from https down to the plain server, so the rule is tested on a later hop
  // as well as on the first URL.
  tls.answer({.status = 301, .headers = {{"Location", plain.url("/down")}}});
  const auto client = bounded_gateway_client(settings(LimitedRedirects{5}), trusting_test_ca());

  const auto direct = get(*client, plain.url("/x"));
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().kind, HttpErrorKind::HttpsOnly);

  const auto redirected = get(*client, tls.url("/up"));
  ASSERT_FALSE(redirected.has_value());
  EXPECT_EQ(redirected.error().kind, HttpErrorKind::HttpsOnly);
  EXPECT_EQ(tls.requests().size(), 1u);
  // Counts accepted connections rather than requests, so it also rules out a client that connects
  // first and refuses afterwards.
  EXPECT_EQ(plain.connections(), 0);
}

TEST(BoundedClient, PublicDnsJudgesEveryHop) {
  LoopbackServer start(LoopbackServer::Tls{{"start.example"}});
  LoopbackServer inner(LoopbackServer::Tls{{"inner.example"}});
  const auto resolver =
      std::make_shared<TableResolver>(std::map<std::string, std::vector<std::string>>{
          {"start.example", {"8.8.8.8"}},
          {"inner.example", {"10.0.0.5"}},
      });
  const auto seams = [&] {
    ClientTestSeams s = trusting_test_ca();
    s.resolver = resolver;
    s.loopback_ports = {{"start.example", start.port()}, {"inner.example", inner.port()}};
    return s;
  };
  const ScriptedAnswer to_inner{.status = 302,
                                .headers = {{"Location", "https://inner.example/x"}}};

  // With PublicDns the redirect target's private address refuses the hop.
  start.answer(to_inner);
  auto guarded = settings(LimitedRedirects{5});
  guarded.system_resolver = false;
  const auto refused = get(*bounded_gateway_client(guarded, seams()), "https://start.example/");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpErrorKind::DnsDenied);
  EXPECT_EQ(refused.error().message(), "web.dns.denied");
  EXPECT_EQ(start.requests().size(), 1u);
  // No connection at all, so the refusal came before the client tried to reach the target.
  EXPECT_EQ(inner.connections(), 0);

  // With the system resolver the same host is reached.
  start.answer(to_inner);
  inner.answer({.status = 200, .body = "inside"});
  const auto reached = get(*bounded_gateway_client(settings(LimitedRedirects{5}), seams()),
                           "https://start.example/");
  ASSERT_TRUE(reached.has_value()) << reached.error().message();
  EXPECT_EQ(reached->body, "inside");
  // The response carries the URL of the last hop, not the one asked for.
  EXPECT_EQ(reached->url, "https://inner.example/x");

  // Without the map, a public-looking pinned name may not open loopback.
  ClientTestSeams unmapped = seams();
  unmapped.loopback_ports.clear();
  unmapped.resolver = std::make_shared<TableResolver>(
      std::map<std::string, std::vector<std::string>>{{"localhost", {"8.8.8.8"}}});
  // start.url() names localhost, which this table gives as 8.8.8.8. The address is public, so the
  // expected failure is Connect and not DnsDenied.
  const auto pinned = get(*bounded_gateway_client(guarded, unmapped), start.url("/"));
  ASSERT_FALSE(pinned.has_value());
  EXPECT_EQ(pinned.error().kind, HttpErrorKind::Connect);  // only 8.8.8.8 was pinned
}

TEST(BoundedClient, RedirectPolicies) {
  // One server plays two origins, so its certificate has to name both hosts, and its single record
  // shows the hops of either in order.
  LoopbackServer server(LoopbackServer::Tls{{"localhost", "other.example"}});
  ClientTestSeams seams = trusting_test_ca();
  seams.loopback_ports = {{"other.example", server.port()}};
  const std::string other = "https://other.example/landing";

  // Limited: a POST followed through 302 becomes a GET; credentials do not
  // leave their origin; one redirect more than the limit is refused.
  server.answer({.status = 302, .headers = {{"Location", "/second"}}});
  server.answer({.status = 307, .headers = {{"Location", other}}});
  server.answer({.status = 200, .body = "done"});
  // The limit counts redirects, not requests: with 2, the chain of 302, 307 and 200 makes three
  // requests and still succeeds.
  const auto limited = bounded_gateway_client(settings(LimitedRedirects{2}), seams);
  const auto followed = send(*limited, Request{.method = "POST",
                                               .url = server.url("/first"),
                                               .headers = {{"Authorization", "Bearer secret-1"},
                                                           {"Content-Type", "text/plain"}},
                                               .body = "payload"});
  ASSERT_TRUE(followed.has_value()) << followed.error().message();
  EXPECT_EQ(followed->body, "done");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "payload");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, "/second");
  // The second hop stays on the same origin and keeps the header; the third goes to other.example,
  // where the header must be gone.
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer secret-1");
  EXPECT_EQ(seen[1].header("Referer"), std::nullopt);
  EXPECT_EQ(seen[2].header("Host"), "other.example");
  EXPECT_EQ(seen[2].header("Authorization"), std::nullopt);

  server.answer({.status = 302, .headers = {{"Location", "/a"}}});
  server.answer({.status = 302, .headers = {{"Location", "/b"}}});
  server.answer({.status = 302, .headers = {{"Location", "/c"}}});
  // The requests for /0, /a and /b each get a 302, and the third redirect passes the limit of 2.
  // This uses up the three answers, so the next part starts with an empty queue.
  const auto too_many = get(*limited, server.url("/0"));
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().kind, HttpErrorKind::RedirectRefused);

  // Custom: the decision sees the status, the target and the visited URLs.
  std::vector<std::string> shown;
  // The lambda writes to shown by reference, so shown has to outlive the client's calls. Targets
  // are recorded as full URLs, although the servers send relative locations.
  auto decide = std::make_shared<const RedirectDecider>([&](const RedirectStep& step) {
    shown.push_back(std::to_string(step.status) + " " + step.target.href() + " after " +
                    std::to_string(step.visited.size()));
    if (step.target.path() == "/stop") return RedirectDecision{RedirectDecision::Action::Stop, {}};
    if (step.target.path() == "/fail") {
      return RedirectDecision{RedirectDecision::Action::Fail, "web.redirect.blocked"};
    }
    return RedirectDecision{RedirectDecision::Action::Follow, {}};
  });
  const auto custom = bounded_gateway_client(settings(CustomRedirects{decide}), seams);
  server.answer({.status = 301, .headers = {{"Location", "/go"}}});
  server.answer({.status = 308, .headers = {{"Location", "/stop"}}});
  const auto stopped = get(*custom, server.url("/c0"));
  ASSERT_TRUE(stopped.has_value());
  // Stop is not an error: the caller gets the redirect answer itself, here the 308, while Fail
  // below turns the decision's text into the error's reason.
  EXPECT_EQ(stopped->status, 308);
  server.answer({.status = 303, .headers = {{"Location", "/fail"}}});
  const auto failed = get(*custom, server.url("/c1"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (HttpError{HttpErrorKind::RedirectRefused, "web.redirect.blocked"}));
  const std::string base = server.url("");
  // The visited list includes the first URL, so the first redirect sees 1 and the next one 2. It
  // starts afresh with each request, which is why /fail sees 1 again.
  EXPECT_EQ(shown, (std::vector<std::string>{"301 " + base + "/go after 1",
                                             "308 " + base + "/stop after 2",
                                             "303 " + base + "/fail after 1"}));
}

TEST(BoundedClient, ProxyEnvironmentIsNeverUsed) {
  LoopbackServer proxy(LoopbackServer::Plain{});
  LoopbackServer plain(LoopbackServer::Plain{});
  LoopbackServer tls(LoopbackServer::Tls{});
  plain.answer({.status = 200, .body = "direct"});
  tls.answer({.status = 200, .body = "direct"});
  // This server has no queued answer; it is there to count connections, and one would show that a
  // variable was obeyed.
  const std::string proxy_url = proxy.url("");
  const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  for (const char* name : names) setenv(name, proxy_url.c_str(), 1);
  auto plain_settings = settings();
  plain_settings.https_only = false;
  const auto via_http = get(*bounded_gateway_client(plain_settings), plain.url("/p"));
  const auto via_https =
      get(*bounded_gateway_client(settings(), trusting_test_ca()), tls.url("/p"));
  // Cleared before the first ASSERT, because a failed ASSERT leaves the test at once and the
  // variables would stay set for the tests that follow.
  for (const char* name : names) unsetenv(name);
  ASSERT_TRUE(via_http.has_value()) << via_http.error().message();
  ASSERT_TRUE(via_https.has_value()) << via_https.error().message();
  EXPECT_EQ(via_http->body, "direct");
  EXPECT_EQ(via_https->body, "direct");
  EXPECT_EQ(proxy.connections(), 0);
}

TEST(BoundedClient, InvalidHeaderValuesAreRefused) {
  struct Case {
    const char* user_agent;
    bool builds;
  };
  // A tab and bytes above 0x7f are allowed; line feed, carriage return, 0x7f and 0x01 are not. The
  // user agent is judged when the client is built, so a bad one yields no client.
  const Case cases[] = {
      {"Kova/0.1 (social)", true},   {"Kova/0.1\t(tab)", true}, {"Kova/0.1 (юникод)", true},
      {"Kova/0.1\n(social)", false}, {"Kova/0.1\r", false},     {"Kova\x7f", false},
      {"Kova\x01", false},
  };
  for (const Case& c : cases) {
    auto s = settings();
    s.user_agent = c.user_agent;
    EXPECT_EQ(bounded_gateway_client(s).has_value(), c.builds) << c.user_agent;
  }

  LoopbackServer server(LoopbackServer::Plain{});
  auto plain = settings();
  plain.https_only = false;
  const auto client = bounded_gateway_client(plain);
  // Per-request headers are judged on sending instead: a line break inside a value would start a
  // header line of its own, and a name may neither hold a space nor be empty.
  for (const HeaderList& headers : {HeaderList{{"Authorization", "Bearer a\r\nX-Injected: 1"}},
                                    HeaderList{{"Bad Name", "v"}}, HeaderList{{"", "v"}}}) {
    const auto answer = send(*client, Request{.url = server.url("/"), .headers = headers});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, HttpErrorKind::InvalidRequest);
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(BoundedClient, TimeOutsEndWithTheirKinds) {
  LoopbackServer silent(LoopbackServer::Plain{});
  silent.answer({.fault = ScriptedAnswer::Fault::Stall});
  testing::UnansweredListener unanswered;
  auto s = settings();
  s.https_only = false;
  // The whole limit is longer than the connect limit, so each failure below can be told by its
  // kind: the silent server accepts and runs into 600 ms, the unanswered one ends at 300 ms.
  s.timeout = milliseconds(600);
  s.connect_timeout = milliseconds(300);
  const auto client = bounded_gateway_client(s);

  const auto stalled = get(*client, silent.url("/"));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().kind, HttpErrorKind::Timeout);

  const auto never = get(*client, "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/");
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error().kind, HttpErrorKind::Connect);
  // The same kind as a refused certificate, so the reason is what sets a connect time-out apart.
  EXPECT_EQ(never.error().reason, kConnectTimedOut);

  // Without a whole-request time-out an answer that takes longer than any
  // other limit still arrives; a stall still ends the wait.
  s.timeout = kNoWholeTimeout;
  // The gate opens about 700 ms after the request arrives: later than the 600 ms and 300 ms used
  // above, yet within this one second without data.
  s.stall_timeout = std::chrono::seconds(1);
  const auto unlimited = bounded_gateway_client(s);
  auto gate = std::make_shared<testing::AnswerGate>();
  LoopbackServer late(LoopbackServer::Plain{});
  late.answer({.body = "late", .gate = gate});
  std::thread opener([&] {
    // If no request arrives in time, the gate is opened all the same, so that the server does not
    // wait on it needlessly.
    if (gate->wait_arrived(milliseconds(2000))) std::this_thread::sleep_for(milliseconds(700));
    gate->open();
  });
  const auto waited = get(*unlimited, late.url("/"));
  // Joined before the ASSERT: leaving the test with a joinable thread would end the whole process.
  opener.join();
  ASSERT_TRUE(waited.has_value()) << waited.error().message();
  EXPECT_EQ(waited->body, "late");
  silent.answer({.fault = ScriptedAnswer::Fault::Stall});
  // The server's thread is still held by the first stall, so the kernel alone accepts this
  // connection and no byte ever comes back.
  const auto still_stalled = get(*unlimited, silent.url("/"));
  ASSERT_FALSE(still_stalled.has_value());
  EXPECT_EQ(still_stalled.error().kind, HttpErrorKind::Timeout);
}

TEST(BoundedClient, ACancellationFlagAndATimeLimitEndTheRequest) {
  LoopbackServer silent(LoopbackServer::Plain{});
  auto s = settings();
  s.https_only = false;
  const auto client = bounded_gateway_client(s);
  // True from the start, so the first request meets a flag that is already set.
  std::atomic<bool> cancel = true;

  // Set before the call: nothing is sent.
  const auto early = send(*client, Request{.url = silent.url("/"), .cancel = &cancel});
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().kind, HttpErrorKind::Cancelled);
  EXPECT_EQ(early.error().message(), "web.http.cancelled");
  EXPECT_EQ(silent.connections(), 0);

  // Set while the answer is awaited: seen within a few polls of 25 ms.
  cancel = false;
  silent.answer({.fault = ScriptedAnswer::Fault::Stall});
  std::chrono::steady_clock::time_point set_at;
  std::thread setter([&] {
    std::this_thread::sleep_for(milliseconds(300));
    // Taken before the flag is set, so the measured span cannot come out too short. The join below
    // makes this plain variable readable from the test's thread.
    set_at = std::chrono::steady_clock::now();
    cancel.store(true, std::memory_order_release);
  });
  const auto waited = send(*client, Request{.url = silent.url("/"), .cancel = &cancel});
  const auto noticed = std::chrono::steady_clock::now();
  setter.join();
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().kind, HttpErrorKind::Cancelled);
  // The bound lies well under the client's 5000 ms time-out, so a client that ignored the flag
  // would fail here as well as on the kind.
  EXPECT_LT(noticed - set_at, milliseconds(2000));

  // A time limit below the client's time-out ends the request first.
  silent.answer({.fault = ScriptedAnswer::Fault::Stall});
  const auto began = std::chrono::steady_clock::now();
  // This request carries no flag, so the flag left set above has no part in it; the 300 ms limit
  // is what should end it, long before 5000 ms.
  const auto limited =
      send(*client, Request{.url = silent.url("/"), .time_limit = milliseconds(300)});
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind, HttpErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - began, milliseconds(2000));
}

// Sleeps longer than the limits set in the test below, then gives a public address, so that a
// refused address cannot be the cause of the failure.
class SlowResolver final : public Resolver {
 public:
  std::expected<std::vector<IpAddress>, DnsError> lookup(std::string_view,
                                                         std::uint16_t) const override {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return std::vector<IpAddress>{Ipv4Address{8, 8, 8, 8}};
  }
};

TEST(BoundedClient, LookUpsCountAgainstTheTimeOuts) {
  ClientTestSeams seams;
  seams.resolver = std::make_shared<SlowResolver>();
  auto s = settings();
  s.system_resolver = false;
  s.connect_timeout = milliseconds(200);
  // The look-up takes 2 s against a connect limit of 200 ms and a whole limit of 5000 ms, so the
  // connect limit runs out first.
  const auto slow_connect = get(*bounded_gateway_client(s, seams), "https://slow.example/");
  ASSERT_FALSE(slow_connect.has_value());
  EXPECT_EQ(slow_connect.error().kind, HttpErrorKind::Connect);
  // Now the whole limit of 150 ms is below the connect limit of 200 ms, and the kind changes to
  // Timeout: the limit that runs out first names the error.
  s.timeout = milliseconds(150);
  const auto slow_total = get(*bounded_gateway_client(s, seams), "https://slow.example/");
  ASSERT_FALSE(slow_total.has_value());
  EXPECT_EQ(slow_total.error().kind, HttpErrorKind::Timeout);
}

TEST(BoundedClient, BodiesStayUnderTheCallersLimit) {
  LoopbackServer server(LoopbackServer::Plain{});
  auto s = settings();
  s.https_only = false;
  const auto client = bounded_gateway_client(s);
  // An unset error means that the answer must arrive. body_status is passed on to the request and
  // names the status whose body is wanted; unset, it leaves the request without that choice.
  struct Case {
    ScriptedAnswer answer;
    std::size_t limit;
    std::optional<HttpErrorKind> error;
    std::optional<std::uint16_t> body_status{};
    std::uint16_t status = 200;  // of an answer that arrived
  };
  const std::string body(5000, 'b');
  // The limit is inclusive: 5000 bytes pass at 5000 and fail at 4999. Chunked rows repeat this
  // because such an answer announces no length, so the excess shows only while the body is read.
  const Case cases[] = {
      {{.body = body}, 5000, std::nullopt},
      {{.body = body}, 4999, HttpErrorKind::BodyTooLarge},
      {{.body = body, .chunked = true}, 5000, std::nullopt},
      {{.body = body, .chunked = true}, 4999, HttpErrorKind::BodyTooLarge},
      {{.status = 500, .body = body}, 10, HttpErrorKind::BodyTooLarge},
      {{.body = body, .fault = ScriptedAnswer::Fault::CloseEarly}, 5000, HttpErrorKind::BodyRead},
      // A length announced above the limit fails before the body is read;
      // announced at the limit, the short body is read and breaks off.
      {{.body = "b", .declared_length = 5001}, 5000, HttpErrorKind::BodyTooLarge},
      {{.body = "b", .declared_length = 5000}, 5000, HttpErrorKind::BodyRead},
      // No answer began: nothing broke off while it was read.
      {{.fault = ScriptedAnswer::Fault::Reset}, 5000, HttpErrorKind::Transport},
      // Only the answer whose body is asked for has it read: any other ends
      // with its status, whatever its body's size, announced or streamed.
      {{.body = body}, 5000, std::nullopt, 200},
      {{.body = body}, 4999, HttpErrorKind::BodyTooLarge, 200},
      {{.status = 500, .body = body}, 10, std::nullopt, 200, 500},
      {{.status = 201, .body = body}, 10, std::nullopt, 200, 201},
      {{.status = 201, .body = body, .chunked = true}, 10, std::nullopt, 200, 201},
      {{.status = 302, .body = body}, 10, std::nullopt, 200, 302},
      {{.status = 300, .body = body, .chunked = true}, 10, std::nullopt, 200, 300},
      {{.status = 204}, 10, std::nullopt, 200, 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer.status) + " limit " + std::to_string(c.limit) +
                 (c.answer.chunked ? " chunked" : "") + (c.body_status ? " body status" : ""));
    server.answer(c.answer);
    const auto answer =
        send(*client,
             Request{.url = server.url("/"), .body_limit = c.limit, .body_status = c.body_status});
    if (c.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().kind, *c.error);
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error().message();
      EXPECT_EQ(answer->status, c.status);
      // Rows without an error have either status 200 and the full body, or another status whose
      // body was not asked for and must be empty.
      EXPECT_EQ(answer->body, c.status == 200 ? body : "");
    }
  }
}

TEST(BoundedClient, StreamedBodiesReachTheSinkUnderTheLimit) {
  LoopbackServer server(LoopbackServer::Plain{});
  auto s = settings(LimitedRedirects{5});
  s.https_only = false;
  const auto client = bounded_gateway_client(s);
  const std::string body(5000, 'b');
  // An unset error means that the whole body must reach the sink.
  struct Case {
    std::size_t limit;
    bool refuse;  // the sink answers false
    std::optional<HttpErrorKind> error;
    std::string redirect_body = "moved";
  };
  const Case cases[] = {
      {5000, false, std::nullopt},
      {4999, false, HttpErrorKind::BodyTooLarge},
      {5000, true, HttpErrorKind::Transport},
      // The redirect's own body is dropped, not held against the limit.
      {5000, false, std::nullopt, std::string(6000, 'r')},
  };
  for (const Case& c : cases) {
    // A redirect with a body of its own, then the streamed answer in
    // pieces of 1000 bytes.
    server.answer({.status = 302, .headers = {{"Location", "/next"}}, .body = c.redirect_body});
    // Each case uses up both answers, the redirect and then the body, so the next one starts with
    // an empty queue.
    server.answer({.body = body, .chunked = true});
    // Made anew for each case, so bytes of an earlier one cannot count.
    std::string streamed;
    const auto answer = send(*client, Request{.url = server.url("/"),
                                              .body_limit = c.limit,
                                              .body_sink = [&](std::uint16_t status,
                                                               const HeaderList&,
                                                               std::string_view piece) {
                                                EXPECT_EQ(status, 200);
                                                streamed += piece;
                                                return !c.refuse;
                                              }});
    // Only the final answer's bytes, never past the limit.
    EXPECT_LE(streamed.size(), c.limit);
    // Compares with a prefix, because a failed case may stop at a piece boundary that the test
    // does not fix. Bytes of the redirect's body would show up here, as they are not the letter b.
    EXPECT_EQ(streamed, body.substr(0, streamed.size()));
    if (c.refuse) {
      // A refusing sink is asked at least once, so the failure comes from its answer and not from
      // an earlier step.
      EXPECT_FALSE(streamed.empty());
    }
    if (c.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().kind, *c.error);
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error().message();
      EXPECT_EQ(answer->status, 200);
      // What went to the sink is not kept in the response a second time.
      EXPECT_TRUE(answer->body.empty());
      EXPECT_EQ(streamed, body);
    }
  }
}

TEST(RunBlocking, WithoutARuntimeTheExchangeNeverStarts) {
  bool started = false;
  const auto exchange = [&](Runtime&) -> std::expected<int, std::string> {
    started = true;
    return 7;
  };
  // The plus sign turns the lambda into a plain function pointer. It returns an empty handle,
  // which stands for a runtime that could not be made.
  const auto no_runtime = +[]() { return RuntimeHandle(); };
  const auto refused = run_blocking(exchange, std::string("never started"), no_runtime);
  // Checked before the second call below, which does run the exchange and sets the flag.
  EXPECT_FALSE(started);
  EXPECT_EQ(refused, std::unexpected(std::string("never started")));
  // Without the third argument a runtime is found, so the fallback text goes unused and the
  // exchange's own value comes back.
  EXPECT_EQ(run_blocking(exchange, std::string("never started")), 7);
  EXPECT_TRUE(started);
}

}  // namespace
}  // namespace kova::http
