/*
 * Checks a note's way through the editor: fill stores typed values in a Draft by field name, and
 * request turns the Draft into a creation or an update intent. Two further tests cover the reply
 * shown after a deletion and the copying of title and body out of a projection. Cases sit in
 * tables, and each editor case starts from a fresh Draft, so no result depends on an earlier one.
 */
#include "kova/notes/presentation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "kova/base/unicode.h"
#include "kova/notes/value.h"
#include "kova/notes/testing/values.h"

namespace kova::notes {
namespace presentation_test {

using namespace kova::notes::testing;
using presentation::Mark;
using presentation::Outcome;
using presentation::Reply;

// A field matches only as the exact prefix, a dot and the draft's id in canonical form. The
// refused cases mostly change one thing at a time: letter case, id, separator, a trailing space,
// the hyphens or the prefix.
TEST(NoteEditor, FillsOnlyItsOwnFields) {
  const c::Uuid draft_id = id(0xAB);
  const std::string canonical = draft_id.to_string();
  std::string upper = canonical;
  // The cast matters because std::toupper is undefined for a negative char. The upper-case cases
  // also need an id with at least one hex letter; with digits alone the name would equal the
  // canonical one.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string unhyphenated = canonical;
  std::erase(unhyphenated, '-');
  const struct {
    std::string field;
    bool filled;
    const char* title;
    const char* body;
  } cases[] = {
      {"note.title." + canonical, true, "v", "old body"},
      {"note.body." + canonical, true, "old title", "v"},
      {"note.title." + upper, false, "old title", "old body"},
      {"note.body." + upper, false, "old title", "old body"},
      {"note.title." + id(0xAC).to_string(), false, "old title", "old body"},
      {"note.title" + canonical, false, "old title", "old body"},
      {"note.title:" + canonical, false, "old title", "old body"},
      {"note.title." + canonical + " ", false, "old title", "old body"},
      {"note.title." + unhyphenated, false, "old title", "old body"},
      {"note.title.", false, "old title", "old body"},
      {"task.title." + canonical, false, "old title", "old body"},
      {"list.name." + canonical, false, "old title", "old body"},
      {"", false, "old title", "old body"},
  };
  for (const auto& test : cases) {
    // The old values make an unwanted write visible: a refused fill must leave both, and an
    // accepted one must change only its own.
    presentation::draft::Draft draft{.id = draft_id, .title = "old title", .body = "old body"};
    EXPECT_EQ(draft.fill(test.field, "v"), test.filled) << test.field;
    EXPECT_EQ(draft.title, test.title) << test.field;
    EXPECT_EQ(draft.body, test.body) << test.field;
    EXPECT_EQ(draft.id, draft_id) << test.field;
  }
}

// The title limit of 300 applies after trimming, so 300 letters with a space on each side pass and
// 301 letters fail. The body may hold 65536 letters but not 65537. It must contain something
// besides whitespace, yet its leading newlines are kept.
TEST(NoteEditor, MakesACreationOrAnUpdateAtTheStoredVersionFromCheckedText) {
  const std::string title300(300, 'a');
  const struct {
    std::string title;
    std::string body;
    bool made;
  } cases[] = {
      {"  Покупки \n", "хлеб", true},
      {title300, "хлеб", true},
      {" " + title300 + " ", "хлеб", true},
      {title300 + "a", "хлеб", false},
      {" \t", "хлеб", false},
      {"Покупки", "  \n ", false},
      {"Покупки", "", false},
      {"Покупки", "\n\nхлеб", true},
      {"Покупки", std::string(65536, 'b'), true},
      {"Покупки", std::string(65537, 'b'), false},
  };
  for (const auto& test : cases) {
    // The strings are cut to 20 bytes because a body can run to 65537 characters and would flood a
    // failure message.
    SCOPED_TRACE(test.title.substr(0, 20) + "|" + test.body.substr(0, 20));
    presentation::draft::Draft draft{.id = id(0xAB), .title = test.title, .body = test.body};
    const auto made = draft.request(id(0x01));
    ASSERT_EQ(made.has_value(), test.made);
    if (!made) continue;
    // With no stored note in the draft, the request must be a creation; std::get throws if it is
    // anything else.
    const auto& create = std::get<km::CreateNoteIntent>(made->v);
    EXPECT_EQ(create.intent_id, id(0x01));
    EXPECT_EQ(create.title.str(), std::string(base::unicode::trim(test.title)));
    EXPECT_EQ(create.body.str(), test.body);  // as typed
  }

  // A stored note: an update of that note, expecting its version.
  km::NoteProjection stored = note(3, at(0), at(10));
  presentation::draft::Draft edit{
      .id = id(0xAB), .title = "Покупки ", .body = "хлеб, молоко", .note = stored};
  const auto update = std::get<km::UpdateNoteIntent>(edit.request(id(0x02))->v);
  EXPECT_EQ(update.note_id, stored.note_id);
  EXPECT_EQ(update.expected_version, 3U);
  // Trimming applies to updates as well: the draft's title ended with a space.
  EXPECT_EQ(update.title.str(), "Покупки");
  EXPECT_EQ(update.body.str(), "хлеб, молоко");
}

// Only a confirmed success carries a receipt. Pending gets the same reply as Undetermined, so the
// user is not told that the note is gone, or still there, before this is known.
TEST(NoteOutcome, RepliesAfterDeleting) {
  const char* kUncertain = "Исход пока неясен. Нужно проверить сохранённую запись.";
  const presentation::Receipt removed{
      .tone = presentation::Tone::Removed, .operation = "Заметка удалена", .title = "Покупки"};
  const struct {
    Outcome outcome;
    Reply expected;
  } cases[] = {
      {Outcome::Succeeded, {"Удалил.", Mark::Done, removed}},
      {Outcome::Failed, {"Не удалил.", Mark::Failed, {}}},
      {Outcome::Undetermined, {kUncertain, Mark::Uncertain, {}}},
      {Outcome::Pending, {kUncertain, Mark::Uncertain, {}}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(presentation::outcome::deleted("Покупки", test.outcome), test.expected)
        << test.expected.line;
  }
}

// The copy is verbatim: the title keeps its «Список: » prefix, and the body its leading spaces and
// final newline. A removed note still yields its text.
TEST(NoteValue, CopiesTitleAndBodyOfAnyProjection) {
  km::NoteProjection live = note(3, at(0), at(10));
  live.title = title("Список: дача");
  live.body = text("  - [ ] грабли\n");
  km::NoteProjection removed = note(7, at(0), at(20));
  removed.removed_at = at(20);
  const struct {
    km::NoteProjection note;
    const char* title;
    const char* body;
  } cases[] = {
      {note(1, at(0), at(0)), "Покупки", "хлеб"},
      {live, "Список: дача", "  - [ ] грабли\n"},
      {removed, "Покупки", "хлеб"},
  };
  for (const auto& test : cases) {
    const value::Value value = value::Value::from(test.note);
    EXPECT_EQ(value.title.str(), test.title) << test.title;
    EXPECT_EQ(value.body.str(), test.body) << test.title;
  }
}

}  // namespace presentation_test
}  // namespace kova::notes
