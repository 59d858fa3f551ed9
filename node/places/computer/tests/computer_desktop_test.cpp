// The computer place on a real desktop: an X server, a private session bus
// with the accessibility bus, and GTK dialogs (zenity) whose exit status and
// printed answer say what was done. A window's elements are listed, one is
// pressed or written into after the user's consent, through the engine and
// the system hand-off.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/os/keychain/testing/secret_service.h"
#include "kova/place_computer/computer_screens.h"
#include "kova/place_computer/place.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace computer_desktop_test {

namespace fs = std::filesystem;
namespace steps = place_computer::computer_steps;
using place_computer::computer_step;
using place_computer::ComputerPlace;

class ComputerDesktopTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    for (const char* tool :
         {"/usr/bin/zenity", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/dbus-daemon"}) {
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    ASSERT_FALSE(bus_.address().empty());
    display_env_.emplace("DISPLAY", x_.display());
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    env_ = {"PATH=/usr/bin:/bin",
            "HOME=" + home_.path().string(),
            "DISPLAY=" + x_.display(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
            "XDG_RUNTIME_DIR=" + home_.path().string(),
            "NO_AT_BRIDGE=0",
            "GTK_A11Y=atspi",
            "LANG=C.UTF-8"};
    if (!desktop_.launcher) {
      desktop_.launcher = std::make_unique<os::keychain::testing::Child>(
          "/usr/libexec/at-spi-bus-launcher", std::vector<std::string>{"--launch-immediately"},
          env_);
    }
    ASSERT_TRUE(bus_.wait_for_name("org.a11y.Bus"));
    NodeScreensTest::SetUp();
    auto* place = dynamic_cast<ComputerPlace*>(node_->find_place(place_computer::kPlaceName));
    ASSERT_NE(place, nullptr);
    // The machine's state is not what is under test; the acts go to this
    // desktop through the system hand-off.
    place->use_machine(place_computer::MachineService{
        .read = [] { return place_computer::MachineService::Reading{}; },
        .applications = [] { return std::vector<std::string>{}; },
        .adapter = nullptr});
  }

  // The elements screen of the window titled `title`, once it lists a row
  // titled `row` (the dialog may take a while to show and to fill).
  std::optional<Show> elements_of(const std::string& title, const std::string& row) {
    for (int attempt = 0; attempt < 150; ++attempt) {
      EXPECT_TRUE(node_->dispatch_session_action(computer_step(steps::ReadComputer{})));
      const Show windows = act(settled(), "Окна");
      if (has_detail(windows, title)) {
        Show elements = open_row_with_detail(windows, title);
        if (has_row(elements, row)) return elements;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }
  static bool has_row(const Show& show, std::string_view title) {
    return std::ranges::find(show.view.rows, title, &types::Row::title) != show.view.rows.end();
  }
  // A window's row: its title is the row's detail.
  static bool has_detail(const Show& show, std::string_view detail) {
    return std::ranges::find(show.view.rows, std::optional<std::string>(detail),
                             &types::Row::detail) != show.view.rows.end();
  }
  // Opens the row whose detail is `detail`.
  Show open_row_with_detail(const Show& on, std::string_view detail) {
    const auto row =
        std::ranges::find(on.view.rows, std::optional<std::string>(detail), &types::Row::detail);
    if (row == on.view.rows.end() || !row->open) throw std::runtime_error("no such row");
    EXPECT_TRUE(node_->send(wire::Request{
        wire::Request::Act{.action = row->open->checked().value(), .version = on.version}}));
    return settled();
  }

  // One desktop for the process, whichever of these suites comes first:
  // the process's accessibility readers stay on the desktop they first met.
  struct Desktop {
    testkit::Xvfb x;
    os::keychain::testing::PrivateBus bus;
    testkit::TempDir home;
    std::unique_ptr<os::keychain::testing::Child> launcher;
  };
  static Desktop& shared_desktop() {
    static Desktop desktop;
    return desktop;
  }

  Desktop& desktop_ = shared_desktop();
  const testkit::Xvfb& x_ = desktop_.x;
  const os::keychain::testing::PrivateBus& bus_ = desktop_.bus;
  const testkit::TempDir& home_ = desktop_.home;
  std::optional<testkit::ScopedEnv> display_env_;
  std::optional<testkit::ScopedEnv> bus_env_;
  std::vector<std::string> env_;
};

TEST_F(ComputerDesktopTest, AListedButtonIsPressedOnlyAfterTheUsersConsent) {
  os::keychain::testing::Child question(
      "/usr/bin/zenity", {"--question", "--title=kova-confirm", "--text=Удалить?"}, env_);
  const auto elements = elements_of("kova-confirm", "No");
  ASSERT_TRUE(elements) << "the question's buttons were not listed";
  EXPECT_EQ(elements->view.name, "Элементы окна");

  const Show consent = act(*elements, "No");
  EXPECT_EQ(consent.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(action_verbs(consent.view), (std::vector<std::string>{"Выполнить", "Отмена"}));
  EXPECT_EQ(std::get<types::Change>(consent.view.body->v).after, "kova-confirm · нажать «No»");

  // Declined, nothing is pressed: the dialog is still there to list.
  EXPECT_EQ(act(consent, "Отмена").view.line.text, "Отменил. Действие не выполнено.");
  const auto again = elements_of("kova-confirm", "No");
  ASSERT_TRUE(again);
  const Show pressed = act(act(*again, "No"), "Выполнить");
  EXPECT_EQ(pressed.view.line, (wire::Line{"Готово: нажать «No».", wire::Mark::Done}));
  EXPECT_EQ(question.wait(), 1);

  // A window with a password field is not read for elements at all.
  os::keychain::testing::Child password("/usr/bin/zenity", {"--password", "--title=kova-secret"},
                                        env_);
  std::optional<Show> refused;
  for (int attempt = 0; attempt < 150 && !refused; ++attempt) {
    EXPECT_TRUE(node_->dispatch_session_action(computer_step(steps::ReadComputer{})));
    const Show windows = act(settled(), "Окна");
    if (has_detail(windows, "kova-secret"))
      refused = open_row_with_detail(windows, "kova-secret");
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(refused) << "the password window was not listed";
  EXPECT_EQ(refused->view.line,
            (wire::Line{"В этом окне ничего не трогаю: в нём поле пароля или окно сменилось.",
                        wire::Mark::Failed}));
  EXPECT_TRUE(refused->view.rows.empty());
}

// The dialog goes between the consent and the act: the desktop refuses the
// act before acting, and the line and the journal say it was not done, with
// why, as they do for a refusal that needed no consent.
TEST_F(ComputerDesktopTest, AnActConsentedToWhoseWindowWentReadsAsRefused) {
  os::keychain::testing::Child question(
      "/usr/bin/zenity", {"--question", "--title=kova-gone", "--text=Удалить?"}, env_);
  const auto elements = elements_of("kova-gone", "No");
  ASSERT_TRUE(elements) << "the question's buttons were not listed";
  const Show consent = act(*elements, "No");
  ASSERT_EQ(consent.view.kind, wire::NodeView::Kind::Decision);
  ASSERT_EQ(::kill(question.pid(), SIGTERM), 0);
  question.wait();

  EXPECT_EQ(act(consent, "Выполнить").view.line,
            (wire::Line{std::string(place_computer::kNotActed), wire::Mark::Failed}));
  auto db = sql::Connection::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(db.has_value());
  auto row = db->prepare(
      "SELECT json_extract(receipt_json, '$.outcome'), json_extract(receipt_json, "
      "'$.error.code'), json_extract(receipt_json, '$.error.recoverable') FROM "
      "operation_journal WHERE json_extract(receipt_json, '$.capability') IN "
      "('automationElementAct', 'automation.element.act')");
  ASSERT_TRUE(row.has_value());
  ASSERT_TRUE(row->step().value_or(false)) << "the act was not journaled";
  EXPECT_EQ(row->column_text(0).value_or(""), "failed");
  EXPECT_EQ(row->column_text(1).value_or(""), "executionFailed");
  EXPECT_EQ(row->column_int64(2).value_or(-1), 0);
}

class ComputerDesktopFieldTest : public ComputerDesktopTest {};

TEST_F(ComputerDesktopFieldTest, ATextTypedForAFieldIsTypedWhereTheCursorIs) {
  const fs::path answer = home_.path() / "answer.txt";
  os::keychain::testing::Child entry(
      "/bin/sh",
      {"-c", "exec /usr/bin/zenity --entry --title=kova-entry --text= > '" + answer.string() + "'"},
      env_);
  const auto elements = elements_of("kova-entry", "OK");
  ASSERT_TRUE(elements) << "the entry dialog's field and buttons were not listed";

  // A text with a control character is not sent.
  const Show form = open_row_with_detail(*elements, "поле ввода");
  EXPECT_EQ(form.view.line.text, "Какой текст написать?");
  EXPECT_EQ(action_verbs(form.view), (std::vector<std::string>{"Напечатать"}));
  ASSERT_TRUE(fill("computer.element.0", "a\x01"));
  const Show refused = act(form, "Напечатать");
  EXPECT_EQ(refused.view.line.text, "Нужен текст в одну строку, без служебных знаков.");

  // Typed as the user's own keys would type it: the typing and the press
  // are the consent, and the text goes into the field that has the
  // keyboard, checked to be a text field of the listed window.
  ASSERT_TRUE(fill("computer.element.0", "Обзор бюджета"));
  EXPECT_EQ(act(refused, "Напечатать").view.line,
            (wire::Line{"Напечатал текст в поле с курсором.", wire::Mark::Done}));

  // "OK" answers the dialog with what the field holds.
  const auto ok = elements_of("kova-entry", "OK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(act(act(*ok, "OK"), "Выполнить").view.line.mark, wire::Mark::Done);
  EXPECT_EQ(entry.wait(), 0);
  std::ifstream printed(answer);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), "Обзор бюджета\n");
}

// With the keyboard on the dialog's button, no field takes the text: the
// desktop refuses before typing, and the line says so, not that it is
// unknown whether it typed.
TEST_F(ComputerDesktopFieldTest, ATextWithNoFieldToTakeItIsSaidAsNotTyped) {
  if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const fs::path answer = home_.path() / "answer.txt";
  os::keychain::testing::Child entry(
      "/bin/sh",
      {"-c",
       "exec /usr/bin/zenity --entry --title=kova-button --text= > '" + answer.string() + "'"},
      env_);
  const auto elements = elements_of("kova-button", "OK");
  ASSERT_TRUE(elements) << "the entry dialog's field and buttons were not listed";
  os::keychain::testing::Child tab("/usr/bin/xdotool", {"key", "--clearmodifiers", "Tab"}, env_);
  tab.wait();
  const Show form = open_row_with_detail(*elements, "поле ввода");
  ASSERT_TRUE(fill("computer.element.0", "Обзор бюджета"));
  EXPECT_EQ(act(form, "Напечатать").view.line,
            (wire::Line{std::string(place_computer::kNotTyped), wire::Mark::Failed}));
  const auto ok = elements_of("kova-button", "OK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(act(act(*ok, "OK"), "Выполнить").view.line.mark, wire::Mark::Done);
  EXPECT_EQ(entry.wait(), 0);
  std::ifstream printed(answer);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), "\n");
}

}  // namespace computer_desktop_test
}  // namespace kova::node_host::testing
