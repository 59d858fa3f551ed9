// Read-only workspace tools of the built-in agent and the bound on its
// conversation. Each observation is a compact JSON text with its keys in
// alphabetical order; none means the tool refused ({"refused":true} for the
// model).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/code_queue.h"

namespace kova::os::agent {

inline constexpr std::size_t kSearchTextMaxBytes = 256;
inline constexpr std::size_t kSearchMaxEntries = 4096;
inline constexpr std::size_t kSearchMaxMatches = 64;
inline constexpr std::size_t kConversationMaxBytes = 131'072;
inline constexpr std::size_t kConversationMaxMessages = 65;

// {"content":...,"path":...,"sha256":...} of an allowed UTF-8 file of at
// most 65,536 bytes.
[[nodiscard]] std::optional<std::string> read_observation(const std::filesystem::path& root,
                                                          std::string_view path);

// {"matches":[{"line":n,"path":...},...],"truncated":bool}: the lines of
// allowed UTF-8 files holding `text` (1 to 256 bytes), walking depth first
// through at most 4,096 entries and stopping at 64 matches.
[[nodiscard]] std::optional<std::string> search_workspace(const std::filesystem::path& root,
                                                          std::string_view text);

// Keeps the goal message and drops the oldest exchange after it while the
// contents exceed 131,072 bytes (and more than three messages remain) or
// more than 65 messages remain.
void trim_conversation(std::vector<contracts::coding::Message>& messages);

}  // namespace kova::os::agent
