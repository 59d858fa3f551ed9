/*
 * Builds Russian date phrases from calendar dates, one for a due time and one for a day, through a
 * shared helper that leaves out the year.
 */
#include "kova/tasks/copy.h"

#include <array>
#include <cstdint>

#include "kova/core/month_names.h"

namespace kova::tasks::copy {
namespace {

using core::kMonthsGenitive;

// From Monday to Sunday.
constexpr std::array<std::string_view, 7> kWeekdays = {
    "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};

// "7 марта"
void append_day_and_month(std::string& out, contracts::CivilDate date) {
  out += std::to_string(date.day());
  out += ' ';
  out += kMonthsGenitive[date.month() - 1];
}

}  // namespace

// `time` is appended as given: "сегодня, 09:00" when the dates are equal, otherwise "7 марта,
// 09:00".
std::string due(contracts::CivilDate due_date, contracts::CivilDate today, std::string_view time) {
  std::string out;
  if (due_date == today) {
    out = "сегодня, ";
  } else {
    append_day_and_month(out, due_date);
    out += ", ";
  }
  out += time;
  return out;
}

std::string day_name(contracts::CivilDate date) {
  // 1970-01-01 was a Thursday, the fourth day counted from Monday.
  const std::int64_t weekday = ((date.days_since_epoch() % 7) + 7 + 3) % 7;
  // The added 7 keeps dates before 1970 in range: day -1 gives (-1 + 7 + 3) % 7 = 2, "Среда".
  std::string out(kWeekdays[static_cast<std::size_t>(weekday)]);
  out += ", ";
  append_day_and_month(out, date);
  return out;
}

}  // namespace kova::tasks::copy
