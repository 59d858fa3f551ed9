// Sources: where a declared type's reader takes its values from.
//
// One interface, three inputs. The readers of the declaration engine and the
// codecs are written once against Source; what differs between the inputs
// is held here:
//
//                        TextSource          ValueSource            BufferedSource
//   object entries       document order      sorted keys (unique)   order of its origin
//   repeated keys        reach the reader    never                  as buffered
//   surplus elements     "trailing           "invalid length T,     "invalid length T,
//                        characters"/comma    expected fewer         expected N elements
//                                             elements in array"     in sequence"
//   integer tags, {} as  no                  no                     yes
//   a unit value
//   error positions      yes                 no                     no
//
// A codec reads the current value with peek() and the take_* calls and
// reports a refusal with fail(), which throws ReadFailure carrying the error
// (stamped with the text position on a TextSource). ReadFailure never
// leaves the library's entry points (from_text, from_value, from_buffered
// in api.h), which return the error as a value.
//
// An error raised without a position while a reader of JSON text reads a
// nested value (nested(), codecs.h) takes the position where that reader
// stands, also when it was raised on a value held aside. It is stamped as
// it is raised: the reader does not move while the error leaves, so this
// is the place it would be given on its way out, and nothing is caught and
// thrown again per level.
//
//   std::uint8_t read_level(Source& s) {
//     if (s.peek() != Shape::Number) s.fail(Error::invalid_type(s.describe(), "u8"));
//     ...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/json/buffered.h"
#include "kova/json/error.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"

namespace kova::json {

// The error that unwinds a read inside the library.
struct ReadFailure {
  Error error;
};

class Source;
class TextSource;

namespace detail {

// The text source whose position an error raised on this thread takes when
// it has none: that of the innermost nested() over JSON text now running.
// Each entry point starts its read with none.
inline thread_local const TextSource* placing_text = nullptr;

// Sets placing_text for its life when `source` reads JSON text (or, for
// an entry point, clears it) and puts the outer one back after.
class PlacingScope {
 public:
  explicit PlacingScope(const Source& source) noexcept;
  // An entry point's scope: errors raised inside it get no outer position.
  PlacingScope() noexcept : outer_(placing_text) { placing_text = nullptr; }
  PlacingScope(const PlacingScope&) = delete;
  PlacingScope& operator=(const PlacingScope&) = delete;
  ~PlacingScope() { placing_text = outer_; }

 private:
  const TextSource* outer_;
};

}  // namespace detail

// Throws `error`; without a position of its own it takes that of the
// innermost nested() over text running (see above), if any.
[[noreturn]] void raise(Error error);

// The value of `result`, or its error raised as raise() does.
template <class T>
T value_or_raise(std::expected<T, Error>&& result) {
  if (!result) raise(std::move(result.error()));
  return std::move(*result);
}
inline void value_or_raise(std::expected<void, Error>&& result) {
  if (!result) raise(std::move(result.error()));
}

// The kind of the current value. Buffered values that JSON cannot give (a
// present optional, a newtype) are Other.
enum class Shape : std::uint8_t { Null, Bool, Number, String, Bytes, Char, Seq, Map, Other };

// An object key as a record or a tag reader meets it.
struct Key {
  enum class Kind : std::uint8_t {
    Text,   // a string, or bytes compared as they are
    Index,  // an unsigned integer (buffered only): a position
    Other,  // any other buffered key: `original`
  };
  Kind kind = Kind::Text;
  // Valid until the next call on the source.
  std::string_view text;
  std::uint64_t index = 0;
  // The buffered key itself; null on the other sources.
  const BufferedValue* original = nullptr;

  // The key as a buffered value (for entries held aside).
  [[nodiscard]] BufferedValue to_buffered() const;
  // The description of the key for an "invalid type" error.
  [[nodiscard]] Unexpected unexpected() const;
};

class Source {
 public:
  enum class Path : std::uint8_t { Text, Value, Buffered };

  virtual ~Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  [[nodiscard]] Path path() const noexcept { return path_; }
  // An unsigned integer may name a variant by its position.
  [[nodiscard]] bool integer_tags() const noexcept { return path_ == Path::Buffered; }
  // An empty object counts as a unit value.
  [[nodiscard]] bool empty_map_is_unit() const noexcept { return path_ == Path::Buffered; }

  // The kind of the current value (text: after white space; the end of the
  // text or a character that starts no value is a syntax error).
  [[nodiscard]] virtual Shape peek() = 0;
  // The description of the current value for an "invalid type" error; a
  // scalar is consumed.
  [[nodiscard]] virtual Unexpected describe() = 0;

  // REQUIRES for each: peek() gave the matching shape.
  virtual void take_null() = 0;
  [[nodiscard]] virtual bool take_bool() = 0;
  [[nodiscard]] virtual Number take_number() = 0;
  // String, Bytes (the raw bytes) or Char (its UTF-8). Valid until the next
  // call on the source.
  [[nodiscard]] virtual std::string_view take_text() = 0;
  // The current value when it is a string (Shape::String): taken as
  // take_text() takes it, into `text`, and true. False for any other
  // value, which is left as peek() leaves it. One call where a reader of
  // strings would peek, then take.
  [[nodiscard]] virtual bool take_string(std::string_view& text) {
    if (peek() != Shape::String) return false;
    text = take_text();
    return true;
  }
  // The same, into a string of the caller's. A source that owns its values
  // and consumes them as it reads (the buffered one) hands its string over
  // instead of copying it: a long text is then held once, not twice.
  [[nodiscard]] virtual bool take_owned_string(std::string& text) {
    std::string_view view;
    if (!take_string(view)) return false;
    text.assign(view);
    return true;
  }
  // The current value when it is null (Shape::Null): taken as take_null()
  // takes it, and true. False for any other value, left as peek() leaves it.
  [[nodiscard]] virtual bool take_if_null() {
    if (peek() != Shape::Null) return false;
    take_null();
    return true;
  }
  // A present optional value (buffered only): steps into its content and
  // returns true; false for anything else.
  [[nodiscard]] virtual bool take_some() { return false; }

  // Reads and drops the current value (text: still checking its syntax).
  virtual void skip() = 0;
  // The current value, whole, in buffered form (text: in document order).
  [[nodiscard]] virtual BufferedValue capture() = 0;
  // The current value as a plain value tree (a repeated key keeps its last
  // value).
  [[nodiscard]] virtual JsonValue take_json_value() = 0;
  [[nodiscard]] virtual StrictJsonValue take_strict_value() = 0;

  // Sequences. begin_seq enters the current value (REQUIRES: Shape::Seq).
  // next_element makes the next element current, or leaves the sequence and
  // returns false. A reader that stops early calls end_seq(read) instead,
  // which refuses surplus elements by the source's rule.
  virtual void begin_seq() = 0;
  // The element count of the current sequence, before begin_seq, when the
  // source knows it without reading (not text).
  [[nodiscard]] virtual std::optional<std::size_t> seq_size() const = 0;
  [[nodiscard]] virtual bool next_element() = 0;
  virtual void end_seq(std::size_t read) = 0;

  // Objects. begin_map enters the current value (REQUIRES: Shape::Map);
  // next_key makes the next entry's value current and describes its key,
  // or leaves the object and returns false. The value must be read or
  // skipped before the next key.
  virtual void begin_map() = 0;
  // The entry count of the current object, before begin_map, when the
  // source knows it without reading (not text).
  [[nodiscard]] virtual std::optional<std::size_t> map_size() const = 0;
  [[nodiscard]] virtual bool next_key(Key& key) = 0;
  // next_key for a reader that expects the key `expected` next (a record's
  // next field in the writer's order), a text with no byte that a JSON
  // string escapes or that starts a multi-byte sequence: the same answer;
  // `matched` is true only when the key is a text key equal to `expected`,
  // which the text source then tells by its bytes without scanning it.
  [[nodiscard]] virtual bool next_key_expecting(Key& key, std::string_view /*expected*/,
                                                bool& matched) {
    matched = false;
    return next_key(key);
  }

  // Throws `error`, stamped with the text position on a TextSource, else
  // as raise() stamps it.
  [[noreturn]] void fail(Error error) const;
  // Adds the text position to an error that has none (text only).
  virtual void stamp(Error& /*error*/) const {}

  // The canonical note of a text read that asked for it (CanonicalCheck,
  // api.h); false otherwise and on the other sources. While true, the text
  // read so far is byte for byte what the writer makes of the values read
  // from it. A reader that takes more than one text for one value calls
  // not_canonical() unless its text was the written one; the engine does
  // so after the value of any codec that does not say it keeps the note
  // (kKeepsCanonical, codecs.h), and skip, capture and the value trees of
  // TextSource end it.
  [[nodiscard]] bool still_canonical() const noexcept { return note_ != nullptr && *note_; }
  void not_canonical() noexcept {
    if (note_ != nullptr) *note_ = false;
  }

 protected:
  explicit Source(Path path, bool* note = nullptr) noexcept : path_(path), note_(note) {}

 private:
  Path path_;
  bool* note_;
};

// JSON text read in one pass through a TextReader.
class TextSource final : public Source {
 public:
  explicit TextSource(TextReader& reader) noexcept
      : Source(Path::Text, &reader.canonical_note()), reader_(reader) {}

  [[nodiscard]] TextReader& reader() noexcept { return reader_; }

  Shape peek() override;
  Unexpected describe() override;
  void take_null() override;
  bool take_bool() override;
  Number take_number() override;
  std::string_view take_text() override;
  bool take_string(std::string_view& text) override {
    return reader_.take_plain_string(text) || Source::take_string(text);
  }
  bool take_owned_string(std::string& text) override {
    std::string_view view;
    if (!take_string(view)) return false;
    text.assign(view);
    return true;
  }
  bool take_if_null() override { return reader_.take_null() || Source::take_if_null(); }
  void skip() override;
  BufferedValue capture() override;
  JsonValue take_json_value() override;
  StrictJsonValue take_strict_value() override;
  void begin_seq() override;
  std::optional<std::size_t> seq_size() const override { return std::nullopt; }
  bool next_element() override;
  void end_seq(std::size_t read) override;
  void begin_map() override;
  std::optional<std::size_t> map_size() const override { return std::nullopt; }
  bool next_key(Key& key) override;
  bool next_key_expecting(Key& key, std::string_view expected, bool& matched) override;
  void stamp(Error& error) const override;

 private:
  TextReader& reader_;
};

inline detail::PlacingScope::PlacingScope(const Source& source) noexcept : outer_(placing_text) {
  if (source.path() == Source::Path::Text) placing_text = static_cast<const TextSource*>(&source);
}

// A parsed value tree; it must outlive the source.
class ValueSource final : public Source {
 public:
  explicit ValueSource(const JsonValue& value) noexcept : Source(Path::Value), current_(&value) {}

  Shape peek() override;
  Unexpected describe() override;
  void take_null() override {}
  bool take_bool() override;
  Number take_number() override;
  std::string_view take_text() override;
  void skip() override {}
  BufferedValue capture() override;
  JsonValue take_json_value() override;
  StrictJsonValue take_strict_value() override;
  void begin_seq() override;
  std::optional<std::size_t> seq_size() const override;
  bool next_element() override;
  void end_seq(std::size_t read) override;
  void begin_map() override;
  std::optional<std::size_t> map_size() const override;
  bool next_key(Key& key) override;

 private:
  struct Frame {
    const JsonValue* container;
    std::size_t next;
  };
  const JsonValue* current_;
  std::vector<Frame> frames_;
};

// A buffered value, owned and consumed by the source.
class BufferedSource final : public Source {
 public:
  explicit BufferedSource(BufferedValue value)
      : Source(Path::Buffered), root_(std::move(value)), current_(&root_) {}

  Shape peek() override;
  Unexpected describe() override;
  void take_null() override {}
  bool take_bool() override;
  Number take_number() override;
  std::string_view take_text() override;
  bool take_owned_string(std::string& text) override;
  bool take_some() override;
  void skip() override {}
  BufferedValue capture() override;
  JsonValue take_json_value() override;
  StrictJsonValue take_strict_value() override;
  void begin_seq() override;
  std::optional<std::size_t> seq_size() const override;
  bool next_element() override;
  void end_seq(std::size_t read) override;
  void begin_map() override;
  std::optional<std::size_t> map_size() const override;
  bool next_key(Key& key) override;

 private:
  struct Frame {
    BufferedValue* container;
    std::size_t next;
  };
  BufferedValue root_;
  BufferedValue* current_;
  std::vector<Frame> frames_;
};

}  // namespace kova::json
