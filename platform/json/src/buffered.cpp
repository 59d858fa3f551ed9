/*
 * Converts one JSON value between three forms: text behind a TextReader, a JsonValue tree, and the
 * self-describing BufferedValue. Text comes in through BufferedValue::read, which runs a
 * BufferBuilder for that one value, and trees come in through from_json_value. The way back,
 * to_json_value, consumes the buffered value and can fail, because a BufferedValue can hold kinds
 * that JSON cannot express. In each direction containers are handled by recursion, and
 * unexpected() supplies the words for a type error.
 */
#include "kova/json/buffered.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"

namespace kova::json {
namespace {

constexpr std::string_view kAnyValue = "any valid JSON value";

// The marked value must be a String whose text is itself JSON; it is parsed here, so a parse error
// surfaces as the result of the conversion.
std::expected<JsonValue, Error> read_raw_value(BufferedValue&& marked) {
  if (marked.kind != BufferedValue::Kind::String) {
    return std::unexpected(Error::invalid_type(marked.unexpected(), "raw value"));
  }
  return parse_json(marked.text);
}

// Bytes pass only when they are valid UTF-8, so a caller may use key.text as a member name without
// checking it again. A Char key is not a string key here.
bool is_string_key(const BufferedValue& key) {
  return key.kind == BufferedValue::Kind::String ||
         (key.kind == BufferedValue::Kind::Bytes && base::utf8::is_valid(key.text));
}

// Buffers a value from text. As for value trees, the entries of the open
// containers wait on shared stacks and move into exactly sized vectors when
// their container closes, instead of each container growing its own.
class BufferBuilder {
 public:
  explicit BufferBuilder(TextReader& reader) : reader_(reader) {}

  // Peeking picks the branch without consuming the token; the matching read call consumes it. An
  // error from the reader leaves through TRY at once.
  std::expected<BufferedValue, Error> read_value() {
    switch (TRY(reader_.peek())) {
      case TokenKind::Null:
        TRY(reader_.read_null());
        return BufferedValue::unit();
      case TokenKind::True:
      case TokenKind::False:
        return BufferedValue::boolean_value(TRY(reader_.read_bool()));
      case TokenKind::Number:
        return number_value(TRY(reader_.read_number()));
      case TokenKind::String:
        return BufferedValue::string_value(std::string(TRY(reader_.read_string())));
      case TokenKind::Array:
        return read_array();
      case TokenKind::Object:
        return read_object();
    }
    return std::unexpected(reader_.error_at_peek("expected value"));
  }

 private:
  using Pair = std::pair<BufferedValue, BufferedValue>;

  // Integers keep their own kind instead of passing through double: 9007199254740993 held as u64
  // stays exact, while a double would round it to 9007199254740992.
  static BufferedValue number_value(const Number& number) {
    switch (number.kind) {
      case Number::Kind::U64:
        return BufferedValue::unsigned_value(number.u64);
      case Number::Kind::I64:
        return BufferedValue::signed_value(number.i64);
      case Number::Kind::F64:
        break;
    }
    return BufferedValue::float_value(number.f64);
  }

  std::expected<BufferedValue, Error> read_array() {
    TRY(reader_.begin_array());
    // Marks where this array's elements begin on the shared stack. For [1,[2,3]] the outer start
    // is 0 and the inner start is 1; closing the inner array moves out entries 1 and 2, cuts the
    // stack back to one entry, and the inner sequence is then pushed as entry 1.
    const std::size_t start = elements_.size();
    while (TRY(reader_.next_element())) {
      // The element is finished before it is pushed, since a nested array uses the same stack and
      // has to remove its own entries first. If the read fails, entries stay behind, which is
      // harmless only because the builder serves a single read.
      BufferedValue element = TRY(read_value());
      elements_.push_back(std::move(element));
    }
    // The iterator is made after the loop from the saved index, as any push may reallocate the
    // stack and invalidate earlier iterators.
    const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(start);
    std::vector<BufferedValue> elements(std::make_move_iterator(first),
                                        std::make_move_iterator(elements_.end()));
    // The entries are moved-from by now. Erasing them restores the length the enclosing array
    // relies on.
    elements_.erase(first, elements_.end());
    return BufferedValue::sequence(std::move(elements));
  }

  // Works like read_array on a stack of its own. Pairs keep the order in which the reader yields
  // them, and no repeated key is looked for here.
  std::expected<BufferedValue, Error> read_object() {
    TRY(reader_.begin_object());
    const std::size_t start = pairs_.size();
    while (const std::optional<std::string_view> key_view = TRY(reader_.next_key())) {
      // The key view dies with the next reader call.
      BufferedValue key = BufferedValue::string_value(std::string(*key_view));
      BufferedValue value = TRY(read_value());
      pairs_.emplace_back(std::move(key), std::move(value));
    }
    const auto first = pairs_.begin() + static_cast<std::ptrdiff_t>(start);
    std::vector<Pair> pairs(std::make_move_iterator(first), std::make_move_iterator(pairs_.end()));
    pairs_.erase(first, pairs_.end());
    return BufferedValue::mapping(std::move(pairs));
  }

  TextReader& reader_;
  std::vector<BufferedValue> elements_;
  std::vector<Pair> pairs_;
};

}  // namespace

// Like the factories below, sets the kind and the one field that goes with it. The other fields
// keep their default state, so code must check kind before reading a field.
BufferedValue BufferedValue::boolean_value(bool value) {
  BufferedValue out;
  out.kind = Kind::Bool;
  out.boolean = value;
  return out;
}

BufferedValue BufferedValue::unsigned_value(std::uint64_t value) {
  BufferedValue out;
  out.kind = Kind::U64;
  out.u64 = value;
  return out;
}

BufferedValue BufferedValue::signed_value(std::int64_t value) {
  BufferedValue out;
  out.kind = Kind::I64;
  out.i64 = value;
  return out;
}

BufferedValue BufferedValue::float_value(double value) {
  BufferedValue out;
  out.kind = Kind::F64;
  out.f64 = value;
  return out;
}

// The text is stored without a UTF-8 check, and to_json_value later passes it on as it is.
BufferedValue BufferedValue::string_value(std::string value) {
  BufferedValue out;
  out.kind = Kind::String;
  out.text = std::move(value);
  return out;
}

BufferedValue BufferedValue::sequence(std::vector<BufferedValue> elements) {
  BufferedValue out;
  out.kind = Kind::Seq;
  out.seq = std::move(elements);
  return out;
}

BufferedValue BufferedValue::mapping(std::vector<std::pair<BufferedValue, BufferedValue>> pairs) {
  BufferedValue out;
  out.kind = Kind::Map;
  out.map = std::move(pairs);
  return out;
}

// Reads one value and stops; whatever follows it in the text is left to the caller.
std::expected<BufferedValue, Error> BufferedValue::read(TextReader& reader) {
  return BufferBuilder(reader).read_value();
}

BufferedValue BufferedValue::from_json_value(const JsonValue& value) {
  switch (value.kind()) {
    // Null leaves the switch and becomes a unit at the end.
    case JsonValue::Kind::Null:
      break;
    case JsonValue::Kind::Bool:
      return boolean_value(value.as_bool());
    case JsonValue::Kind::U64:
      return unsigned_value(value.as_u64());
    case JsonValue::Kind::I64:
      return signed_value(value.as_i64());
    case JsonValue::Kind::F64:
      return float_value(value.as_f64());
    case JsonValue::Kind::String:
      return string_value(value.as_string());
    case JsonValue::Kind::Array: {
      std::vector<BufferedValue> elements;
      elements.reserve(value.as_array().size());
      for (const JsonValue& element : value.as_array()) {
        elements.push_back(from_json_value(element));
      }
      return sequence(std::move(elements));
    }
    case JsonValue::Kind::Object: {
      std::vector<std::pair<BufferedValue, BufferedValue>> pairs;
      pairs.reserve(value.as_object().size());
      for (const auto& [key, member] : value.as_object()) {
        pairs.emplace_back(string_value(key), from_json_value(member));
      }
      return mapping(std::move(pairs));
    }
  }
  return unit();
}

// Moves strings and elements out of this value, so it is spent afterwards, even when the
// conversion fails halfway.
std::expected<JsonValue, Error> BufferedValue::to_json_value() && {
  switch (kind) {
    case Kind::Unit:
    case Kind::None:
      return JsonValue();
    case Kind::Some:
      // Some keeps its inner value as the first entry of seq; with no entry it counts as null.
      if (seq.empty()) return JsonValue();
      return std::move(seq.front()).to_json_value();
    case Kind::Bool:
      return JsonValue::boolean(boolean);
    case Kind::U64:
      return JsonValue::u64(u64);
    case Kind::I64:
      return JsonValue::i64(i64);
    case Kind::F64:
      // JSON has no notation for NaN or the infinities, so they become null, as JsonWriter::f64
      // writes them.
      if (!std::isfinite(f64)) return JsonValue();
      return JsonValue::f64(f64);
    case Kind::Char:
    case Kind::String:
      return JsonValue::string(std::move(text));
    case Kind::Bytes:
      return std::unexpected(Error::invalid_type(Unexpected::bytes(), kAnyValue));
    case Kind::Newtype:
      return std::unexpected(Error::invalid_type(Unexpected::other("newtype struct"), kAnyValue));
    case Kind::Seq: {
      JsonValue::Array elements;
      elements.reserve(seq.size());
      for (BufferedValue& element : seq) {
        elements.push_back(TRY(std::move(element).to_json_value()));
      }
      return JsonValue::array(std::move(elements));
    }
    case Kind::Map:
      break;
  }
  // Tested before the ordinary members, and on the first pair alone: a map that starts with the
  // marker key stands for the JSON text in its value, not for an object.
  if (!map.empty() && is_string_key(map.front().first) &&
      map.front().first.text == kRawValueMarker) {
    return read_raw_value(std::move(map.front().second));
  }
  JsonValue::Object members;
  members.reserve(map.size());
  for (auto& [key, value] : map) {
    // The first key that is not a string ends the conversion, before its value is looked at.
    if (!is_string_key(key)) {
      return std::unexpected(Error::invalid_type(key.unexpected(), "a string key"));
    }
    JsonValue converted = TRY(std::move(value).to_json_value());
    members.emplace_back(std::move(key.text), std::move(converted));
  }
  return JsonValue::object(std::move(members));
}

// Some is described by what it holds, so an error names the inner value; unit, None and an empty
// Some are all reported as null.
Unexpected BufferedValue::unexpected() const {
  switch (kind) {
    case Kind::Unit:
    case Kind::None:
      break;
    case Kind::Some:
      if (seq.empty()) break;
      return seq.front().unexpected();
    case Kind::Bool:
      return Unexpected::boolean(boolean);
    case Kind::U64:
      return Unexpected::unsigned_integer(u64);
    case Kind::I64:
      return Unexpected::signed_integer(i64);
    case Kind::F64:
      return Unexpected::floating(f64);
    // A Char is stored as UTF-8 in text, so its scalar is decoded from offset 0.
    case Kind::Char:
      return Unexpected::character(base::utf8::decode(text, 0).scalar);
    case Kind::String:
      return Unexpected::str(text);
    case Kind::Bytes:
      return Unexpected::bytes();
    case Kind::Newtype:
      return Unexpected::other("newtype struct");
    case Kind::Seq:
      return Unexpected::seq();
    case Kind::Map:
      return Unexpected::map();
  }
  return Unexpected::null();
}

}  // namespace kova::json
