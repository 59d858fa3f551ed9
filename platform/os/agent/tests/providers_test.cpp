// Finding the outside agents, their login flows and their status answers,
// with fake programs of our own on PATH.
#include "kova/os/agent/providers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/threads.h"

namespace providers_test {

namespace fs = std::filesystem;
using kova::os::agent::CodeAgentProvider;
using kova::os::agent::ProviderStatus;
using namespace std::chrono_literals;

// Prints the status fixture; in a login, records whether it has a terminal.
constexpr const char* kFakeProgram = R"sh(#!/bin/sh
if [ "$1" = login ] && [ -z "$2" ] || [ "$2" = login ]; then
  if [ -t 0 ] && [ -t 1 ]; then echo tty > "$KOVA_FAKE_LOG/login"; else echo none > "$KOVA_FAKE_LOG/login"; fi
  printf '%s ' "$@" >> "$KOVA_FAKE_LOG/login"
  exit 0
fi
cat "$KOVA_FAKE_LOG/status"
)sh";

// Each test starts with an empty bin folder at the head of PATH and installs just the programs it
// needs. The fakes and the test exchange files through KOVA_FAKE_LOG, which names the same
// temporary folder: the test writes status, a fake login writes login.
class Providers : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(bin()); }

  fs::path bin() const { return temp_.path() / "bin"; }
  void install(const char* name) {
    // The unnamed stream closes at the end of this statement. A script still open for writing
    // cannot be executed on Linux, so the file has to be closed before a test runs it.
    std::ofstream(bin() / name) << kFakeProgram;
    ::chmod((bin() / name).c_str(), 0755);
  }
  // Opening the stream empties the file, so a table row never sees the output of the row before
  // it.
  void status_output(const std::string& text) { std::ofstream(temp_.path() / "status") << text; }

  // Declared first because the two variables below are built from its path. It is also destroyed
  // last, so PATH and the log variable are put back before the folder goes.
  kova::testkit::TempDir temp_;
  // The system folders stay on PATH because the fake calls cat to print its status.
  kova::testkit::ScopedEnv path_{"PATH", bin().string() + ":/usr/bin:/bin"};
  kova::testkit::ScopedEnv log_{"KOVA_FAKE_LOG", temp_.path().string()};
};

TEST_F(Providers, ProgramsAreFoundOnThePathOnly) {
  EXPECT_EQ(kova::os::agent::resolve_provider(CodeAgentProvider::KovaRuvov), std::nullopt);
  EXPECT_EQ(kova::os::agent::resolve_provider(CodeAgentProvider::ClaudeCode), std::nullopt);
  fs::create_directories(bin() / "claude");  // a folder is skipped
  EXPECT_EQ(kova::os::agent::resolve_provider(CodeAgentProvider::ClaudeCode), std::nullopt);
  fs::remove(bin() / "claude");
  install("claude");
  EXPECT_EQ(kova::os::agent::resolve_provider(CodeAgentProvider::ClaudeCode),
            (bin() / "claude").string());
  // The claude program is still installed here, so an empty answer for it comes from the changed
  // PATH and not from a missing file.
  const kova::testkit::ScopedEnv no_path("PATH", std::nullopt);
  EXPECT_EQ(kova::os::agent::resolve_provider(CodeAgentProvider::ClaudeCode), std::nullopt);
  EXPECT_EQ(kova::os::agent::resolve_provider(CodeAgentProvider::OpenCode), std::nullopt);
}

TEST_F(Providers, StatusOutputTable) {
  install("codex");
  install("claude");
  install("opencode");
  // One row is the text the fake prints and the login answer expected from it. Every row expects
  // available to be true, as the three programs are installed beforehand.
  struct Case {
    CodeAgentProvider provider;
    std::string output;
    bool logged_in;
  };
  // Claude's answer is matched with the space after the colon, and the compact form counts as not
  // logged in. OpenCode needs a line that starts, after blanks, with a count above zero. The
  // padded Codex rows mark the size limit: 9 bytes of text and 65,527 spaces make 65,536 and pass,
  // and one more space gives false. The last row is not valid UTF-8 and gives false as well.
  const Case cases[] = {
      {CodeAgentProvider::Codex, "Logged in using ChatGPT\n", true},
      {CodeAgentProvider::Codex, "NOT LOGGED IN\n", false},
      {CodeAgentProvider::ClaudeCode, R"({"loggedIn": true})", true},
      {CodeAgentProvider::ClaudeCode, R"({"loggedIn": false})", false},
      {CodeAgentProvider::ClaudeCode, R"({"loggedIn":true})", false},
      {CodeAgentProvider::OpenCode, "~/.local/share/opencode\r\n0 credentials\r\n", false},
      {CodeAgentProvider::OpenCode, "2 credentials\n", true},
      {CodeAgentProvider::OpenCode, "header\n  10 Credentials", true},
      {CodeAgentProvider::OpenCode, "* 2 credentials\n", false},
      {CodeAgentProvider::Codex, "logged in" + std::string(65'536 - 9, ' '), true},
      {CodeAgentProvider::Codex, "logged in" + std::string(65'537 - 9, ' '), false},
      {CodeAgentProvider::Codex, "logged in \xff", false},
  };
  for (const Case& c : cases) {
    // Cut to 40 bytes so that a failure in a 64 KiB row stays readable.
    SCOPED_TRACE(c.output.substr(0, 40));
    status_output(c.output);
    EXPECT_EQ(kova::os::agent::provider_status(c.provider),
              (ProviderStatus{.available = true, .logged_in = c.logged_in}));
  }
  // This provider is available although resolve_provider finds no program for it. The row leaves
  // its login state open.
  EXPECT_EQ(kova::os::agent::provider_status(CodeAgentProvider::KovaRuvov).available, true);
  fs::remove(bin() / "opencode");
  EXPECT_EQ(kova::os::agent::provider_status(CodeAgentProvider::OpenCode), ProviderStatus{});
}

TEST_F(Providers, LoginRunsOnATerminalOfItsOwn) {
  EXPECT_FALSE(kova::os::agent::provider_login(CodeAgentProvider::Codex));
  EXPECT_FALSE(fs::exists(temp_.path() / "login"));
  install("codex");
  ASSERT_TRUE(kova::os::agent::provider_login(CodeAgentProvider::Codex));
  // The fake writes the terminal line first and appends its arguments afterwards, each with a
  // space behind it. A file that ends in "login " is therefore complete.
  const auto written = [&] {
    std::ifstream log(temp_.path() / "login");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return all.ends_with("login ");
  };
  // provider_login may return before the program has written anything, so the file is polled for
  // up to 500 times 10 ms, or five seconds. After a time-out the checks below fail and show what
  // was there.
  for (int i = 0; i < 500 && !written(); ++i) std::this_thread::sleep_for(10ms);
  std::ifstream in(temp_.path() / "login");
  std::string terminal;
  std::string args;
  std::getline(in, terminal);
  std::getline(in, args);
  EXPECT_EQ(terminal, "tty");
  EXPECT_EQ(args, "login ");
}

// A login whose thread cannot start is still under way for its caller: the
// daemon goes on.
TEST(ProvidersDeathTest, ALoginWhoseThreadCannotStartIsStillStarted) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hold a process to a task limit";
  // The threadsafe style runs the test binary anew for the child, which then goes through this
  // test again up to EXPECT_EXIT. Forking a process that already has threads is avoided.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto login_under_limit = [] {
    // Exit code 100 marks a limit that could not be set, so it is not mistaken for a refused
    // login, which ends with 1.
    if (!kova::testkit::allow_only_more_tasks(1)) std::_Exit(100);
    // Kept outside the block because _Exit runs no destructors: the block has to close first for
    // the folder to be removed.
    bool started = false;
    {
      // Made by the limited user, who can remove it again.
      const kova::testkit::TempDir temp;
      const fs::path program = temp.path() / "codex";
      std::ofstream(program) << kFakeProgram;
      ::chmod(program.c_str(), 0755);
      const kova::testkit::ScopedEnv path{"PATH", temp.path().string()};
      started = kova::os::agent::provider_login(CodeAgentProvider::Codex);
    }
    std::_Exit(started ? 0 : 1);
  };
  EXPECT_EXIT(login_under_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace providers_test
