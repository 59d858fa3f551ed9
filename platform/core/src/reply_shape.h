// A cheap first look at a reply that must be one JSON record.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace kova::core {

// The bytes a JSON string or number starts with, for the first value of a
// record's array form (may_hold_json_record).
inline constexpr std::string_view kStartsString = "\"";
inline constexpr std::string_view kStartsNumber = "-0123456789";

// False when `text` certainly holds no record of a closed type: the JSON
// reader reads one only from a whole object or array, with nothing but
// JSON's four white space bytes around it. An object must name each
// required key (given quoted), and its first key must be one of the
// record's `fields`, since a closed record refuses any other key as soon as
// it meets it; without a backslash a key stands in the text as written. The
// first element of an array is the value of the record's first field,
// which must start with one of the bytes `first_value`. Callers that drop
// the reader's message refuse such a text without it.
[[nodiscard]] inline bool may_hold_json_record(std::string_view text,
                                               std::initializer_list<std::string_view> quoted_keys,
                                               std::initializer_list<std::string_view> fields,
                                               std::string_view first_value) noexcept {
  constexpr std::string_view kWhiteSpace = " \t\n\r";
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return false;
  const char last = text[text.find_last_not_of(kWhiteSpace)];
  // What follows the opening bracket; the closing one ends the text.
  const std::size_t inside = text.find_first_not_of(kWhiteSpace, first + 1);
  if (inside == std::string_view::npos) return false;
  if (text[first] == '[') {
    return last == ']' && first_value.find(text[inside]) != std::string_view::npos;
  }
  if (text[first] != '{' || last != '}' || text[inside] != '"') return false;
  // The first key first: it is short, and the scans below take the whole
  // text.
  const std::size_t key_end = text.find_first_of("\"\\", inside + 1);
  if (key_end == std::string_view::npos) return false;
  // An escape may spell the first key, or elsewhere a required one.
  if (text[key_end] == '\\') return true;
  const std::string_view first_key = text.substr(inside + 1, key_end - inside - 1);
  bool declared = false;
  for (const std::string_view field : fields) declared = declared || first_key == field;
  if (!declared) return false;
  if (text.find('\\', key_end) != std::string_view::npos) return true;
  for (const std::string_view key : quoted_keys) {
    if (text.find(key) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace kova::core
