// Test helpers for building texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kova::testkit {

// `piece` written `n` times: repeat("ж", 3) is "жжж".
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace kova::testkit
