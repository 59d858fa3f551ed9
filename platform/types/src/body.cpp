/*
 * Estimates how many lines a body takes to read. The free reading_lines visits the variant with
 * LineCounter, and the method forwards to it. Only text is measured by its characters, split at
 * line feeds and wrapped at 60; other kinds go by their number of items or a fixed figure.
 */
#include "kova/types/body.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "kova/base/utf8.h"

namespace kova::types {
namespace {

constexpr std::uint64_t kCharsPerLine = 60;

std::uint64_t piece_lines(std::string_view piece) noexcept {
  const std::uint64_t chars = base::utf8::count(piece);
  // Rounds up, with at least one line for an empty piece: 60 characters give 119 / 60 = 1, 61 give
  // 120 / 60 = 2.
  return std::max<std::uint64_t>(1, (chars + kCharsPerLine - 1) / kCharsPerLine);
}

struct LineCounter {
  std::uint64_t operator()(const std::string& text) const noexcept {
    return text_reading_lines(text);
  }
  std::uint64_t operator()(const std::vector<Step>& steps) const noexcept { return steps.size(); }
  std::uint64_t operator()(const Change&) const noexcept { return 2; }
  std::uint64_t operator()(const std::vector<Field>& fields) const noexcept {
    return 2 * static_cast<std::uint64_t>(fields.size());
  }
  std::uint64_t operator()(const std::vector<Slot>& slots) const noexcept { return slots.size(); }
  std::uint64_t operator()(const std::vector<RowGroup>& groups) const noexcept {
    std::uint64_t lines = 0;
    for (const RowGroup& group : groups) {
      lines += group.rows.size() + (group.title.has_value() ? 1 : 0);
    }
    return lines;
  }
  std::uint64_t operator()(const Week& week) const noexcept {
    // The busiest day sets the height: days with 1, 4, 0 and 2 events give 4.
    std::uint64_t most = 0;
    for (const WeekDay& day : week.days) most = std::max<std::uint64_t>(most, day.events.size());
    return most;
  }
  std::uint64_t operator()(const Month& month) const noexcept {
    return 2 * static_cast<std::uint64_t>(month.weeks.size());
  }
};

}  // namespace

std::uint64_t text_reading_lines(std::string_view text) noexcept {
  std::uint64_t lines = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      // The piece after the last feed counts even when it is empty, so "a\n" gives 2.
      lines += piece_lines(text.substr(start));
      return lines;
    }
    lines += piece_lines(text.substr(start, feed - start));
    start = feed + 1;
  }
}

std::uint64_t reading_lines(const Body& body) noexcept {
  return std::visit(LineCounter{}, body.v);
}

std::uint64_t Body::reading_lines() const noexcept {
  return types::reading_lines(*this);
}

}  // namespace kova::types
