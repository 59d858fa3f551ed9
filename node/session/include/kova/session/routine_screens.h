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
inline constexpr std::string_view kRoutineNotRun = "Рутина не выполнена.";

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
// A start that was refused: nothing ran; "К рутинам" reads again.
[[nodiscard]] wire::NodeView routine_not_run_view(const OfferAction& offer);

// How a save or an archive ended.
enum class RoutineOutcome : std::uint8_t { Succeeded, Failed, Unknown };

inline constexpr std::string_view kRoutineRunLine = "Запуск выполнит сохранённые шаги один раз.";
inline constexpr std::string_view kRoutineEditorLine = "Как назвать рутину?";
inline constexpr std::string_view kRoutineDraftInvalid =
    "Нужны название и шаги: приложение, ссылка, громкость 0–100.";

// One routine: its creation time and step count, one row per step;
// "Запустить", "Изменить" (the editor on `draft`) and "В архив".
[[nodiscard]] wire::NodeView routine_view(const routines::SavedRoutine& routine,
                                          routines::presentation::editor::Draft draft,
                                          const OfferAction& offer);
// The questions before a run and before archiving.
[[nodiscard]] wire::NodeView routine_run_question_view(const routines::SavedRoutine& routine,
                                                       const OfferAction& offer);
[[nodiscard]] wire::NodeView routine_archive_question_view(const routines::SavedRoutine& routine,
                                                           const OfferAction& offer);
// The editor on the draft (its fields carry its generation), and the
// choice of the next step's kind.
[[nodiscard]] wire::NodeView routine_editor_view(const routines::presentation::editor::Draft& draft,
                                                 std::string_view line, const OfferAction& offer);
// The question before a save: the draft's steps, checked; the editor again
// with kRoutineDraftInvalid when they do not hold.
[[nodiscard]] wire::NodeView routine_save_review_view(
    const routines::presentation::editor::Draft& draft, const OfferAction& offer);
[[nodiscard]] wire::NodeView routine_step_kinds_view(
    const routines::presentation::editor::Draft& draft, const OfferAction& offer);
// What a save came to; a failed one offers the editor on `draft` again.
[[nodiscard]] wire::NodeView routine_saved_view(RoutineOutcome outcome,
                                                routines::presentation::editor::Draft draft,
                                                const OfferAction& offer);
[[nodiscard]] wire::NodeView routine_archived_view(RoutineOutcome outcome,
                                                   const OfferAction& offer);
// One run, captioned with its state's word, its steps as done, now and
// next, with the line of its state: a running, queued or timed one offers
// "Стоп" and "Продолжить", an ended one "К рутинам", one whose outcome is
// unknown "Проверить". A run that waits at a step is that step's decision:
// the confirmation its operation waits for ("Подтвердить", "Отклонить",
// with the capability and risk), else its question ("Подтвердить шаг",
// "Отказать").
[[nodiscard]] wire::NodeView routine_run_view(const RoutineRun& run, const OfferAction& offer);

}  // namespace kova::session
