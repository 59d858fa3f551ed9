// The source requests served on the scene host's worker that hand their work
// to the engine or the context store: a screen capture and the captures
// folder opened as operations, and a stored observation read back against
// its grant; the screen read as text under its grant, a refusal of the
// context broker kept apart from the other failures.
//
//   auto status = source_execution::capture_screen(store, intent);
//   // the capture is saved as "kova-capture-<operation id>.png" in the pictures folder
//   auto opened = source_execution::open_captures(store);
//   auto echoed = source_execution::read_observation(store, request, now);
//   auto read = source_execution::read_screen(host, lane, grant_id, 1);
//   if (!read) code(read.error());   // "desktop.context_refused", or the failure's code
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

#include "kova/brain/node_failure.h"
#include "kova/brain_lane/granted_context.h"
#include "kova/contracts/context.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_sources::source_execution {

using OperationAnswer =
    std::expected<contracts::OperationStatusProjection, node_host::DesktopFailure>;

// Captures the screen or window of `intent` as the operation derived from
// its intent id, into the capture file named after that operation in the
// desktop's pictures folder, the place this hands the planner; the same
// intent always names the same file. Without a data folder: native
// unavailable; a refused dispatch keeps its failure kind.
[[nodiscard]] OperationAnswer capture_screen(
    const store::SqliteStore& store, const contracts::machine::ScreenCaptureIntent& intent,
    node_host::SystemRuntime::Clock clock = &node_host::SystemRuntime::system_now);

// Opens the captures folder, the desktop's pictures folder where the
// captures are saved (made first when it is not there yet, as the
// desktop's user folders tool would), as a fresh file-open operation.
// Without a data folder, or a pictures folder that cannot be made: native
// unavailable; a folder path that is no usable absolute path: invalid input.
[[nodiscard]] OperationAnswer open_captures(
    const store::SqliteStore& store,
    node_host::SystemRuntime::Clock clock = &node_host::SystemRuntime::system_now);

// The user's confirm or cancel of an operation that waits for it; where
// the operation stands after it.
[[nodiscard]] OperationAnswer decide(
    const store::SqliteStore& store, const contracts::ConfirmationIntent& decision,
    node_host::SystemRuntime::Clock clock = &node_host::SystemRuntime::system_now);

// A stored observation to read back: its record, and who reads it for what.
struct ObservationReadRequest {
  contracts::context::ObservationRecord record;
  contracts::context::ContextConsumer consumer;
  contracts::context::ContextPurpose purpose;
  friend bool operator==(const ObservationReadRequest&, const ObservationReadRequest&) = default;
};

// The request echoed when the stored observation still stands for its
// grant at `now`; any other outcome of the check is native unavailable.
[[nodiscard]] std::expected<ObservationReadRequest, node_host::DesktopFailure> read_observation(
    const store::SqliteStore& store, const ObservationReadRequest& request,
    contracts::Timestamp now);

// A step the context broker refused: answered "desktop.context_refused"
// with the broker's reason, never as a failure of the desktop.
struct ContextRefused {
  brain::ContextRefusalReason reason = brain::ContextRefusalReason::Denied;
  [[nodiscard]] static constexpr std::string_view code() noexcept {
    return brain_lane::kContextRefusedCode;
  }
  friend bool operator==(const ContextRefused&, const ContextRefused&) = default;
};
using SourceFailure = std::variant<ContextRefused, node_host::DesktopFailure>;

// The answer of a failed brain-lane step: the broker's refusal as
// ContextRefused; every other failure as the desktop failure of its code
// (a code out of range: operation failed).
[[nodiscard]] SourceFailure source_failure(const brain::NodeFailure& failure) noexcept;
[[nodiscard]] std::string_view code(const SourceFailure& failure) noexcept;

// The grant's window read as text (`reading_kind` 1; the vision reading is
// refused by the broker as unavailable).
[[nodiscard]] std::expected<brain_lane::ScreenReading, SourceFailure> read_screen(
    const brain_lane::GrantHost& host, const brain_lane::BrainLaneState& lane,
    const contracts::Uuid& grant_id, std::uint8_t reading_kind);

}  // namespace kova::place_sources::source_execution
