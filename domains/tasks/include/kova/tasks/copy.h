// The Russian words of the task screens and speech: due phrases and day names.
//
//   copy::due(tomorrow, today, "09:05");   // "8 марта, 09:05"
//   copy::due(today, today, "09:05");      // "сегодня, 09:05"
//   copy::day_name(date);                  // "Суббота, 7 марта"
//
// Day numbers are written without a leading zero; months in the genitive.
#pragma once

#include <string>
#include <string_view>

#include "kova/contracts/timestamp.h"

namespace kova::tasks::copy {

// "сегодня, " and `time` when `due_date` is `today`, else the day number,
// the month's name, ", " and `time`. `time` is the due time of day as the
// caller wrote it (hours and minutes).
[[nodiscard]] std::string due(contracts::CivilDate due_date, contracts::CivilDate today,
                              std::string_view time);

// The weekday's name, ", ", the day number and the month's name.
[[nodiscard]] std::string day_name(contracts::CivilDate date);

}  // namespace kova::tasks::copy
