// Taking a page snapshot over an open connection (shared by the snapshot,
// the page read and the check a page action makes just before it acts).
#pragma once

#include <optional>
#include <string>

#include "kova/contracts/browser.h"
#include "kova/json/value.h"
#include "kova/os/browser/internal/response_json.h"

namespace kova::os::browser::internal {

// The snapshot of the connected tab, or nothing when the page may not be
// read (not "about:blank" nor an "https://" URL without "@"), a command
// fails, or the frame tree changed while the page was read.
[[nodiscard]] std::optional<contracts::browser::PageSnapshot> take_snapshot(
    DevToolsConnection& connection, const OwnedSession& session, const contracts::Uuid& id,
    const std::string& tab);

// Whether an accessibility property is one that the document digest covers:
// "selected", "disabled", "readonly" or "checked".
[[nodiscard]] bool is_state_property(const json::JsonValue& property);

}  // namespace kova::os::browser::internal
