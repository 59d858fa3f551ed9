#include "kova/os/agent/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/files_native/fingerprint.h"
#include "kova/os/file.h"

namespace kova::os::agent {

std::optional<std::filesystem::path> resolve_workspace_path(const std::filesystem::path& root,
                                                            std::string_view relative) {
  if (relative.empty() || relative.size() > kWorkspacePathMaxBytes) return std::nullopt;
  if (base::unicode::contains_control(relative)) return std::nullopt;
  if (relative.find_first_of(":\\") != std::string_view::npos) return std::nullopt;
  std::filesystem::path joined = root;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view component = relative.substr(start, slash - start);
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    joined /= std::string(component);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!files_native::fingerprint::check_path_components(joined.string(), true)) {
    return std::nullopt;
  }
  return joined;
}

std::optional<std::string> read_workspace_file(const std::filesystem::path& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != before.st_dev || opened.st_ino != before.st_ino || opened.st_size < 0 ||
      static_cast<std::uint64_t>(opened.st_size) > kWorkspaceFileMaxBytes) {
    return std::nullopt;
  }
  std::string bytes(kWorkspaceFileMaxBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kWorkspaceFileMaxBytes) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

std::optional<std::filesystem::path> nearest_existing_ancestor(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (;;) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) return at;
    if (!at.has_relative_path() || at.parent_path() == at) return std::nullopt;
    at = at.parent_path();
  }
}

std::string drop_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, at);
    if (!base::unicode::is_control(decoded.scalar)) out.append(text.substr(at, decoded.length));
    at += decoded.length;
  }
  return out;
}

}  // namespace kova::os::agent
