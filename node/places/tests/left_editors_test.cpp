// An editor left for another screen, on the node with every place
// installed: the next editor of the same object goes on with its draft
// under the same field names; one cancelled or gone back from does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/place_phone/phone_action.h"
#include "kova/session/desk_actions.h"
#include "kova/session/project_actions.h"
#include "kova/session/routine_actions.h"
#include "kova/session/session_action.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace left_editors_test {

namespace act = session::action;
namespace pa = session::project_action;
using Fields = std::vector<std::pair<std::string, std::string>>;

class LeftEditors : public testing::NodeScreensTest {
 protected:
  static Fields fields(const Show& show) { return testing::form_fields(show); }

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
    // The screen the editor is opened from, when it is not opened directly.
    std::optional<session::SessionAction> from{};
  };
  const auto task_row = [] {
    return session::SessionAction{act::OpenTask{.task = task(), .edit = contracts::Uuid::new_v4()}};
  };
  const auto new_letter = [] {
    return session::SessionAction{
        act::Desk{session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}}};
  };
  const auto project = [](session::ProjectActionKind action) {
    return
        [action] { return session::SessionAction{act::Project{session::ProjectAction{action}}}; };
  };
  static const contracts::Uuid project_id = contracts::Uuid::new_v4();
  const auto new_project = project(pa::NewProject{.version = 0});
  const auto record_form =
      project(pa::RecordForm{.project_id = project_id, .project_name = "Дача"});
  const auto new_memory = [] {
    return session::SessionAction{act::Desk{session::desk_action::OpenMemory{{.field = {}}}}};
  };
  const auto new_person = [] {
    return session::SessionAction{act::Desk{session::desk_action::AddPerson{}}};
  };
  const auto phone_reminder = [] {
    return place_phone::phone_step(place_phone::phone_steps::NewReminder{});
  };
  const auto phone_call = [] {
    return place_phone::phone_step(place_phone::phone_steps::NewCall{});
  };
  const auto new_routine = [] {
    return session::SessionAction{act::Routine{session::routine_action::NewRoutine{}}};
  };
  const auto profile_name = [] { return session::SessionAction{act::EditProfileName{}}; };
  const session::SessionAction profile{act::ShowProfile{}};
  const Case cases[] = {
      {"a task, the day opened", task_row, Leave::Day, true},
      {"a task, the mail opened", task_row, Leave::Mail, true},
      {"a task, cancelled", task_row, Leave::Cancel, false},
      {"a task, gone back from", task_row, Leave::Back, false},
      {"a new letter, the day opened", new_letter, Leave::Day, true},
      {"a new letter, the mail opened", new_letter, Leave::Mail, true},
      {"a new letter, cancelled", new_letter, Leave::Cancel, false},
      {"a new project, the day opened", new_project, Leave::Day, true},
      {"a new project, the mail opened", new_project, Leave::Mail, true},
      {"a new project, gone back from", new_project, Leave::Back, false},
      {"a project's record, the day opened", record_form, Leave::Day, true},
      {"a project's record, gone back from", record_form, Leave::Back, false},
      {"a new memory, the day opened", new_memory, Leave::Day, true},
      {"a new memory, the mail opened", new_memory, Leave::Mail, true},
      {"a new memory, cancelled", new_memory, Leave::Cancel, false},
      {"a new person, the day opened", new_person, Leave::Day, true},
      {"a new person, gone back from", new_person, Leave::Back, false},
      {"a phone reminder, the day opened", phone_reminder, Leave::Day, true},
      {"a phone reminder, the mail opened", phone_reminder, Leave::Mail, true},
      {"a phone reminder, cancelled", phone_reminder, Leave::Cancel, false},
      {"a phone call, the day opened", phone_call, Leave::Day, true},
      {"a phone call, cancelled", phone_call, Leave::Cancel, false},
      {"a new routine, the day opened", new_routine, Leave::Day, true},
      {"a new routine, the mail opened", new_routine, Leave::Mail, true},
      {"a new routine, cancelled", new_routine, Leave::Cancel, false},
      {"a new routine, gone back from", new_routine, Leave::Back, false},
      {"the profile name, the day opened", profile_name, Leave::Day, true},
      {"the profile name, the mail opened", profile_name, Leave::Mail, true, profile},
      {"the profile name, gone back from", profile_name, Leave::Back, false, profile},
  };
  // Every field name a fresh editor got: none of them is given again, to a
  // fresh editor or one taken up by mistake.
  std::set<std::string> given;
  const auto fresh = [&given](const Fields& shown) {
    for (const auto& [name, value] : shown) EXPECT_TRUE(given.insert(name).second) << name;
  };
  const auto cancel = [this](const Show& shown) {
    // The project and person forms have no cancel of their own: their
    // back is.
    for (const wire::Action& action : shown.view.actions) {
      if (action.verb == "Отменить" || action.verb == "Вернуться" || action.verb == "Отмена") {
        return try_act(shown, action.verb).has_value();
      }
    }
    return node_->send(wire::Request{wire::Request::Back{}}).has_value();
  };
  const char* const typed_texts[] = {"хлеб", "молоко"};
  const auto open_case = [this](const Case& c) {
    if (c.from) (void)open(*c.from);
    return open(c.open());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto editor = open_case(c);
    ASSERT_TRUE(editor);
    const Fields first = fields(*editor);
    ASSERT_GE(first.size(), 1U);
    fresh(first);
    const std::size_t typed = std::min<std::size_t>(first.size(), 2);
    for (std::size_t i = 0; i < typed; ++i) {
      ASSERT_EQ(fill(first[i].first, typed_texts[i]), Answer{});
    }
    switch (c.leave) {
      case Leave::Day:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
        break;
      case Leave::Mail:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Mail}}));
        break;
      case Leave::Cancel:
        ASSERT_TRUE(cancel(*editor));
        break;
      case Leave::Back:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Back{}}));
        break;
    }
    (void)settle();
    const auto again = open_case(c);
    ASSERT_TRUE(again);
    const Fields second = fields(*again);
    ASSERT_EQ(second.size(), first.size());
    if (c.taken_up) {
      Fields kept = first;
      for (std::size_t i = 0; i < typed; ++i) kept[i].second = typed_texts[i];
      EXPECT_EQ(second, kept);
    } else {
      fresh(second);
      for (std::size_t i = 0; i < typed; ++i) EXPECT_EQ(second[i].second, first[i].second);
    }
    // Cancelled, it leaves nothing for the next case.
    ASSERT_TRUE(cancel(*again));
    (void)settle();
  }
}

}  // namespace left_editors_test
}  // namespace kova::node_host
