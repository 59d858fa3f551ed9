/*
 * Table-driven checks of text rules that return either the accepted text or a TextError. Each
 * table row holds an input and its full expected outcome, and `expect_result` compares the two for
 * the rules that return `Result`. Much of what is pinned is precedence: when a text breaks several
 * rules, the tables fix which error is reported. The later tests cover stored date-time text,
 * integers bounded by 2^53 - 1, and the abort on an unusable limit.
 */
#include "kova/contracts/text.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/testkit/text.h"

namespace kova::contracts {
namespace {

using kova::testkit::repeat;

using Result = std::expected<std::string, TextError>;

// Presence is asserted first because reading the value of a failed `std::expected`, or the error
// of a successful one, is undefined. A failed ASSERT leaves only this helper, so the caller's loop
// goes on to its next row.
void expect_result(const Result& got, const Result& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (want) {
    EXPECT_EQ(*got, *want);
  } else {
    EXPECT_EQ(got.error(), want.error());
  }
}

// The length check comes before the blank check: 301 spaces are too long, three spaces are empty.
// The error carries the limit and limit + 1, not the real length, so 5000 characters against 300
// still report 301. Accepted text comes back untouched, outer spaces and control characters
// included.
TEST(TextRules, ValidateExact) {
  struct Case {
    std::string text;
    std::uint32_t max;
    Result expected;
  };
  const Case cases[] = {
      {"  x  ", 300, "  x  "},
      {"   ", 300, std::unexpected(TextError::empty())},
      {"", 300, std::unexpected(TextError::empty())},
      {std::string(301, ' '), 300, std::unexpected(TextError::too_long(300, 301))},
      {std::string(300, 'x'), 300, std::string(300, 'x')},
      {std::string(5000, 'x'), 300, std::unexpected(TextError::too_long(300, 301))},
      {repeat("ж", 300), 300, repeat("ж", 300)},  // 600 bytes, 300 characters
      {repeat("ж", 301), 300, std::unexpected(TextError::too_long(300, 301))},
      {"\xE3\x80\x80", 300, std::unexpected(TextError::empty())},  // U+3000 only
      {"a\x01", 300, "a\x01"},
  };
  for (const Case& c : cases) {
    // PrintToString quotes and escapes the text, which keeps rows of blanks or control characters
    // readable in a failure message.
    SCOPED_TRACE(testing::PrintToString(c.text));
    expect_result(validate_exact(c.text, c.max), c.expected);
  }
}

// The order matters only when a text breaks two rules. A space followed by 20 x against a limit of
// 10 is not canonical when trimming is checked first, and too long (10, 11) when counting comes
// first. Twenty spaces are likewise empty or too long.
TEST(TextRules, TrimmedRuleInBothOrders) {
  const TrimmedRule trim_first{10, ControlRule::Forbidden, CheckOrder::TrimFirst};
  const TrimmedRule count_first{10, ControlRule::Forbidden, CheckOrder::CountFirst};
  const TrimmedRule tabs_ok{10, ControlRule::TabAndLineFeedAllowed, CheckOrder::TrimFirst};
  struct Case {
    std::string text;
    TrimmedRule rule;
    Result expected;
  };
  const Case cases[] = {
      {"name", trim_first, "name"},
      {"", trim_first, std::unexpected(TextError::empty())},
      {"   ", trim_first, std::unexpected(TextError::empty())},
      {std::string(20, ' '), count_first, std::unexpected(TextError::too_long(10, 11))},
      {std::string(20, ' '), trim_first, std::unexpected(TextError::empty())},
      {" " + std::string(20, 'x'), trim_first, std::unexpected(TextError::not_canonical())},
      {" " + std::string(20, 'x'), count_first, std::unexpected(TextError::too_long(10, 11))},
      {"x ", count_first, std::unexpected(TextError::not_canonical())},
      {std::string(11, 'x'), trim_first, std::unexpected(TextError::too_long(10, 11))},
      {"a\tb", trim_first, std::unexpected(TextError::not_canonical())},
      {"a\tb\nc", tabs_ok, "a\tb\nc"},
      {"a\rb", tabs_ok, std::unexpected(TextError::not_canonical())},
      {"a\x7f", {10, ControlRule::Allowed, CheckOrder::TrimFirst}, "a\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    expect_result(validate_trimmed(c.text, c.rule), c.expected);
  }
}

// Length wins over outer white space here: a space plus 300 characters makes 301, so the row
// expects too long rather than not canonical.
TEST(TextRules, TaskTitle) {
  struct Case {
    std::string text;
    bool canonical;
    Result expected;
  };
  const std::string x300(300, 'x');
  // One literal is split before its "a" because a hex escape takes every hex digit after it;
  // joined, `\xA0a` would be read as a single escape.
  const Case cases[] = {
      {x300, true, x300},
      {std::string(301, 'x'), false, std::unexpected(TextError::too_long(300, 301))},
      {std::string(2000, 'x'), false, std::unexpected(TextError::too_long(300, 301))},
      {" " + x300, false, std::unexpected(TextError::too_long(300, 301))},
      {"", false, std::unexpected(TextError::empty())},
      {" a", false, std::unexpected(TextError::not_canonical())},
      {"a ", false, std::unexpected(TextError::not_canonical())},
      {"\xC2\xA0"
       "a",
       false, std::unexpected(TextError::not_canonical())},                   // U+00A0 first
      {"a\xE3\x80\x80", false, std::unexpected(TextError::not_canonical())},  // U+3000 last
      {"a\tb", true, "a\tb"},
      {"a\nb\x01", true, "a\nb\x01"},  // inner breaks and controls are accepted
      {repeat("я", 300), true, repeat("я", 300)},
      {"купить хлеб", true, "купить хлеб"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // The predicate and the converting function are checked separately, so `canonical` must be
    // true exactly on the rows whose `expected` holds text.
    EXPECT_EQ(is_canonical_task_title(c.text), c.canonical);
    expect_result(canonical_task_title(c.text), c.expected);
  }
}

// With a limit of 8, "abc   defg" shrinks from 10 characters to 8 and passes, while "abcd efgh"
// stays at 9 and fails. Tabs and line feeds fold into a space, but other controls such as 0x01 and
// 0x7F are refused.
TEST(TextRules, WhitespaceNormalised) {
  struct Case {
    std::string text;
    Result expected;
  };
  const Case cases[] = {
      {"  a  b\t\nc\xE3\x80\x80"
       "d ",
       "a b c d"},
      {"one", "one"},
      {" \n\t ", std::unexpected(TextError::empty())},
      {"", std::unexpected(TextError::empty())},
      {"abcd efgh", std::unexpected(TextError::too_long(8, 9))},
      {"abc   defg", "abc defg"},  // counted after normalisation
      {"a\x01"
       "b",
       std::unexpected(TextError::not_canonical())},
      {"a\x7f", std::unexpected(TextError::not_canonical())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    expect_result(normalize_whitespace(c.text, 8), c.expected);
  }
}

// Invalid covers both impossible values and a wrong layout. The U+2212 minus is refused here
// although `parse_rfc3339_strict` reads it, so this rule is narrower than that reader.
TEST(TextRules, StoreDateTime) {
  struct Case {
    std::string text;
    std::optional<StoreDateTimeError> error;
  };
  const Case cases[] = {
      {"2025-01-02T03:04:05+03:00", std::nullopt},
      {"2025-01-02 03:04:05.123456789Z", std::nullopt},
      {"2025-01-02t03:04:05z", std::nullopt},
      {"", StoreDateTimeError::Empty},
      {"2025-01-02T03:04:05.1234567890123Z", StoreDateTimeError::TooLong},  // 33, would parse
      {"2025-13-02T03:04:05Z", StoreDateTimeError::Invalid},
      {"2025-01-02", StoreDateTimeError::Invalid},
      {"2025-01-02T03:04:05", StoreDateTimeError::Invalid},
      {"2025-01-02T03:04:05+0300", StoreDateTimeError::Invalid},
      {"2025-01-02T03:04:05\u221203:00", StoreDateTimeError::Invalid},
      {"2025-01-02T03:04:05-03:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = canonical_store_datetime(c.text);
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.text);  // kept as written, never converted
    }
  }
}

// The successor must itself be safe: 2^53 - 2 gives 2^53 - 1, which has none. UINT64_MAX must give
// nullopt rather than wrap to 0.
TEST(TextRules, SafeIntegers) {
  EXPECT_TRUE(is_safe_integer(0));
  EXPECT_TRUE(is_safe_integer(9007199254740991ULL));
  EXPECT_FALSE(is_safe_integer(9007199254740992ULL));
  EXPECT_EQ(safe_successor(9007199254740990ULL), 9007199254740991ULL);
  EXPECT_EQ(safe_successor(9007199254740991ULL), std::nullopt);
  EXPECT_EQ(safe_successor(UINT64_MAX), std::nullopt);
}

// The length error reports one past the limit, and one past UINT32_MAX does not fit in 32 bits.
// EXPECT_DEATH runs the call in a child process and matches the message against its stderr.
TEST(TextRulesDeathTest, UnboundedLimitIsAProgrammingError) {
  EXPECT_DEATH((void)validate_exact("x", UINT32_MAX), "content bound fits u32");
}

}  // namespace
}  // namespace kova::contracts
