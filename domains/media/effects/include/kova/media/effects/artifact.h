// Artifact files of the media lanes: the durable writer, the bounded reader,
// the digest and the pruning of an artifact folder.
//
//   auto written = write_artifact(folder, folder / (id + ".png"), bytes, kMaxImageBytes,
//                                 "image", "png");   // kind file "<id>.kind" before the rename
//   if (!written) ...   // written.error().code() == "image.artifact.readback", ...
//
// A file is written to "<name>.<pid>.tmp" beside its target, synced, renamed
// over the target (the folder synced after the rename) and read back byte
// for byte. The digest of a stored artifact is SHA-256 over its format word
// ("png", "jpg", "webp", "mp4"), one zero byte and the file's bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/sha.h"
#include "kova/os/file.h"

namespace kova::media::effects {

struct ArtifactError {
  enum class Kind : std::uint8_t {
    Invalid,   // "<word>.artifact.invalid": no bytes or too many; not a regular file
    Dir,       // "<word>.artifact.dir": a folder or target that is not absolute
    Size,      // "<word>.artifact.size": read back empty or over the limit
    Readback,  // "<word>.artifact.readback": the stored bytes differ
    Io,        // the system call's error
  };
  Kind kind = Kind::Io;
  std::string_view word;  // "image" or "video"
  os::OsError os{};       // Io only

  [[nodiscard]] std::string code() const;
  friend bool operator==(const ArtifactError&, const ArtifactError&) = default;
};

// The bytes of a regular file holding 1 to `limit` bytes (at most limit + 1
// are read).
[[nodiscard]] std::expected<std::string, ArtifactError> read_bounded(
    const std::filesystem::path& path, std::size_t limit, std::string_view word = "image");

// Creates or truncates `path`, writes `text` and syncs it.
[[nodiscard]] std::expected<void, ArtifactError> write_kind_file(const std::filesystem::path& path,
                                                                 std::string_view text);

// "<target>.<pid>.tmp"; a target without an extension takes "bin".
[[nodiscard]] std::filesystem::path temporary_path(const std::filesystem::path& target);

// Writes `bytes` (1 to `limit`) durably to `target` in `folder`, creating
// the folder with its parents. With a kind text the kind file (the target's
// stem and ".kind") is written before the rename.
[[nodiscard]] std::expected<void, ArtifactError> write_artifact(
    const std::filesystem::path& folder, const std::filesystem::path& target,
    std::string_view bytes, std::size_t limit, std::string_view word,
    std::optional<std::string_view> kind_text = std::nullopt);

[[nodiscard]] base::Sha256Digest artifact_digest(std::string_view format_word,
                                                 std::string_view bytes);

inline constexpr std::size_t kKeptGroups = 50;
inline constexpr std::chrono::seconds kPruneAge{2'592'000};  // 30 days

// Groups the folder's regular files by the part of their name before the
// first "."; the 50 groups with the newest files stay whole, in the others
// every file modified more than 30 days before `now` is removed. Failures
// are ignored.
void prune_artifacts(const std::filesystem::path& folder,
                     std::chrono::system_clock::time_point now);

// The artifact folders of the data folder, each pruned once per process.
enum class ArtifactFolder : std::uint8_t { Images, Videos };

// Prunes `path` the first time this process asks for `folder` (an atomic
// flag per folder, so concurrent builders of a lane prune it once); true
// when this call pruned.
bool prune_artifacts_once(ArtifactFolder folder, const std::filesystem::path& path,
                          std::chrono::system_clock::time_point now);

}  // namespace kova::media::effects
