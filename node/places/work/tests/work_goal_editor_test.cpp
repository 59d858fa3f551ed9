// The goal editor's draft on a node over a real scene host and store: its
// identifier names the work item's creation, from the form to the item.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/node_host/host_effects.h"
#include "kova/store/admission.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace work_goal_editor_test {

namespace c = kova::contracts;

class WorkGoalEditor : public testing::NodeScreensTest {
 protected:
  void TearDown() override { node_.reset(); }
};

TEST_F(WorkGoalEditor, TheCreatedItemIsNamedByTheEditorsDraft) {
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Work{session::WorkAction{session::work_action::NewWork{}}}));
  const Show form = settled();
  ASSERT_TRUE(form.view.body);
  const auto* fields = std::get_if<std::vector<types::Field>>(&form.view.body->v);
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->size(), 1U);
  const std::string& field = fields->front().id.value();
  constexpr std::string_view kPrefix = "work.goal.";
  ASSERT_TRUE(field.starts_with(kPrefix)) << field;
  const std::optional<c::Uuid> draft = c::Uuid::parse_canonical(field.substr(kPrefix.size()));
  ASSERT_TRUE(draft) << field;

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Fill{
      .field = fields->front().id.checked().value(), .value = "  Переехать до осени"}}));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = form.view.actions.front().id.checked().value(), .version = form.version}}));
  const std::optional<Show> decision = shown_after();
  ASSERT_TRUE(decision);
  ASSERT_FALSE(decision->view.actions.empty());
  ASSERT_EQ(decision->view.actions.front().role, wire::Role::Primary);
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = decision->view.actions.front().id.checked().value(),
                         .version = decision->version}}));
  (void)shown_after();

  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store.has_value());
  const auto made = store->read_work(c::WorkId{host_effects::derived_id(*draft, "work")});
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE(made->has_value()) << "no work item under the identifier the draft names";
  EXPECT_EQ((*made)->goal.description.str(), "Переехать до осени");
}

}  // namespace work_goal_editor_test
}  // namespace kova::node_host
