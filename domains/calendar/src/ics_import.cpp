#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/calendar/ics.h"

namespace kova::calendar::ics_import {

namespace cal = contracts::calendar;

namespace {

constexpr std::string_view kUntitled = "(без названия)";

// Event properties passed over whole (besides every "X-" name).
constexpr std::array<std::string_view, 20> kIgnoredProperties = {
    "DTSTAMP",    "CREATED",   "LAST-MODIFIED", "SEQUENCE", "STATUS",     "CLASS",   "URL",
    "CATEGORIES", "PRIORITY",  "ORGANIZER",     "ATTENDEE", "GEO",        "COMMENT", "CONTACT",
    "RELATED-TO", "RESOURCES", "ATTACH",        "COLOR",    "CONFERENCE", "IMAGE"};
constexpr std::array<std::string_view, 7> kKnownProperties = {
    "UID", "DTSTART", "DTEND", "SUMMARY", "LOCATION", "DESCRIPTION", "TRANSP"};
constexpr std::array<std::string_view, 5> kRecurrenceProperties = {"RRULE", "RDATE", "EXDATE",
                                                                   "EXRULE", "RECURRENCE-ID"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::unexpected<CalendarError> fail(CalendarError error) {
  return std::unexpected(error);
}

std::string ascii_upper(std::string_view text) {
  std::string out{text};
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The logical lines of the text: CR LF read as LF, continuation lines joined.
std::expected<std::vector<std::string>, CalendarError> logical_lines(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      return fail(CalendarError::Invalid);
    }
    plain += text[i];
  }
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < plain.size()) {
    std::size_t end = plain.find('\n', begin);
    if (end == std::string::npos) end = plain.size();
    std::string_view line = std::string_view(plain).substr(begin, end - begin);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (lines.empty()) return fail(CalendarError::Invalid);
      lines.back().append(line.substr(1));
    } else {
      lines.emplace_back(line);
    }
    begin = end + 1;
  }
  return lines;
}

std::expected<std::string, CalendarError> unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return fail(CalendarError::Invalid);
    switch (value[i]) {
      case '\\':
      case ';':
      case ',':
        out += value[i];
        break;
      case 'N':
      case 'n':
        out += '\n';
        break;
      default:
        return fail(CalendarError::Invalid);
    }
  }
  return out;
}

std::expected<std::string, CalendarError> one_line(std::string_view value) {
  std::string text = TRY(unescape(value));
  std::replace(text.begin(), text.end(), '\n', ' ');
  return std::string(base::unicode::trim(text));
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// A start or end value: "YYYYMMDD" in the date form, else "YYYYMMDDTHHMMSSZ" in UTC.
std::expected<contracts::Timestamp, CalendarError> read_time(std::string_view value,
                                                             bool date_form) {
  if (date_form) {
    if (value.size() != 8 || !all_digits(value)) return fail(CalendarError::TimeZoneUnsupported);
  } else if (value.size() != 16 || value.back() != 'Z') {
    return fail(CalendarError::TimeZoneUnsupported);
  }
  if (!all_digits(value.substr(0, 8))) return fail(CalendarError::Invalid);
  const auto date = contracts::CivilDate::from_ymd(
      number(value.substr(0, 4)), number(value.substr(4, 2)), number(value.substr(6, 2)));
  if (!date) return fail(CalendarError::Invalid);
  std::int64_t seconds = date->days_since_epoch() * 86'400;
  if (!date_form) {
    const std::string_view clock = value.substr(9, 6);
    if (value[8] != 'T' || !all_digits(clock)) return fail(CalendarError::Invalid);
    const int hour = number(clock.substr(0, 2));
    const int minute = number(clock.substr(2, 2));
    const int second = number(clock.substr(4, 2));
    if (hour > 23 || minute > 59 || second > 59) return fail(CalendarError::Invalid);
    seconds += hour * 3600 + minute * 60 + second;
  }
  const auto instant = contracts::Timestamp::from_parts(seconds, 0);
  if (!instant) return fail(CalendarError::Invalid);
  return *instant;
}

using PropertyMap = std::map<std::string, std::string, std::less<>>;

const std::string* find(const PropertyMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::expected<cal::CalendarEvent, CalendarError> build_event(const PropertyMap& map) {
  cal::CalendarEvent event;
  event.all_day = find(map, "DTSTART;DATE") != nullptr;
  if (event.all_day ? (find(map, "DTSTART") || find(map, "DTEND"))
                    : find(map, "DTEND;DATE") != nullptr) {
    return fail(CalendarError::Invalid);
  }
  const std::string* start = find(map, event.all_day ? "DTSTART;DATE" : "DTSTART");
  if (!start) return fail(CalendarError::Invalid);
  event.start = TRY(read_time(*start, event.all_day));
  if (const std::string* end = find(map, event.all_day ? "DTEND;DATE" : "DTEND")) {
    event.end = TRY(read_time(*end, event.all_day));
  } else if (!event.all_day) {
    return fail(CalendarError::Invalid);
  } else {
    const auto next_day = contracts::Timestamp::from_parts(event.start.seconds() + 86'400, 0);
    if (!next_day) return fail(CalendarError::Invalid);
    event.end = *next_day;
  }
  const std::string* uid = find(map, "UID");
  if (!uid) return fail(CalendarError::Invalid);
  event.uid = TRY(one_line(*uid));
  if (const std::string* summary = find(map, "SUMMARY")) event.title = TRY(one_line(*summary));
  if (event.title.empty()) event.title = kUntitled;
  if (const std::string* location = find(map, "LOCATION")) {
    event.location = TRY(one_line(*location));
  }
  if (const std::string* description = find(map, "DESCRIPTION")) {
    event.notes = std::string(base::unicode::trim(TRY(unescape(*description))));
  }
  if (const std::string* transp = find(map, "TRANSP")) {
    if (*transp == "OPAQUE") event.availability = cal::EventAvailability::Busy;
    if (*transp == "TRANSPARENT") event.availability = cal::EventAvailability::Free;
  }
  TRY(validation::validate_event(event));
  return event;
}

// Files one property line of an open event into its map.
std::expected<void, CalendarError> add_property(PropertyMap& map, std::string_view name_part,
                                                std::string_view value) {
  const std::string upper = ascii_upper(name_part);
  const std::string_view whole = upper;
  const std::size_t semicolon = whole.find(';');
  const std::string_view name = whole.substr(0, semicolon);
  bool date_value = false;
  if (semicolon != std::string_view::npos) {
    std::string_view params = whole.substr(semicolon + 1);
    while (true) {
      const std::size_t next = params.find(';');
      const std::string_view param = params.substr(0, next);
      if (param.starts_with("TZID=")) return fail(CalendarError::TimeZoneUnsupported);
      if (param == "VALUE=DATE") date_value = true;
      if (next == std::string_view::npos) break;
      params.remove_prefix(next + 1);
    }
  }
  if (name.starts_with("X-") || listed(kIgnoredProperties, name)) return {};
  if (name == "END") return fail(CalendarError::Invalid);
  if (listed(kRecurrenceProperties, name)) return fail(CalendarError::RecurrenceUnsupported);
  if (!listed(kKnownProperties, name)) return fail(CalendarError::PropertyUnsupported);
  std::string key{name};
  if (date_value && (name == "DTSTART" || name == "DTEND")) key += ";DATE";
  if (!map.emplace(std::move(key), std::string(value)).second) {
    return fail(CalendarError::Invalid);
  }
  return {};
}

}  // namespace

std::expected<std::vector<cal::CalendarEvent>, CalendarError> import_ics(std::string_view text) {
  if (text.size() > kMaxTextBytes) return fail(CalendarError::TooLarge);
  const std::vector<std::string> lines = TRY(logical_lines(text));
  // Every text this reader keeps is UTF-8, as the events that carry it must
  // be. It is checked on the unfolded lines: a writer that folds by octets
  // may split a letter between a line and its continuation.
  for (const std::string& line : lines) {
    if (!base::utf8::is_valid(line)) return fail(CalendarError::Invalid);
  }
  if (lines.size() < 3 || lines.front() != "BEGIN:VCALENDAR" || lines.back() != "END:VCALENDAR") {
    return fail(CalendarError::Invalid);
  }
  std::vector<cal::CalendarEvent> events;
  std::optional<PropertyMap> open;
  bool version_2 = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail(CalendarError::Invalid);
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (name == "END" && value == "VEVENT") {
      if (!open) return fail(CalendarError::Invalid);
      events.push_back(TRY(build_event(*open)));
      open.reset();
      if (events.size() > kMaxEvents) return fail(CalendarError::TooLarge);
    } else if (!open) {
      if (name == "BEGIN" && value == "VEVENT") open.emplace();
      if (name == "VERSION" && value == "2.0") version_2 = true;
    } else if (name == "BEGIN" && value == "VALARM") {
      return fail(CalendarError::AlarmsUnsupported);
    } else {
      TRY(add_property(*open, name, value));
    }
  }
  if (!version_2 || open) return fail(CalendarError::Invalid);
  TRY(validation::validate(events));
  return events;
}

}  // namespace kova::calendar::ics_import
