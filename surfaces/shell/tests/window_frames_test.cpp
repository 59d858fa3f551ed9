// The main window's frame on an X server of the test's own (Xvfb, software
// scene graph, motion not reduced): the session's size changes in every
// order, each while the window is still resizing for the one before or
// after it has settled, and the window ends in the frame of the last size
// kept around the anchors of the sizes it passed through.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kova/link/node_start.h"
#include "kova/shell/main_window.h"
#include "kova/shell/qt_scheduler.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"
#include "kova/views/geometry.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"

extern char** environ;

namespace kova::shell {
namespace window_frames_test {

using namespace std::chrono_literals;
using wire::Size;

// The process's one application, on the X server of DISPLAY; none when
// another test of this process made an application first (this suite runs
// alone).
QApplication* x11_application() {
  static testkit::TempDir config;
  static int argc = 1;
  static char name[] = "kova_shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = []() -> QApplication* {
    if (QCoreApplication::instance() != nullptr || std::getenv("DISPLAY") == nullptr) {
      return nullptr;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("XDG_CONFIG_HOME", config.path().c_str());
    qunsetenv("KOVA_REDUCE_MOTION");
    return new QApplication(argc, argv);
  }();
  return app;
}

// The event loops below sleep until the next event: the window's resizes
// are timer-driven, and a loop that polled for events would spend a core
// for the whole test doing nothing.
void spin(std::chrono::milliseconds span) {
  if (span <= 0ms) return;
  QEventLoop loop;
  QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Wakes the wait at least this often, so that the limit is seen in time.
  QTimer wake;
  wake.start(5ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

views::Rect rect_of(const QRect& r) {
  return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
          static_cast<double>(r.height())};
}

std::string text_of(const views::Rect& r) {
  return std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + " " +
         std::to_string(static_cast<int>(r.width)) + "x" +
         std::to_string(static_cast<int>(r.height));
}

struct Window {
  testkit::TempDir dir;
  QtScheduler scheduler;
  surface_session::SystemNodePorts ports{dir.path()};
  link::BundledNode starter{std::nullopt};
  surface_session::Session session{scheduler, ports, starter};
  views::EnvironmentLook look;
  views::Theme theme{look};
  views::SessionModel model{session};
  MainWindow window{model, theme};
  std::uint64_t seq = 0;

  // Moves the session from one size to the next the way the user and the
  // daemon do.
  void go(Size from, Size to) {
    if (to == Size::Rest) {
      session.back();
    } else if (to == Size::Screen) {
      session.expand();
    } else {
      ASSERT_EQ(from, Size::Rest);
      wire::NodeView answer;
      answer.kind = wire::NodeView::Kind::Answer;
      answer.line.text = "Ответ";
      ++seq;
      session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
          seq,
          wire::Event{wire::Event::Show{answer, seq, Size::Reply, wire::Turn{seq, "вопрос"}}}}}});
    }
    ASSERT_EQ(session.size(), to);
  }
};

// The X11 client libraries hand the sanitizer's strict string checks
// buffers they may refuse (libxkbcommon-x11's strndup of a name that is not
// terminated): the test runs again as a child of this process without them.
bool in_child() {
  return std::getenv("KOVA_WINDOW_FRAMES_CHILD") != nullptr;
}

// Runs this test again in a child of this process, on `display`; its exit
// status. The X server stays this process's, so that it goes when the test
// ends.
int run_as_child(const std::string& display) {
  const char* self = "/proc/self/exe";
  std::string filter =
      "--gtest_filter=" +
      std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::vector<std::string> env{
      "KOVA_WINDOW_FRAMES_CHILD=1", "DISPLAY=" + display,
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (!entry.starts_with("ASAN_OPTIONS=") && !entry.starts_with("DISPLAY=")) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(self), filter.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MainWindowFrames, EndsInTheLastSizesFrameWhateverTheOrderAndTheResizesInFlight) {
  if (!in_child()) {
    const testkit::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    EXPECT_EQ(run_as_child(x.display()), 0);
    return;
  }
  if (x11_application() == nullptr) GTEST_SKIP() << "no X server, or another application";
  // Every path of three changes from rest (a screen only shrinks to rest).
  const std::vector<std::vector<Size>> paths = {
      {Size::Rest, Size::Reply, Size::Screen, Size::Rest},
      {Size::Rest, Size::Reply, Size::Rest, Size::Reply},
      {Size::Rest, Size::Reply, Size::Rest, Size::Screen},
      {Size::Rest, Size::Screen, Size::Rest, Size::Reply},
      {Size::Rest, Size::Screen, Size::Rest, Size::Screen},
  };
  struct Pace {
    const char* name;
    std::chrono::milliseconds between;  // the resize takes 420 ms
  };
  const Pace paces[] = {{"at once", 0ms}, {"in flight", 90ms}, {"settled", 700ms}};
  const views::ScreenArea area{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
  for (const auto& path : paths) {
    for (const Pace& pace : paces) {
      std::string name = pace.name;
      for (const Size s : path) name += std::string(" ") + std::string(wire::to_text(s));
      SCOPED_TRACE(name);
      Window w;
      w.window.present();
      ASSERT_TRUE(spin_until([&] { return w.window.isExposed(); }));
      spin(100ms);
      views::Rect expected = rect_of(w.window.geometry());
      ASSERT_EQ(expected.width, 420);
      for (std::size_t i = 1; i < path.size(); ++i) {
        w.go(path[i - 1], path[i]);
        expected = views::frame_for(path[i], path[i - 1], expected, {&area, 1});
        spin(pace.between);
      }
      views::Rect seen;
      EXPECT_TRUE(spin_until(
          [&] {
            seen = rect_of(w.window.geometry());
            return seen == expected;
          },
          3000ms))
          << "seen " << text_of(seen) << ", expected " << text_of(expected);
      // And it stays there: no resize is left running.
      spin(500ms);
      EXPECT_EQ(text_of(rect_of(w.window.geometry())), text_of(expected));
      // Held to that size: the user cannot resize it.
      EXPECT_EQ(w.window.minimumSize(), w.window.geometry().size());
      EXPECT_EQ(w.window.maximumSize(), w.window.geometry().size());
    }
  }
}

// A window manager on the test's X server (Debian's openbox), stopped
// when dropped; `pid` is -1 when it could not be started.
struct WindowManager {
  explicit WindowManager(const std::string& display) {
    const std::string env_display = "DISPLAY=" + display;
    std::vector<char*> envp;
    std::vector<std::string> env{env_display};
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string(*e).starts_with("DISPLAY=")) env.push_back(*e);
    }
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char name[] = "openbox";
    char* argv[] = {name, nullptr};
    if (::posix_spawnp(&pid, "openbox", nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
};

// Under a window manager that gives the window a title bar and borders, on
// a screen of 1024 × 600: the window, its title bar and borders included,
// lies on the screen at every size, placed at the screen's top edge too;
// the screen size fills the screen.
TEST(MainWindowFrames, TheTitleBarAndTheBordersStayOnASmallScreen) {
  if (!in_child()) {
    const testkit::Xvfb x("1024x600");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const WindowManager openbox(x.display());
    if (openbox.pid < 0) GTEST_SKIP() << "no openbox";
    EXPECT_EQ(run_as_child(x.display()), 0);
    return;
  }
  if (x11_application() == nullptr) GTEST_SKIP() << "no X server, or another application";
  const QRect screen(0, 0, 1024, 600);
  Window w;
  w.window.present();
  // The decorations are the window manager's once it has taken the window
  // on (it may still be starting).
  if (!spin_until([&] { return w.window.isExposed() && w.window.frameMargins().top() > 0; })) {
    GTEST_SKIP() << "the window manager drew no title bar";
  }
  const auto on_screen = [&] { return screen.contains(w.window.frameGeometry()); };
  EXPECT_TRUE(spin_until(on_screen)) << text_of(rect_of(w.window.frameGeometry()));
  const QMargins decor = w.window.frameMargins();
  // Placed with its frame at the top of the screen: moved down under its
  // title bar.
  w.window.setPosition(100, 0);
  spin(100ms);
  w.window.refit();
  EXPECT_TRUE(spin_until([&] { return on_screen() && w.window.geometry().top() == decor.top(); }))
      << text_of(rect_of(w.window.frameGeometry()));
  // The screen size fills the screen, decorations and all.
  w.go(Size::Rest, Size::Screen);
  const QRect filled(decor.left(), decor.top(), 1024 - decor.left() - decor.right(),
                     600 - decor.top() - decor.bottom());
  EXPECT_TRUE(spin_until([&] { return w.window.geometry() == filled; }))
      << text_of(rect_of(w.window.geometry()));
  EXPECT_TRUE(on_screen()) << text_of(rect_of(w.window.frameGeometry()));
  w.go(Size::Screen, Size::Rest);
  EXPECT_TRUE(spin_until([&] { return w.window.geometry().width() == 420 && on_screen(); }))
      << text_of(rect_of(w.window.frameGeometry()));
}

}  // namespace window_frames_test
}  // namespace kova::shell
