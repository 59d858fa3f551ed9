/*
 * Builds the morning and evening review screens from the result of reading the tasks. A failed
 * read becomes an Ack view with a retry; otherwise one list view joins a summary line, an optional
 * calendar caption and the rows from day_task_rows. Every tappable thing goes through Offers, so
 * building a view also registers its actions there.
 */
#include "kova/session/day_review_screens.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "kova/session/rows.h"

namespace kova::session {
namespace {

using wire::NodeView;

std::string_view review_name(DayReviewKind kind) {
  return kind == DayReviewKind::Morning ? "Утренний обзор" : "Итоги дня";
}

// Falls through to the closing sentence when the summary or brief for the chosen kind returns
// nothing.
std::string review_line(DayReviewKind kind,
                        const std::vector<contracts::day::TaskProjection>& tasks,
                        tasks::LocalNow now) {
  if (kind == DayReviewKind::Evening) {
    if (const auto summary = tasks::day_summary::day_summary(tasks, now)) {
      return "Сегодня сделано " + std::to_string(summary->completed_today) + "; осталось " +
             std::to_string(summary->due_later_today) + ", просрочено " +
             std::to_string(summary->overdue) + ".";
    }
  } else if (const auto brief = tasks::daily_brief::daily_brief(tasks, now)) {
    return "Сейчас " + std::to_string(brief->overdue) + " просрочено, " +
           std::to_string(brief->later_today) + " предстоит. Сначала — " +
           brief->focus_title.str() + ".";
  }
  // empty_state_of compares the view's line with this exact text to recognise the Urgent state, so
  // both literals must change together.
  return "На сегодня срочных задач нет.";
}

}  // namespace

std::vector<types::Row> day_task_rows(std::span<const contracts::day::TaskProjection> tasks,
                                      tasks::LocalNow now, Offers& offers, std::size_t limit) {
  std::vector<types::Row> rows;
  const auto today = tasks::local_date(now.utc, now.offset_seconds);
  if (!today) return rows;
  for (const contracts::day::TaskProjection& task : tasks) {
    // Checked before anything is offered, so no OpenTask is registered for a row beyond the limit.
    if (rows.size() == limit) break;
    if (task.state != contracts::day::TaskState::Open || !task.due_at) continue;
    const auto due_day = tasks::local_date(*task.due_at, now.offset_seconds);
    // Keeps overdue tasks and those due today: if today is the 10th, a task due on the 9th stays
    // and one due on the 11th is skipped. Both days use the same offset.
    if (!due_day || *today < *due_day) continue;
    types::Row row;
    row.title = task.title.str();
    row.open = offers.offer(action::OpenTask{.task = task, .edit = contracts::Uuid::new_v4()});
    rows.push_back(std::move(row));
  }
  return rows;
}

NodeView review_progress_caption(DayReviewKind kind, std::size_t step) {
  // Clamps a step past the end to the last label: with four labels, step 7 gives index 3. The
  // label array must not be empty, or the subtraction wraps.
  const std::size_t current = std::min(step, kReviewStepLabels.size() - 1);
  return NodeView{.kind = NodeView::Kind::Process,
                  .name = std::string(review_name(kind)),
                  .body = types::Body{review_progress_steps(current)},
                  .line = {std::string(kReviewStepLabels[current]), wire::Mark::Loading}};
}

NodeView day_review_view(
    Offers& offers, DayReviewKind kind,
    const std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>& tasks,
    bool calendar_known, std::uint64_t events_today, tasks::LocalNow now) {
  if (!tasks) {
    NodeView view{.kind = NodeView::Kind::Ack,
                  .line = {"Не удалось прочитать задачи.", wire::Mark::Failed}};
    view.actions.push_back(offers.action(
        action::Desk{desk_action::DayReview{.evening = kind == DayReviewKind::Evening}},
        "Проверить", wire::Role::Primary));
    return view;
  }
  NodeView view{.kind = NodeView::Kind::List,
                .name = std::string(review_name(kind)),
                .line = {review_line(kind, *tasks, now), wire::Mark::None}};
  // Without a known calendar the count is left out, so that it isn't read as a day with no events.
  if (calendar_known) view.caption = "Сегодня в календаре: " + std::to_string(events_today);
  view.rows = day_task_rows(*tasks, now, offers, kReviewRows);
  view.actions.push_back(
      offers.action(action::Home{.place = wire::Place::Day}, "Задачи дня", wire::Role::Quiet));
  return view;
}

}  // namespace kova::session
