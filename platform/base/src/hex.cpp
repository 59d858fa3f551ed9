/*
 * Writes bytes as lowercase hex, two digits each with the high half first, and reads such text
 * back. Decoding gives nullopt for an odd length or a bad digit, never a partial result.
 */
#include "kova/base/hex.h"

namespace kova::base {
namespace {

int digit_value(char c, HexCase accepted) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Capitals count only under HexCase::Any; otherwise they fall through to -1.
  if (accepted == HexCase::Any && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text, HexCase accepted) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = digit_value(text[2 * i], accepted);
    const int low = digit_value(text[2 * i + 1], accepted);
    // Checked before the shift, since -1 must not be mixed into a byte.
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return out;
}

}  // namespace kova::base
