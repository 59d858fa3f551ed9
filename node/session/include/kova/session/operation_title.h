// The Russian title of an operation, by its capability's dotted id: the
// history rows and the status screens name operations with it.
//
//   operation_title("day.task.create");        // "Создание задачи"
//   operation_title("calendar.event.save");    // "Календарь": the domain's title
//   operation_title(std::nullopt);             // "Действие"
#pragma once

#include <optional>
#include <string_view>

namespace kova::session {

// The id's own title when it has one; else the title of its domain (the
// text before the first "."), "Действие" for a domain without one.
[[nodiscard]] std::string_view operation_title(std::optional<std::string_view> capability) noexcept;

}  // namespace kova::session
