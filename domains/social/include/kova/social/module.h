// The social domain's module: its planner, effect builder and policy over
// the domain envelopes; the lanes and verification stay the not-installed
// ones until the social effect lane is installed.
//
//   if (!core::register_domain(social::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::social {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::social
