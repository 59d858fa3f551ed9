// The owned browser's screens through a real node: opened from the computer
// screen, the bridge not connected, its tabs unanswered while no session
// runs, a connection asked for that waits in the journal for the user and
// is confirmed from the operations screens, and found again as the pending
// one when the browser screen opens next; over a scripted browser and
// model, a tab's page with its elements, a click and the model's next step
// each waiting as an operation for the user, and a page that changed under
// the model refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "empty_machine.h"
#include "kova/contracts/capability.h"
#include "kova/node_host/decisions.h"
#include "kova/place_browser/place.h"
#include "kova/store/admission.h"
#include "node_screens_test_support.h"

namespace kova::place_browser {
namespace browser_from_computer_test {

namespace c = kova::contracts;
using node_host::testing::action_verbs;

class BrowserPlaceTest : public node_host::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    NodeScreensTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(node_host::testing::use_an_empty_machine(*node_, {}, false));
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

// A browser with one tab whose page has two elements, and a model that
// offers to click the first; `change_under_model` makes the page change
// while the model works.
struct ScriptedBrowser {
  std::shared_ptr<std::atomic<bool>> change_under_model = std::make_shared<std::atomic<bool>>();
  std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);
  // The model works until its step is cancelled (10 s at most).
  std::shared_ptr<std::atomic<bool>> until_cancelled = std::make_shared<std::atomic<bool>>();

  node_host::browser_requests::BrowserSeams seams() const {
    return {.tabs =
                [](const c::Uuid&) {
                  return std::optional<node_host::browser_requests::TabList>(
                      node_host::browser_requests::TabList{
                          {"tab-1", "Почта", "https://mail.example.org/"}});
                },
            .snapshot = [changes = changes](const c::Uuid& session, const std::string& tab)
                -> std::optional<c::browser::PageSnapshot> {
              return c::browser::PageSnapshot{
                  .session = session,
                  .tab = tab,
                  .document = std::string(64, changes->load() == 0 ? 'a' : 'b'),
                  .url = "https://mail.example.org/",
                  .nodes = {{.id = 7, .role = "button", .name = "Написать", .value = ""},
                            {.id = 8, .role = "link", .name = "Входящие", .value = ""}},
                  .truncated = false,
                  .captured_at_ms = 0};
            },
            .suggest = [flip = change_under_model, changes = changes, hold = until_cancelled](
                           std::shared_ptr<std::atomic<bool>> cancel, std::string_view,
                           const c::browser::PageSnapshot&, std::span<const std::string>)
                -> std::expected<core::browser::BrowserSuggestion, brain::NodeFailure> {
              for (int i = 0; hold->load() && cancel && !cancel->load() && i < 1000; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              if (flip->load()) ++*changes;
              return core::browser::BrowserSuggestion{core::browser::BrowserSuggestion::Action{
                  .label = "Написать",
                  .action = c::browser::Action{c::browser::Action::Click{.node = 7}}}};
            }};
  }
};

class BrowserPageTest : public BrowserPlaceTest {
 protected:
  void SetUp() override {
    BrowserPlaceTest::SetUp();
    use_browser_seams(browser_.seams());
  }
  void TearDown() override {
    use_browser_seams(std::nullopt);
    BrowserPlaceTest::TearDown();
  }
  std::size_t waiting_acts() {
    std::size_t acts = 0;
    for (const c::PendingOperation& held : waiting()) {
      if (held.capability == c::Capability::WebPageAct &&
          held.state == c::OperationState::AwaitingConfirmation) {
        ++acts;
      }
    }
    return acts;
  }

  ScriptedBrowser browser_;
};

TEST_F(BrowserPageTest, APagesClickAndTheModelsStepEachWaitForTheUser) {
  const Show tabs = act(browser_from_computer(), "Вкладки");
  EXPECT_EQ(tabs.view.line.text, "Открытые вкладки.");
  const Show page = act(tabs, "Почта");
  EXPECT_EQ(page.view.line.text, "https://mail.example.org/");
  ASSERT_EQ(page.view.rows.size(), 2U);
  EXPECT_EQ(page.view.rows[0].title, "Написать");
  EXPECT_EQ(page.view.rows[1].detail, "link");
  EXPECT_EQ(action_verbs(page.view),
            (std::vector<std::string>{"Прочитать страницу", "Следующий шаг", "Вкладки"}));

  const Show clicked = act(page, "Входящие");
  EXPECT_EQ(clicked.view.line.text, "Действие на странице ждёт подтверждения.");
  EXPECT_EQ(waiting_acts(), 1U);

  // The model's step towards a goal: a blank goal is asked again, a goal
  // gets the step, and the step carried out waits for the user too.
  ASSERT_TRUE(node_->dispatch_session_action(browser_step(BrowserStep::Arg::Page, 0)));
  const Show form = act(settled(), "Следующий шаг");
  EXPECT_EQ(form.view.line.text, "Какой цели добиться на странице?");
  ASSERT_TRUE(fill("browser.goal", "   "));
  const Show blank = act(form, "Предложить шаг");
  EXPECT_EQ(blank.view.line.text, "Нужна цель до 2000 знаков.");
  ASSERT_TRUE(fill("browser.goal", " Написать письмо "));
  const Show offered = act(blank, "Предложить шаг");
  EXPECT_EQ(offered.view.line.text, "Предлагаю: «Написать».");
  EXPECT_EQ(action_verbs(offered.view), (std::vector<std::string>{"Выполнить", "Другая цель"}));
  const Show done = act(offered, "Выполнить");
  EXPECT_EQ(done.view.line.text, "Действие на странице ждёт подтверждения.");
  EXPECT_EQ(waiting_acts(), 2U);
  EXPECT_EQ(node_->dispatch_session_action(browser_step(BrowserStep::Arg::ActSuggested)),
            node_host::Answer(std::unexpected(wire::Refusal::Stale)));

  // A page that changed while the model worked gets no step.
  browser_.change_under_model->store(true);
  ASSERT_TRUE(node_->dispatch_session_action(browser_step(BrowserStep::Arg::Page, 0)));
  const Show again = act(act(settled(), "Следующий шаг"), "Предложить шаг");
  EXPECT_EQ(again.view.line,
            (wire::Line{"Страница изменилась или шаг остановлен.", wire::Mark::Failed}));
  EXPECT_EQ(waiting_acts(), 2U);
}

// "stop" while the model works out a step cancels the step and goes on to
// the places after it: a drafted file move is cancelled as well.
TEST_F(BrowserPageTest, AStopCancelsTheModelsStepAndGoesOn) {
  const Show page = act(act(browser_from_computer(), "Вкладки"), "Почта");
  const Show form = act(page, "Следующий шаг");
  ASSERT_TRUE(fill("browser.goal", "Написать письмо"));
  browser_.until_cancelled->store(true);
  const wire::Action* suggest = nullptr;
  for (const wire::Action& action : form.view.actions) {
    if (action.verb == "Предложить шаг") suggest = &action;
  }
  ASSERT_NE(suggest, nullptr);
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = suggest->id.checked().value(), .version = form.version}}));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::FileMove{}}));

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  std::vector<std::string> lines;
  const auto deadline = node_host::testing::Clock::now() + node_host::testing::kPatience;
  do {
    std::vector<wire::Event> events;
    node_->poll(events);
    for (const wire::Event& event : events) {
      if (const auto* show = std::get_if<Show>(&event.v)) lines.push_back(show->view.line.text);
    }
    if (node_->pending_jobs() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (node_host::testing::Clock::now() < deadline);
  EXPECT_EQ(node_->pending_jobs(), 0U) << "the step ended on its cancel";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Отменил перемещение."), lines.end());
}

}  // namespace browser_from_computer_test
}  // namespace kova::place_browser
