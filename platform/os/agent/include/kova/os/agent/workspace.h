// Reaching files of a coding workspace without leaving it.
//
//   auto path = agent::resolve_workspace_path(root, "src/main.cpp");
//   auto bytes = path ? agent::read_workspace_file(*path) : std::nullopt;
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os::agent {

inline constexpr std::size_t kWorkspaceFileMaxBytes = 65'536;
inline constexpr std::size_t kWorkspacePathMaxBytes = 1024;

inline constexpr std::size_t kWorkspaceListMaxEntries = 257;

// A name no workspace access may pass through (ASCII letters compared
// lower-cased): empty, hidden (a leading "."), "target", "secrets",
// "credentials", "node_modules", or ending in ".pem" or ".key".
[[nodiscard]] bool is_denied_name(std::string_view name);

// root / relative, when the relative path has at most 1024 bytes, no control
// character, no ':' or '\', only plain names that are not denied (no root,
// no empty, '.' or '..' component), no symbolic link on the way from the
// root (missing components are accepted), and only folders up to its
// nearest existing ancestor. An empty text is the root itself when
// `allow_empty` is set.
[[nodiscard]] std::optional<std::filesystem::path> resolve_workspace_path(
    const std::filesystem::path& root, std::string_view relative, bool allow_empty = false);

// The SHA-256 of the bytes, 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The digest of a file read without following a link: none when nothing is
// there, an error (false) when it cannot be read as a bounded regular file.
[[nodiscard]] std::expected<std::optional<std::string>, bool> current_file_digest(
    const std::filesystem::path& path);

// {"entries":[...],"possibly_truncated":bool}: the allowed paths in the
// folder, relative to the root and in byte order, from at most 257 entries
// read; nothing when refused.
[[nodiscard]] std::optional<std::string> list_workspace_directory(
    const std::filesystem::path& root, std::string_view directory);

// Creates or replaces a file of at most 65,536 bytes through a temporary
// file and a rename, only when `expected` is the digest of the file there
// (none for a new file); a replaced file keeps its permission bits. The
// answer is {"sha256":...,"written":relative}; nothing when refused.
[[nodiscard]] std::optional<std::string> write_workspace_file(
    const std::filesystem::path& root, std::string_view relative,
    const std::optional<std::string>& expected, std::string_view content);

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

namespace owned {

inline constexpr std::string_view kContextDenied = "code.context.denied";
inline constexpr std::string_view kContextUnavailable = "code.context.unavailable";

// A context file of a work item: `relative` under the absolute `base`,
// whose every component is a plain, allowed UTF-8 name. Fails with
// kContextDenied for a refused path and kContextUnavailable for a file that
// cannot be read within the bounds.
[[nodiscard]] std::expected<std::string, std::string_view> read_context_file(
    std::string_view base, std::string_view relative);

}  // namespace owned
}  // namespace kova::os::agent
