// The gesture clips the renderer may play: the manifest compiled into the
// library (every clip with its file's size and SHA-256 and those of the rig
// text inside), the clip map built from it, and the trusted reading of one
// clip file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/character/rig.h"

namespace kova::character {

enum class Presentation : std::uint8_t { Portrait, Vignette };

struct Clip {
  std::string id;
  std::string file;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::uint64_t decoded_bytes = 0;
  std::string decoded_sha256;
  std::uint64_t frames = 0;
  double fps = 0;
  double duration_seconds = 0;
  Presentation presentation = Presentation::Portrait;
  bool speech_compatible = false;
};

struct Manifest {
  std::uint32_t schema = 0;
  std::vector<Clip> clips;
};

using ClipMap = std::map<std::string, Clip, std::less<>>;

// The playable clips of a manifest text: entries whose "file" is the id
// followed by ".kovarig" and whose frames lie in 1..600, the later of two
// with one id winning. Empty when the text does not read or its schema is
// not 2.
ClipMap clip_map(std::string_view manifest);

// The manifest built into the library.
std::string_view builtin_manifest();

// The clip file header: magic, then the decoded length (little-endian).
inline constexpr std::string_view kClipMagic = "KOVAVR01";
inline constexpr std::uint64_t kMaxClipBytes = 8 * 1024 * 1024;
inline constexpr std::uint64_t kMaxDecodedBytes = 64 * 1024 * 1024;

namespace trusted {

// Reads the clip file at `path` and gives its rig only when the file is a
// regular file (not a link) of exactly `bytes` with SHA-256 `sha256`, and
// holds one zstd frame (window at most 2^26) of exactly `decoded_bytes`
// with SHA-256 `decoded_sha256` that reads as a rig. Digests are 64
// lower-case hexadecimal digits.
std::optional<Rig> load(const std::filesystem::path& path, std::uint64_t bytes,
                        std::string_view sha256, std::uint64_t decoded_bytes,
                        std::string_view decoded_sha256);

}  // namespace trusted
}  // namespace kova::character
