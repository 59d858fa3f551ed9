// Fuzzy matching of spoken or typed names against known names (installed
// applications, documents and the like).
//
// Speech recognition gives Russian text while the known names are often
// Latin; users also inflect names, double letters and wrap the name in a
// longer phrase ("открой телеграмм"). Names are therefore compared in a
// normalized Latin-and-digit form, and failing that by their consonant
// outline:
//
//   normalize_name("Телеграм")  == "telegram"
//   skeleton("telegram")        == "tlgrm"
//   match_name("открой телеграмм", {"Telegram", "Safari"}) -> "Telegram"
//
// Pure: no state; safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kova::core {

// `text` reduced to "a".."z" and "0".."9": lower-cased with the full Unicode
// mapping, Cyrillic letters transliterated ("ж" -> "zh", "щ", "ъ", "ь" and
// "ѐ" -> nothing), other letters, spaces, punctuation and symbols dropped.
// Never fails; the result may be empty.
[[nodiscard]] std::string normalize_name(std::string_view text);

// The consonant outline of a normalized name: "ch" becomes "h", "c" becomes
// "k", the vowels "aeiouy" are dropped and a character equal to the one
// written just before it is dropped. May be empty.
[[nodiscard]] std::string skeleton(std::string_view normalized);

// The candidate `query` refers to, or null. A candidate matches when its
// normalized form equals the query's (best), is contained in the query's, or
// its non-empty skeleton is contained in the query's skeleton (weakest);
// among equally good matches the longer normalized form wins, then the
// earlier candidate. Queries and candidates that normalize to fewer than 3
// characters never match. The result points into `candidates`.
[[nodiscard]] const std::string* match_name(std::string_view query,
                                            std::span<const std::string> candidates);

}  // namespace kova::core
