/*
 * Exercises TRY inside functions that return std::expected: a value is unwrapped in place, an
 * error leaves the enclosing function at once with that error.
 */
#include "kova/base/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kova {
namespace {

std::expected<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

std::expected<void, std::string> check_even(int n) {
  if (n % 2 != 0) return std::unexpected(std::string("odd"));
  return {};
}

// The error types match, so an error passes on as it is. '2' and '4' give 6; 'x' returns before b
// is parsed; '2' and '3' sum to 5, which check_even refuses.
std::expected<int, std::string> sum_of_even_digits(char a, char b) {
  const int x = TRY(parse_digit(a));
  const int y = TRY(parse_digit(b));
  TRY(check_even(x + y));
  return x + y;
}

std::expected<std::unique_ptr<int>, int> make_box(int v) {
  return std::make_unique<int>(v);
}

std::expected<int, int> unbox(int v) {
  std::unique_ptr<int> box = TRY(make_box(v));  // move-only values pass through
  return *box;
}

TEST(Try, UnwrapsValuesAndReturnsTheFirstError) {
  EXPECT_EQ(sum_of_even_digits('2', '4'), 6);
  EXPECT_EQ(sum_of_even_digits('x', '4').error(), "not a digit: x");
  EXPECT_EQ(sum_of_even_digits('2', 'y').error(), "not a digit: y");
  EXPECT_EQ(sum_of_even_digits('2', '3').error(), "odd");
  EXPECT_EQ(unbox(7), 7);
}

}  // namespace
}  // namespace kova
