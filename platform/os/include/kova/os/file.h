// Descriptors and durable file writes.
//
// A state file is replaced whole, so a reader sees either the old or the new
// content and a crash leaves one of them on disk:
//   write a temporary file in the same folder, fsync it, rename it over the
//   target, fsync the folder (which makes the rename itself durable).
//
//   if (auto done = kova::os::replace_file(dir / "voice-cloud.json", text); !done) {
//     report(kova::os::message(done.error()));
//   }
//
// Every descriptor opened here is close-on-exec, so a child process never
// inherits a lock or a private file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kova::os {

// An errno value from a failed system call.
struct OsError {
  int code = 0;
  friend bool operator==(const OsError&, const OsError&) = default;
};

// The system's text for the error.
[[nodiscard]] std::string message(OsError error);

// An owned file descriptor; closed when the owner goes.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  [[nodiscard]] int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (if any) and holds `fd` instead.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, retrying short writes and interruptions. A write
// that makes no progress fails with EIO.
[[nodiscard]] std::expected<void, OsError> write_all(int fd, std::string_view bytes) noexcept;

// Forces the file's data and metadata to stable storage (retrying on EINTR).
[[nodiscard]] std::expected<void, OsError> sync_file(int fd) noexcept;

// Forces a folder's entries (creations, renames, removals) to stable storage.
[[nodiscard]] std::expected<void, OsError> sync_folder(
    const std::filesystem::path& folder) noexcept;

// Creates `path` exclusively (it must not exist) for writing, with creation
// mode 0666 before the process mask, then sets its mode to `mode`.
[[nodiscard]] std::expected<UniqueFd, OsError> create_exclusive(const std::filesystem::path& path,
                                                                mode_t mode) noexcept;

// Creates `path` exclusively with `mode`, writes `content` and syncs it. On
// failure the partly written file is removed.
[[nodiscard]] std::expected<void, OsError> write_new_file_synced(const std::filesystem::path& path,
                                                                 std::string_view content,
                                                                 mode_t mode) noexcept;

// Replaces `target` whole with `content` (mode `mode`): temporary file
// "." + name + "." + random hex + ".tmp" in the same folder, fsync, rename,
// fsync of the folder. On failure the temporary file is removed and the old
// target, if any, is untouched.
[[nodiscard]] std::expected<void, OsError> replace_file(const std::filesystem::path& target,
                                                        std::string_view content,
                                                        mode_t mode = 0600) noexcept;

// How replace_file_through creates its temporary file.
enum class TemporaryCreate : std::uint8_t {
  Exclusive,  // the name must not exist (two writers never share one file)
  Truncate,   // an earlier file of that name is truncated and reused
};

// What a failed replace_file_through does with the temporary file it made.
enum class FailedTemporary : std::uint8_t { Remove, Keep };

// Replaces `target` whole through a temporary file of the caller's naming in
// the same folder: `temporary` is created (as `create` says) with creation
// mode `mode` before the process mask, written, fsynced, closed and renamed
// over `target`; then the folder is fsynced. Once the rename is done the new
// content is in force, so a failing folder sync is not reported. On failure
// a temporary file this call created is removed (or kept, as `failed`
// says) and the old target, if any, is untouched.
[[nodiscard]] std::expected<void, OsError> replace_file_through(
    const std::filesystem::path& target, const std::filesystem::path& temporary,
    std::string_view content, TemporaryCreate create, mode_t mode = 0666,
    FailedTemporary failed = FailedTemporary::Remove) noexcept;

// Reads a whole file of at most `limit` bytes; a longer file fails with EFBIG.
[[nodiscard]] std::expected<std::string, OsError> read_file_limited(
    const std::filesystem::path& path, std::size_t limit) noexcept;

// Removes a file; a file that does not exist counts as removed.
[[nodiscard]] std::expected<void, OsError> remove_if_exists(
    const std::filesystem::path& path) noexcept;

}  // namespace kova::os
