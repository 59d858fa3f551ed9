// The work domain's module: the work change planner, effect builder and
// policy, and the store's work route, verified by transactional projection
// and carried out in the store's lane; the journal checks each work
// change's version through the module, and the store checks the work tables
// at start-up itself.
//
//   if (!core::register_domain(work_module::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::work_module {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::work_module
