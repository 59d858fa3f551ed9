// Reading and writing declared types: the whole interface a caller needs.
//
// A type's JSON form is declared once, as a json::Describe<T> specialization
// in a source file, which also instantiates the readers and the writer with
// KOVA_JSON_DECLARE(T) (see declare.h). Everyone else includes only this
// header and, for T, the header that declares T:
//
//   auto task = kova::json::from_text<TaskProjection>(column_text);
//   if (!task) return store_failure(task.error().text());
//   std::string text = kova::json::to_json(*task);
//
// Readers give the whole value or the first error met; an error read from
// JSON text carries its line and column, the others carry none.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kova/json/error.h"

namespace kova::json {

class Source;
class JsonWriter;
class JsonValue;
struct BufferedValue;

// The JSON form of T; specialized once per type (declare.h).
template <class T>
struct Describe;

// Reads T from a whole JSON text: only white space may follow the value.
template <class T>
[[nodiscard]] std::expected<T, Error> from_text(std::string_view text);
// Reads T from a parsed value tree (for a StrictJsonValue, its value()).
template <class T>
[[nodiscard]] std::expected<T, Error> from_value(const JsonValue& value);
// Reads T from a buffered value, which it consumes.
template <class T>
[[nodiscard]] std::expected<T, Error> from_buffered(BufferedValue value);
// The compact JSON text of `value`.
template <class T>
[[nodiscard]] std::string to_json(const T& value);

// The codec-level reader and writer of a declared type, for codecs of other
// types that hold a T. decode throws ReadFailure (source.h) on a refusal;
// only the library's entry points above turn it into a value.
template <class T>
[[nodiscard]] T decode(Source& source);
template <class T>
void encode(JsonWriter& writer, const T& value);

namespace detail {
class CanonicalRun;
}  // namespace detail

// While one lives on a thread, each from_text there keeps the canonical
// note (Source::still_canonical), and the check holds the answer of the
// last one: true when the read gave a value and its text is, byte for
// byte, what to_json writes of that value. False says nothing: the text may
// still be the written one (the note does not follow every reader). Reads
// from text made inside a read keep no note of their own.
//
//   const json::CanonicalCheck written;
//   auto plan = json::from_text<Plan>(text);
//   if (plan && written.canonical()) ...   // to_json(*plan) == text
class CanonicalCheck {
 public:
  CanonicalCheck() noexcept;
  ~CanonicalCheck();
  CanonicalCheck(const CanonicalCheck&) = delete;
  CanonicalCheck& operator=(const CanonicalCheck&) = delete;

  [[nodiscard]] bool canonical() const noexcept { return canonical_; }

 private:
  friend class detail::CanonicalRun;
  CanonicalCheck* outer_;
  bool canonical_ = false;
};

}  // namespace kova::json

// For the header of a type whose declaration lives in another source file:
// other declaration files may then hold T (through Codec<T>) without
// instantiating its engine, and link to the instantiation that
// KOVA_JSON_DECLARE(T) made beside the declaration. Write it at global scope.
#define KOVA_JSON_EXTERN(T)                                                                       \
  extern template T kova::json::decode<T>(kova::json::Source&);                                   \
  extern template void kova::json::encode<T>(kova::json::JsonWriter&, const T&);                  \
  extern template std::expected<T, kova::json::Error> kova::json::from_text<T>(std::string_view); \
  extern template std::expected<T, kova::json::Error> kova::json::from_value<T>(                  \
      const kova::json::JsonValue&);                                                              \
  extern template std::expected<T, kova::json::Error> kova::json::from_buffered<T>(               \
      kova::json::BufferedValue);                                                                 \
  extern template std::string kova::json::to_json<T>(const T&)
