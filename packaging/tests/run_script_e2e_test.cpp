// ./scripts/run as a newcomer runs it, on this build tree (KOVA_RUN_BUILD_DIR,
// so nothing is configured or built again): without a display it starts
// kovad in the foreground; under an X server of the test's own it opens the
// app, whose window shows the Russian input line (read back by OCR) and
// answers a typed request. Both say where the data folder is and how to stop,
// and how many build jobs they start and why.
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "children.h"
#include "kova/daemon/testing/daemon_test.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"
#include "kova_test_paths.h"

namespace kova::packaging {
namespace run_script_e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::read_all;
using testing::run;

const std::string kScript = std::string(KOVA_SOURCE_TREE) + "/scripts/run";

// A data folder under a short path (the socket's stays under 104 bytes),
// removed after.
struct Home {
  fs::path path;
  Home() {
    char folder[] = "/tmp/kr.XXXXXX";
    path = ::mkdtemp(folder);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  ~Home() { fs::remove_all(path); }
  [[nodiscard]] fs::path data() const { return path / "data"; }
  [[nodiscard]] std::vector<std::string> env() const {
    return {std::string("KOVA_RUN_BUILD_DIR=") + KOVA_BUILD_TREE,
            "KOVA_DESKTOP_DATA_DIR=" + data().string(),
            "HOME=" + path.string(),
            "XDG_CONFIG_HOME=" + (path / "config").string(),
            "XDG_RUNTIME_DIR=" + path.string(),
            "KOVA_NODE",
            "KOVA_REDUCE_MOTION=1",
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  }
};

// A started script, killed with what it started if the test ends early.
struct Started {
  pid_t pid = -1;
  std::optional<wire::testing::Door> door;
  ~Started() {
    if (door) ::kill(static_cast<pid_t>(door->pid), SIGKILL);
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) testing::wait_status(pid);
  }
};

TEST(RunScript, WithoutADisplayStartsKovadInTheForeground) {
  const Home home;
  std::vector<std::string> env = home.env();
  // A machine with 2 GB of memory free builds one unit at a time.
  env.insert(env.end(),
             {"DISPLAY", "WAYLAND_DISPLAY", "KOVA_BUILD_JOBS", "KOVA_MEM_AVAILABLE_KB=2097152"});
  const fs::path out = home.path / "out";
  Started script;
  script.pid = testing::start({kScript}, env, out);
  ASSERT_GT(script.pid, 0);
  // The script execs kovad: the door names the script's own pid.
  ASSERT_TRUE(eventually(
      [&] {
        script.door = wire::testing::read_door(home.data() / "kovad/door.json");
        return script.door && script.door->pid == static_cast<std::uint64_t>(script.pid);
      },
      120s))
      << read_all(out);
  const std::string said = read_all(out);
  EXPECT_NE(said.find("run: the data folder is " + home.data().string() + "\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("to stop it, press Ctrl+C here or run: kill " + std::to_string(script.pid)),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("run: building with 1 job ("), std::string::npos) << said;
  // Ctrl+C stops it in order.
  ASSERT_EQ(::kill(script.pid, SIGINT), 0);
  EXPECT_EQ(testing::wait_status(script.pid), 0);
  script.pid = -1;
  script.door.reset();
  EXPECT_FALSE(fs::exists(home.data() / "kovad/door.json"));
}

TEST(RunScript, WithADisplayOpensTheAppWhichAnswersATypedRequest) {
  if (!testing::has_tool("command -v tesseract") || !testing::has_tool("command -v xdotool")) {
    GTEST_SKIP() << "tesseract and xdotool are needed";
  }
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  const Home home;
  // Past the first run's setup screen: the app opens on its home screen.
  fs::create_directories(home.data());
  ASSERT_TRUE(wire::testing::mark_past_first_run(home.data()));
  std::vector<std::string> env = home.env();
  env.insert(env.end(), {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                         "QT_QUICK_BACKEND=software", "OMP_THREAD_LIMIT=1"});
  // A Russian keyboard map, so that every letter typed has a key of its own.
  run({"setxkbmap", "-layout", "ru"}, env);
  const fs::path out = home.path / "out";
  Started script;
  script.pid = testing::start({kScript}, env, out);
  ASSERT_GT(script.pid, 0);
  const auto shot_text = [&](const std::string& window) {
    const fs::path shot = home.path / "shot.png";
    const fs::path large = home.path / "large.png";
    run({"import", "-window", window, shot.string()}, env);
    run({"convert", shot.string(), "-resize", "200%", large.string()}, env);
    return run({"tesseract", large.string(), "-", "-l", "rus"}, env).out;
  };
  std::string window;
  ASSERT_TRUE(eventually(
      [&] {
        const auto found = run({"xdotool", "search", "--onlyvisible", "--name", "^Кова$"}, env);
        window = found.out.substr(0, found.out.find('\n'));
        return found.status == 0 && !window.empty();
      },
      120s))
      << read_all(out);
  // The app started kovad and the script said where the data is.
  ASSERT_TRUE(eventually(
      [&] {
        return (script.door = wire::testing::read_door(home.data() / "kovad/door.json"))
            .has_value();
      },
      60s));
  const std::string said = read_all(out);
  EXPECT_NE(said.find("run: the data folder is " + home.data().string() + "\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("Ctrl+C here (the daemon stops with it)"), std::string::npos) << said;
  // The input line's Russian hint.
  std::string text;
  EXPECT_TRUE(eventually(
      [&] { return (text = shot_text(window)).find("Спросите") != std::string::npos; }, 60s))
      << text;
  // A typed request and its reply, typed again if a letter was lost.
  run({"xdotool", "windowfocus", "--sync", window}, env);
  bool answered = false;
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
    // At rest the empty input line takes the keyboard from a click (the
    // window 420 by 360, the line 44 high and 24 above its bottom).
    run({"xdotool", "mousemove", "--window", window, "150", "313", "click", "1"}, env);
    run({"xdotool", "key", "End", "shift+Home", "BackSpace"}, env);
    run({"xdotool", "type", "--delay", "60", "создай задачу купить хлеб"}, env);
    run({"xdotool", "key", "Return"}, env);
    answered = eventually(
        [&] { return (text = shot_text(window)).find("Записал") != std::string::npos; }, 30s);
  }
  EXPECT_TRUE(answered) << text;
  // SIGTERM (as Ctrl+C): the app quits the daemon and both end.
  ASSERT_EQ(::kill(script.pid, SIGTERM), 0);
  EXPECT_EQ(testing::wait_status(script.pid), 0) << read_all(out);
  script.pid = -1;
  EXPECT_TRUE(eventually([&] { return !fs::exists(home.data() / "kovad/door.json"); }, 30s));
  if (!fs::exists(home.data() / "kovad/door.json")) script.door.reset();
}

}  // namespace run_script_e2e_test
}  // namespace kova::packaging
