// Pinning down which file an operation means, and moving it only while it
// is still that file.
//
//   FileFingerprint seen = TRY(fingerprint::fingerprint_file("/home/u/a.pdf"));
//   ... later, once the user confirmed ...
//   OrganizeOutcome done = organize::organize_file("/home/u/a.pdf", "/home/u/Docs/a.pdf", seen);
//
// A fingerprint is taken only from a regular file whose path holds no
// symbolic link; paths are byte strings used unchanged (not resolved or
// normalised). The functions keep no state and run on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/contracts/machine.h"

struct stat;

namespace kova::files_native {

// The modification time of `status` in whole milliseconds since 1970; 0 for
// a time before 1970 or nanoseconds outside 0 to 999,999,999.
[[nodiscard]] std::int64_t modified_ms(const struct stat& status) noexcept;

using contracts::machine::FileFingerprint;

enum class FileError : std::uint8_t {
  Unsafe = 0,      // a symbolic link in the path, an ancestor that is no folder, not a regular file
  Unreadable = 1,  // lstat, stat, open or read failed, a NUL byte, a time before 1970
  LimitExceeded = 2,  // over 512 MiB, grew past it while read, or 30 s of reading
};

enum class OrganizeOutcome : std::uint8_t {
  Organized = 0,  // at the destination with the expected fingerprint, gone from the source
  Refused = 1,    // a check before the move or the rename failed; nothing changed
  Failed = 2,     // the source could not be stat-ed, or the moved file could not be verified
};

inline constexpr std::uint64_t kMaxHashedBytes = 536'870'912;

namespace fingerprint {

// Walks from the path itself up through each parent (a relative path ends
// with "."), looking at each without following links: a link anywhere, or
// an ancestor that is no folder, is Unsafe; a failing look is Unreadable,
// except a missing leaf when `allow_missing_leaf` is set.
[[nodiscard]] std::expected<void, FileError> check_path_components(std::string_view path,
                                                                   bool allow_missing_leaf);
// SHA-256 of the content as 64 lower-case hexadecimal digits, read in 64 KiB
// pieces within 512 MiB and 30 s.
[[nodiscard]] std::expected<std::string, FileError> hash_file(std::string_view path);
// The content hash, size and modification milliseconds of a regular file
// reached without a link.
[[nodiscard]] std::expected<FileFingerprint, FileError> fingerprint_file(std::string_view path);

}  // namespace fingerprint

namespace organize {

// Moves `source` to `destination` when the source still has `expected`
// (size and hash equal, modification within 1000 ms) and nothing is at the
// destination; the rename never replaces a file. After the move, the
// destination is checked to hold the expected content and the source to be
// gone.
[[nodiscard]] OrganizeOutcome organize_file(std::string_view source, std::string_view destination,
                                            const FileFingerprint& expected);

}  // namespace organize

}  // namespace kova::files_native
