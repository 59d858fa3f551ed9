// An editor left for another screen, on the node with every place
// installed: the next editor of the same object goes on with its draft
// under the same field names; one cancelled or gone back from does not.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/session/desk_actions.h"
#include "kova/session/session_action.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace left_editors_test {

namespace act = session::action;
using Fields = std::vector<std::pair<std::string, std::string>>;

class LeftEditors : public testing::NodeScreensTest {
 protected:
  // The form's field names with their values.
  static Fields fields(const Show& show) {
    Fields out;
    if (!show.view.body) return out;
    const auto* form = std::get_if<std::vector<types::Field>>(&show.view.body->v);
    if (form == nullptr) return out;
    for (const types::Field& f : *form) out.emplace_back(f.id.value(), f.value);
    return out;
  }

  static contracts::day::TaskProjection task() {
    static const contracts::TaskId id{contracts::Uuid::new_v4()};
    return testing::open_bread_task(id);
  }

  // Opens the editor as the user would: the day's task row, the palette's
  // «Написать письмо».
  std::optional<Show> open(const session::SessionAction& action) {
    if (!node_->dispatch_session_action(action)) return std::nullopt;
    return settle();
  }
};

TEST_F(LeftEditors, AnEditorLeftForAnotherScreenIsTakenUpAgain) {
  enum class Leave : std::uint8_t { Day, Mail, Cancel, Back };
  struct Case {
    const char* name;
    std::function<session::SessionAction()> open;
    Leave leave;
    bool taken_up;
  };
  const auto task_row = [] {
    return session::SessionAction{act::OpenTask{.task = task(), .edit = contracts::Uuid::new_v4()}};
  };
  const auto new_letter = [] {
    return session::SessionAction{
        act::Desk{session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}}};
  };
  const Case cases[] = {
      {"a task, the day opened", task_row, Leave::Day, true},
      {"a task, the mail opened", task_row, Leave::Mail, true},
      {"a task, cancelled", task_row, Leave::Cancel, false},
      {"a task, gone back from", task_row, Leave::Back, false},
      {"a new letter, the day opened", new_letter, Leave::Day, true},
      {"a new letter, the mail opened", new_letter, Leave::Mail, true},
      {"a new letter, cancelled", new_letter, Leave::Cancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto editor = open(c.open());
    ASSERT_TRUE(editor);
    const Fields first = fields(*editor);
    ASSERT_GE(first.size(), 2U);
    ASSERT_EQ(fill(first[0].first, "хлеб"), Answer{});
    ASSERT_EQ(fill(first[1].first, "молоко"), Answer{});
    switch (c.leave) {
      case Leave::Day:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
        break;
      case Leave::Mail:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Mail}}));
        break;
      case Leave::Cancel:
        ASSERT_TRUE(try_act(*editor, "Отменить"));
        break;
      case Leave::Back:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Back{}}));
        break;
    }
    (void)settle();
    const auto again = open(c.open());
    ASSERT_TRUE(again);
    const Fields second = fields(*again);
    ASSERT_EQ(second.size(), first.size());
    if (c.taken_up) {
      Fields typed = first;
      typed[0].second = "хлеб";
      typed[1].second = "молоко";
      EXPECT_EQ(second, typed);
    } else {
      EXPECT_NE(second[0].first, first[0].first);
      EXPECT_EQ(second[0].second, first[0].second);
      EXPECT_EQ(second[1].second, first[1].second);
    }
    // Cancelled, it leaves nothing for the next case.
    ASSERT_TRUE(try_act(*again, "Отменить"));
    (void)settle();
  }
}

}  // namespace left_editors_test
}  // namespace kova::node_host
