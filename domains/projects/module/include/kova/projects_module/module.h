// The project domain's module: the project planner, effect builder and
// policy, and the store's project route, verified by transactional
// projection; an export runs in the host's native lane, every other effect
// in the store's. And the module of the automation drafts, whose planner
// and policy the core keeps, with the store's draft route.
//
//   if (!core::register_domain(projects_module::module())) stop();          // at start-up
//   if (!core::register_domain(projects_module::drafts_module())) stop();
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::projects_module {

// The module values; they live as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;
[[nodiscard]] const core::DomainModule& drafts_module() noexcept;

}  // namespace kova::projects_module
