// A media file on the local disk, named by its absolute path and pinned by
// its fingerprint. Social payloads carry one; content jobs and artifacts
// list them.
#pragma once

#include <cstdint>

#include "kova/contracts/machine.h"

namespace kova::contracts::content {

inline constexpr std::uint64_t kMaxMediaFileBytes = 536'870'912;  // 512 MiB

struct MediaFile {
  machine::FilePath path;
  machine::FileFingerprint fingerprint;

  // The fingerprint test: a size of 1 to 512 MiB and a content hash of
  // exactly 64 lower-case hexadecimal digits. The path was checked when read.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const MediaFile&, const MediaFile&) = default;
};

// The fingerprint test of MediaFile::valid, for files known only by fingerprint.
[[nodiscard]] bool valid_fingerprint(const machine::FileFingerprint& fingerprint) noexcept;

}  // namespace kova::contracts::content
