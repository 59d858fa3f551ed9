// A web search end to end: the real kovad, its searches sent to a loopback
// engine and five loopback pages over https, from the palette's "Найти в
// интернете" through the consent to the found sources, one of them opened
// and its link handed to the browser; the one-time grant revoked after the
// run, the pages that failed marked in their sources as the stored
// observation keeps them, and a grant revoked from the permissions while
// its search runs.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/integrations/web_search.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace kovad_web_search_e2e_test {

using namespace std::chrono_literals;
namespace ht = kova::http::testing;

const std::string kLoopbackKovad = KOVAD_LOOPBACK_WEB;

ht::ScriptedAnswer web_html(std::string body) {
  return {.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = body};
}

// The observation the store keeps of the one capture under `grant_id`.
std::optional<contracts::context::ObservationRecord> web_observation_of(
    const kova::store::SqliteStore& store, const contracts::Uuid& grant_id) {
  const std::optional<std::string> id =
      store.with_connection([&](sql::Connection& db) -> std::optional<std::string> {
        auto select =
            db.prepare("SELECT observation_id FROM context_observations WHERE grant_id = ?1");
        if (!select || !select->bind(grant_id.to_string())) return std::nullopt;
        auto row = select->step();
        if (!row || !*row) return std::nullopt;
        auto text = select->column_text(0);
        if (!text) return std::nullopt;
        return *std::move(text);
      });
  if (!id) return std::nullopt;
  const auto observation_id = contracts::Uuid::parse_canonical(*id);
  if (!observation_id) return std::nullopt;
  auto record = store.context_observation(*observation_id);
  if (!record || !*record) return std::nullopt;
  return **record;
}

class KovadWebSearch : public KovadScreens {
 protected:
  void SetUp() override {
    past_first_run();
    std::ofstream(tools_.path() / "ca.pem") << ht::TestCa::shared().certificate_pem();
    std::filesystem::create_directories(tools_.path() / "bin");
    // The browser: records the link it is handed.
    const auto browser = tools_.path() / "bin" / "xdg-open";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                           << (tools_.path() / "opened.txt").string() << "'\n";
    ::chmod(browser.c_str(), 0755);
  }

  // `limit`: the whole search's time limit in milliseconds, else the
  // shipped one.
  void start_kovad(std::optional<int> limit = std::nullopt) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {
        "KOVA_TEST_WEB_PORT=" + std::to_string(server_.port()),
        "KOVA_TEST_WEB_CA=" + (tools_.path() / "ca.pem").string(),
        "PATH=" + (tools_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
    if (limit) env.push_back("KOVA_TEST_WEB_LIMIT_MS=" + std::to_string(*limit));
    if (fixed_now_) env.push_back("KOVA_TEST_WEB_NOW=" + *fixed_now_);
    ASSERT_NO_FATAL_FAILURE(start(kLoopbackKovad, env));
    std::vector<std::string> replayed;
    client_.emplace(live(0, &replayed));
    palette_ = replayed_palette(replayed);
  }

  // The next screen other than the "working" one of `line`.
  Show shown_after(std::string_view line) {
    Show next = shown();
    while (next.view.line.text == line) next = shown();
    return next;
  }

  // "Back": from a source to the found sources.
  Show back() {
    send(wire::Request{wire::Request::Back{}});
    return shown();
  }

  // Chooses the palette entry `title`.
  Show open_entry(std::string_view title) {
    std::optional<types::ActionId> entry;
    for (const wire::PaletteItem& item : palette_->can) {
      if (item.title == title) entry = *item.id.checked();
    }
    if (!entry) throw std::runtime_error("no palette entry " + std::string(title));
    send(wire::Request{wire::Request::Choose{.item = *entry, .version = palette_->version}});
    return shown();
  }
  Show open_search() { return open_entry("Найти в интернете"); }

  // The consent screen of a search for `query`, from a fresh form.
  Show consent_for(std::string_view query) {
    const Show form = open_search();
    fill(form, "search.query", std::string(query));
    return act(form, "Проверить запрос");
  }

  // Chooses the search's palette entry again: the screen it shows, or none
  // with the refusal kept in `reply`.
  std::optional<Show> open_search_refused(std::string* reply) {
    for (const wire::PaletteItem& item : palette_->can) {
      if (item.title != "Найти в интернете") continue;
      send(wire::Request{
          wire::Request::Choose{.item = *item.id.checked(), .version = palette_->version}});
      return next_show(reply);
    }
    throw std::runtime_error("no palette entry");
  }

  // The engine's results page listing `hrefs` as "Страница <n>" with the
  // snippet "Кратко <n>".
  static std::string results_html(const std::vector<std::string>& hrefs) {
    std::string body;
    for (std::size_t i = 0; i < hrefs.size(); ++i) {
      body += "<div class=\"result results_links\"><h2><a class=\"result__a\" href=\"" + hrefs[i] +
              "\">Страница " + std::to_string(i + 1) +
              "</a></h2><a class=\"result__snippet\" href=\"x\">Кратко " + std::to_string(i + 1) +
              "</a></div>";
    }
    return "<html><body>" + body + "</body></html>";
  }

  void answer_search() {
    server_.answer(web_html(results_html({"https://a.example.org/p", "https://b.example.org/p",
                                          "https://10.0.0.5/inside", "https://c.example.org/p",
                                          "https://d.example.org/p", "https://e.example.org/p"})));
    server_.answer(web_html("<html><body><main>Солнечно, +5.</main></body></html>"));
    server_.answer({.status = 429, .headers = {{"Content-Type", "text/html"}}});
    server_.answer({.status = 500, .headers = {{"Content-Type", "text/html"}}});
    std::string long_text = "a";
    for (int i = 0; i < 2999; ++i) long_text += "ж";
    server_.answer(
        {.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = long_text + "b"});
    server_.answer(
        {.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "Облачно."});
  }

  kova::testkit::TempDir tools_;
  ht::LoopbackServer server_{
      ht::LoopbackServer::Tls{{"html.engine.example.net", "a.example.org", "b.example.org",
                               "c.example.org", "d.example.org", "e.example.org"}}};
  std::optional<wire::Event::Palette> palette_;
  // The time the daemon's searches write, when the test fixes it.
  std::optional<std::string> fixed_now_;
};

TEST_F(KovadWebSearch, AConsentedSearchShowsItsSourcesOpensOneAndRevokesItsGrant) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  ASSERT_TRUE(palette_);
  const Show form = open_search();
  EXPECT_EQ(form.view.name, "Поиск в интернете");
  EXPECT_EQ(form.view.line.text, "Введите запрос, чтобы я мог найти источники.");
  fill(form, "search.query", "  погода в Москве ");
  const Show consent = act(form, "Проверить запрос");
  EXPECT_EQ(consent.view.line.text,
            "Запрос уйдёт в DuckDuckGo. Результат читаю один раз, в пределах разрешения.");
  ASSERT_TRUE(consent.view.body);
  EXPECT_EQ(std::get<types::Change>(consent.view.body->v).after, "погода в Москве");

  answer_search();
  const Show searching = act(consent, "Разрешить поиск");
  EXPECT_EQ(searching.view.line, (wire::Line{"Ищу открытые источники.", wire::Mark::Loading}));
  const Show results = shown_after("Ищу открытые источники.");
  EXPECT_EQ(results.view.line.text, "Вот найденные источники и время чтения.");
  ASSERT_EQ(results.view.rows.size(), 5U);  // the address inside the network is left out
  for (const types::Row& row : results.view.rows) {
    EXPECT_EQ(row.meta->find("10.0.0.5"), std::string::npos);
  }
  EXPECT_EQ(server_.requests().size(), 6U);
  EXPECT_EQ(
      server_.requests().at(0).target,
      "/html/?q=%D0%BF%D0%BE%D0%B3%D0%BE%D0%B4%D0%B0+%D0%B2+%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B5");

  // The same consent allowed again.
  std::string refusal;
  send(act_request(consent, consent.view.actions.at(0).id));
  EXPECT_FALSE(next_show(&refusal));
  EXPECT_EQ(refusal,
            R"({"kind":"refused","request":)" + std::to_string(request_) + R"(,"reason":"stale"})");

  // A page read shows when it was read; the one that answered 429 was not.
  const Show read = act(results, "Страница 1");
  ASSERT_EQ(read.view.facts.size(), 2U);
  EXPECT_EQ(read.view.facts[1].label, "Прочитано");
  const Show refused = act(back(), "Страница 2");
  EXPECT_EQ(refused.view.facts, (std::vector<wire::Fact>{{"Источник", "Кратко 2"}}));
  // Nor the one that answered 500 (c.example.org); the long page after it was.
  const Show unavailable = act(back(), "Страница 4");
  EXPECT_EQ(unavailable.view.facts, (std::vector<wire::Fact>{{"Источник", "Кратко 4"}}));

  const Show source = act(back(), "Страница 5");  // d.example.org
  EXPECT_EQ(source.view.name, "Страница 5");
  const Show opening = act(source, "Открыть ссылку");
  EXPECT_EQ(opening.view.line, (wire::Line{"Открыть ссылку", wire::Mark::Loading}));
  const Show opened = shown_after("Открыть ссылку");
  EXPECT_EQ(opened.view.line, (wire::Line{"Передал ссылку браузеру.", wire::Mark::Done}));
  std::ifstream handed(tools_.path() / "opened.txt");
  std::string link;
  std::getline(handed, link);
  EXPECT_EQ(link, "https://d.example.org/p");

  EXPECT_EQ(quit_daemon(), 0);
  // The one grant of the search is revoked.
  auto store = kova::store::admission::open(store_path().string());
  ASSERT_TRUE(store.has_value());
  const auto grants = store->recent_context_grants(64);
  ASSERT_TRUE(grants.has_value());
  ASSERT_EQ(grants->size(), 1U);
  EXPECT_TRUE(grants->at(0).revoked_at().has_value());
}

// A silent engine: the run ends at its limit with no observation and its
// grant revoked; another search meanwhile is refused.
TEST_F(KovadWebSearch, ASilentEngineEndsAtTheLimitAndAnotherSearchMeanwhileIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_kovad(1500));
  ASSERT_TRUE(palette_);
  const Show form = open_search();
  fill(form, "search.query", "погода");
  server_.answer({.fault = ht::ScriptedAnswer::Fault::Stall});
  const Show consent = act(form, "Проверить запрос");
  const Show searching = act(consent, "Разрешить поиск");
  EXPECT_EQ(searching.view.line, (wire::Line{"Ищу открытые источники.", wire::Mark::Loading}));

  std::string refusal;
  EXPECT_FALSE(open_search_refused(&refusal));
  EXPECT_EQ(refusal,
            R"({"kind":"refused","request":)" + std::to_string(request_) + R"(,"reason":"busy"})");

  const Show failed = shown_after("Ищу открытые источники.");
  EXPECT_EQ(failed.view.line,
            (wire::Line{"Не знаю, завершился ли поиск. Сам не повторяю.", wire::Mark::Unknown}));
  EXPECT_EQ(quit_daemon(), 0);
  auto store = kova::store::admission::open(store_path().string());
  ASSERT_TRUE(store.has_value());
  const auto grants = store->recent_context_grants(64);
  ASSERT_TRUE(grants.has_value());
  ASSERT_EQ(grants->size(), 1U);
  EXPECT_TRUE(grants->at(0).revoked_at().has_value());
}

// One found page per search, its site answering differently each time.
struct KovadWebPageCase {
  std::string query;
  ht::ScriptedAnswer page;
  // What the stored bundle keeps of the page.
  std::optional<std::string> text;
  std::optional<integrations::web::ContextRefusalReason> error;
  bool truncated = false;
};

// A page is kept in the run's stored observation as its site answered: a
// refusal and a failure by their reasons, without text, and a 6000-byte page
// cut within the 5000-byte page budget at the last whole character. The
// observation's digest is that of the bundle the test expects, built with
// the times the screens showed and the search time the test fixed.
TEST_F(KovadWebSearch, APageIsStoredInItsObservationAsItsSiteAnswered) {
  namespace web = integrations::web;
  std::string long_page = "a";
  for (int i = 0; i < 2999; ++i) long_page += "ж";
  long_page += "b";
  ASSERT_EQ(long_page.size(), 6000U);
  // Byte 5000 falls inside a "ж": the text ends with the one before it.
  const std::string cut = long_page.substr(0, 4999);
  ASSERT_LE(cut.size(), web::kSourceTextLimit);
  const std::vector<KovadWebPageCase> cases = {
      {.query = "страница 429",
       .page = {.status = 429, .headers = {{"Content-Type", "text/html"}}},
       .text = std::nullopt,
       .error = web::ContextRefusalReason::Denied},
      {.query = "страница 500",
       .page = {.status = 500, .headers = {{"Content-Type", "text/html"}}},
       .text = std::nullopt,
       .error = web::ContextRefusalReason::Unavailable},
      {.query = "длинная страница",
       .page = {.status = 200,
                .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
                .body = long_page},
       .text = cut,
       .error = std::nullopt,
       .truncated = true},
  };

  fixed_now_ = "2026-03-01T09:00:00.250+00:00";
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  ASSERT_TRUE(palette_);
  std::vector<web::SearchBundle> expected;
  for (const KovadWebPageCase& page_case : cases) {
    SCOPED_TRACE(page_case.query);
    const Show consent = consent_for(page_case.query);
    server_.answer(web_html(results_html({"https://a.example.org/p"})));
    server_.answer(page_case.page);
    (void)act(consent, "Разрешить поиск");
    const Show results = shown_after("Ищу открытые источники.");
    EXPECT_EQ(results.view.caption, page_case.query);
    ASSERT_EQ(results.view.rows.size(), 1U);
    const types::Row row = results.view.rows[0];
    const Show source = act(results, "Страница 1");
    web::Source kept{.id = 1,
                     .title = row.title,
                     .url = row.meta.value_or(""),
                     .snippet = row.detail.value_or(""),
                     .text = page_case.text,
                     .retrieved_at = std::nullopt,
                     .error = page_case.error,
                     .truncated = page_case.truncated};
    if (page_case.text) {
      ASSERT_EQ(source.view.facts.size(), 2U);
      kept.retrieved_at = source.view.facts[1].value;
    } else {
      EXPECT_EQ(source.view.facts, (std::vector<wire::Fact>{{"Источник", "Кратко 1"}}));
    }
    expected.push_back(web::SearchBundle{{kept}, *fixed_now_});
  }
  EXPECT_EQ(server_.requests().size(), 2 * cases.size());
  EXPECT_EQ(quit_daemon(), 0);

  auto store = kova::store::admission::open(store_path().string());
  ASSERT_TRUE(store.has_value());
  const auto grants = store->recent_context_grants(64);  // newest first
  ASSERT_TRUE(grants.has_value());
  ASSERT_EQ(grants->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].query);
    const contracts::context::ContextGrant& grant = grants->at(cases.size() - 1 - i);
    const auto* searched = std::get_if<contracts::context::WebSearch>(&grant.source().value);
    ASSERT_NE(searched, nullptr);
    EXPECT_EQ(searched->web_query.str(), cases[i].query);
    EXPECT_TRUE(grant.revoked_at().has_value());
    const auto record = web_observation_of(*store, grant.grant_id());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->truncated, cases[i].truncated);
    EXPECT_EQ(record->digest,
              contracts::context::ObservationPayload{web::bundle_json(expected[i])}.digest());
  }
}

// The grant of a running search revoked from the permissions: the search
// stops before its next page and, with no observation, the user is told it
// is not known to have ended.
TEST_F(KovadWebSearch, AGrantRevokedFromThePermissionsStopsItsRunningSearch) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  ASSERT_TRUE(palette_);
  const Show consent = consent_for("погода");
  auto held = std::make_shared<ht::AnswerGate>();
  server_.answer(web_html(results_html(
      {"https://a.example.org/p", "https://b.example.org/p", "https://c.example.org/p"})));
  server_.answer(web_html("<html><body><main>Солнечно, +5.</main></body></html>"));
  server_.answer({.status = 200,
                  .headers = {{"Content-Type", "text/plain"}},
                  .body = "Облачно.",
                  .gate = held});
  server_.answer({.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "Ясно."});
  const Show searching = act(consent, "Разрешить поиск");
  EXPECT_EQ(searching.view.line, (wire::Line{"Ищу открытые источники.", wire::Mark::Loading}));
  ASSERT_TRUE(held->wait_arrived(20s));

  const Show permissions = open_entry("Разрешения источников");
  ASSERT_EQ(permissions.view.rows.size(), 1U);
  EXPECT_EQ(permissions.view.rows[0].title, "DuckDuckGo: погода");
  const Show detail = act(permissions, "DuckDuckGo: погода");
  const Show confirm = act(detail, "Отозвать");
  EXPECT_EQ(confirm.view.line.text, "Отозвать разрешение этому источнику?");
  const Show revoking = act(confirm, "Отозвать");
  EXPECT_EQ(revoking.view.line, (wire::Line{"Отзываю разрешение.", wire::Mark::Loading}));
  const Show revoked = shown();
  EXPECT_EQ(revoked.view.line.text, "Разрешение отозвано.");
  EXPECT_TRUE(revoked.view.rows.empty());

  held->open();
  const Show failed = shown();
  EXPECT_EQ(failed.view.line,
            (wire::Line{"Не знаю, завершился ли поиск. Сам не повторяю.", wire::Mark::Unknown}));
  // The results page and two pages: the third was never asked for.
  EXPECT_EQ(server_.requests().size(), 3U);
  EXPECT_EQ(quit_daemon(), 0);
  auto store = kova::store::admission::open(store_path().string());
  ASSERT_TRUE(store.has_value());
  const auto grants = store->recent_context_grants(64);
  ASSERT_TRUE(grants.has_value());
  ASSERT_EQ(grants->size(), 1U);
  EXPECT_TRUE(grants->at(0).revoked_at().has_value());
  EXPECT_FALSE(web_observation_of(*store, grants->at(0).grant_id()).has_value());
}

}  // namespace kovad_web_search_e2e_test
}  // namespace kova::daemon::testing
