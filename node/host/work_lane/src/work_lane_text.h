// The small text rules of the work lane: the items the model named by
// number, the goal text's list items quoted, the search words of a code
// context query and a repository path as it is shown.
//
//   auto texts = work_lane_text::item_texts(indexes, items);   // none: an index out of range
//   std::vector<std::string> words = work_lane_text::search_words("Как работает UI");
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::node_host::work_lane_text {

// The texts of the items at `indexes`, in their order, duplicates kept;
// none when any index lies outside `items` (the model named an item that
// is not there, so none of its answer is read).
[[nodiscard]] std::optional<std::vector<std::string>> item_texts(
    std::span<const std::uint16_t> indexes, std::span<const std::string> items);

// The items at `indexes`, in their order, whose text is also a candidate's;
// indexes outside `items` and items no candidate holds are skipped.
[[nodiscard]] std::vector<const std::string*> candidate_items(
    std::span<const std::uint16_t> indexes, std::span<const std::string> items,
    std::span<const std::string> candidates);

// Each item in «», its control characters escaped: \t, \n, \r, or
// \u{hex} for the others (U+0000..U+001F, U+007F..U+009F).
[[nodiscard]] std::vector<std::string> quoted_items(std::span<const std::string> items);

// The first three words of `text` of at least 3 bytes, lower-cased. A word
// is a run of letters, digits and "_".
[[nodiscard]] std::vector<std::string> search_words(std::string_view text);

// `relative` with every "\" written as "/".
[[nodiscard]] std::string display_path(std::string_view relative);

}  // namespace kova::node_host::work_lane_text
