// The fixture of the browser module's tests: a private runtime folder, the
// fake DevTools endpoint, and a fake browser program in place of every
// browser; at the end the session is revoked and its entry awaited.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "fake_devtools.h"
#include "kova/os/browser/browser.h"
#include "kova/os/browser/internal/session.h"
#include "kova/os/process.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace browser_fixture {

inline constexpr const char* kEdge =
    "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge";
inline constexpr const char* kChrome =
    "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
inline constexpr const char* kChromium = "/Applications/Chromium.app/Contents/MacOS/Chromium";

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to `limit` for `done`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() {
    std::filesystem::create_directories(runtime_dir());
    ::chmod(runtime_dir().c_str(), 0700);
    std::filesystem::create_directories(log_dir());
    // No real browser is ever started by these tests.
    for (const char* name : {kEdge, kChrome, kChromium}) {
      kova::os::set_tool_program(name, (dir_.path() / "none").string());
    }
  }
  ~BrowserTest() override {
    kova::os::browser::revoke(kova::os::browser::bridge_session());
    EXPECT_TRUE(eventually([] {
      return !kova::os::browser::internal::has_entry(kova::os::browser::bridge_session());
    }));
    kova::os::browser::internal::set_clock_offset(std::chrono::nanoseconds(0));
    for (const char* name : {kEdge, kChrome, kChromium}) kova::os::set_tool_program(name, "");
  }

  [[nodiscard]] std::filesystem::path runtime_dir() const { return dir_.path() / "run"; }
  [[nodiscard]] std::filesystem::path log_dir() const { return dir_.path() / "log"; }
  [[nodiscard]] std::filesystem::path profile() const {
    return runtime_dir() / ("kova-browser-" + kova::os::browser::bridge_session().to_string());
  }

  // Installs a fake browser under `name` that runs `body`.
  void install(const char* name, std::string_view body, const std::string& file = "browser") {
    const std::filesystem::path program = dir_.path() / file;
    fake_devtools::write_fake_browser(program, log_dir(), body);
    kova::os::set_tool_program(name, program.string());
  }
  // A browser that publishes `port`: a child in its group that notes TERM,
  // then the port file once the child's trap is set (a session may end the
  // moment it starts, and a TERM before the trap would end the child
  // unnoted), then it waits.
  static std::string publishing(std::uint16_t port) {
    return "(trap 'echo term > \"$log/term\"; exit 0' TERM; : > \"$log/trapped\";"
           " while :; do sleep 0.05; done) &\n"
           "while [ ! -e \"$log/trapped\" ]; do sleep 0.01; done\n"
           "printf '" +
           std::to_string(port) +
           "\\n' > \"$dir/DevToolsActivePort\"\n"
           "exec sleep 600";
  }
  [[nodiscard]] pid_t browser_pid() const { return std::stoi(read_text(log_dir() / "pid")); }

  // Starts a session on the fake endpoint.
  std::optional<kova::os::browser::OwnedSessionInfo> start_on(
      const fake_devtools::FakeDevTools& fake, std::uint16_t seconds = 600) {
    install(kEdge, publishing(fake.port()));
    return kova::os::browser::start_owned_session(seconds);
  }

 private:
  kova::testkit::TempDir dir_;
  kova::testkit::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (dir_.path() / "run").string()};
};

}  // namespace browser_fixture
