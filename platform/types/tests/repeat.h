// Test helper: texts made of one piece repeated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kova::types::test_support {

// `piece` written `n` times ("ж", 3 -> "жжж").
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace kova::types::test_support
