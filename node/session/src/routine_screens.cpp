#include "kova/session/routine_screens.h"

#include <array>

#include "kova/routines/copy.h"
#include "kova/session/session_action.h"

namespace kova::session {
namespace {

using wire::NodeView;

SessionAction routine_offer(RoutineAction action) {
  return action::Routine{std::move(action)};
}

}  // namespace

std::string_view routine_run_state_label(std::uint8_t state) noexcept {
  static constexpr std::array<std::string_view, 8> kLabels = {
      "В очереди",        "Выполняется", "Нужно решение", "Ждёт времени",
      "Исход неизвестен", "Завершено",   "Не выполнено",  "Шаги отменены"};
  return state < kLabels.size() ? kLabels[state] : kLabels[4];
}

std::string step_count_text(std::size_t n) {
  std::string_view word = "шагов";
  if (n % 100 < 11 || n % 100 > 14) {
    if (n % 10 == 1) {
      word = "шаг";
    } else if (n % 10 >= 2 && n % 10 <= 4) {
      word = "шага";
    }
  }
  return std::to_string(n) + " " + std::string(word);
}

std::vector<types::Row> saved_routine_rows(std::span<const routines::SavedRoutine> routines,
                                           const OfferAction& offer) {
  std::vector<types::Row> rows;
  for (const routines::SavedRoutine& routine : routines) {
    types::Row row;
    row.title = routine.name;
    row.meta = step_count_text(routine.steps.size());
    row.open = offer(routine_offer(routine_action::OpenRoutine{routine}));
    rows.push_back(std::move(row));
  }
  return rows;
}

NodeView routines_list_view(const RoutinesRead& read, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::List, .name = std::string(kRoutinesName)};
  if (read.some_unreadable) view.caption = std::string(kRoutinesUnreadable);
  const bool any = !read.routines.empty() || !read.runs.empty();
  view.line = wire::Line{std::string(any ? kSomeRoutines : kNoRoutines), wire::Mark::None};
  view.rows = saved_routine_rows(read.routines, offer);
  for (const RoutineRun& run : read.runs) {
    types::Row row;
    row.title = "Запуск";
    row.detail = std::string(routine_run_state_label(run.state));
    row.meta = routines::copy::run_date(run.at);
    row.open = offer(routine_offer(routine_action::OpenRun{run}));
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(wire::Action{
      offer(routine_offer(routine_action::NewRoutine{routines::presentation::editor::Draft{}})),
      "Создать рутину", wire::Role::Primary});
  return view;
}

namespace {

NodeView check_again_view(std::string_view text, wire::Mark mark, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Ack, .line = {.text = std::string(text), .mark = mark}};
  view.actions.push_back(wire::Action{offer(routine_offer(routine_action::ListRoutines{})),
                                      "Проверить", wire::Role::Primary});
  return view;
}

}  // namespace

NodeView routines_read_failed_view(const OfferAction& offer) {
  return check_again_view(kRoutinesReadFailed, wire::Mark::Failed, offer);
}

NodeView routine_run_unknown_view(const OfferAction& offer) {
  return check_again_view(kRoutineRunUnknown, wire::Mark::Unknown, offer);
}

}  // namespace kova::session
