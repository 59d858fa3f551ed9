// The day reviews: the morning review ("Утренний обзор": what is overdue and
// what to do first) and the evening one ("Итоги дня": what was done, what is
// left, what is overdue), with the progress screen shown while one runs.
//
//   present(review_progress_caption(DayReviewKind::Morning, 0));
//   present(day_review_view(offers, DayReviewKind::Evening, tasks, true, 3, now));
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/session/offers.h"
#include "kova/sql/error.h"
#include "kova/tasks/summaries.h"
#include "kova/types/body.h"
#include "kova/wire/view.h"

namespace kova::session {

enum class DayReviewKind : std::uint8_t { Morning, Evening };

// The most task rows a review lists.
inline constexpr std::size_t kReviewRows = 20;

// A row per open task whose due time falls on today's local date or earlier,
// in the order given, at most `limit`: the task's title, nothing else; each
// opens the task.
[[nodiscard]] std::vector<types::Row> day_task_rows(
    std::span<const contracts::day::TaskProjection> tasks, tasks::LocalNow now, Offers& offers,
    std::size_t limit = kReviewRows);

// The progress screen at step `step` ("Читаю задачи", "Смотрю календарь",
// then "Собираю итог").
[[nodiscard]] wire::NodeView review_progress_caption(DayReviewKind kind, std::size_t step);

// The review of `tasks` at `now`: its line, today's event count when the
// calendar was read, the open tasks due today or earlier (at most 20, each
// opening the task) and "Задачи дня"; a read failure offers "Проверить",
// which runs the same review again.
[[nodiscard]] wire::NodeView day_review_view(
    Offers& offers, DayReviewKind kind,
    const std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>& tasks,
    bool calendar_known, std::uint64_t events_today, tasks::LocalNow now);

}  // namespace kova::session
