#include "kova/node_host/host_runtime.h"

#include <utility>

#include "kova/node_host/host_core.h"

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

std::expected<OwnedRuntime, StartError> initialize_owned(InstanceOwner owner) {
  // The store compares and writes effects through the process's tables: fill
  // them before the first handle exists.
  (void)host_core::services();

  auto admitted = store::admission::open((owner.data_dir() / kStoreFileName).string());
  if (!admitted) {
    { const InstanceOwner released = std::move(owner); }
    return std::unexpected(StartError{admitted.error()});
  }

  std::expected<void, DesktopFailure> recovered;
  {
    store::SqliteStore journal = *admitted;  // a clone: the same connection
    NativeEffects native;
    if (auto folder = desktop_data_dir()) native.data_dir = std::move(*folder);
    HostEffects effects = HostEffects::assemble(journal, std::move(native));
    recovered = effects.recover_interrupted();
  }
  if (!recovered) {
    // Close the store (its last handle) before letting go of the folder.
    admitted = std::unexpected(store::AdmissionError::Unavailable);
    { const InstanceOwner released = std::move(owner); }
    return std::unexpected(StartError{recovered.error()});
  }
  return OwnedRuntime{std::move(*admitted), std::make_shared<InstanceOwner>(std::move(owner))};
}

}  // namespace kova::node_host::host_runtime
