// The synchronisable value of a task: what the local domains' task
// synchronisation derives from a task projection and exchanges as JSON.
//
//   Value v = Value::from(projection);
//   std::string text = v.to_json();
//   // {"dayId":"2026-03-07","title":"Хлеб","dueAt":null,"state":"open"}
//
// The writer gives "dayId", "title", "dueAt" (null when absent) and "state",
// then "recurrence" and "projectId" only when present; the completion and
// due-firing times are never written. The reader accepts all eight keys,
// the two times, "dueAt", "recurrence" and "projectId" as null or absent,
// and refuses any other key.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/day.h"
#include "kova/json/error.h"

namespace kova::tasks::value {

struct Value {
  contracts::CivilDate day_id;
  contracts::day::TaskTitle title;
  std::optional<contracts::Timestamp> due_at{};
  contracts::day::TaskState state = contracts::day::TaskState::Open;
  std::optional<contracts::day::TaskRecurrence> recurrence{};
  std::optional<contracts::Uuid> project_id{};
  std::optional<contracts::Timestamp> completed_at{};
  std::optional<contracts::Timestamp> due_fired_at{};

  // The title, day, due time, state, recurrence and project of `task`;
  // the two times are left empty.
  [[nodiscard]] static Value from(const contracts::day::TaskProjection& task);

  [[nodiscard]] static std::expected<Value, json::Error> from_json(std::string_view text);
  [[nodiscard]] std::string to_json() const;

  friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace kova::tasks::value
