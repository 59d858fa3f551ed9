/*
 * Builds the texts of JSON read errors from what was found, what was expected and where. An
 * Unexpected factory sets a kind together with the one payload that describe() reads for that
 * kind, and the Error factories weave that description, or names in backticks, into a message.
 * Message and position are kept apart until text() joins them, so an error can be made first and
 * placed later through at(). The list and count helpers at the end supply wording for the
 * "expected" part.
 */
#include "kova/json/error.h"

#include <unicode/uchar.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/json/number.h"

namespace kova::json {
namespace {

namespace utf8 = kova::base::utf8;

// Printable in the sense of a debug print: not a control, format,
// surrogate, private-use, unassigned or separator character, the plain
// space excepted.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_hex_escape(std::string& out, char32_t c) {
  static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out += "\\u{";
  // Shift 20 reaches the top hex digit of U+10FFFF. The scan stops at shift 0 even when that digit
  // is zero, so at least one digit is written.
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
  out += '}';
}

// The text in double quotes, escaped so that every character a reader
// could not see (controls, combining marks on their own) shows as a code.
void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char32_t c : utf8::Scalars(text)) {
    switch (c) {
      // Inside the switch, continue moves the for loop on, so a character with a short escape
      // skips the tests below and is not written twice.
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (!is_printable(c) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) {
      append_hex_escape(out, c);
    } else if (c < 0x80) {
      // Below 0x80 the code point is its own single UTF-8 byte; anything higher needs the encoder.
      out += static_cast<char>(c);
    } else {
      utf8::append(out, c);
    }
  }
  out += '"';
}

void append_ticked(std::string& out, std::string_view name) {
  out += '`';
  out += utf8::to_valid(name);
  out += '`';
}

// With the names a and b, an unknown field x gives "unknown field `x`, expected `a` or `b`". The
// plural in none is used only when there are no names: "unknown field `x`, there are no fields".
std::string unknown_name(std::string_view what, std::string_view name,
                         std::span<const std::string_view> expected, std::string_view none) {
  std::string message = "unknown ";
  message += what;
  message += ' ';
  append_ticked(message, name);
  // name_list returns an empty string for no names, which would leave "expected" with nothing
  // after it.
  if (expected.empty()) {
    message += ", there are no ";
    message += none;
  } else {
    message += ", expected ";
    message += name_list(expected);
  }
  return message;
}

// The caller's prefix brings its own colon and space, and expected is inserted as it stands, so it
// has to read as a phrase: "invalid type: integer `5`, expected a string".
std::string invalid(std::string_view what, const Unexpected& found, std::string_view expected) {
  std::string message(what);
  message += found.describe();
  message += ", expected ";
  message += expected;
  return message;
}

}  // namespace

Unexpected Unexpected::boolean(bool value) {
  Unexpected u(Kind::Bool);
  u.bool_ = value;
  return u;
}

Unexpected Unexpected::unsigned_integer(std::uint64_t value) {
  Unexpected u(Kind::Unsigned);
  u.unsigned_ = value;
  return u;
}

Unexpected Unexpected::signed_integer(std::int64_t value) {
  Unexpected u(Kind::Signed);
  u.signed_ = value;
  return u;
}

Unexpected Unexpected::floating(double value) {
  Unexpected u(Kind::Float);
  u.float_ = value;
  return u;
}

// Stored as UTF-8 in text_, so describe() can insert it without encoding it again.
Unexpected Unexpected::character(char32_t value) {
  Unexpected u(Kind::Char);
  utf8::append(u.text_, value);
  return u;
}

Unexpected Unexpected::str(std::string_view text) {
  Unexpected u(Kind::Str);
  u.text_ = text;
  return u;
}

// The text becomes the whole description, with no quotes or kind word put around it, unlike str().
Unexpected Unexpected::other(std::string_view text) {
  Unexpected u(Kind::Other);
  u.text_ = text;
  return u;
}

std::string Unexpected::describe() const {
  std::string out;
  switch (kind_) {
    case Kind::Null:
      out = "null";
      break;
    case Kind::Bool:
      out = bool_ ? "boolean `true`" : "boolean `false`";
      break;
    case Kind::Unsigned:
      out = "integer `";
      append_u64(out, unsigned_);
      out += '`';
      break;
    case Kind::Signed:
      out = "integer `";
      append_i64(out, signed_);
      out += '`';
      break;
    // append_f64 writes a point or an exponent for finite values, so 3.0 reads as `3.0` and cannot
    // be mistaken for the integer `3`.
    case Kind::Float:
      out = "floating point `";
      append_f64(out, float_);
      out += '`';
      break;
    case Kind::Char:
      out = "character `" + text_ + '`';
      break;
    case Kind::Str:
      out = "string ";
      append_debug_quoted(out, text_);
      break;
    case Kind::Bytes:
      out = "byte array";
      break;
    case Kind::Seq:
      out = "sequence";
      break;
    case Kind::Map:
      out = "map";
      break;
    case Kind::Other:
      out = utf8::to_valid(text_);
      break;
  }
  return out;
}

Error Error::custom(std::string message) {
  return Error(std::move(message));
}

Error Error::missing_field(std::string_view key) {
  std::string message = "missing field ";
  append_ticked(message, key);
  return Error(std::move(message));
}

Error Error::duplicate_field(std::string_view key) {
  std::string message = "duplicate field ";
  append_ticked(message, key);
  return Error(std::move(message));
}

Error Error::unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  return Error(unknown_name("field", key, expected, "fields"));
}

Error Error::unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  return Error(unknown_name("variant", variant, expected, "variants"));
}

Error Error::invalid_type(const Unexpected& found, std::string_view expected) {
  return Error(invalid("invalid type: ", found, expected));
}

Error Error::invalid_value(const Unexpected& found, std::string_view expected) {
  return Error(invalid("invalid value: ", found, expected));
}

Error Error::invalid_length(std::uint64_t length, std::string_view expected) {
  std::string message = "invalid length ";
  append_u64(message, length);
  message += ", expected ";
  message += expected;
  return Error(std::move(message));
}

std::string Error::text() const {
  if (!pos_) return message_;
  std::string out = message_;
  out += " at line ";
  append_u64(out, pos_->line);
  out += " column ";
  append_u64(out, pos_->column);
  return out;
}

Error Error::at(Pos pos) const& {
  Error copy = *this;
  // The std::move selects the && overload. Without it, copy is an lvalue and the call would come
  // back to this overload without end.
  return std::move(copy).at(pos);
}

// Serves temporaries, as in Error::invalid_type(...).at(pos). It returns by value, so the result
// does not refer to the temporary.
Error Error::at(Pos pos) && {
  place_at(pos);
  return std::move(*this);
}

// Words the list by its length: `a` alone, `a` or `b`, and from three names on "one of `a`, `b`,
// `c`".
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  switch (names.size()) {
    case 0:
      break;
    case 1:
      append_ticked(out, names[0]);
      break;
    case 2:
      append_ticked(out, names[0]);
      out += " or ";
      append_ticked(out, names[1]);
      break;
    default:
      out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        append_ticked(out, names[i]);
      }
      break;
  }
  return out;
}

std::string struct_with_elements(std::string_view name, std::size_t fields) {
  std::string out = "struct ";
  out += name;
  out += " with ";
  append_u64(out, fields);
  // Only exactly one takes the singular; zero reads "0 elements".
  out += fields == 1 ? " element" : " elements";
  return out;
}

std::string elements_in_sequence(std::size_t count) {
  std::string out;
  append_u64(out, count);
  out += count == 1 ? " element in sequence" : " elements in sequence";
  return out;
}

}  // namespace kova::json
