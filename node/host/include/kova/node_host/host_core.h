// The daemon's composition of the operation engine: the core services with
// the domains this build carries, the store's effect routes, and the engine
// runtime over the system clock.
//
//   const engine::CoreServices& core = host_core::services();   // installs once
//   HostEngineRuntime runtime;
//   HostEffects effects = HostEffects::assemble(store, NativeEffects{data_dir});
//   engine::OperationEngine engine(effects.store(), effects, effects, runtime, core);
//
// The first call of `services` installs the day planner and policy in the
// process's planner and policy tables and the day route in the process's
// effect routes; later calls only return the services. Every store handle
// compares effects with the same process tables, so the engine and the store
// always agree on the effect of a plan.
#pragma once

#include <optional>

#include "kova/engine/ports.h"
#include "kova/node_host/system_runtime.h"

namespace kova::node_host {

namespace host_core {

// The process's core services, with this build's domains installed (once per
// process, safe from any thread).
[[nodiscard]] const engine::CoreServices& services();

}  // namespace host_core

// `SystemRuntime` as the engine's runtime port, its time read from `clock`
// (tests pass a fixed one), or standing at one time: an operation run on it
// is planned, carried out and recorded at that time (a record carried over
// from elsewhere keeps its own date).
class HostEngineRuntime final : public engine::EngineRuntime {
 public:
  explicit HostEngineRuntime(SystemRuntime::Clock clock = &SystemRuntime::system_now) noexcept
      : clock_(clock) {}
  explicit HostEngineRuntime(engine::Timestamp standing) noexcept : standing_(standing) {}

  engine::Timestamp now() override { return standing_ ? *standing_ : clock_(); }
  engine::ConfirmationId next_confirmation_id() override { return runtime_.next_confirmation_id(); }
  engine::Timestamp confirmation_expires_at(engine::Timestamp requested_at) override {
    return runtime_.confirmation_expires_at(requested_at);
  }
  engine::EffectId next_effect_id() override { return runtime_.next_effect_id(); }
  engine::ClaimToken next_claim_token() override;
  engine::EvidenceId next_evidence_id() override { return runtime_.next_evidence_id(); }
  engine::ReceiptId next_receipt_id() override { return runtime_.next_receipt_id(); }

 private:
  SystemRuntime::Clock clock_ = &SystemRuntime::system_now;
  std::optional<engine::Timestamp> standing_;
  [[no_unique_address]] SystemRuntime runtime_;
};

}  // namespace kova::node_host
