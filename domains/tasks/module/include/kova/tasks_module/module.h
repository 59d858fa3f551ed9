// The tasks domain's module: the day planner and effect builder, the
// day-task policy, the store's route for day-task effects, verified by
// transactional projection and carried out in the store's lane, the
// journal's check of the task rows each operation wrote, and the checks of
// the task tables at start-up and after the store's migrations of them.
//
//   if (!core::register_domain(tasks_module::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::tasks_module {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::tasks_module
