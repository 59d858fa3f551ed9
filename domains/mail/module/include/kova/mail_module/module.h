// The people, drafts and meetings domain's module: the mail domain's
// planner, effect builder and policy for all six kinds (persons and
// meetings planned by their own domains), written and verified by the
// store's communications route.
//
//   if (!core::register_domain(mail_module::module())) stop();   // at start-up
#pragma once

#include "kova/core/domain_registry.h"

namespace kova::mail_module {

// The module value; it lives as long as the process.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::mail_module
