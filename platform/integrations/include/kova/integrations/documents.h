// The text of one document held in memory: plain text and source files,
// HTML pages, PDF files, Office Open XML word-processing documents,
// spreadsheets and presentations, and OpenDocument files.
//
//   auto text = documents::extract(bytes, "docx");
//   if (!text) return;  // Unsupported, TooLarge or Unreadable
//   index(text->text, text->truncated);
//
// The kind comes from the extension alone (any letter case). Every limit is
// checked before the bytes it guards are allocated or parsed: 8 MiB of
// input, 4096 archive entries, 8 MiB declared and read per member (and
// declared in all), 8 MiB decoded from a PDF's streams together (through
// every filter that the text extractor would decode them with). The text
// is at most 65536 bytes, cut on a character boundary; a failure is one
// error, never a partial text. Nothing is kept between calls.
//
// This reads in the calling process. A document from outside is read
// through outside::document_text (kova/integrations/outside_reader.h),
// which runs this in the reader program within a memory and time budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "kova/integrations/web.h"

namespace kova::integrations::documents {

using web::DocumentText;

enum class DocumentError : std::uint8_t {
  Unsupported,  // the extension names no kind that is read
  TooLarge,     // a size limit was passed
  Unreadable,   // not a valid document of its kind
};

inline constexpr std::size_t kInputLimit = 8388608;
inline constexpr std::size_t kEntryLimit = 4096;
inline constexpr std::size_t kMemberLimit = 8388608;
inline constexpr std::size_t kInflateLimit = 8388608;
inline constexpr std::size_t kTextLimit = 65536;

// The text of `bytes` read as the kind that `extension` (without the dot)
// names.
[[nodiscard]] std::expected<DocumentText, DocumentError> extract(std::string_view bytes,
                                                                 std::string_view extension);

}  // namespace kova::integrations::documents
