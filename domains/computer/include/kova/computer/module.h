// The computer domain's module: its planner, effect builder and policy over
// the core's facts for the domain (effects carried out natively).
//
//   if (!core::register_domain(computer::module())) stop();   // at start-up
//
// The core's machine planning context carries no capture location yet, so
// a screen capture planned through the module is refused.
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::computer {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::computer
