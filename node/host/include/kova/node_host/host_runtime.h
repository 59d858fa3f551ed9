// Where the node host finds its files, and the opening of the store by the
// process that owns the data folder.
//
//   auto dir = kova::node_host::host_runtime::desktop_data_dir();
//   if (!dir) return exit_status_no_data_folder;   // status 2 at start-up
//   auto owned = kova::node_host::host_runtime::initialize_owned(std::move(owner));
//   if (!owned) return start_failed;               // ownership already released
//   ... start the workers ...
//   kova::node_host::host_runtime::retry_recovery(*owned);  // once, before any dispatch
//
// Operations a recovery pass cannot end leave a counter line in the
// diagnostics log ("recovery.unrecovered", diag_event.h): the start's pass
// when it leaves any, the retry always.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "kova/daemon/node.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_runtime/instance_owner.h"
#include "kova/os/data_dir.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::host_runtime {

// The data folder, read afresh from the environment on every call (see
// kova/os/data_dir.h); an error when no folder can be determined. Nothing is
// created here: the folder appears when ownership is first taken.
[[nodiscard]] std::expected<std::filesystem::path, os::DataDirError> desktop_data_dir();

// The folder of resources shipped with the program: "Contents/Resources" for
// an executable in an application bundle's "Contents/MacOS", otherwise the
// executable's own folder; none for a bare name without a folder, or for a
// "MacOS" folder that has no parent.
[[nodiscard]] std::optional<std::filesystem::path> native_resource_root(
    const std::filesystem::path& executable);

// What keeps the data folder (or, while it does not exist yet, the nearest
// folder above it) from taking the node's files: a read-only folder or file
// system, or a disk with no room left (a file-size limit on this process
// counts as that too). Looked at by a probe file written and removed, after
// a start failed. When the folder takes writes but the store file, its
// companions or the instance lock in it do not, ReadOnlyStore; Other when
// all of them take writes.
[[nodiscard]] daemon::StartProblem data_folder_problem(const std::filesystem::path& data_dir);

// The store file inside the data folder.
inline constexpr std::string_view kStoreFileName = "kova.sqlite3";

// The store of the owning process, and the ownership itself: the data folder
// stays locked for as long as any holder of `owner` lives.
struct OwnedRuntime {
  store::SqliteStore store;
  std::shared_ptr<node_runtime::InstanceOwner> owner;
  // Interrupted operations the last recovery pass could not end; until a
  // pass ends them they answer "in flight".
  std::uint64_t unrecovered = 0;
};

// Why the owner's start failed: the store was not admitted, or resuming the
// operations of an earlier run failed.
struct StartError {
  std::variant<store::AdmissionError, DesktopFailure> cause;
  friend bool operator==(const StartError&, const StartError&) = default;
};

// Admits "kova.sqlite3" of the owner's data folder (created, migrated and
// checked), then resumes every operation an earlier run left unfinished
// through the host's effect ports, the engine reading `clock`. On failure
// the store is closed and the owner released before the error returns, so a
// later attempt can take the folder again. Installs this build's domains
// first (host_core.h).
[[nodiscard]] std::expected<OwnedRuntime, StartError> initialize_owned(
    node_runtime::InstanceOwner owner, SystemRuntime::Clock clock = &SystemRuntime::system_now);

// The one retry of what the start's recovery left unended, once the workers
// run. Like the start's pass it ends every "claimed" operation it finds, so
// it must come before the first dispatch of the process. Does nothing when
// the start left none; otherwise logs the count that remains (the count it
// began with, marked incomplete, when a journal failure stops it) and keeps
// it in `runtime`.
void retry_recovery(OwnedRuntime& runtime, SystemRuntime::Clock clock = &SystemRuntime::system_now);

}  // namespace kova::node_host::host_runtime
