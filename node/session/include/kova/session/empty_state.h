// Empty states: a screen that has nothing to show gets a friendly text, a
// title and a picture, and other screens get the picture that fits them.
// Every reply of the node passes through apply_empty_state before it is sent.
//
//   wire::NodeView view{.kind = wire::NodeView::Kind::List,
//                       .line = {.text = "Списков пока нет."}};
//   empty_state_of(view);     // EmptyState::Lists
//   apply_empty_state(view);
//   // body: text "Покупки, дела, вещи в дорогу — создайте первый список.",
//   // art: taskList
//
// A view that already has a picture is never changed.
#pragma once

#include <cstdint>
#include <optional>

#include "kova/wire/view.h"

namespace kova::session {

// What an empty screen shows.
enum class EmptyState : std::uint8_t { Notes, Tasks, Calendar, Mail, People, Lists, Urgent };

// The empty state of `view`, or none. Only an answer or list screen without
// rows and body (and, when it has a column, a column without rows) can be
// empty; it is then recognised by its name, hint or line, first match wins:
// name "Заметки" (notes); hint "Какую задачу добавить?" (tasks); name
// "Неделя", "Месяц" or "День" with a line of mark none, or name
// "Календарь" (calendar); line "Во входящих пусто." (mail); name "Люди"
// (people); line "Списков пока нет." (lists); line "На сегодня срочных задач
// нет." (urgent).
[[nodiscard]] std::optional<EmptyState> empty_state_of(const wire::NodeView& view) noexcept;

// The picture of the first-start screen: among the view's rows and, when the
// body holds row groups, the rows of every group, only those whose status is
// absent or not granted count. A counting row titled "Микрофон" or
// "Проверка микрофона" gives microphone; else one titled "Мозг" or
// "Мозг · Qwen 4B" gives brain; else ready.
[[nodiscard]] wire::Art first_start_art(const wire::NodeView& view) noexcept;

// Sets the picture of `view` and, for an empty state, its body text and (for
// mail and urgent, when the view has no name) its name. A view that already
// has a picture is left as it is. Without an empty state the picture comes
// from the name ("Первый запуск", "Обновление Ковы", "Разрешения" with a row
// asking or denied) or else from the line's mark: failed gives trouble
// (except on an ack screen), access gives permissions, others none.
void apply_empty_state(wire::NodeView& view);

}  // namespace kova::session
