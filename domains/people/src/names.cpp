/*
 * Compares a typed name with stored names, word by word. The Query constructor folds and sorts the
 * typed words once; match does the same to each name and tries the tests from closest to loosest;
 * find_names ranks the matches and may cut them to one. Both word lists must be sorted before they
 * are compared, since equality and std::ranges::includes depend on it.
 */
#include "kova/people/names.h"

#include <algorithm>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"

namespace kova::people::names {
namespace {

constexpr char32_t kCombiningBreve = 0x0306;
constexpr std::string_view kI = "и";
constexpr std::string_view kShortI = "й";  // both two bytes long in UTF-8

bool is_combining_accent(char32_t c) noexcept {
  return c >= 0x0300 && c <= 0x036F;
}

// Whether every word of `query` can be given a word of its own in `name`
// that `fits` it. Both lists are short: an augmenting path search.
template <typename Fits>
bool assign_words(const std::vector<std::string>& query, const std::vector<std::string>& name,
                  Fits fits) {
  if (query.size() > name.size()) return false;
  // owner[n] is the index of the query word that holds name word n.
  std::vector<std::size_t> owner(name.size(), query.size());  // query.size(): free
  std::vector<bool> tried(name.size());
  const auto place = [&](const auto& self, std::size_t q) -> bool {
    for (std::size_t n = 0; n < name.size(); ++n) {
      if (tried[n] || !fits(query[q], name[n])) continue;
      // Marked before the recursion, so a search visits each name word at most once and must end.
      tried[n] = true;
      // Takes a free word, or makes its owner move to another. For «ан», «анна» against «анна»,
      // «антонова»: «ан» first takes «анна», then yields it and moves to «антонова», so both fit.
      if (owner[n] == query.size() || self(self, owner[n])) {
        owner[n] = q;
        return true;
      }
    }
    return false;
  };
  for (std::size_t q = 0; q < query.size(); ++q) {
    // Each query word needs a fresh search; stale marks would hide words whose owner could still
    // move.
    std::fill(tried.begin(), tried.end(), false);
    if (!place(place, q)) return false;
  }
  return true;
}

bool is_full_name(Match match) noexcept {
  return match == Match::Exact || match == Match::FullName;
}

}  // namespace

std::vector<std::string> folded_words(std::string_view text) {
  const std::string lower = core::to_lower_without_yo(text);
  std::vector<std::string> words;
  std::string word;
  const auto end_word = [&] {
    // A moved-from string has an unspecified value, hence the clear below before the next word
    // starts.
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  const base::utf8::Scalars scalars(lower);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    const char32_t c = *it;
    // Must come before the letter test: an accent treated as a separator would split the word in
    // two.
    if (is_combining_accent(c)) {
      // «и» with a combining breve is «й» written in two characters; other
      // accents (a stress mark, the diaeresis of a decomposed «ё») go.
      if (c == kCombiningBreve && word.ends_with(kI)) {
        word.replace(word.size() - kI.size(), kI.size(), kShortI);
      }
      continue;
    }
    if (core::is_alphanumeric(c)) {
      word.append(lower, it.offset(), it.length());
    } else {
      end_word();
    }
  }
  // The last word has no separator after it to end it.
  end_word();
  return words;
}

Query::Query(std::string_view typed, Parts parts)
    : typed_(base::unicode::trim(typed)), words_(folded_words(typed)), parts_(parts) {
  std::ranges::sort(words_);
}

std::optional<Match> Query::match(std::string_view name) const {
  if (typed_.empty()) return std::nullopt;
  if (name == typed_) return Match::Exact;
  // Text such as "!!" has no words. An empty list is included in every list, so without this check
  // it would match every name.
  if (words_.empty()) return std::nullopt;
  std::vector<std::string> words = folded_words(name);
  if (words.size() < words_.size()) return std::nullopt;
  std::ranges::sort(words);
  if (words == words_) return Match::FullName;
  // Repeated words count: «анна анна» needs a name with two such words.
  if (std::ranges::includes(words, words_)) return Match::Words;
  if (parts_ == Parts::WordStarts &&
      assign_words(words_, words, [](const std::string& query, const std::string& word) {
        return word.starts_with(query);
      })) {
    return Match::WordStarts;
  }
  return std::nullopt;
}

std::vector<std::size_t> find_names(const Query& query, std::span<const std::string_view> names) {
  std::vector<std::pair<Match, std::size_t>> found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto match = query.match(names[i])) found.emplace_back(*match, i);
  }
  // Ranks by the declaration order of Match, so reordering its enumerators would change the
  // results. Stability keeps equal matches in their given order.
  std::ranges::stable_sort(found, {}, &std::pair<Match, std::size_t>::first);
  // The cut needs a strictly closer first match. With «Анна» stored twice beside «Анна Петрова»,
  // the first two tie and all three stay.
  if (found.size() > 1 && is_full_name(found[0].first) && found[1].first > found[0].first) {
    found.resize(1);
  }
  std::vector<std::size_t> positions;
  positions.reserve(found.size());
  for (const auto& [match, at] : found) positions.push_back(at);
  return positions;
}

}  // namespace kova::people::names
