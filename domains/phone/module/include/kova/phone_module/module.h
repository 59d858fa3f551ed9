// The phone domain's module value, registered once with the core's
// registry. Its planner reads the core's phone context as the phone
// planning context: tag kCallTag for a call, tag kStoreWriteTag with the
// write's event identifier for a store write.
//
//   core::register_domain(phone_module::module());
//   core::PlanningContext{.domain = phone_module::store_write_context(event_id), ...};
#pragma once

#include <cstdint>

#include "kova/contracts/ids.h"
#include "kova/core/domain_registry.h"
#include "kova/core/planning_context.h"

namespace kova::phone_module {

inline constexpr std::uint8_t kCallTag = 0;
inline constexpr std::uint8_t kStoreWriteTag = 1;

[[nodiscard]] core::PhoneContext call_context() noexcept;
[[nodiscard]] core::PhoneContext store_write_context(const contracts::Uuid& event_id) noexcept;

// The planner; the effect is the core's derivation and the policy the
// core's, and no store route.
[[nodiscard]] const core::DomainModule& module() noexcept;

}  // namespace kova::phone_module
