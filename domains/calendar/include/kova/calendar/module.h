// The calendar domain's module: the core's built-in calendar policy, store
// facts, verification and lanes, with the calendar planner and effect
// builder added. Events live in the system calendar, so there is no store
// route.
//
//   if (!core::register_domain(calendar::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::calendar {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::calendar
