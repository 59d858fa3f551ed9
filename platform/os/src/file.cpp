/*
 * File operations for content that must survive a crash, each reporting the system's error number.
 * A replacement writes a temporary file, syncs it, renames it over the target and then syncs the
 * folder; in that order a reader of the target sees the old content or the new, not a part.
 * UniqueFd closes the descriptor on early returns. Where cleanup calls follow a failure, the error
 * is saved first, because they may overwrite errno.
 */
#include "kova/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "kova/base/hex.h"
#include "kova/base/random.h"

namespace kova::os {
namespace {

// To be called straight after the failed call, before anything else can change errno.
std::unexpected<OsError> last_error() noexcept {
  return std::unexpected(OsError{errno});
}

}  // namespace

std::string message(OsError error) {
  std::array<char, 256> buffer{};
  // The GNU strerror_r returns the text, which may or may not be in `buffer`.
  return std::string(strerror_r(error.code, buffer.data(), buffer.size()));
}

// Takes over `fd`, which must not be the descriptor already held, since that one is closed first.
// A negative value leaves the object empty.
void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) {
    // POSIX leaves the descriptor's state unspecified after an interrupted
    // close; on Linux it is closed either way, so close is never retried.
    ::close(fd_);
  }
  fd_ = fd;
}

std::expected<void, OsError> write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    // A write may take only part of the bytes: if 3 of 10 are taken, the next round offers the
    // other 7.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // Without this a write that takes nothing would keep the loop going forever.
    if (written == 0) return std::unexpected(OsError{EIO});
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, OsError> sync_file(int fd) noexcept {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

// A rename is an entry in the folder, so it is the folder that must be synced for the new name to
// last.
std::expected<void, OsError> sync_folder(const std::filesystem::path& folder) noexcept {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  return sync_file(fd.get());
}

std::expected<UniqueFd, OsError> create_exclusive(const std::filesystem::path& path,
                                                  mode_t mode) noexcept {
  // O_EXCL fails if the name exists, even as a symbolic link. The mode given here is narrowed by
  // the umask, so fchmod then sets the exact one.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return last_error();
  int changed = 0;
  do {
    changed = ::fchmod(fd.get(), mode);
  } while (changed != 0 && errno == EINTR);
  if (changed != 0) {
    const OsError error{errno};
    fd.reset();
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return fd;
}

std::expected<void, OsError> write_new_file_synced(const std::filesystem::path& path,
                                                   std::string_view content, mode_t mode) noexcept {
  auto fd = create_exclusive(path, mode);
  // Nothing is removed here: the path may hold a file that somebody else made.
  if (!fd) return std::unexpected(fd.error());
  auto written = write_all(fd->get(), content);
  if (written) written = sync_file(fd->get());
  if (!written) {
    fd->reset();
    ::unlink(path.c_str());
    return written;
  }
  return {};
}

std::expected<void, OsError> replace_file(const std::filesystem::path& target,
                                          std::string_view content, mode_t mode) noexcept {
  std::array<std::uint8_t, 8> tag{};
  base::fill_random(tag);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temporary = target;
  // The temporary stays in the target's folder, because rename does not cross file systems. Eight
  // random bytes give 16 hexadecimal digits, so `conf` is written as `.conf.<16 digits>.tmp`.
  temporary.replace_filename("." + target.filename().string() + "." + base::hex_encode(tag) +
                             ".tmp");

  if (auto written = write_new_file_synced(temporary, content, mode); !written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const OsError error{errno};
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  // An error from here means that the target already has its new content, but the rename may not
  // last through a power loss.
  return sync_folder(folder);
}

std::expected<void, OsError> replace_file_through(const std::filesystem::path& target,
                                                  const std::filesystem::path& temporary,
                                                  std::string_view content, TemporaryCreate create,
                                                  mode_t mode, FailedTemporary failed) noexcept {
  // Here the umask does apply to `mode`, and a temporary that already exists and is truncated
  // keeps the mode it had.
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (create == TemporaryCreate::Exclusive ? O_EXCL : O_TRUNC);
  UniqueFd fd(::open(temporary.c_str(), flags, mode));
  if (!fd.valid()) return last_error();
  auto done = write_all(fd.get(), content);
  if (done) done = sync_file(fd.get());
  // release comes first so that the descriptor is not closed a second time by reset or the
  // destructor. A failed close stops the rename.
  if (done && ::close(fd.release()) != 0) done = std::unexpected(OsError{errno});
  if (done && ::rename(temporary.c_str(), target.c_str()) != 0) {
    done = std::unexpected(OsError{errno});
  }
  if (!done) {
    fd.reset();
    if (failed == FailedTemporary::Remove) ::unlink(temporary.c_str());
    return done;
  }
  // The new content is already in place, so a failed folder sync is ignored, unlike in
  // replace_file.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  (void)sync_folder(folder);
  return {};
}

std::expected<std::string, OsError> read_file_limited(const std::filesystem::path& path,
                                                      std::size_t limit) noexcept {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  std::string content;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
    // The limit itself is allowed: with a limit of 10, ten bytes are returned and eleven give
    // EFBIG. The check in each round keeps a huge or endless file from filling memory.
    if (content.size() > limit) return std::unexpected(OsError{EFBIG});
  }
  return content;
}

std::expected<void, OsError> remove_if_exists(const std::filesystem::path& path) noexcept {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

}  // namespace kova::os
