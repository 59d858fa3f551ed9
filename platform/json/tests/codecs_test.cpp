// The codecs of the plain kinds, read through the engine's entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/json/declare.h"
#include "value_builders.h"

namespace kova::json {
namespace {

// Folds a read into one string so that a table can hold successes and refusals side by side. The
// "= " prefix keeps a written value from passing for an error text.
template <class T>
std::string outcome(const std::expected<T, Error>& read) {
  if (!read) return read.error().text();
  return "= " + to_json(*read);
}

TEST(DeclareScalarTest, PlainKinds) {
  struct ScalarCase {
    std::string got;
    std::string_view expected;
  };
  // An integer too large for its target but still held as an integer is an invalid value (256 for
  // u8). 18446744073709551616 is 2^64, one past the u64 range, so it is taken as floating point
  // and refused by type, as is 1e3 for its exponent. Scalar errors stand at the last character
  // read, but a sequence is refused before its bracket, hence column 0. The buffered read has no
  // text behind it, so its error has no position.
  const ScalarCase cases[] = {
      {outcome(from_text<std::uint8_t>("255")), "= 255"},
      {outcome(from_text<std::uint8_t>("256")),
       "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {outcome(from_text<std::uint64_t>("18446744073709551616")),
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {outcome(from_text<std::int32_t>("-2147483649")),
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
      {outcome(from_text<std::int64_t>("1e3")),
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 3"},
      {outcome(from_text<float>("7")), "= 7.0"},
      {outcome(from_text<double>("true")),
       "invalid type: boolean `true`, expected f64 at line 1 column 4"},
      {outcome(from_text<bool>("null")),
       "invalid type: null, expected a boolean at line 1 column 4"},
      {outcome(from_text<std::string>("[\"a\"]")),
       "invalid type: sequence, expected a string at line 1 column 0"},
      {outcome(from_text<std::optional<std::string>>("null")), "= null"},
      {outcome(from_text<std::vector<std::uint16_t>>("[1,\"x\"]")),
       R"(invalid type: string "x", expected u16 at line 1 column 6)"},
      {outcome(from_text<JsonValue>(R"({"b":1,"a":2,"b":3})")), R"(= {"a":2,"b":3})"},
      {outcome(from_text<StrictJsonValue>(R"({"b":1,"b":3})")),
       "duplicate JSON object key at line 1 column 10"},
      {outcome(
           from_buffered<std::string>(test_support::of_kind(BufferedValue::Kind::Bytes, "\xFF"))),
       "invalid value: byte array, expected a string"},
  };
  // The reads already ran while the table was built; the trace names the row that differs.
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

}  // namespace
}  // namespace kova::json
