// The work item's heading and reading text, and the goal editor's draft
// from the field it fills to the creation it makes.
#include "kova/work/presentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "work_values.h"

namespace kova::work::testing {
namespace presentation_test {

using presentation::draft::Draft;

using testkit::repeat;

TEST(WorkPresentation, HeadingIsTheTrimmedFirstLineCutAt80Characters) {
  struct Case {
    const char* name;
    std::string text;
    std::string heading;
  };
  // Trimming comes before the cut: two blanks and 80 letters keep all 80 with no ellipsis, while
  // cutting first would lose two. Length is counted in characters, so 80 Cyrillic letters stay
  // whole at 160 bytes. The ellipsis is added after the 80 characters kept. An empty first line
  // gives an empty heading, not the next line.
  const Case cases[] = {
      {"empty", "", ""},
      {"a line ending in CR LF", "Отпуск\r\nвторая", "Отпуск"},
      {"a CR without a line feed stays, then is trimmed", "Отпуск\r", "Отпуск"},
      {"a leading line feed", "\nвторая", ""},
      {"a word among spaces", "  \u00a0слово\u3000 ", "слово"},
      {"81 characters", repeat("a", 81), repeat("a", 80) + "…"},
      {"exactly 80 characters", repeat("a", 80), repeat("a", 80)},
      {"80 Cyrillic letters", repeat("ж", 80), repeat("ж", 80)},
      {"81 Cyrillic letters", repeat("ж", 81), repeat("ж", 80) + "…"},
      {"a long line is cut after trimming", "  " + repeat("b", 80) + "  \nc", repeat("b", 80)},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(presentation::heading(test.text), test.heading) << test.name;
  }
}

TEST(WorkPresentation, ReadingListsTheConstraintsAfterTheDescription) {
  w::Goal goal{text("Цель"), id(9), {}, {owner_criterion(0)}};
  EXPECT_EQ(presentation::reading(goal), "Цель");
  // Constraint text is kept as written, so the blank after A survives.
  goal.constraints = {text("A "), text("B")};
  EXPECT_EQ(presentation::reading(goal), "Цель\n\n- A \n\n- B");
}

TEST(WorkPresentation, TheDraftTakesItsOwnFieldAndMakesTheCreation) {
  const c::Uuid draft_id = *c::Uuid::parse_canonical("0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
  Draft draft{"", draft_id};
  const std::string field = draft.field_name();
  // The ten-character prefix "work.goal." plus a 36-character id.
  EXPECT_EQ(field.size(), 46U);
  EXPECT_EQ(field, "work.goal.0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
  // Raises the whole name and then restores the prefix, so the id's case is the one difference
  // left. The cast avoids passing toupper a negative char.
  std::string upper = field;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.replace(0, 10, "work.goal.");
  EXPECT_FALSE(draft.fill(upper, "x"));
  EXPECT_FALSE(draft.fill("work.goal." + id(8).to_string(), "x"));
  // Refused fills must leave the text alone.
  EXPECT_EQ(draft.text, "");
  EXPECT_TRUE(draft.fill(field, "  Выучить испанский \n"));
  // Filling keeps the blanks and the newline; trimming waits until the intent is made.
  EXPECT_EQ(draft.text, "  Выучить испанский \n");

  const auto intent = draft.intent(kItem);
  ASSERT_TRUE(intent.has_value());
  // The trimmed text serves both as the description and as the single criterion, which the owner
  // verifies.
  const w::Goal goal{
      text("Выучить испанский"),
      std::nullopt,
      {},
      {w::Criterion{0, text("Выучить испанский"), w::CriterionVerification{w::OwnerVerifies{}}}}};
  // The draft's own id becomes the intent's id, and 0 is the revision a creation expects.
  EXPECT_EQ(*intent, (w::ChangeIntent{draft_id, kItem, 0,
                                      w::Change{decltype(w::Change::v){
                                          std::in_place_index<0>, w::Change::WithGoal{goal}}}}));

  struct Case {
    const char* name;
    std::string text;
    bool made;
  };
  // The limit is 2000 bytes after trimming: 1000 Cyrillic letters fill it exactly and 1001 need
  // 2002. The NUL case passes its length because a plain literal would end at the NUL.
  const Case cases[] = {
      {"two spaces", "  ", false},
      {"empty", "", false},
      {"2000 ASCII letters", repeat("a", 2000), true},
      {"2000 letters among spaces", " " + repeat("a", 2000) + " ", true},
      {"2001 ASCII letters", repeat("a", 2001), false},
      {"1000 Cyrillic letters", repeat("я", 1000), true},
      {"1001 Cyrillic letters", repeat("я", 1001), false},
      {"a NUL", std::string("a\0b", 3), false},
  };
  for (const Case& test : cases) {
    draft.text = test.text;
    EXPECT_EQ(draft.intent(kItem).has_value(), test.made) << test.name;
  }
}

}  // namespace presentation_test
}  // namespace kova::work::testing
