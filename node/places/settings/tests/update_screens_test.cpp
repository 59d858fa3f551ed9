// The node's update steps over a running update worker: the update screen,
// a check asked from its button, and the screen shown again by the poll
// cycle when the worker's state changes.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <thread>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/first_run.h"

namespace kova::node_host {
namespace update_screens_test {

using Show = wire::Event::Show;

class UpdateScreens : public ::testing::Test {
 protected:
  void open(bool with_worker) {
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(temp_.path()));
    SceneHost::Parts parts;
    parts.data_dir = temp_.path();
    if (with_worker) {
      UpdateSettings settings;  // no origin: every check fails
      settings.executable = "/usr/bin/kovad";
      settings.first_wait = std::chrono::hours(1);
      parts.updates = UpdateController::start(temp_.path(), std::move(settings));
      ASSERT_TRUE(parts.updates.has_value());
    }
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{}; };
    node_ = LegacyNode::assemble(SceneHost(std::move(parts)), std::move(options));
  }

  // The screens shown until one whose line is `line` (polling up to a
  // minute). Events after the match stay for the next wait: one poll may
  // bring the check's line and its failure together.
  std::optional<Show> wait_for_line(std::string_view line) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      while (!unread_.empty()) {
        wire::Event event = std::move(unread_.front());
        unread_.pop_front();
        if (auto* show = std::get_if<Show>(&event.v); show && show->view.line.text == line) {
          return *show;
        }
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) unread_.push_back(std::move(event));
      if (unread_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  testkit::TempDir temp_;
  std::unique_ptr<LegacyNode> node_;
  std::deque<wire::Event> unread_;
};

TEST_F(UpdateScreens, ACheckFromTheUpdateScreenEndsOnTheFailedScreen) {
  open(true);
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Update}));
  const std::optional<Show> idle = wait_for_line("Установлена свежая версия.");
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->view.name, "Обновление Ковы");
  ASSERT_EQ(idle->view.actions.size(), 1u);
  EXPECT_EQ(idle->view.actions[0].verb, "Проверить обновление");

  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = idle->view.actions[0].id, .version = idle->version}}));
  // Without an origin the check fails at once: given a moment, the next poll
  // brings the checking line and the failure together.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::optional<Show> asked = wait_for_line("Проверяю обновление…");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->view.line.mark, wire::Mark::Loading);

  const std::optional<Show> failed = wait_for_line("Обновление не получилось.");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->view.name, "Обновление Ковы");
  EXPECT_EQ(failed->view.line.mark, wire::Mark::Failed);
  ASSERT_EQ(failed->view.actions.size(), 1u);
  EXPECT_EQ(failed->view.actions[0].verb, "Проверить обновление");
}

TEST_F(UpdateScreens, WithoutAWorkerTheStepsAreRefused) {
  open(false);
  for (const session::SetupStep step :
       {session::SetupStep::UpdateCheck, session::SetupStep::UpdateDownload}) {
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Setup{.step = step}));
    const std::optional<Show> refused = wait_for_line("Обновление не получилось.");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->view.line.mark, wire::Mark::Failed);
  }
}

}  // namespace update_screens_test
}  // namespace kova::node_host
