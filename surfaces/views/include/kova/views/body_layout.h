// The plain rules of the body views: where a week grid's blocks stand, what a
// month cell and a group of rows show, and how a running text splits into
// paragraphs. Plain C++, no Qt; the QML views draw what these give.
//
//   HourRange range = week_hours(week);          // 9..18 for an empty week
//   EventBlock b = event_block(event, range);    // b.top, b.height in points
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/types/body.h"

namespace kova::views {

// The height of one hour band of the week grid.
inline constexpr double kGridHour = 40;

// The hours a week grid shows, both ends included. It always covers 09:00 to
// 18:00 and widens to take in every event of every day; minutes past 1440
// widen it past 24.
struct HourRange {
  int lowest = 9;
  int highest = 18;
  [[nodiscard]] int bands() const noexcept { return highest - lowest + 1; }
  friend bool operator==(const HourRange&, const HourRange&) = default;
};
[[nodiscard]] HourRange week_hours(const types::Week& week) noexcept;

// Where an event's block stands in its day column, from the column's top,
// and which of the column's side-by-side lanes it takes.
struct EventBlock {
  double top = 0;
  double height = 0;
  int lane = 0;
  int lanes = 1;
  // A block lower than its title and start time one under the other shows
  // them on one line, the start time first.
  bool one_line = false;
  // The most lines the title may take inside the block.
  int title_lines = 1;
  friend bool operator==(const EventBlock&, const EventBlock&) = default;
};
// The block is as long as the event and at least half a band high; an end at
// or before the start gives the half band.
[[nodiscard]] EventBlock event_block(const types::GridEvent& event, HourRange range,
                                     double hour = kGridHour) noexcept;
// The blocks of one day's events, in list order. What a block shows stays
// inside it, so blocks that would cover one another share the column: each
// run of blocks joined by overlaps is split into as few lanes as hold them
// apart, and each block takes the first lane that is free at its top.
[[nodiscard]] std::vector<EventBlock> day_blocks(std::span<const types::GridEvent> events,
                                                 HourRange range, double hour = kGridHour);

// "07:00": an hour label of the hour column.
[[nodiscard]] std::string hour_label(int hour);
// "10:30": a start time given in minutes after midnight; hours past 23 stay.
[[nodiscard]] std::string clock_text(std::uint16_t minutes);

// The theme colours the body views name.
enum class Tint : std::uint8_t { Text, Secondary, Quiet, Kova, Error };

// How a day number or a day label is set: semibold or regular, and its colour.
struct DayLook {
  bool semibold = false;
  Tint tint = Tint::Text;
  friend bool operator==(const DayLook&, const DayLook&) = default;
};
// A month cell's day number: quiet outside the month (even today), else the
// assistant's colour today, else text; semibold today.
[[nodiscard]] DayLook month_day_look(const types::MonthDay& day) noexcept;
// A week column's label: semibold in text today, regular secondary otherwise.
[[nodiscard]] DayLook week_day_look(const types::WeekDay& day) noexcept;

// A step's mark and the colour of its text.
struct StepLook {
  enum class Mark : std::uint8_t { Check, Dot, Circle, Cross };
  Mark mark = Mark::Circle;
  Tint mark_tint = Tint::Quiet;
  Tint text_tint = Tint::Secondary;
  friend bool operator==(const StepLook&, const StepLook&) = default;
};
[[nodiscard]] StepLook step_look(types::StepState state) noexcept;

// The line under a month cell's titles: "+12", none for 0.
[[nodiscard]] std::optional<std::string> more_text(std::uint16_t more);

// What a group of rows shows above its rows: its title when it has one, and a
// rule when it has a title or is not the first group.
struct GroupHead {
  std::optional<std::string> title;
  bool rule = false;
  friend bool operator==(const GroupHead&, const GroupHead&) = default;
};
[[nodiscard]] GroupHead group_head(const types::RowGroup& group, std::size_t index);

// A running text's paragraphs: split at each blank line (two line feeds in a
// row), line breaks trimmed from both ends of each piece, empty pieces
// dropped. A single line feed stays inside its paragraph; spaces stay.
[[nodiscard]] std::vector<std::string> paragraphs(std::string_view text);

}  // namespace kova::views
