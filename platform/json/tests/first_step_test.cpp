// The first step of a record's read, taken without the reader's throw,
// against the reader itself.
#include "kova/json/first_step.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "declared_types.h"
#include "kova/json/declare.h"

namespace kova::json {
namespace {

using namespace test_types;  // NOLINT(google-build-using-namespace)

// Note and Meta as declared_types.cpp declares them.
constexpr std::array<std::string_view, 7> kLookNoteKeys = {"title", "level", "due",   "color",
                                                           "count", "tags",  "pinned"};
constexpr std::array<std::string_view, 2> kLookMetaKeys = {"name", "owner"};
constexpr RecordLook kLookNote{.name = "Note",
                               .keys = kLookNoteKeys,
                               .open = false,
                               .array_form = true,
                               .first = FirstValue::String};
constexpr RecordLook kLookMeta{.name = "Meta",
                               .keys = kLookMetaKeys,
                               .open = true,
                               .array_form = true,
                               .first = FirstValue::Any};

template <class T>
void decode_whole(Source& source, void* out) {
  static_cast<std::optional<T>*>(out)->emplace(decode<T>(source));
}

// The record reader's own answer, without the first look from_text takes.
template <class T>
std::optional<Error> reader_refusal(std::string_view text) {
  std::optional<T> out;
  return run_text(text, &decode_whole<T>, &out);
}

// Whatever the first step answers is what the reader answers, and it
// answers where the case says the reader's first step refuses; from_text
// answers as the reader does either way.
template <class T>
void expect_reader_answer(const RecordLook& look, std::string_view text, bool refused) {
  SCOPED_TRACE(std::string(look.name) + " " + std::string(text));
  const std::optional<Error> read = reader_refusal<T>(text);
  const auto through_look = from_text<T>(text);
  ASSERT_EQ(through_look.has_value(), !read.has_value());
  if (read) {
    EXPECT_EQ(through_look.error().text(), read->text());
  }
  const std::optional<Error> first = first_step_refusal(text, look);
  EXPECT_EQ(first.has_value(), refused);
  if (!first) return;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(first->text(), read->text());
}

TEST(FirstStepRefusal, AnswersAsTheRecordReader) {
  struct Case {
    std::string_view text;
    bool note;  // refused at the first step as a Note
    bool meta;  // as a Meta
  };
  const Case cases[] = {
      {"", true, true},
      {" \n\t", true, true},
      {"42", true, true},
      {"\n  \"text\"", true, true},
      {"nul", true, true},
      {"-", true, true},
      {"x", true, true},
      {"{", true, false},
      {"{}", false, false},
      {"{1:2}", true, false},
      {R"({"zz":1})", true, false},
      {"{\n \"Title\": 1}", true, false},
      {R"({"a\"b":1})", true, false},
      {"{\"\xff\":1}", true, false},
      {R"({"\u0074itle":"x"})", false, false},
      {R"({"level":1})", false, false},
      {R"({"title":"a","level":1,"count":2})", false, false},
      {"[", true, false},
      {"[]", false, false},
      {"[,", true, false},
      {"[1]", true, false},
      {"[[]]", true, false},
      {"[{}]", true, false},
      {"\n[\n  null", true, false},
      {R"(["a")", false, false},
      {R"(["a",1,null,"green",2])", false, false},
  };
  for (const Case& c : cases) {
    expect_reader_answer<Note>(kLookNote, c.text, c.note);
    expect_reader_answer<Meta>(kLookMeta, c.text, c.meta);
  }
}

// Without an array form a record refuses any array at once; any element
// kind passes where the first value is left to the reader.
TEST(FirstStepRefusal, ArrayFormAndFirstValue) {
  RecordLook no_array = kLookMeta;
  no_array.array_form = false;
  const std::optional<Error> refused = first_step_refusal(" [1]", no_array);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->text(), "invalid type: sequence, expected struct Meta at line 1 column 1");
  RecordLook any = kLookNote;
  any.first = FirstValue::Any;
  EXPECT_FALSE(first_step_refusal("[1]", any).has_value());
  EXPECT_FALSE(first_step_refusal("[", any).has_value());
}

// A read refused at the first step answers a waiting check as any refused
// read does.
TEST(FirstStepRefusal, ARefusedReadAnswersAWaitingCheck) {
  const CanonicalCheck written;
  ASSERT_TRUE(from_text<Meta>(R"({"name":"a"})").has_value());
  EXPECT_TRUE(written.canonical());
  EXPECT_FALSE(from_text<Meta>("42").has_value());
  EXPECT_FALSE(written.canonical());
}

}  // namespace
}  // namespace kova::json
