// A cheap first look at a reply that must be one JSON record.
#pragma once

#include <string_view>

namespace kova::core {

// False when `text` certainly holds no record: the JSON reader reads one
// only from a whole object or array, with nothing but JSON's four white
// space bytes around it. Callers that drop the reader's message refuse such
// a text without it.
[[nodiscard]] inline bool may_hold_json_record(std::string_view text) noexcept {
  constexpr std::string_view kWhiteSpace = " \t\n\r";
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return false;
  const char last = text[text.find_last_not_of(kWhiteSpace)];
  return (text[first] == '{' && last == '}') || (text[first] == '[' && last == ']');
}

}  // namespace kova::core
