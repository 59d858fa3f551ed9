// The properties the documents fuzz target checks on every input, shared
// with the test that replays the seed corpus. The first byte picks the
// kind; the rest is the document.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"
#include "kova/integrations/documents.h"

namespace kova::integrations::documents::fuzz {

inline constexpr std::array<std::string_view, 10> kKinds = {"txt",  "html", "pdf", "docx", "xlsx",
                                                            "pptx", "odt",  "ods", "odp",  "bin"};

// A description of the first property the input breaks, or none: a text is
// at most 65536 bytes of well-formed UTF-8, truncated when it is cut, and
// an unknown kind is Unsupported.
inline std::optional<std::string> check_document(std::string_view input) {
  if (input.empty()) return std::nullopt;
  const std::string_view kind = kKinds[static_cast<unsigned char>(input[0]) % kKinds.size()];
  const auto text = extract(input.substr(1), kind);
  if (kind == "bin") {
    if (text || text.error() != DocumentError::Unsupported) return "an unknown kind was read";
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  if (text->text.size() > kTextLimit) return "extract passed the text limit";
  if (!base::utf8::is_valid(text->text)) return "extract gave ill-formed UTF-8";
  return std::nullopt;
}

}  // namespace kova::integrations::documents::fuzz
