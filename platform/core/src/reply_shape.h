// A cheap first look at a reply that must be one JSON record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "kova/json/error.h"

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

// What the first field of a record's array form reads, as far as
// first_step_refusal tells it apart: a string, a list, or a u16.
enum class FirstValue : std::uint8_t { String, List, U16 };

// A closed record with an array form, as its JSON declaration states it:
// the name in "struct X", the keys in declaration order, and the first
// field's kind.
struct RecordLook {
  std::string_view name;
  std::span<const std::string_view> keys;
  FirstValue first;
};

// The error the JSON text reader gives `text` as that record when its first
// step already refuses it, found without the reader's throw: a value that
// is neither object nor array, a first key that is none of the record's,
// an array whose first element is of the wrong kind, or a syntax error met
// on the way there. None when the read goes on past that step; the reader
// then decides. Besides its error, a refused read only answers a waiting
// json::CanonicalCheck, under which no reply is read.
[[nodiscard]] std::optional<json::Error> first_step_refusal(std::string_view text,
                                                            const RecordLook& record);

}  // namespace kova::core
