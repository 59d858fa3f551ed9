// Helpers shared by the writers and by the readers of the written form.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/json/error.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"
#include "kova/types/action.h"
#include "names.h"

namespace kova::wire::internal {

using json::Error;
using json::JsonValue;
using json::JsonWriter;

// ---- Writing ----

template <class E>
void write_name(JsonWriter& w, E value) {
  w.string(name_of(value));
}

// Writes a text or an identifier as a JSON string; an object, so that it can
// be handed to the writers of optional values and lists.
struct WriteText {
  void operator()(JsonWriter& w, std::string_view text) const { w.string(text); }
  template <class Tag>
  void operator()(JsonWriter& w, const types::SurfaceId<Tag>& id) const {
    w.string(id.value());
  }
};
inline constexpr WriteText write_text{};

// A key whose absent value is written as null.
template <class T, class Write>
void write_nullable(JsonWriter& w, std::string_view key, const std::optional<T>& value,
                    Write write) {
  w.key(key);
  if (value) {
    write(w, *value);
  } else {
    w.null();
  }
}

// A key that is left out when its value is absent.
template <class T, class Write>
void write_omittable(JsonWriter& w, std::string_view key, const std::optional<T>& value,
                     Write write) {
  if (!value) return;
  w.key(key);
  write(w, *value);
}

template <class T, class Write>
void write_list(JsonWriter& w, const std::vector<T>& items, Write write) {
  w.begin_array();
  for (const T& item : items) write(w, item);
  w.end_array();
}

// ---- Reading ----
// The readers take exactly the forms the writers produce.

inline std::expected<std::string, Error> read_text(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::String) return v.as_string();
  return std::unexpected(Error::invalid_type(v.unexpected(), "a string"));
}

inline std::expected<bool, Error> read_bool(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::Bool) return v.as_bool();
  return std::unexpected(Error::invalid_type(v.unexpected(), "a boolean"));
}

template <class T>
constexpr std::string_view kUnsignedName = sizeof(T) == 1   ? "u8"
                                           : sizeof(T) == 2 ? "u16"
                                           : sizeof(T) == 4 ? "u32"
                                                            : "u64";

template <class T>
std::expected<T, Error> read_unsigned(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::U64 && v.as_u64() <= std::numeric_limits<T>::max()) {
    return static_cast<T>(v.as_u64());
  }
  if (v.kind() == JsonValue::Kind::U64 || v.kind() == JsonValue::Kind::I64) {
    return std::unexpected(Error::invalid_value(v.unexpected(), kUnsignedName<T>));
  }
  return std::unexpected(Error::invalid_type(v.unexpected(), kUnsignedName<T>));
}

template <class Id>
std::expected<Id, Error> read_id(const JsonValue& v) {
  auto id = Id::try_from(TRY(read_text(v)));
  if (!id) return std::unexpected(Error::custom(std::string(message(id.error()))));
  return std::move(*id);
}

template <class E>
std::expected<E, Error> read_name(const JsonValue& v) {
  if (v.kind() != JsonValue::Kind::String) {
    return std::unexpected(Error::invalid_type(v.unexpected(), Names<E>::what));
  }
  if (const auto value = value_of<E>(v.as_string())) return *value;
  return std::unexpected(Error::unknown_variant(v.as_string(), Names<E>::list));
}

// The value type a reader function gives.
template <class Read>
using ReadValue = typename std::invoke_result_t<Read, const JsonValue&>::value_type;

template <class Read>
std::expected<std::vector<ReadValue<Read>>, Error> read_list(const JsonValue& v, Read read) {
  if (v.kind() != JsonValue::Kind::Array) {
    return std::unexpected(Error::invalid_type(v.unexpected(), "a sequence"));
  }
  std::vector<ReadValue<Read>> items;
  items.reserve(v.as_array().size());
  for (const JsonValue& element : v.as_array()) items.push_back(TRY(read(element)));
  return items;
}

// A list reader as a value, for fields and nested lists.
template <class Read>
auto list_of(Read read) {
  return [read](const JsonValue& v) { return read_list(v, read); };
}

// The members of one written record, checked against the record's keys.
class Record {
 public:
  // Refuses anything but an object, and a key outside `keys`.
  [[nodiscard]] static std::expected<Record, Error> open(
      const JsonValue& v, std::string_view what, std::initializer_list<std::string_view> keys) {
    if (v.kind() != JsonValue::Kind::Object) {
      return std::unexpected(Error::invalid_type(v.unexpected(), what));
    }
    const std::span<const std::string_view> names(keys.begin(), keys.size());
    for (const auto& member : v.as_object()) {
      if (find_name_in(names, member.first)) continue;
      return std::unexpected(Error::unknown_field(member.first, names));
    }
    return Record(v);
  }

  // A key always written with a value.
  template <class Read>
  [[nodiscard]] std::expected<ReadValue<Read>, Error> field(std::string_view key, Read read) const {
    const JsonValue* value = value_.find(key);
    if (value == nullptr) return std::unexpected(Error::missing_field(key));
    return read(*value);
  }

  // A key always written, as null when the value is absent.
  template <class Read>
  [[nodiscard]] std::expected<std::optional<ReadValue<Read>>, Error> nullable(std::string_view key,
                                                                              Read read) const {
    const JsonValue* value = value_.find(key);
    if (value == nullptr) return std::unexpected(Error::missing_field(key));
    if (value->is_null()) return std::nullopt;
    return TRY(read(*value));
  }

  // A key left out when the value is absent (never written as null).
  template <class Read>
  [[nodiscard]] std::expected<std::optional<ReadValue<Read>>, Error> omittable(std::string_view key,
                                                                               Read read) const {
    const JsonValue* value = value_.find(key);
    if (value == nullptr) return std::nullopt;
    return TRY(read(*value));
  }

 private:
  explicit Record(const JsonValue& value) : value_(value) {}

  static bool find_name_in(std::span<const std::string_view> names, std::string_view key) {
    for (const std::string_view name : names) {
      if (name == key) return true;
    }
    return false;
  }

  const JsonValue& value_;
};

// A kind-tagged value: its "kind" text's position in `kinds`.
template <std::size_t N>
std::expected<std::size_t, Error> read_kind(const JsonValue& v, std::string_view what,
                                            const std::array<std::string_view, N>& kinds) {
  if (v.kind() != JsonValue::Kind::Object) {
    return std::unexpected(Error::invalid_type(v.unexpected(), what));
  }
  const JsonValue* tag = v.find("kind");
  if (tag == nullptr) return std::unexpected(Error::missing_field("kind"));
  if (tag->kind() != JsonValue::Kind::String) {
    return std::unexpected(Error::invalid_type(tag->unexpected(), "variant identifier"));
  }
  if (const auto index = find_name(kinds, tag->as_string())) return *index;
  return std::unexpected(Error::unknown_variant(tag->as_string(), kinds));
}

}  // namespace kova::wire::internal
