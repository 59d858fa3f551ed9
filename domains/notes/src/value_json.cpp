// The JSON declaration of the note value.
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/declare.h"
#include "kova/json/value.h"
#include "kova/notes/value.h"

namespace kova::json {

template <>
struct Describe<kova::notes::value::Value> {
  using T = kova::notes::value::Value;
  static constexpr std::string_view name = "Value";
  static constexpr auto fields = json::fields(req<&T::title>("title"), req<&T::body>("body"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::notes::value::Value);

namespace kova::notes::value {

std::expected<Value, json::Error> Value::from_json(std::string_view text) {
  return json::from_text<Value>(text);
}

std::string Value::to_json() const {
  // A value tree keeps its object's keys sorted: "body" before "title".
  const std::string declared = json::to_json(*this);
  return json::to_json_text(*json::parse_json(declared));
}

}  // namespace kova::notes::value
