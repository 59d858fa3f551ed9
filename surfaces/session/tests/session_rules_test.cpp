// The small rules the session and the views share: whether a screen shows
// an object, which marks are problems, and trimming typed text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kova/surface_session/session.h"

namespace kova::surface_session {
namespace session_rules_test {

using wire::NodeView;

TEST(SessionRules, AScreenShowsAnObjectByItsNameFactsRowsBodyOrColumn) {
  struct Case {
    const char* name;
    // Edits a freshly made view, so a case sets just the fields it is about and nothing carries
    // over from the case before.
    std::function<void(NodeView&)> change;
    bool object;
  };
  const Case cases[] = {
      {"line and actions only",
       [](NodeView& v) {
         v.line.text = "t";
         v.actions = {wire::Action{*types::ActionId::try_from("a"), "A", wire::Role::Primary}};
       },
       false},
      {"a caption alone", [](NodeView& v) { v.caption = "c"; }, false},
      {"a hint, receipt and art",
       [](NodeView& v) {
         v.hint = "h";
         v.art = "done";
         // The receipt is present but holds only defaults; setting it is still not enough to make
         // an object.
         v.receipt = wire::Receipt{};
       },
       false},
      {"a name", [](NodeView& v) { v.name = "n"; }, true},
      {"a fact",
       [](NodeView& v) {
         v.facts = {{"l", "v"}};
       },
       true},
      {"a row",
       [](NodeView& v) {
         types::Row row{};
         row.title = "r";
         v.rows = {row};
       },
       true},
      {"a body", [](NodeView& v) { v.body = types::Body{std::string("b")}; }, true},
      {"a column",
       [](NodeView& v) {
         // The column has a title and an empty second member, and already counts as an object.
         v.column = wire::Column{"t", {}};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeView view;
    c.change(view);
    EXPECT_EQ(has_object(view), c.object);
  }
}

// The marks are listed by hand in two loops, so a mark added to the enum goes unchecked until it
// joins one of them.
TEST(SessionRules, ProblemMarks) {
  using wire::Mark;
  for (const Mark mark : {Mark::Failed, Mark::Unknown, Mark::Offline, Mark::Access}) {
    EXPECT_TRUE(is_problem(mark));
  }
  for (const Mark mark : {Mark::None, Mark::Loading, Mark::Done}) EXPECT_FALSE(is_problem(mark));
}

// Blanks may be several bytes long: in UTF-8, U+00A0 takes two and U+2003 three, so five bytes go
// before "слово" and six after it. Blanks between words stay, as in "a  b".
TEST(SessionRules, TrimmingTakesWhiteSpaceAndLineBreaksFromBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  хлеб \n", "хлеб"}, {"\t\r\n", ""}, {"\u00a0\u2003слово\u3000\u2028", "слово"},
      {"a  b", "a  b"},      {"", ""},       {"\xff ", "\xff"},  // a stray byte is kept as it is
  };
  // Cases have no name here, so a failure prints the untrimmed text instead.
  for (const Case& c : cases) EXPECT_EQ(trimmed(c.text), c.trimmed) << c.text;
}

}  // namespace session_rules_test
}  // namespace kova::surface_session
