// Hexadecimal text of byte strings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::base {

enum class HexCase {
  Lower,  // only 0-9 and a-f are digits
  Any,    // A-F accepted as well
};

// Two lower-case hexadecimal digits per byte, first byte first.
[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);

// The bytes of an even-length hexadecimal text; none for any other text.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> hex_decode(
    std::string_view text, HexCase accepted = HexCase::Lower);

// As hex_decode, for a text of exactly 2 * N digits.
template <std::size_t N>
[[nodiscard]] std::optional<std::array<std::uint8_t, N>> hex_decode_fixed(
    std::string_view text, HexCase accepted = HexCase::Lower) {
  if (text.size() != 2 * N) return std::nullopt;
  auto bytes = hex_decode(text, accepted);
  if (!bytes) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = (*bytes)[i];
  return out;
}

}  // namespace kova::base
