// Web values: link and query rules, browser request checks, plan bindings
// and matching rules.
#include "kova/contracts/web.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/json/web.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::web {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(WebValuesTest, LinkRule) {
  struct Case {
    std::string input;
    std::string_view expected;
  };
  const std::string long_tail = "https://ya.ru/" + repeat("ф", 2048 - 14);
  const Case cases[] = {
      {"https://ya.ru/", "ok"},
      {"http://example.org", "ok"},
      {"HTTPS://Ya.Ru/Путь", "ok"},
      {" https://ya.ru/", "web.link.not_canonical"},
      {"   ", "web.link.empty"},
      {"", "web.link.empty"},
      {"https://ya.ru/a b", "web.link.not_canonical"},
      {"https://ya.ru/a\u00a0b", "web.link.not_canonical"},
      {"https://ya.ru/\"", "web.link.not_canonical"},
      {"https://ya.ru/\u0085", "web.link.not_canonical"},
      {"ftp://ya.ru/", "web.link.scheme_not_allowed"},
      {"file:///etc/passwd", "web.link.scheme_not_allowed"},
      {"javascript:alert(1)", "web.link.scheme_not_allowed"},
      {"ya.ru", "web.link.scheme_not_allowed"},
      {"https://", "web.link.not_canonical"},
      {"https:///ya.ru", "web.link.not_canonical"},
      {"http:///", "web.link.not_canonical"},
      {long_tail, "ok"},
      {long_tail + "x", "web.link.too_long"},
      // Untrimmed text is refused before its length is counted; length before
      // the scheme.
      {repeat(" x", 1025), "web.link.not_canonical"},
      {"ftp://" + repeat("x", 2043), "web.link.too_long"},
  };
  for (const Case& c : cases) {
    auto made = WebLink::try_new(c.input);
    EXPECT_EQ(made ? std::string("ok") : display(made.error()), c.expected) << c.input;
    if (made) {
      EXPECT_EQ(made->str(), c.input);
    }
  }
}

TEST(WebValuesTest, QueryRule) {
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"погода в Москве", true}, {repeat("я", 512), true}, {repeat("я", 513), false}, {"", false},
      {"погода ", false},        {" погода", false},       {"a\tb", false},           {"a b", true},
  };
  for (const Case& c : cases) {
    auto made = web_context::WebQuery::new_(c.input);
    EXPECT_EQ(made.has_value(), c.ok) << c.input;
    if (!made) {
      EXPECT_EQ(display(made.error()), "web.query.invalid");
    }
  }
}

const Uuid kSession = Uuid::parse_canonical("22222222-3333-4444-8555-666666666666").value();
const std::string kDocument = repeat("ab", 32);

browser::Action action_at(std::size_t index) {
  browser::Action action{browser::Action::Click{1}};
  switch (index) {
    case 0:
      action.v.emplace<0>(browser::Action::Navigate{*WebLink::try_new("https://ya.ru/")});
      break;
    case 1:
      break;
    case 5:
      action.v.emplace<5>();
      break;
    case 10:
      action.v.emplace<10>();
      break;
    default:
      action.v.emplace<4>(browser::Action::Scroll{true});
      break;
  }
  return action;
}

TEST(BrowserRequestTest, Valid) {
  struct Case {
    std::string_view name;
    Uuid session;
    std::optional<std::string> tab;
    std::optional<std::string> document;
    std::size_t action;
    bool valid;
  };
  const Case cases[] = {
      {"navigate with tab", kSession, "tab-1", std::nullopt, 0, true},
      {"navigate without tab", kSession, std::nullopt, std::nullopt, 0, false},
      {"stop with nothing", kSession, std::nullopt, std::nullopt, 10, true},
      {"click with tab only", kSession, "tab-1", std::nullopt, 1, false},
      {"click with both", kSession, "tab-1", kDocument, 1, true},
      {"back with both", kSession, "A-9", kDocument, 5, true},
      {"scroll with both", kSession, "tab-1", kDocument, 4, true},
      {"nil session", Uuid{}, std::nullopt, std::nullopt, 10, false},
      {"document of 63", kSession, "tab-1", kDocument.substr(1), 1, false},
      {"document upper case", kSession, "tab-1", repeat("AB", 32), 1, true},
      {"document not hex", kSession, "tab-1", repeat("gz", 32), 1, false},
      {"tab empty", kSession, "", kDocument, 1, false},
      {"tab 128", kSession, repeat("t", 128), kDocument, 1, true},
      {"tab 129", kSession, repeat("t", 129), kDocument, 1, false},
      {"tab underscore", kSession, "tab_1", kDocument, 1, false},
      {"stop with a bad tab", kSession, "tab 1", std::nullopt, 10, false},
  };
  for (const Case& c : cases) {
    const browser::Request request{c.session, c.tab, c.document, action_at(c.action)};
    EXPECT_EQ(request.valid(), c.valid) << c.name;
  }
}

// ---------------------------------------------------------------- bindings

std::string plan_text(std::string_view kind, std::string_view capability, const std::string& middle,
                      std::string_view plan_id = "2") {
  return R"({"kind":")" + std::string(kind) +
         R"(","operationId":"aaaaaaaa-0000-4000-8000-000000000001","planId":"aaaaaaaa-0000-4000-8000-00000000000)" +
         std::string(plan_id) +
         R"(","intentId":"11111111-2222-4333-8444-555555555555","capability":")" +
         std::string(capability) + "\"," + middle +
         R"(,"risk":"externalReversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00.120Z"})";
}

std::string binding_of(const std::string& text) {
  auto plan = json::from_text<Plan>(text);
  if (!plan) return "unreadable: " + plan.error().text();
  return plan->request_binding().to_hex();
}

TEST(WebBindingTest, GoldenDigests) {
  const std::string session = R"("session":"22222222-3333-4444-8555-666666666666")";
  struct Case {
    std::string name;
    std::string plan;
    std::string_view digest;
  };
  const Case cases[] = {
      {"link.open",
       plan_text("webLinkOpen", "web.link.open", R"("link":"https://ya.ru/search?text=кова")"),
       "5e030cf5fe60cf10a709199155419d31b2ed7e9744270aba0cb2e6d7a579abe8"},
      {"page.read active", plan_text("webPageRead", "web.page.read", R"("tab":null)"),
       "1eec065326ffa86ea4f7099836e8986f710de2a5b566b425b5ec820a9ca87a7e"},
      {"page.read tab 0", plan_text("webPageRead", "web.page.read", R"("tab":0)"),
       "2b3df17f054735fc0296a1623a96813c3455c51bb28b3af93b5914df0920db42"},
      {"bridge.connect", plan_text("webBridgeConnect", "web.bridge.connect", R"("maxSeconds":600)"),
       "b4b96ef316301aa732433933cdf73575877f6d7305e019061d2b2db99106dc9c"},
      {"page.act navigate",
       plan_text("webPageAct", "web.page.act",
                 R"("request":{)" + session +
                     R"(,"tab":"tab-1","action":{"kind":"navigate","url":"https://ya.ru/"}})"),
       "9c06f2940b03b5004e2a6a4f6ff80e4c10c03096d913d7cca9a0f3712cf9f7df"},
      {"page.act fill",
       plan_text("webPageAct", "web.page.act",
                 R"("request":{)" + session + R"(,"tab":"tab-1","document":")" + kDocument +
                     R"(","action":{"kind":"fill","node":12,"text":"Привет"}})"),
       "78dbd575b6d6ae47401dd6fbf4f1455ee926dbbe834f3cc39256aa01b023ca25"},
      // The plan identifier is not bound.
      {"link.open other plan",
       plan_text("webLinkOpen", "web.link.open", R"("link":"https://ya.ru/search?text=кова")", "9"),
       "5e030cf5fe60cf10a709199155419d31b2ed7e9744270aba0cb2e6d7a579abe8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binding_of(c.plan), c.digest) << c.name;
  }
}

// ---------------------------------------------------------------- matching

const Uuid kId = Uuid::parse_canonical("11111111-2222-4333-8444-555555555555").value();

template <class E, class... Rest>
Evidence evidence(Rest&&... rest) {
  return Evidence{E{kId, kId, kId, *Timestamp::from_unix_millis(0), std::forward<Rest>(rest)...}};
}

WebLink link(std::string_view text) {
  return *WebLink::try_new(std::string(text));
}

TEST(WebMatchingTest, EffectMatchesEvidence) {
  const browser::Request stop{kSession, std::nullopt, std::nullopt, action_at(10)};
  const browser::Request stop_in_tab{kSession, "t", std::nullopt, action_at(10)};
  const std::string digest = repeat("0f", 32);
  struct Case {
    std::string_view name;
    Effect effect;
    Evidence evidence;
    bool matches;
  };
  const Case cases[] = {
      {"link opened", Effect{OpenWebLinkEffect{link("https://ya.ru/")}},
       evidence<WebLinkOpenedEvidence>(link("https://ya.ru/"), true, std::nullopt), true},
      {"link refused", Effect{OpenWebLinkEffect{link("https://ya.ru/")}},
       evidence<WebLinkOpenedEvidence>(link("https://ya.ru/"), false, "Firefox"), false},
      {"other link", Effect{OpenWebLinkEffect{link("https://ya.ru/")}},
       evidence<WebLinkOpenedEvidence>(link("https://YA.ru/"), true, std::nullopt), false},
      {"request acknowledged", Effect{BrowserActionEffect{stop}},
       evidence<BrowserActionEvidence>(stop, true), true},
      {"request not acknowledged", Effect{BrowserActionEffect{stop}},
       evidence<BrowserActionEvidence>(stop, false), false},
      {"tab only on one side", Effect{BrowserActionEffect{stop}},
       evidence<BrowserActionEvidence>(stop_in_tab, true), false},
      {"bridge at the limit", Effect{BridgeConnectEffect{600}},
       evidence<BridgeConnectedEvidence>(4242u, std::uint16_t{9222}, std::uint16_t{600}), true},
      {"bridge a second over", Effect{BridgeConnectEffect{600}},
       evidence<BridgeConnectedEvidence>(4242u, std::uint16_t{9222}, std::uint16_t{601}), false},
      {"bridge pid 0", Effect{BridgeConnectEffect{600}},
       evidence<BridgeConnectedEvidence>(0u, std::uint16_t{9222}, std::uint16_t{1}), false},
      {"bridge port 0", Effect{BridgeConnectEffect{600}},
       evidence<BridgeConnectedEvidence>(1u, std::uint16_t{0}, std::uint16_t{1}), false},
      {"page read", Effect{PageReadEffect{7}},
       evidence<PageReadEvidence>(std::string("https://ya.ru/"), 10u, 0u, digest, 0ull), true},
      {"page read upper-case digest", Effect{PageReadEffect{std::nullopt}},
       evidence<PageReadEvidence>(std::string("https://ya.ru/"), 10u, 0u, repeat("0F", 32), 0ull),
       false},
      {"page read no nodes", Effect{PageReadEffect{std::nullopt}},
       evidence<PageReadEvidence>(std::string("https://ya.ru/"), 0u, 5u, digest, 0ull), false},
      {"page read no url", Effect{PageReadEffect{std::nullopt}},
       evidence<PageReadEvidence>(std::string(), 1u, 5u, digest, 0ull), false},
      {"variant differs", Effect{PageReadEffect{std::nullopt}},
       evidence<BrowserActionEvidence>(stop, true), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.matches) << c.name;
  }
}

TEST(WebMatchingTest, ProjectionsAndEntities) {
  const Evidence bridge =
      evidence<BridgeConnectedEvidence>(4242u, std::uint16_t{9222}, std::uint16_t{600});
  const Evidence page =
      evidence<PageReadEvidence>(std::string("u"), 10u, 2048u, std::string("h"), 5ull);
  struct Case {
    std::string_view name;
    const Evidence* evidence;
    Projection projection;
    bool matches;
  };
  const Case cases[] = {
      {"bridge", &bridge, Projection{WebBridgeProjection{4242, 9222, 600}}, true},
      {"bridge seconds differ", &bridge, Projection{WebBridgeProjection{4242, 9222, 599}}, false},
      {"page", &page, Projection{WebPageProjection{10, 2048}}, true},
      {"page size differs", &page, Projection{WebPageProjection{10, 2047}}, false},
      {"variant differs", &page, Projection{WebLinkProjection{true}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.evidence->matches_projection(c.projection), c.matches) << c.name;
  }
  EXPECT_EQ(page.observed_entity(), (ObservedEntity{WebPageProjection{10, 2048}}));
  EXPECT_TRUE(projection_of(bridge).contains_observed_entity(bridge.observed_entity()));
  const Projection bridge_projection{WebBridgeProjection{1, 2, 3}};
  EXPECT_FALSE(
      bridge_projection.contains_observed_entity(ObservedEntity{WebBridgeProjection{1, 2, 4}}));
  EXPECT_FALSE(Projection{WebLinkProjection{true}}.contains_observed_entity(
      ObservedEntity{WebPageActionProjection{true}}));
}

}  // namespace
}  // namespace kova::contracts::web
