/*
 * Turns bytes into padded base64 text and back. Encoding takes three bytes at a time into a 24-bit
 * group and writes four symbols, then pads a rest of one or two bytes. Decoding rebuilds the same
 * groups through a lookup table and gives nullopt for text the encoder could not have written, so
 * each byte string has exactly one accepted spelling.
 */
#include "kova/base/base64.h"

#include <array>

namespace kova::base {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol values by byte; -1 for every byte outside the alphabet ("="
// included: padding is handled apart).
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

int value_of(char c) noexcept {
  return kValues[static_cast<unsigned char>(c)];
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte fills 8 of the 12 bits in two symbols, and the low four stay zero: 0x66 gives 25 and
  // 32, "Zg==".
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only the last two characters count as padding; an "=" anywhere else reaches value_of, gets -1
  // and is refused.
  if (!text.empty() && text.back() == '=') {
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 - padding);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t symbols = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int v = 0;
      if (k < symbols) {
        v = value_of(text[i + k]);
        if (v < 0) return std::nullopt;
      }
      // Padding places shift in zeros, so the group is 24 bits wide whatever the number of
      // symbols.
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (symbols == 2) {
      // "Zh==" holds 25 and 33: the byte is 0x66 as in "Zg==", but bit 12 remains set, so it is
      // refused.
      if ((group & 0xFFFF) != 0) return std::nullopt;  // unused bits set
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (symbols == 3) {
      if ((group & 0xFF) != 0) return std::nullopt;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace kova::base
