// What the user does to a run: decide at a gate (approve or decline the
// question of a "waitUser" step), cancel it, and start the simplest
// workflow, a task created only after the user approves.
//
//   auto run_id = cancel_run::start_task(store, ports, "Купить хлеб", now);  // parked at its gate
//   auto outcome = decide_gate::decide_gate(store, ports, {*run_id, revision, true}, now);
//   // GateDecisionOutcome::Approved: the task was created in the same call.
//
// A decision is stored first and then applied under the coordinator lock,
// so that an answer given on an outdated screen cannot act on a run that
// has moved on. It can be applied once, within 60 minutes of its issue.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/workflows/runs.h"

namespace kova::routine_storage {
struct WorkflowGateDecision;
}  // namespace kova::routine_storage

namespace kova::workflows {

enum class GateDecisionOutcome : std::uint8_t { Approved, Declined, Stale, Expired, NotFound };

// "approved", "declined", "stale", "expired", "notFound".
[[nodiscard]] std::string_view name(GateDecisionOutcome outcome) noexcept;

// How long an issued decision may be applied.
inline constexpr std::int64_t kDecisionLifetimeSeconds = 60 * 60;

namespace decide_gate {

struct GateRequest {
  contracts::Uuid run_id;
  std::uint32_t expected_revision = 0;  // the revision the user saw
  bool approve = false;
};

// Reads the run without the lock, stores a fresh decision for its waiting
// gate (expiring 60 minutes after `now`) and applies it.
[[nodiscard]] std::expected<GateDecisionOutcome, WorkflowFailure> decide_gate(
    const store::SqliteStore& store, StepPorts& ports, const GateRequest& request,
    contracts::Timestamp now);

}  // namespace decide_gate

// Applies a stored decision under the coordinator lock; an approval
// advances the run at once.
[[nodiscard]] std::expected<GateDecisionOutcome, WorkflowFailure> apply_gate_decision(
    const store::SqliteStore& store, StepPorts& ports,
    const routine_storage::WorkflowGateDecision& decision, contracts::Timestamp now);

namespace cancel_run {

// Declines the pending confirmations of the run's operations (and a
// confirmed publication still waiting for its time), revokes the context
// consumers of all its steps, sets it "cancelled" and clears its waits.
// False, with nothing written, when the run had already ended.
[[nodiscard]] std::expected<bool, WorkflowFailure> cancel_run(const store::SqliteStore& store,
                                                              StepPorts& ports,
                                                              const contracts::Uuid& run_id,
                                                              contracts::Timestamp now);
// The body of cancel_run; the caller holds the coordinator lock.
[[nodiscard]] std::expected<bool, WorkflowFailure> cancel_run_inner(const store::SqliteStore& store,
                                                                    StepPorts& ports,
                                                                    const contracts::Uuid& run_id,
                                                                    contracts::Timestamp now);

// The question "Создать задачу «<title>»?".
[[nodiscard]] std::string task_question(std::string_view title);

enum class StartTaskFailure : std::uint8_t { Invalid, Failed };

// Creates and advances a run of two steps, the question above and the
// creation of the task: it parks at the question. Invalid when the
// question breaks the ask rule (over 256 characters: a title over 238);
// Failed for anything else.
[[nodiscard]] std::expected<contracts::Uuid, StartTaskFailure> start_task(
    const store::SqliteStore& store, StepPorts& ports, std::string_view title,
    contracts::Timestamp now);

}  // namespace cancel_run

}  // namespace kova::workflows
