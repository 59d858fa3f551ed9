#include "local_clock.h"

namespace kova::phone::local_clock {

namespace {

void append_two_digits_local_clock(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>('0' + (value / 10) % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::string hour_minute(const contracts::Timestamp& utc, std::int32_t offset_seconds) {
  const std::int64_t in_day =
      local_seconds(utc, offset_seconds) - local_day(utc, offset_seconds) * kSecondsPerDay;
  std::string out;
  append_two_digits_local_clock(out, in_day / 3600);
  out.push_back(':');
  append_two_digits_local_clock(out, (in_day % 3600) / 60);
  return out;
}

std::string day_month_hour_minute(const contracts::Timestamp& utc, std::int32_t offset_seconds) {
  const auto date = contracts::CivilDate::from_days_since_epoch(local_day(utc, offset_seconds));
  std::string out;
  append_two_digits_local_clock(out, date ? date->day() : 0);
  out.push_back('.');
  append_two_digits_local_clock(out, date ? date->month() : 0);
  out.push_back(' ');
  out += hour_minute(utc, offset_seconds);
  return out;
}

}  // namespace kova::phone::local_clock
