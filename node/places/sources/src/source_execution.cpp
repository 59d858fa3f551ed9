/*
 * Carries out what the source screens ask of the desktop: taking a screenshot, opening the folder
 * of captures, answering a confirmation, checking an observation and reading the screen. The two
 * desktop actions build an intent and a planning context and go through one shared dispatch, while
 * the other calls pass to the workspace, the capture workflow or the brain lane. Results come back
 * as std::expected, with failures of the lower layers reduced to DesktopFailure or SourceFailure,
 * so callers deal with few kinds of error.
 */
#include "kova/place_sources/source_execution.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "kova/core/planning_context.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/workspace.h"
#include "kova/os/user_dirs.h"
#include "kova/workflows/capture.h"

namespace kova::place_sources::source_execution {
namespace {

namespace c = kova::contracts;
namespace effects = kova::node_host::host_effects;
using node_host::DesktopFailure;
using node_host::DesktopFailureKind;

OperationAnswer source_dispatch(const store::SqliteStore& store, const c::Intent& intent,
                                effects::PlanningContext context, core::MachineContext machine,
                                node_host::SystemRuntime::Clock clock) {
  // The context and the machine facts are taken by value and moved on, so they belong to this one
  // dispatch and cannot be used again afterwards.
  auto status =
      node_host::dispatch_intent(store, intent, std::move(context), std::move(machine), clock);
  if (!status) return std::unexpected(status.error().desktop());
  return *std::move(status);
}

// Where the capture of operation `operation` goes: a file of its own in the
// desktop's pictures folder; none without that folder.
std::optional<core::CaptureLocation> capture_location(const c::Uuid& operation) {
  const std::optional<std::filesystem::path> pictures = os::pictures_dir();
  if (!pictures) return std::nullopt;
  // For a folder /home/u/Pictures the root is that folder and the path is
  // /home/u/Pictures/kova-capture-<operation id>.png. The clean-up of the path works on its text
  // alone and does not follow links on disk.
  return core::CaptureLocation{
      .artifact_root = pictures->lexically_normal().string(),
      .artifact_path = (*pictures / ("kova-capture-" + operation.to_string() + ".png"))
                           .lexically_normal()
                           .string()};
}

}  // namespace

OperationAnswer capture_screen(const store::SqliteStore& store,
                               const c::machine::ScreenCaptureIntent& intent,
                               node_host::SystemRuntime::Clock clock) {
  // The operation id is worked out from the intent id, which ties the file name to the intent
  // rather than to a fresh random value.
  const c::Uuid operation_id = effects::derived_id(intent.intent_id, "operation");
  if (!node_host::host_runtime::desktop_data_dir()) {
    return std::unexpected(DesktopFailure{DesktopFailureKind::NativeUnavailable});
  }
  const c::Timestamp now = effects::canonical_host_now(clock);
  auto context = effects::planning_context(intent.intent_id, now, effects::NoBinding{});
  // A missing pictures folder does not stop the call here; the dispatch then receives an empty
  // capture location.
  return source_dispatch(store, c::Intent{c::machine::Intent{intent}}, std::move(context),
                         core::MachineContext{.capture = capture_location(operation_id)}, clock);
}

OperationAnswer open_captures(const store::SqliteStore& store,
                              node_host::SystemRuntime::Clock clock) {
  // The folder captures are saved in: the desktop's pictures folder, made
  // when it is not there yet, so that it opens before any capture.
  if (!node_host::host_runtime::desktop_data_dir()) {
    return std::unexpected(DesktopFailure{DesktopFailureKind::NativeUnavailable});
  }
  const std::optional<std::filesystem::path> folder = os::made_pictures_dir();
  // No folder means nothing to open, so this stops before an intent is made.
  if (!folder) return std::unexpected(DesktopFailure{DesktopFailureKind::NativeUnavailable});
  // Every call gets a new id, so opening the folder twice makes two separate intents.
  const c::Uuid intent_id = c::Uuid::new_v4();
  auto path = c::machine::FilePath::try_new(folder->lexically_normal().string());
  if (!path) return std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput});
  const c::Timestamp now = effects::canonical_host_now(clock);
  auto context = effects::planning_context(intent_id, now, effects::NoBinding{});
  const c::Intent intent{
      c::machine::Intent{c::machine::FileOpenIntent{.intent_id = intent_id, .path = *path}}};
  return source_dispatch(store, intent, std::move(context), core::MachineContext{}, clock);
}

OperationAnswer decide(const store::SqliteStore& store, const c::ConfirmationIntent& decision,
                       node_host::SystemRuntime::Clock clock) {
  return node_host::workspace::operation_of(
             node_host::workspace::read_context_source(
                 store, node_host::workspace::source::Decision{decision}, clock))
      .status;
}

std::expected<ObservationReadRequest, DesktopFailure> read_observation(
    const store::SqliteStore& store, const ObservationReadRequest& request, c::Timestamp now) {
  const store::SqliteStore clone = store;
  const auto read = workflows::capture::read_context_observation(
      clone, request.record, request.consumer, request.purpose, now);
  // Every result other than Valid becomes the same failure, so the caller cannot tell the causes
  // apart. On success the request itself comes back, not the observed content.
  if (read != workflows::capture::ReadBack::Valid) {
    return std::unexpected(DesktopFailure{DesktopFailureKind::NativeUnavailable});
  }
  return request;
}

SourceFailure source_failure(const brain::NodeFailure& failure) noexcept {
  // The kind is tested first because it decides which field matters: detail for a context refusal,
  // code for all the rest.
  if (failure.kind == static_cast<std::uint8_t>(brain::NodeFailure::Kind::Context)) {
    return ContextRefused{static_cast<brain::ContextRefusalReason>(failure.detail)};
  }
  // OperationFailed serves as the upper bound. A larger code is turned into it before the cast
  // below, so an unknown number never becomes a DesktopFailureKind.
  if (failure.code > static_cast<std::uint8_t>(DesktopFailureKind::OperationFailed)) {
    return DesktopFailure{DesktopFailureKind::OperationFailed};
  }
  return DesktopFailure{static_cast<DesktopFailureKind>(failure.code)};
}

// All context refusals share one code, since it is asked of the type and not of the stored value.
// Any alternative added to SourceFailure needs a branch here: std::get would throw for it, and
// noexcept turns that into termination.
std::string_view code(const SourceFailure& failure) noexcept {
  if (std::holds_alternative<ContextRefused>(failure)) return ContextRefused::code();
  return std::get<DesktopFailure>(failure).code();
}

std::expected<brain_lane::ScreenReading, SourceFailure> read_screen(
    const brain_lane::GrantHost& host, const brain_lane::BrainLaneState& lane,
    const c::Uuid& grant_id, std::uint8_t reading_kind) {
  auto read = brain_lane::capture_screen_reading(host, lane, grant_id, reading_kind);
  if (!read) return std::unexpected(source_failure(read.error()));
  return *std::move(read);
}

}  // namespace kova::place_sources::source_execution
