#pragma once

// The PDF reader's decompression guard: before the PDF text extractor sees a
// file, every stream in it is decoded through the filters its dictionary
// names, as the extractor would decode it (Flate, LZW, RunLength,
// ASCIIHex, ASCII85, in any chain), counting what comes out and keeping
// only the stage at hand; a file whose streams decode to more than the
// budget together is refused before the extractor starts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kova::integrations::documents::pdf {

// Whether the streams of `bytes` decode to at most `budget` bytes together.
[[nodiscard]] bool within_budget(std::string_view bytes, std::size_t budget);

// One filter's output for `data`, cut after `cap` + 1 bytes; what it
// decoded before the data went wrong when it does. Exposed for the tests.
enum class Filter : std::uint8_t { Flate, Lzw, RunLength, AsciiHex, Ascii85 };
[[nodiscard]] std::string decode(Filter filter, std::string_view data, std::size_t cap,
                                 bool early_change = true);

}  // namespace kova::integrations::documents::pdf
