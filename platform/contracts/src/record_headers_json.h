// The members that open and close the plan and evidence records of every
// domain, for the declaration files (include after kova/json/declare.h).
//
//   static constexpr auto fields = plan_fields<T>(req<&T::task_id>("taskId"), ...);
#pragma once

#include <string_view>
#include <tuple>

#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"

namespace kova::contracts::record_headers {

// "operationId" (identity), "planId", "intentId" (identity), "capability",
// the plan's own fields, then "risk", "confirmation", "plannedAt".
template <class T, class... F>
constexpr auto plan_fields(F... own) {
  using json::req;
  return json::fields(req<&T::operation_id, codec::deserialize_canonical_identity>("operationId"),
                      req<&T::plan_id>("planId"),
                      req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
                      req<&T::capability>("capability"), own..., req<&T::risk>("risk"),
                      req<&T::confirmation>("confirmation"), req<&T::planned_at>("plannedAt"));
}

// As plan_fields, with `tail` after "plannedAt": members a record carries
// beyond the common form, so that an array of the common form's length still
// reads (a trailing member left off is defaulted).
template <class T, class... F, class... Tail>
constexpr auto plan_fields_then(std::tuple<F...> own, Tail... tail) {
  using json::req;
  return std::apply(
      [&](F... field) {
        return json::fields(
            req<&T::operation_id, codec::deserialize_canonical_identity>("operationId"),
            req<&T::plan_id>("planId"),
            req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
            req<&T::capability>("capability"), field..., req<&T::risk>("risk"),
            req<&T::confirmation>("confirmation"), req<&T::planned_at>("plannedAt"), tail...);
      },
      own);
}

// "evidenceId", "operationId" (identity), "effectId" (identity),
// "observedAt", then the evidence's own fields.
template <class T, class... F>
constexpr auto evidence_fields(F... own) {
  using json::req;
  return json::fields(req<&T::evidence_id>("evidenceId"),
                      req<&T::operation_id, codec::deserialize_canonical_identity>("operationId"),
                      req<&T::effect_id, codec::deserialize_canonical_identity>("effectId"),
                      req<&T::observed_at>("observedAt"), own...);
}

}  // namespace kova::contracts::record_headers
