// The process-wide state that makes workflow changes safe from several
// threads: the coordinator lock (held for a whole creation, advance, gate
// application or cancellation), the memo of the wait last written for each
// run (so that a parked run is not rewritten on every wake-up pass), and
// the domain context the planner needs for a step's intent.
//
//   auto held = coordinator::lock();          // WorkflowFailure::Storage when broken
//   if (!held) return std::unexpected(held.error());
//   if (coordinator::waits_persisted(run_id, "user", std::nullopt)) return AdvanceOutcome::Parked;
//
// Lock order: the coordinator lock first; under it store calls and the
// memo lock, one at a time. The lock is marked broken when a holder leaves
// it by an exception; every later `lock()` then fails without waiting.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string_view>

#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/workflows/vocabulary.h"

namespace kova::workflows::coordinator {

// Holding one is the right to read a run and change it.
class Held {
 public:
  Held(Held&&) noexcept = default;
  Held& operator=(Held&&) noexcept = default;
  ~Held();

 private:
  friend std::expected<Held, WorkflowFailure> lock();
  Held(std::unique_lock<std::mutex> lock, int exceptions) noexcept
      : lock_(std::move(lock)), exceptions_(exceptions) {}
  std::unique_lock<std::mutex> lock_;
  int exceptions_ = 0;
};

// Blocks until the lock is free; Storage when it is broken.
[[nodiscard]] std::expected<Held, WorkflowFailure> lock();
// Marks the lock broken for the rest of the process (what a holder that
// ended abnormally leaves behind).
void mark_broken() noexcept;
[[nodiscard]] bool broken() noexcept;

// The memo holds at most 129 entries: recording a run while it holds more
// than 128 empties it first.
inline constexpr std::size_t kMemoEmptiedAbove = 128;

// True when the memo holds the run with this kind ("time" or "user") and,
// when `wake_at` is given, this wake time.
[[nodiscard]] bool waits_persisted(const contracts::Uuid& run_id, std::string_view kind,
                                   std::optional<contracts::Timestamp> wake_at) noexcept;
void note_persisted_waits(const contracts::Uuid& run_id, std::string_view kind,
                          contracts::Timestamp wake_at) noexcept;
void note_cleared_waits(const contracts::Uuid& run_id) noexcept;
// How many runs the memo holds now.
[[nodiscard]] std::size_t memo_size() noexcept;
// Empties the memo, as a new process starts it.
void forget_waits() noexcept;

// The planner's context for a step intent: a day task with the identifier
// uuid5(step intent id, "workflow-task") on the UTC date of `reference`, a
// note with uuid5(step intent id, "workflow-note"), or the web, machine and
// social contexts; none for every other intent.
[[nodiscard]] std::optional<core::DomainContext> domain_context_for(
    const contracts::Intent& step_intent, const contracts::Uuid& step_intent_id,
    contracts::Timestamp reference);

}  // namespace kova::workflows::coordinator
