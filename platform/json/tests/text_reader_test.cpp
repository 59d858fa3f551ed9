/*
 * Drives TextReader over short texts and compares what it hands out, the error text with its
 * position, the byte offset where it stops and whether the text still counts as canonical. The
 * reader is a pull interface: peek tells the next kind, a typed call takes it, next_element and
 * next_key step through containers, and finish checks that nothing but white space is left. The
 * helpers walk_text, skip_text and object_keys run such a sequence to the end and fold the outcome
 * into one string. Several tests read the same text twice, once by a shortcut and once by the
 * ordinary calls, and require both readings to agree. Readers are made anew for a reading, so no
 * state passes from one case to the next.
 */
#include "kova/json/text_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "kova/base/try.h"
#include "kova/testkit/text.h"

namespace kova::json {
namespace {

using kova::testkit::repeat;

// "" for success, else the error text with its position.
std::string outcome(const std::expected<void, Error>& result) {
  // Success gives the empty string, so a case that expects "" expects acceptance.
  return result ? std::string() : result.error().text();
}

// The prefix keeps the kind visible, since the digits alone would not: "2" renders as u:2, while
// "2.0" is a double that std::to_chars shortens to 2 and so renders as f:2.
std::string render(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64:
      return "u:" + std::to_string(n.u64);
    case Number::Kind::I64:
      return "i:" + std::to_string(n.i64);
    case Number::Kind::F64:
      break;
  }
  char buffer[64];
  // std::to_chars writes no terminating zero, so the string is built up to the returned end. The
  // shortest form of a double takes at most 24 characters, which leaves ample room in 64.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n.f64).ptr;
  return "f:" + std::string(buffer, end);
}

// Reads one value through the typed calls and renders what it met, so a
// test sees the order and kinds of everything the reader handed out.
std::expected<void, Error> walk(TextReader& r, std::string& out) {
  // peek leaves the token in place, so the typed call of the chosen branch still finds it. TRY
  // returns the error from walk at once, and through the recursion from the outer walks too; out
  // then holds a partial rendering.
  switch (TRY(r.peek())) {
    case TokenKind::Null:
      TRY(r.read_null());
      out += "null";
      break;
    case TokenKind::True:
    case TokenKind::False:
      // Both kinds share this call, and the rendered word comes from the value read, not from the
      // kind peeked, so a mismatch between the two would show.
      out += TRY(r.read_bool()) ? "true" : "false";
      break;
    case TokenKind::Number:
      out += render(TRY(r.read_number()));
      break;
    case TokenKind::String:
      out += '"';
      out += TRY(r.read_string());
      out += '"';
      break;
    case TokenKind::Array: {
      TRY(r.begin_array());
      out += '[';
      // next_element runs before an element and once more at the end, where it takes the "]" and
      // answers false. No end_array call follows for that reason. The flag drops after the first
      // pass, so a comma goes before later elements and none into an empty array.
      for (bool first = true; TRY(r.next_element()); first = false) {
        if (!first) out += ',';
        TRY(walk(r, out));
      }
      out += ']';
      break;
    }
    case TokenKind::Object: {
      TRY(r.begin_object());
      out += '{';
      for (bool first = true;; first = false) {
        // There are three answers here: an error, which TRY passes up, an empty optional at the
        // closing brace, and a key. The optional is what tells the end of the object from a member
        // whose key is the empty string.
        const std::optional<std::string_view> key = TRY(r.next_key());
        if (!key) break;
        if (!first) out += ',';
        out += *key;
        out += ':';
        TRY(walk(r, out));
      }
      out += '}';
      break;
    }
  }
  return {};
}

// The walk of a whole text, or the error text.
std::string walk_text(std::string_view text) {
  TextReader r(text);
  std::string out;
  // TRY returns from the function around it, so the calls sit in a lambda that returns
  // std::expected and is run on the spot; walk_text itself returns a plain string.
  const auto read = [&]() -> std::expected<void, Error> {
    TRY(walk(r, out));
    // Without this call a complete value followed by more text, such as "1 2", would pass.
    return r.finish();
  }();
  // On an error the part rendered so far is dropped, and the caller sees just the error text.
  return read ? out : read.error().text();
}

// Passes over the value without rendering it, under a chosen nesting allowance. The result is ""
// or the error text, so it can be compared directly with walk_text on a text that must be refused.
std::string skip_text(std::string_view text, std::uint32_t depth = TextReader::kDefaultDepth) {
  TextReader r(text, depth);
  return outcome([&]() -> std::expected<void, Error> {
    TRY(r.skip_value());
    return r.finish();
  }());
}

TEST(TextReader, WalksValuesInDocumentOrder) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"( { "a" : [ 1 , -2 , 3.5 ] , "b" : { } , "c" : [ ] , "d" : "x" } )",
       R"({a:[u:1,i:-2,f:3.5],b:{},c:[],d:"x"})"},
      {R"([null,true,false,""])", R"([null,true,false,""])"},
      // Repeated keys are handed out as met; refusing them is the caller's call.
      {R"({"a":1,"a":2})", "{a:u:1,a:u:2}"},
      {" \t\r\n7 \t\r\n", "u:7"},
      {R"([[[]],{"k":[{}]}])", "[[[]],{k:[{}]}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(walk_text(c.text), c.expected);
    // Skipping has its own way through the text, so acceptance is checked for it separately.
    EXPECT_EQ(skip_text(c.text), "");
  }
}

TEST(TextReader, SyntaxErrorsAndTheirPositions) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      // Only space, tab, line feed and carriage return are white space.
      {"\f1", "expected value at line 1 column 1"},
      {"1\xC2\xA0", "trailing characters at line 1 column 2"},  // no-break space
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"nxll", "expected ident at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"falsy", "expected ident at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1]\r\n\t x", "trailing characters at line 2 column 3"},
      {"[\n  1,\n]", "trailing comma at line 3 column 1"},
      // The wrong byte is consumed, so the line feed moves the position.
      {"{\n\"a\": tru\n}", "expected ident at line 3 column 0"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"0.0001e313", "number out of range at line 1 column 10"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD83D")", "unexpected end of hex escape at line 1 column 7"},
      {R"("\uD83D\n")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD83D\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD83D)", "EOF while parsing a string at line 1 column 7"},
      {R"("\uD83D\)", "EOF while parsing a string at line 1 column 8"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},          // overlong
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},             // no continuation
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},      // a surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
      {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
      // The same after a run of two-byte sequences.
      {"\"\xD0\xB6\xD0\xB6\xC0\xAF\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xD0\xB6\xD0\xB6\xC3(\"", "invalid unicode code point at line 1 column 7"},
      {"\"\xD0\xB6\xD0\xB6\xED\xA0\x80\"", "invalid unicode code point at line 1 column 7"},
      {"\"\xD0\xB6\xD0\xB6\xD0", "EOF while parsing a string at line 1 column 6"},
  };
  for (const Case& c : cases) {
    // Some texts hold control bytes or broken UTF-8; PrintToString escapes them so that a failure
    // message stays readable.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(walk_text(c.text), c.expected);
    // A skipped value is checked as strictly as one that is read, down to the same message and
    // position. A skip that merely counted brackets would let most of these texts through.
    EXPECT_EQ(skip_text(c.text), c.expected);
  }
}

TEST(TextReader, NestingAllowance) {
  struct Case {
    std::string name;
    std::string text;
    std::uint32_t depth;
    std::string expected;
  };
  // The container that would use up the last unit of the allowance is refused, so 128 admits 127
  // levels and an allowance of 3 fails at the third bracket. Scalars take no unit, and so 1 passes
  // at 0. For the objects, 127 openings of five bytes fill 635 columns, which puts the refused
  // brace at 636. The sibling case nests three deep 300 times over, far beyond its allowance of 4
  // if closing gave nothing back.
  const Case cases[] = {
      {"127 arrays", repeat("[", 127) + repeat("]", 127), 128, ""},
      {"128 arrays", repeat("[", 128) + repeat("]", 128), 128,
       "recursion limit exceeded at line 1 column 128"},
      {"127 objects", repeat(R"({"a":)", 126) + "{}" + repeat("}", 126), 128, ""},
      {"128 objects", repeat(R"({"a":)", 127) + "{}" + repeat("}", 127), 128,
       "recursion limit exceeded at line 1 column 636"},
      // Closing a container gives its unit back.
      {"siblings", "[" + repeat("[[]],", 300) + "[]]", 4, ""},
      {"allowance 3", "[[[]]]", 3, "recursion limit exceeded at line 1 column 3"},
      {"allowance 0", "[]", 0, "recursion limit exceeded at line 1 column 1"},
      {"scalar at allowance 0", "1", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skip_text(c.text, c.depth), c.expected);
  }
}

// Builders for expected numbers: they set the kind and the one field that goes with it, and the
// remaining fields take their defaults.
Number u64(std::uint64_t v) {
  return {.kind = Number::Kind::U64, .u64 = v};
}
Number i64(std::int64_t v) {
  return {.kind = Number::Kind::I64, .i64 = v};
}
Number f64(double v) {
  return {.kind = Number::Kind::F64, .f64 = v};
}

TEST(TextReader, NumberClassification) {
  struct Case {
    std::string text;
    Number expected;
  };
  // An integer literal is U64 when it fits, I64 when it is negative and fits, and a double once it
  // is out of range. "-0" has to be a double because no integer carries a negative zero. Range is
  // judged on the value and not the exponent: 0.0001e312 is 1e308 and fits. Values too small
  // become zero instead of an error: 100e-326 is 1e-324, less than half of the smallest double,
  // 4.9e-324.
  const Case cases[] = {
      {"0", u64(0)},
      {"7", u64(7)},
      {"18446744073709551615", u64(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", f64(18446744073709551616.0)},
      {"9999999999999999999", u64(9999999999999999999u)},
      {"10000000000000000000", u64(10000000000000000000u)},
      {"99999999999999999999", f64(99999999999999999999.0)},
      {"-1", i64(-1)},
      {"-9223372036854775808", i64(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", f64(-9223372036854775809.0)},
      {"123456789012345678901234567890", f64(123456789012345678901234567890.0)},
      {"-0", f64(-0.0)},
      {"-0.0", f64(-0.0)},
      {"0.0", f64(0.0)},
      {"1.5", f64(1.5)},
      {"2.0", f64(2.0)},
      {"0.1", f64(0.1)},
      {"1E2", f64(100.0)},
      {"1e+2", f64(100.0)},
      {"25e-1", f64(2.5)},
      {"1.7976931348623157e308", f64(1.7976931348623157e308)},
      {"0.0001e312", f64(1e308)},
      {"4.9e-324", f64(4.9e-324)},
      {"1e-400", f64(0.0)},
      {"-1e-400", f64(-0.0)},
      {"100e-326", f64(0.0)},
      {"0e99999999999999999999", f64(0.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    const auto got = r.read_number();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.expected);
    // Zeros of either sign compare equal as doubles, so the sign is compared separately; "-1e-400"
    // has to become -0.0, not 0.0.
    EXPECT_EQ(std::signbit(got->f64), std::signbit(c.expected.f64));
    // The number must take its text to the last byte; stopping short, for instance before an
    // exponent, would leave the offset behind.
    EXPECT_EQ(r.offset(), c.text.size());
  }
}

TEST(TextReader, StringsAreDecoded) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A surrogate pair becomes one character: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
  // 0x1F600, which is F0 9F 98 80 in UTF-8. The expected value with a zero byte is given its
  // length of 3, since a string built from the bare literal would stop at that byte.
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {"\"Купить хлеб\"", "Купить хлеб"},
      {"\"жж€ж x\"", "жж€ж x"},
      {R"("\u0416")", "Ж"},
      {R"("\u00e9\u00E9")", "éé"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("before \n after")", "before \n after"},
      {"\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    const auto got = r.read_string();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.expected);
    EXPECT_EQ(r.offset(), c.text.size());
    // A string without escapes is handed out in place, not copied.
    if (c.text.find('\\') == std::string::npos) {
      // The view starts one byte into the text, just past the opening quote. It points into the
      // caller's buffer, so the text has to outlive what read_string returns.
      EXPECT_EQ(got->data(), c.text.data() + 1);
    }
  }
}

TEST(TextReader, AStringEndsOrBreaksAtAnyPlaceOfALongRun) {
  // Long plain runs are passed over several bytes at a time: the closing
  // quote, an escape, a multi-byte character, a control byte and a broken
  // sequence are each met wherever they stand in the run.
  const std::string plain(29, 'p');
  // The bound is inclusive: at 0 the event comes right after the opening quote, at 29 the whole
  // run stands before it and after is empty.
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    SCOPED_TRACE(at);
    const std::string before = plain.substr(0, at);
    const std::string after = plain.substr(at);
    {
      const std::string text = '"' + before + '"';
      TextReader r(text);
      const auto got = r.read_string();
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, before);
      EXPECT_EQ(r.offset(), text.size());
    }
    {
      // The closing quote with a long text after it: found within its word.
      const std::string text = '"' + before + "\",\"" + after + "\"]";
      TextReader r(text);
      const auto got = r.read_string();
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, before);
      // The two added bytes are the quotes; the offset stops before the comma, however much plain
      // text follows.
      EXPECT_EQ(r.offset(), before.size() + 2);
    }
    {
      const std::string text = '"' + before + "\\n\xD0\xBA" + after + '"';
      TextReader r(text);
      const auto got = r.read_string();
      ASSERT_TRUE(got.has_value());
      // An escape followed at once by a two-byte character: plain bytes, the decoded line feed and
      // raw UTF-8 have to join up in order, wherever in the run the switch happens.
      EXPECT_EQ(*got, before + "\n\xD0\xBA" + after);
    }
    // In turn a control byte, a continuation byte with no lead, and a three-byte lead that gets
    // one continuation and then a plain x.
    for (const char* bad : {"\x01", "\x80", "\xE2\x80x"}) {
      const std::string text = '"' + before + bad + after + '"';
      TextReader r(text);
      EXPECT_FALSE(r.read_string().has_value()) << testing::PrintToString(std::string(bad));
    }
    {
      const std::string text = '"' + before;
      TextReader r(text);
      const auto got = r.read_string();
      ASSERT_FALSE(got.has_value());
      // Just the start of the message is compared because the column moves with the length of the
      // run.
      EXPECT_TRUE(got.error().text().starts_with("EOF while parsing a string"));
    }
  }
}

TEST(TextReader, TypedReadsRefuseOtherKinds) {
  enum class Read { Null, Bool, Number, String, BeginArray, BeginObject };
  // Brings the six calls to one return type. Values that were read are dropped, since the cases
  // ask only whether the call accepts the token.
  const auto read = [](Read what, TextReader& r) -> std::expected<void, Error> {
    switch (what) {
      case Read::Null:
        return r.read_null();
      case Read::Bool:
        TRY(r.read_bool());
        return {};
      case Read::Number:
        TRY(r.read_number());
        return {};
      case Read::String:
        TRY(r.read_string());
        return {};
      case Read::BeginArray:
        return r.begin_array();
      case Read::BeginObject:
        break;
    }
    return r.begin_object();
  };
  struct Case {
    std::string text;
    Read what;
    std::string expected;
  };
  // No peek comes first here, so the typed calls must pass over leading white space and check the
  // kind themselves. A token of another kind is blamed at its first byte, as in " 1" at column 2,
  // and a text with nothing left gives the end-of-input error instead.
  const Case cases[] = {
      {" null", Read::Null, ""},
      {" 1", Read::Null, "expected value at line 1 column 2"},
      {"\"t\"", Read::Bool, "expected value at line 1 column 1"},
      {"true", Read::Number, "expected value at line 1 column 1"},
      {"\n null", Read::String, "expected value at line 2 column 2"},
      {"{}", Read::BeginArray, "expected value at line 1 column 1"},
      {"[]", Read::BeginObject, "expected value at line 1 column 1"},
      {"", Read::BeginObject, "EOF while parsing a value at line 1 column 0"},
      {"  ", Read::Bool, "EOF while parsing a value at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    EXPECT_EQ(outcome(read(c.what, r)), c.expected);
  }
}

TEST(TextReader, PeekTellsTheKindWithoutConsuming) {
  struct Case {
    std::string text;
    std::expected<TokenKind, std::string> expected;
    std::size_t offset;
  };
  // White space is passed for good, so the offset moves to the token: 3 for " \n null". The token
  // itself stays. The kind is told from the start of the token without checking the rest, which is
  // why a lone quote already answers String.
  const Case cases[] = {
      {" \n null", TokenKind::Null, 3},
      {"true", TokenKind::True, 0},
      {"false", TokenKind::False, 0},
      {"-1", TokenKind::Number, 0},
      {"5", TokenKind::Number, 0},
      {"\"", TokenKind::String, 0},
      {"\t[", TokenKind::Array, 1},
      {"{", TokenKind::Object, 0},
      {" ", std::unexpected("EOF while parsing a value at line 1 column 1"), 1},
      {"]", std::unexpected("expected value at line 1 column 1"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    const auto got = r.peek();
    if (c.expected) {
      // A std::expected that holds an error compares unequal to any value, so this also fails when
      // peek refuses, without a check of its own.
      EXPECT_EQ(got, *c.expected);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.expected.error());
    }
    EXPECT_EQ(r.offset(), c.offset);
  }
}

TEST(TextReader, EndingContainersEarly) {
  struct Case {
    std::string text;
    bool object;
    int members_read;  // before calling end_array / end_object
    std::string expected;
  };
  // Here the container is closed by end_array or end_object straight after some members, without
  // waiting for next_element or next_key to report the end. Leftover members are errors, and the
  // two kinds place them differently: an array looks past the comma, so "[1 , 2]" blames the 2 at
  // column 6, while an object blames the comma itself, at column 7 in {"a":1,"b":2}. For "[1]]"
  // the array closes well and finish refuses the second bracket.
  const Case cases[] = {
      {"[]", false, 0, ""},
      {"[1] ", false, 1, ""},
      {"[1 , 2]", false, 1, "trailing characters at line 1 column 6"},
      {"[1, ]", false, 1, "trailing comma at line 1 column 5"},
      {"[1,", false, 1, "trailing characters at line 1 column 3"},
      {"[1 x]", false, 1, "trailing characters at line 1 column 4"},
      {"[1", false, 1, "EOF while parsing a list at line 1 column 2"},
      {"[1]]", false, 1, "trailing characters at line 1 column 4"},
      {"{}", true, 0, ""},
      {R"({"a":1})", true, 1, ""},
      {R"({"a":1,"b":2})", true, 1, "trailing comma at line 1 column 7"},
      {R"({"a":1 x})", true, 1, "trailing characters at line 1 column 8"},
      {R"({"a":1)", true, 1, "EOF while parsing an object at line 1 column 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    const auto result = [&]() -> std::expected<void, Error> {
      TRY(c.object ? r.begin_object() : r.begin_array());
      for (int i = 0; i < c.members_read; ++i) {
        if (c.object) {
          // ASSERT macros return without a value and so cannot stand in a lambda that returns
          // std::expected; EXPECT is used in its place. A case must not ask for more members than
          // its text has.
          EXPECT_TRUE(TRY(r.next_key()).has_value());
        } else {
          EXPECT_TRUE(TRY(r.next_element()));
        }
        TRY(r.skip_value());
      }
      TRY(c.object ? r.end_object() : r.end_array());
      return r.finish();
    }();
    EXPECT_EQ(outcome(result), c.expected);
  }
}

// The keys of one object and its end, read with next_key, or with each key
// expected to be `expected`: the keys, the error text if any, and whether
// the text stayed canonical. `matched` counts the keys told by their bytes.
std::string object_keys(std::string_view text, std::string_view expected, bool expecting,
                        int& matched) {
  TextReader r(text);
  // Tracking is switched on before the first token is read, so that the note covers the whole
  // text.
  r.track_canonical();
  std::string out;
  const auto read = [&]() -> std::expected<void, Error> {
    TRY(r.begin_object());
    for (;;) {
      // Made anew for each key, so that a match on one key cannot be counted again for the next.
      bool was = false;
      const std::optional<std::string_view> key =
          expecting ? TRY(r.next_key(expected, was)) : TRY(r.next_key());
      // Counted before the end is tested, so the closing brace must not report a match: "{}" has
      // to give 0. A key counts even if its value then fails: in {"ab"1} next_key succeeds with a
      // match, and the missing colon comes up in skip_value.
      matched += was ? 1 : 0;
      if (!key) break;
      out += "<" + std::string(*key) + ">";
      TRY(r.skip_value());
    }
    return r.finish();
  }();
  // Keys met before an error stay in the result, so two readings agree only if they also fail
  // after the same keys.
  out += "|" + outcome(read) + (r.canonical() ? "|canonical" : "");
  return out;
}

TEST(TextReader, AnExpectedKeyReadsAsAnyKey) {
  struct Case {
    std::string_view text;
    std::string_view expected;
    int matched;  // keys told by their bytes
  };
  const Case cases[] = {
      {R"({"ab":1})", "ab", 1},
      {R"({"ab":1,"ab":2})", "ab", 2},
      {R"({"ab":1,"cd":2})", "cd", 1},
      {R"({"abc":1})", "ab", 0},
      {R"({"a":1})", "ab", 0},
      {R"({"a\u0062":1})", "ab", 0},
      {R"({"ab\"":1})", "ab", 0},
      {R"({ "ab" : 1 })", "ab", 1},
      {R"({"ab")", "ab", 1},
      {R"({"ab":)", "ab", 1},
      {R"({"ab)", "ab", 0},
      {R"({"a)", "ab", 0},
      {R"({"ab"1})", "ab", 1},
      {R"({"ab":1,})", "ab", 1},
      {R"({ab:1})", "ab", 0},
      {R"({"":1})", "", 0},
      {"{}", "ab", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int any = 0;
    int told = 0;
    // Equal strings alone would not show whether the byte comparison was used, hence the separate
    // count in told. any is there because object_keys needs a counter; without an expected key it
    // stays 0.
    EXPECT_EQ(object_keys(c.text, c.expected, true, told),
              object_keys(c.text, c.expected, false, any));
    EXPECT_EQ(told, c.matched);
  }
}

TEST(TextReader, AnExpectedKeyIsToldByEveryByte) {
  // Keys of 1 to 20 bytes, and the same key with each byte changed in turn:
  // only the key itself is told by its bytes, and every reading is the one
  // next_key gives.
  for (std::size_t length = 1; length <= 20; ++length) {
    std::string key;
    for (std::size_t i = 0; i < length; ++i) key += static_cast<char>('a' + i % 26);
    const std::string text = "{\"" + key + "\":1}";
    // The last pass, with changed equal to length, alters nothing and is the one that must match.
    // Keys use lowercase letters, so putting in a Z is a real change at any place.
    for (std::size_t changed = 0; changed <= length; ++changed) {
      std::string expected = key;
      if (changed < length) expected[changed] = 'Z';
      SCOPED_TRACE(text + " expecting " + expected);
      int any = 0;
      int told = 0;
      EXPECT_EQ(object_keys(text, expected, true, told), object_keys(text, expected, false, any));
      EXPECT_EQ(told, changed == length ? 1 : 0);
    }
  }
}

// A value read right after its key: the value or the error, where the
// reader stands and whether the text stayed canonical.
TEST(TextReader, AValueAfterItsKeyTakesTheColonFirst) {
  enum class Read { String, Peek, BeginArray, BeginObject };
  const auto read = [](Read what, TextReader& r) -> std::expected<std::string, Error> {
    switch (what) {
      case Read::String:
        return std::string(TRY(r.read_string()));
      case Read::Peek:
        // The kind is rendered as its number, so the expected "0" for null and "4" for a string
        // follow the order of TokenKind's members and change with it.
        return std::to_string(static_cast<int>(TRY(r.peek())));
      case Read::BeginArray:
        TRY(r.begin_array());
        return std::string("[");
      case Read::BeginObject:
        break;
    }
    TRY(r.begin_object());
    return std::string("{");
  };
  struct Case {
    std::string text;
    Read what;
    std::string expected;
    std::size_t offset;
    bool canonical;
  };
  // next_key stops at the key's closing quote, and the colon is taken by the call that reads the
  // value. In {"a":1} a refused string read leaves the offset at 5, past the colon but before the
  // value; with the colon missing it stays at 4. The column names the byte blamed, one further on.
  // White space on either side of the colon ends the canonical note, whereas an error by itself
  // does not.
  const Case cases[] = {
      {R"({"a":"xy"})", Read::String, "xy", 9, true},
      {R"({"a":"x\ty"})", Read::String, "x\ty", 11, true},
      {R"({"a": "xy"})", Read::String, "xy", 10, false},
      {R"({"a" :"xy"})", Read::String, "xy", 10, false},
      {R"({"a":1})", Read::String, "expected value at line 1 column 6", 5, true},
      {R"({"a"x"})", Read::String, "expected `:` at line 1 column 5", 4, true},
      {R"({"a"::"x"})", Read::String, "expected value at line 1 column 6", 5, true},
      {R"({"a":)", Read::String, "EOF while parsing a value at line 1 column 5", 5, true},
      {R"({"a")", Read::String, "EOF while parsing an object at line 1 column 4", 4, true},
      {R"({"a":")", Read::String, "EOF while parsing a string at line 1 column 6", 6, true},
      {R"({"a":"x)", Read::String, "EOF while parsing a string at line 1 column 7", 7, true},
      {R"({"a":"x)", Read::Peek, "4", 5, true},
      {R"({"a":null})", Read::Peek, "0", 5, true},
      {R"({"a" : null})", Read::Peek, "0", 7, false},
      {R"({"a"null})", Read::Peek, "expected `:` at line 1 column 5", 4, true},
      {R"({"a")", Read::Peek, "EOF while parsing an object at line 1 column 4", 4, true},
      {R"({"a":[1]})", Read::BeginArray, "[", 6, true},
      {R"({"a" :[1]})", Read::BeginArray, "[", 7, false},
      {R"({"a"[1]})", Read::BeginArray, "expected `:` at line 1 column 5", 4, true},
      {R"({"a":{}})", Read::BeginObject, "{", 6, true},
      {R"({"a":
{}})",
       Read::BeginObject, "{", 7, false},
      {R"({"a":[]})", Read::BeginObject, "expected value at line 1 column 6", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    r.track_canonical();
    // These two calls bring the reader to the place under test, between a key and its colon.
    ASSERT_TRUE(r.begin_object().has_value());
    ASSERT_TRUE(r.next_key().has_value());
    const auto got = read(c.what, r);
    EXPECT_EQ(got ? *got : got.error().text(), c.expected);
    EXPECT_EQ(r.offset(), c.offset);
    EXPECT_EQ(r.canonical(), c.canonical);
  }
}

// The writer's layout taken without a call (take_key, take_plain_string,
// take_null) against the full calls on the same text: where the short way
// takes the token, the result, the place, the canonical note and the rest
// of the reading are the full call's; where it does not, nothing moved
// and the full call reads on.
TEST(TextReader, TheWritersLayoutIsTakenAsTheFullCallsTakeIt) {
  enum class Op { Key, String, Null };
  struct Case {
    std::string text;
    Op op;
    std::string_view key;  // Key: the key expected
    std::size_t before;    // entries read before the token (-1: none, at the top)
    bool taken;
  };
  // The cast turns -1 into the largest size_t, which no case could mean as a count of entries. It
  // is tested before the loop that counts up to before.
  constexpr std::size_t kTop = static_cast<std::size_t>(-1);
  // The short calls take their token with what the writer puts in front of it: the comma before a
  // later key, the colon before a value. What follows is left alone, so {"ab" :1} and nullx are
  // both taken, and the x fails later in the reading. A space in front, an escape or a byte
  // outside ASCII sends the token to the full call.
  const Case cases[] = {
      {R"({"ab":1})", Op::Key, "ab", 0, true},
      {R"({"ab" :1})", Op::Key, "ab", 0, true},
      {R"({"ab")", Op::Key, "ab", 0, true},
      {R"({"operationId":1})", Op::Key, "operationId", 0, true},
      {R"({"operationId":1})", Op::Key, "operationIx", 0, false},
      {R"({ "ab":1})", Op::Key, "ab", 0, false},
      {R"({"abc":1})", Op::Key, "ab", 0, false},
      {R"({"a\u0062":1})", Op::Key, "ab", 0, false},
      {R"({"ab\"":1})", Op::Key, "ab", 0, false},
      {R"({"ab)", Op::Key, "ab", 0, false},
      {R"({})", Op::Key, "ab", 0, false},
      {R"({"":1})", Op::Key, "", 0, false},
      {R"({"x":1,"ab":2})", Op::Key, "ab", 1, true},
      {R"({"x":1,"ab"})", Op::Key, "ab", 1, true},
      {R"({"x":1, "ab":2})", Op::Key, "ab", 1, false},
      {R"({"x":1,})", Op::Key, "ab", 1, false},
      {R"({"x":1 "ab":2})", Op::Key, "ab", 1, false},
      {R"({"x":1})", Op::Key, "ab", 1, false},
      {R"({"a":"xy"})", Op::String, {}, 0, true},
      {R"({"a":""})", Op::String, {}, 0, true},
      {R"({"a":"abcdefgh12345678"})", Op::String, {}, 0, true},
      {R"({"a":"abcdefghij")", Op::String, {}, 0, true},
      {R"({"a":"abcdefghij"x)", Op::String, {}, 0, true},
      {R"({"a":"x\ty"})", Op::String, {}, 0, false},
      {"{\"a\":\"\xD0\xBF\xD1\x80\xD0\xB8\"}", Op::String, {}, 0, false},
      {"{\"a\":\"abcdefg\x01\"}", Op::String, {}, 0, false},
      {R"({"a": "xy"})", Op::String, {}, 0, false},
      {R"({"a":1})", Op::String, {}, 0, false},
      {R"({"a":")", Op::String, {}, 0, false},
      {R"({"a":"abcdefghijk)", Op::String, {}, 0, false},
      {R"({"a"x"})", Op::String, {}, 0, false},
      {R"("xy")", Op::String, {}, kTop, true},
      {R"( "xy")", Op::String, {}, kTop, false},
      {R"({"a":null})", Op::Null, {}, 0, true},
      {R"({"a":nullx})", Op::Null, {}, 0, true},
      {R"({"a": null})", Op::Null, {}, 0, false},
      {R"({"a":nul})", Op::Null, {}, 0, false},
      {R"({"a":"null"})", Op::Null, {}, 0, false},
      {R"(null)", Op::Null, {}, kTop, true},
  };
  // The reading of the case, the token taken the short way when `fast`
  // and that way takes it (`taken` says whether it did).
  const auto reading = [](const Case& c, bool fast, bool& taken) {
    TextReader r(c.text);
    r.track_canonical();
    std::string out;
    const auto read = [&]() -> std::expected<void, Error> {
      const bool top = c.before == kTop;
      if (!top) {
        TRY(r.begin_object());
        for (std::size_t i = 0; i < c.before; ++i) {
          TRY(r.next_key());
          TRY(r.skip_value());
        }
        // Reads the key and leaves its colon, which the string or null call then has to take.
        if (c.op != Op::Key) TRY(r.next_key());
      }
      const std::size_t at = r.offset();
      // A token the short way does not take leaves the reader where it was.
      const auto unmoved = [&] {
        // Writes a mark into the output of the fast reading alone, so a reader that moved without
        // taking the token makes the two strings differ. It reads taken by reference and therefore
        // has to be called after the short call has set it.
        if (fast && !taken && r.offset() != at) out += "(moved) ";
      };
      std::string_view text;
      switch (c.op) {
        case Op::Key: {
          // The test of fast comes first, so the full reading does not touch the short call and
          // leaves taken false.
          taken = fast && r.take_key(c.key);
          unmoved();
          if (!taken) {
            bool matched = false;
            // Goes on with the same reader after a declined take_key, which works only if that
            // call left the place and the state as they were.
            const std::optional<std::string_view> key = TRY(r.next_key(c.key, matched));
            out += key ? "key " + std::string(*key) : std::string("end");
            // The object is already closed at this point, so the loop below, which asks for
            // further keys, must not run.
            if (!key) return r.finish();
          } else {
            out += "key " + std::string(c.key);
          }
          TRY(r.skip_value());
          break;
        }
        case Op::String:
          taken = fast && r.take_plain_string(text);
          unmoved();
          // The short call fills text itself when it takes the string; otherwise the full call
          // supplies it, and both end up in the same output.
          if (!taken) text = TRY(r.read_string());
          out += "string " + std::string(text);
          break;
        case Op::Null:
          taken = fast && r.take_null();
          unmoved();
          if (!taken) TRY(r.read_null());
          out += "null";
          break;
      }
      // The offset is noted before the remaining entries are read, so a difference in where the
      // two ways stop cannot be evened out by the rest of the text.
      out += " at " + std::to_string(r.offset());
      if (!top) {
        while (TRY(r.next_key())) TRY(r.skip_value());
      }
      return r.finish();
    };
    out += "|" + outcome(read()) + (r.canonical() ? "|canonical" : "");
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool taken = false;
    bool full_taken = false;
    EXPECT_EQ(reading(c, true, taken), reading(c, false, full_taken));
    // Without this check the test would pass even if the short way declined everything, since both
    // readings would then be the full one.
    EXPECT_EQ(taken, c.taken);
  }
}

// The first member looked at in place answers as reading it would: an
// object opening with the key, then a string.
TEST(TextReader, AFirstStringMemberIsSeenWhereItStands) {
  struct Case {
    std::string text;
    bool after_key;  // the value stands after a key whose ":" is still to come
    bool found;
    std::string_view seen;
  };
  const Case cases[] = {
      {R"({"kind":"dayTask","x":1})", false, true, "dayTask"},
      {R"({"kind":""})", false, true, ""},
      {R"({"kind":"abcdefghijklmnopq"})", false, true, "abcdefghijklmnopq"},
      {R"({"a":{"kind":"day"}})", true, true, "day"},
      {R"({"kind":"day)", false, false, {}},
      {R"({"kind":"d\u0061y"})", false, false, {}},
      {R"({ "kind":"day"})", false, false, {}},
      {R"({"kind": "day"})", false, false, {}},
      {R"({"kind":1})", false, false, {}},
      {R"({"kinds":"day"})", false, false, {}},
      {R"({"x":1,"kind":"day"})", false, false, {}},
      {R"([{"kind":"day"}])", false, false, {}},
      {R"({"a": {"kind":"day"}})", true, false, {}},
      {R"({"kind")", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    if (c.after_key) {
      ASSERT_TRUE(r.begin_object().has_value());
      ASSERT_TRUE(r.next_key().has_value());
    }
    const std::size_t at = r.offset();
    std::string_view seen;
    const bool found = r.peek_first_string_member("kind", seen);
    // A look must not consume anything, whether it finds the member or not.
    EXPECT_EQ(r.offset(), at);
    // The reading it stands for: the object, its first key, a string.
    TextReader ahead = r;
    // The reading is done on a copy, so r keeps its place. read stays empty unless all the steps
    // below succeed; they are nested ifs and not TRY because failing is an ordinary outcome for
    // these texts.
    std::optional<std::string_view> read;
    if (ahead.begin_object()) {
      const auto key = ahead.next_key();
      // The three tests go through the layers in turn: no error, not the end of the object, and
      // then the key's own text.
      if (key && *key && **key == "kind") {
        const auto kind = ahead.peek();
        if (kind && *kind == TokenKind::String) {
          const auto name = ahead.read_string();
          if (name) read = *name;
        }
      }
    }
    ASSERT_EQ(found, c.found);
    // The rule runs one way. A member that was found must be what reading gives, but one that was
    // not found may still be readable, as in {"kind": "day"}.
    if (found) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(seen, *read);
      EXPECT_EQ(seen, c.seen);
    }
  }
}

TEST(TextReader, DescribeNext) {
  struct Case {
    std::string text;
    std::string expected;
    std::size_t offset;  // where the reader stands afterwards
  };
  // Scalars are read whole to be described, so the offset ends after them, while an array or
  // object is named from its opening bracket and not entered: " [1]" stops at 1. The string is
  // described with its tab escaped again. In "nil" the wrong byte is consumed, which leaves the
  // offset at 2.
  const Case cases[] = {
      {" null", "null", 5},
      {"true", "boolean `true`", 4},
      {"false", "boolean `false`", 5},
      {"7", "integer `7`", 1},
      {"-7", "integer `-7`", 2},
      {"1.5", "floating point `1.5`", 3},
      {R"("a\tb")", R"(string "a\tb")", 6},
      {" [1]", "sequence", 1},
      {"{}", "map", 0},
      {"x", "expected value at line 1 column 1", 0},
      {"", "EOF while parsing a value at line 1 column 0", 0},
      {"nil", "expected ident at line 1 column 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    const auto got = r.describe_next();
    EXPECT_EQ(got ? got->describe() : got.error().text(), c.expected);
    EXPECT_EQ(r.offset(), c.offset);
  }
}

TEST(TextReader, NumberDescriptions) {
  struct Case {
    Number number;
    std::string expected;
  };
  // A whole double keeps its ".0" in the description, so 30.0 cannot be mistaken for the integer
  // 30.
  const Case cases[] = {
      {u64(18446744073709551615u), "integer `18446744073709551615`"},
      {i64(-3), "integer `-3`"},
      {f64(30.0), "floating point `30.0`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.number.unexpected().describe(), c.expected);
  }
}

}  // namespace
}  // namespace kova::json
