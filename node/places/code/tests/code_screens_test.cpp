// The code screens through a real scene host and node on a real store file:
// the empty task list, a queued worktree whose task screen follows, a
// terminal opened from the screens that takes what the user types, and its
// close; in process, the task screen's actions by phase and the kept
// terminal output.
#include "kova/session/code_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kova/os/process.h"
#include "kova/os/terminal/terminal_registry.h"
#include "kova/place_code/place.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace code_screens_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;
namespace ca = session::code_action;
namespace coding = contracts::coding;

class CodeScreens : public NodeScreensTest {
 protected:
  Show code(session::CodeAction action) {
    EXPECT_TRUE(node_->dispatch_session_action(session::action::Code{std::move(action)}));
    return settled();
  }
  // The node's code place.
  [[nodiscard]] place_code::CodePlace& place() const {
    auto* place = dynamic_cast<place_code::CodePlace*>(node_->find_place(place_code::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no code place");
    return *place;
  }
};

TEST_F(CodeScreens, AnEmptyStoreListsNoTasksAndAQueuedWorktreeShowsItsTask) {
  const Show empty = code(ca::ShowTasks{});
  EXPECT_EQ(empty.view.caption, "Код");
  EXPECT_EQ(empty.view.line.text, session::kNoCodeTasks);
  EXPECT_EQ(action_verbs(empty.view), std::vector<std::string>{"Обновить"});

  const std::filesystem::path repo = dir_.path() / "proj";
  std::filesystem::create_directories(repo);
  const Show task = code(ca::Run{coding::Intent{coding::CreateWorktreeIntent{
      contracts::Uuid::new_v4(), *coding::WorkspacePath::try_new(repo.string()),
      *coding::CodingName::try_new("fix-login"), std::nullopt}}});
  EXPECT_EQ(task.view.name, "fix-login");
  const Show listed = code(ca::ShowTasks{});
  ASSERT_EQ(listed.view.rows.size(), 1U);
  EXPECT_EQ(listed.view.rows[0].title, "fix-login");
  EXPECT_EQ(listed.view.line.text, session::kCodeTasksLine);
}

TEST_F(CodeScreens, ATerminalOpenedFromTheScreensTakesTypedLinesUntilClosed) {
  os::set_tool_program(os::terminal::kZshProgram, "/bin/sh");
  const std::filesystem::path root = dir_.path() / "proj";
  std::filesystem::create_directories(root);
  Show shown = code(ca::Run{coding::Intent{coding::OpenTerminalIntent{
      contracts::Uuid::new_v4(), *coding::WorkspacePath::try_new(root.string())}}});
  EXPECT_EQ(shown.view.caption, "Терминал");
  EXPECT_EQ(shown.view.name, "proj");
  ASSERT_TRUE(place().followed_terminal().has_value());
  EXPECT_EQ(shown.view.line.text, "Терминал работает, команды — в поле ввода.");
  EXPECT_EQ(action_verbs(shown.view), (std::vector<std::string>{"Стоп", "Обновить"}));

  // Typed text goes to the shell, not to the command understanding.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "echo kova-$((40+2))"}}));
  shown = *settle();
  for (int i = 0; i < 200; ++i) {
    const auto* text = shown.view.body ? std::get_if<std::string>(&shown.view.body->v) : nullptr;
    if (text != nullptr && text->find("kova-42") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
    shown = act(shown, "Обновить");
  }
  ASSERT_TRUE(shown.view.body.has_value());
  EXPECT_NE(std::get<std::string>(shown.view.body->v).find("kova-42"), std::string::npos);
  // A line of 4,096 bytes is refused.
  EXPECT_EQ(node_->send(wire::Request{wire::Request::Say{.text = std::string(4096, 'x')}}),
            std::unexpected(wire::Refusal::Stale));

  const Show closed = act(shown, "Стоп");
  EXPECT_EQ(closed.view.kind, wire::NodeView::Kind::Ack);
  EXPECT_FALSE(place().followed_terminal().has_value());
  os::set_tool_program(os::terminal::kZshProgram, "");
}

TEST(CodeTaskScreen, ActionsFollowThePhase) {
  std::vector<session::SessionAction> offered;
  const session::OfferAction offer = [&](session::SessionAction a) {
    offered.push_back(std::move(a));
    return *types::ActionId::try_from("code.a" + std::to_string(offered.size()));
  };
  coding::Task task{.revision = 1,
                    .intent = {coding::CreateWorktreeIntent{
                        contracts::Uuid::new_v4(), *coding::WorkspacePath::try_new("/src/proj"),
                        *coding::CodingName::try_new("w"), std::nullopt}},
                    .workspace = "/src/proj",
                    .priority = coding::QueuePriority::Normal,
                    .phase = coding::QueuePhase::Planning,
                    .decision = std::nullopt,
                    .status = std::nullopt,
                    .cancel_requested = false};
  struct Case {
    coding::QueuePhase phase;
    coding::QueuePriority priority;
    bool cancel_requested;
    std::vector<std::string> verbs;
  };
  using P = coding::QueuePhase;
  using R = coding::QueuePriority;
  const Case cases[] = {
      {P::Planning, R::Normal, false, {"Изменения", "Повысить", "Отменить"}},
      {P::Review, R::High, false, {"Изменения", "Отменить"}},
      {P::Running, R::Normal, false, {"Изменения", "Стоп"}},
      {P::Running, R::Normal, true, {"Изменения"}},
      {P::Finished, R::Normal, false, {"Изменения"}},
  };
  for (const Case& c : cases) {
    task.phase = c.phase;
    task.priority = c.priority;
    task.cancel_requested = c.cancel_requested;
    const wire::NodeView view = session::coding_task_view(task, offer);
    EXPECT_EQ(action_verbs(view), c.verbs) << static_cast<int>(c.phase);
    if (c.phase == P::Running) {
      EXPECT_EQ(view.line.text, c.cancel_requested ? "Остановку попросил, задача ещё работает."
                                                   : session::kCodeTasksLine);
    }
  }
}

TEST(CodeTerminalOutput, KeepsWholeCharactersOfTheLast16KiB) {
  session::TerminalShown shown;
  EXPECT_FALSE(session::append_terminal_output(shown, "ок\xff"));
  EXPECT_EQ(shown.output, "ок\xEF\xBF\xBD");
  std::string long_run;
  for (int i = 0; i < 10'000; ++i) long_run += "я";  // two bytes each
  EXPECT_TRUE(session::append_terminal_output(shown, "x" + long_run));
  EXPECT_LE(shown.output.size(), session::kTerminalKeptBytes);
  EXPECT_EQ(static_cast<unsigned char>(shown.output[0]) & 0xC0, 0xC0);
  EXPECT_EQ(session::path_caption("/src/proj/"), "proj");
  EXPECT_EQ(session::path_caption("/"), "/");
}

}  // namespace code_screens_test
}  // namespace kova::node_host::testing
