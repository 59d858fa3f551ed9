#include "kova/node_host/create_task_wire.h"

#include <optional>
#include <string>
#include <utility>

#include "kova/contracts/json/day.h"
#include "kova/json/declare.h"
#include "kova/json/value.h"

namespace kova::node_host {
namespace {

// The six values as they arrive, before any check of their content.
struct WireV2 {
  std::string intent_id;
  std::string title;
  std::optional<std::string> due_at;
  std::optional<contracts::day::TaskRecurrence> recurrence;
  std::string day_id;
  std::string submitted_at;
};

}  // namespace
}  // namespace kova::node_host

// Closed, with an array form. The two optional members take null or
// absence as none; in the array form every element must be there.
template <>
struct kova::json::Describe<kova::node_host::WireV2> {
  using T = kova::node_host::WireV2;
  static constexpr std::string_view name = "WireV2";
  static constexpr auto fields =
      json::fields(req<&T::intent_id>("intentId"), req<&T::title>("title"),
                   opt<&T::due_at>("dueAt"), opt<&T::recurrence>("recurrence"),
                   req<&T::day_id>("dayId"), req<&T::submitted_at>("submittedAt"));
};

KOVA_JSON_DECLARE(kova::node_host::WireV2);

namespace kova::node_host {
namespace {

std::expected<CreateTaskRequest, json::Error> checked(std::expected<WireV2, json::Error> wire) {
  if (!wire) return std::unexpected(std::move(wire.error()));
  const std::optional<std::string_view> due_at =
      wire->due_at ? std::optional<std::string_view>(*wire->due_at) : std::nullopt;
  if (auto valid = validate_request_v2(wire->intent_id, wire->title, due_at, wire->recurrence,
                                       wire->day_id, wire->submitted_at);
      !valid) {
    return std::unexpected(json::Error::custom(std::string(valid.error())));
  }
  return CreateTaskRequest{.intent_id = std::move(wire->intent_id),
                           .title = std::move(wire->title),
                           .day_id = std::move(wire->day_id),
                           .submitted_at = std::move(wire->submitted_at),
                           .due_at = std::move(wire->due_at),
                           .project_id = std::nullopt,
                           .recurrence = wire->recurrence};
}

}  // namespace

std::expected<CreateTaskRequest, json::Error> read_create_task_v2(const json::JsonValue& value) {
  return checked(json::from_value<WireV2>(value));
}

std::expected<CreateTaskRequest, json::Error> read_create_task_v2_text(std::string_view text) {
  // An array is read by position from its value, so that one with a seventh
  // element fails on its length as one with five does, not at the element.
  if (auto value = json::parse_json(text); value && value->kind() == json::JsonValue::Kind::Array) {
    return read_create_task_v2(*value);
  }
  return checked(json::from_text<WireV2>(text));
}

}  // namespace kova::node_host
