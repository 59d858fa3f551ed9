// The workspace map that the atlas tool makes for the built-in agent, kept
// only when every source excerpt it quotes is what the workspace holds.
//
//   auto observation = agent::atlas_observation(root, digest, tool_output);
//   // {"adapter_version":1,"artifact_sha256":"…","observation":{…},"snapshot":"…"}
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os::agent {

inline constexpr std::size_t kAtlasMaxDefinitions = 128;
inline constexpr std::size_t kAtlasSnapshotMaxBytes = 128;
inline constexpr std::uint64_t kAtlasMaxLine = 1'000'000;

// The observation text of the tool's output, or nothing when the output is
// malformed or a single quoted definition differs from its file: each
// definition's lines [first, last] (1 <= first <= last <= 1,000,000; lines
// past the end of the file missing) of the file at "path" inside `root`,
// joined by "\n", equal its "source" with its trailing line feeds removed and
// CRLF read as LF.
[[nodiscard]] std::optional<std::string> atlas_observation(const std::filesystem::path& root,
                                                           std::string_view artifact_sha256,
                                                           std::string_view tool_output);

inline constexpr std::uint64_t kAtlasFileMaxBytes = 67'108'864;
inline constexpr std::size_t kAtlasQueryMaxBytes = 1024;
inline constexpr std::size_t kAtlasCapsuleMaxBytes = 24'002;
inline constexpr std::chrono::seconds kAtlasCapsuleLimit{20};

// A repository's atlas file (<repository>/.kova/atlas.json, at most 64 MiB,
// reached without a link) and the SHA-256 of its bytes in lower-case hex.
struct AtlasSnapshot {
  std::filesystem::path path;
  std::string digest;
};

[[nodiscard]] std::optional<AtlasSnapshot> read_atlas_snapshot(
    const std::filesystem::path& repository);

// The observation of the atlas program's capsule about `query`
// ("atlas capsule <file> <root> <query> 24000" in `root`, at most 20 s and
// 24,002 bytes), only while the repository's atlas file is exactly the
// `selected` snapshot, before and after the run; nothing otherwise.
[[nodiscard]] std::optional<std::string> atlas_context(const std::filesystem::path& repository,
                                                       const std::filesystem::path& root,
                                                       std::string_view selected,
                                                       std::string_view query);

namespace owned::atlas {

// The digest of the repository's current atlas snapshot, or nothing.
[[nodiscard]] std::optional<std::string> binding(const std::filesystem::path& repository);

}  // namespace owned::atlas
}  // namespace kova::os::agent
