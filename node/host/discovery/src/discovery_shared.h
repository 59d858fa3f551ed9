// What the discovery sources share: file metadata without following a link
// and paths as text.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kova/node_discovery/discovery.h"

namespace kova::node_discovery::shared {

[[nodiscard]] std::optional<struct stat> link_metadata(const std::filesystem::path& path);
// The path with invalid UTF-8 replaced.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace kova::node_discovery::shared
