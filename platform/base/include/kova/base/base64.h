// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" padding.
//
//   std::string text = kova::base::base64_encode(bytes);    // always padded
//   auto back = kova::base::base64_decode(text);             // strict
//
// Decoding is strict: the length is a multiple of four, the padding is
// present and canonical, the unused low bits of the last symbol are zero,
// and no other character (white space and line breaks included) is taken.
// Every text therefore has exactly one decoding and every byte string
// exactly one encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::base {

// The padded Base64 text of `bytes`: 4 characters per started 3 bytes.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// The bytes of a strict padded Base64 text; none for any other text.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kova::base
