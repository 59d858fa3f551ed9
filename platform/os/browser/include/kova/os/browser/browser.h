// The browser the daemon drives itself: one Chromium-family browser that it
// starts with a fresh profile and a DevTools endpoint on 127.0.0.1, for a
// bounded time, and the page reads and page actions done through it.
//
//   auto started = browser::start_owned_session(120);   // browser pid, port, seconds left
//   auto tabs = browser::tabs(browser::bridge_session());
//   auto snap = browser::snapshot(browser::bridge_session(), tabs->at(0).id);
//   // ... the assistant picks a node of snap->nodes ...
//   browser::NativeOutcome done = browser::execute(request_naming(snap->document));
//   browser::revoke(browser::bridge_session());
//
// Every call blocks on the caller's thread. Every page action other than
// "navigate" and "stop" must name the document digest of a snapshot of its
// tab taken less than 30 s earlier, and the page must still give that digest
// just before the action. Failures carry no message: a call gives nothing,
// or an action answers Rejected (nothing was done) or Unknown (it was sent
// but could not be confirmed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/browser.h"
#include "kova/contracts/ids.h"

namespace kova::os::browser {

// The one session id every start uses: the version-5 UUID of
// "kova.bridge.session" in the DNS namespace.
[[nodiscard]] const contracts::Uuid& bridge_session() noexcept;

struct OwnedSessionInfo {
  std::uint32_t browser_pid = 0;
  std::uint16_t cdp_port = 0;
  // Whole seconds left until the session ends, at most the requested maximum.
  std::uint16_t session_seconds = 0;
  friend bool operator==(const OwnedSessionInfo&, const OwnedSessionInfo&) = default;
};

// Starts the owned browser for at most `max_seconds`, or returns the running
// session's figures (its deadline unchanged). Nothing when 0 seconds are
// asked for, the session was revoked meanwhile, another start is running, no
// browser is installed, or the browser publishes no DevTools port within
// 15 s or exits first.
[[nodiscard]] std::optional<OwnedSessionInfo> start_owned_session(std::uint16_t max_seconds);

// Ends the session: the id counts as revoked until the next start, and the
// browser is ended within about 100 ms. Does not wait.
void revoke(const contracts::Uuid& session);

struct Tab {
  std::string id;     // the DevTools target id
  std::string title;  // at most 300 characters
  std::string url;    // at most 2048 characters
  friend bool operator==(const Tab&, const Tab&) = default;
};

// The page tabs of the live session; nothing when it is not live or the
// list cannot be read.
[[nodiscard]] std::optional<std::vector<Tab>> tabs(const contracts::Uuid& session);

// Snapshot of a tab of the live session (see page_snapshot.h); records the
// stamp that a following page action on the tab presents.
[[nodiscard]] std::optional<contracts::browser::PageSnapshot> snapshot(
    const contracts::Uuid& session, const std::string& tab);

struct PageRead {
  std::string url;
  std::string text;  // the compact JSON array [url, nodes]
  std::uint64_t captured_at_ms = 0;
  std::uint32_t node_count = 0;
  friend bool operator==(const PageRead&, const PageRead&) = default;
};

// Reads the page target at `page` (0 when absent) of the bridge session. It
// records no stamp: a read does not enable a page action.
[[nodiscard]] std::optional<PageRead> read_page(std::optional<std::uint32_t> page);

enum class NativeOutcome : std::uint8_t { Accepted, Rejected, Unknown };

// Performs one page action of the bridge session.
[[nodiscard]] NativeOutcome execute(const contracts::browser::Request& request);

}  // namespace kova::os::browser
