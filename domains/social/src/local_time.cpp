#include "local_time.h"

#include <array>
#include <ctime>

namespace kova::social::local_time {
namespace {

// mktime of the wall time under one daylight-saving state, kept only when
// the instant shows the same wall time under that very state.
std::optional<std::time_t> probe(const WallTime& wall, int is_dst) {
  std::tm fields{};
  fields.tm_year = wall.year - 1900;
  fields.tm_mon = wall.month - 1;
  fields.tm_mday = wall.day;
  fields.tm_hour = wall.hour;
  fields.tm_min = wall.minute;
  fields.tm_sec = 0;
  fields.tm_isdst = is_dst;
  const std::time_t instant = std::mktime(&fields);
  // A failed mktime gives -1, whose wall time (a second before 1970) never
  // matches a wall time of whole minutes.
  std::tm back{};
  if (localtime_r(&instant, &back) == nullptr) return std::nullopt;
  if (back.tm_year != wall.year - 1900 || back.tm_mon != wall.month - 1 ||
      back.tm_mday != wall.day || back.tm_hour != wall.hour || back.tm_min != wall.minute ||
      back.tm_sec != 0 || back.tm_isdst != is_dst) {
    return std::nullopt;
  }
  return instant;
}

}  // namespace

std::optional<contracts::Timestamp> to_utc(const WallTime& wall) {
  tzset();
  const std::optional<std::time_t> standard = probe(wall, 0);
  const std::optional<std::time_t> daylight = probe(wall, 1);
  std::optional<std::time_t> only;
  if (standard && daylight) {
    if (*standard != *daylight) return std::nullopt;  // shown twice
    only = standard;
  } else {
    only = standard ? standard : daylight;
  }
  if (!only) return std::nullopt;  // never shown
  return contracts::Timestamp::from_parts(static_cast<std::int64_t>(*only), 0);
}

std::optional<std::string> day_month_time(contracts::Timestamp instant) {
  tzset();
  const auto seconds = static_cast<std::time_t>(instant.seconds());
  std::tm fields{};
  if (localtime_r(&seconds, &fields) == nullptr) return std::nullopt;
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%d.%m %H:%M", &fields);
  if (length == 0) return std::nullopt;
  return std::string(text.data(), length);
}

}  // namespace kova::social::local_time
