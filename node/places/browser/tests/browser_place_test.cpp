// The owned browser's screens through a real node: opened from the computer
// screen, the bridge not connected, its tabs unanswered while no session
// runs, a connection asked for that waits in the journal for the user and
// is confirmed from the operations screens, and found again as the pending
// one when the browser screen opens next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/capability.h"
#include "kova/node_host/decisions.h"
#include "kova/place_browser/place.h"
#include "kova/place_computer/place.h"
#include "kova/store/admission.h"
#include "node_screens_test_support.h"

namespace kova::place_browser {
namespace browser_place_test {

namespace c = kova::contracts;
using node_host::testing::action_verbs;

// The screens as tables.
TEST(BrowserScreens, EachStandingOfTheBridgeHasItsLineAndWayOn) {
  session::Offers offers;
  const wire::NodeView none = bridge_view(std::nullopt, offers);
  EXPECT_EQ(none.name, "Браузер Ковы");
  EXPECT_EQ(none.line, (wire::Line{"Браузер Ковы не подключён.", wire::Mark::None}));
  EXPECT_EQ(action_verbs(none), (std::vector<std::string>{"Подключить", "Вкладки"}));
  EXPECT_EQ(offers.take(none.actions[0].id.value()), browser_step(BrowserStep::Arg::Connect));

  const wire::NodeView silent = bridge_failed_view(
      node_host::DesktopFailure{node_host::DesktopFailureKind::NativeUnavailable}, offers);
  EXPECT_EQ(silent.line, (wire::Line{"Браузер Ковы не отвечает.", wire::Mark::Failed}));
  EXPECT_EQ(action_verbs(silent), (std::vector<std::string>{"Подключить"}));
  const wire::NodeView broken = bridge_failed_view(
      node_host::DesktopFailure{node_host::DesktopFailureKind::StorageUnavailable}, offers);
  EXPECT_EQ(broken.line, (wire::Line{"Браузер Ковы недоступен.", wire::Mark::Failed}));
  EXPECT_TRUE(broken.actions.empty());

  const wire::NodeView tabs = tabs_view(
      {{"t1", "", "https://example.org/"}, {"t2", "Почта", "https://mail.example/"}}, offers);
  ASSERT_EQ(tabs.rows.size(), 2U);
  EXPECT_EQ(tabs.rows[0].title, "https://example.org/");
  EXPECT_EQ(tabs.rows[1].title, "Почта");
  EXPECT_EQ(offers.take(tabs.rows[1].open->value()), browser_step(BrowserStep::Arg::ReadTab, 1));
  EXPECT_EQ(tabs_view({}, offers).line.text, "Вкладок нет.");
}

class BrowserPlaceTest : public node_host::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    NodeScreensTest::SetUp();
    auto* computer =
        dynamic_cast<place_computer::ComputerPlace*>(node_->find_place(place_computer::kPlaceName));
    ASSERT_NE(computer, nullptr);
    computer->use_machine(place_computer::MachineService{
        .read = [] { return place_computer::MachineService::Reading{}; },
        .applications = {},
        .adapter = {}});
  }

  Show browser_from_computer() {
    EXPECT_TRUE(node_->dispatch_session_action(
        place_computer::computer_step(place_computer::computer_steps::ReadComputer{})));
    const Show computer = settled();
    EXPECT_EQ(computer.view.name, "Компьютер");
    return act(computer, "Браузер");
  }

  // The operations the journal holds waiting for the user.
  std::vector<c::PendingOperation> waiting() {
    auto store = store::admission::open(dir_.file("kova.sqlite3"));
    EXPECT_TRUE(store);
    if (!store) return {};
    auto page = node_host::decisions::pending_page(*store, std::nullopt);
    EXPECT_TRUE(page);
    return page ? page->operations : std::vector<c::PendingOperation>{};
  }
};

TEST_F(BrowserPlaceTest, AConnectionAskedForWaitsForTheUserInTheOperations) {
  const Show none = browser_from_computer();
  EXPECT_EQ(none.view.name, "Браузер Ковы");
  EXPECT_EQ(none.view.line.text, "Браузер Ковы не подключён.");
  EXPECT_EQ(action_verbs(none.view), (std::vector<std::string>{"Подключить", "Вкладки"}));

  // No session of the owned browser runs: its tabs are not answered.
  const Show silent = act(none, "Вкладки");
  EXPECT_EQ(silent.view.line, (wire::Line{"Браузер Ковы не отвечает.", wire::Mark::Failed}));
  EXPECT_TRUE(waiting().empty());

  const Show asked = act(silent, "Подключить");
  EXPECT_EQ(asked.view.line,
            (wire::Line{"Подключение браузера ждёт подтверждения.", wire::Mark::None}));
  EXPECT_EQ(action_verbs(asked.view), (std::vector<std::string>{"К операциям"}));
  const std::vector<c::PendingOperation> held = waiting();
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held[0].capability, c::Capability::WebBridgeConnect);
  EXPECT_EQ(held[0].state, c::OperationState::AwaitingConfirmation);

  // The confirmation is the operations screens'.
  const Show operations = act(asked, "К операциям");
  EXPECT_EQ(operations.view.name, "Операции");
  ASSERT_EQ(operations.view.rows.size(), 1U);
  const Show status = act(operations, operations.view.rows[0].title);
  ASSERT_FALSE(status.view.actions.empty());
  EXPECT_EQ(status.view.actions[0].verb, "Подтвердить");

  // Opened again, the browser screen finds the connection that waits.
  const Show again = browser_from_computer();
  EXPECT_EQ(again.view.line.text, "Подключение браузера ждёт подтверждения.");
  EXPECT_EQ(waiting().size(), 1U);
}

}  // namespace browser_place_test
}  // namespace kova::place_browser
