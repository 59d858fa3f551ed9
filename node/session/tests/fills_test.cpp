// The search query and project name fills.
#include "kova/session/fills.h"

#include <gtest/gtest.h>

#include <string>

namespace fills_test {

using namespace kova::session;

TEST(Fills, SearchQueryTakesOnlyItsExactField) {
  struct Case {
    std::string field;
    bool handled;
  };
  const Case cases[] = {
      {"search.query", true}, {"search.query ", false}, {"Search.query", false}, {"search", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    SearchDraft draft{"old"};
    std::string value = "погода";
    EXPECT_EQ(fill_search_query(draft, c.field, std::move(value)), c.handled);
    EXPECT_EQ(draft.query, c.handled ? "погода" : "old");
    EXPECT_TRUE(value.empty());  // dropped either way
  }
  SearchDraft draft{"old"};
  EXPECT_TRUE(fill_search_query(draft, "search.query", ""));
  EXPECT_EQ(draft.query, "");
}

TEST(Fills, ProjectNameTakesOnlyTheOpenDraftsSequence) {
  struct Case {
    std::string field;
    bool handled;
  };
  const Case cases[] = {{"project.name.12", true},
                        {"project.name.012", false},
                        {"project.name.11", false},
                        {"project.name.12 ", false},
                        {"project.name.", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::optional<ProjectNameDraft> draft = ProjectNameDraft{12, "old"};
    EXPECT_EQ(fill_project_name(draft, c.field, "Дача"), c.handled);
    EXPECT_EQ(draft->name, c.handled ? "Дача" : "old");
  }
  std::optional<ProjectNameDraft> none;
  EXPECT_FALSE(fill_project_name(none, "project.name.0", "x"));
  std::optional<ProjectNameDraft> empty = ProjectNameDraft{0, "old"};
  EXPECT_TRUE(fill_project_name(empty, "project.name.0", ""));
  EXPECT_EQ(empty->name, "");
}

}  // namespace fills_test
