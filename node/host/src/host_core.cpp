#include "kova/node_host/host_core.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kova/base/hex.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"
#include "kova/engine/core_services.h"
#include "kova/store/day_route.h"
#include "kova/store/effects.h"
#include "kova/tasks/planning.h"
#include "kova/tasks/policy.h"

namespace kova::node_host {
namespace {

[[noreturn]] void stop_process(const char* why) noexcept {
  std::fprintf(stderr, "kova: %s\n", why);
  std::abort();
}

void install_domains() noexcept {
  // A table that refuses an install is a build that cannot plan its own
  // domains: nothing sensible can run, so the process stops.
  if (!tasks::day::install(core::installed_planners())) stop_process("day planner not installed");
  if (!tasks::install(core::installed_policies())) stop_process("day policy not installed");
  if (!store::install_day_route(store::installed_effect_routes())) {
    stop_process("day route not installed");
  }
}

}  // namespace

const engine::CoreServices& host_core::services() {
  static std::once_flag installed;
  std::call_once(installed, install_domains);
  static const engine::SystemCoreServices core;
  return core;
}

engine::ClaimToken HostEngineRuntime::next_claim_token() {
  const auto bytes = base::hex_decode_fixed<16>(runtime_.next_claim_token());
  if (!bytes) stop_process("claim token is not 32 hexadecimal digits");
  return engine::ClaimToken{*bytes};
}

}  // namespace kova::node_host
