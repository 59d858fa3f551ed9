/*
 * Wraps another planner and reports the shape of each successful completion to a recorder, without
 * the text itself. Both ways of completing run the wrapped planner, then observe, then return the
 * result unchanged.
 */
#include "kova/brain/observed_planner.h"

#include <algorithm>

#include "kova/base/utf8.h"
#include "kova/json/value.h"

namespace kova::brain {

CompletionShape completion_shape(std::string_view text) {
  constexpr std::uint64_t kCap = UINT16_MAX;
  CompletionShape shape;
  const auto value = json::parse_json(text);
  shape.valid_json = value.has_value();
  if (!value || value->kind() != json::JsonValue::Kind::Object) return shape;
  // Capped before narrowing: 70000 fields are stored as 65535, where a bare cast would wrap to
  // 4464.
  shape.fields =
      static_cast<std::uint16_t>(std::min<std::uint64_t>(value->as_object().size(), kCap));
  const json::JsonValue* answer = value->find("answer");
  if (answer != nullptr && answer->kind() == json::JsonValue::Kind::String) {
    shape.answer_chars = static_cast<std::uint16_t>(
        std::min(base::utf8::count_up_to(answer->as_string(), kCap), kCap));
  }
  return shape;
}

void ObservedLocalPlanner::observe(
    const std::expected<core::BrainCompletion, core::BrainError>& result) const {
  // Errors are not recorded, and an empty recorder is skipped because calling an empty
  // std::function would throw.
  if (result && record_) record_(completion_shape(result->text()));
}

std::expected<core::BrainCompletion, core::BrainError> ObservedLocalPlanner::complete(
    const core::BrainRequest& request) {
  auto result = wrapped_.complete(request);
  observe(result);
  return result;
}

std::expected<core::BrainCompletion, core::BrainError> ObservedLocalPlanner::complete_streaming(
    const core::BrainRequest& request, core::BrainSink& on_delta) {
  auto result = wrapped_.complete_streaming(request, on_delta);
  observe(result);
  return result;
}

}  // namespace kova::brain
