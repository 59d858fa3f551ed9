#include <cstdio>

#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/calendar/ics.h"

namespace kova::calendar::ics_export {

namespace cal = contracts::calendar;

namespace {

constexpr std::size_t kMaxLineOctets = 75;

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "%Y%m%d" or "%Y%m%dT%H%M%SZ" of the instant as it stands.
std::string ics_time(contracts::Timestamp instant, bool date_only) {
  const auto date = instant.utc_date();
  const std::int64_t in_day = instant.seconds() - date.days_since_epoch() * 86'400;
  char buffer[32];
  if (date_only) {
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02u", date.year(), date.month(), date.day());
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", date.year(), date.month(),
                  date.day(), static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                  static_cast<int>(in_day % 60));
  }
  return buffer;
}

// Writes one logical line folded so that no physical line passes 75 octets
// and no character is split, each physical line ending in CR LF.
void write_folded(std::string& out, std::string_view line) {
  std::size_t octets = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t length = std::max<std::size_t>(base::utf8::decode(line, pos).length, 1);
    if (octets + length > kMaxLineOctets) {
      out += "\r\n ";
      octets = 1;
    }
    out.append(line.substr(pos, length));
    octets += length;
    pos += length;
  }
  out += "\r\n";
}

void write_time_line(std::string& out, std::string_view name, contracts::Timestamp instant,
                     bool all_day) {
  std::string line{name};
  line += all_day ? ";VALUE=DATE:" : ":";
  line += ics_time(instant, all_day);
  write_folded(out, line);
}

}  // namespace

std::expected<std::string, CalendarError> export_ics(const std::vector<cal::CalendarEvent>& events,
                                                     contracts::Timestamp stamp) {
  TRY(validation::validate(events));
  const std::string stamp_line = "DTSTAMP:" + ics_time(stamp, false);
  std::string out;
  write_folded(out, "BEGIN:VCALENDAR");
  write_folded(out, "VERSION:2.0");
  write_folded(out, std::string("PRODID:").append(kProductId));
  for (const auto& event : events) {
    write_folded(out, "BEGIN:VEVENT");
    write_folded(out, "UID:" + escaped(event.uid));
    write_folded(out, stamp_line);
    write_folded(out, "SUMMARY:" + escaped(event.title));
    write_time_line(out, "DTSTART", event.start, event.all_day);
    write_time_line(out, "DTEND", event.end, event.all_day);
    if (!event.location.empty()) write_folded(out, "LOCATION:" + escaped(event.location));
    if (!event.notes.empty()) write_folded(out, "DESCRIPTION:" + escaped(event.notes));
    if (event.availability == cal::EventAvailability::Free) write_folded(out, "TRANSP:TRANSPARENT");
    if (event.availability == cal::EventAvailability::Busy) write_folded(out, "TRANSP:OPAQUE");
    write_folded(out, "END:VEVENT");
  }
  write_folded(out, "END:VCALENDAR");
  return out;
}

}  // namespace kova::calendar::ics_export
