// What the wire's declaration files share: the codecs of the wire's own
// value forms, and the declared types one file reads inside another's.
// Include only in a declaration file (it pulls in the declaration engine).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/json/declare.h"
#include "kova/wire/envelope.h"
#include "names.h"

namespace kova::json {

// An identifier of the app's surface: a string that its try_from takes
// ("invalid id" otherwise).
template <class Tag>
struct Codec<types::SurfaceId<Tag>> {
  static types::SurfaceId<Tag> read(Source& source) {
    auto id = types::SurfaceId<Tag>::try_from(read_string(source));
    if (!id) raise(Error::custom(std::string(message(id.error()))));
    return std::move(*id);
  }
  static void write(JsonWriter& writer, const types::SurfaceId<Tag>& id) {
    writer.string(id.value());
  }
};

// The text of an identifier as a screen carries it: any string.
template <class Tag>
struct Codec<types::SurfaceIdText<Tag>> {
  static types::SurfaceIdText<Tag> read(Source& source) { return read_string(source); }
  static void write(JsonWriter& writer, const types::SurfaceIdText<Tag>& text) {
    writer.string(text.value());
  }
};

// An identifier's text that the daemon writes: only ever a usable one, so
// the written form takes no other.
template <class Tag>
struct UsableIdText {
  static types::SurfaceIdText<Tag> read(Source& source) {
    return Codec<types::SurfaceId<Tag>>::read(source);
  }
  static void write(JsonWriter& writer, const types::SurfaceIdText<Tag>& text) {
    writer.string(text.value());
  }
};

}  // namespace kova::json

namespace kova::wire::internal {

// A key the writer leaves out when the value is absent and never writes as
// null: present, it is read by `Inner`, so null is refused.
template <class T, class Inner = json::Codec<T>>
struct Present {
  static std::optional<T> read(json::Source& source) { return Inner::read(source); }
  static void write(json::JsonWriter& writer, const std::optional<T>& value) {
    Inner::write(writer, *value);  // only when present: the field is skip_if_none
  }
};

// A client's unsigned integer from JSON text: 0 to Max without fraction or
// exponent; the text "-0" counts as 0 (the reader classifies it as floating
// point, so its characters are looked at).
template <class T, const std::string_view& Expected>
struct ClientUnsigned {
  static T read(json::Source& source) {
    if (source.path() == json::Source::Path::Text && source.peek() == json::Shape::Number) {
      json::TextReader& reader = static_cast<json::TextSource&>(source).reader();
      const std::string_view rest = reader.text().substr(reader.offset());
      if (rest.starts_with("-0") &&
          (rest.size() == 2 || std::string_view(".eE0123456789").find(rest[2]) == rest.npos)) {
        (void)source.take_number();
        return 0;
      }
    }
    return static_cast<T>(json::read_unsigned(source, std::numeric_limits<T>::max(), Expected));
  }
  static void write(json::JsonWriter& writer, T value) { writer.u64(value); }
};
using ClientU32 = ClientUnsigned<std::uint32_t, json::kExpectedU32>;
using ClientU64 = ClientUnsigned<std::uint64_t, json::kExpectedU64>;

}  // namespace kova::wire::internal

KOVA_JSON_EXTERN(kova::wire::ClientKind);
KOVA_JSON_EXTERN(kova::wire::Origin);
KOVA_JSON_EXTERN(kova::wire::Place);
KOVA_JSON_EXTERN(kova::wire::Persona);
KOVA_JSON_EXTERN(kova::wire::EntityKind);
KOVA_JSON_EXTERN(kova::wire::VoiceChoice);
