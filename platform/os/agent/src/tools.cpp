/*
 * Gives an agent read access to a workspace as JSON text and keeps its conversation within limits.
 * A single read and a search both send paths through resolve_workspace_path and contents through a
 * bounded read and a UTF-8 check. A refused file makes the single read return nothing, while the
 * search skips it and goes on. trim_conversation stands apart and edits the message list in place.
 */
#include "kova/os/agent/tools.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "kova/os/agent/workspace.h"

namespace kova::os::agent {
namespace {

using json::JsonValue;

// The allowed path of a directory entry relative to the root, or none.
std::optional<std::string> allowed_relative(const std::filesystem::path& root,
                                            const std::filesystem::path& full) {
  const std::string prefix = root.string();
  const std::string text = full.string();
  // The extra one stands for the slash: with root "/w", "/w/src/a" is cut at 3 and gives "src/a".
  if (!text.starts_with(prefix) || text.size() <= prefix.size() + 1) return std::nullopt;
  std::string relative = base::utf8::to_valid(std::string_view(text).substr(prefix.size() + 1));
  std::ranges::replace(relative, '\\', '/');
  // The search thus obeys the same rules as a direct read, and a denied folder or a link is never
  // descended into.
  if (!resolve_workspace_path(root, relative, false)) return std::nullopt;
  return relative;
}

}  // namespace

std::optional<std::string> read_observation(const std::filesystem::path& root,
                                            std::string_view path) {
  const auto resolved = resolve_workspace_path(root, path, false);
  if (!resolved) return std::nullopt;
  auto bytes = read_regular_file_bounded(*resolved);
  if (!bytes || !base::utf8::is_valid(*bytes)) return std::nullopt;
  // Taken before the bytes are moved into the JSON value below.
  std::string digest = sha256_hex(*bytes);
  return json::to_json_text(JsonValue::object({{"content", JsonValue::string(*std::move(bytes))},
                                               {"path", JsonValue::string(std::string(path))},
                                               {"sha256", JsonValue::string(std::move(digest))}}));
}

std::optional<std::string> search_workspace(const std::filesystem::path& root,
                                            std::string_view text) {
  // An empty text would match every line.
  if (text.empty() || text.size() > kSearchTextMaxBytes) return std::nullopt;
  JsonValue::Array matches;
  std::size_t seen = 0;
  bool truncated = false;
  // Folders still to visit; the one pushed last is searched next.
  std::vector<std::filesystem::path> stack = {root};
  while (!stack.empty() && !truncated) {
    const std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened fails the whole search.
    if (dir == nullptr) return std::nullopt;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (seen >= kSearchMaxEntries || matches.size() >= kSearchMaxMatches) {
        truncated = true;
        break;
      }
      // Denied and unreadable entries count as well, because this limit bounds the work and not
      // the results.
      ++seen;
      const std::filesystem::path full = folder / std::string(name);
      const auto relative = allowed_relative(root, full);
      if (!relative) continue;
      struct stat info {};
      if (::lstat(full.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        stack.push_back(full);
        continue;
      }
      const auto bytes = read_regular_file_bounded(full);
      if (!bytes || !base::utf8::is_valid(*bytes)) continue;
      std::uint64_t line_number = 0;
      std::size_t start = 0;
      while (start <= bytes->size() && matches.size() < kSearchMaxMatches) {
        const std::size_t end = bytes->find('\n', start);
        std::string_view line = std::string_view(*bytes).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        // Only a carriage return before a newline is part of the line ending; one at the very end
        // of the file stays.
        if (end != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
        ++line_number;
        // A line is reported once, however often the text occurs in it.
        if (line.find(text) != std::string_view::npos) {
          matches.push_back(JsonValue::object({{"line", JsonValue::u64(line_number)},
                                               {"path", JsonValue::string(*relative)}}));
        }
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    ::closedir(dir);
  }
  return json::to_json_text(JsonValue::object(
      {{"matches", JsonValue::array(std::move(matches))}, {"truncated", JsonValue::boolean(truncated)}}));
}

void trim_conversation(std::vector<contracts::coding::Message>& messages) {
  const auto total = [&] {
    std::size_t bytes = 0;
    for (const auto& message : messages) bytes += message.content.size();
    return bytes;
  };
  for (;;) {
    const std::size_t bytes = total();
    // More than three messages are required, so the size rule never leaves fewer than two. Five
    // oversized messages shrink to three and stay there, even if still too big.
    const bool too_big = bytes > kConversationMaxBytes && messages.size() > 3;
    const bool too_many = bytes <= kConversationMaxBytes && messages.size() > kConversationMaxMessages;
    if (!too_big && !too_many) return;
    // Drops the two oldest messages after the first, which is always kept.
    messages.erase(messages.begin() + 1, messages.begin() + 3);
  }
}

}  // namespace kova::os::agent
