/*
 * Walks a meeting protocol line by line and collects the trimmed text after the prefix as task
 * titles, in order of first appearance, until kMaxProposedTasks are held.
 */
#include "kova/meetings/task_titles.h"

#include <algorithm>

#include "kova/base/unicode.h"
#include "kova/contracts/text.h"

namespace kova::meetings {

std::vector<std::string> task_titles(std::string_view protocol) {
  constexpr std::string_view kPrefix = "Задача:";
  std::vector<std::string> titles;
  std::size_t start = 0;
  while (start <= protocol.size() && titles.size() < kMaxProposedTasks) {
    std::size_t end = protocol.find('\n', start);
    if (end == std::string_view::npos) end = protocol.size();
    std::string_view line = protocol.substr(start, end - start);
    if (end < protocol.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kPrefix)) {
      const std::string_view title = base::unicode::trim(line.substr(kPrefix.size()));
      if (contracts::is_canonical_task_title(title) &&
          std::find(titles.begin(), titles.end(), title) == titles.end()) {
        titles.emplace_back(title);
      }
    }
    // Without a further newline, end equals size(), so start becomes size() + 1 and the loop
    // stops.
    start = end + 1;
  }
  return titles;
}

}  // namespace kova::meetings
