/*
 * Checks how a web intent becomes a plan, how policy judges that plan again, how a query becomes a
 * search link, and when a context grant is admitted. The small builders below supply fixed
 * identifiers and times, so results depend on no clock or random source. Plans come from the
 * planner first; the refusal test then alters copies of them, since policy must not rely on the
 * planner's checks. The remaining tests are tables whose expected optional also says whether the
 * call succeeds or is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/search/claim.h"
#include "kova/search/link.h"
#include "kova/search/planning.h"
#include "kova/search/policy.h"

namespace search_test {

namespace c = kova::contracts;
namespace cw = kova::contracts::web;
namespace cx = kova::contracts::context;
namespace search = kova::search;
using Reason = c::settings::ContextRefusalReason;

// Only the last byte varies, so different `n` give different identifiers and equal `n` compare
// equal.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[15] = n;
  return c::Uuid(bytes);
}

// Offsets count from one fixed base second. The result is dereferenced unchecked, so pass only
// parts that `from_parts` accepts.
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *c::Timestamp::from_parts(1'767'225'600 + seconds, nanos);
}

// Operation 1, plan 2 and the intents' 3 differ on purpose: a planner that swapped two identifiers
// would fail the comparisons.
const search::planning::PlanIdentity kIdentity{
    .operation_id = id(1), .plan_id = id(2), .planned_at = at(0)};

// The valid and invalid forms differ in the session alone, so a refusal of the invalid one can
// only come from its default identifier.
c::browser::Request request(bool valid) {
  return c::browser::Request{
      .session = valid ? id(9) : c::Uuid(),
      .tab = std::string("tab-1"),
      .document = std::nullopt,
      .action = {decltype(c::browser::Action::v)(std::in_place_index<c::browser::Action::kStop>)}};
}

cw::Intent bridge(std::uint16_t seconds) {
  return {cw::BridgeConnectIntent{.intent_id = id(3), .max_seconds = seconds}};
}

TEST(WebPlanning, PlansAndPolicy) {
  using R = c::RiskClass;
  using C = c::ConfirmationRequirement;
  struct Case {
    std::string name;
    cw::Intent intent;
    // The risk and confirmation expected from both the planner and the policy.
    std::optional<std::pair<R, C>> planned;  // none: planning fails
  };
  auto link = *c::web_context::WebLink::try_new("https://example.org/");
  c::browser::Request valid = request(true);
  c::browser::Request invalid = request(false);
  std::vector<Case> cases;
  cases.push_back({"link",
                   {cw::OpenWebLinkIntent{id(3), link}},
                   std::pair{R::ExternalReversible, C::NotRequired}});
  cases.push_back({"valid browser request",
                   {cw::BrowserActionIntent{id(3), valid}},
                   std::pair{R::ExternalIrreversible, C::Required}});
  cases.push_back({"invalid browser request", {cw::BrowserActionIntent{id(3), invalid}}, {}});
  // These four rows pin an inclusive range: 30 and 600 seconds are planned, 29 and 601 refused.
  cases.push_back({"bridge 29 s", bridge(29), {}});
  cases.push_back({"bridge 30 s", bridge(30), std::pair{R::ExternalReversible, C::Required}});
  cases.push_back({"bridge 600 s", bridge(600), std::pair{R::ExternalReversible, C::Required}});
  cases.push_back({"bridge 601 s", bridge(601), {}});
  // Risk and confirmation are separate: a read-only page read still needs confirmation, while the
  // reversible link above does not.
  cases.push_back(
      {"page read", {cw::PageReadIntent{id(3), 7u}}, std::pair{R::ReadOnly, C::Required}});
  // Inside the loop `c` is the case and hides the namespace alias of the same name in plain
  // expressions.
  for (const auto& c : cases) {
    auto plan = search::planning::plan(c.intent, kIdentity);
    // Must stay an ASSERT: the code below dereferences `c.planned` whenever a plan exists, which
    // holds only if both agree.
    ASSERT_EQ(plan.has_value(), c.planned.has_value()) << c.name;
    if (!plan) {
      EXPECT_EQ(plan.error(), kova::types::CoreError::policy_denied()) << c.name;
      continue;
    }
    // Every plan kind has these six members, so one generic lambda serves all alternatives; a new
    // kind without one of them would not compile here.
    std::visit(
        [&](const auto& p) {
          EXPECT_EQ(p.operation_id, id(1)) << c.name;
          EXPECT_EQ(p.plan_id, id(2)) << c.name;
          EXPECT_EQ(p.intent_id, id(3)) << c.name;
          EXPECT_EQ(p.planned_at, at(0)) << c.name;
          EXPECT_EQ(p.risk, c.planned->first) << c.name;
          EXPECT_EQ(p.confirmation, c.planned->second) << c.name;
        },
        plan->v);
    auto decision = search::policy::evaluate_policy(*plan);
    ASSERT_TRUE(decision.has_value()) << c.name;
    EXPECT_EQ(decision->risk, c.planned->first) << c.name;
    EXPECT_EQ(decision->confirmation, c.planned->second) << c.name;
  }

  // 45 lies inside the range and equals neither bound, so an effect that carried a limit instead
  // of the plan's own value would show.
  auto effect = search::planning::effect_for_plan(*search::planning::plan(bridge(45), kIdentity));
  EXPECT_EQ(effect, (cw::Effect{cw::BridgeConnectEffect{45}}));
  // An absent optional must reach the effect still absent, not turned into 0.
  auto read = search::planning::effect_for_plan(
      *search::planning::plan({cw::PageReadIntent{id(3), std::nullopt}}, kIdentity));
  EXPECT_EQ(read, (cw::Effect{cw::PageReadEffect{std::nullopt}}));
}

TEST(WebPolicy, RefusesPlansOffTheirCatalogueRow) {
  auto link_plan = *search::planning::plan(
      {cw::OpenWebLinkIntent{id(3), *c::web_context::WebLink::try_new("https://example.org/")}},
      kIdentity);
  // A reference into `link_plan`; each `auto p = link` below still copies, so one case's change
  // never leaks into the next.
  auto& link = std::get<cw::OpenWebLinkPlan>(link_plan.v);
  auto bridge_plan = *search::planning::plan(bridge(600), kIdentity);
  auto browser_plan =
      *search::planning::plan({cw::BrowserActionIntent{id(3), request(true)}}, kIdentity);
  struct Case {
    std::string name;
    cw::Plan plan;
  };
  std::vector<Case> cases;
  {
    auto p = link;
    p.confirmation = c::ConfirmationRequirement::Required;
    cases.push_back({"link with confirmation", {p}});
  }
  {
    auto p = link;
    p.risk = c::RiskClass::ReadOnly;
    cases.push_back({"link read-only", {p}});
  }
  {
    auto p = link;
    p.capability = c::Capability::WebPageRead;
    cases.push_back({"link under another capability", {p}});
  }
  {
    // The planner refuses 601 itself, so the only way to hand policy such a plan is to raise a
    // valid 600-second one.
    auto p = std::get<cw::BridgeConnectPlan>(bridge_plan.v);
    p.max_seconds = 601;
    cases.push_back({"bridge changed to 601 s", {p}});
  }
  {
    // Risk, confirmation and capability stay as planned here; only the payload is bad, so policy
    // has to check the payload too.
    auto p = std::get<cw::BrowserActionPlan>(browser_plan.v);
    p.request = request(false);
    cases.push_back({"browser request made invalid", {p}});
  }
  for (const auto& c : cases) {
    auto decision = search::policy::evaluate_policy(c.plan);
    ASSERT_FALSE(decision.has_value()) << c.name;
    EXPECT_EQ(decision.error(), kova::types::CoreError::policy_denied()) << c.name;
  }
}

TEST(WebSearchLink, Queries) {
  std::string letters_300;
  for (int i = 0; i < 300; ++i) letters_300 += "я";
  // As many characters as the Cyrillic case, yet refused: 4 bytes each make 1200 bytes, or 3600
  // once percent-encoded, against 600 and 1800 for the letters. The character count is thus not
  // the only limit.
  std::string emoji_300;
  for (int i = 0; i < 300; ++i) emoji_300 += "😀";
  std::string encoded_letters;
  for (int i = 0; i < 300; ++i) encoded_letters += "%D1%8F";
  struct Case {
    std::string name;
    std::string query;
    std::optional<std::string> link;
  };
  // Trimming comes before counting: two spaces, 300 letters and a line feed are 303 characters,
  // yet pass. Trimming also covers U+3000, not just ASCII spaces. Inner spaces become `+`, and
  // `-`, `.`, `_` and `~` stay as they are.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"white space only", " \t\u3000 ", std::nullopt},
      {"spaces and marks", "  a b-c.d_e~f!  ", "https://duckduckgo.com/?q=a+b-c.d_e~f%21"},
      {"Cyrillic", "кот", "https://duckduckgo.com/?q=%D0%BA%D0%BE%D1%82"},
      {"300 characters", std::string(300, 'a'),
       "https://duckduckgo.com/?q=" + std::string(300, 'a')},
      {"301 characters", std::string(301, 'a'), std::nullopt},
      {"300 characters with spaces around", "  " + std::string(300, 'a') + "\n",
       "https://duckduckgo.com/?q=" + std::string(300, 'a')},
      {"300 Cyrillic letters", letters_300, "https://duckduckgo.com/?q=" + encoded_letters},
      {"300 four-byte characters", emoji_300, std::nullopt},
  };
  for (const auto& c : cases) {
    auto link = search::link::web_search_link(c.query);
    ASSERT_EQ(link.has_value(), c.link.has_value()) << c.name;
    if (link) {
      EXPECT_EQ(link->str(), *c.link) << c.name;
    }
  }
  // The second argument replaces the default host; scheme, path and the `q` parameter stay.
  EXPECT_EQ(search::link::web_search_link("x", "engine.example.net")->str(),
            "https://engine.example.net/?q=x");
}

// The defaults describe a grant that is admitted, so a case names only the field it changes.
struct GrantFields {
  std::uint32_t byte_limit = 32768;
  cx::ContextPurpose purpose = cx::ContextPurpose::ReadSummary;
  cx::ContextDestination destination = cx::ContextDestination::LocalOnly;
  cx::DataKind data_kind = cx::DataKind::VisibleText;
  std::string query = "погода";
  bool social = false;
};

// The query is parsed and dereferenced even when `social` then replaces the source, so it must be
// valid in every case. The grant runs 600 seconds from a quarter past a second, which lets cases
// probe single nanoseconds.
cx::ContextGrant grant(const GrantFields& f) {
  cx::ObservationSource source{cx::WebSearch{*c::web_context::WebQuery::new_(f.query)}};
  if (f.social) {
    source = cx::ObservationSource{
        cx::SocialSource{.social_account = {.platform = c::social::Platform::Telegram, .id = "42"},
                         .resource = "chat",
                         .connection_revision = id(7)}};
  }
  return *cx::ContextGrant::try_new(id(5), cx::ContextConsumer{cx::Interactive{id(6)}},
                                    std::move(source), f.data_kind, f.purpose, f.destination,
                                    f.byte_limit, at(0, 250'000'000), at(600, 250'000'000));
}

// `g` re-stored with another revision, revocation or byte limit.
cx::ContextGrant stored(const cx::ContextGrant& g, std::uint32_t revision,
                        std::optional<c::Timestamp> revoked_at = std::nullopt) {
  // All but the revision and revocation comes from `g`; to vary another field, pass a grant built
  // with it, as the "stored revoked and changed" case does.
  return cx::ContextGrant::from_stored(g.grant_id(), revision, g.consumer(), g.source(),
                                       g.data_kind(), g.purpose(), g.destination(), g.byte_limit(),
                                       g.issued_at(), g.expires_at(), revoked_at);
}

TEST(WebSearchClaim, Admission) {
  const auto base = grant({});
  const auto revoked = stored(base, 1, at(5));
  struct Case {
    std::string name;
    cx::ContextGrant expected;
    // None when no row is stored, which is refused as Denied.
    std::optional<cx::ContextGrant> stored;
    c::Timestamp now;
    std::optional<Reason> refused;
  };
  // The window includes its start and excludes its end. Revocation of the stored grant outranks
  // the rest: the row that is revoked, changed and, at 700 s, expired still gives Revoked, while a
  // revoked expected copy gives only Denied. Where a field's own value is tested, both copies
  // carry it, so a mismatch cannot be the cause: 32767 is refused on both sides though 32768
  // passes.
  const std::vector<Case> cases = {
      {"admitted", base, base, at(10), std::nullopt},
      {"at issue time", base, base, at(0, 250'000'000), std::nullopt},
      {"a nanosecond before issue", base, base, at(0, 249'999'999), Reason::Denied},
      {"at expiry", base, base, at(600, 250'000'000), Reason::Denied},
      {"no stored grant", base, std::nullopt, at(10), Reason::Denied},
      {"stored revoked", base, revoked, at(10), Reason::Revoked},
      {"stored revoked and changed", base, stored(grant({.byte_limit = 40000}), 2, at(5)), at(700),
       Reason::Revoked},
      {"expected copy revoked", revoked, base, at(10), Reason::Denied},
      {"stored re-issued", base, stored(base, 2), at(10), Reason::Denied},
      {"re-issued copy of the re-issued row", stored(base, 2), stored(base, 2), at(10),
       std::nullopt},
      {"other query stored", base, grant({.query = "другое"}), at(10), Reason::Denied},
      {"byte limit 32767", grant({.byte_limit = 32767}), grant({.byte_limit = 32767}), at(10),
       Reason::Denied},
      {"byte limit differs", base, grant({.byte_limit = 40000}), at(10), Reason::Denied},
      {"draft reply", grant({.purpose = cx::ContextPurpose::DraftReply}),
       grant({.purpose = cx::ContextPurpose::DraftReply}), at(10), Reason::Denied},
      {"to the cloud", grant({.destination = cx::ContextDestination::Cloud}),
       grant({.destination = cx::ContextDestination::Cloud}), at(10), Reason::Denied},
      {"social source", grant({.social = true}), grant({.social = true}), at(10), Reason::Denied},
      {"screen reading in both", grant({.data_kind = cx::DataKind::ScreenReading}),
       grant({.data_kind = cx::DataKind::ScreenReading}), at(10), std::nullopt},
  };
  for (const auto& c : cases) {
    auto admitted = search::claim::admit_claim(c.expected, c.stored, c.now);
    // Equal presence is asserted first, so `*c.refused` below is never read from an empty
    // optional.
    ASSERT_EQ(admitted.has_value(), !c.refused.has_value()) << c.name;
    if (!admitted) {
      EXPECT_EQ(admitted.error(), *c.refused) << c.name;
    }
  }
}

}  // namespace search_test
