#include "kova/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace kova::json {
namespace {

using namespace std::string_literals;

TEST(Writer, EscapesTextByteByByte) {
  struct Case {
    std::string text;
    std::string expected;  // without the quotes
  };
  const Case cases[] = {
      {"a\"b\\c\n\t\0\x0B\x1B\x7F"s, "a\\\"b\\\\c\\n\\t\\u0000\\u000b\\u001b\x7F"},
      {"\b\f\r\x01\x1F", "\\b\\f\\r\\u0001\\u001f"},
      {"Купить хлеб / молоко", "Купить хлеб / молоко"},
      {"", ""},
      {"plain", "plain"},
      {"\"", "\\\""},
      {"\xFF\xC0 bytes\x80", "\xFF\xC0 bytes\x80"},  // bytes from 0x80 up are never touched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string escaped = "<";  // appends after what is there
    append_escaped(escaped, c.text);
    EXPECT_EQ(escaped, "<" + c.expected);
    std::string quoted;
    append_string(quoted, c.text);
    EXPECT_EQ(quoted, '"' + c.expected + '"');
  }
}

TEST(Writer, EscapesAByteAtAnyPlaceOfALongText) {
  // Long plain runs are passed over several bytes at a time: each byte that
  // needs its escape is still found wherever it stands, bytes from 0x80 up
  // beside it included.
  const std::string plain = "Купить хлеб, plain text of some length";
  const std::pair<char, std::string> escapes[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1F', "\\u001f"}, {'\0', "\\u0000"}};
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    for (const auto& [byte, escaped] : escapes) {
      SCOPED_TRACE(testing::PrintToString(std::string(1, byte)) + " at " + std::to_string(at));
      std::string text = plain;
      text.insert(at, 1, byte);
      std::string out;
      append_escaped(out, text);
      EXPECT_EQ(out, plain.substr(0, at) + escaped + plain.substr(at));
    }
  }
}

// A quoted text and a key land right after what the output already holds,
// whether or not the output must grow for them, and leave it exactly that
// long: every length of the output up to several growths of its room, and
// every text length around a word.
TEST(Writer, QuotesAfterWhatIsThereAtEveryGrowth) {
  for (std::size_t before = 0; before <= 70; ++before) {
    for (std::size_t size = 0; size <= 20; ++size) {
      SCOPED_TRACE(std::to_string(before) + " bytes before a text of " + std::to_string(size));
      const std::string held(before, '<');
      const std::string text(size, 'k');
      std::string quoted = held;
      append_string(quoted, text);
      EXPECT_EQ(quoted, held + '"' + text + '"');
      std::string keyed = held;
      {
        JsonWriter writer(keyed);
        writer.begin_object();
        writer.key(text);
        writer.u64(1);
        writer.end_object();
      }
      EXPECT_EQ(keyed, held + "{\"" + text + "\":1}");
    }
  }
}

TEST(Writer, PlacesCommasAndWritesEveryKindOfValue) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    void (*write)(JsonWriter&);
    std::string expected;
  };
  const Case cases[] = {
      {"empty array",
       [](JsonWriter& w) {
         w.begin_array();
         w.end_array();
       },
       "[]"},
      {"empty object",
       [](JsonWriter& w) {
         w.begin_object();
         w.end_object();
       },
       "{}"},
      {"lone string", [](JsonWriter& w) { w.string(""); }, R"("")"},
      {"object members",
       [](JsonWriter& w) {
         w.begin_object();
         w.key("title");
         w.string("Купить хлеб");
         w.key("tags");
         w.begin_array();
         w.u64(1);
         w.null();
         w.end_array();
         w.key("done");
         w.boolean(false);
         w.end_object();
       },
       R"({"title":"Купить хлеб","tags":[1,null],"done":false})"},
      {"nested containers",
       [](JsonWriter& w) {
         w.begin_array();
         w.begin_array();
         w.end_array();
         w.begin_object();
         w.end_object();
         w.begin_object();
         w.key("a");
         w.begin_array();
         w.begin_array();
         w.boolean(true);
         w.end_array();
         w.i64(2);
         w.end_array();
         w.key("b");
         w.begin_object();
         w.end_object();
         w.key("c");
         w.raw(R"({"x":[1,2]})");
         w.end_object();
         w.raw("3");
         w.end_array();
       },
       R"([[],{},{"a":[[true],2],"b":{},"c":{"x":[1,2]}},3])"},
      {"escaped key",
       [](JsonWriter& w) {
         w.begin_object();
         w.key("a\"b");
         w.string("\n");
         w.end_object();
       },
       R"({"a\"b":"\n"})"},
      {"f32 list",
       [](JsonWriter& w) {
         w.begin_array();
         for (float f : {0.0f, -0.0f, 1.0f, kInf, std::nanf("")}) w.f32(f);
         w.end_array();
       },
       "[0.0,-0.0,1.0,null,null]"},
      {"f64 list",
       [](JsonWriter& w) {
         w.begin_array();
         for (double d : {1e20, 0.1, -std::numeric_limits<double>::infinity()}) w.f64(d);
         w.end_array();
       },
       "[1e20,0.1,null]"},
      {"integers",
       [](JsonWriter& w) {
         w.begin_array();
         w.u64(std::numeric_limits<std::uint64_t>::max());
         w.i64(std::numeric_limits<std::int64_t>::min());
         w.i64(-1);
         w.u64(0);
         w.end_array();
       },
       "[18446744073709551615,-9223372036854775808,-1,0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    JsonWriter w(out);
    c.write(w);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Writer, PlacesCommasAtEveryDepth) {
  // Arrays and objects nested in turn, each holding a member before and
  // after the next level, across the depth where the writer's record of its
  // levels moves out of line.
  for (const std::size_t depth : {1, 2, 63, 64, 65, 66, 129}) {
    SCOPED_TRACE(depth);
    std::string out;
    JsonWriter w(out);
    std::string expected;
    for (std::size_t level = 0; level < depth; ++level) {
      if (level % 2 == 0) {
        w.begin_array();
        w.u64(level);
        expected += "[" + std::to_string(level) + ",";
      } else {
        w.begin_object();
        w.key("k");
        w.null();
        w.key("v");
        expected += R"({"k":null,"v":)";
      }
    }
    for (std::size_t level = depth; level-- > 0;) {
      const bool innermost = level + 1 == depth;
      if (level % 2 == 0) {
        w.string("x");
        w.end_array();
        expected += innermost ? R"("x"])" : R"(,"x"])";
      } else {
        if (innermost) w.null();
        w.key("w");
        w.boolean(true);
        w.end_object();
        expected += innermost ? R"(null,"w":true})" : R"(,"w":true})";
      }
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(Writer, IndentsForSettingsFiles) {
  struct Case {
    std::string compact;
    std::string expected;
  };
  const Case cases[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {R"({"a":1,"b":{},"c":[]})", "{\n  \"a\": 1,\n  \"b\": {},\n  \"c\": []\n}"},
      {R"({"design":{"sex":"male","whisper":false}})",
       "{\n  \"design\": {\n    \"sex\": \"male\",\n    \"whisper\": false\n  }\n}"},
      {R"([{"s":"x"},[1,2]])", "[\n  {\n    \"s\": \"x\"\n  },\n  [\n    1,\n    2\n  ]\n]"},
      // Brackets, commas, colons and escaped quotes inside strings stay as they are.
      {R"({"k{,":"a\"b:[c]\\"})", "{\n  \"k{,\": \"a\\\"b:[c]\\\\\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(indented(c.compact), c.expected);
  }
}

}  // namespace
}  // namespace kova::json
