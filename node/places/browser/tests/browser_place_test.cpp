// The owned browser's screens as tables: each standing of the bridge with
// its line and its way on, and the list of tabs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/place_browser/place.h"
#include "node_screens_test_support.h"

namespace kova::place_browser {
namespace browser_place_test {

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
  EXPECT_EQ(offers.take(tabs.rows[1].open->value()), browser_step(BrowserStep::Arg::Page, 1));
  EXPECT_EQ(tabs_view({}, offers).line.text, "Вкладок нет.");
}

}  // namespace browser_place_test
}  // namespace kova::place_browser
