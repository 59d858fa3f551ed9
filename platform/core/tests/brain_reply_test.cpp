/*
 * Checks the strict readers that turn a model's reply into typed records. A table fixes which
 * texts each reply form accepts, and a second test shows that a record may come as an object or as
 * an array of its fields. A third compares every reader with the general JSON reader, error texts
 * included, because the readers have a shortcut of their own for refusals. Tool inputs are read in
 * two steps, first the envelope and then its input as a particular record, and the last test
 * covers that path.
 */
#include "kova/core/brain_reply.h"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/core/persona_head.h"
#include "kova/json/api.h"

// These six types are the ones that expect_json_answer below reads through json::from_text, one
// for each reader it compares.
KOVA_JSON_EXTERN(kova::core::WireEnvelope);
KOVA_JSON_EXTERN(kova::core::AnswerReply);
KOVA_JSON_EXTERN(kova::core::ItemsReply);
KOVA_JSON_EXTERN(kova::core::ClassificationReply);
KOVA_JSON_EXTERN(kova::core::SourcedAnswer);
KOVA_JSON_EXTERN(kova::core::HeadManifest);

namespace kova::core {
namespace {

// The brackets balance and the innermost array is empty, so the text is valid JSON at any depth
// above zero, and a refusal is due to its depth or its shape.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReplyFormsTest, EachFormReadsOrRefuses) {
  // Selects the reader under test, so that one table can hold the cases of all five forms.
  enum class Form { Envelope, Answer, Items, Classification, Sourced };
  struct Case {
    std::string name;
    Form form;
    std::string text;
    bool reads;
  };
  const std::string envelope =
      R"({"schemaVersion":1,"tool":{"name":"reply","input":{"kind":"thanks"}}})";
  // The envelope and its tool add two levels around the input, so nested_arrays(126) makes 128
  // levels, the deepest that reads, and 127 makes 129. The array form counts the same way.
  // Versions must be whole numbers written without a fraction: 65535 reads, while 70000, -1 and
  // 1.0 do not, and the reader does not insist on version 1. Citations read at 0 and 255 but not
  // at 300. In array form each field needs its place, so ["farewell"] is refused although an
  // object with only "class" reads.
  const Case cases[] = {
      {"envelope", Form::Envelope, envelope, true},
      {"envelope, line break after", Form::Envelope, envelope + "\r\n \t", true},
      {"envelope, full stop after", Form::Envelope, envelope + ".", false},
      {"envelope, second object", Form::Envelope, envelope + "{}", false},
      {"envelope, code fence", Form::Envelope, "```json\n" + envelope + "\n```", false},
      {"envelope, extra key", Form::Envelope,
       R"({"schemaVersion":1,"note":"x","tool":{"name":"a","input":null}})", false},
      {"envelope, repeated key", Form::Envelope,
       R"({"schemaVersion":1,"schemaVersion":1,"tool":{"name":"a","input":null}})", false},
      {"envelope, capital key", Form::Envelope,
       R"({"SchemaVersion":1,"tool":{"name":"a","input":null}})", false},
      {"envelope, version 2", Form::Envelope, R"({"schemaVersion":2,"tool":["a",null]})", true},
      {"envelope, version 65535", Form::Envelope, R"([65535,["a",null]])", true},
      {"envelope, version 70000", Form::Envelope, R"([70000,["a",null]])", false},
      {"envelope, version 1.0", Form::Envelope, R"([1.0,["a",null]])", false},
      {"envelope, version -1", Form::Envelope, R"([-1,["a",null]])", false},
      {"envelope, version as string", Form::Envelope, R"(["1",["a",null]])", false},
      {"envelope, three elements", Form::Envelope, R"([1,["a",null],3])", false},
      {"envelope, one element", Form::Envelope, R"([1])", false},
      {"envelope as a string", Form::Envelope, R"("tool")", false},
      {"tool without input", Form::Envelope, R"({"schemaVersion":1,"tool":{"name":"clarify"}})",
       false},
      {"tool with a third key", Form::Envelope,
       R"({"schemaVersion":1,"tool":{"name":"a","input":1,"why":""}})", false},
      {"tool, null input", Form::Envelope,
       R"({"schemaVersion":1,"tool":{"name":"a","input":null}})", true},
      {"nesting of 127 levels", Form::Envelope,
       R"({"schemaVersion":1,"tool":{"name":"a","input":)" + nested_arrays(125) + "}}", true},
      {"nesting of 128 levels", Form::Envelope,
       R"({"schemaVersion":1,"tool":{"name":"a","input":)" + nested_arrays(126) + "}}", true},
      {"nesting of 129 levels", Form::Envelope,
       R"({"schemaVersion":1,"tool":{"name":"a","input":)" + nested_arrays(127) + "}}", false},
      {"nesting of 129 levels, array form", Form::Envelope,
       R"([1,["a",)" + nested_arrays(127) + "]]", false},
      {"nesting of 128 levels, array form", Form::Envelope,
       R"([1,["a",)" + nested_arrays(126) + "]]", true},
      {"deep nesting", Form::Envelope, nested_arrays(100000), false},
      {"answer", Form::Answer, R"({"answer":"да"})", true},
      {"answer as array", Form::Answer, R"(["да"])", true},
      {"answer, two-element array", Form::Answer, R"(["да","нет"])", false},
      {"answer, Answer key", Form::Answer, R"({"Answer":"да"})", false},
      {"answer as number", Form::Answer, R"({"answer":1})", false},
      {"items", Form::Items, R"({"items":["а","б"]})", true},
      {"items empty", Form::Items, R"({"items":[]})", true},
      {"items of numbers", Form::Items, R"({"items":[1]})", false},
      {"class only", Form::Classification, R"({"class":"farewell"})", true},
      {"class with nulls", Form::Classification, R"({"class":"x","field":null,"value":null})",
       true},
      {"class null", Form::Classification, R"({"class":null})", false},
      {"class as array of three", Form::Classification, R"(["style_request","mat","none"])", true},
      {"class as array of one", Form::Classification, R"(["farewell"])", false},
      {"class, extra key", Form::Classification, R"({"class":"x","tone":"y"})", false},
      {"sourced", Form::Sourced, R"({"answer":"a","citations":[0,255]})", true},
      {"sourced, no citations", Form::Sourced, R"({"answer":"a","citations":[]})", true},
      {"sourced, 300", Form::Sourced, R"({"answer":"a","citations":[300]})", false},
      {"sourced, -1", Form::Sourced, R"({"answer":"a","citations":[-1]})", false},
      {"sourced, 1.0", Form::Sourced, R"({"answer":"a","citations":[1.0]})", false},
      {"sourced, missing citations", Form::Sourced, R"({"answer":"a"})", false},
  };
  for (const Case& c : cases) {
    // The switch has no default, so a Form added without its own case would leave this false and
    // fail the cases expected to read.
    bool reads = false;
    switch (c.form) {
      case Form::Envelope:
        reads = read_wire_envelope(c.text).has_value();
        break;
      case Form::Answer:
        reads = read_answer_reply(c.text).has_value();
        break;
      case Form::Items:
        reads = read_items_reply(c.text).has_value();
        break;
      case Form::Classification:
        reads = read_classification_reply(c.text).has_value();
        break;
      case Form::Sourced:
        reads = read_sourced_answer(c.text).has_value();
        break;
    }
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

TEST(ReplyFormsTest, ArrayFormReadsLikeTheObject) {
  // The keys stand in the reverse of the array's order at both levels, which shows that objects
  // are matched by key and not by position.
  const auto object = read_wire_envelope(
      R"({"tool":{"input":{"kind":"unknown"},"name":"clarify"},"schemaVersion":1})");
  const auto array = read_wire_envelope(R"([1,["clarify",{"kind":"unknown"}]])");
  ASSERT_TRUE(object.has_value());
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(*object, *array);
  EXPECT_EQ(object->schema_version, 1);
  EXPECT_EQ(object->tool.name, "clarify");
  // The envelope keeps the input as general JSON of no particular record type, and tool_input_text
  // writes it back as text.
  EXPECT_EQ(tool_input_text(object->tool.input), R"({"kind":"unknown"})");

  const auto classification = read_classification_reply(R"({"class":"line_feedback","value":"x"})");
  ASSERT_TRUE(classification.has_value());
  // The absent "field" reads as nullopt, the same as an explicit null would.
  EXPECT_EQ(*classification,
            (ClassificationReply{.class_ = "line_feedback", .field = std::nullopt, .value = "x"}));
}

// `reader` answers `text` as the JSON reader itself reads it as T.
template <class T>
void expect_json_answer(std::expected<T, ReplyReadError> (*reader)(std::string_view),
                        std::string_view text) {
  const auto read = reader(text);
  // The general reader serves as the reference, both for the value and for the wording of the
  // error.
  auto expected = json::from_text<T>(text);
  if (!expected) {
    // If the reader accepts a text that the reference refuses, "a value" is compared with the
    // error text, and the failure message then shows what happened.
    EXPECT_EQ(read ? "a value" : read.error().text, expected.error().text());
    return;
  }
  // Has to stop here on failure, because the next line dereferences the result. It leaves only
  // this helper, so the test goes on with the next reader.
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(*read, *expected);
}

// The readers refuse most texts at their first key or element without
// running the JSON reader; what they answer must be its answer, error text
// and place included.
TEST(ReplyFormsTest, EachReaderAnswersAsTheJsonReader) {
  const std::string texts[] = {
      "", " \t\r\n", "x", "\n\n  \"text\"", "\"a\\qb\"", "42", "-", "01", "1.5e", "-0", "null",
      "nul", "true", "\"open",
      // objects
      "{", "{}", " {\n \"zz\": 1}", R"({"Answer":""})", R"({"тип":1})", R"({"a\"b":1})",
      R"({"\u0061nswer":"x"})", "{\"\xff\":1}", "{\"\x01\":1}", "{1:2}", R"({"k")", R"({"k)", "{,}",
      R"({"zz")", R"({"tool":null})", R"({"schemaVersion":1})", R"({"items":[]})",
      R"({"class":"x"})", R"({"answer":"x","citations":[]})", R"({"canon_version":"v"})",
      // arrays
      "[", "[]", "[ ]", "[,", "[1", "[1,", R"(["x")", R"(["x",[]])", "[[]", R"([["a"]])", "[{}]",
      "[null]", "[true]", "[-1]", "[1.5]", "[70000]", "[1e400]", R"(["\q"])", R"(["a)", "[-]",
      "[01]", "\n[\n  \"x\"\n]", std::string(200, '[') + std::string(200, ']'),
      // whole replies
      R"({"schemaVersion":1,"tool":{"name":"reply","input":{"kind":"thanks"}}})",
      R"([1,["clarify",{"kind":"unknown"}]])", R"({"answer":"да"})", R"({"items":["a","b"]})",
      R"([["a"]])", R"({"class":"line_feedback","field":"tone","value":"positive"})",
      R"(["x",null,null])", R"({"answer":"a","citations":[1,2]})",
      R"({"canon_version":"v1","labels":["a"],"dim":1,"coef":[0.5],"bias":[0]})"};
  // Each text goes to all six readers, so a reply that suits one of them also serves as a refusal
  // case for others.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The record type is deduced from the reader's return type and needs no naming here.
    expect_json_answer(&read_wire_envelope, text);
    expect_json_answer(&read_answer_reply, text);
    expect_json_answer(&read_items_reply, text);
    expect_json_answer(&read_classification_reply, text);
    expect_json_answer(&read_sourced_answer, text);
    expect_json_answer(&read_head_manifest, text);
  }
}

// Reads `input` (the JSON of a tool's input) as T through an envelope.
template <class T>
std::optional<T> input_as(std::string_view input) {
  // The input is pasted in as raw JSON, so the envelope reader sees it first. A refusal there and
  // a refusal by read_tool_input both come back as nullopt, so a test that expects nullopt does
  // not tell which step refused.
  const auto envelope = read_wire_envelope(R"({"schemaVersion":1,"tool":{"name":"t","input":)" +
                                           std::string(input) + "}}");
  if (!envelope) return std::nullopt;
  auto read = read_tool_input<T>(envelope->tool.input);
  if (!read) return std::nullopt;
  return *read;
}

TEST(ToolInputTest, RecordsReadByKeyOrByPosition) {
  // Unknown keys, repeated keys and values of another type are refused, not ignored. A bare string
  // does not stand for a record with one field either.
  EXPECT_EQ(input_as<ClarifyInput>(R"({"kind":"unknown"})"), ClarifyInput{"unknown"});
  EXPECT_EQ(input_as<ClarifyInput>(R"({"kind":"unknown","extra":1})"), std::nullopt);
  EXPECT_EQ(input_as<ClarifyInput>(R"({"kind":"a","kind":"b"})"), std::nullopt);
  EXPECT_EQ(input_as<ClarifyInput>(R"("unknown")"), std::nullopt);
  EXPECT_EQ(input_as<ClarifyInput>("null"), std::nullopt);
  EXPECT_EQ(input_as<ClarifyInput>("[1]"), std::nullopt);

  // By position every field must be present, with null for one that has no value. One element is
  // too few and three are too many for this record of two fields, while by key the optional "due"
  // may simply be left out.
  EXPECT_EQ(input_as<CreateTaskInput>(R"(["купить хлеб",null])"),
            (CreateTaskInput{"купить хлеб", std::nullopt}));
  EXPECT_EQ(input_as<CreateTaskInput>(R"(["купить хлеб"])"), std::nullopt);
  EXPECT_EQ(input_as<CreateTaskInput>(R"(["купить хлеб",null,null])"), std::nullopt);
  // Reading does not trim: the blanks around the title are kept for later steps to deal with.
  EXPECT_EQ(input_as<CreateTaskInput>(R"({"title":" хлеб "})"),
            (CreateTaskInput{" хлеб ", std::nullopt}));
  // The due time stays a string at this stage.
  EXPECT_EQ(input_as<CreateTaskInput>(R"({"title":"a","due":"2026-01-01 10:00"})"),
            (CreateTaskInput{"a", "2026-01-01 10:00"}));
  EXPECT_EQ(input_as<CreateTaskInput>(R"({"title":"a","due":5})"), std::nullopt);
  // Only "due" is optional, so an object without a title is refused even though the key it has is
  // valid.
  EXPECT_EQ(input_as<CreateTaskInput>(R"({"due":null})"), std::nullopt);
  // A number beyond the double range must not pass as a null due.
  EXPECT_EQ(input_as<CreateTaskInput>(R"({"title":"a","due":1e999})"), std::nullopt);

  // The same rule with three fields: the last one is optional but still needs its null in the
  // array.
  EXPECT_EQ(input_as<CreateEventInput>(R"(["a","2026-01-01 10:00",null])"),
            (CreateEventInput{"a", "2026-01-01 10:00", std::nullopt}));
  // Here the optional field comes first in the record, and reading by key leaves it empty without
  // shifting "state".
  EXPECT_EQ(input_as<CompleteTaskInput>(R"({"state":"open"})"),
            (CompleteTaskInput{std::nullopt, "open"}));
  // The same text is refused as a Note and read as a CreateNoteInput, whose second field is
  // optional.
  EXPECT_EQ(input_as<Note>(R"({"title":"t"})"), std::nullopt);
  EXPECT_EQ(input_as<CreateNoteInput>(R"({"title":"t"})"), (CreateNoteInput{"t", std::nullopt}));
  // The keys come in the opposite order to the record's fields, and each value still lands in its
  // own field.
  EXPECT_EQ(input_as<RecallInput>(R"({"query":"q","source":"memory"})"),
            (RecallInput{"memory", "q"}));
  // The record used for whole answers can be read as a tool's input as well.
  EXPECT_EQ(input_as<AnswerReply>(R"({"answer":"Какой?"})"), AnswerReply{"Какой?"});
}

}  // namespace
}  // namespace kova::core
