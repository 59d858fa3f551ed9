// Unicode character properties and the white-space text predicates.
//
// White space is the Unicode White_Space property (25 code points, a fixed
// table); control characters are U+0000..U+001F and U+007F..U+009F. Other
// properties come from ICU.
#pragma once

#include <string_view>
#include <vector>

namespace kova::base::unicode {

// The Unicode White_Space set: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// C0 and C1 control characters: U+0000..U+001F and U+007F..U+009F.
[[nodiscard]] constexpr bool is_control(char32_t c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The Unicode Alphabetic property (ICU).
[[nodiscard]] bool is_alphabetic(char32_t c) noexcept;

// General category Nd, Nl or No (ICU).
[[nodiscard]] bool is_numeric(char32_t c) noexcept;

// `text` without white space at its start, end, or both.
[[nodiscard]] std::string_view trim_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_end(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// True when `text` equals its trimmed form (the empty text is trimmed).
[[nodiscard]] bool is_trimmed(std::string_view text) noexcept;

// True when `text` is empty or holds only white space.
[[nodiscard]] bool is_blank(std::string_view text) noexcept;

// True when `text` holds a control character. With `allow_tab_and_line_feed`,
// U+0009 and U+000A are not counted.
[[nodiscard]] bool contains_control(std::string_view text,
                                    bool allow_tab_and_line_feed = false) noexcept;

// The maximal runs of characters of `text` for which `in_run` holds, in
// order, as slices of it; other characters and bytes that are not UTF-8
// separate them.
[[nodiscard]] std::vector<std::string_view> runs_of(std::string_view text,
                                                    bool (*in_run)(char32_t) noexcept);

}  // namespace kova::base::unicode
