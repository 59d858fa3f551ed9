// The whole node at rest, as kovad runs it over a fresh store with every
// place installed: it asks for no poll of its own until something happens,
// and a screen with a timer of its own asks for one at that timer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/session/session_action.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace node_rest_test {

using Clock = std::chrono::steady_clock;

class NodeRest : public testing::NodeScreensTest {};

TEST_F(NodeRest, AtRestTheNodeWaitsForItsChannelsAloneAndThePermissionsScreenForItsReRead) {
  EXPECT_EQ(node_->next_poll_due(), std::nullopt);

  // The permissions screen re-reads the system's states every 2 s while its
  // step is fresh: the node asks to be polled then, not sooner.
  const Clock::time_point asked = Clock::now();
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::Permissions}));
  // The screen comes with the settings worker's reading of the system.
  std::optional<wire::Event::Show> shown;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (!(shown && shown->view.name == "Разрешения") && Clock::now() < end) {
    if (auto next = settle()) shown = std::move(next);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->view.name, "Разрешения");
  const std::optional<Clock::time_point> due = node_->next_poll_due();
  ASSERT_TRUE(due.has_value());
  EXPECT_GT(*due, asked + std::chrono::milliseconds(1500));
  EXPECT_LE(*due, Clock::now() + std::chrono::seconds(2));

  // Another screen ends the re-reads, and the node is at rest again.
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  (void)settle();
  EXPECT_EQ(node_->next_poll_due(), std::nullopt);
}

}  // namespace node_rest_test
}  // namespace kova::node_host
