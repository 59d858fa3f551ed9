// Planning of the two phone operations: placing a call and writing a record
// into one of the phone's stores. Both are external, cannot be undone and
// always wait for the user's confirmation.
//
//   auto plan = phone::planning::plan(intent, phone::StoreWriteContext{event}, ids);
//   // a store-write intent with CallContext{} is refused as entityNotFound
//   auto effect = phone::planning::effect_for_plan(std::get<PhoneStoreWritePlan>(plan->v));
#pragma once

#include <expected>
#include <variant>

#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/timestamp.h"

namespace kova::phone {

// A store write is made under the event identifier its dispatcher chose; the
// intent's own eventId is not used for the plan.
struct StoreWriteContext {
  contracts::Uuid event_id;
  friend bool operator==(const StoreWriteContext&, const StoreWriteContext&) = default;
};
struct CallContext {
  friend bool operator==(const CallContext&, const CallContext&) = default;
};
using PhonePlanningContext = std::variant<StoreWriteContext, CallContext>;

// What the engine gives every plan.
struct PlanIds {
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
  contracts::Timestamp planned_at;
  friend bool operator==(const PlanIds&, const PlanIds&) = default;
};

}  // namespace kova::phone

namespace kova::phone::planning {

// A call intent with CallContext, or a store-write intent with
// StoreWriteContext, becomes its plan; the other pairings are refused with
// entityNotFound, not recoverable.
[[nodiscard]] std::expected<contracts::phone::Plan, contracts::OperationError> plan(
    const contracts::phone::Intent& intent, const PhonePlanningContext& context,
    const PlanIds& ids);

// The plan's event and record, copied.
[[nodiscard]] contracts::phone::PhoneStoreWriteEffect effect_for_plan(
    const contracts::phone::PhoneStoreWritePlan& plan);
// The plan's target and mission, copied.
[[nodiscard]] contracts::phone::PhoneCallPlaceEffect effect_for_place_call(
    const contracts::phone::PhoneCallPlacePlan& plan);

}  // namespace kova::phone::planning
