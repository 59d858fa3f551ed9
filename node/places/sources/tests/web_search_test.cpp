// Web searches under one-time grants on a real store file against a
// loopback engine and five loopback pages over https: the run, what it
// keeps of each page, the grant it always revokes and the refusals; then
// the same through a real node and its scene host, the source-revoke
// worker and the grants of results nobody took.
#include "kova/place_sources/web_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kova/brain/brain_settings.h"
#include "kova/contracts/wall_clock.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/source_revoke.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/process.h"
#include "kova/place_sources/place.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "lane_test_support.h"
#include "legacy_node_test_support.h"
#include "node_screens_test_support.h"
#include "place_job_support.h"

namespace kova::place_sources {
namespace web_search_run_test {

namespace c = kova::contracts;
namespace ht = kova::http::testing;
namespace ws = web_search;
namespace cx = kova::contracts::context;
using Reason = workflows::capture::RefusalReason;
using node_host::DesktopFailureKind;

// Runs web searches against an https server on loopback that plays the search engine and its
// result pages, and follows each one-time grant from its issue to its revocation. LoopbackWeb
// queues the scripted answers and holds the settings that lead the test's host names to that
// server. The first fixture calls the search functions directly on a store; the later ones go
// through a node, from the form to the consent, the search and the views of its results. Answers
// are taken in the order they are queued, so a test queues them in the order the run will ask.
const integrations::web::EngineHosts kSearchEngine{.host = "engine.example.net",
                                                   .html_host = "html.engine.example.net"};
// The order is the order of the links in the results page below, leaving out the private one, so
// source 0 is the first host and source 4 the last.
const std::vector<std::string> kSourceHosts = {"a.example.org", "b.example.org", "c.example.org",
                                               "d.example.org", "e.example.org"};

ht::ScriptedAnswer html_answer(std::string body) {
  return {.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = body};
}

ht::ScriptedAnswer plain_answer(std::string body) {
  return {.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = body};
}

// "a" and 2999 two-byte letters and "b": 6000 bytes, byte 5000 inside a letter.
std::string six_thousand_bytes() {
  std::string text = "a";
  for (int i = 0; i < 2999; ++i) text += "ж";
  return text + "b";
}

// A loopback engine and its five pages, and the settings that reach them.
struct LoopbackWeb {
  LoopbackWeb() { restart(); }

  // Replaces the server, so queued answers and recorded requests are gone and the port may change.
  // The ports in the settings are written again for that reason; a limit set by a test is not
  // touched and carries over.
  void restart() {
    std::vector<std::string> names = kSourceHosts;
    // The engine's host joins the pages' hosts so that the certificate, the name table and the
    // port table all cover it. A name missing from the certificate would fail the https handshake.
    names.push_back(kSearchEngine.html_host);
    server = std::make_unique<ht::LoopbackServer>(ht::LoopbackServer::Tls{names});
    std::map<std::string, std::vector<std::string>> table;
    for (const std::string& name : names) {
      // The resolver gives each name a public address, while the port table holds the loopback
      // server's port under the same name.
      table[name] = {"93.184.216.34"};
      settings.seams.loopback_ports[name] = server->port();
    }
    settings.seams.resolver = std::make_shared<ht::TableResolver>(table);
    // The server's certificate is signed by the test's own authority, which the client would not
    // accept unless it is added as a trust anchor.
    settings.seams.extra_trust_anchor_pem = ht::TestCa::shared().certificate_pem();
    settings.hosts = kSearchEngine;
  }

  // The results page: the five hosts, and a private address between them;
  // with `gate`, held until it opens.
  void answer_results(std::shared_ptr<ht::AnswerGate> gate = nullptr) {
    std::string body;
    std::vector<std::string> hrefs = {"https://a.example.org/p",     "https://b.example.org/p",
                                      "https://192.168.1.7/private", "https://c.example.org/p",
                                      "https://d.example.org/p",     "https://e.example.org/p"};
    for (std::size_t i = 0; i < hrefs.size(); ++i) {
      // Titles and snippets are numbered by position in the list with the private link counted in.
      // That link is number 3, so the page of the third public host is titled with 4.
      body += "<div class=\"result results_links\"><h2><a class=\"result__a\" href=\"" + hrefs[i] +
              "\">Страница " + std::to_string(i + 1) +
              "</a></h2><a class=\"result__snippet\" href=\"x\">Кратко " + std::to_string(i + 1) +
              "</a></div>";
    }
    ht::ScriptedAnswer results =
        html_answer("<!DOCTYPE html><html><body>" + body + "</body></html>");
    // Without a gate the pointer stays null and the answer is sent at once.
    results.gate = std::move(gate);
    server->answer(std::move(results));
  }

  // The results and the five pages: read, 429, 500, 6000 bytes of text, read.
  void answer_search() {
    // Six answers in all, the results page and then one for each public host in link order. The
    // private link gets none: if it were fetched, it would take the next page's answer and shift
    // the rest.
    answer_results();
    server->answer(html_answer("<html><body><main><p>Солнечно, +5.</p></main></body></html>"));
    server->answer({.status = 429, .headers = {{"Content-Type", "text/html"}}});
    server->answer({.status = 500, .headers = {{"Content-Type", "text/html"}}});
    server->answer(plain_answer(six_thousand_bytes()));
    server->answer(plain_answer("Облачно."));
  }

  std::unique_ptr<ht::LoopbackServer> server;
  integrations::web::SearchSettings settings;
};

class WebSearchRunTest : public ::testing::Test {
 protected:
  WebSearchRunTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {}

  // When issuing fails, the failure is recorded and a default id is returned, so the helper can
  // still be used where a value is needed.
  c::Uuid issue(std::string_view query = "погода в Москве") {
    auto issued = ws::issue_search(store_, query, true, c::wall_clock_now());
    EXPECT_TRUE(issued.has_value());
    return issued ? issued->grant_id : c::Uuid();
  }

  // False stands for three things: the store could not be read, it has no such grant, or the grant
  // is still live. A check for false therefore says something only about a grant that is known to
  // exist.
  bool revoked(const c::Uuid& grant_id) {
    const auto grant = store_.context_grant(grant_id);
    return grant && *grant && (*grant)->revoked_at().has_value();
  }

  testkit::TempDir dir_;
  store::SqliteStore store_;
  LoopbackWeb web_;
};

TEST_F(WebSearchRunTest, ARunReadsTheChosenPagesOnceAndRevokesItsGrant) {
  const c::Uuid grant_id = issue();
  auto listed = ws::list_grants(store_, c::wall_clock_now());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).query, "погода в Москве");
  EXPECT_EQ(listed->at(0).state, ws::GrantState::Active);

  web_.answer_search();
  const auto outcome = ws::run_search(store_, grant_id, web_.settings);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().code();
  // A refused run is still a successful call: the reason is in the outcome, and the call itself
  // fails only for something like an unknown grant. That is why refusal and bundle are checked
  // apart from the error.
  ASSERT_FALSE(outcome->refusal.has_value()) << static_cast<int>(*outcome->refusal);
  ASSERT_TRUE(outcome->bundle.has_value());
  const auto& sources = outcome->bundle->sources;
  ASSERT_EQ(sources.size(), 5u);  // the private address is left out
  EXPECT_EQ(sources[0].text, "Солнечно, +5.");
  // A page that fails keeps its place in the bundle with an error instead of a text: 429 becomes
  // Denied and 500 Unavailable. One bad page does not end the run or move the numbers of the
  // others.
  EXPECT_EQ(sources[1].error, integrations::web::ContextRefusalReason::Denied);
  EXPECT_EQ(sources[2].error, integrations::web::ContextRefusalReason::Unavailable);
  // The page is cut at 5000 bytes without splitting a letter. After the one-byte "a" the two-byte
  // letters begin at odd offsets, and the one at 4999 also covers 5000. It would be cut in half,
  // so it is dropped and 4999 bytes remain.
  EXPECT_EQ(sources[3].text, six_thousand_bytes().substr(0, 4999));
  EXPECT_TRUE(sources[3].truncated);
  EXPECT_EQ(sources[4].text, "Облачно.");
  EXPECT_TRUE(revoked(grant_id));
  // Revoking does not take the grant off the list; its state changes there.
  EXPECT_EQ(ws::list_grants(store_, c::wall_clock_now())->at(0).state, ws::GrantState::Revoked);
  EXPECT_FALSE(outcome->answer.has_value());
  EXPECT_TRUE(outcome->no_answer);  // sources, and nobody to answer from them

  // The same grant again: refused by its claim, nothing fetched.
  const std::size_t fetched = web_.server->requests().size();
  const auto again = ws::run_search(store_, grant_id, web_.settings);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->bundle.has_value());
  EXPECT_EQ(again->refusal, Reason::Revoked);
  EXPECT_EQ(web_.server->requests().size(), fetched);
}

// The two halves of a run: the capture leaves the grant live for the one
// read, which revokes it; a second read of the same capture gets nothing.
TEST_F(WebSearchRunTest, TheSearchIsCapturedFirstAndItsSourcesAreReadOnceAfter) {
  const c::Uuid grant_id = issue();
  web_.answer_search();
  const auto captured = ws::capture_search(store_, grant_id, web_.settings);
  ASSERT_TRUE(captured.has_value()) << captured.error().code();
  ASSERT_TRUE(captured->observation.has_value());
  EXPECT_FALSE(captured->refusal.has_value());
  EXPECT_FALSE(revoked(grant_id));

  // The capture is passed as const and stays as it was, so reading it once is a rule kept in the
  // store, where the first read leaves the grant revoked.
  const auto read = ws::read_capture(store_, *captured);
  ASSERT_TRUE(read.has_value()) << read.error().code();
  ASSERT_TRUE(read->bundle.has_value());
  EXPECT_EQ(read->bundle->sources.size(), 5u);
  EXPECT_TRUE(revoked(grant_id));
  const auto again = ws::read_capture(store_, *captured);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->bundle.has_value());
  EXPECT_TRUE(again->refusal.has_value());
}

TEST_F(WebSearchRunTest, TheProviderKeepsItsPayloadWithinTheBudgetAndSaysItCut) {
  const c::Uuid grant_id = issue();
  const auto grant = *store_.context_grant(grant_id);
  ASSERT_TRUE(grant.has_value());
  // The provider is called directly here, without the claim that a run makes first, so the one
  // grant can serve several captures in this test.
  const workflows::capture::CaptureRequest request{grant_id, 1, 1200, grant->consumer(),
                                                   grant->purpose()};
  ws::WebProvider provider(store_, web_.settings);
  web_.answer_search();
  const auto captured = provider.capture(request, grant->source(), 1200);
  ASSERT_TRUE(captured.has_value()) << static_cast<int>(captured.error());
  // The page of 6000 bytes alone is larger than the budget of 1200, so something has to be cut.
  // The payload must still parse as a bundle below, which a text broken off at byte 1200 would
  // not.
  EXPECT_LE(captured->payload.size(), 1200u);
  EXPECT_TRUE(captured->truncated);
  EXPECT_EQ(captured->source, grant->source());
  const auto bundle = integrations::web::read_bundle(captured->payload);
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  EXPECT_FALSE(bundle->sources.empty());

  // Not even the first source fits.
  web_.restart();
  // The new server starts with no answers, so the whole search is queued again. The provider below
  // is built from the settings that restart() has just refreshed.
  web_.answer_search();
  ws::WebProvider tight(store_, web_.settings);
  EXPECT_EQ(tight.capture(request, grant->source(), 40).error(), Reason::TooLarge);
  // Only a web search's grant is read here.
  EXPECT_EQ(provider
                .capture(request,
                         cx::ObservationSource{*c::machine::WindowRef::try_new(
                             *c::machine::ApplicationName::try_new("Telegram"), 1, 1, "w")},
                         1200)
                .error(),
            Reason::Denied);
}

TEST_F(WebSearchRunTest, TheAnswerSeesTheBundleWithinItsBudgetAndCitesItsSources) {
  const c::Uuid grant_id = issue();
  web_.answer_search();
  std::string question;
  std::size_t seen_bytes = 0;
  std::vector<std::uint8_t> cited;
  // Copies what it receives, because the views and the span are only sure to be valid during the
  // call, and the checks run after the search has returned.
  const ws::WebAnswerer answer = [&](std::string_view q, std::string_view sources,
                                     std::span<const std::uint8_t> allowed) {
    question = std::string(q);
    seen_bytes = sources.size();
    cited.assign(allowed.begin(), allowed.end());
    return std::optional<std::string>("Солнечно [1].");
  };
  const auto outcome = ws::run_search(store_, grant_id, web_.settings, answer);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->bundle.has_value());
  EXPECT_EQ(outcome->answer, "Солнечно [1].");
  EXPECT_FALSE(outcome->no_answer);
  EXPECT_EQ(question, "погода в Москве");
  EXPECT_LE(seen_bytes, ws::kAnswerBundleBudget);
  // Encoding the returned bundle again gives the size the answerer saw, so the outcome holds the
  // bundle as it was trimmed for the answer. The ids that may be cited are those of the sources
  // left in it.
  EXPECT_EQ(integrations::web::bundle_json(*outcome->bundle).size(), seen_bytes);
  std::vector<std::uint8_t> kept;
  for (const auto& source : outcome->bundle->sources) kept.push_back(source.id);
  EXPECT_EQ(cited, kept);
  EXPECT_TRUE(revoked(grant_id));
}

TEST_F(WebSearchRunTest, IssuingRefusesWhatWasNotAllowed) {
  const c::Timestamp now = c::wall_clock_now();
  EXPECT_EQ(ws::issue_search(store_, "погода", false, now).error().kind,
            DesktopFailureKind::InvalidInput);
  // A query of blanks alone counts as empty. The case before it has a good query and is refused
  // for the permission flag.
  EXPECT_EQ(ws::issue_search(store_, "   ", true, now).error().kind,
            DesktopFailureKind::InvalidInput);
  std::string long_query;
  for (int i = 0; i < 513; ++i) long_query += "я";
  EXPECT_EQ(ws::issue_search(store_, long_query, true, now).error().kind,
            DesktopFailureKind::InvalidInput);
  // Each letter takes two bytes, so dropping two bytes removes exactly one letter: 513 letters are
  // refused and 512, which is 1024 bytes, are accepted.
  long_query.resize(long_query.size() - 2);
  EXPECT_TRUE(ws::issue_search(store_, long_query, true, now).has_value());
  // An unknown grant is an error of the call and not a refusal in the outcome, as there is no
  // grant to claim or revoke.
  EXPECT_EQ(ws::run_search(store_, c::Uuid::new_v4(), web_.settings).error().kind,
            DesktopFailureKind::InvalidInput);
}

TEST_F(WebSearchRunTest, RefusedRunsStillRevokeTheirGrant) {
  struct Case {
    std::string name;
    // Queues the case's answer. It is a function and not a ready answer because the server is
    // replaced at the start of each round, and the answer has to go to the new one.
    std::function<void()> answer;
    Reason expected;
  };
  const std::vector<Case> cases = {
      {"the engine answers 429", [&] { web_.server->answer({.status = 429}); }, Reason::Denied},
      {"the engine answers 500",
       [&] {
         web_.server->answer({.status = 500, .headers = {{"Content-Type", "text/html"}}});
       },
       Reason::Unavailable},
  };
  for (const Case& c : cases) {
    web_.restart();
    c.answer();
    // In this loop c is the case, yet c::Uuid still names the contracts' type: a name before :: is
    // looked up among namespaces, types and templates, not variables. Each round needs a new
    // grant, since the last one was revoked by its run.
    const c::Uuid grant_id = issue();
    const auto outcome = ws::run_search(store_, grant_id, web_.settings);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome->refusal, c.expected) << c.name;
    EXPECT_TRUE(revoked(grant_id)) << c.name;
  }

  // Revoked from elsewhere once the run has begun: it stops before its
  // next page.
  web_.restart();
  // The gate fixes the moment of the revocation. Once the request has arrived, the run has claimed
  // its grant and waits for the results; the grant is revoked then, and the gate opened. Revoked
  // any earlier, the grant would be refused by the claim, which is another case.
  auto held = std::make_shared<ht::AnswerGate>();
  web_.answer_results(held);
  // Queued so that a run which wrongly went on would get its page and show up as a second request
  // in the count below.
  web_.server->answer(plain_answer("Облачно."));
  const c::Uuid grant_id = issue();
  std::optional<std::expected<ws::SearchOutcome, node_host::DesktopFailure>> outcome;
  std::thread running([&] { outcome = ws::run_search(store_, grant_id, web_.settings); });
  EXPECT_TRUE(held->wait_arrived(std::chrono::seconds(20)));
  (void)store_.revoke_context_grant(grant_id, c::wall_clock_now());
  held->open();
  running.join();
  // The thread fills this variable, so it is read only after the join. The outer value says that
  // the run returned, the inner one that it returned an outcome.
  ASSERT_TRUE(outcome.has_value() && outcome->has_value());
  EXPECT_EQ((*outcome)->refusal, Reason::Revoked);
  EXPECT_EQ(web_.server->requests().size(), 1u);
}

TEST_F(WebSearchRunTest, ASilentEngineTimesOutAndASecondRunMeanwhileIsRefused) {
  // An answer held past the search's limit: the engine says nothing.
  auto silent_engine = std::make_shared<ht::AnswerGate>();
  web_.server->answer({.gate = silent_engine});
  // Set before the thread starts, as that run works with these settings. The gate is not opened in
  // this test, so this limit is what ends the first run.
  web_.settings.whole_limit = std::chrono::milliseconds(1500);
  const c::Uuid first = issue();
  const c::Uuid second = issue("курс рубля");
  std::optional<std::expected<ws::SearchOutcome, node_host::DesktopFailure>> silent;
  std::thread running([&] { silent = ws::run_guarded(store_, first, web_.settings); });
  EXPECT_TRUE(silent_engine->wait_arrived(std::chrono::seconds(20)));
  // Called while the first run is held at the server. The guard turns it away before its grant is
  // claimed, so the second grant stays live and could still be used.
  const auto meanwhile = ws::run_guarded(store_, second, web_.settings);
  running.join();
  ASSERT_FALSE(meanwhile.has_value());
  EXPECT_EQ(meanwhile.error().code(), "desktop.operation_in_progress");
  EXPECT_FALSE(revoked(second));
  ASSERT_TRUE(silent.has_value() && silent->has_value());
  EXPECT_EQ((*silent)->refusal, Reason::TimedOut);
  EXPECT_TRUE(revoked(first));
}

TEST_F(WebSearchRunTest, TheRevokeWorkerRevokesAtItsCurrentTime) {
  const c::Uuid grant_id = issue();
  // Each channel is a pair of sender and receiver. The worker is given the receiving end of the
  // requests and the sending end of the replies; the test keeps the other two.
  auto requests = node_runtime::make_channel<c::Uuid>(node_host::kRevokeCapacity);
  auto replies = node_runtime::make_channel<node_host::RevokeReply>(node_host::kRevokeCapacity);
  const c::Timestamp before = c::wall_clock_now();
  std::thread worker([&] {
    node_host::run_source_revoke_worker(std::move(requests.second), std::move(replies.first),
                                        store_);
  });
  ASSERT_EQ(requests.first.try_send(grant_id), node_runtime::SendResult::Sent);
  ASSERT_EQ(requests.first.try_send(c::Uuid::new_v4()), node_runtime::SendResult::Sent);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto first = replies.second.recv_until(deadline);
  const auto unknown = replies.second.recv_until(deadline);
  { auto closing = std::move(requests.first); }
  // The worker ends when the sender of its requests is gone. The block above moves the sender into
  // a local that dies at the closing brace; with the sender still alive this join would not
  // return.
  worker.join();
  ASSERT_TRUE(first && unknown);
  EXPECT_EQ(*first, (node_host::RevokeReply{grant_id, true}));
  // An id that the store does not know is answered too, with false, and does not stop the worker.
  EXPECT_EQ(unknown->revoked, std::optional<bool>(false));
  const auto grant = *store_.context_grant(grant_id);
  ASSERT_TRUE(grant && grant->revoked_at());
  // Kept to the millisecond.
  EXPECT_GE(grant->revoked_at()->seconds(), before.seconds());
}

TEST(WebSearchScreens, OnlyPublicSourcesAreListedAndTheAnswerStandsOnItsOwnScreen) {
  // The sources differ in their address alone, so the address is what decides which are kept.
  const auto source = [](std::string url) {
    return integrations::web::Source{
        .id = 1, .title = "Погода", .url = std::move(url), .snippet = "Сегодня ясно"};
  };
  // One of the five remains: the second and fourth are a loopback and a private address, the third
  // is plain http, and the last names a port other than the https default.
  const std::vector<integrations::web::Source> kept =
      public_search_results(std::vector<integrations::web::Source>{
          source("https://a.example.org/pogoda"), source("https://127.0.0.1/pogoda"),
          source("http://b.example.org/pogoda"), source("https://10.1.2.3/"),
          source("https://c.example.org:8443/")});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].url, "https://a.example.org/pogoda");

  session::Offers offers;
  const wire::NodeView listed = found_sources_view("погода в Москве", kept, offers);
  EXPECT_EQ(listed.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(listed.caption, "погода в Москве");
  EXPECT_EQ(listed.name, "Поиск в интернете");
  EXPECT_EQ(listed.line.text, "Вот найденные источники и время чтения.");
  EXPECT_FALSE(listed.body);
  EXPECT_TRUE(listed.actions.empty());
  EXPECT_TRUE(listed.facts.empty());
  ASSERT_EQ(listed.rows.size(), 1u);
  EXPECT_EQ(listed.rows[0].title, "Погода");
  EXPECT_EQ(listed.rows[0].detail, "Сегодня ясно");
  EXPECT_EQ(listed.rows[0].meta, "https://a.example.org/pogoda");
  // With no sources the view keeps its caption and says so in its line, with no rows, instead of
  // being left out.
  const wire::NodeView none = found_sources_view("погода в Москве", {}, offers);
  EXPECT_EQ(none.line.text, "Подходящих источников не нашёл.");
  EXPECT_EQ(none.caption, "погода в Москве");
  EXPECT_TRUE(none.rows.empty());
  EXPECT_FALSE(none.body);

  const wire::NodeView answered = web_answer_view("погода в Москве", "Будет ясно [1].", offers);
  EXPECT_EQ(answered.kind, wire::NodeView::Kind::Answer);
  EXPECT_EQ(answered.caption, "погода в Москве");
  EXPECT_EQ(answered.line.text, "Будет ясно [1].");
  ASSERT_EQ(answered.actions.size(), 1u);
  EXPECT_EQ(answered.actions[0].verb, "Источники");
  // An action in a view carries just an id; the offers hold the step behind it. Taking it by that
  // id has to give the step that leads to the results.
  EXPECT_EQ(offers.take(answered.actions[0].id.value()),
            std::optional<session::SessionAction>(web_step(WebStep::Arg::Results)));
}

}  // namespace web_search_run_test
}  // namespace kova::place_sources

namespace kova::node_host::testing {
namespace web_search_place_test {

namespace c = kova::contracts;
namespace ps = kova::place_sources;
namespace ht = kova::http::testing;
using ps::web_search_run_test::LoopbackWeb;

// Drives the search through a node as a person would, by filling the form and pressing the actions
// shown. The loopback server and the base fixture's node live side by side, so set-up and
// tear-down have to keep them in order.
class WebSearchPlaceTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    // The search settings are shared by the whole process and not owned by the node, so they are
    // set before the base fixture is set up.
    ps::use_search_settings(web_.settings);
    NodeScreensTest::SetUp();
  }
  void TearDown() override {
    // The node goes first, because a search still running in it uses the server and the settings.
    // The settings are cleared after that, so the next test does not inherit ports of a server
    // that is gone.
    node_.reset();
    ps::use_search_settings({});
    NodeScreensTest::TearDown();
  }

  Show open_search() {
    EXPECT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::WebSearch}));
    return settled();
  }

  const ps::SourcesPlace& place() {
    // The cast is to a reference, so a place of another type throws std::bad_cast here instead of
    // giving a null pointer.
    return dynamic_cast<const ps::SourcesPlace&>(*node_->find_place(ps::kPlaceName));
  }

  std::vector<c::context::ContextGrant> grants() {
    return *node_->host().store()->recent_context_grants(64);
  }

  LoopbackWeb web_;
};

TEST_F(WebSearchPlaceTest, TheQueryIsConsentedSearchedAndItsSourcesShown) {
  const Show form = open_search();
  EXPECT_EQ(form.view.line.text, ps::kFormLine);
  EXPECT_EQ(action_verbs(form.view), (std::vector<std::string>{"Проверить запрос"}));

  // The field accepts any text; blanks are turned down when the query is checked, which keeps the
  // form open with another line.
  ASSERT_TRUE(fill("search.query", "   "));
  const Show refused = act(form, "Проверить запрос");
  EXPECT_EQ(refused.view.line.text, ps::kBadQueryLine);

  ASSERT_TRUE(fill("search.query", "  погода в Москве "));
  // Pressed on the show that came last and not on the first form, as a press carries the version
  // of the view it was made on. The blanks around the query are gone by the time the consent shows
  // it.
  const Show consent = act(refused, "Проверить запрос");
  EXPECT_EQ(consent.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(consent.view.line.text, ps::kConsentLine);
  EXPECT_EQ(consent.view.body,
            (types::Body{types::Change{"Поиск ещё не выполнялся", "погода в Москве",
                                       std::string(ps::kConsentLine)}}));
  EXPECT_EQ(action_verbs(consent.view), (std::vector<std::string>{"Разрешить поиск", "Отменить"}));

  // The answers are queued only now, since nothing should reach the engine until the search is
  // allowed.
  web_.answer_search();
  const Show results = act(consent, "Разрешить поиск");
  EXPECT_EQ(results.view.line.text, "Вот найденные источники и время чтения.");
  EXPECT_EQ(results.view.caption, "погода в Москве");
  // The pages that answered 429 and 500 have rows too: title, snippet and address come from the
  // results page, not from the page itself. Row 2 is the one that answered 500.
  ASSERT_EQ(results.view.rows.size(), 5u);
  EXPECT_EQ(results.view.rows[0].title, "Страница 1");
  EXPECT_EQ(results.view.rows[0].detail, "Кратко 1");
  EXPECT_EQ(results.view.rows[0].meta, "https://a.example.org/p");
  EXPECT_EQ(results.view.rows[2].meta, "https://c.example.org/p");
  // Each Cyrillic letter is sent as two escaped bytes and the blank between words as a plus. No
  // plus at either end shows that the trimmed query was sent.
  EXPECT_EQ(
      web_.server->requests().at(0).target,
      "/html/?q=%D0%BF%D0%BE%D0%B3%D0%BE%D0%B4%D0%B0+%D0%B2+%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B5");
  // Allowing the same consent twice.
  EXPECT_EQ(node_->dispatch_session_action(ps::web_step(ps::WebStep::Arg::Allow)),
            Answer(std::unexpected(wire::Refusal::Stale)));

  const Show source = act(results, "Страница 1");
  EXPECT_EQ(source.view.name, "Страница 1");
  EXPECT_EQ(source.view.body, (types::Body{std::string("https://a.example.org/p")}));
  // The second fact holds the time of reading, which changes from run to run, so its label alone
  // is checked.
  ASSERT_EQ(source.view.facts.size(), 2u);
  EXPECT_EQ(source.view.facts[0], (wire::Fact{"Источник", "Кратко 1"}));
  EXPECT_EQ(source.view.facts[1].label, "Прочитано");
  EXPECT_EQ(action_verbs(source.view), (std::vector<std::string>{"Открыть ссылку"}));

  // The grant is revoked once the run is over.
  const auto kept = grants();
  // One grant for the whole visit: the query that was refused on the form did not issue any.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].revoked_at().has_value());
  EXPECT_FALSE(place().state().held_grant.has_value());
  // The five results are numbered 0 to 4, so 5 is one past the end and is answered as stale.
  EXPECT_EQ(node_->dispatch_session_action(ps::web_step(ps::WebStep::Arg::Show, 5)),
            Answer(std::unexpected(wire::Refusal::Stale)));
}

TEST_F(WebSearchPlaceTest, OnlyTheExactQueryFieldFillsTheQuery) {
  struct Case {
    std::string field;
    bool taken;
  };
  // The name is compared whole and with its case: a trailing blank, a capital letter or just the
  // first part does not match.
  const Case cases[] = {
      {"search.query", true}, {"search.query ", false}, {"Search.query", false}, {"search", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    (void)open_search();
    (void)fill("search.query", "старый");
    (void)fill(c.field, "погода");
    // A known old query is filled in first, so a field that was not taken shows as that text and
    // cannot be mistaken for an empty query or one left by the last case.
    EXPECT_EQ(place().state().query, c.taken ? "погода" : "старый");
  }
  (void)fill("search.query", "");
  // An empty value is a real one: it clears the query and is not skipped.
  EXPECT_EQ(place().state().query, "");
}

TEST_F(WebSearchPlaceTest, AnOpenedLinkIsRememberedBeforeItsJobAnswers) {
  // The link goes to a stand-in that refuses it.
  os::set_tool_program("xdg-open", "/bin/false");
  const Show form = open_search();
  ASSERT_TRUE(fill("search.query", "погода"));
  const Show consent = act(form, "Проверить запрос");
  web_.answer_search();
  const Show results = act(consent, "Разрешить поиск");
  const Show source = act(results, "Страница 1");
  ASSERT_EQ(action_verbs(source.view), (std::vector<std::string>{"Открыть ссылку"}));
  ASSERT_FALSE(place().state().link_operation.has_value());
  // Dispatched without waiting for the settled view, because the state between the press and the
  // job's answer is what is checked next.
  ASSERT_TRUE(node_->dispatch_session_action(ps::web_step(ps::WebStep::Arg::OpenLink, 0)));
  // Before the job's answer is taken, "Проверить" already has its operation.
  ASSERT_TRUE(place().state().link_operation.has_value());
  const c::OperationId opened = *place().state().link_operation;
  const Show answered = settled();
  EXPECT_EQ(answered.view.line, (wire::Line{"Ссылку открыть не удалось.", wire::Mark::Failed}));
  // The failed opening does not clear or replace the operation, so it can still be looked up
  // afterwards.
  EXPECT_EQ(place().state().link_operation, opened);
  os::set_tool_program("xdg-open", "");
}

// The community pages are the installation's: none is named by default,
// and a page not named, or not a public address, is a link that could not
// be opened, with nothing handed to the browser.
TEST_F(WebSearchPlaceTest, TheCommunityPagesAreTheInstallationsAndNoneByDefault) {
  testkit::TempDir tools;
  const auto browser = tools.file("xdg-open");
  // Records the link it is handed and takes it, or refuses it.
  const auto script = [&](bool takes) {
    // The script adds its first argument as a line of the file and reports by its exit status
    // whether it took the link. The stream closes at the end of the statement, so the script is
    // complete before it is made executable and run.
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << tools.file("opened.txt")
                           << "'\nexit " << (takes ? 0 : 1) << "\n";
    ::chmod(browser.c_str(), 0755);
  };
  os::set_tool_program("xdg-open", browser);
  auto& sources = const_cast<ps::SourcesPlace&>(place());
  const wire::Line handed{"Передал ссылку браузеру.", wire::Mark::Done};
  const wire::Line failed{"Ссылку открыть не удалось.", wire::Mark::Failed};
  struct Case {
    const char* name;
    ps::SocialPages pages;
    ps::SocialPage page;
    bool takes;
    std::string_view link;  // what the browser is handed; empty: nothing
    wire::Line line;
  };
  const ps::SocialPages named{.channel = "https://channel.example.org/kova",
                              .profile = "https://profile.example.org/kova"};
  // In the four rows with an empty link the script would accept whatever it is given, so their
  // failed line comes from the place and not from the browser. In the last row the link is handed
  // over and the exit status 1 makes it fail.
  const Case cases[] = {
      {"no page named", {}, ps::SocialPage::Channel, true, "", failed},
      {"no profile named",
       {.channel = named.channel, .profile = std::nullopt},
       ps::SocialPage::Profile,
       true,
       "",
       failed},
      {"a private address",
       {.channel = "http://127.0.0.1/kova", .profile = std::nullopt},
       ps::SocialPage::Channel,
       true,
       "",
       failed},
      {"not an address",
       {.channel = std::nullopt, .profile = "kova"},
       ps::SocialPage::Profile,
       true,
       "",
       failed},
      {"the channel", named, ps::SocialPage::Channel, true, *named.channel, handed},
      {"the profile", named, ps::SocialPage::Profile, true, *named.profile, handed},
      {"a browser that refuses it", named, ps::SocialPage::Channel, false, *named.channel, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script appends, so the file of the last case is removed first. When nothing is handed
    // over there is no file, the read leaves the string empty, and it matches the empty link in
    // the table.
    std::filesystem::remove(tools.file("opened.txt"));
    script(c.takes);
    ps::use_social_pages(c.pages);
    ASSERT_TRUE(sources.open_social_page(c.page));
    EXPECT_EQ(settled().view.line, c.line);
    std::ifstream handed_link(tools.file("opened.txt"));
    std::string link;
    std::getline(handed_link, link);
    EXPECT_EQ(link, c.link);
  }
  ps::use_social_pages({});
  os::set_tool_program("xdg-open", "");
}

TEST_F(WebSearchPlaceTest, AFailedSearchSaysSoAndAStoppedOneShowsNothing) {
  web_.settings.whole_limit = std::chrono::milliseconds(1500);
  // Set-up has already handed the settings over, so the shorter limit has to be handed over again
  // to take effect.
  ps::use_search_settings(web_.settings);
  Show form = open_search();
  ASSERT_TRUE(fill("search.query", "погода"));
  web_.server->answer({.status = 429});
  // A search that gave no observation is not known to have ended well.
  const Show failed = act(act(form, "Проверить запрос"), "Разрешить поиск");
  EXPECT_EQ(failed.view.line,
            (wire::Line{std::string(ps::kNotSureFinishedLine), wire::Mark::Unknown}));

  form = open_search();
  ASSERT_TRUE(fill("search.query", "погода"));
  web_.server->answer({.fault = http::testing::ScriptedAnswer::Fault::Stall});
  const Show consent = act(form, "Проверить запрос");
  const auto& offered = consent.view.actions.at(0);
  // Sent as a plain request and not through act(), which returns once things have settled. The
  // rest of the test needs the search to be still under way.
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = offered.id.checked().value(), .version = consent.version}}));
  ASSERT_TRUE(place().state().running);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  // A stop marks the search but does not end it at once: the job on the worker still has to come
  // back, and until then a new search is refused as busy.
  EXPECT_TRUE(place().state().stop_requested);
  EXPECT_EQ(node_->open_palette_entry({.kind = session::PaletteKind::WebSearch}),
            Answer(std::unexpected(wire::Refusal::Busy)));
  // The engine stays silent until the run's limit; its result shows nothing.
  const auto after = settle();
  ASSERT_TRUE(after.has_value());
  // The mark is Unknown, not Done or Failed, because the place cannot tell how far the search got
  // before the stop.
  EXPECT_EQ(after->view.line,
            (wire::Line{std::string(ps::kNotSureStoppedLine), wire::Mark::Unknown}));
  EXPECT_FALSE(place().state().running);
  EXPECT_FALSE(place().state().held_grant.has_value());
  const auto kept = grants();
  // One grant for the failed search and one for the stopped one. Both have to be revoked, so the
  // order in which the store lists them does not matter.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].revoked_at().has_value());
  EXPECT_TRUE(kept[1].revoked_at().has_value());
}

// A stop while the search runs: the captured search is not read, its grant
// is revoked and nothing is shown after the line that the search may not
// have stopped.
TEST_F(WebSearchPlaceTest, AStopBeforeTheReadRevokesTheCapturedSearchAndShowsNothing) {
  const Show form = open_search();
  ASSERT_TRUE(fill("search.query", "погода"));
  const auto gate = std::make_shared<ht::AnswerGate>();
  web_.answer_results(gate);
  const Show consent = act(form, "Проверить запрос");
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = consent.view.actions.at(0).id.checked().value(), .version = consent.version}}));
  // The stop has to fall inside the search, so the test waits until the engine has the request.
  // The gate opens after the stop is sent, and the results that then arrive must not be shown.
  ASSERT_TRUE(gate->wait_arrived(std::chrono::seconds(10)));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  gate->open();
  const auto after = settle();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->view.line,
            (wire::Line{std::string(ps::kNotSureStoppedLine), wire::Mark::Unknown}));
  EXPECT_FALSE(place().state().running);
  EXPECT_FALSE(place().state().held_grant.has_value());
  EXPECT_TRUE(place().state().results.empty());
  // The revoke worker takes the grant on its own thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polled because the revocation happens on another thread after the view has settled. The
  // deadline turns a revocation that does not come into a failed check below instead of a test
  // that hangs.
  while (!grants().at(0).revoked_at() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto kept = grants();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].revoked_at().has_value());
}

// An answer withdrawn by the same stop as a running search: the search's
// line is the stop's only line.
TEST_F(WebSearchPlaceTest, AStopOfASearchAndAnAnswerSaysOnlyTheSearchsLine) {
  const Show form = open_search();
  ASSERT_TRUE(fill("search.query", "погода"));
  const auto gate = std::make_shared<ht::AnswerGate>();
  web_.answer_results(gate);
  const Show consent = act(form, "Проверить запрос");
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = consent.view.actions.at(0).id.checked().value(), .version = consent.version}}));
  ASSERT_TRUE(gate->wait_arrived(std::chrono::seconds(10)));
  // An answer waits behind the search on the same worker.
  ASSERT_TRUE(
      node_->start_job(node_host::kCancellableJobKind, node_host::Worker::Host,
                       node_host::place_job([](node_host::PlaceWork&) { return 0; }, [](int) {})));
  std::vector<wire::Event> events;
  node_->poll(events);  // what the search showed as it began
  // Emptied so that the next poll holds just what the stop brought about; the views shown while
  // the search began would otherwise be counted with it.
  events.clear();
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  node_->poll(events);
  std::vector<wire::Line> lines;
  for (const wire::Event& event : events) {
    if (const auto* show = std::get_if<Show>(&event.v)) lines.push_back(show->view.line);
  }
  // The whole list is compared, so a second line for the withdrawn answer would fail here even if
  // the search's own line were right.
  EXPECT_EQ(lines,
            (std::vector<wire::Line>{{std::string(ps::kNotSureStoppedLine), wire::Mark::Unknown}}));
  // Opened after the check, so the search could not add its result to the events being counted.
  // Settling lets the work end before the node is taken down.
  gate->open();
  (void)settle();
}

// A grant-carrying result nobody took: the host's stop hands its grant to
// the source-revoke worker, which revokes it.
TEST_F(WebSearchPlaceTest, AResultWaitingAtTheStopHasItsGrantRevoked) {
  const auto issued =
      ps::web_search::issue_search(*node_->host().store(), "погода", true, c::wall_clock_now());
  ASSERT_TRUE(issued.has_value());
  // A job that does nothing but carry a grant. The host learns through carried_grant() what to
  // revoke when the result is not taken.
  struct Held final : PlaceJob {
    explicit Held(c::Uuid id) : grant(id) {}
    void run(PlaceWork&) override { ran = true; }
    void finish() override {}
    std::optional<c::Uuid> carried_grant() const override { return grant; }
    c::Uuid grant;
    // Atomic because the worker thread sets it while the test's thread polls it.
    std::atomic<bool> ran = false;
  };
  auto job = std::make_shared<Held>(issued->grant_id);
  ASSERT_EQ(node_->host().send_job(
                SceneJob{.key = {}, .v = scene_jobs::Place{.worker = Worker::Host, .job = job}}),
            node_runtime::SendResult::Sent);
  while (!job->ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The flag is set inside run(), before the job's result can be waiting, so this pause gives the
  // worker time to put it there. Nothing polls the node meanwhile, so the result stays untaken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  node_.reset();
  // Opened on the same path once the node and its own store are gone. Whatever its name suggests,
  // the call keeps what the file holds; otherwise the grant looked up next could not be found.
  auto store = *store::testing::open_new_store(dir_.file("kova.sqlite3"));
  const auto grant = *store.context_grant(issued->grant_id);
  ASSERT_TRUE(grant.has_value());
  EXPECT_TRUE(grant->revoked_at().has_value());
}

// The node over a worker the test runs, whose brain is the fake
// llama-server: the model's answer from the sources read shows first, and
// "Источники" lists them as the search found them.
class WebAnswerPlaceTest : public legacy_node_testing::LegacyNodeTest {
 protected:
  void SetUp() override {
    // Set before the base fixture, as in the place tests above. The node is opened at the very
    // end, when the worker's store and brain are ready for the first job.
    ps::use_search_settings(web_.settings);
    LegacyNodeTest::SetUp();
    auto opened = store::testing::open_new_store((temp_.path() / "worker.sqlite3").string());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
    // The brain is copied from the lane on the next line, so the bundle's folder is set on the
    // lane before that.
    ASSERT_TRUE(lane_.lane.set_bundle_dir(bundle_.folder()));
    brain_ = std::make_shared<const brain_lane::BrainLaneState>(lane_.lane);
    open();
  }
  void TearDown() override {
    node_.reset();
    ps::use_search_settings({});
  }

  // Takes one waiting job and runs it on the test's own thread, so nothing happens on the worker's
  // side until a test asks. An empty queue is a failure, which catches a press that started fewer
  // jobs than expected.
  void run_on_worker() {
    auto job = jobs_->try_recv();
    ASSERT_TRUE(job);
    kova::node_host::legacy_node_testing::run_place_job(*job, *results_, *store_, temp_.path(),
                                                        brain_);
  }

  // Presses `verb` on `view`, running `jobs` jobs on the worker.
  std::optional<wire::NodeView> press(const wire::NodeView& view, std::string_view verb, int jobs) {
    for (const auto& action : view.actions) {
      if (action.verb != verb) continue;
      // Looks the step up by the id the view offered and dispatches it, so an action that is shown
      // but no longer on offer is caught here.
      auto taken = node_->screen_offers().take(action.id.value());
      EXPECT_TRUE(taken);
      if (!taken) return std::nullopt;
      EXPECT_TRUE(node_->dispatch_session_action(*taken));
      // The node is looked at before each job, so it can take in the last result and queue the
      // next job before the worker asks for one.
      for (int i = 0; i < jobs; ++i) {
        (void)shown();
        run_on_worker();
      }
      return shown();
    }
    ADD_FAILURE() << "no action " << verb;
    return std::nullopt;
  }

  LoopbackWeb web_;
  // Declared before lane_, which is built from its data.
  lane_test_support::BrainBundle bundle_;
  lane_test_support::Lane lane_{bundle_.data()};
  std::optional<store::SqliteStore> store_;
  std::shared_ptr<const brain_lane::BrainLaneState> brain_;
};

TEST_F(WebAnswerPlaceTest, TheModelsAnswerShowsFirstAndItsSourcesAreOneStepAway) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::WebSearch}));
  const auto form = shown();
  ASSERT_TRUE(form);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Fill{
      .field = *types::FieldId::try_from(std::string(ps::kQueryField)), .value = "погода"}}));
  // No job is expected: the consent is made by the place itself, and a job left in the queue would
  // be taken by the next press instead of its own.
  const auto consent = press(*form, "Проверить запрос", 0);
  ASSERT_TRUE(consent);
  web_.answer_search();
  // The model's output is itself a JSON text, sent as a JSON string, hence the quotes escaped
  // inside the raw literal. It cites source 1, one of those read.
  bundle_.set_deltas({R"("{\"answer\":\"Будет солнечно [1].\",\"citations\":[1]}")"});
  // Two jobs: the first captures the search, the second reads the capture and has the model answer
  // from it.
  const auto answered = press(*consent, "Разрешить поиск", 2);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->kind, wire::NodeView::Kind::Answer);
  EXPECT_EQ(answered->caption, "погода");
  EXPECT_EQ(answered->line.text, "Будет солнечно [1].");
  EXPECT_FALSE(answered->body);
  EXPECT_TRUE(answered->rows.empty());

  // No job runs for this step, so the list comes from what the place has kept. A second search
  // would need another grant, as the first one is spent.
  const auto listed = press(*answered, "Источники", 0);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->kind, wire::NodeView::Kind::List);
  EXPECT_EQ(listed->caption, "погода");
  EXPECT_EQ(listed->line.text, "Вот найденные источники и время чтения.");
  EXPECT_FALSE(listed->body) << "the answer is not repeated above the sources";
  EXPECT_TRUE(listed->actions.empty());
  // The answer cites one source, but the list still holds all five as the search found them.
  ASSERT_EQ(listed->rows.size(), 5U);
  EXPECT_EQ(listed->rows[0].title, "Страница 1");
}

}  // namespace web_search_place_test
}  // namespace kova::node_host::testing
