/*
 * Reads numbers, strings and booleans from a Source, whatever form lies behind it, and writes a
 * JsonValue through a JsonWriter. The readers peek at the shape, take the value and check it. They
 * report a mismatch through source.fail, which must not return: the code after it has no result to
 * give.
 */
#include "kova/json/codecs.h"

#include "kova/base/utf8.h"
#include "kova/json/number.h"

namespace kova::json {

// With max 255, an unsigned 256 is an invalid value, while a number of kind F64 is an invalid
// type, even if it is whole.
std::uint64_t read_unsigned(Source& source, std::uint64_t max, std::string_view expected) {
  if (source.peek() != Shape::Number) {
    source.fail(Error::invalid_type(source.describe(), expected));
  }
  const Number number = source.take_number();
  switch (number.kind) {
    case Number::Kind::U64:
      if (number.u64 <= max) return number.u64;
      source.fail(Error::invalid_value(number.unexpected(), expected));
    case Number::Kind::I64:
      source.fail(Error::invalid_value(number.unexpected(), expected));
    case Number::Kind::F64:
      break;
  }
  source.fail(Error::invalid_type(number.unexpected(), expected));
}

std::int64_t read_signed(Source& source, std::int64_t min, std::int64_t max,
                         std::string_view expected) {
  if (source.peek() != Shape::Number) {
    source.fail(Error::invalid_type(source.describe(), expected));
  }
  const Number number = source.take_number();
  switch (number.kind) {
    case Number::Kind::U64:
      // Compared as unsigned, because 9223372036854775808 does not fit the signed type. This needs
      // max to be zero or more; a negative one would turn into a huge limit.
      if (number.u64 <= static_cast<std::uint64_t>(max))
        return static_cast<std::int64_t>(number.u64);
      source.fail(Error::invalid_value(number.unexpected(), expected));
    case Number::Kind::I64:
      if (number.i64 >= min && number.i64 <= max) return number.i64;
      source.fail(Error::invalid_value(number.unexpected(), expected));
    case Number::Kind::F64:
      break;
  }
  source.fail(Error::invalid_type(number.unexpected(), expected));
}

// Integers are accepted too, but those beyond 2^53 may be rounded to the nearest double.
double read_float(Source& source, std::string_view expected) {
  if (source.peek() != Shape::Number) {
    source.fail(Error::invalid_type(source.describe(), expected));
  }
  const Number number = source.take_number();
  switch (number.kind) {
    case Number::Kind::U64:
      return static_cast<double>(number.u64);
    case Number::Kind::I64:
      return static_cast<double>(number.i64);
    case Number::Kind::F64:
      break;
  }
  return number.f64;
}

std::string read_string(Source& source) {
  // Tries to obtain a whole string first; the shape is examined only when the source declines.
  if (std::string text; source.take_owned_string(text)) return text;
  switch (source.peek()) {
    case Shape::String:
    case Shape::Char:
      return std::string(source.take_text());
    case Shape::Bytes: {
      const std::string_view bytes = source.take_text();
      // Bytes are an accepted shape, so bad UTF-8 is an invalid value rather than an invalid type.
      if (base::utf8::is_valid(bytes)) return std::string(bytes);
      source.fail(Error::invalid_value(Unexpected::bytes(), "a string"));
    }
    default:
      break;
  }
  source.fail(Error::invalid_type(source.describe(), "a string"));
}

bool read_bool(Source& source) {
  if (source.peek() != Shape::Bool) {
    source.fail(Error::invalid_type(source.describe(), "a boolean"));
  }
  return source.take_bool();
}

// The tree is rendered into a string of its own, then handed over as one finished value.
void Codec<JsonValue>::write(JsonWriter& writer, const JsonValue& value) {
  std::string text;
  append_json(text, value);
  writer.raw(text);
}

std::string array_of_length(std::size_t length) {
  std::string out = "an array of length ";
  append_u64(out, length);
  return out;
}

}  // namespace kova::json
