// The accessors of the fixed frames of intents, plans and evidence (see
// kova/contracts/record_shapes.h), written once for every type that holds
// such records: a domain's Intent, Plan and Evidence, and the envelopes.
//
// `visit` names a function that applies a callable to the record the value
// holds, `visit(value, f)`: record_access::on_record for a domain value, the
// envelope's own visitor for an envelope.
//
//   KOVA_PLAN_ACCESSORS(Plan, record_access::on_record)
#pragma once

#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"

namespace kova::contracts::record_access {

// Applies `f` to the record a domain value holds in its variant member `v`.
template <class D, class F>
decltype(auto) on_record(const D& value, F&& f) {
  return std::visit(static_cast<F&&>(f), value.v);
}

}  // namespace kova::contracts::record_access

#define KOVA_INTENT_ACCESSORS(Intent, visit)                                                 \
  const Uuid& Intent::intent_id() const noexcept {                                           \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.intent_id; }); \
  }                                                                                          \
  static_assert(true)

#define KOVA_PLAN_ACCESSORS(Plan, visit)                                                        \
  const Uuid& Plan::operation_id() const noexcept {                                             \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.operation_id; }); \
  }                                                                                             \
  const Uuid& Plan::plan_id() const noexcept {                                                  \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.plan_id; });      \
  }                                                                                             \
  const Uuid& Plan::intent_id() const noexcept {                                                \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.intent_id; });    \
  }                                                                                             \
  Capability Plan::capability() const noexcept {                                                \
    return visit(*this, [](const auto& record) { return record.capability; });                  \
  }                                                                                             \
  RiskClass Plan::risk() const noexcept {                                                       \
    return visit(*this, [](const auto& record) { return record.risk; });                        \
  }                                                                                             \
  ConfirmationRequirement Plan::confirmation() const noexcept {                                 \
    return visit(*this, [](const auto& record) { return record.confirmation; });                \
  }                                                                                             \
  Timestamp Plan::planned_at() const noexcept {                                                 \
    return visit(*this, [](const auto& record) { return record.planned_at; });                  \
  }                                                                                             \
  static_assert(true)

#define KOVA_EVIDENCE_ACCESSORS(Evidence, visit)                                                \
  const Uuid& Evidence::evidence_id() const noexcept {                                          \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.evidence_id; });  \
  }                                                                                             \
  const Uuid& Evidence::operation_id() const noexcept {                                         \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.operation_id; }); \
  }                                                                                             \
  const Uuid& Evidence::effect_id() const noexcept {                                            \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.effect_id; });    \
  }                                                                                             \
  Timestamp Evidence::observed_at() const noexcept {                                            \
    return visit(*this, [](const auto& record) { return record.observed_at; });                 \
  }                                                                                             \
  static_assert(true)
