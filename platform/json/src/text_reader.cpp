#include "kova/json/text_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "kova/base/byte_words.h"
#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/json/escapes.h"

namespace kova::json {
namespace {

constexpr bool is_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

constexpr std::uint8_t byte(char c) noexcept {
  return static_cast<std::uint8_t>(c);
}

using detail::kStringStop;
using detail::same_bytes;
using detail::string_stops;

constexpr bool is_continuation(char c) noexcept {
  return (byte(c) & 0xC0) == 0x80;
}

// Whether `digits`, the four hexadecimal digits of a \u escape of
// `scalar`, are what JsonWriter writes: it uses the form only for the
// control characters without a two-character escape, as \u00xx in lower
// case.
constexpr bool written_hex_escape(char32_t scalar, std::string_view digits) noexcept {
  constexpr std::string_view kLowerHex = "0123456789abcdef";
  if (scalar >= 0x20 || scalar == '\b' || scalar == '\t' || scalar == '\n' || scalar == '\f' ||
      scalar == '\r') {
    return false;
  }
  return digits[0] == '0' && digits[1] == '0' && digits[2] == kLowerHex[scalar >> 4] &&
         digits[3] == kLowerHex[scalar & 0x0F];
}

constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The outcome of checking one multi-byte UTF-8 sequence.
struct Utf8Check {
  enum class Result : std::uint8_t { Ok, Invalid, Truncated };
  Result result;
  // Ok: the sequence length; Invalid: bytes up to and including the one
  // that made it ill-formed.
  std::size_t length;
};

// Checks the sequence at `text[i]` (a byte >= 0x80) for well-formed UTF-8:
// no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Check check_utf8(std::string_view text, std::size_t i) noexcept {
  using R = Utf8Check::Result;
  const std::uint8_t lead = byte(text[i]);
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {R::Invalid, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k == text.size()) return {R::Truncated, k};
    const std::uint8_t c = byte(text[i + k]);
    const bool in_range = k == 1 ? c >= low && c <= high : is_continuation(text[i + k]);
    if (!in_range) return {R::Invalid, k + 1};
  }
  return {R::Ok, length};
}

// from_chars reports both overflow and underflow as out of range; this
// tells them apart from the literal's decimal magnitude. Values out of
// range lie above 1e308 or below 1e-323, so the sign of the position of
// the first significant digit is enough.
bool literal_overflows(std::string_view literal) noexcept {
  std::size_t i = 0;
  if (literal[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < literal.size() && is_digit(literal[i])) ++i;
  const std::size_t int_end = i;
  std::int64_t magnitude = 0;
  bool found = false;
  if (literal[int_start] != '0') {
    magnitude = static_cast<std::int64_t>(int_end - int_start);
    found = true;
  }
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < literal.size() && is_digit(literal[i])) {
      if (!found && literal[i] != '0') {
        magnitude = -static_cast<std::int64_t>(i - frac_start);
        found = true;
      }
      ++i;
    }
  }
  if (!found) return false;
  std::int64_t exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    // Saturate far beyond any magnitude a text can hold.
    constexpr std::int64_t kCap = std::int64_t{1} << 50;
    for (; i < literal.size(); ++i) {
      exponent = std::min(kCap, exponent * 10 + (literal[i] - '0'));
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

Unexpected Number::unexpected() const {
  switch (kind) {
    case Kind::U64:
      return Unexpected::unsigned_integer(u64);
    case Kind::I64:
      return Unexpected::signed_integer(i64);
    case Kind::F64:
      break;
  }
  return Unexpected::floating(f64);
}

TextReader::TextReader(std::string_view text, std::uint32_t depth_allowance) noexcept
    : text_(text),
      at_(text.data()),
      end_(text.data() + text.size()),
      remaining_depth_(depth_allowance) {}

// Called before every token: the writer's text has no white space, so the
// test stays small enough to be inlined and the run is skipped out of line.
// Every caller is in this file.
[[gnu::always_inline]] inline void TextReader::skip_white_space() noexcept {
  if (at_ != end_ && is_white_space(*at_)) [[unlikely]] {
    skip_white_space_run();
  }
}

// The writer puts the ":" right after the key: that one is taken here
// without a call, any other text through take_colon. Every caller is in
// this file.
[[gnu::always_inline]] inline std::expected<void, Error> TextReader::take_pending_colon() {
  if (!colon_pending_) return {};
  if (at_ != end_ && *at_ == ':') {
    colon_pending_ = false;
    ++at_;
    return {};
  }
  return take_colon();
}

void TextReader::skip_white_space_run() noexcept {
  // The writer puts no white space anywhere.
  canonical_ = false;
  do {
    ++at_;
  } while (at_ != end_ && is_white_space(*at_));
}

// Lines are found with memchr, a run of bytes at a time.
Pos TextReader::position_of(std::size_t index) const noexcept {
  const char* const stop = text_.data() + std::min(index, text_.size());
  const char* line_start = text_.data();
  std::uint32_t line = 1;
  while (line_start != stop) {
    const void* feed = std::memchr(line_start, '\n', static_cast<std::size_t>(stop - line_start));
    if (feed == nullptr) break;
    ++line;
    line_start = static_cast<const char*>(feed) + 1;
  }
  return Pos{line, static_cast<std::uint32_t>(stop - line_start)};
}

Pos TextReader::position() const noexcept {
  return position_of(offset());
}

Pos TextReader::peek_position() const noexcept {
  return position_of(offset() + 1);
}

Error TextReader::error_here(std::string message) const {
  return Error::custom(std::move(message)).at(position());
}

Error TextReader::error_at_peek(std::string message) const {
  return Error::custom(std::move(message)).at(peek_position());
}

TextReader::Failure TextReader::fail_here(const char* message) const {
  return Failure(error_here(message));
}

TextReader::Failure TextReader::fail_at_peek(const char* message) const {
  return Failure(error_at_peek(message));
}

std::expected<TokenKind, Error> TextReader::peek() {
  TRY(take_pending_colon());
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing a value");
  switch (*at_) {
    case 'n':
      return TokenKind::Null;
    case 't':
      return TokenKind::True;
    case 'f':
      return TokenKind::False;
    case '"':
      return TokenKind::String;
    case '[':
      return TokenKind::Array;
    case '{':
      return TokenKind::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return TokenKind::Number;
    default:
      return fail_at_peek("expected value");
  }
}

std::expected<TokenKind, Error> TextReader::read_token(Scalar& scalar) {
  TRY(take_pending_colon());
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing a value");
  switch (*at_) {
    case '"':
      scalar.text = TRY(scan_string());
      return TokenKind::String;
    case '{':
      TRY(enter('{', kObject));
      return TokenKind::Object;
    case '[':
      TRY(enter('[', 0));
      return TokenKind::Array;
    case 'n':
      TRY(scan_literal("null"));
      return TokenKind::Null;
    case 't':
      TRY(scan_literal("true"));
      return TokenKind::True;
    case 'f':
      TRY(scan_literal("false"));
      return TokenKind::False;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      scalar.number = TRY(scan_number());
      return TokenKind::Number;
    default:
      return fail_at_peek("expected value");
  }
}

std::expected<void, Error> TextReader::read_null() {
  if (TRY(peek()) != TokenKind::Null) return fail_at_peek("expected value");
  return scan_literal("null");
}

std::expected<bool, Error> TextReader::read_bool() {
  switch (TRY(peek())) {
    case TokenKind::True:
      TRY(scan_literal("true"));
      return true;
    case TokenKind::False:
      TRY(scan_literal("false"));
      return false;
    default:
      return fail_at_peek("expected value");
  }
}

std::expected<Number, Error> TextReader::read_number() {
  if (TRY(peek()) != TokenKind::Number) return fail_at_peek("expected value");
  return scan_number();
}

std::expected<std::string_view, Error> TextReader::read_string() {
  // A member's string right after its key's ":", as the writer writes it:
  // what peek would consume and find, without a call.
  if (colon_pending_ && end_ - at_ >= 2 && at_[0] == ':' && at_[1] == '"') {
    colon_pending_ = false;
    ++at_;
    return scan_string();
  }
  if (TRY(peek()) != TokenKind::String) return fail_at_peek("expected value");
  return scan_string();
}

std::expected<void, Error> TextReader::scan_literal(std::string_view word) {
  ++at_;
  for (const char expected : word.substr(1)) {
    if (at_ == end_) return fail_here("EOF while parsing a value");
    if (*at_++ != expected) return fail_here("expected ident");
  }
  return {};
}

std::expected<void, Error> TextReader::scan_digits() {
  if (at_ == end_) return fail_here("EOF while parsing a value");
  if (!is_digit(*at_++)) return fail_here("invalid number");
  while (at_ != end_ && is_digit(*at_)) ++at_;
  return {};
}

std::expected<Number, Error> TextReader::scan_number() {
  const char* const start = at_;
  const bool negative = *at_ == '-';
  if (negative) ++at_;
  if (at_ == end_) return fail_here("EOF while parsing a value");

  std::uint64_t magnitude = 0;
  bool integer_overflow = false;
  const char first = *at_;
  if (first == '0') {
    ++at_;
    if (at_ != end_ && is_digit(*at_)) return fail_at_peek("invalid number");
  } else if (is_digit(first)) {
    const char* const digits = at_;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    // Nineteen digits always fit in 64 bits; only longer runs are checked
    // digit by digit.
    constexpr std::size_t kAlwaysFits = 19;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const bool checked = static_cast<std::size_t>(at_ - digits) > kAlwaysFits;
    for (const char* d = digits; d != at_; ++d) {
      const auto digit = static_cast<std::uint64_t>(*d - '0');
      if (checked && magnitude > (kMax - digit) / 10) integer_overflow = true;
      magnitude = magnitude * 10 + digit;
    }
  } else {
    ++at_;
    return fail_here("invalid number");
  }

  bool integer = true;
  if (at_ != end_ && *at_ == '.') {
    ++at_;
    integer = false;
    TRY(scan_digits());
  }
  if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
    ++at_;
    integer = false;
    if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
    TRY(scan_digits());
  }

  Number number;
  if (integer && !integer_overflow) {
    constexpr std::uint64_t kMinI64Magnitude = std::uint64_t{1} << 63;
    if (!negative) {
      number.kind = Number::Kind::U64;
      number.u64 = magnitude;
      return number;
    }
    if (magnitude != 0 && magnitude <= kMinI64Magnitude) {
      number.kind = Number::Kind::I64;
      // Two's complement negation also gives the minimum for 2^63.
      number.i64 = static_cast<std::int64_t>(~magnitude + 1);
      return number;
    }
  }

  // The writer's numbers other than integers are its shortest round-trip
  // layout of a value, which the note does not follow.
  canonical_ = false;
  const std::string_view literal(start, static_cast<std::size_t>(at_ - start));
  number.kind = Number::Kind::F64;
  const auto [end, ec] =
      std::from_chars(literal.data(), literal.data() + literal.size(), number.f64);
  if (ec == std::errc::result_out_of_range) {
    if (literal_overflows(literal)) return fail_here("number out of range");
    number.f64 = negative ? -0.0 : 0.0;
  }
  return number;
}

std::expected<char32_t, Error> TextReader::scan_hex4() {
  char32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_ == end_) return fail_here("EOF while parsing a string");
    const int digit = hex_value(*at_++);
    if (digit < 0) return fail_here("invalid escape");
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

std::expected<void, Error> TextReader::scan_escape() {
  if (at_ == end_) return fail_here("EOF while parsing a string");
  const char letter = *at_++;
  // The writer copies "/" as it is.
  if (letter == '/') canonical_ = false;
  if (const char simple = simple_escape(letter); simple != 0) {
    scratch_.push_back(simple);
    return {};
  }
  if (letter != 'u') return fail_here("invalid escape");

  const char* const digits_at = at_;
  char32_t scalar = TRY(scan_hex4());
  if (!written_hex_escape(scalar, std::string_view(digits_at, 4))) canonical_ = false;
  if (scalar >= 0xDC00 && scalar <= 0xDFFF)
    return fail_here("lone leading surrogate in hex escape");
  if (scalar >= 0xD800 && scalar <= 0xDBFF) {
    // A high surrogate only stands for a character together with the low
    // surrogate escape that must follow it at once.
    if (at_ == end_) return fail_here("EOF while parsing a string");
    if (*at_ != '\\') return fail_here("unexpected end of hex escape");
    ++at_;
    if (at_ == end_) return fail_here("EOF while parsing a string");
    if (*at_ != 'u') return fail_here("unexpected end of hex escape");
    ++at_;
    const char32_t low = TRY(scan_hex4());
    if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
  }
  base::utf8::append(scratch_, scalar);
  return {};
}

std::expected<std::string_view, Error> TextReader::scan_string() {
  const char* p = at_ + 1;
  // Start of the bytes not yet copied to scratch_; only strings with
  // escapes are copied at all.
  const char* run = p;
  // Words of eight bytes are read while p is before words_end.
  const char* const words_end = end_ - std::min<std::size_t>(7, static_cast<std::size_t>(end_ - p));
  bool copied = false;
  for (;;) {
    // Eight plain bytes at a time: the first word with a stop gives its
    // place (the bytes are in memory order from the lowest on a
    // little-endian machine); near the end, byte by byte.
    bool found = false;
    while (p < words_end) {
      const std::uint64_t stops = string_stops(p);
      if (stops == 0) {
        p += sizeof(std::uint64_t);
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) {
        p += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        found = true;
      }
      break;
    }
    if (!found) {
      while (p != end_ && !kStringStop[byte(*p)]) ++p;
    }
    if (p == end_) {
      at_ = p;
      return fail_here("EOF while parsing a string");
    }
    const char c = *p;
    if (c == '"') {
      at_ = p + 1;
      const auto length = static_cast<std::size_t>(p - run);
      if (!copied) return std::string_view(run, length);
      scratch_.append(run, length);
      return std::string_view(scratch_);
    }
    if (byte(c) >= 0x80) {
      // Two-byte sequences (Cyrillic among them) are most of the non-ASCII
      // text the assistant reads; they skip the general check, and a word's
      // run of them is taken at once.
      if (byte(c) >= 0xC2 && byte(c) <= 0xDF && p + 1 != end_ && is_continuation(p[1])) {
        p += 2;
        while (end_ - p >= 2 && byte(*p) >= 0xC2 && byte(*p) <= 0xDF && is_continuation(p[1])) {
          p += 2;
        }
        continue;
      }
      const Utf8Check check = check_utf8(text_, static_cast<std::size_t>(p - text_.data()));
      if (check.result == Utf8Check::Result::Ok) {
        p += check.length;
        continue;
      }
      at_ = p + check.length;
      if (check.result == Utf8Check::Result::Truncated) {
        return fail_here("EOF while parsing a string");
      }
      return fail_here("invalid unicode code point");
    }
    if (c != '\\') {
      at_ = p + 1;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (!copied) {
      scratch_.clear();
      copied = true;
    }
    scratch_.append(run, static_cast<std::size_t>(p - run));
    at_ = p + 1;
    TRY(scan_escape());
    p = run = at_;
  }
}

std::expected<void, Error> TextReader::enter(char open, std::uint8_t object_flag) {
  TRY(take_pending_colon());
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing a value");
  if (*at_ != open) return fail_at_peek("expected value");
  if (remaining_depth_ <= 1) {
    remaining_depth_ = 0;
    return fail_at_peek("recursion limit exceeded");
  }
  --remaining_depth_;
  ++at_;
  containers_.push_back(static_cast<char>(kFirst | object_flag));
  return {};
}

void TextReader::leave() noexcept {
  assert(!containers_.empty());
  containers_.pop_back();
  ++remaining_depth_;
}

std::expected<void, Error> TextReader::begin_array() {
  return enter('[', 0);
}

std::expected<bool, Error> TextReader::next_element() {
  assert(!containers_.empty());
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing a list");
  if (*at_ == ']') {
    ++at_;
    leave();
    return false;
  }
  char& flags = containers_.back();
  if ((flags & kFirst) != 0) {
    flags = static_cast<char>(flags & ~kFirst);
    return true;
  }
  if (*at_ != ',') return fail_at_peek("expected `,` or `]`");
  ++at_;
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing a value");
  if (*at_ == ']') return fail_at_peek("trailing comma");
  return true;
}

std::expected<void, Error> TextReader::end_array() {
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing a list");
  const char c = *at_;
  if (c == ']') {
    ++at_;
    leave();
    return {};
  }
  if (c == ',') {
    ++at_;
    skip_white_space();
    if (at_ != end_ && *at_ == ']') return fail_at_peek("trailing comma");
  }
  return fail_at_peek("trailing characters");
}

std::expected<void, Error> TextReader::begin_object() {
  return enter('{', kObject);
}

std::expected<std::optional<std::string_view>, Error> TextReader::next_key() {
  bool matched = false;
  return next_key({}, matched);
}

std::expected<std::optional<std::string_view>, Error> TextReader::next_key(
    std::string_view expected, bool& matched) {
  matched = false;
  assert(!containers_.empty());
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing an object");
  char c = *at_;
  if (c == '}') {
    ++at_;
    leave();
    return std::nullopt;
  }
  char& flags = containers_.back();
  if ((flags & kFirst) != 0) {
    flags = static_cast<char>(flags & ~kFirst);
  } else {
    if (c != ',') return fail_at_peek("expected `,` or `}`");
    ++at_;
    skip_white_space();
    if (at_ == end_) return fail_at_peek("EOF while parsing a value");
    c = *at_;
    if (c == '}') return fail_at_peek("trailing comma");
  }
  if (c != '"') return fail_at_peek("key must be a string");
  // The expected key, its closing quote after it: scan_string would stop at
  // that quote first and give these very bytes.
  if (!expected.empty() && static_cast<std::size_t>(end_ - at_) > expected.size() + 1 &&
      at_[1 + expected.size()] == '"' && same_bytes(at_ + 1, expected.data(), expected.size())) {
    const std::string_view key(at_ + 1, expected.size());
    at_ += expected.size() + 2;
    colon_pending_ = true;
    matched = true;
    return key;
  }
  const std::string_view key = TRY(scan_string());
  // The ":" is taken when the value is read, so that an error about the key
  // itself (unknown, repeated) is reported right after the key and before a
  // malformed separator.
  colon_pending_ = true;
  return key;
}

std::expected<void, Error> TextReader::take_colon() {
  colon_pending_ = false;
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing an object");
  if (*at_ != ':') return fail_at_peek("expected `:`");
  ++at_;
  return {};
}

std::expected<void, Error> TextReader::end_object() {
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing an object");
  const char c = *at_;
  if (c == '}') {
    ++at_;
    leave();
    return {};
  }
  if (c == ',') return fail_at_peek("trailing comma");
  return fail_at_peek("trailing characters");
}

std::expected<void, Error> TextReader::end_variant_object() {
  skip_white_space();
  if (at_ == end_) return fail_at_peek("EOF while parsing an object");
  if (*at_ != '}') return fail_here("expected value");
  ++at_;
  leave();
  return {};
}

std::expected<void, Error> TextReader::skip_value() {
  // Iterative, so that a generous depth allowance cannot exhaust the stack.
  const std::size_t outer = containers_.size();
  for (;;) {
    switch (TRY(peek())) {
      case TokenKind::Null:
        TRY(scan_literal("null"));
        break;
      case TokenKind::True:
        TRY(scan_literal("true"));
        break;
      case TokenKind::False:
        TRY(scan_literal("false"));
        break;
      case TokenKind::Number:
        TRY(scan_number());
        break;
      case TokenKind::String:
        TRY(scan_string());
        break;
      case TokenKind::Array:
        TRY(begin_array());
        break;
      case TokenKind::Object:
        TRY(begin_object());
        break;
    }
    // Close what is finished until a container wants another value.
    bool more = false;
    while (!more && containers_.size() > outer) {
      if ((containers_.back() & kObject) != 0) {
        more = TRY(next_key()).has_value();
      } else {
        more = TRY(next_element());
      }
    }
    if (!more) return {};
  }
}

std::expected<Unexpected, Error> TextReader::describe_next() {
  switch (TRY(peek())) {
    case TokenKind::Null:
      TRY(scan_literal("null"));
      return Unexpected::null();
    case TokenKind::True:
      TRY(scan_literal("true"));
      return Unexpected::boolean(true);
    case TokenKind::False:
      TRY(scan_literal("false"));
      return Unexpected::boolean(false);
    case TokenKind::Number:
      return TRY(scan_number()).unexpected();
    case TokenKind::String:
      return Unexpected::str(TRY(scan_string()));
    case TokenKind::Array:
      return Unexpected::seq();
    case TokenKind::Object:
      break;
  }
  return Unexpected::map();
}

std::expected<void, Error> TextReader::finish() {
  skip_white_space();
  if (at_ != end_) return fail_at_peek("trailing characters");
  return {};
}

}  // namespace kova::json
