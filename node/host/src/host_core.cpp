#include "kova/node_host/host_core.h"

#include <mutex>

#include "kova/base/hex.h"
#include "kova/calendar/module.h"
#include "kova/code/module.h"
#include "kova/computer/module.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/mail_module/module.h"
#include "kova/memory_module/module.h"
#include "kova/node_host/process_stop.h"
#include "kova/phone_module/module.h"
#include "kova/projects_module/module.h"
#include "kova/search_module/module.h"
#include "kova/social/module.h"
#include "kova/tasks_module/module.h"
#include "kova/work_module/module.h"

namespace kova::node_host {
namespace {

void install_domains() noexcept {
  // A registry that refuses a module is a build that cannot plan its own
  // domains: nothing sensible can run, so the process stops.
  if (!core::register_domain(tasks_module::module())) stop_process("tasks module not registered");
  if (!core::register_domain(memory_module::module())) stop_process("memory module not registered");
  if (!core::register_domain(work_module::module())) stop_process("work module not registered");
  if (!core::register_domain(code::module())) stop_process("code module not registered");
  if (!core::register_domain(computer::module())) stop_process("computer module not registered");
  if (!core::register_domain(projects_module::module())) {
    stop_process("projects module not registered");
  }
  if (!core::register_domain(projects_module::drafts_module())) {
    stop_process("automation drafts module not registered");
  }
  if (!core::register_domain(search_module::module())) stop_process("web module not registered");
  if (!core::register_domain(calendar::module())) stop_process("calendar module not registered");
  if (!core::register_domain(mail_module::module())) {
    stop_process("communications module not registered");
  }
  if (!core::register_domain(social::module())) stop_process("social module not registered");
  if (!core::register_domain(phone_module::module())) stop_process("phone module not registered");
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
