// The months' names in the genitive, as a date is written and said («5
// марта»): the day rows write them and the day phrase readers read them.
#pragma once

#include <array>
#include <string_view>

namespace kova::core {

// January first.
inline constexpr std::array<std::string_view, 12> kMonthsGenitive = {
    "января", "февраля", "марта",    "апреля",  "мая",    "июня",
    "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

}  // namespace kova::core
