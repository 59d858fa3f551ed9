/*
 * Brings text to one folded form and turns a query into a full-text MATCH expression. Folding
 * lower-cases the text and writes ё as е; index.cpp applies it to the bodies it stores, and terms
 * applies it to the query, so both sides meet in the same spelling. A query is folded, cut into
 * words, reduced to a few distinct terms, and then joined by match_expression. A change to the
 * folding makes rows already stored disagree with new queries until they are rebuilt.
 */
#include "kova/sql/index/fold.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/sql/index/constants.h"

namespace kova::sql::index {
namespace {

constexpr char32_t kYo = 0x0451;  // ё
constexpr char32_t kYe = 0x0435;  // е

// Only the lower-case ё is replaced, so lower-casing has to come first: Ё (0x0401) becomes ё
// (0x0451), then е (0x0435).
void append_folded(std::string& out, char32_t c) {
  base::utf8::append(out, c == kYo ? kYe : c);
}

// The full lower-case mapping of one character, in the root locale and
// without context, appended with ё replaced.
void append_lower(std::string& out, char32_t c) {
  std::array<char16_t, 2> source{};
  std::int32_t source_length = 1;
  if (c < 0x10000) {
    source[0] = static_cast<char16_t>(c);
  } else {
    // ICU works in UTF-16, so a character above 0xFFFF is split into a surrogate pair. For
    // 0x10400, v is 0x400, which gives 0xD801 and 0xDC00.
    const char32_t v = c - 0x10000;
    source[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    source[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    source_length = 2;
  }
  // Full mappings are at most three characters; twice that in UTF-16 is room.
  std::array<char16_t, 8> lower{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()),
                                           source.data(), source_length, "", &status);
  // When ICU fails, the character is kept as it came, apart from ё, so folding itself has no
  // failure to report.
  if (U_FAILURE(status) || length > static_cast<std::int32_t>(lower.size())) {
    append_folded(out, c);
    return;
  }
  for (std::int32_t i = 0; i < length; ++i) {
    char32_t unit = lower[static_cast<std::size_t>(i)];
    // Joins a surrogate pair back into one character: 0xD801 and 0xDC28 give 0x10000 + 0x400 +
    // 0x28 = 0x10428. The extra increment steps over the low half.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      const char32_t low = lower[static_cast<std::size_t>(++i)];
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_folded(out, unit);
  }
}

}  // namespace

std::string fold_index_text(std::string_view text) {
  std::string out;
  // A first guess only, since folding can lengthen text: İ takes two bytes, its lower-case form i
  // with a combining dot three.
  out.reserve(text.size());
  for (const char32_t c : base::utf8::Scalars(text)) {
    if (c < 0x80) {
      // ASCII letters skip ICU; adding 0x20 turns A (0x41) into a (0x61).
      out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c));
    } else {
      append_lower(out, c);
    }
  }
  return out;
}

namespace fold {

std::vector<std::string> terms(std::string_view query) {
  return terms(query, nullptr);
}

// Works in two passes: the first records the words of the folded query, the second picks terms
// from them. Two are needed because whether short words count depends on a long word that may come
// last.
std::vector<std::string> terms(std::string_view query, WordStem stem) {
  const std::string folded = fold_index_text(query);

  // Offsets count bytes while lengths count characters; a Cyrillic letter is one character but two
  // bytes.
  struct Word {
    std::size_t start;         // byte offset in `folded`
    std::size_t characters;    // length in characters
    std::size_t prefix_bytes;  // byte length of the first kTermLength characters
    std::size_t bytes;         // byte length of the whole word
  };
  std::vector<Word> words;
  bool has_long_word = false;
  std::optional<Word> current;
  // Closes the open word at byte `end`. Without an open word it does nothing, so runs of
  // separators are harmless.
  const auto finish = [&](std::size_t end) {
    if (!current) return;
    // Such a word ended before the scan could set its prefix, so the prefix is the whole word.
    if (current->characters < kTermLength) current->prefix_bytes = end - current->start;
    current->bytes = end - current->start;
    if (current->characters >= kShortestWord) {
      words.push_back(*current);
      has_long_word = has_long_word || current->characters >= kLongWord;
    }
    current.reset();
  };
  const base::utf8::Scalars scalars(folded);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    const char32_t c = *it;
    if (!base::unicode::is_alphabetic(c) && !base::unicode::is_numeric(c)) {
      finish(it.offset());
      continue;
    }
    if (!current) current = Word{it.offset(), 0, 0, 0};
    ++current->characters;
    if (current->characters == kTermLength) {
      current->prefix_bytes = it.offset() + it.length() - current->start;
    }
  }
  // A word that runs to the end of the text has no separator after it to close it.
  finish(folded.size());

  std::vector<std::string> out;
  for (const Word& word : words) {
    // Short words are dropped only beside a long one; a query made of short words alone still
    // gives terms.
    if (has_long_word && word.characters < kLongWord) continue;
    std::string term = folded.substr(word.start, word.prefix_bytes);
    if (stem != nullptr) {
      const std::string_view whole(folded.data() + word.start, word.bytes);
      const std::optional<std::string> stemmed = stem(whole);
      // A stem is used only if the word begins with it, so that the term still occurs in the word
      // as written, and only if it is not too short. Otherwise the plain prefix stands.
      if (stemmed && whole.starts_with(*stemmed) && base::utf8::count(*stemmed) >= kShortestWord) {
        term = base::utf8::first_chars(*stemmed, kTermLength);
      }
    }
    // Compared after shortening, so two words with the same beginning give one term, and the cap
    // below counts distinct terms in query order.
    if (std::find(out.begin(), out.end(), term) != out.end()) continue;
    out.push_back(std::move(term));
    if (out.size() == kMostTerms) break;
  }
  return out;
}

}  // namespace fold

// Quotes each term so that FTS5 reads it as a string and not as an operator or column name, and
// doubles a quote inside it. The terms купил and елку give "купил" OR "елку". No terms give an
// empty string, which text_candidates avoids by returning early.
std::string match_expression(std::span<const std::string> terms) {
  std::string out;
  for (const std::string& term : terms) {
    if (!out.empty()) out += " OR ";
    out += '"';
    for (const char c : term) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace kova::sql::index
