// The project name field of the project form.
#include <gtest/gtest.h>

#include <string>

#include "kova/session/project_screens.h"

namespace fills_test {

using namespace kova::session;

// Checks that filling the project name replaces the form's value only when the form is open and
// the field id ends in exactly the form's counter.
TEST(Fills, ProjectNameTakesOnlyTheOpenFormsSequence) {
  struct Case {
    std::string field;
    bool handled;
  };
  // The counter is 12, yet "012" is refused although it is the same number, so the ending has to
  // match as text.
  const Case cases[] = {{"project.name.12", true},
                        {"project.name.012", false},
                        {"project.name.11", false},
                        {"project.name.12 ", false},
                        {"project.name.", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ProjectForm form{.value = "old", .counter = 12, .open = true};
    EXPECT_EQ(fill_project_name(form, c.field, "Дача"), c.handled);
    EXPECT_EQ(form.value, c.handled ? "Дача" : "old");
  }
  // The id does match counter 0 here, which leaves the closed flag as the reason for the refusal.
  ProjectForm closed{.value = "old", .counter = 0, .open = false};
  EXPECT_FALSE(fill_project_name(closed, "project.name.0", "x"));
  EXPECT_EQ(closed.value, "old");
  // An empty string is a real value: it replaces "old" and counts as handled.
  ProjectForm empty{.value = "old", .counter = 0, .open = true};
  EXPECT_TRUE(fill_project_name(empty, "project.name.0", ""));
  EXPECT_EQ(empty.value, "");
}

}  // namespace fills_test
