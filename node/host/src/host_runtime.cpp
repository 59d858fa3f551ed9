#include "kova/node_host/host_runtime.h"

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

}  // namespace kova::node_host::host_runtime
