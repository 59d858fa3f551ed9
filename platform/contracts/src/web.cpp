#include "kova/contracts/web.h"

#include "kova/base/overloaded.h"
#include "kova/contracts/json/browser.h"

namespace kova::contracts::web {
namespace {

bool is_lower_hex_digest(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

RequestBinding binding_of(const OpenWebLinkPlan& p) {
  FieldDigest d("kova.web.link.open.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.link.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const BrowserActionPlan& p) {
  // The page action's identifier predates the capability's name; it stays.
  FieldDigest d("kova.browser.action.v1");
  d.add_uuid(p.intent_id);
  d.add_text(json::to_json(p.request));
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const BridgeConnectPlan& p) {
  FieldDigest d("kova.web.bridge.connect.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_unsigned(p.max_seconds);
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const PageReadPlan& p) {
  FieldDigest d("kova.web.page.read.request-binding.v1");
  d.add_uuid(p.intent_id);
  if (p.tab) {
    d.add_unsigned(*p.tab);
  } else {
    d.add_text("active");
  }
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}

}  // namespace

RequestBinding Plan::request_binding() const {
  return std::visit([](const auto& plan) { return binding_of(plan); }, v);
}

bool Effect::matches_evidence(const Evidence& evidence) const {
  if (v.index() != evidence.v.index()) return false;
  const auto& e = evidence.v;
  switch (v.index()) {
    case 0:
      return std::get<0>(v).link == std::get<0>(e).link && std::get<0>(e).accepted_by_os;
    case 1:
      return std::get<1>(v).request == std::get<1>(e).request && std::get<1>(e).acknowledged;
    case 2: {
      const auto& seen = std::get<2>(e);
      return seen.session_seconds <= std::get<2>(v).max_seconds && seen.browser_pid != 0 &&
             seen.cdp_port != 0;
    }
    case 3: {
      const auto& seen = std::get<3>(e);
      return !seen.url.empty() && seen.node_count != 0 && is_lower_hex_digest(seen.sha256_hex);
    }
    default:
      return false;
  }
}

Projection projection_of(const Evidence& evidence) {
  return std::visit(
      base::Overloaded{
          [](const WebLinkOpenedEvidence& e) {
            return Projection{WebLinkProjection{e.accepted_by_os}};
          },
          [](const BrowserActionEvidence& e) {
            return Projection{WebPageActionProjection{e.acknowledged}};
          },
          [](const BridgeConnectedEvidence& e) {
            return Projection{WebBridgeProjection{e.browser_pid, e.cdp_port, e.session_seconds}};
          },
          [](const PageReadEvidence& e) {
            return Projection{WebPageProjection{e.node_count, e.byte_size}};
          },
      },
      evidence.v);
}

bool Evidence::matches_projection(const Projection& projection) const {
  return projection_of(*this) == projection;
}

ObservedEntity Evidence::observed_entity() const {
  return std::visit([](const auto& alternative) { return ObservedEntity{alternative}; },
                    projection_of(*this).v);
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const {
  return v == entity.v;
}

}  // namespace kova::contracts::web
