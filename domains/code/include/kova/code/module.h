// The code domain's module: its planner, effect builder and policy over the
// core's facts for the domain (effects carried out natively, verified by
// the provider's receipt).
//
//   if (!core::register_domain(code::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::code {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::code
