// Finding the user's files by name below a folder they chose, within fixed
// bounds: folders at most 10 levels below the root are read, at most 20,000
// entries are counted and at most 50 matches kept.
//
//   auto found = search_filesystem("~/Документы", "отчёт");   // Refused, or:
//   for (const FileMatch& match : found->matches) show(match.path, match.size);
//
// The query is trimmed and lower-cased (Unicode, so Cyrillic names match in
// any case) and looked for in file names only, never in folder names. The
// walk follows no symbolic link: links met are counted in `skipped`, as are
// entries and folders that cannot be read, and none of those ends the
// search. Matches come in the walk's order, unsorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kova/node_host/create_task.h"

namespace kova::place_file_move {

using node_host::JobError;

inline constexpr std::size_t kMaxSearchMatches = 50;
inline constexpr std::uint64_t kMaxSearchEntries = 20'000;
inline constexpr std::uint32_t kMaxSearchDepth = 10;
inline constexpr std::size_t kMaxSearchQueryChars = 128;

struct FileMatch {
  std::string path;  // under the root as the request wrote it; invalid UTF-8 replaced
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;  // since 1970; 0 before it
  friend bool operator==(const FileMatch&, const FileMatch&) = default;
};

struct FileSearchResult {
  std::vector<FileMatch> matches;  // at most 50
  std::uint64_t skipped = 0;       // unreadable entries and folders, and links met
  std::uint64_t visited = 0;       // entries counted, at most 20,000 (the last not looked at)
  bool truncated = false;          // a bound stopped the walk before it saw everything
  friend bool operator==(const FileSearchResult&, const FileSearchResult&) = default;
};

// Refused for a query blank or over 128 characters once trimmed, and for a
// root that is not a folder (a link to one included) or cannot be resolved.
[[nodiscard]] std::expected<FileSearchResult, JobError> search_filesystem(std::string_view root,
                                                                          std::string_view query);

}  // namespace kova::place_file_move
