#include "kova/session/today.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "kova/session/rows.h"
#include "kova/session/screen_action.h"
#include "kova/tasks/copy.h"

namespace kova::session {
namespace {

using contracts::CivilDate;
using contracts::Timestamp;
using contracts::day::TaskProjection;
using contracts::day::TaskState;

// The Russian noun form for `n`: `one` (1, 21, ...), `few` (2-4, 22-24, ...)
// or `many` (0, 5-20, 25-30, ...).
std::string_view plural(std::size_t n, std::string_view one, std::string_view few,
                        std::string_view many) {
  const std::size_t last = n % 10;
  const std::size_t last_two = n % 100;
  if (last == 1 && last_two != 11) return one;
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return few;
  return many;
}

bool open_today(const TaskProjection& task, CivilDate today) {
  if (task.state != TaskState::Open) return false;
  if (task.due_at) return local_date(*task.due_at) <= today;
  return task.day_id == today;
}

bool done_today(const TaskProjection& task, CivilDate today) {
  return task.state == TaskState::Completed && task.completed_at &&
         local_date(*task.completed_at) == today;
}

}  // namespace

std::vector<const TaskProjection*> today_tasks(std::span<const TaskProjection> tasks,
                                               Timestamp now) {
  const CivilDate today = local_date(now);
  std::vector<const TaskProjection*> open;
  std::vector<const TaskProjection*> done;
  for (const TaskProjection& task : tasks) {
    if (task.removed_at) continue;
    if (open_today(task, today)) open.push_back(&task);
    if (done_today(task, today)) done.push_back(&task);
  }
  // Tasks without a due time come first; an absent optional orders first.
  std::ranges::stable_sort(open, {}, [](const TaskProjection* task) { return task->due_at; });
  open.insert(open.end(), done.begin(), done.end());
  return open;
}

std::vector<const contracts::calendar::CalendarEvent*> today_events(
    std::span<const contracts::calendar::CalendarEvent> events, Timestamp now) {
  const CivilDate today = local_date(now);
  std::vector<const contracts::calendar::CalendarEvent*> listed;
  for (const contracts::calendar::CalendarEvent& event : events) {
    if (local_date(event.start) <= today && today <= local_date(event.end))
      listed.push_back(&event);
  }
  std::ranges::stable_sort(listed, [](const auto* a, const auto* b) {
    if (a->all_day != b->all_day) return a->all_day;
    return a->start < b->start;
  });
  return listed;
}

wire::NodeView today_view(std::optional<TodayRead> read, Timestamp now, const OfferAction& offer,
                          std::optional<wire::Line> line) {
  if (!read) {
    return wire::NodeView{
        .kind = wire::NodeView::Kind::Answer,
        .line = {.text = std::string(kDayReadFailedLine), .mark = wire::Mark::Failed}};
  }
  const std::vector<const TaskProjection*> listed = today_tasks(read->tasks, now);
  const auto open_count = static_cast<std::size_t>(std::ranges::count_if(
      listed, [](const TaskProjection* task) { return task->state == TaskState::Open; }));

  wire::NodeView view{.kind = wire::NodeView::Kind::List};
  const std::vector<const contracts::calendar::CalendarEvent*> events =
      read->calendar_read ? today_events(read->events, now)
                          : std::vector<const contracts::calendar::CalendarEvent*>{};
  if (!read->calendar_read) {
    view.caption = "Календарь недоступен";
  } else if (events.empty()) {
    view.caption = "Сегодня · событий нет";
  } else {
    view.caption = "Сегодня · " + std::to_string(events.size()) + " " +
                   std::string(plural(events.size(), "событие", "события", "событий"));
    std::vector<DayEvent> slots;
    for (const contracts::calendar::CalendarEvent* event : events) {
      slots.push_back(DayEvent{.title = event->title,
                               .detail = event->location,
                               .start = event->start,
                               .end = event->end,
                               .all_day = event->all_day});
    }
    view.body = types::Body{day_event_slots(slots, now)};
  }
  view.name = tasks::copy::day_name(local_date(now));
  if (line) {
    view.line = *std::move(line);
  } else if (open_count > 0) {
    view.line.text = "На сегодня " + std::to_string(open_count) + " " +
                     std::string(plural(open_count, "задача", "задачи", "задач")) + ". Первая — " +
                     listed.front()->title.str() + ".";
  } else if (!listed.empty()) {
    view.line.text = "Все задачи на сегодня сделаны.";
  } else {
    view.line.text = "На сегодня задач нет.";
  }

  wire::Column column{.title = "Задачи на сегодня"};
  for (const TaskProjection* task : listed) {
    const types::ActionId open =
        offer(screen_action::OpenTask{.task = *task, .edit = contracts::Uuid::new_v4()});
    const types::ActionId toggle = offer(screen_action::ToggleTask{.task = *task});
    column.rows.push_back(day_task_row(*task, now, open, toggle));
  }
  view.column = std::move(column);
  view.hint = "Какую задачу добавить?";
  view.actions.push_back(offer_screen_action(offer, screen_action::OpenCalendar{},
                                             "Открыть календарь", wire::Role::Quiet));
  return view;
}

}  // namespace kova::session
