// The planner: the one place where an intent becomes a plan, and where a
// plan yields the effect the executor carries out.
//
// Both are dispatchers over the fifteen domains. Image, video, content and
// automation drafts are planned here; every other domain brings its own
// planner in its module, which the composition root registers
// (domain_registry.h), or a test installs in a PlannerTable of its own. A
// domain without a planner refuses every intent with PlanInvariant (fail
// closed). effect_for_plan never fails: it uses the domain's installed effect
// builder when there is one, else the effect that holds the plan's own
// fields.
//
//   PlannerTable table;
//   table.install(ContractDomain::Day, &day_planner);
//   auto plan = core::plan(intent, context, table);   // Plan or CoreError
//   Effect effect = core::effect_for_plan(*plan, table);
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::core {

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

// The planners and effect builders the domains install. Entries are
// installed once at start-up and read afterwards; reads and installs are
// safe from any thread.
class PlannerTable {
 public:
  // Whether the domain's planner is planned by the core itself (image,
  // video, content, automation drafts); such domains take no installs.
  [[nodiscard]] static bool is_built_in(contracts::ContractDomain domain) noexcept;

  // Installs the domain's planner; false (and nothing changed) for a
  // built-in domain.
  bool install(contracts::ContractDomain domain, DomainPlanner domain_planner) noexcept;
  // Installs the domain's effect builder, in place of the effect derived from
  // the plan's fields; false for a built-in domain.
  bool install(contracts::ContractDomain domain, DomainEffectBuilder builder) noexcept;

  [[nodiscard]] DomainPlanner planner(contracts::ContractDomain domain) const noexcept;
  [[nodiscard]] DomainEffectBuilder effect_builder(contracts::ContractDomain domain) const noexcept;

 private:
  std::array<std::atomic<DomainPlanner>, contracts::kContractDomainCount> planners_{};
  std::array<std::atomic<DomainEffectBuilder>, contracts::kContractDomainCount> builders_{};
};

// The process's table, which the composition root fills in.
[[nodiscard]] PlannerTable& installed_planners() noexcept;

// The plan of `intent`. A context of another domain gives PlanInvariant; so
// does a domain whose planner is not installed, and an installed planner
// that answers with a plan of another domain. Built in:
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
                                                                    const PlannerTable& table);
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan(const contracts::Intent& intent,
                                                                    const PlanningContext& context);

// The effect that carries `plan` out, of the plan's domain and kind: the
// installed builder's, else the domain's own derivation where the contracts
// have one (drafts, knowledge and memory, communications, social), else the
// plan's domain fields in the plan's order. Never fails; pure.
[[nodiscard]] contracts::Effect effect_for_plan(const contracts::Plan& plan,
                                                const PlannerTable& table);
[[nodiscard]] contracts::Effect effect_for_plan(const contracts::Plan& plan);

// The effect derived from the plan alone, ignoring any installed builder.
[[nodiscard]] contracts::Effect derived_effect(const contracts::Plan& plan);

}  // namespace kova::core
