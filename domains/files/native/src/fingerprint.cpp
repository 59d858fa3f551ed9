/*
 * Fingerprints a file by size, modification time and SHA-256, and renames it to a new place while
 * it still matches such a fingerprint. File status is read through look, which can follow links or
 * not. The path walk refuses links before a file is fingerprinted or moved, since hashing itself
 * follows them. A move checks both paths, compares the source with the fingerprint, renames
 * without replacing, then checks the result. The functions share no state, so each one looks at
 * the file system afresh.
 */
#include "kova/files_native/fingerprint.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/os/file.h"

namespace kova::files_native {

namespace {

constexpr std::size_t kReadBuffer = 65'536;
constexpr auto kHashTimeLimit = std::chrono::seconds(30);

// The path as a C string, or none when it holds a NUL byte (which the
// system calls would cut short).
std::optional<std::string> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

// lstat or stat of `path`; false (errno set) when it fails.
bool look(std::string_view path, struct stat& out, bool follow) {
  const auto text = c_path(path);
  if (!text) {
    // No system call ran, so errno must be set here: check_path_components reads it, and a
    // leftover ENOENT would pass for a missing leaf.
    errno = EINVAL;
    return false;
  }
  return (follow ? ::stat(text->c_str(), &out) : ::lstat(text->c_str(), &out)) == 0;
}

// The parent of `path` with its last component dropped: none for the root
// or an empty path; the empty text for a relative path of one component.
std::optional<std::string_view> parent_of(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // Trailing slashes are gone by now, so "///" has become "/" and ends the walk as the root does.
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  // A path such as "a.pdf" lies in the working folder, which the empty text stands for.
  if (slash == std::string_view::npos) return std::string_view{};
  // Repeated slashes count as one: "/home//a.pdf" gives "/home/", then "/home". For "/home"
  // nothing is left before the slash, so the answer is "/".
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
  return parent.empty() ? std::string_view("/") : parent;
}

bool valid_time(const struct stat& status) noexcept {
  return status.st_mtim.tv_sec >= 0 && status.st_mtim.tv_nsec >= 0 &&
         status.st_mtim.tv_nsec <= 999'999'999;
}

// A fingerprint refuses a time it cannot write as milliseconds since 1970.
std::optional<std::int64_t> fingerprint_ms(const struct stat& status) noexcept {
  // Needed because modified_ms answers 0 for a bad time, which could not be told from a file dated
  // exactly at the start of 1970.
  if (!valid_time(status)) return std::nullopt;
  return files_native::modified_ms(status);
}

}  // namespace

std::int64_t modified_ms(const struct stat& status) noexcept {
  if (!valid_time(status)) return 0;
  // The part below a millisecond is dropped, not rounded: 987,654,321 ns counts as 987 ms.
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 +
         status.st_mtim.tv_nsec / 1'000'000;
}

namespace fingerprint {

std::expected<void, FileError> check_path_components(std::string_view path,
                                                     bool allow_missing_leaf) {
  // For "docs/a.pdf" the loop looks at "docs/a.pdf", "docs" and "."; for "/home/a.pdf" at the path
  // itself, "/home" and "/". Each ancestor needs its own look because lstat refuses to follow a
  // link only at the last component.
  std::string_view current = path;
  bool leaf = true;
  for (;;) {
    // An empty parent is the working folder.
    const std::string_view looked = current.empty() ? std::string_view(".") : current;
    struct stat status {};
    if (!look(looked, status, false)) {
      // Only ENOENT on the path itself is forgiven; a missing parent or a denied look is still an
      // error. The walk goes on after a missing leaf, so its ancestors are checked too.
      if (!(leaf && allow_missing_leaf && errno == ENOENT)) {
        return std::unexpected(FileError::Unreadable);
      }
    } else if (S_ISLNK(status.st_mode) || (!leaf && !S_ISDIR(status.st_mode))) {
      return std::unexpected(FileError::Unsafe);
    }
    // The empty text was just looked at as the working folder and has no parent to go on to.
    if (current.empty()) break;
    const auto parent = parent_of(current);
    if (!parent) break;
    current = *parent;
    leaf = false;
  }
  return {};
}

// Follows links, so callers that must not do so check the path first.
std::expected<std::string, FileError> hash_file(std::string_view path) {
  struct stat status {};
  if (!look(path, status, true)) return std::unexpected(FileError::Unreadable);
  // A file already too large is refused before a byte of it is read.
  if (static_cast<std::uint64_t>(status.st_size) > kMaxHashedBytes) {
    return std::unexpected(FileError::LimitExceeded);
  }
  // Cannot be none here: look has already refused a path with a NUL byte.
  const auto text = c_path(path);
  os::UniqueFd file(::open(text->c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(FileError::Unreadable);
  const auto deadline = std::chrono::steady_clock::now() + kHashTimeLimit;
  std::array<std::uint8_t, kReadBuffer> buffer{};
  base::Sha256 digest;
  std::uint64_t total = 0;
  for (;;) {
    // Checked before each read, so the time limit also holds for a file that is small but slow to
    // read.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(FileError::LimitExceeded);
    }
    // One byte more than the limit allows shows a file that grew past it.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(kMaxHashedBytes - total, kReadBuffer - 1) + 1;
    // Asks for 65,536 bytes until the limit is near and for a single byte once total equals it.
    // total never exceeds the limit at this point, so the subtraction cannot wrap.
    const ssize_t got = ::read(file.get(), buffer.data(), wanted);
    if (got < 0) return std::unexpected(FileError::Unreadable);
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > kMaxHashedBytes) return std::unexpected(FileError::LimitExceeded);
    digest.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
  }
  const base::Sha256Digest bytes = std::move(digest).finish();
  return base::hex_encode(bytes);
}

std::expected<FileFingerprint, FileError> fingerprint_file(std::string_view path) {
  struct stat link_status {};
  if (!look(path, link_status, false)) return std::unexpected(FileError::Unreadable);
  // Judged without following links, so a link at the leaf is refused even when it leads to a
  // regular file.
  if (!S_ISREG(link_status.st_mode)) return std::unexpected(FileError::Unsafe);
  if (auto checked = check_path_components(path, false); !checked) {
    return std::unexpected(checked.error());
  }
  struct stat status {};
  if (!look(path, status, true)) return std::unexpected(FileError::Unreadable);
  // The time is checked before hashing, so a file that would be refused anyway is not read in
  // full.
  const auto modified = fingerprint_ms(status);
  if (!modified) return std::unexpected(FileError::Unreadable);
  auto hash = hash_file(path);
  if (!hash) return std::unexpected(hash.error());
  return FileFingerprint{.size_bytes = static_cast<std::uint64_t>(status.st_size),
                         .modified_ms = *modified,
                         .content_hash = std::move(*hash)};
}

}  // namespace fingerprint

namespace organize {

namespace {

// Allows for a small difference in the stored time: 1000 ms apart passes in either direction, 1001
// does not.
bool within_a_second(std::int64_t actual, std::int64_t expected) {
  // The difference of two signed 64-bit values fits in 64 unsigned bits.
  const std::uint64_t difference =
      actual >= expected
          ? static_cast<std::uint64_t>(actual) - static_cast<std::uint64_t>(expected)
          : static_cast<std::uint64_t>(expected) - static_cast<std::uint64_t>(actual);
  return difference <= 1000;
}

// The source is still the fingerprinted file.
bool still_expected(std::string_view source, const FileFingerprint& expected) {
  // The cheap checks of type, size and time come first; the content is hashed only when they all
  // pass.
  struct stat status {};
  if (!look(source, status, false) || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != expected.size_bytes) {
    return false;
  }
  const auto modified = fingerprint_ms(status);
  if (!modified || !within_a_second(*modified, expected.modified_ms)) return false;
  const auto hash = fingerprint::hash_file(source);
  return hash && *hash == expected.content_hash;
}

// The exclusive rename: an existing destination is never replaced. A file
// system that does not take the flag refuses the move.
bool rename_exclusive(std::string_view source, std::string_view destination) {
  const auto from = c_path(source);
  const auto to = c_path(destination);
  if (!from || !to) return false;
  return ::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) == 0;
}

bool moved_as_expected(std::string_view source, std::string_view destination,
                       const FileFingerprint& expected) {
  // The source may be missing here, as it should be after a move, but its ancestors must still be
  // free of links.
  if (!fingerprint::check_path_components(destination, false) ||
      !fingerprint::check_path_components(source, true)) {
    return false;
  }
  struct stat status {};
  if (!look(destination, status, true) || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != expected.size_bytes) {
    return false;
  }
  const auto hash = fingerprint::hash_file(destination);
  if (!hash || *hash != expected.content_hash) return false;
  struct stat gone {};
  return !look(source, gone, true);
}

}  // namespace

OrganizeOutcome organize_file(std::string_view source, std::string_view destination,
                              const FileFingerprint& expected) {
  // A missing source leaf is let through here so that the look below can report it as Failed and
  // not as Refused. The destination leaf is normally missing as well.
  if (!fingerprint::check_path_components(source, true) ||
      !fingerprint::check_path_components(destination, true)) {
    return OrganizeOutcome::Refused;
  }
  struct stat status {};
  if (!look(source, status, true)) return OrganizeOutcome::Failed;
  if (!still_expected(source, expected)) return OrganizeOutcome::Refused;
  struct stat occupied {};
  // Answers early for a taken name. The exclusive rename is still needed, because a file can
  // appear there after this look.
  if (look(destination, occupied, true)) return OrganizeOutcome::Refused;
  if (!rename_exclusive(source, destination)) return OrganizeOutcome::Refused;
  // Failed can mean that the file has already moved: the rename is not undone when the check after
  // it does not pass.
  return moved_as_expected(source, destination, expected) ? OrganizeOutcome::Organized
                                                          : OrganizeOutcome::Failed;
}

}  // namespace organize

}  // namespace kova::files_native
