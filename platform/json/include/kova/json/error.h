// Reading errors of the JSON layer and the texts they are built from.
//
// A reading error is one message. An error raised while JSON text is being
// read also carries the line and column where the reader stood; text() then
// ends in " at line L column C". Errors from a parsed value tree or a
// buffered value carry no position.
//
//   Error e = Error::invalid_type(Unexpected::str("x"), "struct ProjectSummary");
//   e.text();  // invalid type: string "x", expected struct ProjectSummary
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kova::json {

// Line counted from 1; column = bytes of that line before the reader's place.
struct Pos {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

// What a reader met where it expected something else; the U of
// "invalid type: U, expected E".
class Unexpected {
 public:
  enum class Kind : std::uint8_t {
    Null,      // "null" (also a buffered unit or none)
    Bool,      // boolean `true`
    Unsigned,  // integer `7`
    Signed,    // integer `-7`
    Float,     // floating point `1.5`
    Char,      // character `c`
    Str,       // string "x" (debug-escaped)
    Bytes,     // byte array
    Seq,       // sequence
    Map,       // map
    Other,     // the text itself (newtype struct, unit variant, ...)
  };

  [[nodiscard]] static Unexpected null() { return Unexpected(Kind::Null); }
  [[nodiscard]] static Unexpected boolean(bool value);
  [[nodiscard]] static Unexpected unsigned_integer(std::uint64_t value);
  [[nodiscard]] static Unexpected signed_integer(std::int64_t value);
  [[nodiscard]] static Unexpected floating(double value);
  [[nodiscard]] static Unexpected character(char32_t value);
  [[nodiscard]] static Unexpected str(std::string_view text);
  [[nodiscard]] static Unexpected bytes() { return Unexpected(Kind::Bytes); }
  [[nodiscard]] static Unexpected seq() { return Unexpected(Kind::Seq); }
  [[nodiscard]] static Unexpected map() { return Unexpected(Kind::Map); }
  [[nodiscard]] static Unexpected other(std::string_view text);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

  // The description: "null", "boolean `true`", "integer `7`", "integer `-7`",
  // "floating point `1e20`" (shortest round-trip digits in the layout of
  // append_f64: "30.0", "1.8446744073709552e19", non-finite as NaN, inf,
  // -inf), "character `c`", "string \"x\"" (the text in double quotes with
  // \" \\ \n \r \t \0 escaped, other non-printable and grapheme-extending
  // characters as \u{hex}), "byte array", "sequence", "map".
  [[nodiscard]] std::string describe() const;

 private:
  explicit Unexpected(Kind kind) : kind_(kind) {}
  Kind kind_;
  bool bool_ = false;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double float_ = 0;
  std::string text_;  // Str, Char (UTF-8), Other
};

class Error {
 public:
  // The message as the whole text (the program's own checks: dotted codes,
  // "invalid canonical UUID", "duplicate JSON object key", ...).
  [[nodiscard]] static Error custom(std::string message);
  // "missing field `k`"
  [[nodiscard]] static Error missing_field(std::string_view key);
  // "duplicate field `k`"
  [[nodiscard]] static Error duplicate_field(std::string_view key);
  // "unknown field `k`, expected <names>" or "unknown field `k`, there are no fields"
  [[nodiscard]] static Error unknown_field(std::string_view key,
                                           std::span<const std::string_view> expected);
  // "unknown variant `v`, expected <names>" or "unknown variant `v`, there are no variants"
  [[nodiscard]] static Error unknown_variant(std::string_view variant,
                                             std::span<const std::string_view> expected);
  // "invalid type: U, expected E"
  [[nodiscard]] static Error invalid_type(const Unexpected& found, std::string_view expected);
  // "invalid value: U, expected E"
  [[nodiscard]] static Error invalid_value(const Unexpected& found, std::string_view expected);
  // "invalid length n, expected E"
  [[nodiscard]] static Error invalid_length(std::uint64_t length, std::string_view expected);

  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const std::optional<Pos>& pos() const noexcept { return pos_; }
  // The message, then " at line L column C" when the error has a position.
  [[nodiscard]] std::string text() const;

  // The error with `pos` attached, unless it already has a position (an
  // error keeps the place where it was first stamped).
  [[nodiscard]] Error at(Pos pos) const&;
  [[nodiscard]] Error at(Pos pos) &&;
  // at() on the error itself: attaches `pos` unless it has a position.
  void place_at(Pos pos) noexcept {
    if (!pos_) pos_ = pos;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(std::string message) : message_(std::move(message)) {}
  std::string message_;
  std::optional<Pos> pos_;
};

// A list of names as the unknown-field and unknown-variant errors show it:
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`". Names are shown as given.
// REQUIRES: !names.empty().
[[nodiscard]] std::string name_list(std::span<const std::string_view> names);

// Expectation texts built from counts, as the record readers use them.
// "struct X with 1 element" / "struct X with N elements"
[[nodiscard]] std::string struct_with_elements(std::string_view name, std::size_t fields);
// "1 element in sequence" / "N elements in sequence"
[[nodiscard]] std::string elements_in_sequence(std::size_t count);

}  // namespace kova::json
