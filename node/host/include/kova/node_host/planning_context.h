// What every dispatcher of the node host gives the planner and reads back
// from the engine, and the timing record of watched native effects.
//
//   auto context = host_effects::planning_context(intent_id, canonical_host_now(), NoBinding{});
//   auto plan = core::plan(intent, context.for_domain(core::WebContext{}));
//   ... dispatch ...
//   OperationReply reply = host_effects::status_by_intent(engine, intent_id, Refusal{2, 2});
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/engine/engine.h"

namespace kova::node_host::host_effects {

// What only the host can bind a plan to.
struct NoBinding {
  friend bool operator==(const NoBinding&, const NoBinding&) = default;
};
// A phone store write, with the identifier of its write effect.
struct PhoneStoreWriteBinding {
  std::array<std::uint8_t, 16> effect_id{};
  friend bool operator==(const PhoneStoreWriteBinding&, const PhoneStoreWriteBinding&) = default;
};
// A phone call.
struct PhoneCallBinding {
  friend bool operator==(const PhoneCallBinding&, const PhoneCallBinding&) = default;
};
using HostBinding = std::variant<NoBinding, PhoneStoreWriteBinding, PhoneCallBinding>;

struct PlanningContext {
  HostBinding binding;
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
  contracts::Timestamp planned_at;

  // The planner's context for the intent's domain, with these identifiers
  // and this time.
  [[nodiscard]] core::PlanningContext for_domain(core::DomainContext domain) const {
    return core::PlanningContext{std::move(domain), operation_id, plan_id, planned_at};
  }
  friend bool operator==(const PlanningContext&, const PlanningContext&) = default;
};

// The identifiers that the intent's operation will carry: operation id
// derived_id(intent_id, "operation"), plan id derived_id(intent_id, "plan").
[[nodiscard]] PlanningContext planning_context(const contracts::Uuid& intent_id,
                                               contracts::Timestamp planned_at,
                                               HostBinding binding);

// A dispatch the node refuses, in place of a status: the kind (always 2
// when built here) and the reason.
struct Refusal {
  std::uint8_t kind = 2;
  std::uint8_t reason = 0;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
using OperationReply = std::variant<contracts::OperationStatusProjection, Refusal>;

// What became of the intent: its status; `fallback` when the journal holds
// no operation for it; or {2, reason} for an engine failure, the reason by
// the failure table of `failure_kind` (host_effects.h).
[[nodiscard]] OperationReply status_by_intent(const engine::OperationEngine& engine,
                                              const contracts::Uuid& intent_id, Refusal fallback);

// Milliseconds from `started` to `now`: 0 when `started` lies after `now`,
// saturated at 4294967295.
[[nodiscard]] std::uint32_t elapsed_millis(std::chrono::steady_clock::time_point started,
                                           std::chrono::steady_clock::time_point now) noexcept;

// Records how a watched native effect ended and how long it took, in the
// diagnostics log of the data folder: "screen.capture"
// (automation.screen.capture), "browser.bridge" (web.bridge.connect) and
// "browser.page_read" (web.page.read). Other capabilities, and a missing data
// folder, write nothing.
void emit_native_diag(contracts::Capability capability, const engine::ExecutionOutcome& result,
                      std::chrono::steady_clock::time_point started) noexcept;

}  // namespace kova::node_host::host_effects
