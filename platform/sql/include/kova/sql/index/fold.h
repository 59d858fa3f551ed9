// Text folding and query terms of the shared index.
//
//   fold_index_text("Ёлка и ЁЛКА")       == "елка и елка"
//   fold::terms("Купил ёлку и игрушки к Новому году") == {"купил", "игруш", "новом"}
//   fold::terms("ключах", russian_stem) == {"ключ"}
//   match_expression({"купил", "игруш"}) == "\"купил\" OR \"игруш\""
//
// Stored bodies and queries are folded the same way, so a search matches
// regardless of case and of ё/е. Terms are plain character strings: whatever
// the user typed (quotes, NEAR, AND, column filters, "*"), the match
// expression only ever holds quoted terms joined by OR.
#pragma once

#include <optional>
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

// The stem of one folded word, or none to keep the word.
using WordStem = std::optional<std::string> (*)(std::string_view word);

// terms(query), but a kept word that `stem` cuts to a stem of at least 3
// characters is searched by its stem, so that the other endings of the word
// match too: «ключах» is searched as "ключ", which «ключи» holds. A stem is
// cut to 5 characters as a word is; a shorter stem ("ед" of «еды»), or one
// that does not begin the word, leaves the word. The search finds all that
// terms(query) finds.
[[nodiscard]] std::vector<std::string> terms(std::string_view query, WordStem stem);

}  // namespace fold

// The FTS5 match expression of `terms`: each term in double quotes (a double
// quote inside doubled), joined by " OR ". Bound as a parameter, never
// written into SQL text.
[[nodiscard]] std::string match_expression(std::span<const std::string> terms);

}  // namespace kova::sql::index
