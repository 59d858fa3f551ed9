// Which open form a "fill" reaches when several stand, on the node with
// every place installed: the routine editor takes only its own fields, the
// web search query form closes when another form opens, and a request that
// opens a screen without words leaves the turn as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/place_projects/place.h"
#include "kova/place_sources/place.h"
#include "kova/place_tasks/place.h"
#include "kova/routines/editor.h"
#include "kova/session/project_actions.h"
#include "kova/session/session_action.h"
#include "kova/session/task_forms.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace fill_order_test {

namespace act = session::action;

class FillOrder : public testing::NodeScreensTest {
 protected:
  // The last screen shown since the previous call, polling once.
  std::optional<Show> shown() { return settle(); }

  session::TaskEditorDraft open_task_editor() {
    const contracts::day::TaskProjection task =
        testing::open_bread_task(contracts::TaskId{contracts::Uuid::new_v4()});
    session::TaskEditorDraft draft{.task = task,
                                   .title_text = "Купить хлеб",
                                   .due_text = {},
                                   .draft_id = contracts::Uuid::new_v4()};
    EXPECT_TRUE(node_->dispatch_session_action(act::EditTask{.draft = draft}));
    return draft;
  }

  const place_tasks::TasksPlace& tasks() {
    return dynamic_cast<const place_tasks::TasksPlace&>(
        *node_->find_place(place_tasks::kPlaceName));
  }
};

TEST_F(FillOrder, WhileTheRoutineEditorIsOpenOnlyItsFieldsAreTaken) {
  const session::TaskEditorDraft task = open_task_editor();
  ASSERT_EQ(fill(task.title_field(), "Купить молоко"), Answer{});
  ASSERT_TRUE(node_->dispatch_session_action(
      act::Routine{session::routine_action::NewRoutine{routines::presentation::editor::Draft{}}}));
  struct Case {
    std::string field;
    Answer answer;
  };
  const Case cases[] = {
      {task.title_field(), std::unexpected(wire::Refusal::Stale)},
      {task.due_field(), std::unexpected(wire::Refusal::Stale)},
      {"routine.name.1", Answer{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(fill(c.field, "Утро"), c.answer);
  }
  ASSERT_TRUE(tasks().task_draft().has_value());
  EXPECT_EQ(tasks().task_draft()->title_text, "Купить молоко");
}

TEST_F(FillOrder, TheSearchQueryFormClosesWhenTheProjectFormOpens) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::WebSearch}));
  (void)shown();
  // While the query is being entered, no other form's field is taken.
  EXPECT_EQ(fill("project.name.1", "Дача"), Answer(std::unexpected(wire::Refusal::Stale)));
  ASSERT_EQ(fill("search.query", "погода"), Answer{});

  ASSERT_TRUE(node_->dispatch_session_action(
      act::Project{session::ProjectAction{session::project_action::NewProject{.version = 0}}}));
  (void)shown();
  const auto& projects = dynamic_cast<const place_projects::ProjectsPlace&>(
      *node_->find_place(place_projects::kPlaceName));
  const std::string name_field = projects.project_form().field();
  struct Case {
    std::string field;
    Answer answer;
  };
  const Case cases[] = {
      {"search.query", std::unexpected(wire::Refusal::Stale)},
      {name_field, Answer{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(fill(c.field, "Дача"), c.answer);
  }
  EXPECT_EQ(projects.project_form().value, "Дача");
  const auto& sources = dynamic_cast<const place_sources::SourcesPlace&>(
      *node_->find_place(place_sources::kPlaceName));
  EXPECT_EQ(sources.state().query, "погода");
}

TEST_F(FillOrder, OpeningAFileMoveOrCheckingMovesStartsNoTurn) {
  const std::uint64_t before = node_->turn();
  for (const wire::Request& request :
       {wire::Request{wire::Request::FileMove{}}, wire::Request{wire::Request::CheckExternal{}}}) {
    (void)node_->send(request);
    (void)shown();
    EXPECT_EQ(node_->turn(), before);
  }
  // "open" does start one.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
  EXPECT_EQ(node_->turn(), before + 1);
}

}  // namespace fill_order_test
}  // namespace kova::node_host
