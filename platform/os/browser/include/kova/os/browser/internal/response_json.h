// The DevTools side of the owned browser: listing its page targets over the
// HTTP endpoint, one WebSocket connection per page target, and commands
// matched to their responses. Everything talks to 127.0.0.1 on the session's
// own port, and every step first checks that the session is still live.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/json/value.h"
#include "kova/os/browser/browser.h"
#include "kova/os/browser/internal/session.h"
#include "kova/os/browser/internal/websocket.h"

namespace kova::os::browser::internal {

struct DevToolsConnection {
  WebSocket socket;
  Instant deadline;           // reset by every command
  std::uint64_t last_id = 0;  // the id of the last command sent
};

// The page targets of the session's browser, in the browser's order; nothing
// when the session is not live or the listing cannot be read (over 2 MiB,
// not a JSON array, more than 32 targets of any type).
[[nodiscard]] std::optional<std::vector<json::JsonValue>> list_pages(const OwnedSession& session);

// A copy of the first of `targets` that is an object whose "type" is
// "page"; nothing when none is.
[[nodiscard]] std::optional<json::JsonValue> first_page_target(
    std::span<const json::JsonValue> targets);

// The tab a target describes; nothing when its id, title or url is not text.
[[nodiscard]] std::optional<Tab> tab_from_target(const json::JsonValue& target);

// A connection to the page target `tab`, after its first command
// ("Browser.setDownloadBehavior" {"behavior": "deny"}) has succeeded. Only a
// debugger address on the session's own port under "/devtools/page/" is
// connected to.
[[nodiscard]] std::optional<DevToolsConnection> connect_target(const OwnedSession& session,
                                                               std::string_view tab);

// Sends one command and waits for its response: its "result" (null when
// absent), or nothing on an error response, a non-JSON text message, a
// failed read (2 s socket time-out included), 10 s, or 256 messages without
// the response.
[[nodiscard]] std::optional<json::JsonValue> send_command(DevToolsConnection& connection,
                                                          const OwnedSession& session,
                                                          std::string_view method,
                                                          json::JsonValue params);

}  // namespace kova::os::browser::internal
