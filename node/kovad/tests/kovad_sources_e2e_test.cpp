// The window reading place end to end: the real kovad on a temporary data
// folder lists the windows it can read, offers the screen capture and the
// captures folder, holds the capture for the user's decision and makes no
// capture once it is declined; the grants in force stay empty. On an X
// server of the test's own, with the accessibility bus on a private session
// bus, a real dialog's button is pressed once the user confirmed it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/wall_clock.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/store/admission.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace kovad_sources_e2e_test {

using Show = wire::Event::Show;

class KovadSources : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }

  void start_kovad(std::vector<std::string> env = {}) {
    ASSERT_NO_FATAL_FAILURE(start(kKovad, std::move(env)));
    std::vector<std::string> replayed;
    client_.emplace(live(0, &replayed));
    palette_ = replayed_palette(replayed);
  }

  Show open_entry(std::string_view title) {
    if (!palette_) throw std::runtime_error("no palette");
    for (const wire::PaletteItem& item : palette_->can) {
      if (item.title == title) {
        send(wire::Request{
            wire::Request::Choose{.item = *item.id.checked(), .version = palette_->version}});
        return shown();
      }
    }
    throw std::runtime_error("no palette entry " + std::string(title));
  }

  std::optional<wire::Event::Palette> palette_;
};

TEST_F(KovadSources, AScreenCaptureWaitsForTheUsersDecisionAndADeclinedOneIsNotMade) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show sources = open_entry("Прочитать окно");
  EXPECT_EQ(sources.view.name, "Источники");
  const Show captured = act(sources, "Снимок экрана");
  EXPECT_EQ(captured.view.name, "Снимок экрана");
  EXPECT_EQ(captured.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(captured.view.line.text, "Выполню ровно это действие.");
  const Show declined = act(captured, "Не выполнять");
  EXPECT_EQ(declined.view.line, (wire::Line{"Не выполнил.", wire::Mark::Failed}));
  const Show again = act(declined, "К источникам");
  EXPECT_EQ(again.view.name, "Источники");

  std::vector<std::filesystem::path> pictures;
  if (std::filesystem::is_directory(data_dir() / "screens")) {
    for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "screens")) {
      pictures.push_back(entry.path());
    }
  }
  EXPECT_TRUE(pictures.empty());
  EXPECT_EQ(quit_daemon(), 0);

  auto store = store::admission::open(store_path().string());
  ASSERT_TRUE(store);
  const auto active = store->active_context_grants(contracts::wall_clock_now(), 64);
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->empty());
}

// Whether the desktop lists the window titled `title` with at least
// `controls` controls, asked again until it does or 15 s have passed.
bool kovad_sources_window_listed(const std::string& title, std::size_t controls) {
  auto& readers = os::desktop::desktop_readers();
  for (int i = 0; i < 300; ++i) {
    for (const os::desktop::WindowEntry& entry : readers.list_windows(32)) {
      if (entry.title != title) continue;
      const auto elements = readers.window_elements(
          {entry.owner_name, entry.element_id, entry.window_number, entry.process_id}, 64);
      if (elements && elements->size() >= controls) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A GTK question (zenity, whose exit status says which button was pressed)
// read through kovad: its controls are offered, and the one chosen is
// pressed only once the user confirmed it.
TEST_F(KovadSources, AButtonOfARealDialogIsPressedOnlyOnceTheUserConfirmedIt) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/zenity", "/usr/libexec/at-spi-bus-launcher",
                           "/usr/bin/dbus-daemon"}) {
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const os::keychain::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  const testkit::TempDir runtime;
  const std::vector<std::string> desktop_env = {"DISPLAY=" + x.display(),
                                                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                                "XDG_RUNTIME_DIR=" + runtime.path().string(),
                                                "NO_AT_BRIDGE=0",
                                                "GTK_A11Y=atspi",
                                                "LANG=C.UTF-8"};
  std::vector<std::string> tool_env = desktop_env;
  tool_env.push_back("PATH=/usr/bin:/bin");
  tool_env.push_back("HOME=" + runtime.path().string());
  const os::keychain::testing::Child launcher("/usr/libexec/at-spi-bus-launcher",
                                              {"--launch-immediately"}, tool_env);
  ASSERT_TRUE(bus.wait_for_name("org.a11y.Bus"));
  os::keychain::testing::Child question(
      "/usr/bin/zenity", {"--question", "--title=kova-confirm", "--text=Удалить?"}, tool_env);
  {
    const testkit::ScopedEnv display("DISPLAY", x.display());
    const testkit::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", bus.address());
    ASSERT_TRUE(kovad_sources_window_listed("kova-confirm", 2)) << "the question was not listed";
  }

  ASSERT_NO_FATAL_FAILURE(start_kovad(desktop_env));
  const Show sources = open_entry("Прочитать окно");
  const auto dialog = std::ranges::find(
      sources.view.rows, std::optional<std::string>("kova-confirm"), &types::Row::detail);
  ASSERT_NE(dialog, sources.view.rows.end());
  const Show consent = act(sources, dialog->title);
  EXPECT_EQ(consent.view.line.text, "Только видимый текст окна, локально, 10 минут.");
  const Show allowed = act(consent, "Разрешить чтение");
  const Show read = act(allowed, "Прочитать");
  const Show elements = act(read, "Выбрать элемент");
  EXPECT_EQ(elements.view.name, "Элементы окна");
  std::vector<std::string> offered;
  for (const types::Row& row : elements.view.rows) offered.push_back(row.title);
  ASSERT_NE(std::ranges::find(offered, "No"), offered.end());
  ASSERT_NE(std::ranges::find(offered, "Yes"), offered.end());

  const Show confirm = act(elements, "No");
  EXPECT_EQ(confirm.view.kind, wire::NodeView::Kind::Decision);
  // Nothing is pressed before the user decides: the question is still up.
  {
    const testkit::ScopedEnv display("DISPLAY", x.display());
    const testkit::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EXPECT_TRUE(kovad_sources_window_listed("kova-confirm", 2));
  }
  const Show done = act(confirm, "Выполнить");
  EXPECT_EQ(done.view.line, (wire::Line{"Выполнил.", wire::Mark::Done}));
  // "No" answers the question with status 1.
  if (done.view.line.mark == wire::Mark::Done) {
    EXPECT_EQ(question.wait(), 1);
  }
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_sources_e2e_test
}  // namespace kova::daemon::testing
