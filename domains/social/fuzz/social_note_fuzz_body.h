// The properties the note fuzz target checks on every input, shared with the
// test that replays the seed corpus. An input is a note: its title up to the
// first line feed, its body after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/base/unicode.h"
#include "kova/social/draft.h"

namespace kova::social::fuzz {

// A description of the first property the note breaks, or none:
// - reading never crashes and gives the same answer twice;
// - a draft read back is written to a note that reads as the same draft,
//   its title trimmed (the one change saving makes to a draft read from a
//   note).
inline std::optional<std::string> check_note(std::string_view input) {
  const std::size_t split = input.find('\n');
  const std::string_view title = input.substr(0, split);
  const std::string_view body =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const std::optional<Draft> first = Draft::from_note(title, body, 3);
  if (first != Draft::from_note(title, body, 3)) return "not deterministic";
  if (!first) return std::nullopt;
  Draft expected = *first;
  expected.title = std::string(base::unicode::trim(first->title));
  const std::optional<Draft> again = Draft::from_note(first->note_title(), first->note_body(), 3);
  if (!again) return "a draft read from a note does not read back";
  if (*again != expected) return "a draft changed on its way through a note";
  return std::nullopt;
}

}  // namespace kova::social::fuzz
