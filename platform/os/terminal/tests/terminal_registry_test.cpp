// Terminal sessions over real shells on pseudo-terminals ("/bin/sh" stands
// in for "/bin/zsh" through the tool table).
#include "kova/os/terminal/terminal_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "kova/os/process.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/threads.h"

namespace terminal_registry_test {

using kova::os::terminal::TerminalCloseOutcome;
using kova::os::terminal::TerminalOpenOutcome;
using kova::os::terminal::TerminalRegistry;
using kova::os::terminal::TerminalSessionId;
using kova::os::terminal::TerminalWriteOutcome;
using Kind = TerminalCloseOutcome::Kind;
using namespace std::chrono_literals;

TerminalSessionId id_of(std::uint8_t n) {
  TerminalSessionId id{};
  id[15] = n;
  return id;
}

class Terminals : public ::testing::Test {
 protected:
  void SetUp() override { kova::os::set_tool_program("/bin/zsh", "/bin/sh"); }
  void TearDown() override {
    for (std::uint8_t n = 0; n < 8; ++n) (void)registry_.close(id_of(n));
    kova::os::set_tool_program("/bin/zsh", "");
  }

  // Everything the session wrote, once `done` holds for it (at most 20 s).
  std::string wait_for(const TerminalSessionId& id,
                       const std::function<bool(const std::string&, bool)>& done) {
    std::string seen;
    std::uint64_t cursor = 0;
    for (int i = 0; i < 2000; ++i) {
      const auto out = registry_.read_output(id, cursor);
      if (!out) break;
      seen += out->bytes;
      cursor = out->next_cursor;
      if (done(seen, out->exited)) return seen;
      if (out->bytes.empty()) std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the session did not get there; it wrote: " << seen;
    return seen;
  }

  kova::testkit::TempDir temp_;
  TerminalRegistry registry_;
};

TEST_F(Terminals, RunsTheShellInTheFolderAndAnswersTheCursorQuery) {
  const auto id = id_of(1);
  ASSERT_EQ(registry_.open(id, temp_.path(), true), TerminalOpenOutcome::Opened);
  EXPECT_EQ(registry_.write(id, "stty -icanon -echo; pwd; printf '\\033[6n'; x=$(head -c 6); "
                                "printf 'got:%s\\n' \"$x\" | tr '\\033' E; exit 3\n"),
            TerminalWriteOutcome::Written);
  // The shell can be seen to end before its last line has been read from the
  // terminal: wait for both (the line after the query itself, not the echoed
  // command that names it).
  const std::string seen = wait_for(id, [](const std::string& text, bool exited) {
    const auto query = text.find("\x1b[6n");
    const auto got = query == std::string::npos ? query : text.find("got:", query);
    return exited && got != std::string::npos && text.find('\n', got) != std::string::npos;
  });
  EXPECT_NE(seen.find(temp_.path().string() + "\r\n"), std::string::npos);
  EXPECT_NE(seen.find("got:E[1;1R"), std::string::npos) << seen;
  const auto last = registry_.read_output(id, 0);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->exited);
  EXPECT_EQ(last->exit_code, 3U);
  EXPECT_EQ(registry_.write(id, "echo\n"), TerminalWriteOutcome::NotWritable);
}

TEST_F(Terminals, TheRingKeepsTheNewestMebibyteAndReadsByCursor) {
  const auto id = id_of(1);
  ASSERT_EQ(registry_.open(id, temp_.path(), true), TerminalOpenOutcome::Opened);
  ASSERT_EQ(registry_.write(id, "stty -echo; head -c 1100000 /dev/zero | tr '\\0' a; exit\n"),
            TerminalWriteOutcome::Written);
  // The end of the output once the shell ended and its output was read.
  std::uint64_t end = 0;
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t cursor = end;
    bool exited = false;
    for (;;) {
      const auto out = registry_.read_output(id, cursor);
      ASSERT_TRUE(out.has_value());
      exited = out->exited;
      if (out->bytes.empty()) break;
      cursor = out->next_cursor;
    }
    if (exited && cursor == end && end > 1'100'000) break;
    end = cursor;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(end, 1'100'000U);
  const std::uint64_t dropped = end - 1'048'576;

  const auto first = registry_.read_output(id, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->truncated);
  EXPECT_EQ(first->bytes.size(), 262'144U);
  EXPECT_EQ(first->next_cursor, dropped + 262'144);
  const auto next = registry_.read_output(id, first->next_cursor);
  EXPECT_FALSE(next->truncated);
  EXPECT_EQ(next->next_cursor, dropped + 2 * 262'144);
  const auto tail = registry_.read_output(id, end - 10);
  EXPECT_EQ(tail->bytes.size(), 10U);
  EXPECT_EQ(tail->next_cursor, end);
  const auto beyond = registry_.read_output(id, end + 1000);
  EXPECT_TRUE(beyond->bytes.empty());
  EXPECT_EQ(beyond->next_cursor, end + 1000);
  EXPECT_FALSE(beyond->truncated);
}

TEST_F(Terminals, AtMostFourSessionsExitedOnesIncluded) {
  for (std::uint8_t n = 0; n < 4; ++n) {
    ASSERT_EQ(registry_.open(id_of(n), temp_.path(), true), TerminalOpenOutcome::Opened);
  }
  EXPECT_EQ(registry_.open(id_of(4), temp_.path(), true), TerminalOpenOutcome::LimitReached);
  // The flags are checked again after the flush, so a shell that exits on
  // these bytes before that check makes the write answer "not writable".
  const TerminalWriteOutcome wrote = registry_.write(id_of(0), "exit\n");
  ASSERT_TRUE(wrote == TerminalWriteOutcome::Written || wrote == TerminalWriteOutcome::NotWritable);
  (void)wait_for(id_of(0), [](const std::string&, bool exited) { return exited; });
  EXPECT_EQ(registry_.open(id_of(0), temp_.path(), true), TerminalOpenOutcome::AlreadyOpen);
  EXPECT_EQ(registry_.open(id_of(4), temp_.path(), true), TerminalOpenOutcome::LimitReached);

  EXPECT_EQ(registry_.close(id_of(0)), (TerminalCloseOutcome{.kind = Kind::Closed, .killed = false}));
  EXPECT_EQ(registry_.close(id_of(1)), (TerminalCloseOutcome{.kind = Kind::Closed, .killed = true}));
  EXPECT_EQ(registry_.close(id_of(1)), (TerminalCloseOutcome{.kind = Kind::NotFound}));
  EXPECT_EQ(registry_.read_output(id_of(1), 0), std::nullopt);
  EXPECT_EQ(registry_.open(id_of(4), temp_.path(), true), TerminalOpenOutcome::Opened);
  EXPECT_EQ(registry_.open(id_of(1), temp_.path(), true), TerminalOpenOutcome::Opened);
}

TEST_F(Terminals, WriteBoundsAndOpenRefusals) {
  const std::string at_limit(65'536, 'x');
  const std::string over_limit(65'537, 'x');
  EXPECT_EQ(registry_.write(id_of(7), over_limit), TerminalWriteOutcome::TooLarge);
  EXPECT_EQ(registry_.write(id_of(7), "x"), TerminalWriteOutcome::UnknownSession);

  const auto id = id_of(1);
  ASSERT_EQ(registry_.open(id, temp_.path(), true), TerminalOpenOutcome::Opened);
  ASSERT_EQ(registry_.write(id, "stty raw -echo; cat > /dev/null\n"), TerminalWriteOutcome::Written);
  (void)wait_for(id, [](const std::string& seen, bool) { return !seen.empty(); });
  EXPECT_EQ(registry_.write(id, at_limit), TerminalWriteOutcome::Written);
  EXPECT_EQ(registry_.write(id, over_limit), TerminalWriteOutcome::TooLarge);

  EXPECT_EQ(registry_.open(id_of(2), temp_.path() / "missing", true),
            TerminalOpenOutcome::NotADirectory);
  // No "powershell.exe" here.
  EXPECT_EQ(registry_.open(id_of(2), temp_.path(), false), TerminalOpenOutcome::StartFailed);
  EXPECT_EQ(registry_.read_output(id_of(2), 0), std::nullopt);
}

// A session whose reader or waiter thread cannot start is given up as a
// failed set-up: its shell is killed and nothing of it stays behind, and
// the daemon goes on.
TEST(TerminalsDeathTest, AThreadThatCannotStartFailsTheSetUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hold a process to a task limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int more_tasks;  // the shell, then each thread that can still start
  };
  const Case cases[] = {{"the reader", 1}, {"the waiter", 2}};
  for (const Case& c : cases) {
    const auto open_under_limit = [&c] {
      kova::os::set_tool_program("/bin/zsh", "/bin/sh");
      if (!kova::testkit::allow_only_more_tasks(c.more_tasks)) std::_Exit(100);
      TerminalRegistry registry;
      const auto id = id_of(7);
      const auto outcome = registry.open(id, "/", true);
      std::_Exit(static_cast<int>(outcome) + (registry.read_output(id, 0) ? 10 : 0));
    };
    EXPECT_EXIT(open_under_limit(),
                ::testing::ExitedWithCode(static_cast<int>(TerminalOpenOutcome::SetupFailed)), "")
        << c.name;
  }
}

}  // namespace terminal_registry_test
