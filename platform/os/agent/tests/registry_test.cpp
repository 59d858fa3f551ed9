// The agent run registry with fake agents of our own on PATH: command
// lines, admission, stops, time-out, shutdown and eviction.
#include "kova/os/agent/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "kova/os/agent/providers.h"
#include "kova/os/git/worktree.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/threads.h"

namespace registry_test {

namespace fs = std::filesystem;
using kova::os::agent::AgentRunError;
using kova::os::agent::AgentRunRegistry;
using kova::os::agent::AgentRunState;
using kova::os::agent::CodeAgentProvider;
using kova::os::agent::RunId;
using kova::os::agent::RunVerdict;
using namespace std::chrono_literals;

// A fake agent: records its arguments, folder and "OPENCODE_PERMISSION",
// prints the fixture lines of its provider, and hangs when its last
// argument is "hang".
constexpr const char* kFakeAgent = R"sh(#!/bin/sh
log="$KOVA_FAKE_LOG/$(basename "$0")"
printf '%s\n' "$@" > "$log.argv"
pwd > "$log.cwd"
printf '%s' "${OPENCODE_PERMISSION-unset}" > "$log.env"
for last; do :; done
cat "$KOVA_FAKE_LOG/$(basename "$0").stream" 2>/dev/null
if [ "$last" = hang ]; then sleep 60; fi
exit 0
)sh";

// A file that cannot be opened gives an empty string, so a log that was never written shows up as
// a mismatch in the comparison.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ids differ in their last byte alone, the other fifteen being zero, so two numbers from 0 to 255
// never give the same id.
RunId id_of(std::uint8_t n) {
  RunId::Bytes bytes{};
  bytes[15] = n;
  return RunId(bytes);
}

// The fakes print a stream that reports success and then exit with 0, so a plain run succeeds. The
// prompt "hang" holds an agent for 60 seconds, but just where the prompt is the last argument:
// Codex and OpenCode, not Claude, whose command line ends in acceptEdits.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    for (const char* name : {"codex", "claude", "opencode"}) {
      std::ofstream(bin() / name) << kFakeAgent;
      ::chmod((bin() / name).c_str(), 0755);
    }
    // Runs that overlap need a folder each, because a workspace whose lease is held is refused.
    for (int i = 0; i < 5; ++i) fs::create_directories(workspace(i));
    std::ofstream(temp_.path() / "codex.stream")
        << R"({"type":"item.completed","item":{"type":"agent_message","text":"done"}})" "\n"
        << R"({"type":"turn.completed"})" "\n";
    // No newline ends this stream, so the Claude run also depends on the last, unended line being
    // parsed.
    std::ofstream(temp_.path() / "claude.stream")
        << R"({"type":"result","is_error":false,"result":"ok"})";
    std::ofstream(temp_.path() / "opencode.stream")
        << R"({"type":"step_finish","part":{"reason":"stop"}})" "\n";
  }

  fs::path bin() const { return temp_.path() / "bin"; }
  fs::path workspace(int n) const { return temp_.path() / ("ws" + std::to_string(n)); }

  // Runs a hanging codex agent in the background, once it is admitted.
  std::future<std::expected<kova::os::agent::AgentRunSummary, AgentRunError>> hang(
      AgentRunRegistry& runs, const RunId& id, int ws) {
    // Read before the task is launched; taken later, the count could already include the new run
    // and the wait below would not notice it. Callers start hanging runs one after another for the
    // same reason.
    const std::size_t before = runs.active_runs();
    // The id is copied because callers pass a temporary that is gone when hang returns. The
    // registry is held by reference and must outlive the task. The future of std::async waits in
    // its destructor, so a test has to stop the run or shut the registry down, or it sits through
    // the agent's 60 seconds.
    auto running = std::async(std::launch::async, [&runs, id, this, ws] {
      return runs.run(id, workspace(ws), "hang", CodeAgentProvider::Codex);
    });
    for (int i = 0; i < 500 && runs.active_runs() == before; ++i) std::this_thread::sleep_for(10ms);
    // An ASSERT macro returns without a value and would not compile in this function, so a run
    // that was not admitted is reported and the test goes on.
    EXPECT_EQ(runs.active_runs(), before + 1);
    return running;
  }

  kova::testkit::TempDir temp_;
  kova::testkit::ScopedEnv path_{"PATH", bin().string() + ":/usr/bin:/bin"};
  kova::testkit::ScopedEnv log_{"KOVA_FAKE_LOG", temp_.path().string()};
  // Declared last and so destroyed first, while PATH, the log variable and the folder are still in
  // place.
  AgentRunRegistry runs_;
};

TEST_F(Registry, EachProviderStartsWithItsCommandLine) {
  // Quotes, a semicolon and a command substitution would be changed or carried out by a shell. The
  // fake logs one argument per line, so finding this text whole on its own line shows that it
  // arrived as a single argument.
  const std::string prompt = "fix \"it\"; rm -rf / $(x)";
  const std::string ws = workspace(0).string();
  // The argv text is the arguments with a newline after each. The env text is "unset" when
  // OPENCODE_PERMISSION is absent, which the fake tells apart from an empty value.
  struct Case {
    CodeAgentProvider provider;
    const char* program;
    std::string argv;
    std::string cwd;
    std::string env;
    std::optional<std::string> message;
  };
  // Codex and OpenCode are told the workspace by an option and keep the folder of the test
  // process, while Claude is started inside the workspace. OpenCode's fixture holds nothing but a
  // step_finish event, hence no message.
  const Case cases[] = {
      {CodeAgentProvider::Codex, "codex",
       "exec\n--json\n--sandbox\nworkspace-write\n-C\n" + ws + "\n" + prompt + "\n",
       fs::current_path().string(), "unset", "done"},
      {CodeAgentProvider::ClaudeCode, "claude",
       "-p\n" + prompt + "\n--output-format\nstream-json\n--verbose\n--permission-mode\nacceptEdits\n",
       ws, "unset", "ok"},
      {CodeAgentProvider::OpenCode, "opencode",
       "run\n--format\njson\n--dir\n" + ws + "\n" + prompt + "\n", fs::current_path().string(),
       R"({"edit":{"*":"allow"},"bash":{"*":"deny"},"webfetch":{"*":"deny"},"websearch":{"*":"deny"}})",
       std::nullopt},
  };
  std::uint8_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // The three runs share workspace 0, so each one passes only if the run before it has given up
    // its lease on the folder.
    const auto summary = runs_.run(id_of(++n), workspace(0), prompt, c.provider);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->verdict, RunVerdict::Succeeded);
    EXPECT_TRUE(summary->completed);
    EXPECT_EQ(summary->exit, 0);
    EXPECT_EQ(summary->message, c.message);
    const fs::path log = temp_.path() / c.program;
    EXPECT_EQ(read_text(log.string() + ".argv"), c.argv);
    EXPECT_EQ(read_text(log.string() + ".cwd"), c.cwd + "\n");
    EXPECT_EQ(read_text(log.string() + ".env"), c.env);
  }
  // The permission text compared above has 91 characters. A size of 92 would mean that the null
  // ending the literal was counted too.
  EXPECT_EQ(kova::os::agent::kOpenCodePermission.size(), 91U);
}

// The same id is refused for three different reasons. The empty list at the end shows that none of
// them registered it.
TEST_F(Registry, RefusalsLeaveNoEntry) {
  EXPECT_EQ(runs_.run(id_of(1), workspace(0), "x", CodeAgentProvider::KovaRuvov).error(),
            AgentRunError::Unavailable);
  EXPECT_EQ(runs_.run(id_of(1), temp_.path() / "missing", "x", CodeAgentProvider::Codex).error(),
            AgentRunError::WorkspaceMissing);
  {
    // The test itself holds the lease here, as another user of the folder would, and gives it back
    // at the end of the block. The folder exists, so the answer is Unavailable and not
    // WorkspaceMissing.
    const auto lease = kova::os::git::WorkspaceLease::acquire(workspace(0));
    EXPECT_EQ(runs_.run(id_of(1), workspace(0), "x", CodeAgentProvider::Codex).error(),
              AgentRunError::Unavailable);
  }
  EXPECT_TRUE(runs_.entries().empty());
}

TEST_F(Registry, AnEarlyStopConsumesOneAdmission) {
  // No run has this id yet, so the stop is remembered. The first run with the id meets it and is
  // refused, which uses it up, and the second run goes through.
  EXPECT_TRUE(runs_.stop(id_of(1)));
  EXPECT_EQ(runs_.run(id_of(1), workspace(0), "x", CodeAgentProvider::Codex).error(),
            AgentRunError::Unavailable);
  EXPECT_TRUE(runs_.run(id_of(1), workspace(0), "x", CodeAgentProvider::Codex).has_value());

  // The stop of a run's id also stops its verification once.
  EXPECT_TRUE(runs_.stop(kova::os::agent::verification_run_id(id_of(2))));
  // The caller passes the run's own id, and verify still meets the stop that was left under the
  // derived id.
  EXPECT_EQ(runs_.verify(id_of(2), workspace(0), "true").error(),
            kova::os::agent::VerificationError::Unavailable);
  EXPECT_TRUE(runs_.verify(id_of(2), workspace(0), "true").has_value());

  // Both earlier stops have been used up, so these are the only ones pending: ids 100 to 119 fill
  // twenty places. Repeating 100 takes no new place and succeeds, while 120 would be the
  // twenty-first and is refused.
  for (std::uint8_t n = 100; n < 120; ++n) EXPECT_TRUE(runs_.stop(id_of(n)));
  EXPECT_TRUE(runs_.stop(id_of(100)));  // already pending
  EXPECT_FALSE(runs_.stop(id_of(120)));
}

TEST_F(Registry, ThreeActiveRunsAtMostAndAStopEndsOne) {
  auto first = hang(runs_, id_of(1), 0);
  auto second = hang(runs_, id_of(2), 1);
  auto third = hang(runs_, id_of(3), 2);
  // Workspace 3 is free and id 4 is new, so the refusal comes from the number of active runs. The
  // verification below is refused too, as it counts against the same limit.
  EXPECT_EQ(runs_.run(id_of(4), workspace(3), "x", CodeAgentProvider::Codex).error(),
            AgentRunError::Unavailable);
  EXPECT_EQ(runs_.verify(id_of(4), workspace(3), "true").error(),
            kova::os::agent::VerificationError::Unavailable);
  EXPECT_TRUE(runs_.stop(id_of(2)));
  // A stopped run yields a summary and not an error. Its verdict is Unknown although the fake
  // prints its completion event before it hangs, and it has no exit status.
  const auto stopped = second.get();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->verdict, RunVerdict::Unknown);
  EXPECT_EQ(stopped->exit, std::nullopt);
  // With room again, the id of an active run is still refused.
  EXPECT_EQ(runs_.run(id_of(1), workspace(3), "x", CodeAgentProvider::Codex).error(),
            AgentRunError::Unavailable);
  EXPECT_TRUE(runs_.run(id_of(4), workspace(3), "x", CodeAgentProvider::Codex).has_value());
  // A finished id is admitted again and replaces its entry.
  EXPECT_TRUE(runs_.run(id_of(2), workspace(3), "x", CodeAgentProvider::Codex).has_value());
  // Ids 1 and 3 are active, 2 and 4 finished. Id 2 ran twice but is listed once.
  EXPECT_EQ(runs_.entries().size(), 4U);
  // Ends the two agents that still hang; without it the calls to get below would wait for their
  // sleep to run out.
  runs_.shutdown();
  EXPECT_EQ(first.get()->verdict, RunVerdict::Unknown);
  EXPECT_EQ(third.get()->verdict, RunVerdict::Unknown);
}

TEST_F(Registry, ARunPastItsLimitIsKilled) {
  // The limit counts from the wait loop's start, the registry's second look
  // at the clock (the first stamps the run): the offset moves only the
  // looks after it, however late the loop starts.
  std::atomic<std::int64_t> offset_s{0};
  // fetch_add returns the count before the call, so looks 0 and 1 read the true time and look 2 is
  // the first to include the offset. Both values are atomic because the run's thread reads the
  // clock while the test moves it.
  std::atomic<int> looks{0};
  AgentRunRegistry runs([&] {
    const bool before_loop = looks.fetch_add(1) < 2;
    return std::chrono::steady_clock::now() +
           std::chrono::seconds(before_loop ? 0 : offset_s.load());
  });
  auto running = hang(runs, id_of(1), 0);
  // One second short of the limit of 900. Real time is added to the offset, so less than one
  // second may pass between the start of the wait loop and the check that the run is still active.
  offset_s = 899;
  // Gives the wait loop time to look at the moved clock; without the pause the check could pass
  // before the loop had seen it.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runs.active_runs(), 1U);
  offset_s = 900;
  const auto summary = running.get();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->verdict, RunVerdict::Unknown);
}

TEST_F(Registry, ShutdownStopsRunsAndClosesAdmissionUntilReopened) {
  auto running = hang(runs_, id_of(1), 0);
  // Admission opens only while no run is active. (Asked after the shutdown
  // the answer would race the killed run's end.)
  EXPECT_FALSE(runs_.open_admission());
  // The measured span covers the shutdown and the end of the run. Left alone the agent would sleep
  // for 60 seconds, so staying under 3 shows that it was ended early.
  const auto started = std::chrono::steady_clock::now();
  runs_.shutdown();
  EXPECT_EQ(runs_.run(id_of(2), workspace(1), "x", CodeAgentProvider::Codex).error(),
            AgentRunError::Unavailable);
  EXPECT_EQ(running.get()->verdict, RunVerdict::Unknown);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // The last run has ended by now, and admission is still closed: it does not reopen by itself but
  // waits for open_admission.
  EXPECT_EQ(runs_.run(id_of(2), workspace(1), "x", CodeAgentProvider::Codex).error(),
            AgentRunError::Unavailable);
  EXPECT_TRUE(runs_.open_admission());
  EXPECT_TRUE(runs_.run(id_of(2), workspace(1), "x", CodeAgentProvider::Codex).has_value());
}

TEST_F(Registry, FinishedEntriesAreEvictedOldestFirst) {
  // States are admitted by hand here, with no agent started, so their start times can be chosen
  // freely.
  const auto base = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<AgentRunState>> states;
  // Ids 1..7; ids 3 and 2 share the earliest instant, id 1 is older still
  // but active.
  const int starts[] = {0, 5, 5, 9, 9, 9, 9};
  for (std::uint8_t n = 1; n <= 7; ++n) {
    auto state = std::make_shared<AgentRunState>(base + std::chrono::seconds(starts[n - 1]));
    ASSERT_TRUE(runs_.admit(id_of(n), state));
    // Finished before the next one is admitted, because at most three runs may be active. Id 1
    // stays active, so no more than two are active at any moment of this loop.
    if (n != 1) state->finished = true;
    states.push_back(state);
  }
  ASSERT_EQ(runs_.entries().size(), 7U);
  // The eighth admission pushes one entry out and leaves seven. Id 1 started first, at 0, but is
  // active and stays. Ids 2 and 3 tie at 5, and the lower id goes. Id 8 starts at 0 as well and is
  // not the one evicted.
  ASSERT_TRUE(runs_.admit(id_of(8), std::make_shared<AgentRunState>(base)));
  const auto held = runs_.entries();
  EXPECT_EQ(held.size(), 7U);
  EXPECT_EQ(std::ranges::count(held, id_of(2)), 0);
  EXPECT_EQ(std::ranges::count(held, id_of(1)), 1);
  EXPECT_EQ(std::ranges::count(held, id_of(3)), 1);
}

TEST_F(Registry, VerificationRunsUnderItsOwnIdAndStops) {
  const RunId verification = kova::os::agent::verification_run_id(id_of(1));
  EXPECT_EQ(verification, kova::os::agent::verification_run_id(id_of(1)));
  EXPECT_NE(verification, id_of(1));
  // In a UUID the high half of byte 6 is the version. Version 5 is derived from a name, so equal
  // input gives an equal id, as the comparison above expects.
  EXPECT_EQ(verification.bytes()[6] >> 4, 5);

  auto verifying = std::async(std::launch::async,
                              [this] { return runs_.verify(id_of(1), workspace(0), "sleep 60"); });
  // The stop must find the verification active. Sent too early it would be kept as a pending stop,
  // and verify would answer Unavailable instead of Failed.
  for (int i = 0; i < 500 && runs_.active_runs() == 0; ++i) std::this_thread::sleep_for(10ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(runs_.stop(verification));
  // A stopped verification comes back as an error, unlike a stopped agent run, which comes back as
  // a summary with the verdict Unknown.
  EXPECT_EQ(verifying.get().error(), kova::os::agent::VerificationError::Failed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(runs_.active_runs(), 0U);
  // The finished verification keeps its entry, under the derived id; the run's own id does not
  // appear.
  EXPECT_EQ(runs_.entries(), std::vector<RunId>{verification});
}

// A run whose stream reader cannot start goes on to its end: the agent is
// followed until it exits and, with no end report, the verdict is Unknown.
TEST(RegistryDeathTest, ARunWhoseReaderCannotStartStillEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hold a process to a task limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run_under_limit = [] {
    if (!kova::testkit::allow_only_more_tasks(1)) std::_Exit(100);
    // Set inside the block and used after it, so that the registry, PATH and the folder are
    // cleaned up before _Exit, which runs no destructors.
    int code = 0;
    {
      // Made by the limited user, who can remove it again.
      const kova::testkit::TempDir temp;
      const fs::path workspace = temp.path() / "ws";
      fs::create_directories(workspace);
      // Nothing but shell built-ins: the agent may start no process of its own.
      std::ofstream(temp.path() / "codex")
          << "#!/bin/sh\n"
          << R"(echo '{"type":"item.completed","item":{"type":"agent_message","text":"done"}}')"
          << "\necho '{\"type\":\"turn.completed\"}'\nexit 7\n";
      ::chmod((temp.path() / "codex").c_str(), 0755);
      const kova::testkit::ScopedEnv path{"PATH", temp.path().string()};
      AgentRunRegistry runs;
      const auto out = runs.run(id_of(1), workspace, "go", CodeAgentProvider::Codex);
      // The exit code carries several checks at once. The verdict's number is the base; a status
      // other than 7 adds 10, a message adds 20 and a run still active adds 40. A refused run
      // gives 50 plus its error.
      code = !out ? 50 + static_cast<int>(out.error())
                  : static_cast<int>(out->verdict) + (out->exit == 7 ? 0 : 10) +
                        (out->message ? 20 : 0) + (runs.active_runs() == 0 ? 0 : 40);
    }
    std::_Exit(code);
  };
  // Only the bare number of Unknown passes. The agent does print a message and a completion event,
  // but with no reader neither reaches the summary, while its exit status 7 does.
  EXPECT_EXIT(run_under_limit(), ::testing::ExitedWithCode(static_cast<int>(RunVerdict::Unknown)),
              "");
}

}  // namespace registry_test
