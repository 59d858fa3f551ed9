// Opening a web link in the user's browser as an operation of
// "web.link.open": planned now (whole milliseconds) under identifiers derived
// from the intent id, dispatched through the engine over the host's effects
// (the native lane hands the link to the browser) and answered with the
// operation's status.
//
//   auto status = web::open_web_link(store, {.intent_id = Uuid::new_v4(), .link = *link});
//   if (!status) say(status.error().code());   // "desktop.invalid_input", ...
//
// The same intent id opened twice answers the first operation's status; the
// link is not handed over again. A browser that did not take the link is a
// status whose receipt says so.
#pragma once

#include <expected>

#include "kova/contracts/operation.h"
#include "kova/contracts/web.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::web {

using WebLinkResult = std::expected<contracts::OperationStatusProjection, DesktopFailure>;

// Over the host's effects for the environment's data folder.
[[nodiscard]] WebLinkResult open_web_link(const store::SqliteStore& store,
                                          const contracts::web::OpenWebLinkIntent& intent);

// Over a bundle with `native` as its native part, planned at `clock`'s now.
[[nodiscard]] WebLinkResult open_web_link(const store::SqliteStore& store,
                                          const contracts::web::OpenWebLinkIntent& intent,
                                          NativeEffects native, SystemRuntime::Clock clock);

}  // namespace kova::node_host::web
