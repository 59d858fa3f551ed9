// Codecs: how one C++ type is read from a Source and written to a JsonWriter.
//
// A codec is a type with
//   static T read(Source& source);                 // throws ReadFailure
//   static void write(JsonWriter& writer, const T& value);
// json::Codec<T> is the codec a field of type T uses unless its declaration
// names another. This header gives the codecs of the plain kinds and the
// combinators for special shapes; a declared type (Describe<T>) uses the
// primary template, which calls its decode<T> and encode<T>.
//
// Refusal texts ("invalid type: U, expected E"):
//   bool "a boolean"; std::string "a string" (buffered bytes must be UTF-8:
//   "invalid value: byte array, expected a string"); integers "u8" "u16"
//   "u32" "u64" "i32" "i64" (out of range or negative: invalid value; a
//   float: invalid type); floats "f32" "f64"; std::vector "a sequence";
//   std::array<T, N> "an array of length N" (too short: invalid length).
//
// A validated type plugs in through Validated, whose refusal is the text of
// the factory's error (its dotted validation code):
//   template <> struct json::Codec<TaskTitle>
//       : json::Validated<TaskTitle, std::string, &TaskTitle::str> {};
//
// The canonical note (Source::still_canonical): a codec that reads only
// the text its writer makes of the value, or ends the note itself when it
// read another, says so with
//   static constexpr bool keeps_canonical = true;
// Every codec here does, except those of floats, value trees and TwoShapes.
// After a value read by any other codec, the note ends.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kova/json/api.h"
#include "kova/json/error.h"
#include "kova/json/source.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"

namespace kova::json {

// Whether codec C keeps the canonical note (see above).
template <class C>
inline constexpr bool kKeepsCanonical = requires { requires C::keeps_canonical; };

// C::read(source), the canonical note ended after it unless C keeps it.
template <class C>
auto read_noting(Source& source) {
  if constexpr (kKeepsCanonical<C>) {
    return C::read(source);
  } else {
    auto value = C::read(source);
    source.not_canonical();
    return value;
  }
}

// A declared type: read and written through its declaration.
template <class T>
struct Codec {
  static constexpr bool keeps_canonical = true;
  static T read(Source& source) { return decode<T>(source); }
  static void write(JsonWriter& writer, const T& value) { encode<T>(writer, value); }
};

// Runs `read`; an error raised in it without a position gets the text
// position where the source then stands (a no-op on the other sources; see
// source.h). Every reader of a nested value that works on the same source
// goes through here.
template <class F>
decltype(auto) nested(Source& source, F&& read) {
  const detail::PlacingScope scope(source);
  return std::forward<F>(read)();
}

// The shared scalar readers.
[[nodiscard]] std::uint64_t read_unsigned(Source& source, std::uint64_t max,
                                          std::string_view expected);
[[nodiscard]] std::int64_t read_signed(Source& source, std::int64_t min, std::int64_t max,
                                       std::string_view expected);
[[nodiscard]] double read_float(Source& source, std::string_view expected);
[[nodiscard]] std::string read_string(Source& source);
[[nodiscard]] bool read_bool(Source& source);

// The reader of every boolean member, a buffered one included.
struct content_deserialize_bool {
  static constexpr bool keeps_canonical = true;
  static bool read(Source& source) { return read_bool(source); }
  static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
};

template <>
struct Codec<bool> : content_deserialize_bool {};

template <class T, std::uint64_t Max, const std::string_view& Expected>
struct UnsignedCodec {
  static constexpr bool keeps_canonical = true;
  static T read(Source& source) { return static_cast<T>(read_unsigned(source, Max, Expected)); }
  static void write(JsonWriter& writer, T value) { writer.u64(value); }
};

template <class T, const std::string_view& Expected>
struct SignedCodec {
  static constexpr bool keeps_canonical = true;
  static T read(Source& source) {
    return static_cast<T>(read_signed(source, std::numeric_limits<T>::min(),
                                      std::numeric_limits<T>::max(), Expected));
  }
  static void write(JsonWriter& writer, T value) { writer.i64(value); }
};

inline constexpr std::string_view kExpectedU8 = "u8";
inline constexpr std::string_view kExpectedU16 = "u16";
inline constexpr std::string_view kExpectedU32 = "u32";
inline constexpr std::string_view kExpectedU64 = "u64";
inline constexpr std::string_view kExpectedI32 = "i32";
inline constexpr std::string_view kExpectedI64 = "i64";

// The reader of every u64 member; the narrower widths differ only in Max.
using json_deserialize_u64 = UnsignedCodec<std::uint64_t, ~std::uint64_t{0}, kExpectedU64>;

template <>
struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t, 0xFF, kExpectedU8> {};
template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t, 0xFFFF, kExpectedU16> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, 0xFFFF'FFFF, kExpectedU32> {};
template <>
struct Codec<std::uint64_t> : json_deserialize_u64 {};
template <>
struct Codec<std::int32_t> : SignedCodec<std::int32_t, kExpectedI32> {};
template <>
struct Codec<std::int64_t> : SignedCodec<std::int64_t, kExpectedI64> {};

template <>
struct Codec<double> {
  static double read(Source& source) { return read_float(source, "f64"); }
  static void write(JsonWriter& writer, double value) { writer.f64(value); }
};

template <>
struct Codec<float> {
  static float read(Source& source) { return static_cast<float>(read_float(source, "f32")); }
  static void write(JsonWriter& writer, float value) { writer.f32(value); }
};

template <>
struct Codec<std::string> {
  static constexpr bool keeps_canonical = true;
  static std::string read(Source& source) { return read_string(source); }
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

// Any JSON value; objects come out sorted, a repeated key keeps its last value.
template <>
struct Codec<JsonValue> {
  static JsonValue read(Source& source) { return source.take_json_value(); }
  static void write(JsonWriter& writer, const JsonValue& value);
};

// A JSON value whose source repeated no key ("duplicate JSON object key")
// and held only finite numbers.
template <>
struct Codec<StrictJsonValue> {
  static StrictJsonValue read(Source& source) { return source.take_strict_value(); }
  static void write(JsonWriter& writer, const StrictJsonValue& value) {
    Codec<JsonValue>::write(writer, value.value());
  }
};

// Null (or a buffered none) is none and is never passed to T's codec.
template <class T, class Inner = Codec<T>>
struct OptionalCodec {
  static constexpr bool keeps_canonical = true;
  static std::optional<T> read(Source& source) {
    if (source.take_if_null()) return std::nullopt;
    if (source.peek() == Shape::Other) (void)source.take_some();
    return nested(source, [&] { return read_noting<Inner>(source); });
  }
  static void write(JsonWriter& writer, const std::optional<T>& value) {
    if (value) {
      Inner::write(writer, *value);
    } else {
      writer.null();
    }
  }
};

template <class T>
struct Codec<std::optional<T>> : OptionalCodec<T> {};

// A list: a sequence whose elements are read in order, the first refusal
// ending the read.
template <class T, class Inner = Codec<T>>
struct ListCodec {
  static constexpr bool keeps_canonical = true;
  static std::vector<T> read(Source& source) {
    if (source.peek() != Shape::Seq) {
      source.fail(Error::invalid_type(source.describe(), "a sequence"));
    }
    std::vector<T> out;
    if (const auto size = source.seq_size()) out.reserve(*size);
    source.begin_seq();
    while (source.next_element()) {
      out.push_back(nested(source, [&] { return read_noting<Inner>(source); }));
    }
    return out;
  }
  static void write(JsonWriter& writer, const std::vector<T>& value) {
    writer.begin_array();
    for (const T& element : value) Inner::write(writer, element);
    writer.end_array();
  }
};

template <class T>
struct Codec<std::vector<T>> : ListCodec<T> {};

// "an array of length N"
[[nodiscard]] std::string array_of_length(std::size_t length);

// Exactly N elements. Too few: invalid length; too many: the source's
// surplus rule.
template <class T, std::size_t N, class Inner = Codec<T>>
struct FixedArray {
  static constexpr bool keeps_canonical = true;
  static std::array<T, N> read(Source& source) {
    if (source.peek() != Shape::Seq) {
      source.fail(Error::invalid_type(source.describe(), array_of_length(N)));
    }
    std::array<T, N> out{};
    source.begin_seq();
    for (std::size_t i = 0; i < N; ++i) {
      if (!source.next_element()) source.fail(Error::invalid_length(i, array_of_length(N)));
      out[i] = nested(source, [&] { return read_noting<Inner>(source); });
    }
    source.end_seq(N);
    return out;
  }
  static void write(JsonWriter& writer, const std::array<T, N>& value) {
    writer.begin_array();
    for (const T& element : value) Inner::write(writer, element);
    writer.end_array();
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> : FixedArray<T, N> {};

// A list with a limit and the type's own texts. Rules gives:
//   static constexpr std::size_t limit;
//   static constexpr std::string_view expected;   // when not a sequence
//   static Error too_many();
//   static constexpr bool refuse_by_size;         // refuse before any element
//                                                 // when the source knows the
//                                                 // count (else at limit + 1)
// and may give
//   static constexpr bool read_past_limit = true; // read element limit + 1
//                                                 // before refusing the count,
//                                                 // so its own fault comes first
// and may give checks run where they stand and after the last element:
//   static std::optional<Error> check_element(const std::vector<T>& before, const T&);
//   static std::optional<Error> check_list(const std::vector<T>&);
template <class T, class Rules, class Inner = Codec<T>>
struct BoundedList {
  static constexpr bool keeps_canonical = true;
  static std::vector<T> read(Source& source) {
    if (source.peek() != Shape::Seq) {
      source.fail(Error::invalid_type(source.describe(), Rules::expected));
    }
    if constexpr (Rules::refuse_by_size) {
      const auto size = source.seq_size();
      if (size && *size > Rules::limit) source.fail(Rules::too_many());
    }
    std::vector<T> out;
    source.begin_seq();
    constexpr bool kReadPastLimit = requires { requires Rules::read_past_limit; };
    while (source.next_element()) {
      const bool full = out.size() == Rules::limit;
      if (full && !kReadPastLimit) source.fail(Rules::too_many());
      T element = nested(source, [&] { return read_noting<Inner>(source); });
      if (full) source.fail(Rules::too_many());
      if constexpr (requires { Rules::check_element(out, element); }) {
        if (auto error = Rules::check_element(out, element)) source.fail(std::move(*error));
      }
      out.push_back(std::move(element));
    }
    if constexpr (requires { Rules::check_list(out); }) {
      if (auto error = Rules::check_list(out)) source.fail(std::move(*error));
    }
    return out;
  }
  static void write(JsonWriter& writer, const std::vector<T>& value) {
    ListCodec<T, Inner>::write(writer, value);
  }
};

// The message of a validated type's error: its dotted validation code
// (found by argument-dependent lookup of validation_code), or the error
// itself when it is text.
template <class E>
[[nodiscard]] std::string validation_message(const E& error) {
  if constexpr (requires { validation_code(error); }) {
    return std::string(std::string_view(validation_code(error)));
  } else {
    return std::string(std::string_view(error));
  }
}

// A validated type: its base form is read first (so the base refusals come
// first), then T::try_new(base) -> std::expected<T, E> checks it; an error
// becomes the read's message. Written as the base form, got by `Get`.
// Under the canonical note, a value whose written base differs from the
// base read (a factory that normalises) ends it.
template <class T, class Base, auto Get, class BaseCodec = Codec<Base>>
struct Validated {
  static constexpr bool keeps_canonical = true;
  static T read(Source& source) {
    if (source.still_canonical()) return read_noting_base(source);
    auto made = T::try_new(BaseCodec::read(source));
    if (!made) raise(Error::custom(validation_message(made.error())));
    return std::move(*made);
  }
  static void write(JsonWriter& writer, const T& value) {
    BaseCodec::write(writer, std::invoke(Get, value));
  }

 private:
  static T read_noting_base(Source& source) {
    if constexpr (std::is_same_v<Base, std::string> && std::is_same_v<BaseCodec, Codec<Base>>) {
      // A string is read once: the factory gets its copy, and the text it
      // keeps is held against the string read.
      if (std::string_view text; source.take_string(text)) {
        auto made = T::try_new(std::string(text));
        if (!made) raise(Error::custom(validation_message(made.error())));
        if constexpr (requires { std::invoke(Get, *made) == text; }) {
          if (!(std::invoke(Get, *made) == text)) source.not_canonical();
        } else {
          source.not_canonical();
        }
        return std::move(*made);
      }
    }
    Base base = read_noting<BaseCodec>(source);
    auto made = T::try_new(Base(base));
    if (!made) raise(Error::custom(validation_message(made.error())));
    if constexpr (requires { std::invoke(Get, *made) == base; }) {
      if (!(std::invoke(Get, *made) == base)) source.not_canonical();
    } else {
      source.not_canonical();
    }
    return std::move(*made);
  }
};

// Two accepted shapes. The value is read as a plain JSON value (a repeated
// key keeps its last value), then as Canonical; when that fails, its error
// is dropped and the value is read as Legacy, whose error is the one
// reported. A legacy value becomes canonical through
//   static std::expected<Canonical, std::string> Convert::from_legacy(Legacy&&);
// Written as Canonical.
template <class Canonical, class Legacy, class Convert>
struct TwoShapes {
  static Canonical read(Source& source) {
    const JsonValue value = source.take_json_value();
    try {
      ValueSource canonical(value);
      return Codec<Canonical>::read(canonical);
    } catch (const ReadFailure&) {
      // The legacy shape decides.
    }
    ValueSource legacy_source(value);
    auto converted = Convert::from_legacy(Codec<Legacy>::read(legacy_source));
    if (!converted) raise(Error::custom(std::move(converted.error())));
    return std::move(*converted);
  }
  static void write(JsonWriter& writer, const Canonical& value) {
    Codec<Canonical>::write(writer, value);
  }
};

}  // namespace kova::json
