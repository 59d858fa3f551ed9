// The two-letter escapes of a JSON string.
#pragma once

namespace kova::json {

// The byte that the escape `\<letter>` stands for, or 0 when `letter` makes
// no two-letter escape (the hexadecimal `u`, or an invalid one).
constexpr char simple_escape(char letter) noexcept {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

}  // namespace kova::json
