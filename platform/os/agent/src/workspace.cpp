/*
 * Limits which files an agent may list, read and write below a root, and does that work.
 * resolve_workspace_path is the gate that listing, writing and context reads pass first;
 * read_workspace_file and current_file_digest take a path as given and apply no name rules. A
 * write compares the target's digest with the one the caller expects, fills a temporary file,
 * compares again and then renames. Most refusals come back as an empty result without a reason.
 */
#include "kova/os/agent/workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/json/value.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/files_native/fingerprint.h"
#include "kova/os/file.h"

namespace kova::os::agent {

bool is_denied_name(std::string_view name) {
  // Refusing empty names also rejects leading, doubled and trailing slashes in a path, since they
  // yield empty components. The dot rule covers "." and ".." as well as hidden files.
  if (name.empty() || name.front() == '.') return true;
  std::string lowered(name);
  for (char& c : lowered) {
    // Only ASCII letters are folded, independent of the locale, so "Server.PEM" is denied like
    // "server.pem".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "target" || lowered == "secrets" || lowered == "credentials" ||
      lowered == "node_modules") {
    return true;
  }
  return lowered.size() >= 4 && (lowered.ends_with(".pem") || lowered.ends_with(".key"));
}

// A returned path has passed the checks but need not exist, since new files are resolved here too.
std::optional<std::filesystem::path> resolve_workspace_path(const std::filesystem::path& root,
                                                            std::string_view relative,
                                                            bool allow_empty) {
  if (relative.size() > kWorkspacePathMaxBytes) return std::nullopt;
  if (base::unicode::contains_control(relative)) return std::nullopt;
  // With the backslash refused, "/" is the only separator the loop has to handle.
  if (relative.find_first_of(":\\") != std::string_view::npos) return std::nullopt;
  if (relative.empty() && allow_empty) return root;
  std::filesystem::path joined = root;
  bool walking = true;  // every component so far exists
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    // For the last component slash is npos, and substr clamps the huge length to the rest of the
    // text.
    const std::string_view component = relative.substr(start, slash - start);
    if (component == ".." || is_denied_name(component)) return std::nullopt;
    joined /= std::string(component);
    // Nothing can exist below a missing component, so the lookups end there while the name checks
    // go on. For "src/new/x.txt" with only src present, src and new are looked up and x.txt is
    // checked by name alone.
    if (walking) {
      struct stat info {};
      if (::lstat(joined.c_str(), &info) != 0) {
        // Any other error refuses the path, such as a regular file standing where a folder is
        // needed.
        if (errno != ENOENT) return std::nullopt;
        walking = false;
      } else if (S_ISLNK(info.st_mode)) {
        // A link is refused at every level, even if it points back into the root, because its
        // target is not examined.
        return std::nullopt;
      }
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // For a path that exists this is the path itself; for a new file it is the closest folder
  // already there.
  const auto ancestor = nearest_existing_ancestor(joined);
  if (!ancestor ||
      !files_native::fingerprint::check_path_components(ancestor->string(), false)) {
    return std::nullopt;
  }
  return joined;
}

std::string sha256_hex(std::string_view bytes) { return base::hex_encode(base::sha256(bytes)); }

// Three outcomes: a digest, an empty optional when the file does not exist, or an error when it
// cannot be examined or read. Callers must keep the last two apart, because a missing file is a
// valid state before a write.
std::expected<std::optional<std::string>, bool> current_file_digest(
    const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(false);
  }
  const auto bytes = read_workspace_file(path);
  if (!bytes) return std::unexpected(false);
  return std::optional<std::string>(sha256_hex(*bytes));
}

std::optional<std::string> list_workspace_directory(const std::filesystem::path& root,
                                                    std::string_view directory) {
  const auto folder = resolve_workspace_path(root, directory, true);
  if (!folder) return std::nullopt;
  DIR* dir = ::opendir(folder->c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> kept;
  std::size_t read = 0;
  bool failed = false;
  const std::string prefix = root.string();
  while (read < kWorkspaceListMaxEntries) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      failed = errno != 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Denied entries count too, so the list may be shorter than the limit and still be marked as
    // truncated.
    ++read;
    const std::string full = (*folder / std::string(name)).string();
    if (!full.starts_with(prefix) || full.size() <= prefix.size() + 1) {
      failed = true;
      break;
    }
    std::string relative = base::utf8::to_valid(std::string_view(full).substr(prefix.size() + 1));
    std::ranges::replace(relative, '\\', '/');
    if (resolve_workspace_path(root, relative, false)) kept.push_back(std::move(relative));
  }
  ::closedir(dir);
  if (failed) return std::nullopt;
  // readdir promises no order; sorting makes the result repeatable.
  std::ranges::sort(kept);
  json::JsonValue::Array entries;
  for (std::string& path : kept) entries.push_back(json::JsonValue::string(std::move(path)));
  std::string out = R"({"entries":)";
  json::append_json(out, json::JsonValue::array(std::move(entries)));
  out += R"(,"possibly_truncated":)";
  // A folder with exactly the maximum number of entries also gives true, as the loop stops without
  // looking for another.
  out += read == kWorkspaceListMaxEntries ? "true}" : "false}";
  return out;
}

// `expected` is the digest the caller last saw, or empty to demand that the file does not exist
// yet. Any difference refuses the write, so changes made in the meantime are not overwritten
// unnoticed.
std::optional<std::string> write_workspace_file(const std::filesystem::path& root,
                                                std::string_view relative,
                                                const std::optional<std::string>& expected,
                                                std::string_view content) {
  if (content.size() > kWorkspaceFileMaxBytes) return std::nullopt;
  const auto path = resolve_workspace_path(root, relative, false);
  if (!path) return std::nullopt;
  const auto before = current_file_digest(*path);
  if (!before || *before != expected) return std::nullopt;
  const bool replacing = before->has_value();
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return std::nullopt;
  // Resolved afresh because the folders may just have been created, and a component may have
  // become a link since the first check.
  const auto again = resolve_workspace_path(root, relative, false);
  if (!again || !files_native::fingerprint::check_path_components(again->string(), true)) {
    return std::nullopt;
  }
  // A fresh ".tmp" name beside the target; removed on every refusal.
  std::string temporary;
  UniqueFd file;
  // O_EXCL makes open fail on a name already taken, and the next round draws another.
  for (int attempt = 0; attempt < 64 && !file.valid(); ++attempt) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
    // The same folder means the same file system, which rename needs. The leading dot makes
    // is_denied_name hide the file from listings and searches.
    temporary = (path->parent_path() / ".tmp").string();
    for (const unsigned char byte : random) temporary.push_back(kAlphabet[byte % kAlphabet.size()]);
    file = UniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  }
  if (!file.valid()) return std::nullopt;
  const auto refuse = [&]() -> std::optional<std::string> {
    ::unlink(temporary.c_str());
    return std::nullopt;
  };
  if (replacing) {
    struct stat info {};
    // The mode passed to open is narrowed by the umask, so the old permission bits are set
    // explicitly on a replacement.
    if (::lstat(path->c_str(), &info) != 0 || ::fchmod(file.get(), info.st_mode & 07777) != 0) {
      return refuse();
    }
  }
  // Content is written and synced before the rename, so the target's name never refers to a
  // half-written file.
  if (!write_all(file.get(), content) || !sync_file(file.get())) return refuse();
  file.reset();
  // Writing took time; this catches a target that was changed, created or removed meanwhile.
  const auto still = current_file_digest(*path);
  if (!still || *still != expected) return refuse();
  // For a new file RENAME_NOREPLACE makes the kernel refuse if the name has appeared since the
  // check above.
  const int moved = replacing ? ::rename(temporary.c_str(), path->c_str())
                              : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path->c_str(),
                                            RENAME_NOREPLACE);
  if (moved != 0) return refuse();
  const std::string digest = sha256_hex(content);
  const auto after = current_file_digest(*path);
  // The rename has happened by now, so an empty result from here does not mean that the target is
  // unchanged.
  if (!after || *after != digest) return std::nullopt;
  std::string out = R"({"sha256":)";
  json::append_json(out, json::JsonValue::string(digest));
  out += R"(,"written":)";
  json::append_json(out, json::JsonValue::string(std::string(relative)));
  out += "}";
  return out;
}

std::optional<std::string> read_workspace_file(const std::filesystem::path& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  // O_NOFOLLOW refuses a link put in place after the lstat, and O_NONBLOCK keeps open from hanging
  // on a FIFO.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat opened {};
  // Equal device and inode numbers show that the opened file is the one examined before.
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != before.st_dev || opened.st_ino != before.st_ino || opened.st_size < 0 ||
      static_cast<std::uint64_t>(opened.st_size) > kWorkspaceFileMaxBytes) {
    return std::nullopt;
  }
  // One byte over the limit reveals a file that grew after the size check. With a limit of 10, a
  // full buffer of 11 is refused, while exactly 10 bytes pass.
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
    // stat follows links, so a dangling link counts as missing. With only "/w" present, "/w/a/b"
    // is tried, then "/w/a", and "/w" is returned.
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
    // Kept characters are copied as their original bytes, not encoded anew.
    if (!base::unicode::is_control(decoded.scalar)) out.append(text.substr(at, decoded.length));
    at += decoded.length;
  }
  return out;
}

namespace owned {

// The base is checked by the same name rules as the relative path. kContextDenied means a path was
// refused, kContextUnavailable that an allowed file could not be read.
std::expected<std::string, std::string_view> read_context_file(std::string_view base,
                                                               std::string_view relative) {
  if (base.empty() || base.front() != '/' || !base::utf8::is_valid(base)) {
    return std::unexpected(kContextDenied);
  }
  std::size_t start = 1;
  while (start <= base.size()) {
    // "/w/" passes: after "w" the start is 3, the size of the text, and the empty name is the
    // trailing slash. "/w//x" fails, because its empty name is followed by another slash.
    const std::size_t slash = base.find('/', start);
    const std::string_view name = base.substr(start, slash - start);
    // A trailing "/" ends the text; every other name must be allowed.
    if (!(name.empty() && slash == std::string_view::npos && start == base.size()) &&
        (name == ".." || is_denied_name(name))) {
      return std::unexpected(kContextDenied);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const auto path = resolve_workspace_path(std::string(base), relative, false);
  if (!path) return std::unexpected(kContextDenied);
  auto bytes = read_regular_file_bounded(*path);
  if (!bytes) return std::unexpected(kContextUnavailable);
  return *std::move(bytes);
}

}  // namespace owned
}  // namespace kova::os::agent
