// The owned browser's screens end to end: the real kovad on a temporary
// data folder opens «Браузер» from the computer screen, asks for the
// bridge's connection, which waits in the journal for the user, and the
// operations screens offer its confirmation; after a restart the browser
// screen finds the same connection waiting.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/capability.h"
#include "kova/node_host/decisions.h"
#include "kova/store/admission.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace kovad_browser_e2e_test {

using Show = wire::Event::Show;

class KovadBrowser : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }

  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad, {}));
    std::vector<std::string> replayed;
    client_.emplace(live(0, &replayed));
    palette_ = replayed_palette(replayed);
  }

  // The screen a step ends on, past the progress screens of its job.
  Show settled(Show show) {
    while (show.view.kind == wire::NodeView::Kind::Process) show = shown();
    return show;
  }

  Show browser() {
    if (!palette_) throw std::runtime_error("no palette");
    for (const wire::PaletteItem& item : palette_->can) {
      if (item.title != "Компьютер") continue;
      send(wire::Request{
          wire::Request::Choose{.item = *item.id.checked(), .version = palette_->version}});
      const Show computer = settled(shown());
      EXPECT_EQ(computer.view.name, "Компьютер");
      return settled(act(computer, "Браузер"));
    }
    throw std::runtime_error("no palette entry Компьютер");
  }

  std::vector<contracts::PendingOperation> waiting() {
    auto store = store::admission::open(store_path().string());
    EXPECT_TRUE(store);
    if (!store) return {};
    auto page = node_host::decisions::pending_page(*store, std::nullopt);
    EXPECT_TRUE(page);
    return page ? page->operations : std::vector<contracts::PendingOperation>{};
  }

  std::optional<wire::Event::Palette> palette_;
};

TEST_F(KovadBrowser, AConnectionWaitsForTheUsersConfirmationAcrossARestart) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show none = browser();
  EXPECT_EQ(none.view.name, "Браузер Ковы");
  EXPECT_EQ(none.view.line.text, "Браузер Ковы не подключён.");
  const Show asked = settled(act(none, "Подключить"));
  EXPECT_EQ(asked.view.line.text, "Подключение браузера ждёт подтверждения.");
  const Show operations = settled(act(asked, "К операциям"));
  EXPECT_EQ(operations.view.name, "Операции");
  ASSERT_EQ(operations.view.rows.size(), 1U);
  const Show status = settled(act(operations, operations.view.rows[0].title));
  ASSERT_FALSE(status.view.actions.empty());
  EXPECT_EQ(status.view.actions[0].verb, "Подтвердить");
  EXPECT_EQ(quit_daemon(), 0);

  const std::vector<contracts::PendingOperation> held = waiting();
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held[0].capability, contracts::Capability::WebBridgeConnect);
  EXPECT_EQ(held[0].state, contracts::OperationState::AwaitingConfirmation);

  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show again = browser();
  EXPECT_EQ(again.view.line.text, "Подключение браузера ждёт подтверждения.");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_browser_e2e_test
}  // namespace kova::daemon::testing
