// The declaration engine's rules, one table per input path, over the small
// types of declared_types.h.
#include "kova/json/declare.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "declared_types.h"
#include "kova/json/api.h"
#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"
#include "value_builders.h"

namespace kova::json {

namespace depth_types {
// A record whose one field takes any value, nested as deep as the reader
// allows.
struct Deep {
  // The field's own type sets no limit on shape, so the nesting allowance is what refuses a deep
  // document in these tests.
  JsonValue value;
};
}  // namespace depth_types

template <>
struct Describe<depth_types::Deep> {
  static constexpr std::string_view name = "Deep";
  static constexpr auto fields = json::fields(req<&depth_types::Deep::value>("value"));
};

namespace {

using namespace test_types;  // NOLINT(google-build-using-namespace)

// The three inputs a declaration can be read from. They differ in what survives: text has
// positions, a value tree has sorted keys without repeats, a buffered copy has repeats and
// document order but no positions. That is why one input can have a different expected error on
// each path.
enum class Path { Text, Value, Buffered };

// "= <written text>" when the read succeeds, else the error text.
template <class T>
std::string declared_outcome(const std::expected<T, Error>& read) {
  // Error texts are compared whole, position included, so a change of wording or of the column
  // where the reader stops shows up as a failed row.
  if (!read) return read.error().text();
  return "= " + to_json(*read);
}

// Reads T from `text` along `path`: the text itself; its value tree (a
// repeated key keeps its last value); its buffered copy (document order).
template <class T>
std::string read_as(Path path, std::string_view text) {
  // The Buffered case leaves the switch and is served by the return after it, so that the function
  // ends in a return whatever the path.
  switch (path) {
    case Path::Text:
      return declared_outcome(from_text<T>(text));
    case Path::Value: {
      // The tree is parsed first, so broken JSON is reported as a fault of the test's input and
      // cannot be mistaken for a refusal by the declaration under test.
      auto value = parse_json(text);
      if (!value) return "bad test input: " + value.error().text();
      return declared_outcome(from_value<T>(*value));
    }
    case Path::Buffered:
      break;
  }
  return declared_outcome(from_buffered<T>(test_support::buffered(text)));
}

// The input is a view, which the string literals in the tables outlive. The expected text is an
// owned string because some rows join it from pieces, such as the list of keys.
struct DeclareCase {
  std::string_view input;
  std::string expected;
};

// T appears in no parameter, so callers name it. The expectation does not stop the loop, and the
// trace shows the input, so one run lists each row that fails.
template <class T>
void check(Path path, std::initializer_list<DeclareCase> cases) {
  for (const DeclareCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_as<T>(path, c.input), c.expected);
  }
}

// The field names in declaration order, as the unknown-field error lists them. It is a view, so
// rows turn it into a std::string before joining it with literals. A field added to or moved in
// Note must be changed here too.
constexpr std::string_view kNoteKeys =
    "one of `title`, `level`, `due`, `color`, `count`, `tags`, `pinned`";

// The reader looks for the key it expects next first; a declaration that
// repeats a key still reads it as its first field each time.
TEST(DeclareTextTest, ARepeatedKeyOfTheDeclarationNamesItsFirstField) {
  // Two fields share the key `n`. The value 1 goes to the first, and the second keeps 0 without
  // being reported missing. A second `n` is not passed on to the second field: it is a duplicate,
  // refused at column 10, the closing quote of the repeated key.
  check<Twin>(Path::Text, {
                              {R"({"n":1})", R"(= {"n":1,"n":0})"},
                              {R"({"n":1,"n":2})", "duplicate field `n` at line 1 column 10"},
                          });
}

// A record read from text with a nesting allowance of its own: `levels`
// counts the record's object as the first.
TEST(DeclareTextTest, ADepthAllowanceSetsTheNestingLimit) {
  // Builds the object with levels - 1 nested arrays in it: deep(3) is {"value":[[]]}. The
  // subtraction is unsigned, so levels must be at least 1.
  const auto deep = [](std::size_t levels) {
    return R"({"value":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // Gives a bare "read" on success, so the expectations need not spell out more than a hundred
  // brackets.
  const auto reads = [](const std::expected<depth_types::Deep, Error>& read) {
    return read ? std::string("read") : read.error().text();
  };
  // The limit is the first depth refused: with no allowance given, 127 levels pass and 128 do not.
  // The error stands on the bracket that opens the level too many. {"value": takes 9 columns and
  // 127 brackets follow, which gives column 136.
  EXPECT_EQ(reads(from_text<depth_types::Deep>(deep(127))), "read");
  EXPECT_EQ(reads(from_text<depth_types::Deep>(deep(128))),
            "recursion limit exceeded at line 1 column 136");
  // An allowance of 129 lets 128 levels through and refuses 129, one column later than before, at
  // 9 + 128 = 137.
  EXPECT_EQ(reads(from_text<depth_types::Deep>(deep(128), 129)), "read");
  EXPECT_EQ(reads(from_text<depth_types::Deep>(deep(129), 129)),
            "recursion limit exceeded at line 1 column 137");
  // An allowance can also lower the limit: with 3, the second array is the third level and is
  // refused at column 9 + 2 = 11.
  EXPECT_EQ(reads(from_text<depth_types::Deep>(deep(3), 3)),
            "recursion limit exceeded at line 1 column 11");
}

TEST(DeclareTextTest, Records) {
  // Columns tell when a fault is found. In {"title":"a","extra":[} the error is at column 20, the
  // closing quote of the key, so the broken value after it is not reached. In the array form the
  // length in the error is the index of the first element that cannot be left out: ["a",1] stops
  // at `due`, index 2, while ["a",1,null] passes over `color`, which has a default, and stops at
  // `count`, index 4.
  check<Note>(
      Path::Text,
      {
          {R"({"title":"a","level":1,"count":2})",
           R"(= {"title":"a","level":1,"due":null,"color":"green","count":2})"},
          {R"( {"count":2, "tags":["x"],"pinned":true,"due":null,"level":1,"title":"\u0061"} )",
           R"(= {"title":"a","level":1,"due":null,"color":"green","count":2,"tags":["x"],"pinned":true})"},
          // Missing fields: the first in declaration order, after the object.
          {R"({"due":7})", "missing field `title` at line 1 column 9"},
          {R"({"count":2,"title":"a"})", "missing field `level` at line 1 column 23"},
          // Unknown and repeated keys, before their value is read.
          {R"({"title":"a","extra":[})",
           "unknown field `extra`, expected " + std::string(kNoteKeys) + " at line 1 column 20"},
          {R"({"title":"a","title":"b"})", "duplicate field `title` at line 1 column 20"},
          {R"({"due":null,"due":1})", "duplicate field `due` at line 1 column 17"},
          // A bad value met first wins over a missing field.
          {R"({"level":65536})",
           "invalid value: integer `65536`, expected u16 at line 1 column 14"},
          {R"({"level":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
          {R"({"level":2.0})",
           "invalid type: floating point `2.0`, expected u16 at line 1 column 12"},
          {R"({"level":"2"})", R"(invalid type: string "2", expected u16 at line 1 column 12)"},
          {R"({"tags":null})", "invalid type: null, expected a sequence at line 1 column 12"},
          {R"({"pinned":null})", "invalid type: null, expected a boolean at line 1 column 14"},
          // The validated title: its code, placed after the value.
          {R"({"title":"","level":1})", "test.title.empty at line 1 column 11"},
          // Array form: optional elements are required, defaulted ones may end it.
          {R"(["a",1,null,"red",5])",
           R"(= {"title":"a","level":1,"due":null,"color":"red","count":5})"},
          {R"(["a",1,null])",
           "invalid length 4, expected struct Note with 7 elements at line 1 column 12"},
          {R"(["a",1])",
           "invalid length 2, expected struct Note with 7 elements at line 1 column 7"},
          {R"(["a",1,null,"red",5,[],false,9])", "trailing characters at line 1 column 30"},
          {R"(["a",1,null,"red",5,[],false,])", "trailing comma at line 1 column 30"},
          {R"(["",1,null,"red",5,[],false,9])", "test.title.empty at line 1 column 3"},
          {R"("x")", R"(invalid type: string "x", expected struct Note at line 1 column 3)"},
          {R"({"title":"a","level":1,"count":2} x)", "trailing characters at line 1 column 35"},
      });
  // Open: other keys are skipped, their syntax still checked.
  check<Meta>(Path::Text,
              {
                  {R"({"zzz":[1,{"q":2}],"name":"a"})", R"(= {"name":"a"})"},
                  {R"({"name":"a","zzz":[1,}})", "expected value at line 1 column 22"},
                  {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
              });
}

TEST(DeclareTextTest, StringEnums) {
  // A value is a bare name or an object with that name as its one key and null as its value. After
  // the null the reader wants the closing brace, so a second pair is refused at column 11, the end
  // of the null, before the comma is consumed. The name is checked as soon as it is read: "Red"
  // fails at its closing quote, column 5 when bare and column 6 as a key.
  check<Color>(
      Path::Text,
      {
          {R"("blue")", R"(= "blue")"},
          {R"({ "red" : null })", R"(= "red")"},
          {R"("Red")",
           "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 5"},
          {R"({"Red":null})",
           "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 6"},
          {R"({})", "expected value at line 1 column 2"},
          {R"({"red":null,"blue":null})", "expected value at line 1 column 11"},
          {R"({"red":{}})", "invalid type: map, expected unit at line 1 column 7"},
          {R"({"red":nul})", "expected ident at line 1 column 11"},
          {R"({1:null})", "key must be a string at line 1 column 2"},
          {R"(5)", "expected value at line 1 column 1"},
          {R"(["red"])", "expected value at line 1 column 1"},
          {R"({"red":null)", "EOF while parsing an object at line 1 column 11"},
      });
}

TEST(DeclareTextTest, InternallyTagged) {
  // The names a tag may have, used in the unknown-variant error. The alias `box` is listed beside
  // `rect`, although a value read through it is written back as `rect`.
  const std::string figures = "one of `none`, `circle`, `rect`, `box`";
  // The tag may stand anywhere in the object, so the other entries are held until it is known.
  // Faults of the tag itself are found while the text is read and have a position; faults of the
  // variant's own fields come from the held entries and have none. In the array form the lengths
  // leave out the tag: ["rect",1,2] is length 2, and ["none",1] is length 1 where 0 is expected.
  check<Figure>(
      Path::Text,
      {
          {R"({"kind":"rect","w":1,"h":2})", R"(= {"kind":"rect","w":1,"h":2,"label":null})"},
          {R"({"w":1,"h":2,"kind":"rect"})", R"(= {"kind":"rect","w":1,"h":2,"label":null})"},
          {R"({"kind":"box","w":1,"h":2,"label":"b"})",
           R"(= {"kind":"rect","w":1,"h":2,"label":"b"})"},
          {R"({"kind":"circle","radius":3})", R"(= {"kind":"circle","radius":3})"},
          {R"({"kind":"none","x":[1]})", R"(= {"kind":"none"})"},
          {R"(["rect",1,2,null])", R"(= {"kind":"rect","w":1,"h":2,"label":null})"},
          {R"(["none"])", R"(= {"kind":"none"})"},
          {R"(["none",1])", "invalid length 1, expected 0 elements in sequence"},
          {R"({"kind":"rect","kind":"rect"})", "duplicate field `kind` at line 1 column 21"},
          {R"({"w":1})", "missing field `kind` at line 1 column 7"},
          {R"([])", "missing field `kind` at line 1 column 2"},
          // Write-only variants are neither read nor listed.
          {R"({"kind":"old"})",
           "unknown variant `old`, expected " + figures + " at line 1 column 13"},
          {R"({"kind":0})",
           "invalid type: integer `0`, expected variant identifier at line 1 column 9"},
          {R"(5)",
           "invalid type: integer `5`, expected internally tagged enum Figure at line 1 column 1"},
          // The variant is read from the held entries: no position, buffered rules.
          {R"({"kind":"rect","w":1,"z":0})",
           "unknown field `z`, expected one of `w`, `h`, `label`"},
          {R"(["rect",1,2])",
           "invalid length 2, expected struct variant Figure::Rect with 3 elements"},
          {R"(["rect",1,2,null,5])", "invalid length 4, expected 3 elements in sequence"},
          {R"({"kind":"rect","w":1,"w":2,"h":1})", "duplicate field `w`"},
      });
  // Nested in a record read from text, the variant's error is placed where
  // the enclosing reader stands.
  check<Holder>(Path::Text, {
                                {R"({"shape":{"kind":"rect","w":1},"color":"blue"})",
                                 "missing field `h` at line 1 column 30"},
                                {R"({"shape":{"kind":"none"}})",
                                 R"(= {"shape":{"kind":"none"},"color":"red"})"},
                            });
}

// A codec's own check deep inside (a list in a record in a variant, in a
// list of a record) is placed where the reader stood when it refused; an
// error of an internally tagged value, read from its held entries, where the
// enclosing reader stands.
TEST(DeclareTextTest, NestedRefusalsKeepTheirPlace) {
  // The duplicate mark is refused at column 40, on the second 1 itself, before the list closes.
  // The negative point is refused at column 28, the closing brace of `at`, because its shape has
  // to be read whole before it can be converted and checked.
  check<Sketch>(Path::Text, {
                                {R"({"plot":{"at":{"x":1,"y":2},"flags":[true,false]}})",
                                 R"(= {"plot":{"at":{"x":1,"y":2},"flags":[true,false]}})"},
                                {R"({"plot":{"at":{"x":1,"y":2},"marks":[1,1]}})",
                                 "test.marks.duplicate at line 1 column 40"},
                                {R"({"plot":{"at":{"pos":[1,-2]},"flags":[true,true]}})",
                                 "test.point.negative at line 1 column 28"},
                            });
  // The same sketch sits 21 columns further right here, after {"sketches":["blank", so its
  // duplicate mark moves from column 40 to 61. In the input with line breaks, columns start again
  // on each line, and the fourth mark is refused at column 22, before it is read. In the last row
  // the bad "2" ends at column 57, but the error takes column 58, the closing brace of the frame.
  check<Board>(
      Path::Text,
      {
          {R"({"sketches":["blank",{"plot":{"at":{"x":1,"y":2},"flags":[true,true]}}]})",
           R"(= {"sketches":["blank",{"plot":{"at":{"x":1,"y":2},"flags":[true,true]}}]})"},
          {R"({"sketches":["blank",{"plot":{"at":{"x":1,"y":2},"marks":[1,1]}}]})",
           "test.marks.duplicate at line 1 column 61"},
          {R"({"sketches":["blank",{"plot":{"at":{"x":1,"y":2},"flags":[true]}}]})",
           "invalid length 1, expected an array of length 2 at line 1 column 63"},
          {"{\n \"sketches\": [\n  {\"plot\": {\"at\": {\"x\": 1, \"y\": 2},\n"
           "   \"marks\": [1, 2, 3, 4]}}]}",
           "test.marks.too_many at line 4 column 22"},
          {R"({"frame":{"kind":"rect","w":1}})", "missing field `h` at line 1 column 30"},
          {R"({"sketches":["blank"],"frame":{"kind":"box","w":1,"h":"2"}})",
           R"(invalid type: string "2", expected u32 at line 1 column 58)"},
      });
}

// Entry points tidy up after refused reads now and then (under the address
// sanitizer, the frames the refusals unwound): a long run of refusals along
// every path, far past that period, gives each its own error, and the reads
// that pass between them come out whole.
TEST(DeclareTextTest, LongRunsOfRefusalsKeepErrorsAndLaterReads) {
  // Fails deep inside: a list in a record in a variant in a list, so each refusal has several
  // levels of reading to leave.
  constexpr std::string_view kRefused =
      R"({"sketches":["blank",{"plot":{"at":{"x":1,"y":2},"marks":[1,1]}}]})";
  // Already in the exact form the writer produces, so the expected outcome is "= " followed by the
  // input itself.
  constexpr std::string_view kRead =
      R"({"sketches":["blank",{"plot":{"at":{"x":1,"y":2},"flags":[true,true]}}]})";
  // The text of the first refusal is checked against a literal before the loop compares later ones
  // with it. Otherwise a wrong but constant error would pass in all the rounds.
  const std::string refused_text = read_as<Board>(Path::Text, kRefused);
  ASSERT_EQ(refused_text, "test.marks.duplicate at line 1 column 61");
  // 300 rounds over three paths make 900 refusals in this loop.
  for (int round = 0; round < 300; ++round) {
    for (const Path path : {Path::Text, Path::Value, Path::Buffered}) {
      SCOPED_TRACE(round);
      const std::string refused = read_as<Board>(path, kRefused);
      // The text path alone has a position to add; the value tree and the buffered copy give the
      // bare code.
      EXPECT_EQ(refused, path == Path::Text ? refused_text : "test.marks.duplicate");
      // A good read follows in rounds 0, 7, 14 and so on to 294, 43 rounds in all. It comes right
      // after a refusal on the same path, so anything the refusal left behind would show in its
      // result.
      if (round % 7 == 0) {
        EXPECT_EQ(read_as<Board>(path, kRead), "= " + std::string(kRead));
      }
    }
  }
}

TEST(DeclareTextTest, AdjacentlyAndExternallyTagged) {
  // Tag and payload may come in either order. A payload met before its tag is held and read once
  // the tag is known, so its errors take the place of the tag: in
  // {"payload":{"x":1},"kind":"move"} the missing `y` is reported at column 32, the closing quote
  // of "move". A unit variant may leave the payload out or give null, while `move` must have one.
  // In the array form both elements are required.
  check<Action>(
      Path::Text,
      {
          {R"({"kind":"move","payload":{"x":1,"y":-2}})",
           R"(= {"kind":"move","payload":{"x":1,"y":-2}})"},
          {R"({"payload":{"x":1,"y":2},"kind":"move"})",
           R"(= {"kind":"move","payload":{"x":1,"y":2}})"},
          {R"({"kind":{"draw":null},"payload":{"radius":1}})",
           R"(= {"kind":"draw","payload":{"radius":1}})"},
          {R"({"kind":"stop"})", R"(= {"kind":"stop"})"},
          {R"({"kind":"stop","payload":null})", R"(= {"kind":"stop"})"},
          {R"({"kind":"stop","payload":1})",
           "invalid type: integer `1`, expected unit variant Action::Stop at line 1 column 26"},
          {R"({"kind":"move"})", "missing field `payload` at line 1 column 15"},
          {R"({})", "missing field `kind` at line 1 column 2"},
          {R"({"payload":1})", "missing field `kind` at line 1 column 13"},
          {R"({"kind":"stop","extra":1})",
           R"(invalid value: string "extra", expected "kind" or "payload" at line 1 column 22)"},
          {R"({"kind":"move","payload":{"x":1,"y":2},"kind":"move"})",
           "duplicate field `kind` at line 1 column 45"},
          {R"({"payload":1,"payload":2})", "duplicate field `payload` at line 1 column 22"},
          {R"({"kind":5})", "expected value at line 1 column 9"},
          {R"({"kind":"jump"})",
           "unknown variant `jump`, expected one of `stop`, `draw`, `move` at line 1 column 14"},
          {R"({"payload":{"x":1},"kind":"move"})", "missing field `y` at line 1 column 32"},
          {R"(["move",{"x":1,"y":2}])", R"(= {"kind":"move","payload":{"x":1,"y":2}})"},
          {R"(["move"])",
           "invalid length 1, expected adjacently tagged enum Action at line 1 column 8"},
          {R"([])", "invalid length 0, expected adjacently tagged enum Action at line 1 column 2"},
          {R"(["move",{"x":1,"y":2},3])", "trailing characters at line 1 column 23"},
          {R"(true)",
           "invalid type: boolean `true`, expected adjacently tagged enum Action at line 1 column "
           "4"},
      });
  // The keys for tag and payload belong to the declaration: here they are `status` and `id`, and
  // `payload` is an unknown key. The error for such a key names the declared pair.
  check<Status>(
      Path::Text,
      {
          {R"({"id":7,"status":"done"})", R"(= {"status":"done","id":7})"},
          {R"({"status":"done","payload":7})",
           R"(invalid value: string "payload", expected "status" or "id" at line 1 column 26)"},
      });
  // A unit variant is a bare name; a variant with data is an object whose one key is the name. A
  // bare "say" names a known variant in the wrong form, so the error is about its kind and not
  // about its name. {"go":[1,2]} is refused at column 6, before the bracket: this variant's fields
  // cannot be given as an array.
  check<Command>(
      Path::Text,
      {
          {R"("halt")", R"(= "halt")"},
          {R"({"say":"hi"})", R"(= {"say":"hi"})"},
          {R"({"go":{"x":1,"y":2}})", R"(= {"go":{"x":1,"y":2}})"},
          {R"({"go":[1,2]})",
           "invalid type: sequence, expected struct variant Command::Go at line 1 column 6"},
          {R"("say")", "invalid type: unit variant, expected newtype variant at line 1 column 5"},
          {R"({"say":"hi","go":1})", "expected value at line 1 column 11"},
      });
}

TEST(DeclareTextTest, SpecialShapes) {
  // The place of an error shows how far each shape was read. Four marks are refused at column 35,
  // the comma before the fourth, so the 4 is not read; with "a" as the second mark the type error
  // comes first, since the count has not been reached. When both shapes of `at` fail, the error is
  // at column 13, the closing brace of `at`, and not at the key `x`, because the value was taken
  // whole first. A third flag is refused at its first letter, column 41.
  check<Plot>(
      Path::Text,
      {
          {R"({"at":{"x":1,"y":2},"flags":[true,false]})",
           R"(= {"at":{"x":1,"y":2},"flags":[true,false]})"},
          // The legacy shape, converted; a repeated key keeps its last value.
          {R"({"at":{"pos":[1,2]},"marks":[3,1],"flags":[false,true]})",
           R"(= {"at":{"x":1,"y":2},"marks":[3,1],"flags":[false,true]})"},
          {R"({"at":{"x":1,"x":5,"y":2},"flags":[true,true]})",
           R"(= {"at":{"x":5,"y":2},"flags":[true,true]})"},
          {R"({"at":{"pos":[1,-2]},"flags":[true,true]})",
           "test.point.negative at line 1 column 20"},
          // Both shapes refused: the legacy error (Legacy is closed).
          {R"({"at":{"x":1},"flags":[true,true]})",
           "unknown field `x`, expected `pos` at line 1 column 13"},
          // Bounded list: counted while reading, refused at the fourth element.
          {R"({"at":{"x":1,"y":2},"marks":[1,2,3,4]})", "test.marks.too_many at line 1 column 35"},
          {R"({"at":{"x":1,"y":2},"marks":[1,"a",3,4,5]})",
           R"(invalid type: string "a", expected u8 at line 1 column 34)"},
          {R"({"at":{"x":1,"y":2},"marks":[1,1]})", "test.marks.duplicate at line 1 column 32"},
          {R"({"at":{"x":1,"y":2},"marks":[]})", "test.marks.empty at line 1 column 30"},
          {R"({"at":{"x":1,"y":2},"marks":{}})",
           "invalid type: map, expected a bounded list of marks at line 1 column 28"},
          // Fixed arrays.
          {R"({"at":{"x":1,"y":2},"flags":[true]})",
           "invalid length 1, expected an array of length 2 at line 1 column 34"},
          {R"({"at":{"x":1,"y":2},"flags":[true,false,true]})",
           "trailing characters at line 1 column 41"},
          {R"({"at":{"x":1,"y":2},"flags":true})",
           "invalid type: boolean `true`, expected an array of length 2 at line 1 column 32"},
      });
}

TEST(DeclareValueTest, Rules) {
  // No row has a position, since a value tree does not keep one.
  const Path v = Path::Value;
  // Fields are met in key order, not in the order of the document: with both `level` and `count`
  // bad, the error is about "y", the value of `count`. The length of an array is known, so one
  // element too many is reported as the full length 8, where the text reader speaks of trailing
  // characters.
  check<Note>(v, {
                     // Sorted keys: a repeat keeps its last value; the smallest bad key wins.
                     {R"({"title":"a","title":"b","level":1,"count":2})",
                      R"(= {"title":"b","level":1,"due":null,"color":"green","count":2})"},
                     {R"({"zzz":1,"aaa":2,"title":"a"})",
                      "unknown field `aaa`, expected " + std::string(kNoteKeys)},
                     {R"({"title":"a","level":"x","count":"y"})",
                      R"(invalid type: string "y", expected u32)"},
                     {R"({"count":2})", "missing field `title`"},
                     {R"(["a",1,null])", "invalid length 4, expected struct Note with 7 elements"},
                     {R"(["a",1,null,"red",5,[],false,9])",
                      "invalid length 8, expected fewer elements in array"},
                     {R"({"title":"","level":1,"count":2})", "test.title.empty"},
                 });
  // The size of the map is known here, so an empty object and one with two keys get the same
  // error, and neither name is looked at. With one key the name is checked before its value:
  // {"Red":{}} is an unknown variant, {"red":{}} a bad unit.
  check<Color>(
      v, {
             {R"({"red":null})", R"(= "red")"},
             {R"({})", "invalid value: map, expected map with a single key"},
             {R"({"red":null,"blue":null})", "invalid value: map, expected map with a single key"},
             {R"({"red":{}})", "invalid type: map, expected unit"},
             {R"({"Red":{}})", "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
             {R"(5)", "invalid type: integer `5`, expected string or map"},
             {R"(["red"])", "invalid type: sequence, expected string or map"},
         });
  // The wording of the length error shows the copy: it says "in sequence", as buffered reads do,
  // where an array read from the tree itself says "fewer elements in array".
  check<Figure>(
      v, {
             {R"({"w":1,"h":2,"kind":"rect"})", R"(= {"kind":"rect","w":1,"h":2,"label":null})"},
             {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
             // The variant's record is read from a buffered copy.
             {R"(["rect",1,2,null,5])", "invalid length 4, expected 3 elements in sequence"},
         });
  // An empty object does not pass for the unit in the tag's object form here, unlike in a buffered
  // read of the same input.
  check<Action>(
      v, {
             {R"({"payload":{"x":1,"y":2},"kind":"move"})",
              R"(= {"kind":"move","payload":{"x":1,"y":2}})"},
             {R"({"kind":{"stop":{}}})", "invalid type: map, expected unit"},
             {R"({"kind":5})", "invalid type: integer `5`, expected string or map"},
             {R"(["move",{"x":1,"y":2},3])", "invalid length 3, expected fewer elements in array"},
         });
  // From text, the same marks [1,"a",3,4,5] fail on the "a". Here the list is known to have five
  // elements, so the bound is checked first and the "a" is not looked at.
  check<Plot>(v, {
                     {R"({"at":{"pos":[1,2]},"flags":[true,true]})",
                      R"(= {"at":{"x":1,"y":2},"flags":[true,true]})"},
                     // The count is known: refused before any element.
                     {R"({"at":{"x":1,"y":2},"marks":[1,"a",3,4,5]})", "test.marks.too_many"},
                     {R"({"at":{"x":1,"y":2},"flags":[true,false,true]})",
                      "invalid length 3, expected fewer elements in array"},
                 });
}

TEST(DeclareBufferedTest, Rules) {
  const Path b = Path::Buffered;
  // Both entries of a repeated key survive in the copy, so {"title":"a","title":"b"} is refused,
  // where a value tree would keep "b". Document order survives too: `zzz` is named although `aaa`
  // sorts before it.
  check<Note>(
      b, {
             {R"({"title":"a","title":"b"})", "duplicate field `title`"},
             {R"({"zzz":1,"aaa":2})", "unknown field `zzz`, expected " + std::string(kNoteKeys)},
             {R"(["a",1,null])", "invalid length 4, expected struct Note with 7 elements"},
             {R"(["a",1,null,"red",5,[],false,9])",
              "invalid length 8, expected 7 elements in sequence"},
         });
  // An empty object passes for a unit here, but one with an entry does not. The name is still
  // checked first: {"Red":5} fails on the name and not on the 5.
  check<Color>(
      b, {
             {R"({"red":{}})", R"(= "red")"},
             {R"({"red":{"a":1}})", "invalid type: map, expected unit"},
             {R"({"Red":5})", "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
             {R"({})", "invalid value: map, expected map with a single key"},
         });
  // Indexes run none 0, circle 1, rect 2. The alias `box` adds no index and the write-only `old`
  // has none, so 3 is out of range. A negative integer is refused by its type, not by the range.
  check<Figure>(
      b, {
             // Integer tags count the readable variants.
             {R"({"kind":2,"w":1,"h":2})", R"(= {"kind":"rect","w":1,"h":2,"label":null})"},
             {R"({"kind":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
             {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
             {R"({"kind":"rect","kind":"rect"})", "duplicate field `kind`"},
         });
  // The tag follows the same unit rule as a bare enumeration: {"stop":{}} names `stop` in a
  // buffered read.
  check<Action>(
      b, {
             {R"({"kind":{"stop":{}}})", R"(= {"kind":"stop"})"},
             {R"(["move",{"x":1,"y":2},3])", "invalid length 3, expected 2 elements in sequence"},
         });
  // A buffered list has a known length, so the bound on marks is checked before the elements, as
  // it is for a value tree. The extra flag is counted as well, with the wording for sequences.
  check<Plot>(b, {
                     {R"({"at":{"x":1,"y":2},"marks":[1,"a",3,4,5]})", "test.marks.too_many"},
                     {R"({"at":{"x":1,"y":2},"flags":[true,false,true]})",
                      "invalid length 3, expected 2 elements in sequence"},
                 });
}

// Tags by name and object forms only, and a bare-name enumeration field,
// along every path.
TEST(DeclareRulesTest, NamesAndObjectsOnly) {
  for (const Path path : {Path::Text, Path::Value, Path::Buffered}) {
    // The paths share their expected errors up to the position, which the text path adds.
    const bool text = path == Path::Text;
    // The number in a failure's trace follows the order of the enumeration: 0 is text, 1 the value
    // tree, 2 the buffered copy.
    SCOPED_TRACE(static_cast<int>(path));
    // Figure, also internally tagged, accepts the array form, and integer tags when buffered; this
    // type refuses both on all three paths. The tag may still come after the other fields. From
    // text the array is refused at column 0, before its bracket is consumed.
    check<Tidy>(path, {
                          {R"({"radius":2,"kind":"circle"})", R"(= {"kind":"circle","radius":2})"},
                          {R"(["circle",2])",
                           std::string("invalid type: sequence, expected internally tagged enum "
                                       "Tidy") +
                               (text ? " at line 1 column 0" : "")},
                          {R"({"kind":1,"radius":2})",
                           std::string("invalid type: integer `1`, expected variant identifier") +
                               (text ? " at line 1 column 9" : "")},
                      });
    // Color read by itself accepts {"blue":null}, but as this record's field it must be a bare
    // name, so the object form is refused before its brace, at column 9. The adjacently tagged
    // `box` is as strict: neither an array nor a tag in object form is read.
    check<Swatch>(
        path, {
                  {R"({"color":"blue","box":{"kind":"circle","value":{"radius":1}}})",
                   R"(= {"color":"blue","box":{"kind":"circle","value":{"radius":1}}})"},
                  {R"({"color":{"blue":null},"box":{"kind":"none"}})",
                   std::string("invalid type: map, expected enum Color") +
                       (text ? " at line 1 column 9" : "")},
                  {R"({"color":"pink","box":{"kind":"none"}})",
                   std::string("unknown variant `pink`, expected one of `red`, `green`, `blue`") +
                       (text ? " at line 1 column 15" : "")},
                  {R"({"color":"red","box":["none"]})",
                   std::string("invalid type: sequence, expected adjacently tagged enum Boxed") +
                       (text ? " at line 1 column 21" : "")},
                  {R"({"color":"red","box":{"kind":{"none":null}}})",
                   std::string("invalid type: map, expected variant identifier") +
                       (text ? " at line 1 column 29" : "")},
              });
  }
}

// A keys-first record reports a fault of its shape (an unknown or repeated
// key, a missing field, the array's length) before a fault of a value, and
// its values' faults in declaration order.
TEST(DeclareRulesTest, KeysFirst) {
  // These rows hold for both paths because none depends on a repeated key or on the wording for an
  // array that is too long; those cases differ and follow below.
  for (const Path path : {Path::Value, Path::Buffered}) {
    SCOPED_TRACE(static_cast<int>(path));
    // `a` wants a string, so {"a":1} has two faults, and the missing `b` is the one reported. With
    // {"b":"s","a":1} both values are bad and `a` is reported, though `b` comes first in the
    // document. `c` has a default and may be left out in either form.
    check<Pair>(path, {
                          {R"({"b":2,"a":"x"})", R"(= {"a":"x","b":2,"c":false})"},
                          {R"(["x",2])", R"(= {"a":"x","b":2,"c":false})"},
                          {R"({"a":1,"x":2})", "unknown field `x`, expected one of `a`, `b`, `c`"},
                          {R"({"a":1})", "missing field `b`"},
                          {R"({"b":"s","a":1})", "invalid type: integer `1`, expected a string"},
                          {R"([1])", "invalid length 1, expected struct Pair with 3 elements"},
                      });
  }
  // A value tree has already dropped the repeat, so the duplicate can be seen in the buffered copy
  // but not there. In the array, the wrong length wins over the bad first element.
  check<Pair>(Path::Buffered,
              {
                  {R"({"a":1,"a":2,"b":1})", "duplicate field `a`"},
                  {R"([1,"s",true,4])", "invalid length 4, expected 3 elements in sequence"},
              });
  check<Pair>(Path::Value,
              {{R"([1,"s",true,4])", "invalid length 4, expected fewer elements in array"}});
  // An unknown key is refused as it is met, at column 16, ahead of the bad `a` that came before
  // it. Value faults wait until the record has been read, so they stand at its closing brace or
  // bracket, columns 13 and 5, and the space after it is not counted.
  check<Pair>(
      Path::Text,
      {{R"({"a":1,"b":2,"x":3})",
        "unknown field `x`, expected one of `a`, `b`, `c` at line 1 column 16"},
       // A held value's error takes the place where the text reader stands.
       {R"({"a":1,"b":2} )", "invalid type: integer `1`, expected a string at line 1 column 13"},
       {R"([1,2] )", "invalid type: integer `1`, expected a string at line 1 column 5"}});
}

// A read from another entry point inside a text read gives its errors no
// position of the outer text; the refusal made of one gets the outer
// reader's place once, however deep it is raised.
TEST(DeclareTextTest, AnInnerEntryPointsErrorsHaveNoOuterPosition) {
  // The inner error reads "missing field `y`" with no place of its own, and the outer read adds
  // one: column 13, the closing brace of the inner object. The array row does the same one level
  // deeper, at column 18. A second position in the text would mean that the place was added twice.
  check<Relay>(Path::Text,
               {
                   {R"({"at":{"x":1,"y":2}})", R"(= {"at":{"x":1,"y":2}})"},
                   {R"({"at":{"x":1}})", "relayed: missing field `y` at line 1 column 13"},
                   {R"( [ {"y":"a","x":1} ])",
                    R"(relayed: invalid type: string "a", expected i64 at line 1 column 18)"},
               });
  // With a value tree outside as well, no reader has a place to add.
  check<Relay>(Path::Value, {{R"({"at":{"x":1}})", "relayed: missing field `y`"}});
}

TEST(DeclareBufferedTest, KeysThatJsonCannotGive) {
  using BV = BufferedValue;
  // Builds a record whose first two keys are integers, which pick fields by declaration index: 0
  // is `title` and 1 is `level`. The key under test holds 2, so a row succeeds when that key leads
  // to `count`.
  const auto note = [](BV key) {
    return BV::mapping({{BV::unsigned_value(0), BV::string_value("a")},
                        {BV::unsigned_value(1), BV::unsigned_value(1)},
                        {std::move(key), BV::unsigned_value(2)}});
  };
  struct KeyCase {
    BufferedValue key;
    std::string expected;
  };
  // `count` is the fifth field, so index 4 reaches it and 9 lies outside 0 to 6. A key of bytes is
  // matched against the names like a string. The byte FF is not valid UTF-8, so the error shows
  // the replacement character, EF BF BD, in its place.
  const KeyCase cases[] = {
      {BV::unsigned_value(4), R"(= {"title":"a","level":1,"due":null,"color":"green","count":2})"},
      {BV::unsigned_value(9), "invalid value: integer `9`, expected field index 0 <= i < 7"},
      {BV::boolean_value(true), "invalid type: boolean `true`, expected field identifier"},
      {test_support::of_kind(BV::Kind::Bytes, "count"),
       R"(= {"title":"a","level":1,"due":null,"color":"green","count":2})"},
      {test_support::of_kind(BV::Kind::Bytes, "c\xFF"),
       "unknown field `c\xEF\xBF\xBD`, expected " + std::string(kNoteKeys)},
  };
  // The case is const, so the builder gets a copy of the key and the table stays whole.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(declared_outcome(from_buffered<Note>(note(c.key))), c.expected);
  }
  // A value tree buffered keeps its sorted order.
  auto sorted = parse_json(R"({"zzz":1,"aaa":2})");
  // Stops the test here if the input did not parse, since the next line dereferences the result.
  ASSERT_TRUE(sorted);
  // The same text buffered directly would name `zzz`, its first key; going through the tree puts
  // `aaa` first.
  EXPECT_EQ(declared_outcome(from_buffered<Note>(BufferedValue::from_json_value(*sorted))),
            "unknown field `aaa`, expected " + std::string(kNoteKeys));
}

TEST(DeclareWriteTest, RoundTripsExactly) {
  // Sets each field to something other than its default, so that none is left out of the written
  // text. The title has Cyrillic letters and quotes: the letters are written as they are and the
  // quotes escaped.
  const Note note{*Title::try_new("Купить \"хлеб\""), 3, 9, Color::Blue, 4, {"a", "b"}, true};
  const std::string written = to_json(note);
  EXPECT_EQ(
      written,
      R"({"title":"Купить \"хлеб\"","level":3,"due":9,"color":"blue","count":4,"tags":["a","b"],"pinned":true})");
  // Comparing the result with a plain value also fails when the read was refused, so no separate
  // check for success is needed.
  EXPECT_EQ(from_text<Note>(written), note);
  // The opposite case: an empty list of tags and a false `pinned` are left out, while a missing
  // `due` is written as null and a zero `count` as 0. Reading the shorter text must bring the
  // left-out fields back to the same values.
  const Note bare{*Title::try_new("t"), 0, std::nullopt, Color::Red, 0, {}, false};
  EXPECT_EQ(to_json(bare), R"({"title":"t","level":0,"due":null,"color":"red","count":0})");
  EXPECT_EQ(from_text<Note>(to_json(bare)), bare);

  // An absent `owner` is left out altogether, unlike the `due` of a note: whether an empty
  // optional is written as null is a choice of each declaration.
  EXPECT_EQ(to_json(Meta{"m", std::nullopt}), R"({"name":"m"})");
  EXPECT_EQ(to_json(Figure{Rect{1, 2, "x"}}), R"({"kind":"rect","w":1,"h":2,"label":"x"})");
  EXPECT_EQ(to_json(Figure{Circle{5}}), R"({"kind":"circle","radius":5})");
  // A write-only variant is written by its tag.
  EXPECT_EQ(to_json(Figure{decltype(Figure::v)(std::in_place_index<3>)}), R"({"kind":"old"})");
  // A unit variant is written with its tag and no payload key, although a null payload is accepted
  // on reading.
  EXPECT_EQ(to_json(Action{Nothing{}}), R"({"kind":"stop"})");
  EXPECT_EQ(to_json(Status{std::uint64_t{4}}), R"({"status":"done","id":4})");
  EXPECT_EQ(to_json(Command{std::string("hi")}), R"({"say":"hi"})");
  EXPECT_EQ(to_json(Plot{{1, -2}, {7}, {true, false}}),
            R"({"at":{"x":1,"y":-2},"marks":[7],"flags":[true,false]})");

  // The write-only variant is not in this list: its tag `old` is refused on reading, so it has no
  // round trip. Alternatives 0 to 2 are the readable ones.
  const Figure figures[] = {Figure{decltype(Figure::v)(std::in_place_index<0>)}, Figure{Circle{5}},
                            Figure{Rect{1, 2, std::nullopt}}};
  // Each text is read both directly and through a buffered copy, because the variant's fields are
  // held and read again in this tagging; both ways must give the value that was written.
  for (const Figure& figure : figures) {
    const std::string text = to_json(figure);
    SCOPED_TRACE(text);
    EXPECT_EQ(from_text<Figure>(text), figure);
    EXPECT_EQ(from_buffered<Figure>(test_support::buffered(text)), figure);
  }
  // One value for each kind of payload: none, a record shared with Figure, and a struct with a
  // negative number.
  const Action actions[] = {Action{Nothing{}}, Action{Circle{1}}, Action{Move{-1, 2}}};
  for (const Action& action : actions) {
    const std::string text = to_json(action);
    SCOPED_TRACE(text);
    EXPECT_EQ(from_text<Action>(text), action);
    // In the tree `kind` sorts before `payload`, which is also the written order, so this row
    // covers the tree path with the tag met first.
    EXPECT_EQ(from_value<Action>(*parse_json(text)), action);
  }
}

}  // namespace
}  // namespace kova::json
