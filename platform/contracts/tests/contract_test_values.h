// Small value makers shared by the contract tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"

namespace kova::contracts::test_values {

// The instant of a strict RFC 3339 text. REQUIRES: the text is valid.
inline Timestamp at(std::string_view text) {
  return parse_rfc3339_strict(text)->utc;
}

// The UUID of a canonical text. REQUIRES: the text is canonical.
inline Uuid uuid(std::string_view text) {
  return *Uuid::parse_canonical(text);
}

// `piece` written `times` times.
inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace kova::contracts::test_values
