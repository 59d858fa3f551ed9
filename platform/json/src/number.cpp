#include "kova/json/number.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace kova::json {
namespace {

// Where a float switches between plain and exponent layout. `max_point`
// is the largest decimal point position written plainly, `min_point` the
// smallest point position (exclusive) of a plain "0.000ddd" form.
struct Layout {
  int max_point;
  int min_point;
};

constexpr Layout kDoubleLayout{16, -5};
constexpr Layout kFloatLayout{13, -6};

template <class T>
void append_to_chars(std::string& out, T value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

template <class T>
void append_non_finite(std::string& out, T value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else {
    out += value < 0 ? "-inf" : "inf";
  }
}

// Re-lays out the shortest digits that std::to_chars finds: it writes them
// as "d.ddde±XX", while the texts here want the point placed by magnitude.
template <class T>
void append_float(std::string& out, T value, Layout layout) {
  if (!std::isfinite(value)) {
    append_non_finite(out, value);
    return;
  }
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  std::array<char, 48> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), result.ptr);

  const std::size_t e_at = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e_at + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int n = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // the point sits after kk digits
  const int k = kk - n;         // the power of ten of the last digit

  if (k >= 0 && kk <= layout.max_point) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= layout.max_point) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > layout.min_point && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    append_to_chars(out, kk - 1);
  }
}

}  // namespace

void append_u64(std::string& out, std::uint64_t value) {
  append_to_chars(out, value);
}

void append_i64(std::string& out, std::int64_t value) {
  append_to_chars(out, value);
}

void append_f64(std::string& out, double value) {
  append_float(out, value, kDoubleLayout);
}

void append_f32(std::string& out, float value) {
  append_float(out, value, kFloatLayout);
}

void append_json_f64(std::string& out, double value) {
  if (std::isfinite(value)) {
    append_f64(out, value);
  } else {
    out += "null";
  }
}

void append_json_f32(std::string& out, float value) {
  if (std::isfinite(value)) {
    append_f32(out, value);
  } else {
    out += "null";
  }
}

}  // namespace kova::json
