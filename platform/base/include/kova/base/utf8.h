// UTF-8 decoding and counting of Unicode scalar values.
//
// Texts are UTF-8. Functions here accept any bytes: an ill-formed sequence
// decodes as U+FFFD over its maximal subpart (the Unicode "substitution of
// maximal subparts" practice), so counts and walks are defined for every
// input and agree with the plain scalar count on well-formed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kova::base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t scalar;      // U+FFFD when !valid
  std::uint8_t length;  // bytes consumed, 1 to 4; 0 only at the end of text
  bool valid;
};

// Decodes the scalar that starts at byte `pos` of `text`.
// REQUIRES: pos <= text.size(). At the end returns {0, 0, false}.
[[nodiscard]] Decoded decode(std::string_view text, std::size_t pos) noexcept;

// True when `text` is well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
[[nodiscard]] bool is_valid(std::string_view text) noexcept;

// True when byte `pos` of `text` does not split a character: it is the end
// of the text or not a continuation byte. False past the end.
[[nodiscard]] bool is_char_boundary(std::string_view text, std::size_t pos) noexcept;

// The characters decode reads in the eight bytes of `text` from `pos` on,
// a character's start, when none of them begins a sequence of three or
// four bytes and the last begins no two-byte one: ASCII, two-byte
// sequences and bytes that are characters (U+FFFD) of their own; 0
// otherwise. REQUIRES: pos + 8 <= text.size().
[[nodiscard]] std::size_t short_chars(std::string_view text, std::size_t pos) noexcept;

// The number of scalar values in `text`.
[[nodiscard]] std::size_t count(std::string_view text) noexcept;

// Counts scalar values but stops as soon as the count reaches limit + 1, so a
// text that is too long reports limit + 1 however long it is.
[[nodiscard]] std::uint64_t count_up_to(std::string_view text, std::uint64_t limit) noexcept;

// The first `limit` scalar values of `text` (all of it when it has no more).
// An ill-formed subpart counts as one, as in `count`; a character is never
// cut.
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t limit) noexcept;

// Appends the UTF-8 encoding of `scalar` (a scalar value; others append U+FFFD).
void append(std::string& out, char32_t scalar);

// A copy of `text` with every ill-formed subpart replaced by U+FFFD.
[[nodiscard]] std::string to_valid(std::string_view text);

// Forward range over the scalars of a text:
//   for (char32_t c : utf8::Scalars(text)) { ... }
class Scalars {
 public:
  explicit Scalars(std::string_view text) noexcept : text_(text) {}

  class iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    iterator(std::string_view text, std::size_t pos) noexcept : text_(text), pos_(pos) { load(); }

    char32_t operator*() const noexcept { return current_.scalar; }
    iterator& operator++() noexcept {
      pos_ += current_.length;
      load();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    // Byte offset of the current scalar.
    std::size_t offset() const noexcept { return pos_; }
    // Byte length of the current scalar.
    std::size_t length() const noexcept { return current_.length; }
    bool operator==(const iterator& other) const noexcept { return pos_ == other.pos_; }

   private:
    void load() noexcept { current_ = decode(text_, pos_); }
    std::string_view text_;
    std::size_t pos_ = 0;
    Decoded current_{0, 0, false};
  };

  iterator begin() const noexcept { return iterator(text_, 0); }
  iterator end() const noexcept { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

// text.find(needle, from) and text.rfind(needle), by the C library's
// substring search (glibc's memmem is a two-way search): linear whatever the
// texts hold, where the standard library's search compares in full at each
// byte that opens the needle, and Russian text repeats its first byte at
// almost every other byte. Byte-wise, so a well-formed needle is found only
// where whole characters match.
[[nodiscard]] std::size_t find_text(std::string_view text, std::string_view needle,
                                    std::size_t from = 0) noexcept;
[[nodiscard]] std::size_t rfind_text(std::string_view text, std::string_view needle) noexcept;

}  // namespace kova::base::utf8
