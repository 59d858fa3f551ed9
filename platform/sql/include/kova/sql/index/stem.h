// The Russian word stems a search asks for, from Snowball's stemmer
// (libstemmer), which is loaded on the first stem asked for, not at start.
//
//   russian_stem("ключах");   // "ключ"
//   russian_stem("куртке");   // "куртк"
//
// Safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::sql::index {

// The stem of one lower-case word (UTF-8) by Snowball's Russian algorithm;
// none when the library is not installed or does not load, or for a word of
// more than 64 bytes. A word in another script comes back unchanged.
[[nodiscard]] std::optional<std::string> russian_stem(std::string_view word);

}  // namespace kova::sql::index
