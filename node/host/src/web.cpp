/*
 * Opens a web link as an intent sent through the host's common dispatch. Both public functions
 * build their effects over a copy of the store handle and then share open_on; one takes the system
 * clock and the default effects, the other takes both from its caller.
 */
#include "kova/node_host/web.h"

#include <utility>

#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/planning_context.h"

namespace kova::node_host::web {
namespace {

WebLinkResult open_on(HostEffects& effects, const contracts::web::OpenWebLinkIntent& intent,
                      SystemRuntime::Clock clock) {
  // The same clock gives the planning time here and goes on to the dispatch, so both follow one
  // source of time.
  const auto context = host_effects::planning_context(
      intent.intent_id, host_effects::canonical_host_now(clock), host_effects::NoBinding{});
  auto status = dispatch_intent(effects, contracts::Intent{contracts::web::Intent{intent}}, context,
                                core::WebContext{}, clock);
  if (!status) return std::unexpected(status.error().desktop());
  return *std::move(status);
}

}  // namespace

WebLinkResult open_web_link(const store::SqliteStore& store,
                            const contracts::web::OpenWebLinkIntent& intent) {
  // The copy gives a non-const handle and, declared before `effects`, is destroyed after them.
  store::SqliteStore handle = store;
  HostEffects effects = HostEffects::create(handle);
  return open_on(effects, intent, &SystemRuntime::system_now);
}

WebLinkResult open_web_link(const store::SqliteStore& store,
                            const contracts::web::OpenWebLinkIntent& intent, NativeEffects native,
                            SystemRuntime::Clock clock) {
  store::SqliteStore handle = store;
  HostEffects effects = HostEffects::assemble(handle, std::move(native));
  return open_on(effects, intent, clock);
}

}  // namespace kova::node_host::web
