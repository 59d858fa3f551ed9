/*
 * Checks that JSON text parses into a tree that writes back as compact text with sorted keys, and
 * that bad text gives an error with its line and column. Most tests are tables: a loop names the
 * case with SCOPED_TRACE, parses its input and compares the text from outcome or to_json_text with
 * the expected one. Such a comparison rests on the writer as much as on the parser, so the tests
 * on text lengths, number kinds, equality and lookup also look at the tree itself. The last test
 * drives a TextReader directly, where successive reads share one position and finish judges what
 * is left.
 */
#include "kova/json/value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "kova/json/text_reader.h"
#include "kova/testkit/text.h"
#include "value_builders.h"

namespace kova::json {
namespace {

using test_support::numbered_members;
using testkit::repeat;

// The compact text of the parsed value, or "error: " and the error text.
std::string outcome(const std::expected<JsonValue, Error>& result) {
  // Success and failure share one string form, so a table can mix both. A wrong result then shows
  // up as a plain text difference, and error() is reached only when there is no value.
  return result ? to_json_text(*result) : "error: " + result.error().text();
}

TEST(ValueTest, ParsesIntoSortedTreeWhereTheLastRepeatedKeyWins) {
  struct Case {
    // Owned strings, because some inputs are joined at run time and a view of such a temporary
    // would dangle once the table is built.
    std::string input;
    std::string expected;
  };
  // The nesting cases pin the limit from both sides: 127 levels parse, and the 128th opening
  // bracket fails at its own column. With objects each level takes the five characters {"a": so
  // the 128th brace stands at 127 * 5 + 1 = 636. In the 40-key case with a repeat, k39 comes first
  // and again last, so the final "last" must win across the whole object.
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"b":0,"a":2})", R"({"a":2,"b":0})"},
      {R"({"a":{"x":1,"x":[true]},"a":{"y":null,"y":false}})", R"({"a":{"y":false}})"},
      {R"({"\u0061":1,"a":2})", R"({"a":2})"},
      // Byte order: "$" < "Z" < "a" < "ab" < "z" < the two bytes of "é"; a prefix first.
      {R"({"ab":1,"é":2,"z":3,"a":4,"Z":5,"$":6})", R"({"$":6,"Z":5,"a":4,"ab":1,"z":3,"é":2})"},
      {"{" + numbered_members(40, true) + "}", "{" + numbered_members(40) + "}"},
      {"{" + numbered_members(40, true) + R"(,"k39":"last"})",
       "{" + numbered_members(39) + R"(,"k39":"last"})"},
      {" \t\r\n[ 1 , -2 , 1.5 , \"x\" , null , true , false , [ ] , { } ] \n",
       R"([1,-2,1.5,"x",null,true,false,[],{}])"},
      {R"("\u0061\"\\\/\n\u0001")", R"("a\"\\/\n\u0001")"},
      {R"({"title":"Купить хлеб","tags":["дом"]})", R"({"tags":["дом"],"title":"Купить хлеб"})"},
      {"7", "7"},
      {"null", "null"},
      {repeat("[", 127) + repeat("]", 127), repeat("[", 127) + repeat("]", 127)},
      {repeat("[", 128) + repeat("]", 128), "error: recursion limit exceeded at line 1 column 128"},
      {repeat("{\"a\":", 128) + "1" + repeat("}", 128),
       "error: recursion limit exceeded at line 1 column 636"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"[1] x", "error: trailing characters at line 1 column 5"},
      {"{}{}", "error: trailing characters at line 1 column 3"},
      {R"({"a":1,})", "error: trailing comma at line 1 column 8"},
      {"[1,", "error: EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1,\n\"b\":}", "error: expected value at line 2 column 5"},
      {"1e400", "error: number out of range at line 1 column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(parse_json(c.input)), c.expected);
  }
}

// A key right after its "," is taken in place when it is plain text; any
// other layout reads as before: the value, or the error the reader's own
// walk of the text gives.
TEST(ValueTest, KeysInAnyLayoutReadAlike) {
  struct Case {
    std::string_view input;
    // Empty means that the input must fail, with the error taken from the reader and not written
    // here.
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
      {R"({"a":1 ,"b":2})", R"({"a":1,"b":2})"},
      {R"({"a":1, "b" :2})", R"({"a":1,"b":2})"},
      {R"({"a":1,"ж":2,"c\"":3})", R"({"a":1,"c\"":3,"ж":2})"},
      {"{\"a\":1,\"b\x01\":2}", ""},
      {R"({"a":1,"b"})", ""},
      {R"({"a":1,"b")", ""},
      {R"({"a":1,"b)", ""},
      {R"({"a":1,})", ""},
      {R"({"a":1;"b":2})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto value = parse_json(c.input);
    if (!c.expected.empty()) {
      EXPECT_EQ(outcome(value), c.expected);
      continue;
    }
    // A fresh reader walks the same text without building a value. Its error text includes the
    // position, so the parser must agree on where the text goes wrong as well as on why.
    TextReader walk(c.input);
    auto walked = walk.skip_value();
    // Stops the test here if the walk succeeds, since error() may not be called on a result that
    // holds a value.
    ASSERT_FALSE(walked.has_value());
    EXPECT_EQ(outcome(value), "error: " + walked.error().text());
  }
}

// Objects of one size and layout take the order found for the first; one
// of that size laid out otherwise, or repeating a key, is sorted anew.
TEST(ValueTest, ObjectsOfOneLayoutSortAlike) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // In the first case the sorted order of b,a,c is positions 1,0,2, and it fits the second object
  // too. Applied to c,b,a it would give b,c,a, so that object needs its own sort. For b,a,b it
  // would give a,b,b, which is in order but still holds the repeat, so order alone is not enough
  // to accept it. The last case nests objects of two keys whose names differ while their positions
  // sort alike.
  const Case cases[] = {
      {R"([{"b":1,"a":2,"c":3},{"b":4,"a":5,"c":6}])",
       R"([{"a":2,"b":1,"c":3},{"a":5,"b":4,"c":6}])"},
      {R"([{"b":1,"a":2,"c":3},{"c":4,"b":5,"a":6}])",
       R"([{"a":2,"b":1,"c":3},{"a":6,"b":5,"c":4}])"},
      {R"([{"b":1,"a":2,"c":3},{"b":4,"a":5,"b":6}])", R"([{"a":2,"b":1,"c":3},{"a":5,"b":6}])"},
      {R"([{"b":1,"a":2,"c":3},{"b":4,"a":5,"a":6},{"b":7,"a":8,"c":9}])",
       R"([{"a":2,"b":1,"c":3},{"a":6,"b":4},{"a":8,"b":7,"c":9}])"},
      {R"([{"bb":1,"ba":2,"c":3},{"ba":4,"bb":5,"c":6}])",
       R"([{"ba":2,"bb":1,"c":3},{"ba":4,"bb":5,"c":6}])"},
      {R"([{"key-long-1":1,"key-long-0":2},{"key-long-1":3,"key-long-2":4}])",
       R"([{"key-long-0":2,"key-long-1":1},{"key-long-1":3,"key-long-2":4}])"},
      {R"({"y":{"b":{"d":1,"c":2},"a":3},"x":{"b":{"d":4,"c":5},"a":6}})",
       R"({"x":{"a":6,"b":{"c":5,"d":4}},"y":{"a":3,"b":{"c":2,"d":1}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(parse_json(c.input)), c.expected);
    const auto strict = StrictJsonValue::parse(c.input);
    // A strict parse that fails is passed over; one that succeeds must write the same text as the
    // plain parse.
    if (strict) {
      EXPECT_EQ(to_json_text(strict->value()), c.expected);
    }
  }
}

// Runs each length from 0 to 40 both as a key and as an array element, so the empty key and the
// empty string are covered too.
TEST(ValueTest, TextsOfEveryShortLengthAreCopiedWhole) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string text;
    // Neighbouring letters differ, so a lost, doubled or shifted piece changes the text. The
    // letters need no escaping in the input below.
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    SCOPED_TRACE(n);
    const std::string input = "{\"" + text + "\":[\"" + text + "\"]}";
    const auto value = parse_json(input);
    ASSERT_TRUE(value) << value.error().text();
    ASSERT_EQ(value->as_object().size(), 1u);
    EXPECT_EQ(value->as_object().front().first, text);
    EXPECT_EQ(value->as_object().front().second.as_array().front().as_string(), text);
  }
}

TEST(ValueTest, NumbersKeepTheKindTheirLiteralGives) {
  struct Case {
    std::string_view input;
    JsonValue::Kind kind;
    std::string_view written;
  };
  using K = JsonValue::Kind;
  // The integer limits are tested on both sides: 2^64 - 1 is still U64 and one more becomes F64;
  // -2^63 is still I64 and one less becomes F64. "-0" is F64 because an integer cannot hold the
  // sign of zero. A fraction or exponent also gives F64, even for a whole number, and the written
  // "100.0" keeps that kind when read again.
  const Case cases[] = {
      {"0", K::U64, "0"},
      {"18446744073709551615", K::U64, "18446744073709551615"},
      {"18446744073709551616", K::F64, "1.8446744073709552e19"},
      {"-1", K::I64, "-1"},
      {"-9223372036854775808", K::I64, "-9223372036854775808"},
      {"-9223372036854775809", K::F64, "-9.223372036854776e18"},
      {"-0", K::F64, "-0.0"},
      {"1.0", K::F64, "1.0"},
      {"1e2", K::F64, "100.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto value = parse_json(c.input);
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(value->kind(), c.kind);
    EXPECT_EQ(to_json_text(*value), c.written);
  }
}

TEST(ValueTest, TextValueTextRoundTripIsStable) {
  const std::string_view texts[] = {
      R"({"taskId":"0b7c6f9e-3d2a-4f51-9a8e-2c1d4b6a7f30","revision":3,"done":false,)"
      R"("due":null,"title":"Позвонить маме","tags":["семья",{"z":-1,"a":2.5e-7}]})",
      R"([18446744073709551615,-9223372036854775808,-0,1e300,0.1,"\u00e9\t"])",
      R"({"b":{"b":{"b":[[],{}]}},"a":[null,true,false,""]})",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const auto first = parse_json(text);
    ASSERT_TRUE(first) << first.error().text();
    // The written text, not the input, is the reference for the second pass: sorting moves keys,
    // and "-0" comes out as "-0.0".
    const std::string written = to_json_text(*first);
    const auto second = parse_json(written);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, *first);
    // Equality treats -0.0 and 0.0 as the same, so only this text comparison would notice a lost
    // sign.
    EXPECT_EQ(to_json_text(*second), written);
  }
}

TEST(ValueTest, EqualityIsByValue) {
  struct Case {
    std::string_view name;
    JsonValue a;
    JsonValue b;
    bool equal;
  };
  // Integers compare by number whichever builder made them, but an integer never equals a float
  // here, even 1 and 1.0. Floats follow ==, so a value holding NaN is unequal even to another NaN.
  const Case cases[] = {
      {"non-negative i64 is u64", JsonValue::i64(5), JsonValue::u64(5), true},
      {"negative i64", JsonValue::i64(-5), *parse_json("-5"), true},
      {"integer and float differ", JsonValue::u64(1), JsonValue::f64(1.0), false},
      {"floats by ==", JsonValue::f64(-0.0), JsonValue::f64(0.0), true},
      {"NaN", JsonValue::f64(std::numeric_limits<double>::quiet_NaN()),
       JsonValue::f64(std::numeric_limits<double>::quiet_NaN()), false},
      {"object built by hand is sorted, last wins",
       JsonValue::object({{"b", JsonValue::u64(1)}, {"a", JsonValue()}, {"b", JsonValue::u64(2)}}),
       *parse_json(R"({"a":null,"b":2})"), true},
      {"array order matters", *parse_json("[1,2]"), *parse_json("[2,1]"), false},
      {"null and empty string", JsonValue(), JsonValue::string(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

TEST(ValueTest, FindAndSetKeepTheOrder) {
  JsonValue value = *parse_json(R"({"d":4,"b":2})");
  // The three calls cover an insert between two keys, a replacement that changes the kind of the
  // value, and an insert before the first key.
  value.set("c", JsonValue::u64(3));
  value.set("b", JsonValue::string("two"));
  value.set("a", JsonValue());
  EXPECT_EQ(to_json_text(value), R"({"a":null,"b":"two","c":3,"d":4})");
  ASSERT_NE(value.find("c"), nullptr);
  EXPECT_EQ(*value.find("c"), JsonValue::u64(3));
  EXPECT_EQ(value.find("e"), nullptr);
  EXPECT_EQ(value.find(""), nullptr);
  // Looking up a key in an array gives null, just as a missing key does.
  EXPECT_EQ(parse_json("[1]")->find("a"), nullptr);
}

TEST(ValueTest, DescribesItselfForErrorTexts) {
  struct Case {
    std::string_view input;
    std::string_view description;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"7", "integer `7`"},
      {"-7", "integer `-7`"},
      {"1.5", "floating point `1.5`"},
      {R"("x")", "string \"x\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The parsed temporary lives until the end of this statement, so the description is compared
    // while its source still exists.
    EXPECT_EQ(parse_json(c.input)->unexpected().describe(), c.description);
  }
}

TEST(ValueTest, ReadingOneValueLeavesTheRestToTheReader) {
  TextReader reader(R"( {"b":1,"a":[2]} [3] x)");
  // Unlike parse_json, which rejects "[1] x", this read stops after one value and accepts the text
  // that follows.
  const auto first = read_json_value(reader);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(to_json_text(*first), R"({"a":[2],"b":1})");
  const auto second = read_json_value(reader);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(to_json_text(*second), "[3]");
  // The object fills columns 2 to 16 and [3] columns 18 to 20, so the reader passes the space at
  // 21 and reports the x at 22.
  EXPECT_EQ(reader.finish().error().text(), "trailing characters at line 1 column 22");
}

}  // namespace
}  // namespace kova::json
