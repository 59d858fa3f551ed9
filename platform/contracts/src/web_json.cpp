// The JSON declarations of the web contracts.
#include "kova/contracts/json/web.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace w = contracts::web;
// Intents and operations are named by identities: the nil UUID is refused.
using contracts::codec::deserialize_canonical_identity;

namespace {

// The intent, plan and effect enums have one variant per action, in one order.
template <auto Member>
constexpr auto web_action_variants() {
  return json::variants<Member>(
      newtype<0>("webLinkOpen", "Open"), newtype<1>("webPageAct", "Browser"),
      newtype<2>("webBridgeConnect", "BridgeConnect"), newtype<3>("webPageRead", "PageRead"));
}

}  // namespace

template <>
struct Describe<w::OpenWebLinkIntent> {
  using T = w::OpenWebLinkIntent;
  static constexpr std::string_view name = "OpenWebLinkIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::link>("link"));
};

template <>
struct Describe<w::BrowserActionIntent> {
  using T = w::BrowserActionIntent;
  static constexpr std::string_view name = "BrowserActionIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::request>("request"));
};

template <>
struct Describe<w::BridgeConnectIntent> {
  using T = w::BridgeConnectIntent;
  static constexpr std::string_view name = "BridgeConnectIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::max_seconds>("maxSeconds"));
};

template <>
struct Describe<w::PageReadIntent> {
  using T = w::PageReadIntent;
  static constexpr std::string_view name = "PageReadIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), opt<&T::tab>("tab"));
};

template <>
struct Describe<w::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = web_action_variants<&w::Intent::v>();
};

template <>
struct Describe<w::OpenWebLinkPlan> {
  using T = w::OpenWebLinkPlan;
  static constexpr std::string_view name = "OpenWebLinkPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(req<&T::link>("link"));
};

template <>
struct Describe<w::BrowserActionPlan> {
  using T = w::BrowserActionPlan;
  static constexpr std::string_view name = "BrowserActionPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::request>("request"));
};

template <>
struct Describe<w::BridgeConnectPlan> {
  using T = w::BridgeConnectPlan;
  static constexpr std::string_view name = "BridgeConnectPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::max_seconds>("maxSeconds"));
};

template <>
struct Describe<w::PageReadPlan> {
  using T = w::PageReadPlan;
  static constexpr std::string_view name = "PageReadPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(opt<&T::tab>("tab"));
};

template <>
struct Describe<w::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = web_action_variants<&w::Plan::v>();
};

template <>
struct Describe<w::OpenWebLinkEffect> {
  using T = w::OpenWebLinkEffect;
  static constexpr std::string_view name = "OpenWebLinkEffect";
  static constexpr auto fields = json::fields(req<&T::link>("link"));
};

template <>
struct Describe<w::BrowserActionEffect> {
  using T = w::BrowserActionEffect;
  static constexpr std::string_view name = "BrowserActionEffect";
  static constexpr auto fields = json::fields(req<&T::request>("request"));
};

template <>
struct Describe<w::BridgeConnectEffect> {
  using T = w::BridgeConnectEffect;
  static constexpr std::string_view name = "BridgeConnectEffect";
  static constexpr auto fields = json::fields(req<&T::max_seconds>("maxSeconds"));
};

template <>
struct Describe<w::PageReadEffect> {
  using T = w::PageReadEffect;
  static constexpr std::string_view name = "PageReadEffect";
  static constexpr auto fields = json::fields(opt<&T::tab>("tab"));
};

template <>
struct Describe<w::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = web_action_variants<&w::Effect::v>();
};

template <>
struct Describe<w::WebLinkOpenedEvidence> {
  using T = w::WebLinkOpenedEvidence;
  static constexpr std::string_view name = "WebLinkOpenedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::link>("link"), req<&T::accepted_by_os>("acceptedByOs"), opt<&T::handler>("handler"));
};

template <>
struct Describe<w::BrowserActionEvidence> {
  using T = w::BrowserActionEvidence;
  static constexpr std::string_view name = "BrowserActionEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::request>("request"), req<&T::acknowledged>("acknowledged"));
};

template <>
struct Describe<w::BridgeConnectedEvidence> {
  using T = w::BridgeConnectedEvidence;
  static constexpr std::string_view name = "BridgeConnectedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::browser_pid>("browserPid"), req<&T::cdp_port>("cdpPort"),
      req<&T::session_seconds>("sessionSeconds"));
};

template <>
struct Describe<w::PageReadEvidence> {
  using T = w::PageReadEvidence;
  static constexpr std::string_view name = "PageReadEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::url>("url"), req<&T::node_count>("nodeCount"), req<&T::byte_size>("byteSize"),
      req<&T::sha256_hex>("sha256Hex"), req<&T::captured_at_unix_ms>("capturedAtUnixMs"));
};

template <>
struct Describe<w::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::Evidence::v>(
      newtype<0>("webLinkOpened", "Opened"), newtype<1>("webPageActed", "Browser"),
      newtype<2>("webBridgeConnected", "BridgeConnected"), newtype<3>("webPageRead", "PageRead"));
};

// The link, bridge and page projections are closed records that the store
// reads on their own beside "kind".
template <>
struct Describe<w::WebLinkProjection> {
  using T = w::WebLinkProjection;
  static constexpr std::string_view name = "WebLinkProjection";
  static constexpr auto fields = json::fields(req<&T::accepted_by_os>("acceptedByOs"));
};

template <>
struct Describe<w::WebBridgeProjection> {
  using T = w::WebBridgeProjection;
  static constexpr std::string_view name = "WebBridgeProjection";
  static constexpr auto fields =
      json::fields(req<&T::browser_pid>("browserPid"), req<&T::cdp_port>("cdpPort"),
                   req<&T::session_seconds>("sessionSeconds"));
};

template <>
struct Describe<w::WebPageProjection> {
  using T = w::WebPageProjection;
  static constexpr std::string_view name = "WebPageProjection";
  static constexpr auto fields =
      json::fields(req<&T::node_count>("nodeCount"), req<&T::byte_size>("byteSize"));
};

template <>
struct Describe<w::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::Projection::v>(
      newtype<0>("webLink", "WebLink"),
      // The page action's projection is open, unlike the web records beside it.
      struct_variant<1>("webPageAction", "Browser",
                        req<&w::WebPageActionProjection::acknowledged>("acknowledged"))
          .open(),
      newtype<2>("webBridge", "WebBridge"), newtype<3>("webPage", "WebPage"));
};

template <>
struct Describe<w::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::ObservedEntity::v>(
      struct_variant<0>("webLink", "WebLink",
                        req<&w::WebLinkProjection::accepted_by_os>("accepted_by_os"))
          .open(),
      struct_variant<1>("webPageAction", "WebPageAction",
                        req<&w::WebPageActionProjection::acknowledged>("acknowledged"))
          .open(),
      struct_variant<2>("webBridge", "WebBridge",
                        req<&w::WebBridgeProjection::browser_pid>("browser_pid"),
                        req<&w::WebBridgeProjection::cdp_port>("cdp_port"),
                        req<&w::WebBridgeProjection::session_seconds>("session_seconds"))
          .open(),
      struct_variant<3>("webPage", "WebPage", req<&w::WebPageProjection::node_count>("node_count"),
                        req<&w::WebPageProjection::byte_size>("byte_size"))
          .open());
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::web::Intent);
KOVA_JSON_DECLARE(kova::contracts::web::Plan);
KOVA_JSON_DECLARE(kova::contracts::web::Effect);
KOVA_JSON_DECLARE(kova::contracts::web::Evidence);
KOVA_JSON_DECLARE(kova::contracts::web::Projection);
KOVA_JSON_DECLARE(kova::contracts::web::ObservedEntity);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::web {

KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::web
