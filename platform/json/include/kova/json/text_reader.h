// A pull reader of JSON text.
//
// The reader walks the text once, front to back, and never looks back. Its
// syntax errors have fixed texts and carry the line and column where they
// were found:
//   "EOF while parsing a value", "EOF while parsing a list",
//   "EOF while parsing an object", "EOF while parsing a string",
//   "expected value", "expected ident", "expected `:`",
//   "expected `,` or `]`", "expected `,` or `}`", "key must be a string",
//   "trailing comma", "trailing characters", "recursion limit exceeded",
//   "invalid number", "number out of range", "invalid escape",
//   "invalid unicode code point", "lone leading surrogate in hex escape",
//   "unexpected end of hex escape",
//   "control character (\u0000-\u001F) found while parsing a string".
// White space is space, tab, line feed and carriage return.
//
// Reading a record from text:
//   TextReader r(text);
//   TRY(r.begin_object());
//   while (auto key = TRY(r.next_key())) {   // also reads the ":" after the key
//     ... read the value with r.read_*() or r.skip_value() ...
//   }
//   TRY(r.finish());                          // only white space may follow
//
// Nesting: every "[" and "{" takes one unit of the allowance (128 unless
// given); the level that would use the last unit is refused with
// "recursion limit exceeded", so 127 levels are read and the 128th is not.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/byte_words.h"
#include "kova/json/error.h"

namespace kova::json {

// The first character of the next value tells its kind.
enum class TokenKind : std::uint8_t { Null, True, False, Number, String, Array, Object };

// A JSON number as the reader classifies it: an integer literal without
// fraction or exponent is U64 when it fits 0..2^64-1 and I64 when it is
// negative and fits; "-0" and everything else is F64, rounded exactly.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;

  // The description of the number for error texts.
  [[nodiscard]] Unexpected unexpected() const;
  friend bool operator==(const Number&, const Number&) = default;
};

namespace detail {

// Bytes that end a run of plain string bytes: the quote, the backslash,
// control bytes and every byte of a multi-byte UTF-8 sequence. Everything
// else is copied or skipped without a second look, which is where string
// reading spends its time.
inline constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return stop;
}();

// The high bit of each of the eight bytes at `at` that is a
// kStringStop byte, and maybe of some bytes after the first such one: a
// byte's test can borrow from the byte below it only when that one is
// marked itself, so the lowest bit set is always a stop. Zero for a word
// without one.
[[nodiscard]] inline std::uint64_t string_stops(const char* at) noexcept {
  using base::byte_words::bytes_below;
  using base::byte_words::kEachByte;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return (word & base::byte_words::kHighBits) | bytes_below(word, 0x20) |
         bytes_below(word ^ (kEachByte * '"'), 1) | bytes_below(word ^ (kEachByte * '\\'), 1);
}

// Whether the `n` bytes at `a` and at `b` are the same: a record's keys are
// a few bytes long, compared here a word at a time (the last word overlaps
// the one before it) rather than by a call.
[[nodiscard]] inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  const auto load8 = [](const char* at) { return base::byte_words::load_word(at, 8); };
  const auto load4 = [](const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The closing quote of a string whose text starts at `p`, when the text
// before it holds no kStringStop byte; null when another stop, or the end
// at `end`, comes first.
[[nodiscard]] inline const char* plain_string_end(const char* p, const char* end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      const std::uint64_t stops = string_stops(p);
      if (stops != 0) {
        p += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        return *p == '"' ? p : nullptr;
      }
      p += 8;
    }
  }
  while (p != end && !kStringStop[static_cast<std::uint8_t>(*p)]) ++p;
  return p != end && *p == '"' ? p : nullptr;
}

}  // namespace detail

class TextReader {
 public:
  static constexpr std::uint32_t kDefaultDepth = 128;

  // The reader over `text`, which must outlive it.
  explicit TextReader(std::string_view text,
                      std::uint32_t depth_allowance = kDefaultDepth) noexcept;

  // Skips white space and tells the kind of the next value without
  // consuming it. At the end of the text: "EOF while parsing a value"; a
  // character that starts no value: "expected value".
  [[nodiscard]] std::expected<TokenKind, Error> peek();

  // Each read_* skips white space, then reads one whole value of its kind.
  // On another kind they fail with "expected value" at the peek position;
  // callers that want "invalid type" errors use peek() or describe_next().
  [[nodiscard]] std::expected<void, Error> read_null();
  [[nodiscard]] std::expected<bool, Error> read_bool();
  [[nodiscard]] std::expected<Number, Error> read_number();
  // The decoded string. The view stays valid until the next call on this
  // reader (it points into the text when the string has no escapes, else
  // into a buffer of the reader).
  [[nodiscard]] std::expected<std::string_view, Error> read_string();

  // Arrays: begin_array consumes "[" (taking one depth unit);
  // next_element returns true when an element follows (the caller then
  // reads it) and false after consuming the closing "]". Errors:
  // "expected `,` or `]`", "trailing comma", "EOF while parsing a list".
  [[nodiscard]] std::expected<void, Error> begin_array();
  [[nodiscard]] std::expected<bool, Error> next_element();
  // Ends an array whose caller stops reading elements: "]" must follow
  // (after white space); a "," followed by "]" is "trailing comma", any
  // other remainder "trailing characters"; the end of the text "EOF while
  // parsing a list".
  [[nodiscard]] std::expected<void, Error> end_array();

  // Objects: begin_object consumes "{" (taking one depth unit); next_key
  // returns the next decoded key or none after consuming the closing "}".
  // The ":" after a key is consumed by the next value read (peek, read_*,
  // begin_*, skip_value, describe_next), so errors raised about the key
  // itself point just after it. Errors: "expected `,` or `}`",
  // "trailing comma", "key must be a string", "expected `:`",
  // "EOF while parsing an object". The key view lives until the next call.
  [[nodiscard]] std::expected<void, Error> begin_object();
  [[nodiscard]] std::expected<std::optional<std::string_view>, Error> next_key();
  // next_key for a caller that expects the key `expected` next, a text with
  // no byte that a JSON string escapes or that starts a multi-byte sequence:
  // the same answer, and the key is recognised by its bytes rather than
  // scanned (`matched` says whether it was that key).
  [[nodiscard]] std::expected<std::optional<std::string_view>, Error> next_key(
      std::string_view expected, bool& matched);
  // The writer's own layout, read without a call: the key `expected` (a
  // plain text, as next_key(expected, matched) takes it) right where the
  // reader stands, after the "," that separates it from the entry before.
  // True when it was there and is taken, as next_key(expected, matched)
  // takes it with `matched`; false, with nothing read, for any other text
  // (white space included), which that call then reads.
  [[nodiscard]] bool take_key(std::string_view expected) noexcept;
  // The same for a string value: true when the next value is a string with
  // no escape, no multi-byte sequence and no control byte, right after its
  // key's ":" or where the reader stands; it is taken, as read_string takes
  // it, into `out` (a view into the text). False, with nothing read, for
  // any other text.
  [[nodiscard]] bool take_plain_string(std::string_view& out) noexcept;
  // The same for null: true when "null" follows its key's ":" or stands
  // where the reader does, and is taken as read_null takes it.
  [[nodiscard]] bool take_null() noexcept;
  // Whether the next value, in the writer's layout, is an object that the
  // depth allowance admits, whose first key is `key` (as take_key takes
  // it) and whose first value is a plain string (as take_plain_string
  // takes it), that string then in `value` (a view into the text). Nothing
  // is read either way.
  [[nodiscard]] bool peek_first_string_member(std::string_view key,
                                              std::string_view& value) const noexcept;

  // Ends an object whose caller stops reading keys: "}" must follow; a ","
  // is "trailing comma", anything else "trailing characters", the end of
  // the text "EOF while parsing an object".
  [[nodiscard]] std::expected<void, Error> end_object();
  // Ends an object that names an enumeration's variant by its one key
  // ({"name": value}): "}" must follow; anything else, a "," included, is
  // "expected value", the end of the text "EOF while parsing an object".
  [[nodiscard]] std::expected<void, Error> end_variant_object();

  // Reads and drops the next value, checking its syntax and depth.
  [[nodiscard]] std::expected<void, Error> skip_value();

  // Describes the next value for an "invalid type" error. A scalar is
  // consumed (a string is decoded, a number classified); an array or an
  // object is not consumed and is described as "sequence" or "map". A
  // character that starts no value gives "expected value".
  [[nodiscard]] std::expected<Unexpected, Error> describe_next();

  // After the outermost value: only white space may remain, else
  // "trailing characters".
  [[nodiscard]] std::expected<void, Error> finish();

  // The position after the last consumed byte (where errors about what was
  // just read are reported).
  [[nodiscard]] Pos position() const noexcept;
  // The position one byte further, capped at the end (where errors about
  // the next, not yet consumed, character are reported).
  [[nodiscard]] Pos peek_position() const noexcept;
  // An error with `message` at position() / peek_position().
  [[nodiscard]] Error error_here(std::string message) const;
  [[nodiscard]] Error error_at_peek(std::string message) const;

  // The byte offset of the reader's place.
  [[nodiscard]] std::size_t offset() const noexcept {
    return static_cast<std::size_t>(at_ - text_.data());
  }
  [[nodiscard]] std::string_view text() const noexcept { return text_; }

  // The canonical note: once track_canonical() set it, it stays true while
  // every byte read is written as JsonWriter (writer.h) writes it: no white
  // space, numbers only as integers, and in strings only the escapes the
  // writer makes, in its form. Whether the values are the written ones is
  // for their readers to say (Source::still_canonical). Off by default.
  void track_canonical() noexcept { canonical_ = true; }
  [[nodiscard]] bool canonical() const noexcept { return canonical_; }
  [[nodiscard]] bool& canonical_note() noexcept { return canonical_; }

 private:
  template <bool>
  friend class ValueTreeBuilder;
  using Failure = std::unexpected<Error>;

  // A scalar as read_token reads it: a string's decoded text (valid until
  // the next call, as read_string's) or a number.
  struct Scalar {
    std::string_view text;
    Number number;
  };
  // One step of a value tree's read: peek, then for a scalar the matching
  // read_* (into `scalar`, a boolean by its kind), for an array or an object
  // begin_array or begin_object; the same answers and errors as those
  // calls, in one call.
  [[nodiscard]] std::expected<TokenKind, Error> read_token(Scalar& scalar);
  // next_key for the writer's layout: true when the next key follows at
  // once (after its "," but for the first) and is a plain text, as
  // take_plain_string takes one; it is taken as next_key takes it, into
  // `key` (a view into the text). False, with nothing read, for any other
  // text, which next_key then reads.
  [[nodiscard]] bool take_plain_key(std::string_view& key) noexcept;

  void skip_white_space() noexcept;
  void skip_white_space_run() noexcept;
  [[nodiscard]] Pos position_of(std::size_t index) const noexcept;
  [[nodiscard]] Failure fail_here(const char* message) const;
  [[nodiscard]] Failure fail_at_peek(const char* message) const;

  // Each scan_* starts at the first byte of its token (already peeked);
  // scan_digits reads the one or more digits of a fraction or exponent.
  [[nodiscard]] std::expected<void, Error> scan_literal(std::string_view word);
  [[nodiscard]] std::expected<Number, Error> scan_number();
  [[nodiscard]] std::expected<void, Error> scan_digits();
  [[nodiscard]] std::expected<std::string_view, Error> scan_string();
  // After a backslash: decodes one escape into scratch_.
  [[nodiscard]] std::expected<void, Error> scan_escape();
  [[nodiscard]] std::expected<char32_t, Error> scan_hex4();

  // Consumes `open` (taking a depth unit) and pushes a container.
  [[nodiscard]] std::expected<void, Error> enter(char open, std::uint8_t object_flag);
  // Pops the innermost container and gives its depth unit back.
  void leave() noexcept;
  // Consumes the ":" that follows the key next_key returned.
  [[nodiscard]] std::expected<void, Error> take_colon();
  // take_colon when a key's ":" is still to come, else nothing.
  [[nodiscard]] std::expected<void, Error> take_pending_colon();

  std::string_view text_;
  // The reader's place and the end of the text, as addresses: the bounds
  // test before each byte is one pointer comparison.
  const char* at_;
  const char* end_;
  std::uint32_t remaining_depth_;
  // One byte per open container, innermost last: kObject when it is an
  // object, kFirst while its first element or key is still to come.
  static constexpr std::uint8_t kFirst = 1;
  static constexpr std::uint8_t kObject = 2;
  std::string containers_;
  std::string scratch_;
  // A key was read and its ":" is still to be consumed.
  bool colon_pending_ = false;
  bool canonical_ = false;
};

inline bool TextReader::take_key(std::string_view expected) noexcept {
  const char* p = at_;
  char& flags = containers_.back();
  if ((flags & kFirst) == 0) {
    if (p == end_ || *p != ',') return false;
    ++p;
  }
  const std::size_t n = expected.size();
  if (n == 0 || static_cast<std::size_t>(end_ - p) <= n + 1 || p[0] != '"' || p[n + 1] != '"' ||
      !detail::same_bytes(p + 1, expected.data(), n)) {
    return false;
  }
  flags = static_cast<char>(flags & ~kFirst);
  at_ = p + n + 2;
  colon_pending_ = true;
  return true;
}

inline bool TextReader::take_plain_key(std::string_view& key) noexcept {
  const char* p = at_;
  char& flags = containers_.back();
  if ((flags & kFirst) == 0) {
    if (p == end_ || *p != ',') return false;
    ++p;
  }
  if (p == end_ || *p != '"') return false;
  const char* const start = p + 1;
  const char* const close = detail::plain_string_end(start, end_);
  if (close == nullptr) return false;
  flags = static_cast<char>(flags & ~kFirst);
  at_ = close + 1;
  colon_pending_ = true;
  key = std::string_view(start, static_cast<std::size_t>(close - start));
  return true;
}

inline bool TextReader::take_plain_string(std::string_view& out) noexcept {
  const char* p = at_;
  if (colon_pending_) {
    if (p == end_ || *p != ':') return false;
    ++p;
  }
  if (p == end_ || *p != '"') return false;
  const char* const start = p + 1;
  const char* const close = detail::plain_string_end(start, end_);
  if (close == nullptr) return false;
  colon_pending_ = false;
  at_ = close + 1;
  out = std::string_view(start, static_cast<std::size_t>(close - start));
  return true;
}

inline bool TextReader::peek_first_string_member(std::string_view key,
                                                 std::string_view& value) const noexcept {
  const char* p = at_;
  if (colon_pending_) {
    if (p == end_ || *p != ':') return false;
    ++p;
  }
  const std::size_t n = key.size();
  if (remaining_depth_ <= 1 || n == 0 || static_cast<std::size_t>(end_ - p) <= n + 4 ||
      p[0] != '{' || p[1] != '"' || p[n + 2] != '"' || p[n + 3] != ':' || p[n + 4] != '"' ||
      !detail::same_bytes(p + 2, key.data(), n)) {
    return false;
  }
  const char* const start = p + n + 5;
  const char* const close = detail::plain_string_end(start, end_);
  if (close == nullptr) return false;
  value = std::string_view(start, static_cast<std::size_t>(close - start));
  return true;
}

inline bool TextReader::take_null() noexcept {
  const char* p = at_;
  if (colon_pending_) {
    if (p == end_ || *p != ':') return false;
    ++p;
  }
  if (end_ - p < 4 || std::memcmp(p, "null", 4) != 0) return false;
  colon_pending_ = false;
  at_ = p + 4;
  return true;
}

}  // namespace kova::json
