// Steps the work lane's requests share.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kova/contracts/cortex.h"
#include "kova/os/data_dir.h"
#include "kova/store/sqlite_store.h"
#include "kova/work_lane/controller.h"

namespace kova::work_lane::lane_steps {

// The outcome of a step that failed for `reason`.
inline WorkLaneOutcome failed(WorkLaneFailure reason = WorkLaneFailure::General) {
  return {Failed{reason}};
}

// Lower-cased by the Unicode rules.
[[nodiscard]] std::string lower(std::string_view text);

// The cortex worker beside the executable at `self`, with the version
// floors in the data folder `data`: General when the executable's path
// could not be read, ModelUnavailable when it has no folder or no
// resources beside it, Malformed when the data folder is unknown.
[[nodiscard]] std::expected<WorkerSetup, WorkLaneFailure> worker_setup(
    const std::expected<std::filesystem::path, std::error_code>& self,
    const std::expected<std::filesystem::path, os::DataDirError>& data);

// The same for the running daemon.
[[nodiscard]] std::expected<WorkerSetup, WorkLaneFailure> installed_worker();

// Why a request failed, for an engine failure code (engine_failure_code).
[[nodiscard]] WorkLaneFailure failure_of_engine_code(std::uint16_t code) noexcept;

// Brings the item's project into focus: Work when it already is (or the
// item has none and none is selected), Refused scope for an item without a
// project while one is selected, Focused with the selection's status after
// a selection; a selection the engine refused fails for the engine's reason.
[[nodiscard]] WorkLaneOutcome focus(store::SqliteStore& store, const contracts::work::Work& work);

// The project in focus against the item's: none when they agree, Scope
// when not, Stale when the selection cannot be read.
[[nodiscard]] std::optional<RefusalReason> project_mismatch(store::SqliteStore& store,
                                                           const contracts::work::Work& work);

// Where the item's operations stand: Unreadable when the list or one of
// them cannot be read, else UnknownOutcome for an outcome "unknown",
// Running while one is under way, Settled when every one has ended.
enum class OperationsState : std::uint8_t { Settled, Running, UnknownOutcome, Unreadable };
[[nodiscard]] OperationsState operations_state(store::SqliteStore& store,
                                               const contracts::WorkId& work_id);

// Where the item's operations stand: Stale while one is running (or
// cannot be read), UnknownOutcome for an outcome "unknown", none when
// every one is settled.
[[nodiscard]] std::optional<RefusalReason> operations_unsettled(store::SqliteStore& store,
                                                               const contracts::WorkId& work_id);

// Every workflow run and coding checkpoint a candidate continues still
// stands at the candidate's revision: none, else Stale.
[[nodiscard]] std::optional<RefusalReason> processes_still_stand(
    store::SqliteStore& store, const contracts::cortex::Snapshot& snapshot);

// Every training consent the started cortex bundle was trained under is
// still given: its work item (by the SHA-256 of its identifier) keeps the
// consent on from the consent's revision on; false on a read error.
[[nodiscard]] bool consents_current(store::SqliteStore& store,
                                    const models::cortex::Lineage& lineage);

// The proposal held against the current records: none when it may be
// acted on, else why not.
[[nodiscard]] std::optional<RefusalReason> validate_proposal(
    store::SqliteStore& store, const contracts::cortex::Snapshot& snapshot,
    const contracts::cortex::Proposal& proposal, const contracts::cortex::Calibration& calibration);

}  // namespace kova::work_lane::lane_steps
