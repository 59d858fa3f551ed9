// Web searches against a loopback engine and loopback pages over https: the
// results page, the pages chosen from it, what each page's answer makes of
// its source, and the refusals that end a search.
#include "kova/integrations/web_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"

namespace web_search_test {

namespace web = kova::integrations::web;
namespace ht = kova::http::testing;
using Reason = web::ContextRefusalReason;

// Only html_host is served by the loopback server below; it is where the search sends its first
// request, under /html/.
const web::EngineHosts kEngine{.host = "engine.example.net",
                               .html_host = "html.engine.example.net"};
// The order matters: answer_results lists the hosts in this order, chosen_ indexes into it, and
// the scripted page answers are queued to match.
const std::vector<std::string> kPageHosts = {"a.example.org", "b.example.org", "c.example.org",
                                             "d.example.org", "e.example.org"};

// Titles and snippets are numbered from 1 by position in hrefs, so a link that the search drops
// still uses up a number. The hrefs go in unescaped.
std::string results_page(const std::vector<std::string>& hrefs) {
  std::string body;
  for (std::size_t i = 0; i < hrefs.size(); ++i) {
    body += "<div class=\"result results_links\"><h2><a class=\"result__a\" href=\"" + hrefs[i] +
            "\">Страница " + std::to_string(i + 1) +
            "</a></h2><a class=\"result__snippet\" href=\"x\">Кратко " + std::to_string(i + 1) +
            "</a></div>";
  }
  return "<!DOCTYPE html><html><head><title>q</title></head><body>" + body + "</body></html>";
}

ht::ScriptedAnswer html(std::string body) {
  return {.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = body};
}

ht::ScriptedAnswer plain(std::string body) {
  return {.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = body};
}

class WebSearchTest : public ::testing::Test {
 protected:
  // One server stands in for the engine and all five page hosts, so its certificate has to name
  // all of them and its queue of answers is shared between them.
  WebSearchTest() {
    std::vector<std::string> names = kPageHosts;
    names.push_back(kEngine.html_host);
    server_ = std::make_unique<ht::LoopbackServer>(ht::LoopbackServer::Tls{names});
    std::map<std::string, std::vector<std::string>> table;
    for (const std::string& name : names) {
      // Each name resolves to a public address, while loopback_ports leads the connection to the
      // local server. The two entries go together for each name the search may contact.
      table[name] = {"93.184.216.34"};
      settings_.seams.loopback_ports[name] = server_->port();
    }
    settings_.seams.resolver = std::make_shared<ht::TableResolver>(table);
    settings_.seams.extra_trust_anchor_pem = ht::TestCa::shared().certificate_pem();
    settings_.hosts = kEngine;
    // Counts down one per call: with 3 left, three calls return true and the fourth returns false.
    // It stays false after that, as the counter goes on below zero.
    hooks_.grant_live = [this] { return live_checks_left_-- > 0; };
    // Keeps the host list offered to the chooser for later comparison and answers with zero-based
    // indices. The hooks read the fixture's members through this, so a change to chosen_ or
    // live_checks_left_ takes effect without installing them again.
    hooks_.select = [this](std::span<const std::string> hosts) {
      seen_hosts_.assign(hosts.begin(), hosts.end());
      return chosen_;
    };
    hooks_.now_text = [] { return std::string("2026-03-01T09:00:00+00:00"); };
  }

  // The results page of the five page hosts and one private address.
  void answer_results() {
    // The private address sits third, between b and c. Since the search drops it, index 2 still
    // means c.example.org and the default choice 0 to 4 covers exactly the five page hosts.
    std::vector<std::string> hrefs;
    for (std::size_t i = 0; i < 2; ++i) hrefs.push_back("https://" + kPageHosts[i] + "/p");
    hrefs.push_back("https://192.168.1.7/private");
    for (std::size_t i = 2; i < kPageHosts.size(); ++i) {
      hrefs.push_back("https://" + kPageHosts[i] + "/p");
    }
    server_->answer(html(results_page(hrefs)));
  }

  std::expected<web::SearchBundle, Reason> search(std::string_view query = "погода в Москве") {
    return web::search(query, hooks_, settings_);
  }

  std::unique_ptr<ht::LoopbackServer> server_;
  web::SearchSettings settings_;
  web::SearchHooks hooks_;
  // High enough that it does not run out unless a case lowers it.
  int live_checks_left_ = 100;
  std::vector<std::size_t> chosen_ = {0, 1, 2, 3, 4};
  std::vector<std::string> seen_hosts_;
};

// Answers are taken from the queue in order, so this depends on the pages being fetched one after
// another in the chosen order: a, b, c, d, then e with its redirect.
TEST_F(WebSearchTest, ReadsTheChosenPagesAndMarksTheOnesThatFail) {
  answer_results();
  server_->answer(html("<html><body><nav>меню</nav><main><p>Солнечно, +5.</p></main></body>"
                       "</html>"));
  server_->answer({.status = 429, .headers = {{"Content-Type", "text/html"}}});
  server_->answer({.status = 500, .headers = {{"Content-Type", "text/html"}}});
  // One byte, 2999 two-byte letters and one byte make 6000 bytes. The leading "a" puts every
  // letter at an odd offset, so byte 4999 starts a letter and byte 5000 falls inside it.
  const std::string long_text = "a" + [] {
    std::string s;
    for (int i = 0; i < 2999; ++i) s += "ж";
    return s;
  }() + "b";
  ASSERT_EQ(long_text.size(), 6000u);
  server_->answer(plain(long_text));
  server_->answer({.status = 302, .headers = {{"Location", "https://e.example.org/moved"}}});
  server_->answer(plain("перенесено"));

  const auto bundle = search();
  ASSERT_TRUE(bundle.has_value()) << static_cast<int>(bundle.error());
  EXPECT_EQ(seen_hosts_, kPageHosts);  // the private address is left out
  EXPECT_EQ(bundle->searched_at, "2026-03-01T09:00:00+00:00");
  ASSERT_EQ(bundle->sources.size(), 5u);
  const auto& s = bundle->sources;
  EXPECT_EQ(s[0].text, "Солнечно, +5.");
  EXPECT_EQ(s[0].retrieved_at, "2026-03-01T09:00:00+00:00");
  EXPECT_EQ(s[0].title, "Страница 1");
  EXPECT_EQ(s[0].snippet, "Кратко 1");
  // A page that fails keeps its place and its address and carries an error instead of text: 429
  // becomes Denied and 500 becomes Unavailable, while the search as a whole still succeeds.
  EXPECT_EQ(s[1].error, Reason::Denied);
  EXPECT_EQ(s[1].text, std::nullopt);
  EXPECT_EQ(s[1].url, "https://b.example.org/p");
  EXPECT_EQ(s[2].error, Reason::Unavailable);
  ASSERT_TRUE(s[3].text.has_value());
  // The cut backs off to 4999 bytes, the "a" and 2499 whole letters, because one byte more would
  // split a letter.
  EXPECT_EQ(s[3].text->size(), 4999u);
  EXPECT_TRUE(kova::base::utf8::is_char_boundary(long_text, 4999));
  EXPECT_EQ(*s[3].text, long_text.substr(0, 4999));
  EXPECT_TRUE(s[3].truncated);
  // After a redirect the source carries the address that finally answered, not the one from the
  // results page.
  EXPECT_EQ(s[4].url, "https://e.example.org/moved");
  EXPECT_EQ(s[4].text, "перенесено");
  EXPECT_FALSE(s[4].truncated);

  const auto requests = server_->requests();
  // One results page, five chosen pages and one followed redirect.
  ASSERT_EQ(requests.size(), 7u);
  // The query is form-encoded: its UTF-8 bytes become percent escapes and the space becomes a plus
  // sign.
  EXPECT_EQ(requests[0].target, "/html/?q=%D0%BF%D0%BE%D0%B3%D0%BE%D0%B4%D0%B0+%D0%B2+%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B5");
  EXPECT_EQ(requests[0].header("User-Agent"), "Kova/0.1 (public-source-reader)");
  EXPECT_EQ(requests[0].header("Accept"), "text/html, text/plain;q=0.9, application/pdf;q=0.8");
  EXPECT_EQ(requests[1].header("Host"), "a.example.org");
}

TEST_F(WebSearchTest, RefusalsThatEndTheSearch) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    Reason expected;
    // How many requests reach the server before the search gives up; it shows that a refusal stops
    // the work early rather than after the pages were read.
    std::size_t requests;
  };
  // The setups capture by reference and run later, inside the loop, so they act on the server and
  // settings in place at that moment.
  const std::vector<Case> cases = {
      {"engine answers 429", [&] { server_->answer({.status = 429}); }, Reason::Denied, 1},
      {"engine answers 500",
       [&] { server_->answer({.status = 500, .headers = {{"Content-Type", "text/html"}}}); },
       Reason::Unavailable, 1},
      {"bot challenge",
       [&] { server_->answer(html("<form id=\"challenge-form\"></form>")); }, Reason::Denied, 1},
      {"results as plain text", [&] { server_->answer(plain("results")); }, Reason::Unavailable,
       1},
      {"an image", [&] {
         server_->answer({.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = "x"});
       }, Reason::Denied, 1},
      {"more than a MiB declared", [&] {
         // The body is a single byte, so it is the declared length alone that goes over the limit.
         server_->answer({.status = 200,
                          .headers = {{"Content-Type", "text/html"}},
                          .body = "x",
                          .declared_length = web::kPageBodyLimit + 1});
       }, Reason::TooLarge, 1},
      {"six chosen",
       [&] {
         answer_results();
         chosen_ = {0, 1, 2, 3, 4, 0};
       },
       Reason::Denied, 1},
      {"one chosen twice",
       [&] {
         answer_results();
         // Both indices are in range and the list is short, which leaves the repetition as the
         // reason for the refusal.
         chosen_ = {1, 1};
       },
       Reason::Denied, 1},
      {"one past the results",
       [&] {
         answer_results();
         // Valid indices are 0 to 4. If the private link were counted among the results, 5 would
         // be a valid choice.
         chosen_ = {5};
       },
       Reason::Denied, 1},
      {"revoked before the start", [&] { live_checks_left_ = 0; }, Reason::Revoked, 0},
      {"revoked after two pages",
       [&] {
         answer_results();
         server_->answer(plain("один"));
         server_->answer(plain("два"));
         // Three grants cover the results page and two pages; the fourth check fails before a
         // third page is requested, and the two pages already read are not returned.
         live_checks_left_ = 3;
       },
       Reason::Revoked, 3},
      {"a silent engine",
       [&] {
         server_->answer({.fault = ht::ScriptedAnswer::Fault::Stall});
         // The server accepts the request and stays silent, so this limit on the whole search is
         // what ends it, well inside the 8 seconds allowed below.
         settings_.whole_limit = std::chrono::milliseconds(700);
       },
       Reason::TimedOut, 1},
  };
  for (const Case& c : cases) {
    // A new server for each case, so that unused answers and recorded requests from the case
    // before do not leak into this one.
    server_ = std::make_unique<ht::LoopbackServer>(ht::LoopbackServer::Tls{[] {
      auto names = kPageHosts;
      names.push_back(kEngine.html_host);
      return names;
    }()});
    // The new server listens on its own port, so the table made in the constructor has to be
    // pointed at it.
    for (auto& [name, port] : settings_.seams.loopback_ports) port = server_->port();
    chosen_ = {0, 1, 2, 3, 4};
    live_checks_left_ = 100;
    settings_.whole_limit = std::chrono::seconds(60);
    // Runs after the resets, since it overrides some of them, and after the server is replaced,
    // since it queues answers on the current one.
    c.setup();
    const auto started = std::chrono::steady_clock::now();
    const auto bundle = search();
    ASSERT_FALSE(bundle.has_value()) << c.name;
    EXPECT_EQ(static_cast<int>(bundle.error()), static_cast<int>(c.expected)) << c.name;
    EXPECT_EQ(server_->requests().size(), c.requests) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << c.name;
  }
}

TEST_F(WebSearchTest, NoResultsAndNothingChosen) {
  // The engine's own marker for an empty result makes this a success with no sources, not a
  // refusal.
  server_->answer(html(
      "<html><body><div class=\"result--no-result\">Ничего не найдено</div></body></html>"));
  chosen_ = {};
  const auto bundle = search("редкий запрос");
  ASSERT_TRUE(bundle.has_value());
  EXPECT_TRUE(bundle->sources.empty());
  // With nothing chosen, the results page is the only request.
  EXPECT_EQ(server_->requests().size(), 1u);
}

}  // namespace web_search_test
