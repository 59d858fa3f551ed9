// A day-task creation for tests that seed a store as the node would have left
// it: fixed times, the creation of the task "Хлеб" planned the way the node
// plans it, and that creation admitted and claimed by an earlier run.
//
//   const DayCreation creation = day_creation(uuid("0f1e2d3c-..."), at(10));
//   auto operation = seed_claimed(store, creation);
#pragma once

#include <cstdint>
#include <optional>

#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"

namespace kova::store {
class SqliteStore;
}  // namespace kova::store

namespace kova::node_host::testing {

// 2025-03-01T09:00:00Z plus `seconds`.
contracts::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0);

// The UUID of a canonical text the test spells out.
contracts::Uuid uuid(const char* text);

inline const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2025, 3, 1);
inline const contracts::TaskId kTask{uuid("5a0c1e2d-3f40-4a51-8b62-7c8d9e0fa1b2")};

// The intent and planner context of creating the task "Хлеб" on kDay, due at
// noon.
struct DayCreation {
  contracts::Intent intent;
  core::PlanningContext context;
};

DayCreation day_creation(const contracts::Uuid& intent_id, contracts::Timestamp planned_at);

// Admits and claims `creation` in `store`, as an earlier run that stopped
// right after its claim leaves it; gives the operation id.
std::optional<contracts::Uuid> seed_claimed(store::SqliteStore& store, const DayCreation& creation);

}  // namespace kova::node_host::testing
