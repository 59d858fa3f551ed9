// Finding saved people by a name the user typed or said.
//
// Russian users type names in lower case, write «е» for «ё» and often give
// only the surname or only the first name, in either order. Names are
// therefore compared word by word, each word folded (lower case, «ё» as
// «е»), in any order; the stored names are never changed:
//
//   names::Query query("семенов", names::Parts::WordStarts);
//   query.match("Пётр Семёнов");              // Match::Words
//   names::find_names(query, saved_names);   // their positions, best first
//
// Pure: no state; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::people::names {

// Whether a word of a query may be the start of a name's word («сем» for
// «Семёнов») or must be the whole word.
enum class Parts : std::uint8_t { WholeWords, WordStarts };

// How a name matches a query, the closest first.
enum class Match : std::uint8_t {
  Exact,       // the name is the trimmed query, byte for byte
  FullName,    // the same words, folded, in any order («семенов петр»)
  Words,       // each word of the query is another word of the name («семенов»)
  WordStarts,  // each word of the query begins another word of the name («сем»)
};

// The words of `text` as names are compared: lower case (full Unicode
// mapping), «ё» read as «е», accents dropped (a combining breve after «и»
// makes «й»), split at every character that is neither a letter nor a
// digit («Анна-Мария» is «анна», «мария»).
[[nodiscard]] std::vector<std::string> folded_words(std::string_view text);

class Query {
 public:
  Query(std::string_view typed, Parts parts);

  // How `name` matches, or none. A query without a word matches only a name
  // that is exactly its text; a blank query matches nothing.
  [[nodiscard]] std::optional<Match> match(std::string_view name) const;

 private:
  std::string typed_;
  std::vector<std::string> words_;  // folded and sorted
  Parts parts_;
};

// The positions in `names` of the names `query` gives: the one whose full
// name it gives when no other matches as closely («Анна» beside «Анна
// Петрова»), else every name that matches, the closest match first, then in
// their given order.
[[nodiscard]] std::vector<std::size_t> find_names(const Query& query,
                                                  std::span<const std::string_view> names);

}  // namespace kova::people::names
