/*
 * Builds fixed inputs for tests: moments counted from one base time, parsed ids, a task creation
 * ready to be planned, and a store holding a claimed operation. day_creation pairs an intent with
 * the context it is planned in, and seed_claimed takes such a pair through planning, admission and
 * claim, then stops, so the operation stays pending.
 */
#include "kova/node_host/testing/day_creation.h"

#include <utility>

#include "kova/contracts/day.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/planning_context.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"

namespace kova::node_host::testing {

// The base is 2025-03-01T09:00:00Z, so at(11) is 09:00:11. The result is dereferenced unchecked:
// pass parts that from_parts accepts.
contracts::Timestamp at(std::int64_t seconds, std::uint32_t nanos) {
  return *contracts::Timestamp::from_parts(1740819600 + seconds, nanos);
}

contracts::Uuid uuid(const char* text) {
  return *contracts::Uuid::parse_canonical(text);
}

DayCreation day_creation(const contracts::Uuid& intent_id, contracts::Timestamp planned_at) {
  contracts::day::CreateTaskIntent create{intent_id, *contracts::day::TaskTitle::try_new("Хлеб"),
                                          at(3 * 3600), std::nullopt, std::nullopt};
  return DayCreation{
      contracts::Intent{contracts::day::Intent{std::move(create)}},
      host_effects::planning_context(intent_id, planned_at, host_effects::NoBinding{})
          .for_domain(core::DayContext{kTask, kDay})};
}

std::optional<contracts::Uuid> seed_claimed(store::SqliteStore& store,
                                            const DayCreation& creation) {
  const engine::CoreServices& core = host_core::services();
  auto plan = core.plan(creation.intent, creation.context);
  if (!plan) return std::nullopt;
  // The effect id is a constant, so a test can name it when it reads the pending operation back.
  const engine::PreparedEffect prepared{uuid("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"),
                                        plan->operation_id(),
                                        plan->plan_id(),
                                        plan->capability(),
                                        plan->risk(),
                                        plan->confirmation(),
                                        at(11),
                                        core.effect_for_plan(*plan)};
  // A refused admission ends the condition, so the claim is tried just for an admitted plan.
  if (!store.admit_with_origin(*plan, prepared, std::nullopt, types::OperationOrigin::manual()) ||
      !store.claim(plan->operation_id(), engine::ClaimToken{{7}}, at(12))) {
    return std::nullopt;
  }
  return plan->operation_id();
}

}  // namespace kova::node_host::testing
