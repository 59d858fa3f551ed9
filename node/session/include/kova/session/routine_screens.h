// The routines screen: the saved routines and their recent runs, each
// opening its own screen, and the creation of a new routine. It shows what
// the reading job brought; it never reads the store.
//
//   wire::NodeView list = routines_list_view(read, offer);   // "Рутины"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/session/routine_actions.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

inline constexpr std::string_view kRoutinesName = "Рутины";
inline constexpr std::string_view kSomeRoutines =
    "Сохранённые рутины. Запуск выполнит шаги один раз.";
inline constexpr std::string_view kNoRoutines = "Рутин пока нет.";
inline constexpr std::string_view kRoutinesUnreadable =
    "Часть рутин не читается — они остались в заметках.";
inline constexpr std::string_view kRoutinesReadFailed = "Рутины прочитать не удалось.";
inline constexpr std::string_view kRoutineRunUnknown =
    "Не знаю, как далеко дошла рутина. Сам повторять не буду.";

// The label of a run state ("В очереди", ..., "Шаги отменены").
[[nodiscard]] std::string_view routine_run_state_label(std::uint8_t state) noexcept;
// "1 шаг", "2 шага", "5 шагов", "11 шагов", ...
[[nodiscard]] std::string step_count_text(std::size_t n);

// One row per saved routine: its name and step count, opening the routine.
[[nodiscard]] std::vector<types::Row> saved_routine_rows(
    std::span<const routines::SavedRoutine> routines, const OfferAction& offer);
// The list screen: the routines, then the runs in the order read.
[[nodiscard]] wire::NodeView routines_list_view(const RoutinesRead& read, const OfferAction& offer);
// The routines could not be read; "Проверить" reads again.
[[nodiscard]] wire::NodeView routines_read_failed_view(const OfferAction& offer);
// A run whose result could not be read: never repeated, "Проверить" reads again.
[[nodiscard]] wire::NodeView routine_run_unknown_view(const OfferAction& offer);

}  // namespace kova::session
