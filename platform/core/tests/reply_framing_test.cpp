// Every reader of a one-record reply, over the bytes around the record: the
// JSON reader's white space, the BOM and other spaces, fences and prose.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/timestamp.h"
#include "kova/core/brain.h"
#include "kova/core/brain_escalation.h"
#include "kova/core/brain_reply.h"
#include "kova/core/brain_validation.h"
#include "kova/core/persona_classifier.h"
#include "kova/core/persona_head.h"

namespace kova::core {
namespace {

// Each constant is a bare record that its reader accepts, so in the framing table below only the
// bytes put around it can change the outcome. The answer "да" is two characters long and passes
// under both the short and the long limit.
constexpr std::string_view kAnswer = R"({"answer":"да"})";
constexpr std::string_view kAnswerArray = R"(["да"])";
constexpr std::string_view kClass = R"({"class":"farewell"})";
constexpr std::string_view kNavigate =
    R"({"schemaVersion":1,"tool":{"name":"navigate","input":{"target":"history"}}})";
constexpr std::string_view kAsk =
    R"({"schemaVersion":1,"tool":{"name":"ask","input":{"answer":"да"}}})";
// The manifest is consistent in its sizes: two labels times dim 3 gives the six coefficients, and
// there is one bias per label. Changing one of these numbers alone would upset the bare case
// rather than test framing.
constexpr std::string_view kHead =
    R"({"canon_version":"v1","labels":["farewell","smalltalk"],"dim":3,)"
    R"("coef":[1,0,0,1,0.5,0.5],"bias":[0,0]})";

// A fixed moment with an offset of 3 * 3600 = 10800 seconds, so validation does not depend on when
// or where the test runs.
LocalNow framing_now() {
  return LocalNow{*contracts::Timestamp::from_parts(1773213330, 0), 3 * 3600};
}

TEST(ReplyFramingTest, OnlyJsonWhiteSpaceMayStandAroundTheRecord) {
  // One row is applied to all the readers. `reads` is the verdict expected of them all except the
  // persona reader, which has its own column because it trims more.
  struct Case {
    std::string_view name;
    std::string_view before;
    std::string_view after;
    bool reads;
    // The persona reader trims every Unicode space first.
    bool persona_reads;
  };
  // JSON white space is just space, tab, line feed and carriage return, so form feed, vertical tab
  // and the two Unicode spaces separate the columns: false for the plain readers, true for the
  // persona reader. The byte order mark is not a Unicode space, so trimming does not remove it and
  // both columns are false.
  const Case cases[] = {
      {"bare", "", "", true, true},
      {"json white space", " \t\r\n", "\n\r\t ", true, true},
      {"line feeds only", "\n\n", "\n", true, true},
      {"byte order mark", "\xEF\xBB\xBF", "", false, false},
      {"form feed before", "\f", "", false, true},
      {"vertical tab after", "", "\v", false, true},
      {"no-break space before", "\u00A0", "", false, true},
      {"ideographic space after", "", "\u3000", false, true},
      {"json fence", "```json\n", "\n```", false, false},
      {"bare fence", "```\n", "\n```", false, false},
      {"prose before", "Вот ответ: ", "", false, false},
      {"prose after", "", " Готово.", false, false},
      {"a period after", "", ".", false, false},
      {"a second record", "", R"({"answer":"нет"})", false, false},
  };
  const LocalNow now = framing_now();
  for (const Case& c : cases) {
    // Returns a new string for each call. It lives until the end of the full expression, and
    // has_value() is taken inside that same expression, so no view of the text is used after the
    // string is gone.
    const auto framed = [&](std::string_view body) {
      return std::string(c.before) + std::string(body) + std::string(c.after);
    };
    EXPECT_EQ(read_answer_reply(framed(kAnswer)).has_value(), c.reads) << c.name;
    EXPECT_EQ(parse_answer_with_limit(framed(kAnswer), kShortAnswerChars).has_value(), c.reads)
        << c.name;
    EXPECT_EQ(parse_answer_with_limit(framed(kAnswer), kLongAnswerChars).has_value(), c.reads)
        << c.name;
    // The array form of the same record must meet the same framing rule as the object form.
    EXPECT_EQ(parse_answer_with_limit(framed(kAnswerArray), kShortAnswerChars).has_value(), c.reads)
        << c.name;
    EXPECT_EQ(single_line_answer(framed(kAnswer)).has_value(), c.reads) << c.name;
    EXPECT_EQ(read_persona_class(framed(kClass)).has_value(), c.persona_reads) << c.name;
    EXPECT_EQ(validate_brain_completion(framed(kNavigate), now).has_value(), c.reads) << c.name;
    // The flag must make no difference to framing, for the navigate record and for the ask record
    // alike.
    for (const bool note : {false, true}) {
      EXPECT_EQ(validate_contextual_completion(framed(kNavigate), now, note).has_value(), c.reads)
          << c.name;
      EXPECT_EQ(validate_contextual_completion(framed(kAsk), now, note).has_value(), c.reads)
          << c.name;
    }
    EXPECT_EQ(EncoderHead::from_json(framed(kHead)).has_value(), c.reads) << c.name;
  }
}

// Each guarded reader answers for `text` as the plain JSON reader does.
void expect_guards_answer_as_the_readers(std::string_view text) {
  // The plain readers called below are the reference: the helper holds no expectation of its own
  // about a text, just that guarded and plain reader agree. It compares acceptance, not the values
  // read.
  const LocalNow now = framing_now();
  const bool answer = read_answer_reply(text).has_value();
  EXPECT_EQ(parse_answer_with_limit(text, kLongAnswerChars).has_value(), answer) << text;
  const auto classification = read_classification_reply(text);
  // Parsing alone is not enough here. The persona reader must accept exactly when the record
  // parses and its class is "farewell", so a well-formed record with another class counts as a
  // refusal on both sides.
  EXPECT_EQ(read_persona_class(text).has_value(),
            classification && classification->class_ == "farewell")
      << text;
  const bool envelope = read_wire_envelope(text).has_value();
  // One envelope result is the reference for both validators, so a text that is a sound answer or
  // head but no envelope must be refused by both.
  EXPECT_EQ(validate_brain_completion(text, now).has_value(), envelope) << text;
  EXPECT_EQ(validate_contextual_completion(text, now, false).has_value(), envelope) << text;
  EXPECT_EQ(EncoderHead::from_json(text).has_value(), read_head_manifest(text).has_value()) << text;
}

// Each guarded reader answers as the plain JSON reader does when the keys
// it needs are missing, escaped, or stand only inside a value.
TEST(ReplyFramingTest, RequiredKeysAreLookedForAsTheReaderDecodesThem) {
  const std::string_view texts[] = {
      R"({"\u0061nswer":"да"})",
      R"({"answers":"да"})",
      R"({"reply":"answer"})",
      R"({"\u0063lass":"farewell"})",
      R"({"klass":"farewell","x":"\"class\""})",
      R"({"schemaVersion":1,"\u0074ool":{"name":"navigate","input":{"target":"history"}}})",
      R"({"tool":{"name":"navigate","input":{"schemaVersion":1,"target":"history"}}})",
      R"([1,["navigate",{"target":"history"}]])",
      R"({"schemaVersion":1,"tool":["navigate",{"target":"history"}]})",
      R"({"canon_version":"v1","labels":["a","b"],"dim":1,"coef":[1,0],"bias":[0,0]})",
      R"({"canon_version":"v1","labels":["a","b"],"dim":1,"coef":[1,0],"bia\u0073":[0,0]})",
      R"({"canon_version":"v1","labels":["a","b"],"dim":1,"coef":[1,0]})",
      R"(["v1",["a","b"],1,[1,0],[0,0]])",
  };
  // Agreement would also hold if both sides refused a text, which is why the escaped records are
  // then asserted to be accepted.
  for (const std::string_view text : texts) expect_guards_answer_as_the_readers(text);
  const LocalNow now = framing_now();
  // The escaped keys above are read.
  EXPECT_TRUE(parse_answer_with_limit(texts[0], kShortAnswerChars));
  EXPECT_TRUE(read_persona_class(texts[3]));
  EXPECT_TRUE(validate_brain_completion(texts[5], now));
  EXPECT_TRUE(EncoderHead::from_json(texts[10]));
}

// A closed record refuses a first key it does not declare, and the first
// element of its array form is its first field; the guards look at both
// as the reader does.
TEST(ReplyFramingTest, FirstKeyAndFirstElementAreLookedAtAsTheReaderReadsThem) {
  // Optional keys such as "field", "value", "threshold" or "temperature" may come before the
  // required ones, so a guard must not insist that a required key stands first. The entries at 7
  // and 8 are each two adjacent literals joined into one text. Positions matter: the assertions
  // below pair each index with its reader.
  const std::string_view read[] = {
      R"({ "answer" : "да" })",
      R"([ "да"])",
      R"({"field":null,"class":"farewell"})",
      R"({"value":null,"class":"farewell","field":null})",
      R"(["farewell",null,null])",
      R"({"tool":{"name":"navigate","input":{"target":"history"}},"schemaVersion":1})",
      R"([ 1,["navigate",["history"]]])",
      R"({"threshold":0.5,"canon_version":"v1","labels":["a","b"],"dim":1,"coef":[1,0],)"
      R"("bias":[0,0]})",
      R"({"temperature":2,"canon_version":"v1","labels":["a","b"],"dim":1,"coef":[1,0],)"
      R"("bias":[0,0]})",
      R"({"answer":"\u0434\u0430"})",
  };
  // The "\\" values decode to a single backslash, so the quote after them closes the string; a
  // scan that took that quote as escaped would lose its place. Other entries cover case ("Class"),
  // near misses ("answe", "answerx", "dims"), and a version given as "1", -1 or 1.0 instead of the
  // integer 1.
  const std::string_view refused[] = {
      R"({"x":1,"answer":"да"})",
      R"({"answerx":"да"})",
      R"({"answe":"да","answer":"да"})",
      R"({"x":"\\","answer":"да"})",
      R"({"answer":"да","x":"\\"})",
      R"({"answer)",
      R"({"answer"})",
      R"({1:"да","answer":"да"})",
      R"({})",
      R"({ })",
      R"([])",
      R"([ ])",
      R"([null])",
      R"([1])",
      R"(["да",1])",
      R"({"Class":"farewell","class":"farewell"})",
      R"([null,"farewell"])",
      R"({"schema":1,"schemaVersion":1,"tool":{"name":"navigate","input":{"target":"history"}}})",
      R"(["1",["navigate",["history"]]])",
      R"([-1,["navigate",["history"]]])",
      R"([1.0,["navigate",["history"]]])",
      R"({"dims":1,"canon_version":"v1","labels":["a","b"],"dim":1,"coef":[1,0],"bias":[0,0]})",
      R"([1,"v1",["a","b"],1,[1,0],[0,0]])",
  };
  for (const std::string_view text : read) expect_guards_answer_as_the_readers(text);
  for (const std::string_view text : refused) expect_guards_answer_as_the_readers(text);

  const LocalNow now = framing_now();
  EXPECT_TRUE(parse_answer_with_limit(read[0], kShortAnswerChars));
  EXPECT_TRUE(parse_answer_with_limit(read[1], kShortAnswerChars));
  EXPECT_TRUE(read_persona_class(read[2]));
  EXPECT_TRUE(read_persona_class(read[3]));
  EXPECT_TRUE(read_persona_class(read[4]));
  EXPECT_TRUE(validate_brain_completion(read[5], now));
  EXPECT_TRUE(validate_contextual_completion(read[6], now, false));
  EXPECT_TRUE(EncoderHead::from_json(read[7]));
  EXPECT_TRUE(EncoderHead::from_json(read[8]));
  EXPECT_TRUE(parse_answer_with_limit(read[9], kShortAnswerChars));
  // A refused text must fail for all four readers, not just for the one whose record it resembles.
  for (const std::string_view text : refused) {
    EXPECT_FALSE(parse_answer_with_limit(text, kLongAnswerChars)) << text;
    EXPECT_FALSE(read_persona_class(text)) << text;
    EXPECT_FALSE(validate_brain_completion(text, now)) << text;
    EXPECT_FALSE(EncoderHead::from_json(text)) << text;
  }
}

TEST(ReplyFramingTest, RefusesTextsThatHoldNoWholeRecord) {
  // Lone and mismatched brackets sit beside values that are valid JSON yet no record: a quoted
  // string, a number and null. A check of the first and last byte has to see that they pair up, as
  // "{]" and "[}" show.
  const std::string_view texts[] = {
      "", " \t\r\n", "{", "[", "}", "]", "{ ", " [", "{]", "[}", "\"да\"", "1", "null", "да",
  };
  const LocalNow now = framing_now();
  for (const std::string_view text : texts) {
    EXPECT_FALSE(parse_answer_with_limit(text, kLongAnswerChars)) << text;
    EXPECT_FALSE(read_persona_class(text)) << text;
    EXPECT_FALSE(validate_brain_completion(text, now)) << text;
    EXPECT_FALSE(validate_contextual_completion(text, now, true)) << text;
    EXPECT_FALSE(EncoderHead::from_json(text)) << text;
  }
  // The refusal keeps its kind.
  EXPECT_EQ(validate_brain_completion("да", now).error(), CompletionRefusal::Malformed);
  // White space alone is reported as Blank, while text that is not JSON is Malformed, so the two
  // refusals must not be merged.
  EXPECT_EQ(validate_brain_completion(" ", now).error(), CompletionRefusal::Blank);
  EXPECT_EQ(parse_answer_with_limit("да", kShortAnswerChars).error(), BrainError::Rejected);
  EXPECT_EQ(read_persona_class("да").error(), BrainError::Rejected);
  EXPECT_EQ(EncoderHead::from_json("да").error().kind, EncoderHeadError::Kind::Unreadable);
}

}  // namespace
}  // namespace kova::core
