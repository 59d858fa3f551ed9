// The JSON declaration of the task value.
#include "kova/contracts/json/day.h"
#include "kova/json/declare.h"
#include "kova/tasks/value.h"

namespace kova::json {

template <>
struct Describe<kova::tasks::value::Value> {
  using T = kova::tasks::value::Value;
  static constexpr std::string_view name = "Value";
  static constexpr auto fields =
      // An array gives at least the first four values (the due time as
      // null or a time); the four after them may be left off.
      json::fields(req<&T::day_id>("dayId"), req<&T::title>("title"), opt<&T::due_at>("dueAt"),
                   req<&T::state>("state"), dflt<&T::recurrence>("recurrence", skip_if_none),
                   dflt<&T::project_id>("projectId", skip_if_none),
                   dflt<&T::completed_at>("completedAt", skip_if_none),
                   dflt<&T::due_fired_at>("dueFiredAt", skip_if_none));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::tasks::value::Value);

namespace kova::tasks::value {

std::expected<Value, json::Error> Value::from_json(std::string_view text) {
  return json::from_text<Value>(text);
}

std::string Value::to_json() const {
  // The two times travel only inward.
  Value written = *this;
  written.completed_at.reset();
  written.due_fired_at.reset();
  return json::to_json(written);
}

Value Value::from(const contracts::day::TaskProjection& task) {
  return Value{.day_id = task.day_id,
               .title = task.title,
               .due_at = task.due_at,
               .state = task.state,
               .recurrence = task.recurrence,
               .project_id = task.project_id,
               .completed_at = std::nullopt,
               .due_fired_at = std::nullopt};
}

}  // namespace kova::tasks::value
