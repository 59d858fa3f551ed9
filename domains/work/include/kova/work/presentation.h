// What the screens show of a work item and the goal editor's draft: the
// one-line heading of an item, the reading text of its goal, and the draft
// the session fills from the editor field and turns into the creation.
// Pure; any thread.
//
//   std::string title = work::presentation::heading(item.goal.description.str());
//   draft.fill(field, value);
//   if (auto intent = draft.intent(new_work_id)) dispatch(*intent);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/work.h"

namespace kova::work::presentation {

// At most this many characters of the heading's line are kept; a longer
// line ends in "…".
inline constexpr std::size_t kHeadingChars = 80;

// The first line of `text` (before the first line feed, a carriage return
// right before it left out), trimmed, cut to 80 characters with "…" when
// it was longer.
[[nodiscard]] std::string heading(std::string_view text);

// The goal's description, then each constraint after a blank line and
// "- ", all exactly as stored.
[[nodiscard]] std::string reading(const contracts::work::Goal& goal);

namespace draft {

// A creation's goal may hold at most this many bytes once trimmed.
inline constexpr std::size_t kGoalMaxBytes = 2000;

struct Draft {
  std::string text;
  contracts::Uuid id;

  // "work.goal." and the id's canonical text.
  [[nodiscard]] std::string field_name() const;
  // Takes `value` as the text when `field` is the draft's field name, byte
  // for byte; otherwise leaves the draft alone. Whether it was the draft's.
  bool fill(std::string_view field, std::string value);
  // The creation of `work_id` with the trimmed text as its goal and its one
  // criterion, judged by the owner; none for a text that is blank, holds
  // NUL or is longer than 2000 bytes once trimmed.
  [[nodiscard]] std::optional<contracts::work::ChangeIntent> intent(
      const contracts::WorkId& work_id) const;

  friend bool operator==(const Draft&, const Draft&) = default;
};

}  // namespace draft

}  // namespace kova::work::presentation
