#include "kova/work_lane/text_lookups.h"

#include <algorithm>

#include "kova/core/text.h"
#include "work_lane_text.h"

namespace kova::work_lane {

std::string owner_label(const ProposalRecord* record) {
  return record != nullptr ? record->proposal_id.to_string() : std::string("owner");
}

std::size_t anchor_line(const std::optional<std::string_view>& query, std::size_t fallback,
                        std::string_view text) {
  if (!query) return fallback;
  const std::vector<std::string> terms = node_host::work_lane_text::search_words(*query);
  if (terms.empty()) return 0;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = core::to_lower(text.substr(start, end - start));
    if (std::ranges::any_of(terms, [&](const std::string& term) {
          return line.find(term) != std::string::npos;
        })) {
      return start;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return 0;
}

}  // namespace kova::work_lane
