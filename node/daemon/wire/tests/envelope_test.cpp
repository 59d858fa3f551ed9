/*
 * Checks how client and daemon envelopes are decoded from JSON text and written back. The tests
 * are mostly tables: a loop feeds each row's text to a parser and compares the whole result, value
 * or error, with an expected one. Two further tables hold no expected results; there the parser
 * must agree with a plain json::from_text read of the same text, so any shortcut taken before the
 * full read cannot change an answer. The tests share one constant message and otherwise keep their
 * own data, so they can run in any order.
 */
#include "kova/wire/envelope.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "kova/json/api.h"
#include "wire_test_support.h"

namespace kova::wire {
namespace {

using R = Request;

// Expected value for several spellings of the same message, and also the input of the writer test,
// so a change here must be matched in the JSON texts that carry id 3.
const ClientMessage kBack3{3, {R::Back{}}};

TEST(EnvelopeTest, AcceptsClientEnvelopesInBothFormsAndVersions) {
  struct Case {
    std::string text;
    ClientMessage expected;
  };
  // Object and array forms are chosen separately at each level: an array envelope may hold an
  // object body, and an object envelope an array body. Key order and surrounding whitespace make
  // no difference. The id 18446744073709551615 is the largest 64-bit unsigned value; the next test
  // refuses the number one above it.
  const Case cases[] = {
      {R"({"version":2,"body":{"id":3,"request":{"kind":"back"}}})", kBack3},
      {R"({"body":{"request":{"kind":"back"},"id":3},"version":1})", kBack3},
      {R"([2,[3,{"kind":"back"}]])", kBack3},
      {R"([1,{"id":3,"request":["back"]}])", kBack3},
      {" \t\r\n{\"version\":2,\"body\":[3,{\"kind\":\"back\"}]} \n", kBack3},
      // Other envelope keys are skipped, whatever their value.
      {R"({"x":[{"a":1},{"b":[null]}],"version":2,"trace":"t","body":[3,["back"]]})", kBack3},
      {R"({"version":2,"body":{"id":18446744073709551615,"request":{"kind":"quit"}}})",
       {18446744073709551615u, {R::Quit{}}}},
      // A written "-0" counts as 0.
      {R"({"version":2,"body":{"id":-0,"request":{"kind":"back"}}})", {0, {R::Back{}}}},
      {R"({"version":2,"body":{"id":1,"request":{"kind":"say","text":"завтра","origin":"typed"}}})",
       {1, {R::Say{"завтра", Origin::Typed}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decode_client_frame(c.text);
    // Ends the whole test on a failure, since the next line dereferences the result; rows after a
    // failing one are then not run.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.expected);
  }
}

TEST(EnvelopeTest, RefusesUndecodablePayloads) {
  const EnvelopeError malformed{EnvelopeError::Malformed{}};
  // Builds the expected error with the version number in it, so a row checks which version was
  // reported and not just that one was refused.
  const auto version = [](std::uint32_t v) {
    return EnvelopeError{EnvelopeError::UnsupportedVersion{v}};
  };
  // A body that decodes by itself, so that a row using it fails because of what surrounds it.
  const std::string back = R"({"id":3,"request":{"kind":"back"}})";
  // The brackets balance, 200 opened and 200 closed, so depth alone is at fault. The row that uses
  // it puts it under the unknown key "x", which shows that the nesting limit holds inside skipped
  // values as well.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    // Must own its characters: many rows are joined with +, and a view of such a temporary would
    // dangle before the loop reads it.
    std::string text;
    EnvelopeError expected;
  };
  // The version has to fit 32 unsigned bits and be written as an integer. So 4294967295 is read
  // and reported as unsupported, while 4294967296 is malformed; -0 reads as 0, but 2.0 and 2e0 are
  // malformed although they equal 2.
  const Case cases[] = {
      // Versions other than 1 and 2 are told apart only after the body reads.
      {R"({"version":0,"body":)" + back + "}", version(0)},
      {R"({"version":3,"body":)" + back + "}", version(3)},
      {R"({"version":4294967295,"body":)" + back + "}", version(4294967295u)},
      {R"({"version":-0,"body":)" + back + "}", version(0)},
      {R"([3,)" + back + "]", version(3)},
      {R"({"version":3,"body":{"id":3,"request":{"kind":"Say"}}})", malformed},
      // The version's value.
      {R"({"version":4294967296,"body":)" + back + "}", malformed},
      {R"({"version":-1,"body":)" + back + "}", malformed},
      {R"({"version":2.0,"body":)" + back + "}", malformed},
      {R"({"version":2e0,"body":)" + back + "}", malformed},
      {R"({"version":-0.0,"body":)" + back + "}", malformed},
      {R"({"version":"2","body":)" + back + "}", malformed},
      {R"({"version":null,"body":)" + back + "}", malformed},
      // The id's value.
      {R"({"version":2,"body":{"id":-1,"request":{"kind":"back"}}})", malformed},
      {R"({"version":2,"body":{"id":1.5,"request":{"kind":"back"}}})", malformed},
      {R"({"version":2,"body":{"id":"1","request":{"kind":"back"}}})", malformed},
      {R"({"version":2,"body":{"id":18446744073709551616,"request":{"kind":"back"}}})", malformed},
      // Keys: each once, both required; the client message takes no other.
      {R"({"version":2,"version":2,"body":)" + back + "}", malformed},
      {R"({"version":2,"body":)" + back + R"(,"body":)" + back + "}", malformed},
      {R"({"version":2})", malformed},
      {R"({"body":)" + back + "}", malformed},
      {R"({"Version":2,"body":)" + back + "}", malformed},
      {R"({"version":2,"body":{"id":3,"request":{"kind":"back"},"x":[{}]}})", malformed},
      {R"({"version":2,"body":{"id":3,"id":3,"request":{"kind":"back"}}})", malformed},
      {R"({"version":2,"body":{"request":{"kind":"back"}}})", malformed},
      {R"({"version":2,"body":{"id":3}})", malformed},
      {R"({"version":2,"body":null})", malformed},
      {R"({"version":2,"body":{"id":3,"request":{"kind":"say","text":"x"}}})", malformed},
      // The array forms take exactly two elements.
      {"[]", malformed},
      {"[2]", malformed},
      {"[2," + back + ",1]", malformed},
      {R"([2,[3]])", malformed},
      {R"([2,[3,{"kind":"back"},1]])", malformed},
      {"[2," + back + ",]", malformed},
      // Syntax: a comma before the closing brace, trailing text, a second
      // value, nesting beyond the reader's limit, nothing at all.
      {R"({"version":2,"body":)" + back + ",}", malformed},
      {R"({"version":2,"body":)" + back + "} x", malformed},
      {R"({"version":2,"body":)" + back + "}{}", malformed},
      {R"({"x":)" + deep + R"(,"version":2,"body":)" + back + "}", malformed},
      {"", malformed},
      {" \n\t ", malformed},
      {"not json", malformed},
      {R"("envelope")", malformed},
      // Ill-formed UTF-8, inside a skipped value too.
      {"{\"version\":2,\"x\":\"\xff\",\"body\":" + back + "}", malformed},
      {"{\"version\":2,\"body\":{\"id\":1,\"request\":{\"kind\":\"say\",\"text\":\"\xc3\","
       "\"origin\":\"typed\"}}}",
       malformed},
  };
  for (const Case& c : cases) {
    // Cuts the trace to 120 bytes because the deeply nested row alone holds 400 brackets. The
    // empty row is fine too, as substr accepts a start equal to the length.
    SCOPED_TRACE(c.text.substr(0, 120));
    const auto decoded = decode_client_frame(c.text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.expected);
    // Both entry points must give the same answer; comparing the two results covers the error
    // inside as well.
    EXPECT_EQ(parse_envelope(c.text), decoded);
  }
}

// Compares exact strings, so key order and the absence of spaces are part of what is fixed here,
// as is the object form at both levels.
TEST(EnvelopeTest, WritesVersionTwoCompactly) {
  EXPECT_EQ(write_envelope({NodeMessage::Accepted{7}}),
            R"({"version":2,"body":{"kind":"accepted","request":7}})");
  EXPECT_EQ(write_envelope({NodeMessage::Refused{0, Refusal::Protocol}}),
            R"({"version":2,"body":{"kind":"refused","request":0,"reason":"protocol"}})");
  EXPECT_EQ(write_client_envelope(kBack3),
            R"({"version":2,"body":{"id":3,"request":{"kind":"back"}}})");
  // The second argument changes only the version number; left out, as in the call above, it gives
  // 2.
  EXPECT_EQ(write_client_envelope(kBack3, 1),
            R"({"version":1,"body":{"id":3,"request":{"kind":"back"}}})");
}

// Unlike the client side, this parser hands the version back without judging it: 3 is accepted and
// returned in the envelope. It also refuses the array form that client envelopes may take.
TEST(EnvelopeTest, ReadsDaemonEnvelopes) {
  struct Case {
    std::string_view text;
    bool accepted;
    // Compared only when accepted is true, so refused rows leave it empty.
    Envelope<NodeMessage> expected;
  };
  const Case cases[] = {
      {R"({"version":2,"body":{"kind":"accepted","request":7}})",
       true,
       {2, {NodeMessage::Accepted{7}}}},
      {R"({"body":{"request":7,"kind":"accepted"},"x":[1],"version":1})",
       true,
       {1, {NodeMessage::Accepted{7}}}},
      {R"({"version":3,"body":{"kind":"accepted","request":7}})",
       true,
       {3, {NodeMessage::Accepted{7}}}},
      {R"({"version":2})", false, {}},
      {R"({"version":2,"body":{"kind":"accepted","request":7,"request":8}})", false, {}},
      {R"({"version":2,"body":{"kind":"accepted","request":7}} 1)", false, {}},
      {R"([2,{"kind":"accepted","request":7}])", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parse_node_envelope(c.text);
    // Stops the test on a mismatch, which keeps the dereference below from touching a result that
    // holds no value.
    ASSERT_EQ(read.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*read, c.expected);
    }
  }
}

// A payload that a first look shows to fail is refused before the reader
// runs; the answer is the reader's own for every payload.
TEST(EnvelopeTest, RefusesBeforeReadingOnlyWhatTheReaderRefuses) {
  // The yardstick: a full read first, then the version check, so a bad body is reported as
  // malformed even when the version is unsupported too. Every reader error becomes Malformed. The
  // return type is spelled out because the return statements yield different types, which a lambda
  // cannot deduce.
  const auto reading = [](std::string_view text) -> std::expected<ClientMessage, EnvelopeError> {
    const auto envelope = json::from_text<Envelope<ClientMessage>>(text);
    if (!envelope) return std::unexpected(EnvelopeError{EnvelopeError::Malformed{}});
    if (envelope->version != 1 && envelope->version != 2) {
      return std::unexpected(EnvelopeError{EnvelopeError::UnsupportedVersion{envelope->version}});
    }
    return envelope->body;
  };
  const std::string_view texts[] = {
      // Refused by the first look.
      R"({"version":2,"body":{"kind":"accepted","request":7}})",
      R"({"version":2,"body":{}})",
      R"({"version":2,"body":"x"})",
      R"({"version":"2","body":{"id":1,"request":{"kind":"back"}}})",
      R"({"version":2,"version":2,"body":{"id":1,"request":{"kind":"back"}}})",
      R"({"version":2,"x":[1,}],"body":{"id":1,"request":{"kind":"back"}}})",
      R"({"version":2,"x":1})",
      R"({"version":2,"body)",
      R"(["2",[1,["back"]]])",
      "[]",
      "[",
      R"("envelope")",
      // Read: the first look cannot tell.
      R"({"version":2,"body":{"id":1,"request":{"kind":"back"}}})",
      R"({"version":3,"body":{"request":{"kind":"back"},"id":1}})",
      R"({"x":[1,{"a":{}}],"body":{"id":1,"request":{"kind":"back"}},"version":1})",
      R"({"\u0062ody":{"kind":1},"version":2})",
      R"({"body":{"id":1,"request":{"kind":"back"}}})",
      R"({"version":-0,"body":{"id":1,"request":{"kind":"back"}}})",
      R"({"version":2,"body":{"id":1,"request":{"kind":"back"}},"body":{}})",
      R"({"version":2,"body":[1,["back"]]} x)",
      R"([-0,[1,["back"]]])",
      R"([2.5,[1,["back"]]])",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_envelope(text), reading(text));
  }
}

// A text that is not an object, or an object whose keys name neither field,
// is refused before the reader runs: with the very error the reader gives,
// position included.
TEST(EnvelopeTest, RefusesADaemonEnvelopeOfAnotherShapeAsItsReaderDoes) {
  const std::string_view texts[] = {
      "[2,{\"kind\":\"accepted\",\"request\":7}]",
      "\n  [",
      "[]",
      "\"envelope\"",
      " \t\"a\\u00e9\\n\" x",
      "\"bad \\u00\"",
      "\"\\ud800\"",
      "\"unterminated",
      "null",
      "nul",
      "true",
      "-0",
      "1e400",
      "-",
      "42 43",
      "}",
      "",
      " \r\n",
      // An object whose keys name neither field.
      "{}",
      "{\"x\":[1,{\"body\":2}],\"y\":null}",
      "{\"x\":[1,}",
      "{\"x\" 1}",
      "{\"x\":1",
      "{",
      "{\"versio\":2,\"Body\":{}} x",
      // The reader runs: its own answer stands.
      "{\"version\":2}",
      "{\"x\":1,\"body\":{\"kind\":\"accepted\",\"request\":7}}",
      "{\"\\u0076ersion\":2,\"body\":{\"kind\":\"accepted\",\"request\":7}}",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_node_envelope(text), json::from_text<Envelope<NodeMessage>>(text));
  }
  const auto read = parse_node_envelope("\n  [2,{}]");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(),
            "invalid type: sequence, expected struct Envelope at line 2 column 2");
  // Both fields are absent, yet only version is named. Column 7 is the closing brace, the seventh
  // character; the space after it is not counted.
  const auto keys = parse_node_envelope(R"({"x":1} )");
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().text(), "missing field `version` at line 1 column 7");
}

}  // namespace
}  // namespace kova::wire
