// The folder selection: the chooser's URI and exit rules, and the real
// chooser program against a fake desktop portal on a private bus.
#include "kova/node_chooser/selection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/node_chooser/testing/fake_portal.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::node_host::chooser {
namespace selection_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Polls `selection` until its chooser ended, for up to ten seconds; how it
// ended, none when it did not.
std::optional<Outcome> await_end(Selection& selection, std::optional<Outcome>& ended) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    selection.reap_child_if_exited();
    std::this_thread::sleep_for(5ms);
  }
  return ended;
}

TEST(ChooserUri, OnlyALocalFileUriNamesAPath) {
  struct Case {
    const char* name;
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"plain", "file:///home/u/docs", "/home/u/docs"},
      {"escaped Cyrillic and a space", "file:///home/u/%D0%BE%D1%82%D1%87%D1%91%D1%82%20x.txt",
       "/home/u/отчёт x.txt"},
      {"localhost", "file://localhost/tmp/a", "/tmp/a"},
      {"upper-case scheme", "FILE:///tmp/a", "/tmp/a"},
      {"the root", "file:///", "/"},
      {"another host", "file://server/tmp/a", std::nullopt},
      {"another scheme", "https://example.org/a", std::nullopt},
      {"no path", "file://", std::nullopt},
      {"an escaped NUL", "file:///tmp/a%00b", std::nullopt},
      {"a cut escape", "file:///tmp/a%2", std::nullopt},
      {"a bad escape", "file:///tmp/a%zz", std::nullopt},
      {"a query", "file:///tmp/a?b", std::nullopt},
      {"a fragment", "file:///tmp/a#b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file_uri_path(c.uri), c.path) << c.name;
}

TEST(ChooserOutcome, TheExitStatusAndTheTrimmedOutputTellTheEnd) {
  struct Case {
    const char* name;
    int status;
    std::string output;
    bool overflowed;
    Outcome outcome;
  };
  const int exited_0 = 0;
  const int exited_1 = 1 << 8;
  const int killed = SIGKILL;
  const Case cases[] = {
      {"a path", exited_0, "/home/u/docs\n", false, Chosen{"/home/u/docs"}},
      {"a path in blanks", exited_0, "  /home/u/a b \n", false, Chosen{"/home/u/a b"}},
      {"nothing", exited_0, "", false, Cancelled{}},
      {"only blanks", exited_0, " \n\t", false, Cancelled{}},
      {"a failure", exited_1, "/home/u/docs\n", false, Failed{}},
      {"killed", killed, "", false, Failed{}},
      {"too much", exited_0, "/home/u/docs\n", true, Failed{}},
      {"invalid UTF-8", exited_0, "/home/u/a\xff\n", false, Chosen{"/home/u/a\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(c.status, c.output, c.overflowed), c.outcome) << c.name;
  }
}

// The chooser program against the fake portal on a bus of its own.
class PortalChooser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(portal_.ready()); }

  testing::FakePortal portal_{KOVA_FAKE_FILE_PORTAL};
  testkit::ScopedEnv address_{"DBUS_SESSION_BUS_ADDRESS", portal_.address()};
};

TEST_F(PortalChooser, ThePortalsResponseIsTheChoosersEnd) {
  ASSERT_TRUE(chooser_program());
  struct Case {
    const char* name;
    Pick pick;
    const char* title;
    std::string answer;
    Outcome outcome;
    std::string call;  // the portal's record of the request
  };
  const Case cases[] = {
      {"a folder chosen", Pick::Folder, "Выбрать папку",
       "chosen file:///home/u/%D0%94%D0%BE%D0%BA%D1%83%D0%BC%D0%B5%D0%BD%D1%82%D1%8B",
       Chosen{"/home/u/Документы"}, "Выбрать папку\t1\t0\n"},
      {"a file chosen", Pick::File, "Выбрать файл", "chosen file:///tmp/a%20b.txt",
       Chosen{"/tmp/a b.txt"}, "Выбрать файл\t0\t0\n"},
      {"cancelled", Pick::Folder, "Выбрать папку", "cancelled", Cancelled{},
       "Выбрать папку\t1\t0\n"},
      {"failed", Pick::File, "Выбрать файл", "failed", Failed{}, "Выбрать файл\t0\t0\n"},
      {"no local path", Pick::File, "Выбрать файл", "chosen https://example.org/a", Failed{},
       "Выбрать файл\t0\t0\n"},
  };
  for (const Case& c : cases) {
    portal_.answer(c.answer);
    portal_.forget_calls();
    Selection selection;
    std::optional<Outcome> ended;
    ASSERT_EQ(selection.start(c.pick, c.title, [&ended](Outcome outcome) { ended = outcome; }),
              Start::Open)
        << c.name;
    EXPECT_TRUE(selection.open()) << c.name;
    EXPECT_EQ(await_end(selection, ended), c.outcome) << c.name;
    EXPECT_FALSE(selection.open()) << c.name;
    EXPECT_EQ(portal_.calls(), c.call) << c.name;
  }
}

TEST_F(PortalChooser, WithoutAPortalTheChooserFails) {
  portal_.leave();
  Selection selection;
  std::optional<Outcome> ended;
  ASSERT_EQ(selection.start(Pick::Folder, "Выбрать папку",
                            [&ended](Outcome outcome) { ended = outcome; }),
            Start::Open);
  EXPECT_EQ(await_end(selection, ended), Outcome{Failed{}});

  // Nor without a session bus.
  const testkit::ScopedEnv gone("DBUS_SESSION_BUS_ADDRESS",
                                "unix:path=" + (portal_.dir() / "no-bus").string());
  ended.reset();
  ASSERT_EQ(
      selection.start(Pick::File, "Выбрать файл", [&ended](Outcome outcome) { ended = outcome; }),
      Start::Open);
  EXPECT_EQ(await_end(selection, ended), Outcome{Failed{}});
}

TEST_F(PortalChooser, AStopKillsAndReapsAnOpenChooserAsCancelled) {
  Selection selection;
  std::optional<Outcome> ended;
  ASSERT_EQ(selection.start(Pick::Folder, "Выбрать папку",
                            [&ended](Outcome outcome) { ended = outcome; }),
            Start::Open);
  const pid_t pid = selection.pid();
  ASSERT_GT(pid, 0);
  // The portal holds the request: the chooser waits for its answer.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (portal_.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    selection.reap_child_if_exited();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(portal_.calls(), "Выбрать папку\t1\t0\n");
  selection.reap_child_if_exited();
  EXPECT_FALSE(ended);
  EXPECT_EQ(selection.start(Pick::File, "Выбрать файл", [](Outcome) {}), Start::Busy);

  EXPECT_TRUE(selection.kill_child_and_reap());
  EXPECT_EQ(ended, Outcome{Cancelled{}});
  EXPECT_FALSE(selection.open());
  // Reaped: no such process remains, not even a zombie.
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_FALSE(selection.kill_child_and_reap()) << "nothing is open any more";
}

TEST(ChooserChild, WhatTheChildPrintsAndHowItExitsEndIt) {
  const testkit::TempDir dir;
  struct Case {
    const char* name;
    std::string script;
    Outcome outcome;
  };
  const Case cases[] = {
      {"a path", "printf '/home/u/a\\n'", Chosen{"/home/u/a"}},
      {"4096 bytes", "head -c 4095 /dev/zero | tr '\\0' a; printf '\\n'",
       Chosen{std::string(4095, 'a')}},
      {"past 4096 bytes", "head -c 4097 /dev/zero | tr '\\0' a", Failed{}},
      {"more than a pipe holds", "head -c 200000 /dev/zero | tr '\\0' a", Failed{}},
      {"a path and a failure", "printf '/home/u/a\\n'; exit 3", Failed{}},
      {"nothing", "true", Cancelled{}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path program = dir.path() / ("chooser-" + std::to_string(++n));
    write_text(program, "#!/bin/sh\n" + c.script + "\n");
    fs::permissions(program, fs::perms::owner_all);
    Selection selection(program);
    std::optional<Outcome> ended;
    ASSERT_EQ(
        selection.start(Pick::File, "Выбрать файл", [&ended](Outcome outcome) { ended = outcome; }),
        Start::Open)
        << c.name;
    EXPECT_EQ(await_end(selection, ended), c.outcome) << c.name;
  }
  Selection missing(dir.path() / "no-such-program");
  EXPECT_EQ(missing.start(Pick::File, "Выбрать файл", [](Outcome) {}), Start::Failed);
}

}  // namespace selection_test
}  // namespace kova::node_host::chooser
