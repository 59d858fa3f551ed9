// The planner: the one place where an intent becomes a plan, and where a
// plan yields the effect the executor carries out.
//
// Both are dispatchers over the fifteen domains. Image, video, content and
// automation drafts are planned here; every other domain brings its own
// planner in its module, which the composition root registers in the
// process's registry (domain_registry.h), or a test adds to a registry of
// its own. A domain without a planner refuses every intent with
// PlanInvariant (fail closed). effect_for_plan never fails: it uses the
// domain's module's effect builder when there is one, else the effect that
// holds the plan's own fields.
//
//   auto plan = core::plan(intent, context);   // Plan or CoreError, by the process's registry
//   Effect effect = core::effect_for_plan(*plan);
//   DomainRegistry registry;                   // or a registry of the test's own
//   registry.add(day_module);
//   auto planned = core::plan(intent, context, registry);
#pragma once

#include <cstdint>
#include <expected>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::core {

class DomainRegistry;

// The highest portfolio version whose successor is still a safe integer.
inline constexpr std::uint64_t kMaxExpectedPortfolioVersion = 9'007'199'254'740'990ULL;

// A domain's planner: called only with an intent and a context of that
// domain; its error is passed on unchanged. It plans without state or input
// and output.
using DomainPlanner = std::expected<contracts::Plan, types::CoreError> (*)(
    const contracts::Intent& intent, const PlanningContext& context);
// A domain's effect builder: called only with a plan of that domain; a pure
// function of the plan.
using DomainEffectBuilder = contracts::Effect (*)(const contracts::Plan& plan);

// The plan of `intent`, by the modules of `registry` (the process's when
// none is given). A context of another domain gives PlanInvariant; so does a
// domain whose module has no planner, and a module's planner that answers
// with a plan of another domain. Built in:
// - image, video: the intent's prompt and options, the catalogue's
//   capability, risk and confirmation;
// - content: PlanInvariant unless the job is valid;
// - automation drafts: PlanInvariant when the draft's kind is not the
//   intent's or the expected portfolio version exceeds
//   kMaxExpectedPortfolioVersion; the draft identifier derives from the
//   intent, the committed version is the expected one plus one, the draft
//   version 1.
// Identifiers and planning time come from the context.
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan(const contracts::Intent& intent,
                                                                    const PlanningContext& context,
                                                                    const DomainRegistry& registry);
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan(const contracts::Intent& intent,
                                                                    const PlanningContext& context);

// The effect that carries `plan` out, of the plan's domain and kind: the
// builder of the domain's module in `registry` (the process's when none is
// given), else the domain's own derivation where the contracts
// have one (drafts, knowledge and memory, communications, social), else the
// plan's domain fields in the plan's order. Never fails; pure.
[[nodiscard]] contracts::Effect effect_for_plan(const contracts::Plan& plan,
                                                const DomainRegistry& registry);
[[nodiscard]] contracts::Effect effect_for_plan(const contracts::Plan& plan);

// The effect derived from the plan alone, ignoring any module's builder.
[[nodiscard]] contracts::Effect derived_effect(const contracts::Plan& plan);

}  // namespace kova::core
