// The installed layout end to end: `cmake --install` of this build tree into
// a folder of the test's own (DESTDIR, prefix /usr), then the installed
// programs run with the build tree out of their sight (a mount namespace of
// their own lays an empty folder over it, where the system allows one):
// kovad starts on a fresh data folder and answers, runs the installed skill
// pack, a PDF is read through the installed module, and the installed app
// starts the installed kovad and shows its window. The desktop entry passes
// desktop-file-validate.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "children.h"
#include "kova/daemon/testing/daemon_test.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/xvfb.h"
#include "kova_test_paths.h"

namespace kova::packaging {
namespace install_layout_e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using daemon::testing::Client;
using daemon::testing::DaemonProcess;
using daemon::testing::hello;
using daemon::testing::quit;
using daemon::testing::resume;
using daemon::testing::say;
using testing::has_tool;
using testing::Ran;
using testing::read_all;
using testing::run;

const fs::path kBuildTree = KOVA_BUILD_TREE;

// The layout installed once for the suite, and the wrapper that runs a
// program with the build tree hidden.
class InstallLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new testkit::TempDir();
    const Ran installed = run(
        {KOVA_CMAKE, "--install", kBuildTree.string(), "--prefix", "/usr", "--component", "kova"},
        {"DESTDIR=" + destdir().string()});
    install_log_ = new std::string(installed.out);
    install_status_ = installed.status;
    // A private mount namespace lays an empty folder over the build tree,
    // where unprivileged user namespaces are allowed and the test's own
    // folders are outside the tree.
    const bool outside = fs::relative(root_->path(), kBuildTree).native().starts_with("..");
    hides_ = outside && has_tool("unshare --mount --map-root-user true");
  }
  static void TearDownTestSuite() {
    delete install_log_;
    delete root_;
  }

  static fs::path destdir() { return root_->path() / "root"; }

  // A script that runs `program` with the build tree hidden (or plainly
  // where it cannot be hidden); it execs, so the program keeps its pid.
  static fs::path hidden(const fs::path& program) {
    const fs::path script = root_->path() / ("run-" + program.filename().string());
    std::ofstream(script) << "#!/bin/sh\n"
                          << (hides_ ? "exec unshare --mount --map-root-user sh -c "
                                       "'mount -t tmpfs none \"$0\" && exec \"$@\"' \"" +
                                           kBuildTree.string() + "\" \"" + program.string() +
                                           "\" \"$@\"\n"
                                     : "exec \"" + program.string() + "\" \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  static fs::path prefix() { return destdir() / "usr"; }

  void SetUp() override {
    ASSERT_EQ(install_status_, 0) << *install_log_;
    if (!hides_) std::fprintf(stderr, "the build tree stays in sight: no mount namespace here\n");
  }

  static inline testkit::TempDir* root_ = nullptr;
  static inline std::string* install_log_ = nullptr;
  static inline int install_status_ = -1;
  static inline bool hides_ = false;
};

TEST_F(InstallLayout, HoldsTheProgramsModulesDataDesktopEntryAndIcons) {
  for (const char* file :
       {"bin/Kova", "bin/kovad", "lib/kova/libkova_pdf_text.so", "lib/kova/kova-netsetup",
        "lib/kova/kova-doc-reader", "lib/kova/kova-file-chooser",
        "share/kova/character/yeah.kovarig", "share/kova/skills/core/bundle.manifest.json",
        "share/kova/skills/core/follow-up.rhai", "share/applications/kova.desktop",
        "share/icons/hicolor/scalable/apps/kova.svg", "share/doc/kova/copyright",
        "share/doc/kova/changelog.gz", "share/man/man1/Kova.1.gz", "share/man/man1/kovad.1.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
  }
  // bin/ holds the programs alone: no folder of data beside them.
  for (const auto& entry : fs::directory_iterator(prefix() / "bin")) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = prefix() / "share/icons/hicolor" / folder / "apps/kova.png";
    ASSERT_TRUE(fs::is_regular_file(icon)) << icon;
    // The PNG's own width and height (big-endian, at bytes 16 and 20).
    const std::string png = read_all(icon);
    ASSERT_GE(png.size(), 24u);
    const auto word = [&png](std::size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) |
             (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) |
             static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(word(16), size);
    EXPECT_EQ(word(20), size);
  }
  // Nothing of the tests' own is installed.
  for (const auto& entry : fs::recursive_directory_iterator(destdir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("test"), std::string::npos) << entry.path();
    EXPECT_EQ(name.find("standin"), std::string::npos) << entry.path();
  }
  const std::string entry = read_all(prefix() / "share/applications/kova.desktop");
  for (const char* line : {"\nExec=Kova\n", "\nName=Kova\n", "\nName[ru]=Кова\n", "\nIcon=kova\n",
                           "\nStartupWMClass=Kova\n", "\nCategories=Utility;\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
  if (!has_tool("desktop-file-validate --help")) {
    GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
  }
  const Ran valid =
      run({"desktop-file-validate", (prefix() / "share/applications/kova.desktop").string()});
  EXPECT_EQ(valid.status, 0) << valid.out;
  EXPECT_EQ(valid.out, "");
}

// The installed programs name no file of the build tree.
TEST_F(InstallLayout, TheInstalledProgramsNameNoFileOfTheBuildTree) {
  for (const char* file : {"bin/kovad", "bin/Kova", "lib/kova/libkova_pdf_text.so"}) {
    ASSERT_GT(fs::file_size(prefix() / file), 0u) << file;
    // The build tree's path still appears as the last resort of the PDF
    // reader's look-up and in debug information; what must not is a run
    // path into it.
    const Ran dynamic = run({"readelf", "-d", (prefix() / file).string()});
    ASSERT_EQ(dynamic.status, 0) << dynamic.out;
    EXPECT_EQ(dynamic.out.find(kBuildTree.string()), std::string::npos) << file << dynamic.out;
  }
}

TEST_F(InstallLayout, KovadStartsOnAFreshDataFolderAndAnswers) {
  const testkit::TempDir data;
  DaemonProcess kovad(hidden(prefix() / "bin/kovad").string(), data.path() / "data");
  ASSERT_TRUE(kovad.started());
  const auto door =
      kovad.wait_for_door(data.path() / "data/kovad/door.json", daemon::testing::kStartWait);
  ASSERT_TRUE(door) << "no door; exit status " << kovad.wait_exit(0ms).value_or(-1);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(kovad.pid()) + "/exe"),
            prefix() / "bin/kovad");
  EXPECT_TRUE(fs::is_regular_file(data.path() / "data/kova.sqlite3"));
  Client client(door->address);
  client.send(1, hello(door->token));
  const std::string welcome = client.next();
  EXPECT_TRUE(welcome.starts_with(R"({"kind":"welcome","protocol":2,"node":")")) << welcome;
  client.send(2, quit());
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":2})");
  EXPECT_EQ(kovad.wait_exit(), 0);
}

// The titles of the tasks in the store file `store`.
std::vector<std::string> task_titles(const fs::path& store) {
  std::vector<std::string> titles;
  auto db = sql::Connection::open(store.string());
  if (!db) return titles;
  auto s = db->prepare("SELECT json_extract(projection_json, '$.title') FROM task_versions");
  if (!s) return titles;
  while (s->step().value_or(false)) titles.push_back(s->column_text(0).value_or(""));
  return titles;
}

// The installed kovad finds the skill pack installed with it (share/kova)
// and runs it: a birthday written down brings the present to buy.
TEST_F(InstallLayout, TheInstalledKovadRunsTheInstalledSkillPack) {
  const testkit::TempDir data;
  const fs::path folder = data.path() / "data";
  ASSERT_TRUE(wire::testing::mark_past_first_run(folder));
  DaemonProcess kovad(hidden(prefix() / "bin/kovad").string(), folder);
  ASSERT_TRUE(kovad.started());
  const auto door = kovad.wait_for_door(folder / "kovad/door.json", daemon::testing::kStartWait);
  ASSERT_TRUE(door) << "no door; exit status " << kovad.wait_exit(0ms).value_or(-1);
  Client client(door->address);
  client.send(1, hello(door->token));
  ASSERT_TRUE(client.next().starts_with(R"({"kind":"welcome")"));
  client.send(2, resume(0));
  ASSERT_EQ(client.next(), R"({"kind":"accepted","request":2})");
  // The replay ends with the voice state.
  for (int i = 0; i < 1000; ++i) {
    const std::string got = client.next();
    if (got.empty() || got.starts_with(R"({"kind":"voice")")) break;
  }
  client.send(3, say("создай задачу день рождения мамы"));
  bool written = false;
  for (int i = 0; i < 50 && !written; ++i) {
    const std::string frame = client.next(30s);
    ASSERT_FALSE(frame.empty()) << "no reply";
    written = frame.find("Записал") != std::string::npos;
  }
  ASSERT_TRUE(written);
  client.send(4, quit());
  EXPECT_EQ(kovad.wait_exit(), 0);
  const std::vector<std::string> titles = task_titles(folder / "kova.sqlite3");
  EXPECT_TRUE(std::find(titles.begin(), titles.end(), "купить подарок") != titles.end())
      << "no present to buy among " << ::testing::PrintToString(titles);
}

// A program of ours in bin/ (where kovad is) and in lib/kova (where its
// helper programs are) reads a PDF through the module installed in lib/kova.
TEST_F(InstallLayout, APdfIsReadThroughTheInstalledModule) {
  for (const char* folder : {"bin", "lib/kova"}) {
    SCOPED_TRACE(folder);
    const fs::path probe = prefix() / folder / "kova-pdf-probe";
    fs::copy_file(KOVA_PDF_PROBE, probe, fs::copy_options::overwrite_existing);
    const Ran read = run({hidden(probe).string(), KOVA_PDF_SAMPLE});
    fs::remove(probe);
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_TRUE(read.out.starts_with("Hello PDF")) << read.out;
    EXPECT_NE(read.out.find("\nmodule: " + (prefix() / "lib/kova/libkova_pdf_text.so").string()),
              std::string::npos)
        << read.out;
  }
}

// The installed app starts the installed kovad beside it and shows its
// window, of the class the desktop entry names.
TEST_F(InstallLayout, TheInstalledAppStartsTheInstalledKovadAndShowsItsWindow) {
  if (!has_tool("command -v Xvfb") || !has_tool("command -v xdotool")) {
    GTEST_SKIP() << "Xvfb and xdotool are needed";
  }
  const testkit::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  const testkit::TempDir home;
  const fs::path data = home.path() / "data";
  const std::vector<std::string> env{
      "DISPLAY=" + x.display(),
      "KOVA_DESKTOP_DATA_DIR=" + data.string(),
      "HOME=" + home.path().string(),
      "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
      "XDG_RUNTIME_DIR=" + home.path().string(),
      "KOVA_REDUCE_MOTION=1",
      "QT_QPA_PLATFORM=xcb",
      "QT_QUICK_BACKEND=software",
      // The sanitized build's leak report is the app's own tests' concern.
      "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
  };
  const pid_t pid = testing::start(
      {hidden(prefix() / "bin/Kova").string()},
      [&] {
        std::vector<std::string> all = env;
        for (const char* unset : {"KOVA_NODE", "WAYLAND_DISPLAY"}) {
          all.emplace_back(unset);
        }
        return all;
      }(),
      home.path() / "app.log");
  ASSERT_GT(pid, 0);
  const Ran window = run(
      {"timeout", "90", "xdotool", "search", "--sync", "--onlyvisible", "--class", "^Kova$"}, env);
  std::optional<wire::testing::Door> door;
  for (int i = 0; i < 600 && !door; ++i) {
    door = wire::testing::read_door(data / "kovad/door.json");
    if (!door) std::this_thread::sleep_for(100ms);
  }
  std::string exe;
  if (door) {
    std::error_code error;
    exe = fs::read_symlink("/proc/" + std::to_string(door->pid) + "/exe", error).string();
  }
  const Ran name = run({"xdotool", "search", "--onlyvisible", "--name", "^Кова$"}, env);
  ::kill(pid, SIGTERM);
  const int status = testing::wait_status(pid);
  if (door) ::kill(static_cast<pid_t>(door->pid), SIGTERM);
  EXPECT_EQ(window.status, 0) << window.out;
  EXPECT_EQ(name.status, 0) << name.out;
  ASSERT_TRUE(door) << "the app started no daemon";
  EXPECT_EQ(exe, (prefix() / "bin/kovad").string());
  EXPECT_EQ(status, 0) << testing::read_all(home.path() / "app.log");
  // kovad stops in order on SIGTERM and takes its door with it.
  for (int i = 0; i < 300 && fs::exists(data / "kovad/door.json"); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(fs::exists(data / "kovad/door.json"));
}

}  // namespace install_layout_e2e_test
}  // namespace kova::packaging
