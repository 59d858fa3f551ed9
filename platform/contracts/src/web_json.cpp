// The JSON declarations of the web contracts.
#include "kova/contracts/json/web.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace w = contracts::web;
// Intents and operations are named by identities: the nil UUID is refused.
using contracts::codec::Identity;

template <>
struct Describe<w::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::Intent::v>(
      struct_variant<0>("webLinkOpen", "Open",
                        req<&w::OpenWebLinkIntent::intent_id, Identity>("intentId"),
                        req<&w::OpenWebLinkIntent::link>("link")),
      struct_variant<1>("webPageAct", "Browser",
                        req<&w::BrowserActionIntent::intent_id, Identity>("intentId"),
                        req<&w::BrowserActionIntent::request>("request")),
      struct_variant<2>("webBridgeConnect", "BridgeConnect",
                        req<&w::BridgeConnectIntent::intent_id, Identity>("intentId"),
                        req<&w::BridgeConnectIntent::max_seconds>("maxSeconds")),
      struct_variant<3>("webPageRead", "PageRead",
                        req<&w::PageReadIntent::intent_id, Identity>("intentId"),
                        opt<&w::PageReadIntent::tab>("tab")));
};

template <>
struct Describe<w::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::Plan::v>(
      contracts::record_headers::plan_variant<0, w::OpenWebLinkPlan>(
          "webLinkOpen", "Open", req<&w::OpenWebLinkPlan::link>("link")),
      contracts::record_headers::plan_variant<1, w::BrowserActionPlan>(
          "webPageAct", "Browser", req<&w::BrowserActionPlan::request>("request")),
      contracts::record_headers::plan_variant<2, w::BridgeConnectPlan>(
          "webBridgeConnect", "BridgeConnect",
          req<&w::BridgeConnectPlan::max_seconds>("maxSeconds")),
      contracts::record_headers::plan_variant<3, w::PageReadPlan>(
          "webPageRead", "PageRead", opt<&w::PageReadPlan::tab>("tab")));
};

template <>
struct Describe<w::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::Effect::v>(
      struct_variant<0>("webLinkOpen", "Open", req<&w::OpenWebLinkEffect::link>("link")),
      struct_variant<1>("webPageAct", "Browser", req<&w::BrowserActionEffect::request>("request")),
      struct_variant<2>("webBridgeConnect", "BridgeConnect",
                        req<&w::BridgeConnectEffect::max_seconds>("maxSeconds")),
      struct_variant<3>("webPageRead", "PageRead", opt<&w::PageReadEffect::tab>("tab")));
};

template <>
struct Describe<w::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::Evidence::v>(
      contracts::record_headers::action_evidence_variant<0, w::WebLinkOpenedEvidence>(
          "webLinkOpened", "Opened", req<&w::WebLinkOpenedEvidence::link>("link"),
          req<&w::WebLinkOpenedEvidence::accepted_by_os>("acceptedByOs"),
          opt<&w::WebLinkOpenedEvidence::handler>("handler")),
      contracts::record_headers::action_evidence_variant<1, w::BrowserActionEvidence>(
          "webPageActed", "Browser", req<&w::BrowserActionEvidence::request>("request"),
          req<&w::BrowserActionEvidence::acknowledged>("acknowledged")),
      contracts::record_headers::action_evidence_variant<2, w::BridgeConnectedEvidence>(
          "webBridgeConnected", "BridgeConnected",
          req<&w::BridgeConnectedEvidence::browser_pid>("browserPid"),
          req<&w::BridgeConnectedEvidence::cdp_port>("cdpPort"),
          req<&w::BridgeConnectedEvidence::session_seconds>("sessionSeconds")),
      contracts::record_headers::action_evidence_variant<3, w::PageReadEvidence>(
          "webPageRead", "PageRead", req<&w::PageReadEvidence::url>("url"),
          req<&w::PageReadEvidence::node_count>("nodeCount"),
          req<&w::PageReadEvidence::byte_size>("byteSize"),
          req<&w::PageReadEvidence::sha256_hex>("sha256Hex"),
          req<&w::PageReadEvidence::captured_at_unix_ms>("capturedAtUnixMs")));
};

template <>
struct Describe<w::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::Projection::v>(
      struct_variant<0>("webLink", "WebLink",
                        req<&w::WebLinkProjection::accepted_by_os>("acceptedByOs")),
      struct_variant<1>("webPageAction", "WebPageAction",
                        req<&w::WebPageActionProjection::acknowledged>("acknowledged")),
      struct_variant<2>("webBridge", "WebBridge",
                        req<&w::WebBridgeProjection::browser_pid>("browserPid"),
                        req<&w::WebBridgeProjection::cdp_port>("cdpPort"),
                        req<&w::WebBridgeProjection::session_seconds>("sessionSeconds")),
      struct_variant<3>("webPage", "WebPage", req<&w::WebPageProjection::node_count>("nodeCount"),
                        req<&w::WebPageProjection::byte_size>("byteSize")));
};

template <>
struct Describe<w::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&w::ObservedEntity::v>(
      struct_variant<0>("webLink", "WebLink",
                        req<&w::WebLinkProjection::accepted_by_os>("accepted_by_os")),
      struct_variant<1>("webPageAction", "WebPageAction",
                        req<&w::WebPageActionProjection::acknowledged>("acknowledged")),
      struct_variant<2>("webBridge", "WebBridge",
                        req<&w::WebBridgeProjection::browser_pid>("browser_pid"),
                        req<&w::WebBridgeProjection::cdp_port>("cdp_port"),
                        req<&w::WebBridgeProjection::session_seconds>("session_seconds")),
      struct_variant<3>("webPage", "WebPage", req<&w::WebPageProjection::node_count>("node_count"),
                        req<&w::WebPageProjection::byte_size>("byte_size")));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::web::Intent);
KOVA_JSON_DECLARE(kova::contracts::web::Plan);
KOVA_JSON_DECLARE(kova::contracts::web::Effect);
KOVA_JSON_DECLARE(kova::contracts::web::Evidence);
KOVA_JSON_DECLARE(kova::contracts::web::Projection);
KOVA_JSON_DECLARE(kova::contracts::web::ObservedEntity);
