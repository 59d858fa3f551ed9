// Script values: copies, equality and map entries.
#include <algorithm>

#include "kova/skills/script.h"

namespace kova::skills::script {

Value::Value(Elements a) : data_(std::move(a)) {}
Value::Value(Entries m) : data_(std::move(m)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

namespace {

template <class M>
auto entry_position(M& map, std::string_view key) {
  return std::lower_bound(map.begin(), map.end(), key,
                          [](const MapEntry& entry, std::string_view k) { return entry.key < k; });
}

}  // namespace

const Value* Value::find(std::string_view key) const noexcept {
  const Entries& map = as_map();
  const auto it = entry_position(map, key);
  return it != map.end() && it->key == key ? &it->value : nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  Entries& map = as_map();
  const auto it = entry_position(map, key);
  return it != map.end() && it->key == key ? &it->value : nullptr;
}

void Value::set(std::string_view key, Value value) {
  Entries& map = as_map();
  const auto it = entry_position(map, key);
  if (it != map.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    map.insert(it, MapEntry{std::string(key), std::move(value)});
  }
}

bool operator==(const Value& a, const Value& b) {
  const Type ta = a.type();
  const Type tb = b.type();
  if (ta == Type::Int && tb == Type::Float) return static_cast<double>(a.as_int()) == b.as_float();
  if (ta == Type::Float && tb == Type::Int) return a.as_float() == static_cast<double>(b.as_int());
  return a.data_ == b.data_;
}

std::string_view type_name(Type type) noexcept {
  switch (type) {
    case Type::Unit:
      return "()";
    case Type::Bool:
      return "bool";
    case Type::Int:
      return "i64";
    case Type::Float:
      return "f64";
    case Type::String:
      return "string";
    case Type::Array:
      return "array";
    case Type::Map:
      return "map";
    case Type::Range:
      return "range";
    case Type::Any:
      return "?";
  }
  return "?";
}

}  // namespace kova::skills::script
