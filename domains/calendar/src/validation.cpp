#include "kova/calendar/validation.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/calendar.h"

namespace kova::calendar::validation {

namespace cal = contracts::calendar;

namespace {

// True when the text holds a control character; `allow_line_feed` lets U+000A through.
bool has_control_char(std::string_view text, bool allow_line_feed = false) noexcept {
  for (char32_t c : base::utf8::Scalars(text)) {
    if (base::unicode::is_control(c) && !(allow_line_feed && c == U'\n')) return true;
  }
  return false;
}

bool within_chars(std::string_view text, std::size_t limit) noexcept {
  return base::utf8::count_up_to(text, limit) <= limit;
}

bool year_in_range(contracts::Timestamp instant) noexcept {
  const auto year = instant.utc_date().year();
  return year >= 1 && year <= 9999;
}

bool is_midnight(contracts::Timestamp instant) noexcept {
  return instant.nanos() == 0 &&
         instant.utc_date().days_since_epoch() * 86'400 == instant.seconds();
}

bool alarms_valid(const std::vector<std::uint32_t>& alarms) noexcept {
  if (alarms.size() > kMaxAlarms) return false;
  for (std::size_t i = 0; i < alarms.size(); ++i) {
    if (alarms[i] > kMaxAlarmMinutes) return false;
    if (i > 0 && alarms[i] <= alarms[i - 1]) return false;
  }
  return true;
}

}  // namespace

std::expected<void, CalendarError> validate_event(const cal::CalendarEvent& event) {
  const auto invalid = std::unexpected(CalendarError::Invalid);
  if (event.uid.size() > kMaxUidBytes || has_control_char(event.uid)) return invalid;
  if (base::unicode::is_blank(event.title) || !within_chars(event.title, kMaxTitleChars) ||
      has_control_char(event.title)) {
    return invalid;
  }
  if (!within_chars(event.location, kMaxLocationChars) || has_control_char(event.location)) {
    return invalid;
  }
  if (!within_chars(event.notes, kMaxNotesChars) || has_control_char(event.notes, true)) {
    return invalid;
  }
  if (event.calendar && (event.calendar->empty() || has_control_char(*event.calendar))) {
    return invalid;
  }
  if (!(event.end > event.start)) return invalid;
  if (!year_in_range(event.start) || !year_in_range(event.end) || event.start.nanos() != 0 ||
      event.end.nanos() != 0) {
    return invalid;
  }
  if (event.end.seconds() - event.start.seconds() > kMaxEventSeconds) return invalid;
  if (event.all_day && (!is_midnight(event.start) || !is_midnight(event.end))) return invalid;
  if (!alarms_valid(event.alarms)) return invalid;
  if (event.recurrence) {
    const auto& rule = *event.recurrence;
    if (rule.interval < 1 || rule.interval > 99) return invalid;
    if (rule.until && rule.until->seconds() < event.start.seconds()) return invalid;
  }
  return {};
}

std::expected<void, CalendarError> validate(const std::vector<cal::CalendarEvent>& events) {
  if (events.size() > kMaxEvents) return std::unexpected(CalendarError::TooLarge);
  std::set<std::string_view> seen;
  for (const auto& event : events) {
    if (event.uid.empty() || !seen.insert(event.uid).second) {
      return std::unexpected(CalendarError::Invalid);
    }
    if (auto checked = validate_event(event); !checked) return checked;
  }
  // The compact JSON array of the events, as their element texts joined.
  std::string text = "[";
  for (const auto& event : events) {
    if (text.size() > 1) text += ',';
    text += json::to_json(event);
  }
  text += ']';
  if (!within_chars(text, kMaxListJsonChars)) return std::unexpected(CalendarError::TooLarge);
  return {};
}

bool blocks(const cal::CalendarEvent& event) noexcept {
  if (event.availability) return *event.availability == cal::EventAvailability::Busy;
  return !event.all_day;
}

namespace {

// The quadratic pass over the blocking events' intervals, laid side by side
// so that it reads a small array rather than whole events.
template <class Instant>
std::vector<std::pair<std::string, std::string>> overlapping_pairs(
    const std::vector<cal::CalendarEvent>& events, Instant (*instant)(contracts::Timestamp)) {
  struct Span {
    Instant start;
    Instant end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (blocks(events[i])) spans.push_back({instant(events[i].start), instant(events[i].end), i});
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t a = 0; a < spans.size(); ++a) {
    const Span first = spans[a];
    for (std::size_t b = a + 1; b < spans.size(); ++b) {
      const Span& second = spans[b];
      if (!(first.start < second.end && second.start < first.end)) continue;
      const std::string& uid_a = events[first.index].uid;
      const std::string& uid_b = events[second.index].uid;
      if (uid_a != uid_b) pairs.emplace_back(uid_a, uid_b);
    }
  }
  return pairs;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> conflicts(
    const std::vector<cal::CalendarEvent>& events) {
  // Whole-second times (every valid event's) compare as plain integers.
  const bool whole_seconds = std::all_of(events.begin(), events.end(), [](const auto& event) {
    return event.start.nanos() == 0 && event.end.nanos() == 0;
  });
  if (whole_seconds) {
    return overlapping_pairs<std::int64_t>(events,
                                           [](contracts::Timestamp t) { return t.seconds(); });
  }
  return overlapping_pairs<contracts::Timestamp>(events, [](contracts::Timestamp t) { return t; });
}

}  // namespace kova::calendar::validation
