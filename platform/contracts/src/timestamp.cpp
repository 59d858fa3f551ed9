// Instants, calendar dates and their RFC 3339 text forms: the writers, the
// lenient reader of contract timestamps and the strict RFC 3339 reader.
#include "kova/contracts/timestamp.h"

#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <optional>

#include "kova/base/byte_words.h"
#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::contracts {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanos = Timestamp::kNanosPerSecond;

// Floor division and the matching non-negative remainder (divisor > 0).
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

constexpr bool is_leap_year(std::int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(std::int64_t year, std::int64_t month) noexcept {
  constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant's
// days_from_civil). REQUIRES: 1 <= month <= 12, 1 <= day <= 31, |year| small
// enough not to overflow (any year of the range is).
constexpr std::int64_t days_from_civil(std::int64_t year, std::int64_t month,
                                       std::int64_t day) noexcept {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t yoe = year - era * 400;                                          // [0, 399]
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                     // [0, 146096]
  return era * 146'097 + doe - 719'468;
}

struct Ymd {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil (H. Hinnant's civil_from_days).
// REQUIRES: `days` small enough not to overflow (any day of the range is).
constexpr Ymd civil_from_days(std::int64_t days) noexcept {
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const std::int64_t doe = days - era * 146'097;                                     // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                  // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                       // [0, 11]
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return Ymd{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr std::int64_t kMinDay = days_from_civil(kMinYear, 1, 1);
constexpr std::int64_t kMaxDay = days_from_civil(kMaxYear, 12, 31);

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11'017);
static_assert(civil_from_days(kMinDay).year == kMinYear);
static_assert(civil_from_days(kMaxDay).month == 12 && civil_from_days(kMaxDay).day == 31);

constexpr bool day_in_range(std::int64_t days) noexcept {
  return days >= kMinDay && days <= kMaxDay;
}

// ---------------------------------------------------------------- writers

void append_digits(std::string& out, std::uint64_t value, int width) {
  std::array<char, 20> buffer{};  // the digits of any 64-bit value
  std::size_t start = buffer.size();
  do {
    buffer[--start] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const std::size_t length = buffer.size() - start;
  if (width > 0 && static_cast<std::size_t>(width) > length) {
    out.append(static_cast<std::size_t>(width) - length, '0');
  }
  out.append(buffer.data() + start, length);
}

void append_year(std::string& out, std::int64_t year) {
  if (year >= 0 && year <= 9999) {
    append_digits(out, static_cast<std::uint64_t>(year), 4);
    return;
  }
  out.push_back(year < 0 ? '-' : '+');
  const std::uint64_t magnitude =
      year < 0 ? static_cast<std::uint64_t>(-(year + 1)) + 1 : static_cast<std::uint64_t>(year);
  append_digits(out, magnitude, 4);
}

void append_ymd(std::string& out, std::int64_t year, unsigned month, unsigned day) {
  append_year(out, year);
  out.push_back('-');
  append_digits(out, month, 2);
  out.push_back('-');
  append_digits(out, day, 2);
}

// ---------------------------------------------------------------- readers

using Error = TimeParseError;

constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The Unicode minus sign U+2212 in UTF-8.
constexpr std::string_view kMinusSign = "\xE2\x88\x92";

// A cursor over the text; every step either advances or reports an error.
class Scanner {
 public:
  explicit Scanner(std::string_view text) noexcept : text_(text) {}

  [[nodiscard]] std::size_t remaining() const noexcept { return text_.size() - pos_; }
  [[nodiscard]] bool at_end() const noexcept { return pos_ == text_.size(); }
  [[nodiscard]] char peek(std::size_t ahead = 0) const noexcept { return text_[pos_ + ahead]; }
  [[nodiscard]] std::string_view rest() const noexcept { return text_.substr(pos_); }
  void advance(std::size_t bytes) noexcept { pos_ += bytes; }

  // Skips any run of Unicode White_Space scalars.
  void skip_white_space() noexcept {
    while (!at_end()) {
      const base::utf8::Decoded d = base::utf8::decode(text_, pos_);
      if (!d.valid || !base::unicode::is_white_space(d.scalar)) return;
      pos_ += d.length;
    }
  }

  // Skips any run of ':' and White_Space scalars (the offset's separator).
  void skip_colons_and_white_space() noexcept {
    while (!at_end()) {
      if (peek() == ':') {
        ++pos_;
        continue;
      }
      const base::utf8::Decoded d = base::utf8::decode(text_, pos_);
      if (!d.valid || !base::unicode::is_white_space(d.scalar)) return;
      pos_ += d.length;
    }
  }

  // Reads min_digits..max_digits ASCII digits: fewer bytes left than
  // min_digits is TooShort, a non-digit among the first min_digits Invalid,
  // a value past int64 OutOfRange. Stops at a non-digit or at max_digits.
  [[nodiscard]] std::expected<std::int64_t, Error> number(std::size_t min_digits,
                                                          std::size_t max_digits) noexcept {
    if (remaining() < min_digits) return std::unexpected(Error::TooShort);
    std::int64_t value = 0;
    std::size_t count = 0;
    while (count < max_digits && !at_end() && is_digit(peek())) {
      const std::int64_t digit = peek() - '0';
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
        return std::unexpected(Error::OutOfRange);
      }
      value = value * 10 + digit;
      ++pos_;
      ++count;
    }
    if (count < min_digits) return std::unexpected(Error::Invalid);
    return value;
  }

  // One literal byte: TooShort at the end, Invalid when another byte stands there.
  [[nodiscard]] std::expected<void, Error> literal(char c) noexcept {
    if (at_end()) return std::unexpected(Error::TooShort);
    if (peek() != c) return std::unexpected(Error::Invalid);
    ++pos_;
    return {};
  }

  // "T", "t" or a space, directly here.
  [[nodiscard]] std::expected<void, Error> separator() noexcept {
    if (at_end()) return std::unexpected(Error::TooShort);
    const char c = peek();
    if (c != 'T' && c != 't' && c != ' ') return std::unexpected(Error::Invalid);
    ++pos_;
    return {};
  }

  // Optional "." and 1..9 digits scaled to nanoseconds; further digits skipped.
  [[nodiscard]] std::expected<std::uint32_t, Error> fraction() noexcept {
    if (at_end() || peek() != '.') return 0U;
    ++pos_;
    const std::size_t start = pos_;
    std::int64_t nanos = TRY(number(1, 9));
    for (std::size_t n = pos_ - start; n < 9; ++n) nanos *= 10;
    while (!at_end() && is_digit(peek())) ++pos_;
    return static_cast<std::uint32_t>(nanos);
  }

  // A numeric offset after "Z"/"z" was ruled out: sign ("+", "-", U+2212),
  // two hour digits, the separator, two minute digits. Seconds east of UTC.
  template <typename SkipSeparator>
  [[nodiscard]] std::expected<std::int32_t, Error> numeric_offset(
      SkipSeparator skip_separator) noexcept {
    bool negative = false;
    if (at_end()) return std::unexpected(Error::TooShort);
    if (peek() == '+') {
      ++pos_;
    } else if (peek() == '-') {
      negative = true;
      ++pos_;
    } else if (rest().starts_with(kMinusSign)) {
      negative = true;
      pos_ += kMinusSign.size();
    } else {
      return std::unexpected(Error::Invalid);
    }
    if (remaining() < 2) return std::unexpected(Error::TooShort);
    if (!is_digit(peek()) || !is_digit(peek(1))) return std::unexpected(Error::Invalid);
    const std::int32_t hours = (peek() - '0') * 10 + (peek(1) - '0');
    pos_ += 2;
    TRY(skip_separator(*this));
    if (remaining() < 2) return std::unexpected(Error::TooShort);
    const char m1 = peek();
    const char m2 = peek(1);
    if (!is_digit(m2)) return std::unexpected(Error::Invalid);
    if (m1 >= '6' && m1 <= '9') return std::unexpected(Error::OutOfRange);
    if (m1 < '0' || m1 > '5') return std::unexpected(Error::Invalid);
    const std::int32_t minutes = (m1 - '0') * 10 + (m2 - '0');
    pos_ += 2;
    const std::int32_t seconds = hours * 3600 + minutes * 60;
    return negative ? -seconds : seconds;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The fields as read, each range-checked as it was read.
struct Fields {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::uint32_t nanos = 0;
  std::int32_t offset = 0;
};

// The field as read when it lies in low..high; else OutOfRange.
std::expected<std::int64_t, Error> in_range(std::expected<std::int64_t, Error> value,
                                            std::int64_t low, std::int64_t high) noexcept {
  if (value && (*value < low || *value > high)) return std::unexpected(Error::OutOfRange);
  return value;
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The lenient year: skip white space, then a sign and 1.. digits, or 1..4 digits.
std::expected<std::int64_t, Error> relaxed_year(Scanner& s) noexcept {
  s.skip_white_space();
  if (!s.at_end() && (s.peek() == '-' || s.peek() == '+')) {
    const bool negative = s.peek() == '-';
    s.advance(1);
    auto digits = s.number(1, std::numeric_limits<std::size_t>::max());
    if (!digits) return digits;
    return negative ? -*digits : *digits;
  }
  return s.number(1, 4);
}

std::expected<std::int64_t, Error> relaxed_field(Scanner& s) noexcept {
  s.skip_white_space();
  return s.number(1, 2);
}

// Step c of the lenient reader: year, "-", month, "-", day.
std::expected<void, Error> relaxed_date(Scanner& s, Fields& f) noexcept {
  f.year = TRY(in_range(relaxed_year(s), kInt32Min, kInt32Max));
  s.skip_white_space();
  TRY(s.literal('-'));
  f.month = TRY(in_range(relaxed_field(s), 1, 12));
  s.skip_white_space();
  TRY(s.literal('-'));
  f.day = TRY(in_range(relaxed_field(s), 1, 31));
  return {};
}

// The UTC instant of the fields: OutOfRange when the date does not exist,
// the offset is a day or more, or the instant leaves the year range.
std::expected<OffsetDateTime, Error> build(const Fields& f) noexcept {
  const auto date = CivilDate::from_ymd(f.year, f.month, f.day);
  if (!date) return std::unexpected(Error::OutOfRange);
  std::int64_t second = f.second;
  std::uint32_t nanos = f.nanos;
  if (second == 60) {
    second = 59;
    nanos += kNanos;
  }
  if (f.offset <= -kSecondsPerDay || f.offset >= kSecondsPerDay) {
    return std::unexpected(Error::OutOfRange);
  }
  const std::int64_t local =
      date->days_since_epoch() * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + second;
  const auto utc = Timestamp::from_parts(local - f.offset, nanos);
  if (!utc) return std::unexpected(Error::OutOfRange);
  return OffsetDateTime{*utc, f.offset};
}

// The forms this program writes: "YYYY-MM-DDTHH:MM:SS", a fraction of one
// to nine digits or none, then "Z" or "+00:00", each field in the range the
// readers allow. Their fields, as both readers read them, are taken in one
// step; none for any other text, which the readers read step by step (and
// refuse as they do).
std::optional<Fields> written_form(std::string_view text) noexcept {
  constexpr std::string_view kLayout = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < kLayout.size()) return std::nullopt;
  for (std::size_t i = 0; i < kLayout.size(); ++i) {
    if (kLayout[i] == 'd' ? !is_digit(text[i]) : text[i] != kLayout[i]) return std::nullopt;
  }
  const auto two = [text](std::size_t at) -> std::int64_t {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  Fields f;
  f.year = two(0) * 100 + two(2);
  f.month = two(5);
  f.day = two(8);
  f.hour = two(11);
  f.minute = two(14);
  f.second = two(17);
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 ||
      f.second > 60) {
    return std::nullopt;
  }
  std::size_t at = kLayout.size();
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    std::uint32_t nanos = 0;
    while (at < text.size() && at - first < 9 && is_digit(text[at])) {
      nanos = nanos * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
    }
    if (at == first || (at < text.size() && is_digit(text[at]))) return std::nullopt;
    for (std::size_t digits = at - first; digits < 9; ++digits) nanos *= 10;
    f.nanos = nanos;
  }
  const std::string_view zone = text.substr(at);
  if (zone != "Z" && zone != "+00:00") return std::nullopt;
  f.offset = 0;
  return f;
}

}  // namespace

// ---------------------------------------------------------------- CivilDate

std::optional<CivilDate> CivilDate::from_ymd(std::int64_t year, std::int64_t month,
                                             std::int64_t day) noexcept {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > days_in_month(year, month)) return std::nullopt;
  return CivilDate(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                   static_cast<std::uint8_t>(day));
}

std::optional<CivilDate> CivilDate::from_days_since_epoch(std::int64_t days) noexcept {
  if (!day_in_range(days)) return std::nullopt;
  const Ymd ymd = civil_from_days(days);
  return CivilDate(static_cast<std::int32_t>(ymd.year), static_cast<std::uint8_t>(ymd.month),
                   static_cast<std::uint8_t>(ymd.day));
}

std::int64_t CivilDate::days_since_epoch() const noexcept {
  return days_from_civil(year_, month_, day_);
}

// ---------------------------------------------------------------- Timestamp

std::optional<Timestamp> Timestamp::from_parts(std::int64_t seconds, std::uint32_t nanos) noexcept {
  if (nanos >= 2 * kNanosPerSecond) return std::nullopt;
  if (nanos >= kNanosPerSecond && floor_mod(seconds, 60) != 59) return std::nullopt;
  if (!day_in_range(floor_div(seconds, kSecondsPerDay))) return std::nullopt;
  return Timestamp(seconds, nanos);
}

std::optional<Timestamp> Timestamp::from_unix_millis(std::int64_t millis) noexcept {
  return from_parts(floor_div(millis, 1000),
                    static_cast<std::uint32_t>(floor_mod(millis, 1000)) * 1'000'000U);
}

Timestamp Timestamp::truncated_to_millis() const noexcept {
  // 1e9 is a whole number of milliseconds, so a leap mark survives.
  return Timestamp(seconds_, nanos_ - nanos_ % 1'000'000U);
}

CivilDate Timestamp::utc_date() const noexcept {
  // Every Timestamp lies in the year range, so the date exists.
  return *CivilDate::from_days_since_epoch(floor_div(seconds_, kSecondsPerDay));
}

// ---------------------------------------------------------------- writers

namespace {

// Fills text[at, at + width) with the last `width` decimal digits of
// `value`, zero-padded; returns the end.
std::size_t put_digits(char* text, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i > 0; --i) {
    text[at + i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

}  // namespace

// The text is put together in place and appended once: a timestamp is
// written for every time column and time field read back or stored.
void append_timestamp(std::string& out, Timestamp instant, TimestampForm form) {
  const std::int64_t day = floor_div(instant.seconds(), kSecondsPerDay);
  const std::int64_t second_of_day = floor_mod(instant.seconds(), kSecondsPerDay);
  const Ymd ymd = civil_from_days(day);
  if (ymd.year < 0 || ymd.year > 9999) {
    append_ymd(out, ymd.year, ymd.month, ymd.day);
  } else {
    char date[10];
    put_digits(date, 0, static_cast<std::uint64_t>(ymd.year), 4);
    date[4] = '-';
    put_digits(date, 5, ymd.month, 2);
    date[7] = '-';
    put_digits(date, 8, ymd.day, 2);
    out.append(date, sizeof date);
  }
  const bool leap = instant.is_leap_second();
  const std::uint32_t sub = leap ? instant.nanos() - kNanos : instant.nanos();
  // "THH:MM:SS", a fraction of up to nine digits and "+00:00".
  char text[25];
  text[0] = 'T';
  std::size_t at = put_digits(text, 1, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  text[at++] = ':';
  at = put_digits(text, at, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  text[at++] = ':';
  at = put_digits(text, at, leap ? 60U : static_cast<std::uint64_t>(second_of_day % 60), 2);
  const auto fraction = [&](std::uint64_t digits, std::size_t width) {
    text[at++] = '.';
    at = put_digits(text, at, digits, width);
  };
  const auto suffix = [&](std::string_view tail) {
    for (const char c : tail) text[at++] = c;
  };
  switch (form) {
    case TimestampForm::Millis:
      fraction(sub / 1'000'000U, 3);
      suffix("Z");
      break;
    case TimestampForm::Nanos:
      fraction(sub, 9);
      suffix("Z");
      break;
    case TimestampForm::Automatic:
    case TimestampForm::Offset:
      if (sub == 0) {
        // no fraction
      } else if (sub % 1'000'000U == 0) {
        fraction(sub / 1'000'000U, 3);
      } else if (sub % 1'000U == 0) {
        fraction(sub / 1'000U, 6);
      } else {
        fraction(sub, 9);
      }
      suffix(form == TimestampForm::Offset ? "+00:00" : "Z");
      break;
  }
  out.append(text, at);
}

std::string format_timestamp(Timestamp instant, TimestampForm form) {
  std::string out;
  append_timestamp(out, instant, form);
  return out;
}

std::string format_utc_rfc3339(Timestamp instant) {
  return format_timestamp(instant, TimestampForm::Offset);
}

void append_date(std::string& out, CivilDate date) {
  if (date.year() < 0 || date.year() > 9999) {
    append_ymd(out, date.year(), date.month(), date.day());
    return;
  }
  char text[10];
  put_digits(text, 0, static_cast<std::uint64_t>(date.year()), 4);
  text[4] = '-';
  put_digits(text, 5, date.month(), 2);
  text[7] = '-';
  put_digits(text, 8, date.day(), 2);
  out.append(text, sizeof text);
}

std::string format_date(CivilDate date) {
  std::string out;
  append_date(out, date);
  return out;
}

std::string_view message(TimeParseError error) noexcept {
  switch (error) {
    case TimeParseError::OutOfRange:
      return "input is out of range";
    case TimeParseError::Impossible:
      return "no possible date and time matching input";
    case TimeParseError::NotEnough:
      return "input is not enough for unique date and time";
    case TimeParseError::Invalid:
      return "input contains invalid characters";
    case TimeParseError::TooShort:
      return "premature end of input";
    case TimeParseError::TooLong:
      return "trailing input";
    case TimeParseError::BadFormat:
      return "bad or unsupported format string";
  }
  return "bad or unsupported format string";
}

// ---------------------------------------------------------------- readers

std::expected<OffsetDateTime, TimeParseError> parse_rfc3339_timestamp(
    std::string_view text) noexcept {
  if (const std::optional<Timestamp> plain = read_written_whole_second(
          text, text.size() == 20 ? TimestampForm::Automatic : TimestampForm::Offset)) {
    return OffsetDateTime{*plain, 0};
  }
  if (const std::optional<Fields> written = written_form(text)) return build(*written);
  Scanner s(text);
  Fields f;
  TRY(relaxed_date(s, f));
  TRY(s.separator());
  f.hour = TRY(in_range(relaxed_field(s), 0, 23));
  s.skip_white_space();
  TRY(s.literal(':'));
  f.minute = TRY(in_range(relaxed_field(s), 0, 59));
  s.skip_white_space();
  TRY(s.literal(':'));
  f.second = TRY(in_range(relaxed_field(s), 0, 60));
  f.nanos = TRY(s.fraction());
  s.skip_white_space();

  const std::string_view rest = s.rest();
  if (rest.size() >= 3 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 't' &&
      (rest[2] | 0x20) == 'c') {
    s.advance(3);
    f.offset = 0;
  } else if (!s.at_end() && (s.peek() == 'Z' || s.peek() == 'z')) {
    s.advance(1);
    f.offset = 0;
  } else {
    f.offset = TRY(s.numeric_offset([](Scanner& sc) -> std::expected<void, Error> {
      sc.skip_colons_and_white_space();
      return {};
    }));
  }
  s.skip_white_space();
  if (!s.at_end()) return std::unexpected(Error::TooLong);
  return build(f);
}

namespace {

// Whether the eight bytes at `at` hold an ASCII digit at each byte that
// `digits` marks (0xFF) and the byte of `marks` at each other one; the
// digits are tested all at once, as byte_words.h tests bytes.
bool word_in_layout(const char* at, std::uint64_t digits, std::uint64_t marks) noexcept {
  using base::byte_words::kEachByte;
  const std::uint64_t word = base::byte_words::load_word(at, 8);
  const std::uint64_t high = base::byte_words::kHighBits & digits;
  const std::uint64_t d = word & digits;
  const std::uint64_t low7 = d & ~high;
  const std::uint64_t at_least_0 = (low7 + kEachByte * (0x80 - '0')) & high;
  const std::uint64_t above_9 = (low7 + kEachByte * (0x80 - '9' - 1)) & high;
  return ((word ^ marks) & ~digits) == 0 && (d & high) == 0 && (at_least_0 & ~above_9) == high;
}

}  // namespace

std::optional<Timestamp> read_written_whole_second(std::string_view text,
                                                   TimestampForm form) noexcept {
  // "dddd-dd-ddTdd:dd:dd", then the zone.
  constexpr std::size_t kZoneAt = 19;
  const std::string_view zone = form == TimestampForm::Automatic ? "Z"
                                : form == TimestampForm::Offset  ? "+00:00"
                                                                 : std::string_view();
  if (zone.empty() || text.size() != kZoneAt + zone.size()) return std::nullopt;
  for (std::size_t i = 0; i < zone.size(); ++i) {
    if (text[kZoneAt + i] != zone[i]) return std::nullopt;
  }
  if constexpr (std::endian::native == std::endian::little) {
    // Bytes 0-7 "dddd-dd-", 8-15 "ddTdd:dd", 11-18 "dd:dd:dd" (in memory
    // order, the first byte lowest).
    if (!word_in_layout(text.data(), 0x00FF'FF00'FFFF'FFFFULL, 0x2D00'002D'0000'0000ULL) ||
        !word_in_layout(text.data() + 8, 0xFFFF'00FF'FF00'FFFFULL, 0x0000'3A00'0054'0000ULL) ||
        !word_in_layout(text.data() + 11, 0xFFFF'00FF'FF00'FFFFULL, 0x0000'3A00'003A'0000ULL)) {
      return std::nullopt;
    }
  } else {
    constexpr std::string_view kLayout = "dddd-dd-ddTdd:dd:dd";
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
      if (kLayout[i] == 'd' ? !is_digit(text[i]) : text[i] != kLayout[i]) return std::nullopt;
    }
  }
  const auto two = [text](std::size_t at) -> std::uint32_t {
    return static_cast<std::uint32_t>((text[at] - '0') * 10 + (text[at + 1] - '0'));
  };
  const std::uint32_t year = two(0) * 100 + two(2);
  const std::uint32_t month = two(5);
  const std::uint32_t day = two(8);
  const std::uint32_t hour = two(11);
  const std::uint32_t minute = two(14);
  const std::uint32_t second = two(17);
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month < 1 || month > 12 || day < 1 ||
      day > (month == 2 && leap ? 29U : days_in_month(2001, month)) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  // days_from_civil on a year one era (400 years) later, which keeps every
  // step of it unsigned, less that era's days.
  const std::uint32_t shifted = year + 400 - (month <= 2 ? 1 : 0);
  const std::uint32_t era = shifted / 400;
  const std::uint32_t yoe = shifted - era * 400;
  const std::uint32_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = std::int64_t{era} * 146'097 + doe - 719'468 - 146'097;
  return Timestamp::from_parts(days * kSecondsPerDay + hour * 3600 + minute * 60 + second, 0);
}

std::expected<OffsetDateTime, TimeParseError> parse_rfc3339_strict(std::string_view text) noexcept {
  if (const std::optional<Timestamp> plain = read_written_whole_second(
          text, text.size() == 20 ? TimestampForm::Automatic : TimestampForm::Offset)) {
    return OffsetDateTime{*plain, 0};
  }
  if (const std::optional<Fields> written = written_form(text)) return build(*written);
  Scanner s(text);
  Fields f;
  f.year = TRY(in_range(s.number(4, 4), 0, 9999));
  TRY(s.literal('-'));
  f.month = TRY(in_range(s.number(2, 2), 1, 12));
  TRY(s.literal('-'));
  f.day = TRY(in_range(s.number(2, 2), 1, 31));
  TRY(s.separator());
  f.hour = TRY(in_range(s.number(2, 2), 0, 23));
  TRY(s.literal(':'));
  f.minute = TRY(in_range(s.number(2, 2), 0, 59));
  TRY(s.literal(':'));
  f.second = TRY(in_range(s.number(2, 2), 0, 60));
  f.nanos = TRY(s.fraction());

  if (!s.at_end() && (s.peek() == 'Z' || s.peek() == 'z')) {
    s.advance(1);
    f.offset = 0;
  } else {
    f.offset = TRY(s.numeric_offset([](Scanner& sc) { return sc.literal(':'); }));
    constexpr std::int32_t kMaxOffset = (23 * 60 + 59) * 60;
    if (f.offset < -kMaxOffset || f.offset > kMaxOffset) return std::unexpected(Error::OutOfRange);
  }
  if (!s.at_end()) return std::unexpected(Error::TooLong);
  return build(f);
}

std::expected<CivilDate, TimeParseError> parse_date_relaxed(std::string_view text) noexcept {
  // The writer's "YYYY-MM-DD" is read in one step; the steps below read
  // the same fields from it, and refuse a month or day out of range as the
  // date's check does (OutOfRange).
  constexpr std::string_view kLayout = "dddd-dd-dd";
  bool written = text.size() == kLayout.size();
  for (std::size_t i = 0; written && i < kLayout.size(); ++i) {
    written = kLayout[i] == 'd' ? is_digit(text[i]) : text[i] == kLayout[i];
  }
  if (written) {
    const auto two = [text](std::size_t at) -> std::int64_t {
      return (text[at] - '0') * 10 + (text[at + 1] - '0');
    };
    const auto date = CivilDate::from_ymd(two(0) * 100 + two(2), two(5), two(8));
    if (!date) return std::unexpected(Error::OutOfRange);
    return *date;
  }
  Scanner s(text);
  Fields f;
  TRY(relaxed_date(s, f));
  s.skip_white_space();
  if (!s.at_end()) return std::unexpected(Error::TooLong);
  const auto date = CivilDate::from_ymd(f.year, f.month, f.day);
  if (!date) return std::unexpected(Error::OutOfRange);
  return *date;
}

}  // namespace kova::contracts
