// Starting, revoking and ending the owned browser, with a fake browser
// program and a fake DevTools endpoint.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>

#include "browser_fixture.h"

namespace owned_session_test {

namespace browser = kova::os::browser;
using browser_fixture::BrowserTest;
using browser_fixture::eventually;
using browser_fixture::read_text;

// Whether `pid` is gone: no process, and nothing left to reap.
bool reaped(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH && ::waitpid(pid, nullptr, WNOHANG) < 0;
}

// Whether a thread of this process bears `name`.
bool thread_named(const std::string& name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (read_text(task.path() / "comm") == name + "\n") return true;
  }
  return false;
}

using OwnedSessionTest = BrowserTest;

TEST_F(OwnedSessionTest, ZeroSecondsIsRefusedWithoutStartingABrowser) {
  fake_devtools::FakeDevTools fake;
  install(browser_fixture::kEdge, publishing(fake.port()));
  EXPECT_FALSE(browser::start_owned_session(0));
  EXPECT_FALSE(std::filesystem::exists(log_dir() / "args"));
}

TEST_F(OwnedSessionTest, ALiveSessionIsReturnedWithItsOwnDeadline) {
  fake_devtools::FakeDevTools fake;
  const kova::testkit::ScopedEnv display("DISPLAY", ":77");
  const kova::testkit::ScopedEnv secret("KOVA_BROWSER_TEST_SECRET", "x");
  const auto started = start_on(fake, 600);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->browser_pid, static_cast<std::uint32_t>(browser_pid()));
  EXPECT_EQ(started->cdp_port, fake.port());
  EXPECT_EQ(browser::bridge_session().to_string(), "06f71ace-3a88-56a8-a2dd-2542ab69a056");
  EXPECT_GE(started->session_seconds, 599);
  EXPECT_LE(started->session_seconds, 600);
  // The lifetime thread's name, cut to the 15 bytes a thread name holds.
  EXPECT_TRUE(eventually([] { return thread_named("kova-browser-li"); }));
  EXPECT_EQ(read_text(log_dir() / "args"),
            "--remote-debugging-port=0\n--remote-debugging-address=127.0.0.1\n--no-first-run\n"
            "--no-default-browser-check\n--disable-sync\n--disable-extensions\n"
            "--disable-background-networking\n--user-data-dir=" +
                profile().string() + "\nabout:blank\n");
  const std::string environment = read_text(log_dir() / "env");
  EXPECT_NE(environment.find("DISPLAY=:77\n"), std::string::npos);
  EXPECT_EQ(environment.find("KOVA_BROWSER_TEST_SECRET"), std::string::npos);
  struct stat folder {};
  ASSERT_EQ(::lstat(profile().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 07777, 0700U);

  // A second start finds the running session, within its own maximum.
  const auto again = browser::start_owned_session(30);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->browser_pid, started->browser_pid);
  EXPECT_EQ(again->cdp_port, started->cdp_port);
  EXPECT_LE(again->session_seconds, 30);
  // Its deadline stays the first start's.
  browser::internal::set_clock_offset(std::chrono::seconds(100));
  const auto later = browser::start_owned_session(600);
  ASSERT_TRUE(later);
  EXPECT_LE(later->session_seconds, 500);
}

TEST_F(OwnedSessionTest, EdgeIsPreferredAndWithoutABrowserNoFolderIsMade) {
  EXPECT_FALSE(browser::start_owned_session(60));
  EXPECT_FALSE(std::filesystem::exists(profile()));

  fake_devtools::FakeDevTools fake;
  install(browser_fixture::kChrome, "echo chrome > \"$log/which\"\n" + publishing(fake.port()),
          "chrome");
  install(browser_fixture::kEdge, "echo edge > \"$log/which\"\n" + publishing(fake.port()), "edge");
  ASSERT_TRUE(browser::start_owned_session(60));
  EXPECT_EQ(read_text(log_dir() / "which"), "edge\n");
}

TEST_F(OwnedSessionTest, ALinkPlantedAtTheProfilePathIsReplacedByAPrivateFolder) {
  fake_devtools::FakeDevTools fake;
  const std::filesystem::path elsewhere = log_dir() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::ofstream(elsewhere / "kept") << "x";
  std::filesystem::create_directory_symlink(elsewhere, profile());
  ASSERT_TRUE(start_on(fake));
  struct stat folder {};
  ASSERT_EQ(::lstat(profile().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_uid, ::geteuid());
  EXPECT_EQ(folder.st_mode & 07777, 0700U);
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "kept"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "DevToolsActivePort"));
}

TEST_F(OwnedSessionTest, ARevocationDuringPortDiscoveryEndsTheNewBrowser) {
  install(browser_fixture::kEdge, "exec sleep 600");
  std::thread revoker([this] {
    ASSERT_TRUE(eventually([this] { return std::filesystem::exists(log_dir() / "pid"); }));
    browser::revoke(browser::bridge_session());
  });
  const auto started = browser::start_owned_session(60);
  revoker.join();
  EXPECT_FALSE(started);
  EXPECT_TRUE(reaped(browser_pid()));
  EXPECT_FALSE(browser::internal::has_entry(browser::bridge_session()));
}

TEST_F(OwnedSessionTest, ABrowserThatExitsEarlyFailsTheStart) {
  install(browser_fixture::kEdge, "exit 3");
  EXPECT_FALSE(browser::start_owned_session(60));
  EXPECT_TRUE(reaped(browser_pid()));
}

// The reads of the port file in a profile folder, as inotify reports them.
class PortFileReads {
 public:
  explicit PortFileReads(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_CLOEXEC)),
        watching_(fd_ >= 0 &&
                  ::inotify_add_watch(fd_, folder.c_str(),
                                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_CLOSE_NOWRITE) >= 0) {}
  PortFileReads(const PortFileReads&) = delete;
  PortFileReads& operator=(const PortFileReads&) = delete;
  ~PortFileReads() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] bool watching() const { return watching_; }

  // Waits for `count` reads of the file that end after it was last written
  // (or moved into place) once more: the second opened it after the write
  // had ended, so it read the whole of what was written.
  bool read_after_write(int count = 2) {
    while ((next() & (IN_CLOSE_WRITE | IN_MOVED_TO)) == 0) {
      if (failed_) return false;
    }
    return read(count);
  }
  // Waits for `count` more reads of the file.
  bool read(int count) {
    for (int reads = 0; reads < count;) {
      const std::uint32_t mask = next();
      if (failed_) return false;
      if ((mask & IN_CLOSE_NOWRITE) != 0) ++reads;
    }
    return true;
  }

 private:
  // The next event on the port file (failed_ once none came for 30 s).
  std::uint32_t next() {
    while (events_.empty()) {
      pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 30000) <= 0) {
        failed_ = true;
        return 0;
      }
      alignas(inotify_event) char buffer[4096];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name) == "DevToolsActivePort") {
          events_.push_back(event->mask);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    const std::uint32_t mask = events_.front();
    events_.pop_front();
    return mask;
  }

  int fd_;
  bool watching_;
  bool failed_ = false;
  std::deque<std::uint32_t> events_;
};

TEST_F(OwnedSessionTest, UnusablePortFilesAreIgnoredUntilTheLimit) {
  using namespace std::chrono_literals;
  fake_devtools::FakeDevTools fake;
  // First "0", then a port behind more than 4096 bytes, then a word, each
  // once the test has seen the one before read ("$log/go" and the number of
  // files written so far).
  install(browser_fixture::kEdge,
          "go() { until [ -e \"$log/go$1\" ]; do sleep 0.01; done; }\n"
          "go 0; printf '0\\n' > \"$dir/DevToolsActivePort\"\n"
          "go 1; { printf '" +
              std::to_string(fake.port()) +
              "\\n'; head -c 4096 /dev/zero | tr '\\000' x; } > \"$dir/next\"\n"
              "mv \"$dir/next\" \"$dir/DevToolsActivePort\"\n"
              "go 2; printf 'port\\n' > \"$dir/DevToolsActivePort\"\n"
              "exec sleep 600");
  // The search's limit is passed on the session's clock: still searching
  // at 14 s (two more reads), ended at 16 s.
  const auto begun = std::chrono::steady_clock::now();
  std::atomic<bool> past_limit = false;
  std::thread reader([&] {
    ASSERT_TRUE(eventually([this] { return std::filesystem::exists(log_dir() / "pid"); }));
    PortFileReads reads(profile());
    ASSERT_TRUE(reads.watching());
    for (const char* go : {"go0", "go1", "go2"}) {
      std::ofstream(log_dir() / go) << "";
      ASSERT_TRUE(reads.read_after_write()) << go;
    }
    browser::internal::set_clock_offset(14s - (std::chrono::steady_clock::now() - begun));
    ASSERT_TRUE(reads.read(2));
    past_limit = true;
    browser::internal::set_clock_offset(16s);
  });
  EXPECT_FALSE(browser::start_owned_session(60));
  reader.join();
  EXPECT_TRUE(past_limit) << "the search ended before its limit";
  EXPECT_TRUE(reaped(browser_pid()));
}

// The port is the port file's first line, whatever ends it and whatever
// follows, leading zeros and all.
TEST_F(OwnedSessionTest, APortFilesFirstLineGivesThePort) {
  fake_devtools::FakeDevTools fake;
  const std::string port = std::to_string(fake.port());
  struct Case {
    const char* name;
    std::string written;  // a printf format
  };
  const Case cases[] = {
      {"a line", port + "\\n"},
      {"a line ended by CR LF", port + "\\r\\n"},
      {"no line ending", port},
      {"more lines after it", port + "\\n/devtools/browser/x\\n"},
      {"leading zeros", "000" + port + "\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(browser_fixture::kEdge,
            "printf '" + c.written + "' > \"$dir/DevToolsActivePort\"\nexec sleep 600");
    const auto started = browser::start_owned_session(60);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->cdp_port, fake.port());
    browser::revoke(browser::bridge_session());
    ASSERT_TRUE(
        eventually([] { return !browser::internal::has_entry(browser::bridge_session()); }));
  }
}

TEST_F(OwnedSessionTest, AtTheDeadlineTheGroupIsEndedAndTheFolderRemoved) {
  fake_devtools::FakeDevTools fake;
  // Besides the child that notes TERM, one that ignores it.
  install(
      browser_fixture::kEdge,
      "(trap '' TERM; exec sleep 600) &\necho $! > \"$log/stubborn\"\n" + publishing(fake.port()));
  ASSERT_TRUE(browser::start_owned_session(1));
  const pid_t pid = browser_pid();
  const pid_t stubborn = std::stoi(read_text(log_dir() / "stubborn"));
  // The second passes on the session's clock.
  browser::internal::set_clock_offset(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([] { return !browser::internal::has_entry(browser::bridge_session()); }));
  EXPECT_TRUE(eventually([this] { return std::filesystem::exists(log_dir() / "term"); }));
  EXPECT_TRUE(reaped(pid));
  // Gone, or a zombie that its new parent has not reaped yet; a killed
  // process may still be running for a moment on a busy machine.
  std::string state;
  EXPECT_TRUE(eventually([&] {
    state = read_text("/proc/" + std::to_string(stubborn) + "/stat");
    return state.empty() || state.substr(state.rfind(')') + 2, 1) == "Z";
  })) << state;
  EXPECT_TRUE(eventually([this] { return !std::filesystem::exists(profile()); }));
}

TEST_F(OwnedSessionTest, AStartAfterARevocationWaitsForTheOldEntryToGo) {
  fake_devtools::FakeDevTools fake;
  ASSERT_TRUE(start_on(fake));
  browser::revoke(browser::bridge_session());
  EXPECT_FALSE(browser::internal::live_session(browser::bridge_session()));
  ASSERT_TRUE(eventually([] { return !browser::internal::has_entry(browser::bridge_session()); }));
  // The old session's folder was gone before its entry.
  EXPECT_FALSE(std::filesystem::exists(profile()));
  ASSERT_TRUE(browser::start_owned_session(60));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(std::filesystem::exists(profile() / "DevToolsActivePort"));
}

}  // namespace owned_session_test
