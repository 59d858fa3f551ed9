#include "kova/node_host/host_ops.h"

#include <array>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::node_host {

std::string flatten_control_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, pos);
    const bool flatten = decoded.valid && (base::unicode::is_white_space(decoded.scalar) ||
                                           base::unicode::is_control(decoded.scalar));
    if (flatten) {
      out += ' ';
    } else {
      out.append(text.substr(pos, decoded.length));
    }
    pos += decoded.length;
  }
  return out;
}

std::string hex_with_alphabet(std::span<const std::uint8_t> bytes, const HexAlphabet& alphabet) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += alphabet[byte >> 4];
    out += alphabet[byte & 0xF];
  }
  return out;
}

}  // namespace kova::node_host
