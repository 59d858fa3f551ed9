// The journal routines behind SqliteStore's journal port. Each runs on the
// store connection with the store's mutex held by its caller for the whole
// run; the admission checks that need no stored row run before the mutex is
// taken. Writers open their own "BEGIN IMMEDIATE" transaction and leave
// none open on any return.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "kova/engine/ports.h"
#include "kova/sql/error.h"
#include "kova/store/journal_record.h"
#include "kova/store/sqlite_store.h"

namespace kova::store::journal {

using contracts::ConfirmationDescriptor;
using contracts::ConfirmationId;
using contracts::IntentId;
using contracts::Plan;
using contracts::PreparedEffect;
using contracts::Receipt;
using engine::JournalPage;
using engine::JournalWrite;
using types::OperationOrigin;

// A rule of the journal's writes and pages: `failure` when it does not hold.
inline std::expected<void, StoreFailure> refuse_unless(bool holds,
                                                       StoreFailure failure = StoreFailure::Invalid) {
  if (!holds) return std::unexpected(failure);
  return {};
}

struct Admission {
  const Plan& plan;
  const PreparedEffect& prepared;
  const std::optional<ConfirmationDescriptor>& descriptor;
  const std::optional<OperationOrigin>& origin;
};

// Records the operation's sync input inside the admission's transaction,
// given the effect of the operation's row.
using SyncInputStep =
    std::function<std::expected<void, StoreFailure>(Connection&, const contracts::Effect&)>;

// ---- admission, confirmation and lookup

// The prepared effect belongs to the plan: the plan's identifiers, class and
// requirement, the planner's effect, and a planned time on a whole
// millisecond.
[[nodiscard]] bool effect_belongs_to_plan(const engine::CoreServices& core, const Plan& plan,
                                          const PreparedEffect& prepared);

// The checks that need no stored row: the effect and descriptor belong to
// the plan (`Conflict`) and the times are in order (`Stale`).
[[nodiscard]] std::expected<void, StoreFailure> check_admission(const engine::CoreServices& core,
                                                                const Admission& admission);
// The rest of admission, after check_admission passed.
[[nodiscard]] std::expected<JournalWrite, StoreFailure> admit_checked(
    Connection& db, const engine::CoreServices& core, const Admission& admission,
    const std::optional<WorkBinding>& work, const SyncInputStep& record_sync_input);
[[nodiscard]] std::expected<JournalWrite, StoreFailure> confirm_operation(
    Connection& db, const engine::CoreServices& core, const OperationId& operation_id,
    const ConfirmationId& confirmation_id);
[[nodiscard]] std::expected<std::optional<JournalRecord>, StoreFailure> lookup_operation(
    Connection& db, const engine::CoreServices& core, const engine::OperationLookup& key);

// ---- claim, observation and the end

[[nodiscard]] std::expected<JournalWrite, StoreFailure> claim_operation(
    Connection& db, const engine::CoreServices& core, const OperationId& operation_id,
    const engine::ClaimToken& token, Timestamp now);
[[nodiscard]] std::expected<JournalWrite, StoreFailure> observe_operation(
    Connection& db, const engine::CoreServices& core, const OperationId& operation_id,
    const engine::ClaimToken& token, const contracts::Evidence& evidence);
// The receipt's shape fits its outcome; `Invalid` when not (checked before
// the mutex is taken).
[[nodiscard]] std::expected<void, StoreFailure> check_terminal_shape(
    const engine::TerminalTransition& transition);
[[nodiscard]] std::expected<JournalWrite, StoreFailure> finish_operation(
    Connection& db, const engine::CoreServices& core, const engine::TerminalTransition& transition);

// ---- pages

// Checks that need no database access: the size is 1 to 64.
[[nodiscard]] std::expected<void, StoreFailure> check_page_request(std::uint32_t size);
[[nodiscard]] std::expected<JournalPage, StoreFailure> read_journal_page(
    Connection& db, const engine::CoreServices& core, std::optional<std::uint64_t> snapshot,
    const std::optional<engine::JournalCursor>& cursor, std::uint32_t size);

// ---- the work item an operation was started for

// Binds the intent to the handle's work item, or checks the binding it has.
[[nodiscard]] std::expected<void, StoreFailure> bind_intake(Connection& db,
                                                            const std::optional<WorkBinding>& work,
                                                            const IntentId& intent_id);
// Records the end of an operation that a work item started.
[[nodiscard]] std::expected<void, StoreFailure> observe_terminal(Connection& db,
                                                                 const IntentId& intent_id,
                                                                 const Receipt& receipt);

}  // namespace kova::store::journal
