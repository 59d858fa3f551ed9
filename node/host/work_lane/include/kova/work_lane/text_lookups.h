// The work lane's two text lookups: who a correction answers, and where in
// a file an excerpt for a query begins.
//
//   std::string owner = owner_label(record);          // "owner" without one
//   std::size_t start = anchor_line("parser state", 0, file_text);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kova/work_lane/controller.h"

namespace kova::work_lane {

// The proposal a correction answers, as canonical text, or "owner" when it
// answers none.
[[nodiscard]] std::string owner_label(const ProposalRecord* record);

// The byte offset of the first line of `text` that holds one of the first
// three words of `query` (of at least 3 bytes, compared lower-cased as
// substrings); 0 when none does or the query has no such word; `fallback`
// unchanged without a query.
[[nodiscard]] std::size_t anchor_line(const std::optional<std::string_view>& query,
                                      std::size_t fallback, std::string_view text);

}  // namespace kova::work_lane
