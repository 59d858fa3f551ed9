/*
 * Pins the exact wording of JSON errors, character by character. Most tests are tables that pair a
 * built value with its full expected text, and SCOPED_TRACE prints that text so a failing row can
 * be found. Unexpected describes the value that was met, the Error builders wrap that description
 * or a name into a message, and a position can be stamped on afterwards. The tests share no state,
 * so their order doesn't matter.
 */
#include "kova/json/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kova::json {
namespace {

using namespace std::string_literals;

TEST(Error, BuildersAssembleTheirMessages) {
  // The four lists cover the sizes at which the wording changes: none gives "there are no fields",
  // one gives the bare name, two are joined with "or", and three are introduced by "one of" and
  // separated by commas. They hold views of string literals, which outlive the test.
  const std::vector<std::string_view> none;
  const std::vector<std::string_view> one = {"id"};
  const std::vector<std::string_view> two = {"kind", "payload"};
  const std::vector<std::string_view> three = {"email", "sms", "chat"};
  struct Case {
    Error error;
    std::string expected;
  };
  const Case cases[] = {
      {Error::custom("day.task.title_empty"), "day.task.title_empty"},
      {Error::missing_field("taskId"), "missing field `taskId`"},
      {Error::duplicate_field("kind"), "duplicate field `kind`"},
      {Error::unknown_field("extra", one), "unknown field `extra`, expected `id`"},
      {Error::unknown_field("extra", two), "unknown field `extra`, expected `kind` or `payload`"},
      {Error::unknown_field("extra", three),
       "unknown field `extra`, expected one of `email`, `sms`, `chat`"},
      {Error::unknown_field("extra", none), "unknown field `extra`, there are no fields"},
      {Error::unknown_variant("fax", three),
       "unknown variant `fax`, expected one of `email`, `sms`, `chat`"},
      {Error::unknown_variant("fax", one), "unknown variant `fax`, expected `id`"},
      {Error::unknown_variant("fax", none), "unknown variant `fax`, there are no variants"},
      // The offending name is shown as given: no escaping, bad bytes repaired.
      {Error::unknown_field("a\"b\n", one), "unknown field `a\"b\n`, expected `id`"},
      {Error::missing_field("k\xFF"), "missing field `k\xEF\xBF\xBD`"},
      {Error::invalid_type(Unexpected::str("x"), "struct ProjectSummary"),
       "invalid type: string \"x\", expected struct ProjectSummary"},
      {Error::invalid_type(Unexpected::null(), "a string"),
       "invalid type: null, expected a string"},
      {Error::invalid_value(Unexpected::signed_integer(-1), "u64"),
       "invalid value: integer `-1`, expected u64"},
      {Error::invalid_value(Unexpected::map(), "map with a single key"),
       "invalid value: map, expected map with a single key"},
      {Error::invalid_length(3, "fewer elements in array"),
       "invalid length 3, expected fewer elements in array"},
      {Error::invalid_length(1, struct_with_elements("SetTaskStatePlan", 2)),
       "invalid length 1, expected struct SetTaskStatePlan with 2 elements"},
  };
  // Without a position, message() and text() must agree; the last check confirms that no builder
  // sets one itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.error.message(), c.expected);
    EXPECT_EQ(c.error.text(), c.expected);
    EXPECT_FALSE(c.error.pos().has_value());
  }
}

// Numbers keep their kind visible: 30.0 prints with its ".0", and 18446744073709551616.0, one
// above the largest uint64, prints in exponent form, while that largest integer prints in full.
TEST(Error, DescribesEveryKindOfValue) {
  struct Case {
    Unexpected found;
    std::string expected;
  };
  const Case cases[] = {
      {Unexpected::null(), "null"},
      {Unexpected::boolean(true), "boolean `true`"},
      {Unexpected::boolean(false), "boolean `false`"},
      {Unexpected::unsigned_integer(7), "integer `7`"},
      {Unexpected::unsigned_integer(std::numeric_limits<std::uint64_t>::max()),
       "integer `18446744073709551615`"},
      {Unexpected::signed_integer(-7), "integer `-7`"},
      {Unexpected::signed_integer(std::numeric_limits<std::int64_t>::min()),
       "integer `-9223372036854775808`"},
      {Unexpected::floating(30.0), "floating point `30.0`"},
      {Unexpected::floating(18446744073709551616.0), "floating point `1.8446744073709552e19`"},
      {Unexpected::floating(std::nan("")), "floating point `NaN`"},
      {Unexpected::floating(std::numeric_limits<double>::infinity()), "floating point `inf`"},
      {Unexpected::floating(-std::numeric_limits<double>::infinity()), "floating point `-inf`"},
      {Unexpected::character(U'c'), "character `c`"},
      {Unexpected::character(U'ж'), "character `ж`"},
      {Unexpected::str("x"), "string \"x\""},
      {Unexpected::str(""), "string \"\""},
      {Unexpected::str("a\"b\\c\nd\te\0f\r'g"s), R"(string "a\"b\\c\nd\te\0f\r'g")"},
      {Unexpected::str("\x1B\x7F\x01"), R"(string "\u{1b}\u{7f}\u{1}")"},
      {Unexpected::str("e\u0301"), R"(string "e\u{301}")"},  // combining acute
      {Unexpected::str("Привет, мир"), "string \"Привет, мир\""},
      {Unexpected::str("a\u00A0b\u200Bc"), R"(string "a\u{a0}b\u{200b}c")"},
      {Unexpected::str("\u2028\uE000\U000E0001"), R"(string "\u{2028}\u{e000}\u{e0001}")"},
      {Unexpected::str("\U0001F600 ok"), "string \"\U0001F600 ok\""},
      {Unexpected::str("a\xFF"
                       "b\xE2\x80"),
       "string \"a\uFFFDb\uFFFD\""},
      {Unexpected::bytes(), "byte array"},
      {Unexpected::seq(), "sequence"},
      {Unexpected::map(), "map"},
      {Unexpected::other("unit variant"), "unit variant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.found.describe(), c.expected);
  }
}

// at() leaves its source unchanged and returns a stamped error. The position shows in text() only,
// so message() stays the same before and after.
TEST(Error, PositionIsAppendedAndKeepsTheFirstStamp) {
  const Error plain = Error::custom("trailing characters");
  const Error stamped = plain.at(Pos{3, 14});
  EXPECT_EQ(plain.text(), "trailing characters");
  EXPECT_EQ(stamped.pos(), (Pos{3, 14}));
  EXPECT_EQ(stamped.text(), "trailing characters at line 3 column 14");
  EXPECT_EQ(stamped.message(), "trailing characters");

  // A second stamp is ignored, so an outer layer can call at() without overwriting the more
  // precise inner position: {3, 14} survives {9, 1}. The check is repeated on a temporary, since
  // at() may treat lvalues and rvalues differently.
  EXPECT_EQ(stamped.at(Pos{9, 1}), stamped);
  EXPECT_EQ(Error(stamped).at(Pos{9, 1}), stamped);
  // Column 0 is a real position and is printed, not taken as unset.
  EXPECT_EQ(Error::custom("x").at(Pos{1, 0}).text(), "x at line 1 column 0");
}

// Only a count of 1 takes the singular; 0 is plural like 2 and 13. These helpers return just the
// expectation part, which invalid_length places after "expected", as in "invalid length 1,
// expected struct SetTaskStatePlan with 2 elements".
TEST(Error, CountTextsAgreeInNumber) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {struct_with_elements("PrepareEffect", 1), "struct PrepareEffect with 1 element"},
      {struct_with_elements("TaskProjection", 13), "struct TaskProjection with 13 elements"},
      {struct_with_elements("Empty", 0), "struct Empty with 0 elements"},
      {elements_in_sequence(1), "1 element in sequence"},
      {elements_in_sequence(0), "0 elements in sequence"},
      {elements_in_sequence(2), "2 elements in sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace kova::json
