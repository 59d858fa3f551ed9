// The members that open and close the plan and evidence records of every
// domain, for the declaration files (include after kova/json/declare.h).
//
//   static constexpr auto fields = plan_fields<T>(req<&T::task_id>("taskId"), ...);
#pragma once

#include <cstddef>
#include <string_view>

#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"

namespace kova::contracts::record_headers {

// "operationId" (identity), "planId", "intentId" (identity), "capability",
// the plan's own fields, then "risk", "confirmation", "plannedAt".
template <class T, class... F>
constexpr auto plan_fields(F... own) {
  using json::req;
  return json::fields(req<&T::operation_id, codec::Identity>("operationId"),
                      req<&T::plan_id>("planId"), req<&T::intent_id, codec::Identity>("intentId"),
                      req<&T::capability>("capability"), own..., req<&T::risk>("risk"),
                      req<&T::confirmation>("confirmation"), req<&T::planned_at>("plannedAt"));
}

// "evidenceId", "operationId" (identity), "effectId" (identity),
// "observedAt", then the evidence's own fields.
template <class T, class... F>
constexpr auto evidence_fields(F... own) {
  using json::req;
  return json::fields(
      req<&T::evidence_id>("evidenceId"), req<&T::operation_id, codec::Identity>("operationId"),
      req<&T::effect_id, codec::Identity>("effectId"), req<&T::observed_at>("observedAt"), own...);
}

// A plan variant of a tagged plan enum, with the members of plan_fields.
template <std::size_t I, class P, class... F>
constexpr auto plan_variant(std::string_view tag, std::string_view name, F... own) {
  using json::req;
  return json::struct_variant<I>(
      tag, name, req<&P::operation_id, codec::Identity>("operationId"), req<&P::plan_id>("planId"),
      req<&P::intent_id, codec::Identity>("intentId"), req<&P::capability>("capability"), own...,
      req<&P::risk>("risk"), req<&P::confirmation>("confirmation"),
      req<&P::planned_at>("plannedAt"));
}

// An evidence variant of the action domains' tagged evidence enums: as
// evidence_fields, but their "effectId" is read as a plain identifier.
template <std::size_t I, class E, class... F>
constexpr auto action_evidence_variant(std::string_view tag, std::string_view name, F... own) {
  using json::req;
  return json::struct_variant<I>(tag, name, req<&E::evidence_id>("evidenceId"),
                                 req<&E::operation_id, codec::Identity>("operationId"),
                                 req<&E::effect_id>("effectId"), req<&E::observed_at>("observedAt"),
                                 own...);
}

}  // namespace kova::contracts::record_headers
