// The answers about operations that the session asks the node for: the
// pending operations a page at a time (32), the recent ones (64), where one
// operation stands, and the user's confirm or cancel of a pending one. A
// small gate lets the session hand operation ids to the decision worker
// without ever blocking.
//
//   auto first = decisions::pending_page(store, std::nullopt);
//   auto next = decisions::pending_page(store, first->next_cursor);   // while there is one
//   auto done = decisions::decide(store, ConfirmationIntent{ConfirmIntent{...}});
//
// Each call builds its own engine over the host's effects on a clone of the
// store and keeps nothing afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/history/page.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::decisions {

inline constexpr std::uint32_t kPendingPageSize = 32;
inline constexpr std::uint32_t kRecentPageSize = history::kMaxPageEntries;
inline constexpr std::uint32_t kMaxOutstandingSubmissions = 64;
inline constexpr std::string_view kPendingCursorTag = "kova.pending-operation.cursor.v1";

// What every call runs on: the bundle's native part (the environment's data
// folder and this computer's hand-off when absent) and the engine's clock.
struct DecisionSetting {
  std::optional<NativeEffects> native;
  SystemRuntime::Clock clock = &SystemRuntime::system_now;
};

// Up to 32 operations waiting for the user or under way, oldest first, and
// the cursor of the next page when more follow. The cursor is
// "kova.pending-operation.cursor.v1:<snapshot row>:<last row>:<last
// operation id>": a sequence of pages never grows past the journal row that
// was last when its first page was read.
struct PendingPage {
  std::vector<contracts::PendingOperation> operations;
  std::optional<std::string> next_cursor;
  // Journal rows of this page that no longer read and were left out.
  std::uint64_t skipped = 0;
  friend bool operator==(const PendingPage&, const PendingPage&) = default;
};

// A row of a pending page: the state the journal holds its operation in and
// its plan.
struct PendingPlanRow {
  contracts::OperationState kind;
  contracts::Plan plan;
};
// What a pending row's plan names, with the row's state.
struct PendingPlanItem {
  contracts::Uuid intent_id;
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
  contracts::Capability capability;
  contracts::RequestBinding request_binding;
  contracts::OperationState kind;
  friend bool operator==(const PendingPlanItem&, const PendingPlanItem&) = default;
};
// One item per row, in order; a row whose state is not pending (received,
// planned or ended) fails the whole step with Storage.
[[nodiscard]] std::expected<std::vector<PendingPlanItem>, JobError> pending_plan_items(
    const std::vector<PendingPlanRow>& rows);

// The operations unchanged when none breaks its own rules; else Storage.
[[nodiscard]] std::expected<std::vector<contracts::PendingOperation>, JobError>
validated_pending_operations(std::vector<contracts::PendingOperation> operations);

// Storage for a cursor that does not read back to itself (upper-case digits,
// a sign, a leading zero, a part too many), one whose row no longer holds its
// operation or whose snapshot lies beyond the journal, a journal that cannot
// be read, a row whose plan does not read or names another operation, an
// operation whose status is not the one its plan names, and an operation
// whose status breaks its own rules.
[[nodiscard]] std::expected<PendingPage, JobError> pending_page(
    const store::SqliteStore& store, std::optional<std::string_view> cursor,
    const DecisionSetting& setting = {});

// Up to 64 operations of the journal below the row `before` (from the newest
// when none), newest first, with the next page's cursor on a full page.
[[nodiscard]] std::expected<history::OperationHistoryPage, JobError> recent_page(
    const store::SqliteStore& store, std::optional<std::int64_t> before);

// Where the operation stands: none when the journal holds no such
// operation; the engine's failure by the failure table.
using StatusAnswer =
    std::expected<std::optional<contracts::OperationStatusProjection>, DesktopFailure>;
[[nodiscard]] StatusAnswer operation_status(const store::SqliteStore& store,
                                            const contracts::OperationId& operation,
                                            const DecisionSetting& setting = {});

// Applies the user's decision (the engine runs a confirmed operation's effect
// once; a repeated decision is answered from the journal) and answers where
// the operation stands after it.
[[nodiscard]] StatusAnswer decide(const store::SqliteStore& store,
                                  const contracts::ConfirmationIntent& decision,
                                  const DecisionSetting& setting = {});

// A job of the decision worker and its result.
struct PendingPageJob {
  std::optional<std::string> cursor;
  friend bool operator==(const PendingPageJob&, const PendingPageJob&) = default;
};
struct RecentPageJob {
  std::optional<std::int64_t> before;
  friend bool operator==(const RecentPageJob&, const RecentPageJob&) = default;
};
struct StatusJob {
  contracts::OperationId operation_id;
  friend bool operator==(const StatusJob&, const StatusJob&) = default;
};
struct DecideJob {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const DecideJob&, const DecideJob&) = default;
};
using DecisionJob = std::variant<PendingPageJob, RecentPageJob, StatusJob, DecideJob>;

// The recent page with the request's cursor carried back.
struct RecentPage {
  history::OperationHistoryPage page;
  std::optional<std::int64_t> before;
  friend bool operator==(const RecentPage&, const RecentPage&) = default;
};
using DecisionResult = std::variant<std::expected<PendingPage, JobError>,
                                    std::expected<RecentPage, JobError>, StatusAnswer>;

[[nodiscard]] DecisionResult run_decision_job(const store::SqliteStore& store,
                                              const DecisionJob& job,
                                              const DecisionSetting& setting = {});

// At most 64 operation ids handed to the decision worker and not yet
// handled. `send` hands one over without blocking and says whether it was
// taken; without it every id is refused. Lock-free; the worker calls
// `release` once it has handled an id.
class SubmissionGate {
 public:
  using Send = std::function<bool(const contracts::OperationId&)>;

  explicit SubmissionGate(Send send = {}) : send_(std::move(send)) {}

  // Takes a slot and sends the id; false, with the slot given back, when
  // the send fails, and at once when all 64 are taken.
  [[nodiscard]] bool submit(const contracts::OperationId& operation);
  void release() noexcept;
  [[nodiscard]] std::uint32_t outstanding() const noexcept {
    return taken_.load(std::memory_order_acquire);
  }

 private:
  std::atomic<std::uint32_t> taken_{0};
  Send send_;
};

}  // namespace kova::node_host::decisions
