#include "kova/node_host/host_runtime.h"

#include <utility>

#include "kova/node_host/host_core.h"
#include "kova/node_runtime/diag_log.h"

namespace kova::node_host::host_runtime {

std::expected<std::filesystem::path, os::DataDirError> desktop_data_dir() {
  return os::desktop_data_dir();
}

std::optional<std::filesystem::path> native_resource_root(const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  if (folder.empty()) return std::nullopt;
  if (folder.filename() == "MacOS") {
    const std::filesystem::path contents = folder.parent_path();
    if (contents.empty() || contents == folder) return std::nullopt;
    if (contents.filename() == "Contents") return contents / "Resources";
  }
  return folder;
}

namespace {

// One recovery pass over `store` with the host's effect ports.
std::expected<std::uint64_t, DesktopFailure> recover(store::SqliteStore& store,
                                                     SystemRuntime::Clock clock) {
  store::SqliteStore journal = store;  // a clone: the same connection
  NativeEffects native;
  if (auto folder = desktop_data_dir()) native.data_dir = std::move(*folder);
  HostEffects effects = HostEffects::assemble(journal, std::move(native));
  HostEngineRuntime runtime{SystemRuntime(clock)};
  return effects.recover_interrupted(runtime);
}

// The counter line of a pass; it names no operation.
void log_unrecovered(const std::filesystem::path& data_dir, node_runtime::diag::RecoveryPass pass,
                     std::uint64_t unrecovered, bool complete) {
  node_runtime::diag::ryx_outcome::write(data_dir, node_runtime::diag::RecoveryUnrecovered{
                                                       .pass = pass,
                                                       .unrecovered = unrecovered,
                                                       .complete = complete,
                                                   });
}

}  // namespace

std::expected<OwnedRuntime, StartError> initialize_owned(node_runtime::InstanceOwner owner,
                                                         SystemRuntime::Clock clock) {
  // The store compares and writes effects through the process's registry:
  // register the domains' modules before the first handle exists.
  (void)host_core::services();

  auto admitted = store::admission::open((owner.data_dir() / kStoreFileName).string());
  if (!admitted) {
    { const node_runtime::InstanceOwner released = std::move(owner); }
    return std::unexpected(StartError{admitted.error()});
  }

  const std::expected<std::uint64_t, DesktopFailure> recovered = recover(*admitted, clock);
  if (!recovered) {
    // Close the store (its last handle) before letting go of the folder.
    admitted = std::unexpected(store::AdmissionError::Unavailable);
    { const node_runtime::InstanceOwner released = std::move(owner); }
    return std::unexpected(StartError{recovered.error()});
  }
  if (*recovered > 0) {
    log_unrecovered(owner.data_dir(), node_runtime::diag::RecoveryPass::Start, *recovered, true);
  }
  return OwnedRuntime{std::move(*admitted),
                      std::make_shared<node_runtime::InstanceOwner>(std::move(owner)), *recovered};
}

void retry_recovery(OwnedRuntime& runtime, SystemRuntime::Clock clock) {
  if (runtime.unrecovered == 0) return;
  const std::expected<std::uint64_t, DesktopFailure> recovered = recover(runtime.store, clock);
  // A failed retry is no failure of the start: what it left is logged and
  // stays as it is.
  if (recovered) runtime.unrecovered = *recovered;
  log_unrecovered(runtime.owner->data_dir(), node_runtime::diag::RecoveryPass::Retry,
                  runtime.unrecovered, recovered.has_value());
}

}  // namespace kova::node_host::host_runtime
