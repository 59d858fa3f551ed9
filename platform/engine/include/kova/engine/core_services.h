// The core services as the engine reaches them: the core's planner dispatch,
// effect derivation and policy over the process's installed domain tables.
//
//   SystemCoreServices core;
//   OperationEngine engine(store, lanes, lanes, runtime, core);
#pragma once

#include "kova/core/planner.h"
#include "kova/core/policy.h"
#include "kova/engine/ports.h"

namespace kova::engine {

class SystemCoreServices final : public CoreServices {
 public:
  std::expected<Plan, CoreError> plan(const contracts::Intent& intent,
                                      const core::PlanningContext& context) const override {
    return core::plan(intent, context);
  }
  Effect effect_for_plan(const Plan& plan) const override { return core::effect_for_plan(plan); }
  core::PolicyEvaluation evaluate_policy(const Plan& plan) const override {
    return core::evaluate_policy(plan);
  }
};

}  // namespace kova::engine
