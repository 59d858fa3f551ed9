/*
 * Offers one pull interface over three inputs: JSON text behind a reader, a JsonValue tree, and a
 * BufferedValue held aside. A caller peeks at the shape, then takes the value or walks into it
 * with a begin call and repeated next calls. The two tree sources keep a stack of frames for open
 * containers, and each next call points current_ at the child that the following peek or take
 * works on. Running out of children pops the frame, so the enclosing container carries on where it
 * stopped. Errors found here leave as a ReadFailure, stamped with a text position where one is
 * available.
 */
#include "kova/json/source.h"

#include <utility>

namespace kova::json {
namespace {

// The U64 case leaves kind as Number starts out, so it depends on U64 being the default there.
// Every kind but U64 and I64 goes to as_f64, so the caller must know it has a number.
Number number_of(const JsonValue& value) {
  Number number;
  switch (value.kind()) {
    case JsonValue::Kind::U64:
      number.u64 = value.as_u64();
      break;
    case JsonValue::Kind::I64:
      number.kind = Number::Kind::I64;
      number.i64 = value.as_i64();
      break;
    default:
      number.kind = Number::Kind::F64;
      number.f64 = value.as_f64();
      break;
  }
  return number;
}

}  // namespace

// For code that has no source at hand: the position comes from the text source in placing_text, if
// one is set. The stamp has to come before the error is moved into the exception.
void raise(Error error) {
  if (detail::placing_text != nullptr) detail::placing_text->stamp(error);
  throw ReadFailure{std::move(error)};
}

BufferedValue Key::to_buffered() const {
  // A key from a buffered map may be something other than a string; copying the original keeps its
  // kind, where text alone would lose it.
  if (original != nullptr) return *original;
  return BufferedValue::string_value(std::string(text));
}

Unexpected Key::unexpected() const {
  if (original != nullptr) return original->unexpected();
  if (kind == Kind::Index) return Unexpected::unsigned_integer(index);
  return Unexpected::str(text);
}

void Source::fail(Error error) const {
  // The source's own stamp goes first. TextSource::stamp leaves a placed error alone, so the outer
  // text supplies a position only when this source had none to give.
  stamp(error);
  if (detail::placing_text != nullptr) detail::placing_text->stamp(error);
  throw ReadFailure{std::move(error)};
}

// ---- TextSource

Shape TextSource::peek() {
  switch (value_or_raise(reader_.peek())) {
    case TokenKind::Null:
      return Shape::Null;
    case TokenKind::True:
    case TokenKind::False:
      return Shape::Bool;
    case TokenKind::Number:
      return Shape::Number;
    case TokenKind::String:
      return Shape::String;
    case TokenKind::Array:
      return Shape::Seq;
    // An object leaves the switch and becomes Shape::Map below.
    case TokenKind::Object:
      break;
  }
  return Shape::Map;
}

Unexpected TextSource::describe() {
  return value_or_raise(reader_.describe_next());
}
void TextSource::take_null() {
  value_or_raise(reader_.read_null());
}
bool TextSource::take_bool() {
  return value_or_raise(reader_.read_bool());
}
Number TextSource::take_number() {
  return value_or_raise(reader_.read_number());
}
std::string_view TextSource::take_text() {
  return value_or_raise(reader_.read_string());
}
// What is skipped is not written back, and what is held aside or taken as
// a value tree is read on without the note: each ends it.
void TextSource::skip() {
  // Called before the read, so the note is ended even if the read then raises.
  not_canonical();
  value_or_raise(reader_.skip_value());
}
BufferedValue TextSource::capture() {
  not_canonical();
  return value_or_raise(BufferedValue::read(reader_));
}
JsonValue TextSource::take_json_value() {
  not_canonical();
  return value_or_raise(read_json_value(reader_));
}
StrictJsonValue TextSource::take_strict_value() {
  not_canonical();
  return value_or_raise(StrictJsonValue::read(reader_));
}
void TextSource::begin_seq() {
  value_or_raise(reader_.begin_array());
}
bool TextSource::next_element() {
  return value_or_raise(reader_.next_element());
}
void TextSource::end_seq(std::size_t /*read*/) {
  value_or_raise(reader_.end_array());
}
void TextSource::begin_map() {
  value_or_raise(reader_.begin_object());
}

// At the end of the object this returns false and leaves key untouched. The key only views the
// reader's text, and a null original marks it as not coming from a buffered map.
bool TextSource::next_key(Key& key) {
  const std::optional<std::string_view> text = value_or_raise(reader_.next_key());
  if (!text) return false;
  key = Key{.kind = Key::Kind::Text, .text = *text, .index = 0, .original = nullptr};
  return true;
}

bool TextSource::next_key_expecting(Key& key, std::string_view expected, bool& matched) {
  // Shortcut for keys that arrive in the expected order. On a hit key.text views the caller's
  // expected string, not the reader's text; on a miss the general read fills in matched itself.
  if (reader_.take_key(expected)) {
    matched = true;
    key = Key{.kind = Key::Kind::Text, .text = expected, .index = 0, .original = nullptr};
    return true;
  }
  const std::optional<std::string_view> text = value_or_raise(reader_.next_key(expected, matched));
  if (!text) return false;
  key = Key{.kind = Key::Kind::Text, .text = *text, .index = 0, .original = nullptr};
  return true;
}

void TextSource::stamp(Error& error) const {
  // A position already set is kept, so an error placed where it arose does not move to where the
  // reader stands later.
  if (!error.pos()) error.place_at(reader_.position());
}

// ---- ValueSource

Shape ValueSource::peek() {
  switch (current_->kind()) {
    case JsonValue::Kind::Null:
      return Shape::Null;
    case JsonValue::Kind::Bool:
      return Shape::Bool;
    case JsonValue::Kind::U64:
    case JsonValue::Kind::I64:
    case JsonValue::Kind::F64:
      return Shape::Number;
    case JsonValue::Kind::String:
      return Shape::String;
    case JsonValue::Kind::Array:
      return Shape::Seq;
    case JsonValue::Kind::Object:
      break;
  }
  return Shape::Map;
}

Unexpected ValueSource::describe() {
  return current_->unexpected();
}
bool ValueSource::take_bool() {
  return current_->as_bool();
}
Number ValueSource::take_number() {
  return number_of(*current_);
}
std::string_view ValueSource::take_text() {
  return current_->as_string();
}
BufferedValue ValueSource::capture() {
  return BufferedValue::from_json_value(*current_);
}
JsonValue ValueSource::take_json_value() {
  // This is a copy, so the tree stays whole; BufferedSource moves its value out instead.
  return *current_;
}

StrictJsonValue ValueSource::take_strict_value() {
  // A value tree holds each key once and only finite numbers, so the checks
  // cannot fail here.
  return value_or_raise(StrictJsonValue::from_content(BufferedValue::from_json_value(*current_)));
}

void ValueSource::begin_seq() {
  // The frame remembers the container because next_element soon points current_ at a child.
  frames_.push_back(Frame{current_, 0});
}

std::optional<std::size_t> ValueSource::seq_size() const {
  // Looks at current_, so it must be asked before the first next_element call, after which
  // current_ is an element.
  return current_->kind() == JsonValue::Kind::Array
             ? std::optional<std::size_t>(current_->as_array().size())
             : std::nullopt;
}

bool ValueSource::next_element() {
  Frame& frame = frames_.back();
  const JsonValue::Array& elements = frame.container->as_array();
  if (frame.next == elements.size()) {
    // The frame goes away here, so end_seq must not be called once this has returned false. For
    // [[1],2], popping the inner frame brings the outer one back with next at 1, and 2 is read
    // next.
    frames_.pop_back();
    return false;
  }
  current_ = &elements[frame.next++];
  return true;
}

// For a caller that stops after a fixed number of elements without seeing next_element return
// false. With three elements and two read, it fails with "invalid length 3, expected fewer
// elements in array".
void ValueSource::end_seq(std::size_t /*read*/) {
  // Copied, not referenced, because pop_back destroys the frame while it is still needed below.
  const Frame frame = frames_.back();
  frames_.pop_back();
  const std::size_t length = frame.container->as_array().size();
  if (frame.next < length) fail(Error::invalid_length(length, "fewer elements in array"));
}

void ValueSource::begin_map() {
  frames_.push_back(Frame{current_, 0});
}

std::optional<std::size_t> ValueSource::map_size() const {
  return current_->kind() == JsonValue::Kind::Object
             ? std::optional<std::size_t>(current_->as_object().size())
             : std::nullopt;
}

bool ValueSource::next_key(Key& key) {
  Frame& frame = frames_.back();
  const JsonValue::Object& members = frame.container->as_object();
  if (frame.next == members.size()) {
    frames_.pop_back();
    return false;
  }
  const JsonValue::Member& member = members[frame.next++];
  key = Key{.kind = Key::Kind::Text, .text = member.first, .index = 0, .original = nullptr};
  // The member's value becomes current, so the next peek or take after a key reads that value.
  current_ = &member.second;
  return true;
}

// ---- BufferedSource

Shape BufferedSource::peek() {
  using Kind = BufferedValue::Kind;
  switch (current_->kind) {
    case Kind::Unit:
    // Unit and None both read as null. Some and Newtype fall through to Other; take_some can then
    // step into a Some.
    case Kind::None:
      return Shape::Null;
    case Kind::Bool:
      return Shape::Bool;
    case Kind::U64:
    case Kind::I64:
    case Kind::F64:
      return Shape::Number;
    case Kind::Char:
      return Shape::Char;
    case Kind::String:
      return Shape::String;
    case Kind::Bytes:
      return Shape::Bytes;
    case Kind::Seq:
      return Shape::Seq;
    case Kind::Map:
      return Shape::Map;
    case Kind::Some:
    case Kind::Newtype:
      break;
  }
  return Shape::Other;
}

Unexpected BufferedSource::describe() {
  return current_->unexpected();
}
bool BufferedSource::take_bool() {
  return current_->boolean;
}

Number BufferedSource::take_number() {
  Number number;
  switch (current_->kind) {
    case BufferedValue::Kind::U64:
      number.u64 = current_->u64;
      break;
    case BufferedValue::Kind::I64:
      number.kind = Number::Kind::I64;
      number.i64 = current_->i64;
      break;
    default:
      number.kind = Number::Kind::F64;
      number.f64 = current_->f64;
      break;
  }
  return number;
}

std::string_view BufferedSource::take_text() {
  return current_->text;
}

// The string is moved out: what the source holds is read once.
bool BufferedSource::take_owned_string(std::string& text) {
  // Any other kind returns false with text and the held value unchanged, so the caller can try
  // another way.
  if (current_->kind != BufferedValue::Kind::String) return false;
  text = std::move(current_->text);
  return true;
}

// Steps into the wrapped value, kept as the first item of seq, so the next peek sees what is
// inside. The empty check comes before front(), which needs an element.
bool BufferedSource::take_some() {
  if (current_->kind != BufferedValue::Kind::Some || current_->seq.empty()) return false;
  current_ = &current_->seq.front();
  return true;
}

BufferedValue BufferedSource::capture() {
  // Leaves a moved-from value in its place, so it can be captured once. The slot stays in its
  // container, and the walk goes on to the next sibling.
  return std::move(*current_);
}

JsonValue BufferedSource::take_json_value() {
  auto value = std::move(*current_).to_json_value();
  // fail throws, so the value is dereferenced below only when the conversion succeeded.
  if (!value) fail(std::move(value.error()));
  return std::move(*value);
}

StrictJsonValue BufferedSource::take_strict_value() {
  auto value = StrictJsonValue::from_content(std::move(*current_));
  if (!value) fail(std::move(value.error()));
  return std::move(*value);
}

void BufferedSource::begin_seq() {
  frames_.push_back(Frame{current_, 0});
}

std::optional<std::size_t> BufferedSource::seq_size() const {
  return current_->kind == BufferedValue::Kind::Seq
             ? std::optional<std::size_t>(current_->seq.size())
             : std::nullopt;
}

bool BufferedSource::next_element() {
  Frame& frame = frames_.back();
  if (frame.next == frame.container->seq.size()) {
    frames_.pop_back();
    return false;
  }
  current_ = &frame.container->seq[frame.next++];
  return true;
}

// Follows the same order as ValueSource::end_seq but words the error by what was read: with five
// elements and two read, "invalid length 5, expected 2 elements in sequence".
void BufferedSource::end_seq(std::size_t /*read*/) {
  const Frame frame = frames_.back();
  frames_.pop_back();
  const std::size_t remaining = frame.container->seq.size() - frame.next;
  if (remaining > 0) {
    fail(Error::invalid_length(frame.next + remaining, elements_in_sequence(frame.next)));
  }
}

void BufferedSource::begin_map() {
  frames_.push_back(Frame{current_, 0});
}

std::optional<std::size_t> BufferedSource::map_size() const {
  return current_->kind == BufferedValue::Kind::Map
             ? std::optional<std::size_t>(current_->map.size())
             : std::nullopt;
}

bool BufferedSource::next_key(Key& key) {
  Frame& frame = frames_.back();
  if (frame.next == frame.container->map.size()) {
    frames_.pop_back();
    return false;
  }
  // Bound by reference: key.original and current_ point into the map after this returns, and a
  // later take may move the value out of it.
  auto& [name, value] = frame.container->map[frame.next++];
  key = Key{.kind = Key::Kind::Text, .text = {}, .index = 0, .original = &name};
  switch (name.kind) {
    case BufferedValue::Kind::String:
    case BufferedValue::Kind::Bytes:
      key.text = name.text;
      break;
    // An unsigned key such as 3 becomes Index 3. Kinds not listed, signed integers among them,
    // become Other and are reachable only through original.
    case BufferedValue::Kind::U64:
      key.kind = Key::Kind::Index;
      key.index = name.u64;
      break;
    default:
      key.kind = Key::Kind::Other;
      break;
  }
  current_ = &value;
  return true;
}

}  // namespace kova::json
