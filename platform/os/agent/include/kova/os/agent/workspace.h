// Reaching files of a coding workspace without leaving it.
//
//   auto path = agent::resolve_workspace_path(root, "src/main.cpp");
//   auto bytes = path ? agent::read_workspace_file(*path) : std::nullopt;
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os::agent {

inline constexpr std::size_t kWorkspaceFileMaxBytes = 65'536;
inline constexpr std::size_t kWorkspacePathMaxBytes = 1024;

// root / relative, when the relative path has at most 1024 bytes, no control
// character, no ':' or '\', only normal components (no root, no empty, '.'
// or '..' component), and no component of the joined path is a symbolic
// link (the leaf may be missing).
[[nodiscard]] std::optional<std::filesystem::path> resolve_workspace_path(
    const std::filesystem::path& root, std::string_view relative);

// The bytes of a regular file of at most 65,536 bytes that is no symbolic
// link (looked at before and after opening), or nothing.
[[nodiscard]] std::optional<std::string> read_workspace_file(const std::filesystem::path& path);
// The same bounded read, under the name the context readers use.
[[nodiscard]] inline std::optional<std::string> read_regular_file_bounded(
    const std::filesystem::path& path) {
  return read_workspace_file(path);
}

// The path itself or its nearest ancestor that exists (links followed), or
// nothing when none does.
[[nodiscard]] std::optional<std::filesystem::path> nearest_existing_ancestor(
    const std::filesystem::path& path);

// `text` without the control characters U+0000..U+001F and U+007F..U+009F;
// every other character stays, in order.
[[nodiscard]] std::string drop_control_chars(std::string_view text);

}  // namespace kova::os::agent
