// Text folding and query terms of the shared index.
//
//   fold_index_text("Ёлка и ЁЛКА")       == "елка и елка"
//   fold::terms("Купил ёлку и игрушки к Новому году") == {"купил", "игруш", "новом"}
//   match_expression({"купил", "игруш"}) == "\"купил\" OR \"игруш\""
//
// Stored bodies and queries are folded the same way, so a search matches
// regardless of case and of ё/е. Terms are plain character strings: whatever
// the user typed (quotes, NEAR, AND, column filters, "*"), the match
// expression only ever holds quoted terms joined by OR.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::sql::index {

// Each character replaced by its full Unicode lower-case mapping, taken one
// character at a time (root locale, no context: a capital sigma is always σ,
// "İ" becomes "i" followed by U+0307), and every resulting "ё" by "е".
// Nothing else changes: no trimming, no removal of punctuation or marks, no
// normalisation. Ill-formed UTF-8 sequences become U+FFFD.
[[nodiscard]] std::string fold_index_text(std::string_view text);

namespace fold {

// The query terms of `query`: the folded text is split into words (maximal
// runs of Unicode alphabetic or numeric characters); words shorter than 3
// characters go, and so do words of 3 or 4 when a word of 5 or more exists;
// each word is cut to its first 5 characters; duplicates go; at most 16 in
// the order of the words.
[[nodiscard]] std::vector<std::string> terms(std::string_view query);

}  // namespace fold

// The FTS5 match expression of `terms`: each term in double quotes (a double
// quote inside doubled), joined by " OR ". Bound as a parameter, never
// written into SQL text.
[[nodiscard]] std::string match_expression(std::span<const std::string> terms);

}  // namespace kova::sql::index
