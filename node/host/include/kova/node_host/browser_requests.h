// The browser screen's requests on the scene-host worker: acting on, reading
// and connecting the browser the assistant owns go through the engine as
// operations ("web.page.act", "web.page.read", "web.bridge.connect"); the
// tabs, a page's snapshot and the model's next step come straight from the
// browser control and the brain lane.
//
//   auto reply = browser_requests::handle_request(store, request, seams);
//
// Page requests name the one bridge session (uuid5 of "kova.bridge.session"
// in the DNS namespace); any other session is refused. A suggestion is given
// only while the page is the one the screen showed, before and after the
// model's work, and only while the caller has not cancelled it.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/brain/node_failure.h"
#include "kova/contracts/browser.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/web.h"
#include "kova/core/browser_step.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/sqlite_store.h"

namespace kova::brain_lane {
class BrainLaneState;
}  // namespace kova::brain_lane

namespace kova::node_host::browser_requests {

inline constexpr std::uint32_t kMaxPendingPages = 16;

// The one session of the owned browser that page requests may name.
[[nodiscard]] const contracts::Uuid& bridge_session();

struct Tab {
  std::string id;
  std::string title;
  std::string url;
  friend bool operator==(const Tab&, const Tab&) = default;
};
using TabList = std::vector<Tab>;

// What the requests reach outside the engine; a test puts its own in.
struct BrowserSeams {
  std::function<std::optional<TabList>(const contracts::Uuid& session)> tabs;
  std::function<std::optional<contracts::browser::PageSnapshot>(const contracts::Uuid& session,
                                                                const std::string& tab)>
      snapshot;
  std::function<std::expected<core::browser::BrowserSuggestion, brain::NodeFailure>(
      std::shared_ptr<std::atomic<bool>> cancel, std::string_view goal,
      const contracts::browser::PageSnapshot& snapshot, std::span<const std::string> steps)>
      suggest;
};

// The browser the daemon owns and the brain lane's suggestions on `lane`,
// which must outlive the seams.
[[nodiscard]] BrowserSeams daemon_seams(const brain_lane::BrainLaneState& lane);

// The page a suggestion is for, as the screen saw it.
struct PageRequest {
  contracts::Uuid session;
  std::string tab;
  std::string document;
};

namespace requests {
struct Act {
  contracts::web::BrowserActionIntent intent;
};
struct Decide {
  contracts::ConfirmationIntent decision;
};
struct Tabs {
  contracts::Uuid session;
};
struct Connect {
  contracts::web::BridgeConnectIntent intent;
};
struct Read {
  contracts::web::PageReadIntent intent;
};
struct Snapshot {
  contracts::Uuid session;
  std::string tab;
};
struct PendingConnection {};
struct Suggest {
  std::string goal;
  std::vector<std::string> steps;
  PageRequest page;
  std::shared_ptr<std::atomic<bool>> cancel;
};
}  // namespace requests

using BrowserRequest =
    std::variant<requests::Act, requests::Decide, requests::Tabs, requests::Connect, requests::Read,
                 requests::Snapshot, requests::PendingConnection, requests::Suggest>;

// The pending bridge connection, none when there is none.
struct PendingConnectionStatus {
  std::optional<contracts::OperationStatusProjection> status;
  friend bool operator==(const PendingConnectionStatus&, const PendingConnectionStatus&) = default;
};

using BrowserReply =
    std::variant<contracts::OperationStatusProjection, TabList, contracts::browser::PageSnapshot,
                 PendingConnectionStatus, core::browser::BrowserSuggestion, DesktopFailure>;

// Plans a web intent now (whole milliseconds) under identifiers derived from
// its intent id and runs it through the engine over the host's effects; a
// status missing afterwards is "desktop.native_unavailable".
[[nodiscard]] std::expected<contracts::OperationStatusProjection, DesktopFailure>
dispatch_web_intent(const store::SqliteStore& store, const contracts::web::Intent& intent,
                    NativeEffects native = {});

[[nodiscard]] BrowserReply handle_request(const store::SqliteStore& store,
                                          const BrowserRequest& request, const BrowserSeams& seams,
                                          NativeEffects native = {});

}  // namespace kova::node_host::browser_requests
