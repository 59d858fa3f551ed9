// The llama-server child against the fake server: argument list, readiness,
// guard file, stop, and the clean-up of servers of an earlier run.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <thread>

#include "fake_bundle.h"
#include "kova/base/random.h"
#include "kova/llama/server.h"
#include "kova/os/process.h"
#include "kova/os/process/owned_process.h"
#include "kova/testkit/processes.h"

namespace server_process_test {

using namespace kova;
using llama::BrainError;
using llama::LlamaServerProcess;
using llama_fake_bundle::FakeBundle;
using llama_fake_bundle::process_exists;
using llama_fake_bundle::process_running;

// Takes the pid from the file the fake server leaves in its bundle folder. After a failed start
// there is no server object to ask, so this is how a test learns which child to look for.
pid_t fake_pid(const FakeBundle& bundle) {
  return static_cast<pid_t>(std::stoi(testkit::read_file(bundle.folder() / "pid.txt")));
}

TEST(LlamaServerProcess, StartsWithTheExactArgumentsThenWritesTheGuardAndDropKillsAndReaps) {
  // With a delay before the health answer, `start` has to wait for readiness rather than succeed
  // at its first look.
  FakeBundle bundle("health_delay_ms=300\n");
  (void)testkit::write_file(bundle.folder() / "mmproj-model.gguf", "GGUF");
  auto config = bundle.config();
  config.vision = true;  // the projector switch stays off
  // Held in an optional so that `reset()` can run the destructor in the middle of the test, with
  // the pid kept for the checks after it.
  std::optional<LlamaServerProcess> server;
  if (auto started = LlamaServerProcess::start(config, bundle.guard(), nullptr)) {
    server.emplace(std::move(*started));
  }
  ASSERT_TRUE(server.has_value());
  const pid_t pid = server->pid();
  const std::string model = (bundle.folder() / "model.gguf").string();
  // The whole list is compared, so order counts and any extra argument fails the test. No
  // "--mmproj" appears although vision is on and a projector file exists, and the key is not on
  // the command line either. The port comes last and is read back from the endpoint because it is
  // not known beforehand.
  const std::vector<std::string> expected = {"--model",
                                             model,
                                             "--host",
                                             "127.0.0.1",
                                             "--ctx-size",
                                             "4096",
                                             "--threads",
                                             "6",
                                             "--batch-size",
                                             "64",
                                             "--parallel",
                                             "1",
                                             "--jinja",
                                             "--no-context-shift",
                                             "--no-webui",
                                             "--port",
                                             std::to_string(server->endpoint().port)};
  EXPECT_EQ(bundle.argv(), expected);
  // 64 lowercase hex digits stand for 32 bytes of key.
  EXPECT_EQ(server->endpoint().key.size(), 64U);
  EXPECT_EQ(server->endpoint().key.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Compared byte for byte: the guard is compact JSON with the pid first and the model path
  // second, the two facts `reap_stale_server` works from in a later run.
  EXPECT_EQ(testkit::read_file(bundle.guard()),
            R"({"pid":)" + std::to_string(pid) + R"(,"modelPath":")" + model + R"("})");
  EXPECT_TRUE(server->running());

  server.reset();
  EXPECT_FALSE(process_exists(pid));  // killed and reaped: no zombie either
  EXPECT_FALSE(std::filesystem::exists(bundle.guard()));
}

// The counterpart of the test above: with both `vision` and `projector_switch` set, the projector
// pair goes in just ahead of the port pair.
TEST(LlamaServerProcess, PassesTheProjectorBeforeThePortOnlyWithVisionAndTheSwitch) {
  FakeBundle bundle;
  (void)testkit::write_file(bundle.folder() / "mmproj-model.gguf", "GGUF");
  auto config = bundle.config();
  config.vision = true;
  config.projector_switch = true;
  auto server = LlamaServerProcess::start(config, std::nullopt, nullptr);
  ASSERT_TRUE(server.has_value());
  const std::vector<std::string> argv = bundle.argv();
  // Stops the test here on a short list; without it `argv.size() - 4` would wrap around as an
  // unsigned number and index far outside the vector.
  ASSERT_GE(argv.size(), 4U);
  EXPECT_EQ(argv[argv.size() - 4], "--mmproj");
  EXPECT_EQ(argv[argv.size() - 3], (bundle.folder() / "mmproj-model.gguf").string());
  EXPECT_EQ(argv[argv.size() - 2], "--port");
  // Started without a guard path, the server reports none.
  EXPECT_EQ(server->guard_path(), std::nullopt);
}

// Three ways for a start to fail: the child exits by itself, the deadline passes, or the caller
// cancels. Only the deadline gives `Timeout`; the other two give `Unavailable`. Each block has its
// own bundle, so files of one case cannot satisfy the checks of the next.
TEST(LlamaServerProcess, FailedStartsEndAsTheirKindWithNoChildLeft) {
  {
    FakeBundle exits("exit_at_start=1\n");
    EXPECT_EQ(LlamaServerProcess::start(exits.config(), exits.guard(), nullptr).error(),
              BrainError::Unavailable);
    EXPECT_FALSE(std::filesystem::exists(exits.guard()));
  }
  {
    FakeBundle never_ready("health_delay_ms=100000000\n");
    auto config = never_ready.config();
    // 400 ms against a health delay of 100,000 seconds: the deadline is certain to come first, yet
    // leaves the child time to write its pid file.
    config.start_deadline = std::chrono::milliseconds(400);
    EXPECT_EQ(LlamaServerProcess::start(config, never_ready.guard(), nullptr).error(),
              BrainError::Timeout);
    EXPECT_FALSE(process_exists(fake_pid(never_ready)));
    EXPECT_FALSE(std::filesystem::exists(never_ready.guard()));
  }
  {
    FakeBundle cancelled("health_delay_ms=100000000\n");
    // Shared ownership lets the cancelling thread and `start` hold the same flag without either
    // depending on the other's lifetime.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread cancel([flag] {
      // The pause lets the child come up and write "pid.txt" before the cancel, since `fake_pid`
      // reads that file below.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      flag->store(true, std::memory_order_release);
    });
    const auto began = std::chrono::steady_clock::now();
    const auto started = LlamaServerProcess::start(cancelled.config(), std::nullopt, flag);
    // Joined before the checks, because destroying a thread that is still joinable ends the whole
    // test program.
    cancel.join();
    EXPECT_EQ(started.error(), BrainError::Unavailable);
    // The flag is set after about 0.3 s, so a return within 3 s shows that the wait for readiness
    // looks at the flag and does not sit out the health delay.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_FALSE(process_exists(fake_pid(cancelled)));
  }
}

// Once a child has been reaped its pid and group id no longer belong to the server object, so a
// late signal could hit something else. The process left behind in the group serves as the
// witness: it must still be alive after the drop.
TEST(LlamaServerProcess, DroppingAServerAlreadyReapedSendsNoSignal) {
  // The server leaves a child of its own in its group; orphans come to this
  // process, so that child's end can be seen.
  struct Case {
    const char* name;
    const char* conf;
    bool ready;  // the exit is seen by `running` after the start, else by the start itself
  };
  // In the first case the health delay far outlasts the exit at 800 ms, so `start` itself sees the
  // end. In the second the server is ready at once and exits at 1500 ms, which leaves `running` to
  // notice it.
  const Case cases[] = {
      {"exits before it is ready", "health_delay_ms=100000000\nexit_after_ms=800\nleave_child=1\n",
       false},
      {"exits once running", "exit_after_ms=1500\nleave_child=1\n", true},
  };
  // A subreaper becomes the parent of orphaned descendants in place of init, which lets this
  // process wait for the child the server left.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBundle bundle(c.conf);
    {
      // The inner block ends the server's lifetime before the surviving child is examined; the
      // drop under test happens at its closing brace.
      auto server = LlamaServerProcess::start(bundle.config(), bundle.guard(), nullptr);
      if (c.ready) {
        ASSERT_TRUE(server.has_value());
        // Polls with a limit of 10 s, so a server that never exits fails the assertion below
        // instead of hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server->running() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(server->running());
      } else {
        ASSERT_FALSE(server.has_value());
        EXPECT_EQ(server.error(), BrainError::Unavailable);
      }
    }
    const pid_t left = std::stoi(testkit::read_file(bundle.folder() / "left_pid.txt"));
    // A SIGKILL sent by the drop would have been taken before this one.
    EXPECT_TRUE(testkit::ended_by_terminate(left));
  }
  // The setting belongs to the whole process, so it is undone for the tests that run after this
  // one.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

// From here on every call of the system call `nr` in this process fails
// with EIO. For a child process only.
bool fail_with_eio(std::uint32_t nr) {
  // Jump offsets count from the next instruction. On another architecture the check at index 1
  // skips 3 and lands on index 5, the allow; a different call number at index 3 skips 1 and lands
  // there too. Only a match on both reaches index 4, which returns EIO. The architecture is
  // checked first because call numbers mean different things on different ones.
  std::array<sock_filter, 6> program = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  const sock_fprog filter{.len = static_cast<unsigned short>(program.size()),
                          .filter = program.data()};
  // The order matters: without the no-new-privileges flag an unprivileged process may not install
  // a filter. Once in place the filter cannot be taken off, and children inherit it.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// As a broken entropy source does.
bool break_the_entropy_source() {
  return fail_with_eio(SYS_getrandom);
}

// Run in child processes: the entropy source stays broken for the process.
TEST(LlamaServerProcessDeathTest, AFailedEntropySourceIsUnavailableNotTheEndOfTheProcess) {
  FakeBundle bundle;
  // The statement runs in a child, which reports through its exit code: 3 when the filter could
  // not be set, 2 when the start gave anything but `Unavailable`, 4 when a guard file was left, 0
  // when all held.
  EXPECT_EXIT(
      {
        if (!break_the_entropy_source()) std::exit(3);
        const auto started = LlamaServerProcess::start(bundle.config(), bundle.guard(), nullptr);
        if (started || started.error() != BrainError::Unavailable) std::exit(2);
        std::exit(std::filesystem::exists(bundle.guard()) ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  // The other users of the source still stop where it fails.
  EXPECT_DEATH(
      {
        if (!break_the_entropy_source()) std::exit(3);
        std::uint8_t bytes[16] = {};
        base::fill_random(std::span<std::uint8_t>(bytes));
      },
      "the system entropy source failed");
}

TEST(LlamaServerProcess, FindsTheModelAndProjectorFilesByTheirNames) {
  // `projector_ok` says that the lookup gave no error, not that a projector was found: a folder
  // without any projector still counts as ok, as the third and fourth rows show.
  struct Case {
    std::vector<std::string> files;
    bool model_found;
    bool projector_ok;
  };
  // The model must be the one ".gguf" file that is not a projector. Two candidates give no model,
  // a bare ".gguf" has no name before the suffix, and "model.GGUF" fails on its case. For
  // projectors, none or one is fine and two are an error.
  const Case cases[] = {
      {{"model.gguf", "mmproj-model.gguf"}, true, true},
      {{"model.gguf", "mmproj-a.gguf", "mmproj-b.gguf"}, true, false},
      {{"model.gguf", "other.gguf"}, false, true},
      {{".gguf", "model.GGUF"}, false, true},
      {{"mmproj-only.gguf"}, false, true},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    for (const std::string& file : c.files) (void)testkit::write_file(dir.path() / file, "x");
    const llama::BrainBundleConfig config{.bundle_folder = dir.path()};
    SCOPED_TRACE(c.files.front());
    EXPECT_EQ(config.model_path().has_value(), c.model_found);
    EXPECT_EQ(config.mmproj_path().has_value(), c.projector_ok);
  }
  FakeBundle two_projectors;
  (void)testkit::write_file(two_projectors.folder() / "mmproj-a.gguf", "x");
  (void)testkit::write_file(two_projectors.folder() / "mmproj-b.gguf", "x");
  // The same ambiguity seen from `start`: two projector files end it as `Unavailable`, even though
  // the bundle has a usable model.
  EXPECT_EQ(LlamaServerProcess::start(two_projectors.config(), std::nullopt, nullptr).error(),
            BrainError::Unavailable);
}

// The folder holds more names than one directory read returns, so the
// listing reads again after the first batch, and that read fails.
TEST(LlamaServerProcessDeathTest, AListingThatFailsPartWayStillGivesWhatItRead) {
  // Names of 101 to 104 characters, 1500 of them, come to well over 150,000 bytes of directory
  // entries.
  testkit::TempDir dir;
  for (int i = 0; i < 1500; ++i) {
    (void)testkit::write_file(dir.path() / (std::to_string(i) + std::string(100, 'n')), "");
  }
  // The listing is opened before the filter goes in, so its first batch is already read and only
  // the next read fails. Exit code 3 means the set-up failed, 2 that the scan gave up its result,
  // 0 that it kept what it had.
  EXPECT_EXIT(
      {
        std::error_code error;
        std::filesystem::directory_iterator listing(dir.path(), error);
        if (error) std::exit(3);
        if (!fail_with_eio(SYS_getdents64)) std::exit(3);
        std::exit(llama::scan_bundle_files(std::move(listing)).has_value() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// The guard may have been rewritten by another server since the start, and then it is not this
// object's to delete. The test swaps in a record with a different pid and path and expects the
// drop to leave it byte for byte.
TEST(LlamaServerProcess, DropLeavesAGuardThatNamesAnotherProcess) {
  FakeBundle bundle;
  std::optional<LlamaServerProcess> server;
  if (auto started = LlamaServerProcess::start(bundle.config(), bundle.guard(), nullptr)) {
    server.emplace(std::move(*started));
  }
  ASSERT_TRUE(server.has_value());
  const std::string foreign = R"({"pid":1,"modelPath":"/elsewhere/model.gguf"})";
  (void)testkit::write_file(bundle.guard(), foreign);
  server.reset();
  EXPECT_EQ(testkit::read_file(bundle.guard()), foreign);
}

// A scripted `ps` on the tool table: prints "ps-out.txt" and exits with the
// status in "ps-status.txt"; `kill` stays the system's, so signals reach
// real children.
class ScriptedPs {
 public:
  // The script appends its arguments to one file, prints a second and takes its exit status from a
  // third. `answer` can therefore change the next reply without rewriting the script.
  ScriptedPs() {
    const std::string script = "#!/bin/sh\necho \"$@\" >> '" + dir_.file("ps-args.txt") +
                               "'\ncat '" + dir_.file("ps-out.txt") + "'\nexit $(cat '" +
                               dir_.file("ps-status.txt") + "')\n";
    (void)testkit::write_file(dir_.path() / "ps", script);
    // The execute permission is needed for the script to be run as a program.
    std::filesystem::permissions(dir_.path() / "ps", std::filesystem::perms::owner_all);
    // Gives the script a reply to read from the start, as `cat` would fail on files that do not
    // exist yet.
    answer("", 0);
    os::set_tool_program("ps", dir_.file("ps"));
  }
  // The tool table entry is shared by the whole process and undone in the destructor, so a copy
  // going out of scope would undo it while the other object is still in use.
  ScriptedPs(const ScriptedPs&) = delete;
  ScriptedPs& operator=(const ScriptedPs&) = delete;
  ~ScriptedPs() { os::set_tool_program("ps", ""); }

  void answer(const std::string& out, int status) const {
    (void)testkit::write_file(dir_.path() / "ps-out.txt", out);
    (void)testkit::write_file(dir_.path() / "ps-status.txt", std::to_string(status));
  }
  // Holds the arguments of every call so far, since the script appends. Two equal readings
  // therefore mean that `ps` was not run between them.
  [[nodiscard]] std::string args() const { return testkit::read_file(dir_.path() / "ps-args.txt"); }

 private:
  testkit::TempDir dir_;
};

// A real child that outlives the checks if nobody signals it; the pid is then one that the code
// under test can truly reach.
os::process::OwnedProcess sleeper() {
  return *os::process::OwnedProcess::spawn({.argv = {"sleep", "30"}});
}

// Whether the child ended by SIGTERM within two seconds.
bool terminated(os::process::OwnedProcess& child) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    auto status = child.try_wait();
    // The outer value says that the wait call worked, the inner one that the child has ended. An
    // ordinary exit or another signal gives false at once, without waiting out the two seconds.
    if (status && *status) return WIFSIGNALED(**status) && WTERMSIG(**status) == SIGTERM;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The steps share one guard path and run in order, each writing the guard it needs. The function
// returns true only in the step where a server was signalled; the others differ in whether the
// guard stays.
TEST(ReapStaleServer, FollowsTheGuardAndTheListing) {
  ScriptedPs ps;
  testkit::TempDir dir;
  const std::filesystem::path guard = dir.path() / "brain-server.guard.json";
  const std::string model = "/bundle/model.gguf";

  // A pid that no longer exists: ps fails, the guard stays.
  (void)testkit::write_file(guard, R"({"pid":4000000,"modelPath":"/bundle/model.gguf"})");
  ps.answer("", 1);
  EXPECT_FALSE(llama::reap_stale_server(guard));
  EXPECT_TRUE(std::filesystem::exists(guard));
  EXPECT_NE(ps.args().find("-p 4000000 -o command="), std::string::npos);

  // A live process whose command lacks the model path: removed, unsignalled.
  auto other = sleeper();
  (void)testkit::write_file(
      guard, R"({"pid":)" + std::to_string(other.pid()) + R"(,"modelPath":"/bundle/model.gguf"})");
  ps.answer("/bundle/llama-server --model /bundle/other.gguf\n", 0);
  EXPECT_FALSE(llama::reap_stale_server(guard));
  EXPECT_FALSE(std::filesystem::exists(guard));
  EXPECT_TRUE(process_running(other.pid()));

  // Our server of an earlier run: signalled and removed.
  auto stale = sleeper();
  (void)testkit::write_file(
      guard, R"({"pid":)" + std::to_string(stale.pid()) + R"(,"modelPath":"/bundle/model.gguf"})");
  // The listing is padded with blanks and carries further arguments after the model path, so the
  // match has to find the path inside the command rather than compare whole lines.
  ps.answer("  /bundle/llama-server --model " + model + " --port 4 \n", 0);
  EXPECT_TRUE(llama::reap_stale_server(guard));
  EXPECT_FALSE(std::filesystem::exists(guard));
  EXPECT_TRUE(terminated(stale));

  // Not a guard record (an extra key): removed without asking ps.
  const std::string asked = ps.args();
  (void)testkit::write_file(guard, R"({"pid":5,"modelPath":"/m","port":1})");
  EXPECT_FALSE(llama::reap_stale_server(guard));
  EXPECT_FALSE(std::filesystem::exists(guard));
  EXPECT_EQ(ps.args(), asked);

  // Junk longer than any record the read takes in: removed without asking ps.
  (void)testkit::write_file(guard, std::string((1 << 20) + 1, 'x'));
  EXPECT_FALSE(llama::reap_stale_server(guard));
  EXPECT_FALSE(std::filesystem::exists(guard));
  EXPECT_EQ(ps.args(), asked);

  // An empty guard file stays; a missing one is nothing.
  (void)testkit::write_file(guard, "");
  EXPECT_FALSE(llama::reap_stale_server(guard));
  EXPECT_TRUE(std::filesystem::exists(guard));
  EXPECT_FALSE(llama::reap_stale_server(dir.path() / "missing.json"));
  // Checked again at the end: none of the steps since its own has signalled the unrelated process.
  EXPECT_TRUE(process_running(other.pid()));
}

TEST(ReapOrphanedServers, SignalsOnlyTheBundlesServersWhoseParentIsInit) {
  ScriptedPs ps;
  auto orphan = sleeper();
  auto adopted = sleeper();
  auto lookalike = sleeper();
  const std::string server = "/opt/bundle/llama-server";
  // Of five rows only the first qualifies, and it ends in CRLF. The second has parent 640 instead
  // of 1, the third runs "llama-server2", whose path merely begins like the bundle's, the fourth
  // is no process row and the fifth has "x" where the parent pid belongs.
  ps.answer("  " + std::to_string(orphan.pid()) + "     1   " + server + " --model x\r\n" +
                std::to_string(adopted.pid()) + " 640 " + server + " --model x\n" +
                std::to_string(lookalike.pid()) + " 1 " + server + "2 --model x\n" +
                "garbage line\n" + "12 x " + server + "\n",
            0);
  // The result is the number of servers signalled, here just the orphan.
  EXPECT_EQ(llama::reap_orphaned_servers("/opt/bundle"), 1U);
  EXPECT_NE(ps.args().find("-axo pid=,ppid=,command="), std::string::npos);
  EXPECT_TRUE(terminated(orphan));
  EXPECT_TRUE(process_running(adopted.pid()));
  EXPECT_TRUE(process_running(lookalike.pid()));
}

}  // namespace server_process_test
