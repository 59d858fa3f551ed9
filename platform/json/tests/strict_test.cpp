/*
 * Checks that StrictJsonValue refuses an object with a repeated key at any depth and otherwise
 * gives the value parse_json gives. Values come in two ways: StrictJsonValue::parse reads text and
 * reports errors with a line and column, while from_content converts a BufferedValue already in
 * memory and reports them without a position. Both results are turned into one string by outcome,
 * so that a case can name either the compact text or the error. Objects are written back with
 * their keys sorted, which is why expected texts may list members in another order than the input.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "kova/json/buffered.h"
#include "kova/json/value.h"
#include "kova/testkit/text.h"
#include "value_builders.h"

namespace kova::json {
namespace {

using test_support::buffered;
using test_support::numbered_members;
using test_support::of_kind;
using test_support::wrapping;
using testkit::repeat;
using Kind = BufferedValue::Kind;

// The compact text of the value, or "error: " and the error text.
std::string outcome(const std::expected<StrictJsonValue, Error>& result) {
  return result ? to_json_text(result->value()) : "error: " + result.error().text();
}

// Used for buffered input, where no text position is left to report; the parse cases spell out the
// same words with line and column added.
constexpr std::string_view kDuplicate = "error: duplicate JSON object key";

TEST(StrictTest, ParsesTextRefusingRepeatedKeysAtAnyDepth) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"a":1,"a":1})", "error: duplicate JSON object key at line 1 column 10"},
      {R"({"a":1,"\u0061":2})", "error: duplicate JSON object key at line 1 column 15"},
      {"{\n  \"a\": 1,\n  \"a\": 2\n}", "error: duplicate JSON object key at line 3 column 5"},
      // Found before the repeated key's value is read.
      {R"({"a":1,"a":[})", "error: duplicate JSON object key at line 1 column 10"},
      {R"({"x":[{"a":1,"a":2}]})", "error: duplicate JSON object key at line 1 column 16"},
      {R"({"a":{"a":1},"a":2})", "error: duplicate JSON object key at line 1 column 16"},
      {"{" + numbered_members(40) + R"(,"k00":0})",
       "error: duplicate JSON object key at line 1 column 356"},
      {R"({"A":1,"a":2})", R"({"A":1,"a":2})"},
      {R"([{"a":1},{"a":2}])", R"([{"a":1},{"a":2}])"},
      {R"({"b":{"a":1},"a":{"b":2}})", R"({"a":{"b":2},"b":{"a":1}})"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {"{" + numbered_members(41) + "}", "{" + numbered_members(41) + "}"},
      {"7", "7"},
      {R"("x")", R"("x")"},
      {"null", "null"},
      {"-0", "-0.0"},
      {"1e400", "error: number out of range at line 1 column 5"},
      {repeat("[", 127) + repeat("]", 127), repeat("[", 127) + repeat("]", 127)},
      {repeat("[", 128) + repeat("]", 128), "error: recursion limit exceeded at line 1 column 128"},
      {"{} x", "error: trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto strict = StrictJsonValue::parse(c.input);
    EXPECT_EQ(outcome(strict), c.expected);
    if (strict) {
      // Strictness adds refusals and changes no values. The loose result is dereferenced unchecked
      // because a text that passes the strict read must pass parse_json as well.
      EXPECT_EQ(strict->value(), *parse_json(c.input));
    }
  }
}

// Keys read in ascending order are taken as they come, others sorted; a
// strict read looks a key up only once the order breaks, so a repeat is
// refused wherever it stands.
TEST(StrictTest, KeysInAndOutOfOrderReadAlike) {
  struct Case {
    std::string input;
    // What parse_json gives, and what StrictJsonValue::parse gives.
    std::string loose;
    std::string strict;
  };
  // Twenty ascending members, after which "a" breaks the order. The loose read keeps the last
  // value of a repeated key, so the first long case must show k03 as 2: its expected text joins
  // members 0 to 2, the new k03, and the tail left when the first four members and their comma are
  // cut off. The brace and members fill 170 columns, "a" and "z" with their commas run to 182, and
  // "k03" ends at 188.
  const std::string ascending20 = "{" + numbered_members(20);
  const Case cases[] = {
      {R"({"a":1,"b":[2],"c":{"d":3,"e":4}})", R"({"a":1,"b":[2],"c":{"d":3,"e":4}})",
       R"({"a":1,"b":[2],"c":{"d":3,"e":4}})"},
      {R"({"c":{"e":4,"d":3},"b":[2],"a":1})", R"({"a":1,"b":[2],"c":{"d":3,"e":4}})",
       R"({"a":1,"b":[2],"c":{"d":3,"e":4}})"},
      {R"({"a":1,"b":2,"b":3})", R"({"a":1,"b":3})",
       "error: duplicate JSON object key at line 1 column 16"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})",
       "error: duplicate JSON object key at line 1 column 16"},
      {R"({"b":1,"a":2,"c":3,"c":4})", R"({"a":2,"b":1,"c":4})",
       "error: duplicate JSON object key at line 1 column 22"},
      {R"({"b":1,"a":2,"c":3,"d":4})", R"({"a":2,"b":1,"c":3,"d":4})",
       R"({"a":2,"b":1,"c":3,"d":4})"},
      {ascending20 + R"(,"a":0,"z":1,"k03":2})",
       R"({"a":0,)" + numbered_members(3) + R"(,"k03":2,)" +
           numbered_members(20).substr(numbered_members(4).size() + 1) + R"(,"z":1})",
       "error: duplicate JSON object key at line 1 column 188"},
      {ascending20 + R"(,"a":0,"z":1,"z":2})", R"({"a":0,)" + numbered_members(20) + R"(,"z":2})",
       "error: duplicate JSON object key at line 1 column 186"},
      {ascending20 + R"(,"a":0,"z":1})", R"({"a":0,)" + numbered_members(20) + R"(,"z":1})",
       R"({"a":0,)" + numbered_members(20) + R"(,"z":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto loose = parse_json(c.input);
    EXPECT_EQ(loose ? to_json_text(*loose) : "error: " + loose.error().text(), c.loose);
    EXPECT_EQ(outcome(StrictJsonValue::parse(c.input)), c.strict);
  }
}

TEST(StrictTest, ConvertsBufferedValues) {
  struct Case {
    std::string name;
    BufferedValue input;
    // JSON text of the expected value (compared as a parsed tree, so number
    // kinds count), or "error: " and the error text.
    std::string expected;
  };
  // JSON text has no spelling for infinity or NaN, so these cases have to build the value directly
  // instead of going through buffered().
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A key and a value of the same kind can fare differently. Bytes are refused as a value but
  // taken as a key when they are UTF-8, while a Char becomes a string as a value but is refused as
  // a key. In the repeat built by hand the second value is Bytes, which would fail by itself;
  // getting the duplicate error shows that the key is checked first.
  const Case cases[] = {
      {"repeat from text", buffered(R"({"a":1,"b":{"c":2,"c":3}})"), std::string(kDuplicate)},
      {"repeat past the scan limit", buffered("{" + numbered_members(40) + R"(,"k07":0})"),
       std::string(kDuplicate)},
      {"repeat found before its value is converted",
       BufferedValue::mapping({{BufferedValue::string_value("a"), BufferedValue::unit()},
                               {BufferedValue::string_value("a"), of_kind(Kind::Bytes, "x")}}),
       std::string(kDuplicate)},
      {"same key in sibling objects", buffered(R"([{"a":1},{"a":-2}])"), R"([{"a":1},{"a":-2}])"},
      {"sorted", buffered(R"({"b":[1.5,"x",null,true],"a":{}})"),
       R"({"a":{},"b":[1.5,"x",null,true]})"},
      {"non-negative signed is unsigned", BufferedValue::signed_value(5), "5"},
      {"negative signed", BufferedValue::signed_value(-5), "-5"},
      {"infinite", BufferedValue::float_value(inf), "error: non-finite JSON number"},
      {"NaN in a sequence",
       BufferedValue::sequence({BufferedValue::float_value(1), BufferedValue::float_value(nan)}),
       "error: non-finite JSON number"},
      {"char", of_kind(Kind::Char, "ж"), R"("ж")"},
      {"none", of_kind(Kind::None), "null"},
      {"some", wrapping(Kind::Some, BufferedValue::boolean_value(true)), "true"},
      {"bytes", of_kind(Kind::Bytes, "x"),
       "error: invalid type: byte array, expected a JSON value without duplicate object keys"},
      {"newtype", wrapping(Kind::Newtype, BufferedValue::unit()),
       "error: invalid type: newtype struct, expected a JSON value without duplicate object keys"},
      {"UTF-8 bytes key",
       BufferedValue::mapping({{of_kind(Kind::Bytes, "ключ"), BufferedValue::unsigned_value(1)}}),
       R"({"ключ":1})"},
      {"other bytes key",
       BufferedValue::mapping({{of_kind(Kind::Bytes, "\xff"), BufferedValue::unit()}}),
       "error: invalid value: byte array, expected a string key"},
      {"integer key",
       BufferedValue::mapping({{BufferedValue::unsigned_value(1), BufferedValue::unit()}}),
       "error: invalid type: integer `1`, expected a string key"},
      {"char key", BufferedValue::mapping({{of_kind(Kind::Char, "k"), BufferedValue::unit()}}),
       "error: invalid type: character `k`, expected a string key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto strict = StrictJsonValue::from_content(c.input);
    if (c.expected.starts_with("error: ")) {
      EXPECT_EQ(outcome(strict), c.expected);
    } else {
      // Stops the case here on a refusal, since the next line dereferences the result.
      ASSERT_TRUE(strict) << strict.error().text();
      // Comparing trees tells number kinds apart where text might not: signed_value(5) has to
      // equal the unsigned 5 that parsing "5" gives.
      EXPECT_EQ(strict->value(), *parse_json(c.expected));
    }
  }
}

}  // namespace
}  // namespace kova::json
