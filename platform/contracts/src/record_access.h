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
// `f` is passed on as an lvalue, as the envelopes' visitor passes it, so
// that a domain's accessors and the envelope's share one visit of its
// variant.
template <class D, class F>
decltype(auto) on_record(const D& value, F&& f) {
  return std::visit(f, value.v);
}

// Where the members of a plan's fixed frame are, in whichever record it
// holds. Every accessor of a type reads its member through this one
// visitor, so that the type instantiates one visit over its records (and
// one call of each for every record) instead of one for each accessor.
struct PlanFrame {
  const Uuid* operation_id;
  const Uuid* plan_id;
  const Uuid* intent_id;
  const Capability* capability;
  const RiskClass* risk;
  const ConfirmationRequirement* confirmation;
  const Timestamp* planned_at;
};
struct PlanFrameOf {
  template <class R>
  PlanFrame operator()(const R& record) const noexcept {
    return {&record.operation_id, &record.plan_id,      &record.intent_id, &record.capability,
            &record.risk,         &record.confirmation, &record.planned_at};
  }
};

// The same for the fixed frame of evidence.
struct EvidenceFrame {
  const Uuid* evidence_id;
  const Uuid* operation_id;
  const Uuid* effect_id;
  const Timestamp* observed_at;
};
struct EvidenceFrameOf {
  template <class R>
  EvidenceFrame operator()(const R& record) const noexcept {
    return {&record.evidence_id, &record.operation_id, &record.effect_id, &record.observed_at};
  }
};

}  // namespace kova::contracts::record_access

#define KOVA_INTENT_ACCESSORS(Intent, visit)                                                 \
  const Uuid& Intent::intent_id() const noexcept {                                           \
    return visit(*this, [](const auto& record) -> const Uuid& { return record.intent_id; }); \
  }                                                                                          \
  static_assert(true)

#define KOVA_PLAN_ACCESSORS(Plan, visit)                             \
  const Uuid& Plan::operation_id() const noexcept {                  \
    return *visit(*this, record_access::PlanFrameOf{}).operation_id; \
  }                                                                  \
  const Uuid& Plan::plan_id() const noexcept {                       \
    return *visit(*this, record_access::PlanFrameOf{}).plan_id;      \
  }                                                                  \
  const Uuid& Plan::intent_id() const noexcept {                     \
    return *visit(*this, record_access::PlanFrameOf{}).intent_id;    \
  }                                                                  \
  Capability Plan::capability() const noexcept {                     \
    return *visit(*this, record_access::PlanFrameOf{}).capability;   \
  }                                                                  \
  RiskClass Plan::risk() const noexcept {                            \
    return *visit(*this, record_access::PlanFrameOf{}).risk;         \
  }                                                                  \
  ConfirmationRequirement Plan::confirmation() const noexcept {      \
    return *visit(*this, record_access::PlanFrameOf{}).confirmation; \
  }                                                                  \
  Timestamp Plan::planned_at() const noexcept {                      \
    return *visit(*this, record_access::PlanFrameOf{}).planned_at;   \
  }                                                                  \
  static_assert(true)

#define KOVA_EVIDENCE_ACCESSORS(Evidence, visit)                         \
  const Uuid& Evidence::evidence_id() const noexcept {                   \
    return *visit(*this, record_access::EvidenceFrameOf{}).evidence_id;  \
  }                                                                      \
  const Uuid& Evidence::operation_id() const noexcept {                  \
    return *visit(*this, record_access::EvidenceFrameOf{}).operation_id; \
  }                                                                      \
  const Uuid& Evidence::effect_id() const noexcept {                     \
    return *visit(*this, record_access::EvidenceFrameOf{}).effect_id;    \
  }                                                                      \
  Timestamp Evidence::observed_at() const noexcept {                     \
    return *visit(*this, record_access::EvidenceFrameOf{}).observed_at;  \
  }                                                                      \
  static_assert(true)
