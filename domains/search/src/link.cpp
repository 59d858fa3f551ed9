/*
 * Percent-encodes the trimmed query byte by byte and leaves the final verdict on the address to
 * WebLink::try_new.
 */
#include "kova/search/link.h"

#include <string>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::search::link {

std::optional<contracts::web_context::WebLink> web_search_link(std::string_view query,
                                                               std::string_view engine_host) {
  const std::string_view trimmed = base::unicode::trim(query);
  // The limit counts characters, not bytes: 300 Cyrillic letters take 600 bytes and still pass.
  if (trimmed.empty() || base::utf8::count_up_to(trimmed, kMaxQueryChars) > kMaxQueryChars) {
    return std::nullopt;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "https://" + std::string(engine_host) + "/?q=";
  for (const char c : trimmed) {
    // Where char is signed, 0xD0 would be negative and its shift would index outside kHex. As an
    // unsigned byte it gives digits 13 and 0, so "%D0".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      text += c;
    } else if (c == ' ') {
      text += '+';
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  auto link = contracts::web_context::WebLink::try_new(std::move(text));
  if (!link) return std::nullopt;
  return std::move(*link);
}

}  // namespace kova::search::link
