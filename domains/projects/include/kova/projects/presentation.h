// The Russian copy of the project screens that the domain owns: the short
// local time of a project or task, and the screen of a project's tasks.
//
//   std::string when = presentation::date(task.due_at.value());   // "05.03 14:30"
//   wire::NodeView view = presentation::sections::tasks("Ремонт", tasks);
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/wire/view.h"

namespace kova::projects::presentation {

// The instant in the computer's time zone as "%d.%m %H:%M".
[[nodiscard]] std::string date(contracts::Timestamp instant);

namespace sections {

inline constexpr std::string_view kTasksName = "Задачи";
inline constexpr std::string_view kNoTasks = "У проекта пока нет задач.";
inline constexpr std::string_view kOpen = "Открыто";
inline constexpr std::string_view kDone = "Выполнено";

// A list captioned with the project's name: one row per task in the given
// order (title; "Открыто" or "Выполнено"; the due time when there is one).
[[nodiscard]] wire::NodeView tasks(std::string_view project_name,
                                   std::span<const contracts::day::TaskProjection> tasks);

}  // namespace sections
}  // namespace kova::projects::presentation
