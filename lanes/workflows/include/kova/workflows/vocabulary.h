// The vocabulary of the workflow layer: which operations a step may carry,
// the failure kinds of every workflow operation, what advancing a run
// gives, and the identity of a step's operation.
//
//   if (!step_intent_accepted(intent)) return std::unexpected(WorkflowFailure::Invalid);
//   StepIdentity id = resolve_wait::derive_step_identity(run_id, 2, step_intent_id);
//   // id.operation_id is uuid5(run_id, "step/2/operation").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/workflow.h"

namespace kova::workflows {

// The failure of a workflow operation, in this order.
enum class WorkflowFailure : std::uint8_t {
  Missing,   // the run, its step or the step's definition entry does not exist
  Busy,      // too many open runs (creation only)
  Storage,   // a store read or write failed, or the coordinator lock is unusable
  Invalid,   // the definition or a step's intent is not acceptable
  Refused,   // the planner or the engine refused the step's operation
  Conflict,  // the run or step changed under the caller
};

// "missing", "busy", "storage", "invalid", "refused", "conflict".
[[nodiscard]] std::string_view name(WorkflowFailure failure) noexcept;

// What advancing a run gives: the state the run reached (numbered as
// WorkflowRunState), or Parked (8) when it now waits with its wait recorded.
enum class AdvanceOutcome : std::uint8_t {
  Ready,
  Running,
  WaitingUser,
  WaitingTime,
  BlockedUnknown,
  Completed,
  Failed,
  Cancelled,
  Parked,
};

[[nodiscard]] AdvanceOutcome reached(contracts::workflow::WorkflowRunState state) noexcept;

// The intent kinds an operation step may carry, in the order of their
// domains: day tasks, notes, web, automation, social.
[[nodiscard]] std::span<const std::string_view> accepted_step_kinds() noexcept;
[[nodiscard]] bool step_kind_accepted(std::string_view kind) noexcept;
// The "kind" of the intent's JSON form ("dayTaskCreate", ...).
[[nodiscard]] std::string intent_kind(const contracts::Intent& intent);
[[nodiscard]] bool step_intent_accepted(const contracts::Intent& intent);

namespace resolve_wait {

// The operation a step is journaled under and the request binding its row
// records once linked; the same inputs always give the same values.
struct StepIdentity {
  contracts::Uuid operation_id;
  contracts::RequestBinding request_binding;
  friend bool operator==(const StepIdentity&, const StepIdentity&) = default;
};

// operation id = uuid5(run_id, "step/<ordinal>/operation"); binding =
// SHA-256 over the length-prefixed fields "kova.workflow.step.request-
// binding.v1", the run id's 16 bytes, the ordinal as one byte and the step
// intent id's 16 bytes.
[[nodiscard]] StepIdentity derive_step_identity(const contracts::Uuid& run_id, std::uint8_t ordinal,
                                                const contracts::Uuid& step_intent_id);

}  // namespace resolve_wait

}  // namespace kova::workflows
