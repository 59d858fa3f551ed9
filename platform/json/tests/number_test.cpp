/*
 * Pins the exact text that the appending number writers give for integers, doubles, floats and
 * their JSON forms. The writers are called through text_of, which hands them a string that already
 * holds a character, and the plain double and float texts are also read back by expect_round_trip.
 * Plain and JSON forms part ways on values that are not finite: the plain writers give NaN, inf or
 * -inf, the JSON ones null.
 */
#include "kova/json/number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kova::json {
namespace {

template <class T>
std::string text_of(void (*append)(std::string&, T), T value) {
  std::string out = "<";  // a prefix shows that the functions append
  append(out, value);
  // A writer that assigned instead of appending would wipe the "<", and this cut would then eat
  // its first digit: "42" would come back as "2" and fail the case.
  return out.substr(1);
}

// A finite text must read back as the very same value.
template <class T>
void expect_round_trip(const std::string& text, T value) {
  // NaN is unequal even to itself, so the comparison below could not hold for it; infinities are
  // left to the text comparison too.
  if (!std::isfinite(value)) return;
  T back{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
  EXPECT_EQ(result.ec, std::errc());
  EXPECT_EQ(result.ptr, text.data() + text.size());
  EXPECT_EQ(back, value);
  // -0.0 == 0.0 is true, so a lost minus would slip past the comparison above.
  EXPECT_EQ(std::signbit(back), std::signbit(value));
}

TEST(Number, IntegersInDecimal) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {text_of(append_u64, std::uint64_t{0}), "0"},
      {text_of(append_u64, std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {text_of(append_i64, std::int64_t{0}), "0"},
      {text_of(append_i64, std::int64_t{-42}), "-42"},
      {text_of(append_i64, std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {text_of(append_i64, std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(Number, DoublesInShortestLayout) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string expected;
  };
  // The switch to an exponent is pinned from both sides: 0.00001 stays plain and 0.000001 becomes
  // 1e-6, 1e15 stays plain and 1e16 does not. 9007199254740993 is 2^53 + 1, which no double holds,
  // so the literal is already ...992 before the writer sees it.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {30.0, "30.0"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.00012345, "0.00012345"},
      {1.2345e-7, "1.2345e-7"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-1e100, "-1e100"},
      {std::nan(""), "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string text = text_of(append_f64, c.value);
    EXPECT_EQ(text, c.expected);
    expect_round_trip(text, c.value);
  }
}

TEST(Number, FloatsUseTheirOwnShortestDigits) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    std::string expected;
  };
  // Floats turn to an exponent at other places than doubles: 1e12f is plain and 1e13f is not,
  // 0.000001f is plain and 1e-7f is not. Widened to double first, 0.1f would print the digits of
  // 0.10000000149011612.
  const Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {1.5f, "1.5"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {1e-45f, "1e-45"},
      {std::nanf(""), "NaN"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string text = text_of(append_f32, c.value);
    EXPECT_EQ(text, c.expected);
    expect_round_trip(text, c.value);
  }
}

TEST(Number, JsonNumbersWriteNullForNonFinite) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {text_of(append_json_f64, 1e20), "1e20"},
      {text_of(append_json_f64, -0.0), "-0.0"},
      {text_of(append_json_f64, std::nan("")), "null"},
      {text_of(append_json_f64, -std::numeric_limits<double>::infinity()), "null"},
      {text_of(append_json_f32, 0.1f), "0.1"},
      {text_of(append_json_f32, std::nanf("")), "null"},
      {text_of(append_json_f32, std::numeric_limits<float>::infinity()), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace kova::json
