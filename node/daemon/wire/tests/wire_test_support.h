// Small builders shared by the wire tests.
#pragma once

#include <string>
#include <string_view>

#include "kova/json/value.h"
#include "kova/json/writer.h"
#include "kova/types/action.h"

namespace kova::wire::test_support {

// An identifier the test knows to be valid.
inline types::ActionId action_id(std::string text) {
  return *types::ActionId::try_from(std::move(text));
}
inline types::FieldId field_id(std::string text) {
  return *types::FieldId::try_from(std::move(text));
}

// The compact text one writer call produces.
template <class Write, class T>
std::string written(Write write, const T& value) {
  std::string out;
  json::JsonWriter w(out);
  write(w, value);
  return out;
}

// The value tree of a text the test knows to be well formed.
inline json::JsonValue tree(std::string_view text) {
  return *json::parse_json(text);
}

}  // namespace kova::wire::test_support
