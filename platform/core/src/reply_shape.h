// A cheap first look at a reply that must be one JSON record.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace kova::core {

// False when `text` certainly holds no record: the JSON reader reads one
// only from a whole object or array, with nothing but JSON's four white
// space bytes around it, and an object must name each required key (given
// quoted), which without a backslash in the text stands there as written.
// Callers that drop the reader's message refuse such a text without it.
[[nodiscard]] inline bool may_hold_json_record(
    std::string_view text, std::initializer_list<std::string_view> quoted_keys) noexcept {
  constexpr std::string_view kWhiteSpace = " \t\n\r";
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return false;
  const char last = text[text.find_last_not_of(kWhiteSpace)];
  if (text[first] == '[') return last == ']';
  if (text[first] != '{' || last != '}') return false;
  if (text.find('\\') != std::string_view::npos) return true;
  for (const std::string_view key : quoted_keys) {
    if (text.find(key) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace kova::core
