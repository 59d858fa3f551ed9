// The app end to end on its own X server (Xvfb, software scene graph): Kova
// starts the daemon (through a wrapper that execs the real kovad at a fixed
// local time), shows its window "Кова" of 420 × 360 with the character at
// the orb's place, takes a typed request
// from the keyboard (xdotool) to the reply on screen (read back by OCR) and
// to a task in the store, with the receipt row under the reply; on SIGTERM
// both programs exit 0 and the door goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/link/door.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/xvfb.h"
#include "kova/views/geometry.h"
#include "kova_test_paths.h"

extern char** environ;

namespace kova::shell {
namespace kova_xvfb_e2e_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a sanitized app and daemon on a busy two-core machine.
constexpr auto kWait = 90s;
constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
constexpr const char* kRequest = "создай задачу купить хлеб на сегодня";
constexpr const char* kRequestEnd = "купить хлеб на сегодня";
// The start as the text recognition reads it surely: "й" may come out as
// "и", so the first word is looked at by its first letters.
constexpr const char* kRequestStart = "задачу";
constexpr const char* kRequestFirst = "созда";

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class Done>
bool eventually(Done done, std::chrono::nanoseconds limit = kWait) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// A child with the given arguments and environment additions; stdout to
// `out` when given (else inherited).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::optional<std::filesystem::path>& out = std::nullopt) {
  // This process's environment, with the given variables in place of their
  // namesakes.
  std::vector<std::string> all_env = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& given) {
      return given.starts_with(name + "=");
    });
    if (!replaced) all_env.push_back(entry);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : all_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out)
    posix_spawn_file_actions_addopen(&actions, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a program to its end, for at most kWait (then it is killed); its
// standard output. The wait wakes as the program ends (on its pidfd), so a
// run of a short tool costs no more than the tool.
std::string run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::filesystem::path& scratch) {
  const std::filesystem::path out = scratch / "out.txt";
  const pid_t pid = spawn(args, env, out);
  if (pid < 0) return {};
  bool ended = false;
  if (const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); fd >= 0) {
    // A signal cuts the wait short: wait again for what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    pollfd end{fd, POLLIN, 0};
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (::poll(&end, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) >= 0 ||
          errno != EINTR) {
        break;
      }
    }
    ::close(fd);
    ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
  } else {
    ended = eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return read_all(out);
}

// The text tesseract reads in `image`, in `languages`. On one thread: its
// OpenMP workers otherwise wait for each other by spinning, which on a busy
// machine takes about twice the CPU for the same text.
std::string ocr(const std::filesystem::path& image, const char* languages,
                std::vector<std::string> env, const std::filesystem::path& scratch) {
  env.push_back("OMP_THREAD_LIMIT=1");
  return run({"tesseract", image.string(), "-", "-l", languages}, env, scratch);
}

// The exit status of a child, waited for at most kWait; none on a timeout.
std::optional<int> exit_status(pid_t pid) {
  std::optional<int> result;
  eventually([&] {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    return got < 0;
  });
  return result;
}

pid_t parent_of(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent);
  return parent;
}

// The titles of the current tasks in the store file.
std::vector<std::string> task_titles(const std::filesystem::path& store) {
  std::vector<std::string> titles;
  auto db = sql::Connection::open(store.string());
  if (!db) return titles;
  auto s = db->prepare("SELECT json_extract(projection_json, '$.title') FROM task_versions");
  if (!s) return titles;
  while (s->step().value_or(false)) titles.push_back(s->column_text(0).value_or(""));
  return titles;
}

// Kills what a failed test leaves running: the app, then the daemon.
struct Stray {
  pid_t app = -1;
  pid_t daemon = -1;
  Stray() = default;
  Stray(const Stray&) = delete;
  Stray& operator=(const Stray&) = delete;
  ~Stray() {
    for (const pid_t pid : {app, daemon}) {
      if (pid > 0 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
};

using testkit::Xvfb;

// A short temporary data folder (the socket path stays under 104 bytes),
// "/tmp/<prefix>.XXXXXX", with the runtime folder "scratch" in it; removed
// however the test ends. `data` is empty when it could not be made.
struct AppFolder {
  explicit AppFolder(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + ".XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return;
    data = name;
    scratch = data / "scratch";
    std::filesystem::create_directories(scratch);
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
  }
  AppFolder(const AppFolder&) = delete;
  AppFolder& operator=(const AppFolder&) = delete;
  ~AppFolder() {
    std::error_code ignored;
    if (!data.empty()) std::filesystem::remove_all(data, ignored);
  }
  std::filesystem::path data;
  std::filesystem::path scratch;
};

// The environment of the app with the real kovad on display `x`, its data
// folder `data` and its runtime folder `scratch`.
std::vector<std::string> kovad_app_env(const Xvfb& x, const std::filesystem::path& data,
                                       const std::filesystem::path& scratch) {
  return {
      "DISPLAY=" + x.display(),
      "KOVA_DESKTOP_DATA_DIR=" + data.string(),
      "HOME=" + data.string(),
      "XDG_CONFIG_HOME=" + (data / "config").string(),
      "XDG_RUNTIME_DIR=" + scratch.string(),
      "KOVA_NODE=" + std::string(KOVAD),
      "KOVA_REDUCE_MOTION=1",
      "QT_QPA_PLATFORM=xcb",
      "QT_QUICK_BACKEND=software",
      "LSAN_OPTIONS=suppressions=" + std::string(KOVA_LSAN_SUPPRESSIONS),
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0",
  };
}

// Starts the app under `env`; once the daemon it started wrote its door in
// `data`, both are in `stray`.
void start_app_and_daemon(const std::vector<std::string>& env, const std::filesystem::path& data,
                          Stray& stray) {
  const pid_t app = spawn({KOVA_APP}, env);
  ASSERT_GT(app, 0);
  stray.app = app;
  std::optional<link::Door> door;
  ASSERT_TRUE(eventually([&] {
    door = link::Door::read(data);
    return door && parent_of(door->pid) == app;
  }));
  stray.daemon = door->pid;
}

TEST(KovaOnX, StartsTheDaemonTakesATypedRequestAndQuitsOnSigterm) {
  // Orphans (the daemon once the app has gone) become this process's children.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const AppFolder folder("kv");
  ASSERT_FALSE(folder.data.empty()) << "no temporary folder";
  const std::filesystem::path& data = folder.data;
  const std::filesystem::path& scratch = folder.scratch;
  // Past the first run's setup screen: the app opens on its home screen.
  std::ofstream(data / "onboarding-permissions.done") << "1\n";

  const Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  // The daemon at a fixed local time: the wrapper execs it, so the door's pid
  // is the app's child.
  const std::filesystem::path wrapper = scratch / "kovad-at-fixed-time";
  std::ofstream(wrapper) << "#!/bin/sh\n"
                         << "export LD_PRELOAD=" << kFakeTime << "\n"
                         << "export FAKETIME='@2026-12-15 09:30:00' FAKETIME_DONT_FAKE_MONOTONIC=1 "
                         << "TZ=Europe/Moscow\n"
                         << "export ASAN_OPTIONS=\"verify_asan_link_order=0:$ASAN_OPTIONS\"\n"
                         << "exec '" << KOVAD << "'\n";
  ::chmod(wrapper.c_str(), 0755);

  const std::vector<std::string> env{
      "DISPLAY=" + x.display(),
      "KOVA_DESKTOP_DATA_DIR=" + data.string(),
      "HOME=" + data.string(),
      "XDG_RUNTIME_DIR=" + scratch.string(),
      "KOVA_NODE=" + wrapper.string(),
      "KOVA_REDUCE_MOTION=1",
      "QT_QPA_PLATFORM=xcb",
      "QT_QUICK_BACKEND=software",
      "LSAN_OPTIONS=suppressions=" + std::string(KOVA_LSAN_SUPPRESSIONS),
      // libxkbcommon-x11 hands strndup buffers that are not terminated,
      // which strndup allows and the strict string checks refuse.
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0",
  };
  // A Russian keyboard map before the app starts, so every letter of the
  // request has a key of its own: xdotool then never remaps a spare key,
  // which an app busy drawing could see too late and read as another letter.
  run({"setxkbmap", "-layout", "ru"}, env, scratch);
  ASSERT_NE(run({"setxkbmap", "-query"}, env, scratch).find("layout:     ru"), std::string::npos);
  Stray stray;
  const pid_t app = spawn({KOVA_APP}, env);
  ASSERT_GT(app, 0);
  stray.app = app;

  // The app starts the daemon: the door names its child.
  std::optional<link::Door> door;
  ASSERT_TRUE(eventually([&] {
    door = link::Door::read(data);
    return door && parent_of(door->pid) == app;
  }));
  stray.daemon = door->pid;

  // The window "Кова", 420 × 360.
  const std::string window = run({"xdotool", "search", "--sync", "--name", "^Кова$"}, env, scratch);
  ASSERT_FALSE(window.empty());
  const std::string id = window.substr(0, window.find('\n'));
  EXPECT_NE(run({"xdotool", "getwindowgeometry", id}, env, scratch).find("Geometry: 420x360"),
            std::string::npos);

  const auto screen_text = [&] {
    run({"import", "-window", "root", (scratch / "shot.png").string()}, env, scratch);
    return ocr(scratch / "shot.png", "rus", env, scratch);
  };
  // Live: the waking line is gone.
  ASSERT_TRUE(eventually([&] {
    const std::string text = screen_text();
    return !text.empty() && text.find("Просыпаюсь") == std::string::npos;
  }));

  // The character stands at the rest layout's 96-point orb slot (centre
  // 210, 88) as a dark glass ball; around it the window's token shows.
  const auto pixel = [&](int left, int top) {
    const std::string text =
        run({"convert", (scratch / "window.png").string(), "-crop",
             "1x1+" + std::to_string(left) + "+" + std::to_string(top), "-depth", "8", "txt:-"},
            env, scratch);
    // "# ImageMagick pixel enumeration: ...\n0,0: (247,247,245)  #F7F7F5  srgb(...)"
    const auto hash = text.find('#', text.find('\n'));
    return hash == std::string::npos ? std::string() : text.substr(hash + 1, 6);
  };
  const auto dark = [](const std::string& hex) {
    if (hex.size() != 6) return false;
    for (int k = 0; k < 3; ++k) {
      if (std::strtol(hex.substr(2 * k, 2).c_str(), nullptr, 16) > 0x30) return false;
    }
    return true;
  };
  std::string centre;
  EXPECT_TRUE(eventually([&] {
    run({"import", "-window", id, (scratch / "window.png").string()}, env, scratch);
    centre = pixel(210, 88);
    return dark(centre) && dark(pixel(240, 100)) && dark(pixel(180, 70));
  })) << "orb centre "
      << centre;
  for (const auto& [left, top] : {std::pair{20, 20}, std::pair{210, 144}, std::pair{150, 88},
                                  std::pair{270, 88}, std::pair{400, 100}}) {
    EXPECT_EQ(pixel(left, top), "F7F7F5") << "at " << left << "," << top;
  }

  // The text is typed again until the input shows its end and, scrolled
  // back, its start, so a letter lost under load does not reach the daemon.
  // The window alone, enlarged three times: the input's letters read surely.
  const auto window_text = [&] {
    run({"import", "-window", id, (scratch / "typed.png").string()}, env, scratch);
    run({"convert", (scratch / "typed.png").string(), "-resize", "300%",
         (scratch / "typed-large.png").string()},
        env, scratch);
    return ocr(scratch / "typed-large.png", "rus", env, scratch);
  };
  run({"xdotool", "windowfocus", "--sync", id}, env, scratch);
  bool typed = false;
  for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
    // The empty line takes the keyboard from a click on it (rest 420 by
    // 360: the line 44 high, 24 above the bottom).
    run({"xdotool", "mousemove", "--window", id, "150", "314", "click", "1"}, env, scratch);
    // Cleared with keys every keyboard map has (a letter such as Ctrl+A would
    // need a remapped key on the Russian map).
    run({"xdotool", "key", "End", "shift+Home", "BackSpace"}, env, scratch);
    run({"xdotool", "type", "--delay", "50", kRequest}, env, scratch);
    typed = eventually([&] { return window_text().find(kRequestEnd) != std::string::npos; },
                       std::chrono::seconds(10));
    // Letters typed before the field had the keyboard are lost at the start,
    // which the end does not show: the start is looked at too.
    if (typed) {
      run({"xdotool", "key", "Home"}, env, scratch);
      typed = eventually(
          [&] {
            const std::string text = window_text();
            const auto start = text.find(kRequestStart);
            const auto first = text.find(kRequestFirst);
            return start != std::string::npos && first != std::string::npos && first < start;
          },
          std::chrono::seconds(10));
      run({"xdotool", "key", "End"}, env, scratch);
    }
  }
  ASSERT_TRUE(typed) << window_text();
  run({"xdotool", "key", "Return"}, env, scratch);

  // The reply on screen, and the input empty again (its hint shows).
  std::string shown;
  EXPECT_TRUE(eventually([&] {
    shown = screen_text();
    return shown.find("Записал") != std::string::npos &&
           shown.find("Спросите") != std::string::npos;
  })) << shown;
  // The receipt row of the current turn under the line; its small type is
  // read from the window alone, enlarged three times.
  EXPECT_TRUE(eventually([&] {
    run({"import", "-window", id, (scratch / "shot.png").string()}, env, scratch);
    run({"convert", (scratch / "shot.png").string(), "-resize", "300%",
         (scratch / "large.png").string()},
        env, scratch);
    shown = ocr(scratch / "large.png", "rus", env, scratch);
    return shown.find("Задача создана") != std::string::npos;
  })) << shown;

  // «мой день»: the window takes the day screen's frame, kept around the
  // rest frame's anchor and fitted into the X screen, and shows the task.
  const auto geometry = [&] {
    // "Window N\n  Position: 430,220 (screen: 0)\n  Geometry: 420x360\n"
    const std::string text = run({"xdotool", "getwindowgeometry", id}, env, scratch);
    views::Rect r;
    const auto at = text.find("Position: ");
    const auto size = text.find("Geometry: ");
    if (at == std::string::npos || size == std::string::npos) return r;
    std::sscanf(text.c_str() + at, "Position: %lf,%lf", &r.x, &r.y);
    std::sscanf(text.c_str() + size, "Geometry: %lfx%lf", &r.width, &r.height);
    return r;
  };
  const views::Rect rest = geometry();
  ASSERT_EQ(rest.width, 420);
  const views::ScreenArea area{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
  const views::Rect day = views::frame_for(wire::Size::Screen, wire::Size::Rest, rest, {&area, 1});
  run({"xdotool", "key", "End", "shift+Home", "BackSpace"}, env, scratch);
  run({"xdotool", "type", "--delay", "50", "мой день"}, env, scratch);
  EXPECT_TRUE(eventually([&] { return window_text().find("день") != std::string::npos; },
                         std::chrono::seconds(20)));
  run({"xdotool", "key", "Return"}, env, scratch);
  views::Rect seen;
  EXPECT_TRUE(eventually([&] {
    seen = geometry();
    return seen == day;
  })) << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
  // The task's title under the day screen's list of today's tasks, not only
  // in the earlier turns of the feed.
  EXPECT_TRUE(eventually([&] {
    shown = window_text();
    const auto today = shown.find("Задачи на сегодня");
    return today != std::string::npos && shown.find("купить хлеб", today) != std::string::npos;
  })) << shown;
  // Escape goes back to rest, around the day frame's anchor.
  const views::Rect back = views::frame_for(wire::Size::Rest, wire::Size::Screen, day, {&area, 1});
  run({"xdotool", "key", "Escape"}, env, scratch);
  EXPECT_TRUE(eventually([&] { return geometry() == back; }));

  // SIGTERM: the app quits the daemon; both exit 0 and the door goes.
  ASSERT_EQ(::kill(app, SIGTERM), 0);
  EXPECT_EQ(exit_status(app), 0);
  // The daemon is reaped by the app when it ends first, else by this process
  // (its subreaper): its status is seen only then. An orderly stop, and only
  // that, removes the door and the socket.
  std::optional<int> daemon_status;
  EXPECT_TRUE(eventually([&] {
    int status = 0;
    if (::waitpid(door->pid, &status, WNOHANG) == door->pid) {
      daemon_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    return ::kill(door->pid, 0) != 0;
  }));
  if (daemon_status) {
    EXPECT_EQ(*daemon_status, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(link::Door::file(data)));
  EXPECT_FALSE(std::filesystem::exists(door->address));
  const auto titles = task_titles(data / "kova.sqlite3");
  EXPECT_NE(std::find(titles.begin(), titles.end(), "купить хлеб"), titles.end());
}

// The first run with the real daemon: the setup screen names this
// computer the way Linux users call it, with the machine's facts on the
// same line, and never a Mac.
TEST(KovaOnX, TheFirstRunScreenNamesThisComputer) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const AppFolder folder("ks");
  ASSERT_FALSE(folder.data.empty()) << "no temporary folder";
  const std::filesystem::path& data = folder.data;
  const std::filesystem::path& scratch = folder.scratch;
  const Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::vector<std::string> env = kovad_app_env(x, data, scratch);
  Stray stray;
  ASSERT_NO_FATAL_FAILURE(start_app_and_daemon(env, data, stray));
  const pid_t app = stray.app;
  const std::string found = run({"xdotool", "search", "--sync", "--name", "^Кова$"}, env, scratch);
  ASSERT_FALSE(found.empty());
  const std::string id = found.substr(0, found.find('\n'));
  const auto window_text = [&] {
    run({"import", "-window", id, (scratch / "shot.png").string()}, env, scratch);
    run({"convert", (scratch / "shot.png").string(), "-resize", "300%",
         (scratch / "large.png").string()},
        env, scratch);
    return ocr(scratch / "large.png", "rus+eng", env, scratch);
  };
  // The setup screen, and on it the computer's line: its label, then its
  // memory.
  std::string text;
  EXPECT_TRUE(eventually([&] {
    text = window_text();
    const auto label = text.find("Ваш компьютер");
    return text.find("Первый запуск") != std::string::npos && label != std::string::npos &&
           text.find("памяти", label) != std::string::npos;
  })) << text;
  EXPECT_EQ(text.find("Mac"), std::string::npos) << text;

  ASSERT_EQ(::kill(app, SIGTERM), 0);
  EXPECT_EQ(exit_status(app), 0);
}

// The resident app with the real daemon: Ctrl+K opens the palette, a
// filter and Return choose an entry and the node answers; Ctrl+W brings the
// pet to the bottom-right corner; a double click on its orb opens the main
// window again; Ctrl+Q quits the app and the daemon with it.
TEST(KovaOnX, ThePaletteThePetAndQuittingFromTheKeyboard) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const AppFolder folder("kp");
  ASSERT_FALSE(folder.data.empty()) << "no temporary folder";
  const std::filesystem::path& data = folder.data;
  const std::filesystem::path& scratch = folder.scratch;
  std::ofstream(data / "onboarding-permissions.done") << "1\n";
  const Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::vector<std::string> env = kovad_app_env(x, data, scratch);
  Stray stray;
  ASSERT_NO_FATAL_FAILURE(start_app_and_daemon(env, data, stray));
  const pid_t app = stray.app;

  // The app's windows on screen, with their geometry.
  const auto shown = [&] {
    std::vector<views::Rect> frames;
    const std::string ids = run({"xdotool", "search", "--onlyvisible", "--class", "Kova"}, env, scratch);
    std::size_t from = 0;
    for (std::size_t end = ids.find('\n'); end != std::string::npos; end = ids.find('\n', from)) {
      const std::string text =
          run({"xdotool", "getwindowgeometry", ids.substr(from, end - from)}, env, scratch);
      views::Rect r;
      const auto at = text.find("Position: ");
      const auto size = text.find("Geometry: ");
      if (at != std::string::npos && size != std::string::npos) {
        std::sscanf(text.c_str() + at, "Position: %lf,%lf", &r.x, &r.y);
        std::sscanf(text.c_str() + size, "Geometry: %lfx%lf", &r.width, &r.height);
        frames.push_back(r);
      }
      from = end + 1;
    }
    return frames;
  };
  // The main window's text, enlarged three times for the recognition.
  const std::string window =
      run({"xdotool", "search", "--sync", "--onlyvisible", "--class", "Kova"}, env, scratch);
  ASSERT_FALSE(window.empty());
  const std::string id = window.substr(0, window.find('\n'));
  const auto screen_text = [&] {
    run({"import", "-window", id, (scratch / "shot.png").string()}, env, scratch);
    run({"convert", (scratch / "shot.png").string(), "-resize", "300%",
         (scratch / "large.png").string()},
        env, scratch);
    return ocr(scratch / "large.png", "rus+eng", env, scratch);
  };
  ASSERT_TRUE(eventually([&] {
    const std::string text = screen_text();
    return !text.empty() && text.find("Просыпаюсь") == std::string::npos;
  }));

  // Ctrl+K: the palette over the scene, with the daemon's entries.
  std::string text;
  run({"xdotool", "windowfocus", "--sync", id}, env, scratch);
  ASSERT_TRUE(eventually([&] {
    run({"xdotool", "key", "ctrl+k"}, env, scratch);
    text = screen_text();
    return text.find("Куда перейти или что сделать") != std::string::npos;
  })) << text;
  // The entries' shortcuts name the key this computer has: Ctrl (read
  // again until the small type reads surely).
  EXPECT_TRUE(eventually(
      [&] {
        text = screen_text();
        return text.find("Ctrl+") != std::string::npos;
      },
      std::chrono::seconds(20)))
      << text;
  EXPECT_EQ(text.find("⌘"), std::string::npos) << text;
  // A filter and Return choose the entry; the palette closes and the node
  // answers with the VPN screen (the tunnel is off on this test machine).
  run({"xdotool", "type", "--delay", "50", "vpn"}, env, scratch);
  EXPECT_TRUE(eventually([&] {
    text = screen_text();
    return text.find("VPN") != std::string::npos && text.find("Заметки") == std::string::npos;
  })) << text;
  run({"xdotool", "key", "Return"}, env, scratch);
  EXPECT_TRUE(eventually([&] {
    text = screen_text();
    return text.find("Куда перейти") == std::string::npos &&
           text.find("Туннель") != std::string::npos;
  })) << text;

  // Ctrl+W: the window goes, the pet stands 24 pixels in from the corner.
  run({"xdotool", "key", "Escape"}, env, scratch);
  run({"xdotool", "key", "ctrl+w"}, env, scratch);
  std::vector<views::Rect> frames;
  ASSERT_TRUE(eventually([&] {
    frames = shown();
    return frames.size() == 1 && frames[0].width == 280;
  }));
  EXPECT_EQ(frames[0].x + 280, 1280 - 24);
  EXPECT_EQ(frames[0].y + 360, 800 - 24);

  // A double click on the orb opens the main window and docks the pet.
  const int orb_x = static_cast<int>(frames[0].x) + 140;
  const int orb_y = static_cast<int>(frames[0].y) + 360 - 36;
  run({"xdotool", "mousemove", std::to_string(orb_x), std::to_string(orb_y)}, env, scratch);
  run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}, env, scratch);
  ASSERT_TRUE(eventually([&] {
    frames = shown();
    return frames.size() == 1 && frames[0].width != 280;
  }));

  // Ctrl+Q: the app quits the daemon; both end with status 0.
  run({"xdotool", "windowfocus", "--sync", id}, env, scratch);
  run({"xdotool", "key", "ctrl+q"}, env, scratch);
  EXPECT_EQ(exit_status(app), 0);
  std::optional<int> daemon_status;
  EXPECT_TRUE(eventually([&] {
    int status = 0;
    if (::waitpid(stray.daemon, &status, WNOHANG) == stray.daemon) {
      daemon_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    return ::kill(stray.daemon, 0) != 0;
  }));
  if (daemon_status) {
    EXPECT_EQ(*daemon_status, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(link::Door::file(data)));
}

// Whether the window's text shows «Запомнил» under the words `said` and
// before the next «мой день».
bool answered_in_feed(const std::string& text, std::string_view said) {
  const auto at = text.find(said);
  if (at == std::string::npos) return false;
  const auto answer = text.find("Запомнил", at);
  return answer != std::string::npos && answer < text.find("мой день", at);
}

// What the user lives with: Escape after «Запомнил» leaves it in the feed;
// a second Kova hands over to the first (whose window comes up again) and
// ends with status 0 within a second, the daemon running on; the daemon
// killed, the app starts another, whose first request gets a turn and a
// bubble of its own while the old turns stay as they were.
TEST(KovaOnX, TheFeedStaysTrueAcrossBackASecondStartAndADaemonRestart) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const AppFolder folder("kf");
  ASSERT_FALSE(folder.data.empty()) << "no temporary folder";
  const std::filesystem::path& data = folder.data;
  const std::filesystem::path& scratch = folder.scratch;
  std::ofstream(data / "onboarding-permissions.done") << "1\n";
  const Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::vector<std::string> env{
      "DISPLAY=" + x.display(),
      "KOVA_DESKTOP_DATA_DIR=" + data.string(),
      "HOME=" + data.string(),
      "XDG_CONFIG_HOME=" + (data / "config").string(),
      "XDG_RUNTIME_DIR=" + scratch.string(),
      "KOVA_NODE=" + std::string(KOVAD),
      "KOVA_REDUCE_MOTION=1",
      "QT_QPA_PLATFORM=xcb",
      "LSAN_OPTIONS=suppressions=" + std::string(KOVA_LSAN_SUPPRESSIONS),
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0",
  };
  run({"setxkbmap", "-layout", "ru"}, env, scratch);
  Stray stray;
  const pid_t app = spawn({KOVA_APP}, env);
  ASSERT_GT(app, 0);
  stray.app = app;
  std::optional<link::Door> door;
  ASSERT_TRUE(eventually([&] {
    door = link::Door::read(data);
    return door && parent_of(door->pid) == app;
  }));
  stray.daemon = door->pid;
  const std::string found = run({"xdotool", "search", "--sync", "--name", "^Кова$"}, env, scratch);
  ASSERT_FALSE(found.empty());
  const std::string id = found.substr(0, found.find('\n'));
  // The window's text, enlarged three times for the recognition and read
  // as one block of lines, top to bottom (the user's bubbles stand at the
  // right: read as columns they would come last).
  const auto window_text = [&] {
    run({"import", "-window", id, (scratch / "shot.png").string()}, env, scratch);
    run({"convert", (scratch / "shot.png").string(), "-resize", "300%",
         (scratch / "large.png").string()},
        env, scratch);
    std::vector<std::string> lines_env = env;
    lines_env.push_back("OMP_THREAD_LIMIT=1");
    return run({"tesseract", (scratch / "large.png").string(), "-", "-l", "rus", "--psm", "6"},
               lines_env, scratch);
  };
  ASSERT_TRUE(eventually([&] {
    const std::string text = window_text();
    return !text.empty() && text.find("Просыпаюсь") == std::string::npos;
  }));
  // Types into the input field, given the keyboard by a click on it, and
  // sends; until the window shows `wanted`.
  const auto ask = [&](const char* words, const char* wanted) {
    std::string text;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string geometry = run({"xdotool", "getwindowgeometry", id}, env, scratch);
      int left = 0, top = 0, width = 0, height = 0;
      const auto at = geometry.find("Position: ");
      const auto size = geometry.find("Geometry: ");
      if (at != std::string::npos)
        std::sscanf(geometry.c_str() + at, "Position: %d,%d", &left, &top);
      if (size != std::string::npos) {
        std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height);
      }
      run({"xdotool", "mousemove", std::to_string(left + width / 2 - 60),
           std::to_string(top + height - 47), "click", "1"},
          env, scratch);
      run({"xdotool", "key", "End", "shift+Home", "BackSpace"}, env, scratch);
      run({"xdotool", "type", "--delay", "50", words}, env, scratch);
      run({"xdotool", "key", "Return"}, env, scratch);
      if (eventually(
              [&] {
                text = window_text();
                return text.find(wanted) != std::string::npos;
              },
              std::chrono::seconds(20))) {
        return text;
      }
    }
    ADD_FAILURE() << words << ": " << text;
    return text;
  };

  // «Запомнил», then Escape: the daemon's answer to going back shows as
  // the line, and the day screen's feed still has «Запомнил» under the
  // request, not that answer.
  ask("запомни ключи у соседа", "Запомнил");
  run({"xdotool", "key", "Escape"}, env, scratch);
  std::string text;
  EXPECT_TRUE(eventually([&] {
    text = window_text();
    return text.find("Я здесь") != std::string::npos;
  })) << text;
  // The day screen's layout fades in over the rest layout, whose line
  // («Я здесь…») fades out meanwhile: a picture taken then may show that
  // line over the feed. The feed is read again until it holds, which a
  // false feed never does.
  text = ask("мой день", "На сегодня");
  EXPECT_TRUE(eventually([&] {
    text = window_text();
    return answered_in_feed(text, "ключи у соседа");
  })) << text;
  run({"xdotool", "key", "Escape"}, env, scratch);

  // The window closed (the pet comes up), a second Kova brings it back,
  // ends with status 0 within a second, and the daemon runs on.
  const auto window_shown = [&] {
    return run({"xdotool", "search", "--onlyvisible", "--class", "Kova"}, env, scratch).find(id) !=
           std::string::npos;
  };
  // Ctrl+W on a Latin map: on the Russian one xdotool would remap a spare
  // key for the letter.
  run({"setxkbmap", "-layout", "us"}, env, scratch);
  run({"xdotool", "windowfocus", "--sync", id}, env, scratch);
  ASSERT_TRUE(eventually([&] {
    run({"xdotool", "key", "ctrl+w"}, env, scratch);
    return eventually([&] { return !window_shown(); }, std::chrono::seconds(3));
  }));
  run({"setxkbmap", "-layout", "ru"}, env, scratch);
  const auto started = Clock::now();
  const pid_t second = spawn({KOVA_APP}, env);
  ASSERT_GT(second, 0);
  int status = -1;
  while (Clock::now() - started < 5s && ::waitpid(second, &status, WNOHANG) == 0) {
    std::this_thread::sleep_for(10ms);
  }
  const auto took = Clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status)) << "the second start did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
  EXPECT_TRUE(eventually(window_shown));
  EXPECT_EQ(::kill(door->pid, 0), 0) << "the daemon still runs";
  EXPECT_EQ(link::Door::read(data)->pid, door->pid);

  // The daemon killed: the app starts another run; its first request is a
  // turn of its own under its own bubble, and scrolled back, the old run's
  // turns show as they were.
  ASSERT_EQ(::kill(door->pid, SIGKILL), 0);
  const pid_t first_daemon = door->pid;
  ASSERT_TRUE(eventually([&] {
    door = link::Door::read(data);
    return door && door->pid != first_daemon && parent_of(door->pid) == app;
  }));
  stray.daemon = door->pid;
  ask("запомни хлеб в шкафу", "Запомнил");
  text = ask("мой день", "На сегодня");
  EXPECT_TRUE(eventually([&] {
    text = window_text();
    return answered_in_feed(text, "хлеб в шкафу");
  })) << text;
  EXPECT_TRUE(eventually([&] {
    run({"xdotool", "mousemove", "--window", id, "500", "300", "click", "--repeat", "10", "4"}, env,
        scratch);
    text = window_text();
    return answered_in_feed(text, "ключи у соседа");
  })) << text;

  ASSERT_EQ(::kill(app, SIGTERM), 0);
  EXPECT_EQ(exit_status(app), 0);
}

}  // namespace kova_xvfb_e2e_test
}  // namespace kova::shell
