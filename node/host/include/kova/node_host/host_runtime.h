// Where the node host finds its files.
//
//   auto dir = kova::node_host::host_runtime::desktop_data_dir();
//   if (!dir) return exit_status_no_data_folder;   // status 2 at start-up
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "kova/os/data_dir.h"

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

}  // namespace kova::node_host::host_runtime
