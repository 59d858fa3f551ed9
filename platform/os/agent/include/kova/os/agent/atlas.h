// The workspace map that the atlas tool makes for the built-in agent, kept
// only when every source excerpt it quotes is what the workspace holds.
//
//   auto observation = agent::atlas_observation(root, digest, tool_output);
//   // {"adapter_version":1,"artifact_sha256":"…","observation":{…},"snapshot":"…"}
#pragma once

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

}  // namespace kova::os::agent
