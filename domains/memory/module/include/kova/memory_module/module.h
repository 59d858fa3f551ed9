// The knowledge-memory domain's module: the memory planner (note intents go
// on to the note planner), effect builder and policy, and the store's
// knowledge route, verified by transactional projection and carried out in
// the store's lane. The store checks the knowledge rows and tables itself.
//
//   if (!core::register_domain(memory_module::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::memory_module {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::memory_module
