// The web domain's module: the web planner and effect builder and the web
// policy; its effects are carried out by the native lane and verified by
// the provider's receipt.
//
//   if (!core::register_domain(search_module::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::search_module {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::search_module
