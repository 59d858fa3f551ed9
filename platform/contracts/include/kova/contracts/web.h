// Web contracts: open a link in the user's browser, act on a page of the
// browser the assistant drives, connect that browser's bridge, read a page;
// and what the browser side reports back.
//
// The observed entities are written with snake_case keys ("browser_pid");
// every other value of this domain uses camelCase keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/browser.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/web_context.h"

namespace kova::contracts::web {

using web_context::WebLink;

// The id takes part in equality, so two intents for the same link but with different ids compare
// unequal.
struct OpenWebLinkIntent {
  Uuid intent_id;
  WebLink link;
  friend bool operator==(const OpenWebLinkIntent&, const OpenWebLinkIntent&) = default;
};
struct BrowserActionIntent {
  Uuid intent_id;
  browser::Request request;
  friend bool operator==(const BrowserActionIntent&, const BrowserActionIntent&) = default;
};
// An aggregate without default values: a BridgeConnectIntent declared without an initialiser
// leaves max_seconds indeterminate, so set it wherever one is built.
struct BridgeConnectIntent {
  Uuid intent_id;
  // Whole seconds in 16 bits: the largest value is 65535, about 18 hours 12 minutes. Narrowing a
  // wider count wraps, so 65536 would become 0.
  std::uint16_t max_seconds;  // the longest bridge session wanted
  friend bool operator==(const BridgeConnectIntent&, const BridgeConnectIntent&) = default;
};
struct PageReadIntent {
  Uuid intent_id;
  // An empty optional and tab 0 are different values and compare unequal, so test for presence
  // rather than for zero.
  std::optional<std::uint32_t> tab;  // none: the active tab
  friend bool operator==(const PageReadIntent&, const PageReadIntent&) = default;
};

// The alternatives stand in the order link, page action, bridge, page read, and Plan, Effect,
// Evidence, Projection and ObservedEntity keep the same order. Add a new operation at the same
// place in all six.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, OpenWebLinkIntent, BrowserActionIntent, BridgeConnectIntent,
                        PageReadIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// The second argument is a list of member declarations, so each member ends with its own semicolon
// inside the parentheses.
KOVA_CONTRACT_PLAN(OpenWebLinkPlan, WebLink link;);
KOVA_CONTRACT_PLAN(BrowserActionPlan, browser::Request request;);
KOVA_CONTRACT_PLAN(BridgeConnectPlan, std::uint16_t max_seconds;);
KOVA_CONTRACT_PLAN(PageReadPlan, std::optional<std::uint32_t> tab;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, OpenWebLinkPlan, BrowserActionPlan, BridgeConnectPlan, PageReadPlan);
  Kind v;

  // The plan's fingerprint over its capability's decisive fields.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// Effects carry what is to be done but no intent id, so effects from two intents for the same link
// compare equal.
struct OpenWebLinkEffect {
  WebLink link;
  friend bool operator==(const OpenWebLinkEffect&, const OpenWebLinkEffect&) = default;
};
struct BrowserActionEffect {
  browser::Request request;
  friend bool operator==(const BrowserActionEffect&, const BrowserActionEffect&) = default;
};
struct BridgeConnectEffect {
  std::uint16_t max_seconds;
  friend bool operator==(const BridgeConnectEffect&, const BridgeConnectEffect&) = default;
};
struct PageReadEffect {
  // Keeps the intent's meaning: an empty value still stands for the active tab, not for a resolved
  // tab number.
  std::optional<std::uint32_t> tab;
  friend bool operator==(const PageReadEffect&, const PageReadEffect&) = default;
};

// Declared early because Effect::matches_evidence takes it by reference, while Evidence itself is
// defined further down.
struct Evidence;

struct Effect {
  KOVA_COMPILED_VARIANT(Kind, OpenWebLinkEffect, BrowserActionEffect, BridgeConnectEffect,
                        PageReadEffect);
  Kind v;

  // Whether `evidence` is the successful outcome of this effect.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// Acceptance is a value of its own, so a record can exist with accepted_by_os false; the presence
// of evidence alone does not mean the link opened.
KOVA_CONTRACT_EVIDENCE(WebLinkOpenedEvidence, WebLink link; bool accepted_by_os;
                       std::optional<std::string> handler;);
// Repeats the whole request, which lets it be compared with the request held in
// BrowserActionEffect.
KOVA_CONTRACT_EVIDENCE(BrowserActionEvidence, browser::Request request; bool acknowledged;);
KOVA_CONTRACT_EVIDENCE(BridgeConnectedEvidence, std::uint32_t browser_pid; std::uint16_t cdp_port;
                       std::uint16_t session_seconds;);
// The listed members name the page by its url and do not repeat the requested tab, so the tab of a
// PageReadEffect has no counterpart among them. The capture time is a plain count of Unix
// milliseconds, not a Timestamp.
KOVA_CONTRACT_EVIDENCE(PageReadEvidence, std::string url; std::uint32_t node_count;
                       std::uint32_t byte_size; std::string sha256_hex;
                       std::uint64_t captured_at_unix_ms;);

// Both types may stay incomplete here: a member function declaration can name an incomplete type
// as a reference parameter or even as its return type. Code that calls observed_entity needs the
// full definition below.
struct Projection;
struct ObservedEntity;

struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, WebLinkOpenedEvidence, BrowserActionEvidence, BridgeConnectedEvidence,
                        PageReadEvidence);
  Kind v;

  [[nodiscard]] bool matches_projection(const Projection& projection) const;
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// Keeps the acceptance flag only; the link and the handler remain in the evidence.
struct WebLinkProjection {
  bool accepted_by_os;
  friend bool operator==(const WebLinkProjection&, const WebLinkProjection&) = default;
};
struct WebPageActionProjection {
  bool acknowledged;
  friend bool operator==(const WebPageActionProjection&, const WebPageActionProjection&) = default;
};
struct WebBridgeProjection {
  std::uint32_t browser_pid;
  std::uint16_t cdp_port;
  std::uint16_t session_seconds;
  friend bool operator==(const WebBridgeProjection&, const WebBridgeProjection&) = default;
};
// Holds the two sizes alone. The url, digest and capture time are not carried over, so two
// different pages with equal counts give equal projections.
struct WebPageProjection {
  std::uint32_t node_count;
  std::uint32_t byte_size;
  friend bool operator==(const WebPageProjection&, const WebPageProjection&) = default;
};

struct Projection {
  KOVA_COMPILED_VARIANT(Kind, WebLinkProjection, WebPageActionProjection, WebBridgeProjection,
                        WebPageProjection);
  Kind v;

  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// The same four records as the projections, written with snake_case keys.
struct ObservedEntity {
  // The alternatives are the very types Projection uses, but the enclosing struct is distinct, so
  // the two cannot be mixed up or compared directly, and the key spelling can depend on the outer
  // type.
  KOVA_COMPILED_VARIANT(Kind, WebLinkProjection, WebPageActionProjection, WebBridgeProjection,
                        WebPageProjection);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// The projection a finished operation leaves for the screens.
[[nodiscard]] Projection projection_of(const Evidence& evidence);

}  // namespace kova::contracts::web
