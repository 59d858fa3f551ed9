// The weekdays as a day phrase names them with «в» («в пятницу»), Monday 0,
// for the readers of day phrases and of dues. Private to the core library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kova::core {

struct WeekdayWord {
  std::string_view phrase;
  std::uint8_t weekday;  // 0 Monday
};

// Tested in this order: «во вторник» before the rarer «в вторник».
inline constexpr auto kWeekdaysWithV = std::to_array<WeekdayWord>({
    {"в понедельник", 0},
    {"во вторник", 1},
    {"в вторник", 1},
    {"в среду", 2},
    {"в четверг", 3},
    {"в пятницу", 4},
    {"в субботу", 5},
    {"в воскресенье", 6},
});

}  // namespace kova::core
