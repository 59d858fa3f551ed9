// Small operations of the node host that several larger parts call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kova::node_host {

// `text` with every white-space character (Unicode White_Space) and every
// control character (U+0000..U+001F, U+007F..U+009F) replaced by one space;
// nothing is collapsed or trimmed. Bytes that are not well-formed UTF-8 are
// kept as they are. Used on text that is about to be spoken.
[[nodiscard]] std::string flatten_control_whitespace(std::string_view text);

// Sixteen digits, the digit for 0 first.
using HexAlphabet = std::array<char, 16>;
inline constexpr HexAlphabet kLowerHexAlphabet = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// Two characters of `alphabet` per byte, the high nibble first.
[[nodiscard]] std::string hex_with_alphabet(std::span<const std::uint8_t> bytes,
                                            const HexAlphabet& alphabet);

}  // namespace kova::node_host
