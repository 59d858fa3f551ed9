/*
 * Checks BufferedValue from four sides: reading it from text, building it from a JsonValue,
 * converting it back, and describing itself for error texts. Each test walks a table of cases and
 * names the running case with SCOPED_TRACE, so a failure shows which input caused it. Expected
 * trees are put together by hand, or come from JSON text where key order and number kinds are not
 * themselves under test. The tests share no state and can run in any order.
 */
#include "kova/json/buffered.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/json/text_reader.h"
#include "kova/json/value.h"
#include "value_builders.h"

namespace kova::json {
namespace {

using Kind = BufferedValue::Kind;
using B = BufferedValue;
using test_support::buffered;
using test_support::of_kind;
using test_support::wrapping;

// Reads one value and does not itself call finish() on the reader, as parse_json does, so a case
// here says nothing about text that follows the value.
std::expected<BufferedValue, Error> read_text(std::string_view text) {
  TextReader reader(text);
  return BufferedValue::read(reader);
}

// Serves for keys as well as values, since a mapping's keys are BufferedValues too.
BufferedValue str(std::string text) {
  return B::string_value(std::move(text));
}

TEST(BufferedTest, ReadKeepsDocumentOrderRepeatsAndNumberKinds) {
  struct Case {
    std::string_view input;
    BufferedValue expected;
  };
  // The number row sits on the edges of the integer ranges: 18446744073709551615 is 2^64-1 and
  // stays unsigned, while one more becomes a float. -9223372036854775809 is one below the least
  // int64 and becomes a float too. 1e2 is a float although its value is whole.
  const Case cases[] = {
      {R"({"b":1,"a":2,"b":3})", B::mapping({{str("b"), B::unsigned_value(1)},
                                             {str("a"), B::unsigned_value(2)},
                                             {str("b"), B::unsigned_value(3)}})},
      {R"([18446744073709551615,-1,1.5,18446744073709551616,-9223372036854775809,1e2])",
       B::sequence({B::unsigned_value(std::numeric_limits<std::uint64_t>::max()),
                    B::signed_value(-1), B::float_value(1.5),
                    B::float_value(18446744073709551616.0), B::float_value(-9223372036854775809.0),
                    B::float_value(100)})},
      {R"( {"\u0061":[null,true,{}],"":{"x":"ж"}} )",
       B::mapping({{str("a"), B::sequence({B::unit(), B::boolean_value(true), B::mapping({})})},
                   {str(""), B::mapping({{str("x"), str("ж")}})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto value = read_text(c.input);
    // ASSERT rather than EXPECT, because the next line dereferences the result; a failure ends the
    // test and skips the remaining cases.
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(*value, c.expected);
  }
}

TEST(BufferedTest, ReadStopsAtTheFirstSyntaxErrorWithItsPosition) {
  struct Case {
    std::string_view input;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"a":})", "expected value at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,\n\"a\"", "EOF while parsing an object at line 2 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto value = read_text(c.input);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().text(), c.error);
  }
}

TEST(BufferedTest, FromJsonValueHasTheSortedUniqueKeys) {
  struct Case {
    std::string_view input;
    std::string_view sorted;
  };
  // parse_json has already sorted the members and kept the last "b", so the first one, with its
  // "d" and "c", leaves no trace in the buffered tree.
  const Case cases[] = {
      {R"({"b":{"d":1,"c":-2},"a":null,"b":{"e":[1.5,"x",false]}})",
       R"({"a":null,"b":{"e":[1.5,"x",false]}})"},
      {R"([{"z":0,"y":18446744073709551615}])", R"([{"y":18446744073709551615,"z":0}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The parse result is dereferenced unchecked, so each input in this table must be valid JSON.
    EXPECT_EQ(B::from_json_value(*parse_json(c.input)), buffered(c.sorted));
  }
}

TEST(BufferedTest, ConvertsToJsonValue) {
  struct Case {
    std::string name;
    BufferedValue input;
    // JSON text of the expected value (compared as a parsed tree, so number
    // kinds count), or "error: " and the error text.
    std::string expected;
  };
  const std::string marker(kRawValueMarker);
  // This conversion is more lenient than StrictJsonValue::from_content, which returns an error for
  // a repeated key or a non-finite float. A mapping whose first key is the marker stands for the
  // JSON text in its string value: " -7 " becomes the number -7. In any later place the marker is
  // an ordinary key.
  const Case cases[] = {
      {"last repeated key wins", buffered(R"({"a":1,"b":[{"c":1,"c":2}],"a":3})"),
       R"({"a":3,"b":[{"c":2}]})"},
      {"non-finite floats become null",
       B::sequence({B::float_value(std::numeric_limits<double>::infinity()),
                    B::float_value(std::numeric_limits<double>::quiet_NaN()),
                    B::float_value(-0.5)}),
       "[null,null,-0.5]"},
      {"non-negative signed is unsigned", B::signed_value(5), "5"},
      {"unit", B::unit(), "null"},
      {"none", of_kind(Kind::None), "null"},
      {"some", wrapping(Kind::Some, str("x")), R"("x")"},
      {"char", of_kind(Kind::Char, "ж"), R"("ж")"},
      {"UTF-8 bytes key", B::mapping({{of_kind(Kind::Bytes, "k"), B::unit()}}), R"({"k":null})"},
      {"bytes", B::sequence({of_kind(Kind::Bytes, "x")}),
       "error: invalid type: byte array, expected any valid JSON value"},
      {"newtype", wrapping(Kind::Newtype, B::unit()),
       "error: invalid type: newtype struct, expected any valid JSON value"},
      {"integer key", B::mapping({{B::unsigned_value(1), B::unit()}}),
       "error: invalid type: integer `1`, expected a string key"},
      {"other bytes key",
       B::mapping({{str("a"), B::unit()}, {of_kind(Kind::Bytes, "\xff"), B::unit()}}),
       "error: invalid type: byte array, expected a string key"},
      {"raw value from text",
       buffered(R"([{"$kova::json::RawValue":"{\"b\":1,\"a\":[2,{\"d\":3,\"c\":4}]}"}])"),
       R"([{"a":[2,{"c":4,"d":3}],"b":1}])"},
      {"raw scalar", B::mapping({{str(marker), str(" -7 ")}}), "-7"},
      {"raw value not a string", B::mapping({{str(marker), B::unsigned_value(7)}}),
       "error: invalid type: integer `7`, expected raw value"},
      {"raw value not JSON", B::mapping({{str(marker), str("[1,")}}),
       "error: EOF while parsing a value at line 1 column 3"},
      {"marker after the first key is a plain key",
       B::mapping({{str("a"), B::unit()}, {str(marker), str("[1]")}}),
       R"({"$kova::json::RawValue":"[1]","a":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Converts a copy, as the table is const.
    auto value = BufferedValue(c.input).to_json_value();
    if (c.expected.starts_with("error: ")) {
      ASSERT_FALSE(value);
      EXPECT_EQ("error: " + value.error().text(), c.expected);
    } else {
      ASSERT_TRUE(value) << value.error().text();
      // parse_json sorts object keys, so their order in the expected text does not matter. It
      // reads "5" as unsigned, which is how the signed 5 is shown to change kind.
      EXPECT_EQ(*value, *parse_json(c.expected));
    }
  }
}

TEST(BufferedTest, DescribesItselfForErrorTexts) {
  struct Case {
    BufferedValue value;
    std::string_view description;
  };
  // Some is described by the value it wraps, whereas Newtype names itself and hides its content.
  // Signed and unsigned numbers both read as "integer".
  const Case cases[] = {
      {B::unit(), "null"},
      {of_kind(Kind::None), "null"},
      {wrapping(Kind::Some, B::boolean_value(true)), "boolean `true`"},
      {B::unsigned_value(7), "integer `7`"},
      {B::signed_value(-7), "integer `-7`"},
      {B::float_value(1.5), "floating point `1.5`"},
      {of_kind(Kind::Char, "ж"), "character `ж`"},
      {str("x"), "string \"x\""},
      {of_kind(Kind::Bytes, "x"), "byte array"},
      {wrapping(Kind::Newtype, B::unit()), "newtype struct"},
      {buffered("[]"), "sequence"},
      {buffered("{}"), "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.value.unexpected().describe(), c.description);
  }
}

}  // namespace
}  // namespace kova::json
