// Instants, calendar dates and their RFC 3339 text forms.
//
// A Timestamp is a UTC instant with nanosecond precision: whole seconds since
// 1970-01-01T00:00:00Z and a sub-second part. A sub-second part of
// 1'000'000'000 or more marks an instant inside a leap second; it only occurs
// on the last second of a minute and is written as second 60.
//
// Text forms (all in UTC):
//   Automatic    2025-03-01T09:30:00Z, ...:00.120Z, ...:00.000001Z,
//                ...:00.000000001Z: a fraction only when the sub-second part
//                is not zero, with the fewest of 3, 6 or 9 digits that hold it.
//                Every timestamp member of contract JSON uses it.
//   Millis       2025-03-01T09:30:00.000Z: exactly 3 digits, truncated.
//   Nanos        2025-03-01T09:30:00.000000000Z: exactly 9 digits.
//   Offset       as Automatic, ending in +00:00 instead of Z.
// Years 0000..9999 are written with four digits; others with their sign and
// at least four digits (-0001, +10000).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kova::contracts {

// The years an instant or a date may have: those the date-time readers accept.
inline constexpr std::int32_t kMinYear = -262143;
inline constexpr std::int32_t kMaxYear = 262142;

// A date of the proleptic Gregorian calendar.
class CivilDate {
 public:
  // 1970-01-01.
  constexpr CivilDate() noexcept = default;

  // The date, or none when the month or day does not exist or the year lies
  // outside kMinYear..kMaxYear.
  [[nodiscard]] static std::optional<CivilDate> from_ymd(std::int64_t year, std::int64_t month,
                                                         std::int64_t day) noexcept;
  // The date `days` days after 1970-01-01 (negative: before), or none outside the range.
  [[nodiscard]] static std::optional<CivilDate> from_days_since_epoch(std::int64_t days) noexcept;

  [[nodiscard]] std::int32_t year() const noexcept { return year_; }
  [[nodiscard]] unsigned month() const noexcept { return month_; }
  [[nodiscard]] unsigned day() const noexcept { return day_; }
  [[nodiscard]] std::int64_t days_since_epoch() const noexcept;

  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;

 private:
  CivilDate(std::int32_t year, std::uint8_t month, std::uint8_t day) noexcept
      : year_(year), month_(month), day_(day) {}
  std::int32_t year_ = 1970;
  std::uint8_t month_ = 1;
  std::uint8_t day_ = 1;
};

class Timestamp {
 public:
  static constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

  // The epoch, 1970-01-01T00:00:00Z.
  constexpr Timestamp() noexcept = default;

  // The instant `seconds` + `nanos` after the epoch, or none when it lies
  // outside the year range, or `nanos` >= 2e9, or `nanos` >= 1e9 (a leap
  // second) on a second that is not the last of its minute.
  [[nodiscard]] static std::optional<Timestamp> from_parts(std::int64_t seconds,
                                                           std::uint32_t nanos) noexcept;
  // The instant `millis` milliseconds after the epoch (none outside the range).
  [[nodiscard]] static std::optional<Timestamp> from_unix_millis(std::int64_t millis) noexcept;

  [[nodiscard]] std::int64_t seconds() const noexcept { return seconds_; }
  // 0..999'999'999, or 1e9.. inside a leap second.
  [[nodiscard]] std::uint32_t nanos() const noexcept { return nanos_; }
  [[nodiscard]] bool is_leap_second() const noexcept { return nanos_ >= kNanosPerSecond; }
  // True when the sub-second part is a whole number of milliseconds.
  [[nodiscard]] bool is_whole_millisecond() const noexcept { return nanos_ % 1'000'000 == 0; }
  // The same instant cut to whole milliseconds (never rounded up).
  [[nodiscard]] Timestamp truncated_to_millis() const noexcept;
  // The UTC calendar date of the instant.
  [[nodiscard]] CivilDate utc_date() const noexcept;

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;

 private:
  constexpr Timestamp(std::int64_t seconds, std::uint32_t nanos) noexcept
      : seconds_(seconds), nanos_(nanos) {}
  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

enum class TimestampForm : std::uint8_t { Automatic, Millis, Nanos, Offset };

// Appends the instant in the given form.
void append_timestamp(std::string& out, Timestamp instant, TimestampForm form);
[[nodiscard]] std::string format_timestamp(Timestamp instant, TimestampForm form);
// The offset form (ending in +00:00).
[[nodiscard]] std::string format_utc_rfc3339(Timestamp instant);

// "YYYY-MM-DD", the year written as in the timestamp forms.
void append_date(std::string& out, CivilDate date);
[[nodiscard]] std::string format_date(CivilDate date);

// Why a date-time text could not be read. Each kind has one fixed message.
enum class TimeParseError : std::uint8_t {
  OutOfRange,  // "input is out of range"
  Impossible,  // "no possible date and time matching input"
  NotEnough,   // "input is not enough for unique date and time"
  Invalid,     // "input contains invalid characters"
  TooShort,    // "premature end of input"
  TooLong,     // "trailing input"
  BadFormat,   // "bad or unsupported format string"
};

[[nodiscard]] std::string_view message(TimeParseError error) noexcept;

// An instant as read, with the offset its text carried (seconds east of UTC).
struct OffsetDateTime {
  Timestamp utc;
  std::int32_t offset_seconds = 0;
  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// The lenient reader of contract timestamps. Accepts:
//   date:      year "-" month "-" day; the year has 1 to 4 digits, or a sign
//              ("+" or "-") and any number of digits; month and day 1 or 2.
//   separator: one "T", "t" or space, directly after the day.
//   time:      hour ":" minute ":" second, each 1 or 2 digits; optionally "."
//              directly after the second and one or more digits (the first
//              nine give the nanoseconds, the rest are ignored). Second 60
//              is a leap second.
//   offset:    "Z", "z", "UTC" in any case, or "+", "-" or U+2212, two hour
//              digits, any run of ":" and white space, two minute digits.
// White space may stand at the start, before every number, before each "-"
// and ":" of the date and time, before the offset and at the end.
// The instant is converted to UTC.
[[nodiscard]] std::expected<OffsetDateTime, TimeParseError> parse_rfc3339_timestamp(
    std::string_view text) noexcept;

// The instant of a text that is the writer's own text of a whole second in
// `form`, other than a leap second: "YYYY-MM-DDTHH:MM:SSZ" in the automatic
// form, "YYYY-MM-DDTHH:MM:SS+00:00" in the offset form, years 0000 to 9999.
// It is the instant parse_rfc3339_timestamp reads from that text, read in
// one step. None for any other text (and every text in the other forms),
// which that reader then reads.
[[nodiscard]] std::optional<Timestamp> read_written_whole_second(std::string_view text,
                                                                 TimestampForm form) noexcept;

// The strict RFC 3339 reader: four-digit year, two-digit fields, "T", "t" or
// a space, optional fraction of any length, then "Z", "z" or a sign ("+",
// "-" or U+2212) with two-digit hours ":" two-digit minutes up to 23:59.
// Nothing may follow and no white space is skipped.
[[nodiscard]] std::expected<OffsetDateTime, TimeParseError> parse_rfc3339_strict(
    std::string_view text) noexcept;

// The lenient reader of calendar dates: the date part of the lenient
// timestamp form, then nothing but white space.
[[nodiscard]] std::expected<CivilDate, TimeParseError> parse_date_relaxed(
    std::string_view text) noexcept;

}  // namespace kova::contracts
