#include "kova/node_host/browser_requests.h"

#include <utility>

#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/capability.h"
#include "kova/node_host/decisions.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/workspace.h"
#include "kova/os/browser/browser.h"

namespace kova::node_host::browser_requests {
namespace {

namespace c = contracts;
namespace cw = contracts::web;

DesktopFailure failure(DesktopFailureKind kind) {
  return DesktopFailure{kind};
}

const c::Uuid& intent_id_of(const cw::Intent& intent) {
  return std::visit([](const auto& form) -> const c::Uuid& { return form.intent_id; }, intent.v);
}

BrowserReply reply_of(std::expected<c::OperationStatusProjection, DesktopFailure> status) {
  if (!status) return status.error();
  return *std::move(status);
}

struct Handler {
  const store::SqliteStore& store;
  const BrowserSeams& seams;
  const NativeEffects& native;

  BrowserReply operator()(const requests::Act& request) const {
    return reply_of(dispatch_web_intent(store, cw::Intent{request.intent}, native));
  }
  BrowserReply operator()(const requests::Connect& request) const {
    return reply_of(dispatch_web_intent(store, cw::Intent{request.intent}, native));
  }
  BrowserReply operator()(const requests::Read& request) const {
    return reply_of(dispatch_web_intent(store, cw::Intent{request.intent}, native));
  }
  BrowserReply operator()(const requests::Decide& request) const {
    return reply_of(
        workspace::operation_of(
            workspace::read_context_source(store, workspace::source::Decision{request.decision}))
            .status);
  }
  BrowserReply operator()(const requests::Tabs& request) const {
    auto listed = seams.tabs ? seams.tabs(request.session) : std::nullopt;
    if (!listed) return failure(DesktopFailureKind::NativeUnavailable);
    return *std::move(listed);
  }
  BrowserReply operator()(const requests::Snapshot& request) const {
    auto taken = seams.snapshot ? seams.snapshot(request.session, request.tab) : std::nullopt;
    if (!taken) return failure(DesktopFailureKind::NativeUnavailable);
    return *std::move(taken);
  }
  BrowserReply operator()(const requests::PendingConnection&) const {
    std::optional<std::string> cursor;
    for (std::uint32_t page = 0; page < kMaxPendingPages; ++page) {
      std::optional<std::string_view> at;
      if (cursor) at = *cursor;
      auto read = decisions::pending_page(store, at, setting());
      if (!read) return failure(DesktopFailureKind::StorageUnavailable);
      for (const c::PendingOperation& pending : read->operations) {
        if (pending.capability != c::Capability::WebBridgeConnect ||
            pending.state == c::OperationState::Observed) {
          continue;
        }
        auto status = decisions::operation_status(store, pending.operation_id, setting());
        if (!status) return status.error();
        return PendingConnectionStatus{*std::move(status)};
      }
      if (!read->next_cursor) break;
      cursor = std::move(read->next_cursor);
    }
    return PendingConnectionStatus{};
  }
  BrowserReply operator()(const requests::Suggest& request) const {
    const auto cancelled = [&] {
      return request.cancel && request.cancel->load(std::memory_order_acquire);
    };
    const DesktopFailure refused = failure(DesktopFailureKind::InvalidInput);
    if (cancelled() || request.page.session != bridge_session()) return refused;
    if (!seams.snapshot || !seams.suggest) return failure(DesktopFailureKind::NativeUnavailable);
    auto first = seams.snapshot(request.page.session, request.page.tab);
    if (!first) return failure(DesktopFailureKind::NativeUnavailable);
    if (first->document != request.page.document) return refused;
    auto suggestion = seams.suggest(request.cancel, request.goal, *first, request.steps);
    if (!suggestion)
      return DesktopFailure{static_cast<DesktopFailureKind>(suggestion.error().code)};
    auto second = seams.snapshot(request.page.session, request.page.tab);
    if (!second) return failure(DesktopFailureKind::NativeUnavailable);
    if (cancelled() || second->document != first->document) return refused;
    return *std::move(suggestion);
  }

  decisions::DecisionSetting setting() const {
    return decisions::DecisionSetting{
        .native = native.adapter ? std::optional(native) : std::nullopt,
        .clock = &SystemRuntime::system_now};
  }
};

}  // namespace

const c::Uuid& bridge_session() {
  static const c::Uuid session =
      host_effects::derived_id(host_effects::kDnsNamespace, "kova.bridge.session");
  return session;
}

BrowserSeams daemon_seams(const brain_lane::BrainLaneState& lane) {
  return BrowserSeams{
      .tabs = [](const c::Uuid& session) -> std::optional<TabList> {
        auto listed = os::browser::tabs(session);
        if (!listed) return std::nullopt;
        TabList tabs;
        for (auto& tab : *listed) {
          tabs.push_back(Tab{std::move(tab.id), std::move(tab.title), std::move(tab.url)});
        }
        return tabs;
      },
      .snapshot = [](const c::Uuid& session,
                     const std::string& tab) { return os::browser::snapshot(session, tab); },
      .suggest =
          [&lane](std::shared_ptr<std::atomic<bool>> cancel, std::string_view goal,
                  const c::browser::PageSnapshot& snapshot, std::span<const std::string> steps) {
            return brain_lane::browser_suggestion(lane, std::move(cancel), goal, snapshot, steps);
          }};
}

std::expected<c::OperationStatusProjection, DesktopFailure> dispatch_web_intent(
    const store::SqliteStore& store, const cw::Intent& intent, NativeEffects native) {
  const c::Uuid& intent_id = intent_id_of(intent);
  const auto context = host_effects::planning_context(intent_id, host_effects::canonical_host_now(),
                                                      host_effects::NoBinding{});
  store::SqliteStore handle = store;
  if (!native.data_dir) {
    if (auto folder = host_runtime::desktop_data_dir()) native.data_dir = std::move(*folder);
  }
  HostEffects effects = HostEffects::assemble(handle, std::move(native));
  auto status = dispatch_intent(effects, c::Intent{intent}, context, core::WebContext{});
  if (!status) {
    // The road reads a status missing after the dispatch as storage; here it
    // is the browser's.
    if (status.error().missing_status) {
      return std::unexpected(failure(DesktopFailureKind::NativeUnavailable));
    }
    return std::unexpected(status.error().desktop());
  }
  return *std::move(status);
}

BrowserReply handle_request(const store::SqliteStore& store, const BrowserRequest& request,
                            const BrowserSeams& seams, NativeEffects native) {
  return std::visit(Handler{store, seams, native}, request);
}

}  // namespace kova::node_host::browser_requests
