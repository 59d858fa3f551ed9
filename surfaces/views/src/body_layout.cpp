#include "kova/views/body_layout.h"

#include <algorithm>
#include <cstdio>

namespace kova::views {

HourRange week_hours(const types::Week& week) noexcept {
  HourRange range;
  for (const types::WeekDay& day : week.days) {
    for (const types::GridEvent& event : day.events) {
      range.lowest = std::min(range.lowest, event.start / 60);
      range.highest = std::max(range.highest, (event.end + 59) / 60);
    }
  }
  return range;
}

namespace {

// The type step of a block's texts is 16 high a line, inside 4 of padding.
constexpr double kBlockLine = 16;
constexpr double kBlockPadding = 4;

}  // namespace

EventBlock event_block(const types::GridEvent& event, HourRange range, double hour) noexcept {
  const int length = int{event.end} - int{event.start};
  const double length_height = hour * static_cast<double>(length) / 60.0;
  EventBlock block{.top = hour * (static_cast<double>(event.start) / 60.0 - range.lowest),
                   .height = std::max(length_height, hour * 0.5)};
  const double room = block.height - 2 * kBlockPadding;
  block.one_line = room < 2 * kBlockLine;
  if (!block.one_line) block.title_lines = static_cast<int>((room - kBlockLine) / kBlockLine);
  return block;
}

std::vector<EventBlock> day_blocks(std::span<const types::GridEvent> events, HourRange range,
                                   double hour) {
  std::vector<EventBlock> blocks;
  blocks.reserve(events.size());
  for (const types::GridEvent& event : events) blocks.push_back(event_block(event, range, hour));
  std::vector<std::size_t> order(blocks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return blocks[a].top < blocks[b].top; });
  // Each lane's lowest bottom so far, for the run of joined blocks at hand.
  std::vector<double> lane_bottoms;
  std::vector<std::size_t> run;
  double run_bottom = 0;
  const auto close_run = [&] {
    for (const std::size_t i : run) blocks[i].lanes = static_cast<int>(lane_bottoms.size());
    run.clear();
    lane_bottoms.clear();
  };
  for (const std::size_t i : order) {
    EventBlock& block = blocks[i];
    if (!run.empty() && block.top >= run_bottom) close_run();
    const double bottom = block.top + block.height;
    auto free = std::find_if(lane_bottoms.begin(), lane_bottoms.end(),
                             [&](double lane_bottom) { return lane_bottom <= block.top; });
    if (free == lane_bottoms.end()) free = lane_bottoms.insert(lane_bottoms.end(), bottom);
    *free = bottom;
    block.lane = static_cast<int>(free - lane_bottoms.begin());
    run_bottom = run.empty() ? bottom : std::max(run_bottom, bottom);
    run.push_back(i);
  }
  close_run();
  return blocks;
}

std::string hour_label(int hour) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:00", hour);
  return text;
}

std::string clock_text(std::uint16_t minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
  return text;
}

DayLook month_day_look(const types::MonthDay& day) noexcept {
  const Tint tint = day.outside ? Tint::Quiet : day.today ? Tint::Kova : Tint::Text;
  return DayLook{.semibold = day.today, .tint = tint};
}

DayLook week_day_look(const types::WeekDay& day) noexcept {
  return DayLook{.semibold = day.today, .tint = day.today ? Tint::Text : Tint::Secondary};
}

StepLook step_look(types::StepState state) noexcept {
  using M = StepLook::Mark;
  switch (state) {
    case types::StepState::Done:
      return StepLook{M::Check, Tint::Quiet, Tint::Text};
    case types::StepState::Now:
      return StepLook{M::Dot, Tint::Kova, Tint::Text};
    case types::StepState::Failed:
      return StepLook{M::Cross, Tint::Error, Tint::Text};
    case types::StepState::Next:
      break;
  }
  return StepLook{M::Circle, Tint::Quiet, Tint::Secondary};
}

std::optional<std::string> more_text(std::uint16_t more) {
  if (more == 0) return std::nullopt;
  return "+" + std::to_string(more);
}

GroupHead group_head(const types::RowGroup& group, std::size_t index) {
  return GroupHead{.title = group.title, .rule = group.title.has_value() || index > 0};
}

namespace {

// The line breaks trimmed from a paragraph's ends: U+000A to U+000D, U+0085,
// U+2028 and U+2029.
std::size_t line_break_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x0A && byte <= 0x0D) return 1;
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\xC2\x85")) return 2;
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

// The length of the line break that ends just before `end`, or 0.
std::size_t line_break_before(std::string_view text, std::size_t end) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (end >= length && line_break_at(text, end - length) == length) return length;
  }
  return 0;
}

std::string_view trim_line_breaks(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t length = line_break_at(piece, 0);
    if (length == 0) break;
    piece.remove_prefix(length);
  }
  while (!piece.empty()) {
    const std::size_t length = line_break_before(piece, piece.size());
    if (length == 0) break;
    piece.remove_suffix(length);
  }
  return piece;
}

}  // namespace

std::vector<std::string> paragraphs(std::string_view text) {
  std::vector<std::string> found;
  const auto keep = [&](std::string_view piece) {
    piece = trim_line_breaks(piece);
    if (!piece.empty()) found.emplace_back(piece);
  };
  std::size_t start = 0;
  for (std::size_t at = text.find("\n\n"); at != std::string_view::npos;
       at = text.find("\n\n", start)) {
    keep(text.substr(start, at - start));
    start = at + 2;
  }
  keep(text.substr(start));
  return found;
}

}  // namespace kova::views
