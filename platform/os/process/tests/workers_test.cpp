// The reader threads over real pipes, a real pseudo-terminal running
// /bin/sh and real git.
#include "kova/os/process/workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "kova/base/utf8.h"
#include "kova/os/file.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace workers_test {

using namespace kova::os::process;
using kova::os::UniqueFd;

// A shell on a new pseudo-terminal, with the reader and the waiter running.
struct Terminal {
  std::shared_ptr<TerminalStatus> state = std::make_shared<TerminalStatus>();
  std::shared_ptr<TerminalWriter> writer = std::make_shared<TerminalWriter>();
  std::shared_ptr<TerminalOutputBuffer> output = std::make_shared<TerminalOutputBuffer>();

  // Runs `script` on the slave end while the reader thread drains the master. own_session makes
  // the shell a session leader apart from the test's own terminal. The slave is closed here after
  // the spawn, so only the child's side keeps it open.
  explicit Terminal(const std::string& script, bool exited_before = false) {
    int master = -1;
    int slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The reader closes `master` on its own account, so the writer needs a descriptor of its own.
    // A duplicate does not inherit close-on-exec, hence F_DUPFD_CLOEXEC.
    writer->input.reset(::fcntl(master, F_DUPFD_CLOEXEC, 0));
    // Stored before the reader thread starts, so the reader meets the flag from its first byte on.
    state->exited.store(exited_before);
    auto child = OwnedProcess::spawn({.argv = {"/bin/sh", "-c", script},
                                      .streams = {.in = slave, .out = slave, .err = slave},
                                      .own_session = true});
    ::close(slave);
    EXPECT_TRUE(child.has_value());
    // The shared_ptr keeps the closure copyable; the thread then moves the descriptor out and
    // becomes its owner.
    start_detached("code-terminal-reader",
                   [fd = std::make_shared<UniqueFd>(master), s = state, w = writer,
                    o = output]() mutable { terminal_reader(std::move(*fd), s, w, o); });
    auto held = std::make_shared<OwnedProcess>(std::move(*child));
    start_detached("code-terminal-waiter",
                   [held, s = state]() mutable { terminal_waiter(std::move(*held), s, nullptr); });
  }

  // The output once it holds `text` (or after ten seconds).
  std::string wait_for(std::string_view text) const {
    // 1000 rounds of 10 ms make the ten seconds.
    for (int i = 0; i < 1000; ++i) {
      std::string seen = output->snapshot();
      if (seen.find(text) != std::string::npos) return seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout the caller still gets what did arrive, so a failed check can show it.
    return output->snapshot();
  }
};

// Writes the request in two parts, then reports in hexadecimal every byte
// that came back to it within half a second.
std::string request_script(std::string_view first, std::string_view second) {
  // With `min 0 time 5` a read ends after half a second without input, so dd cannot hang when no
  // reply comes. Without `-echo` the terminal would send the reply back into the output. The 0.3 s
  // pause makes the two parts arrive as separate reads. od puts a space before each byte, so a
  // lone ESC would show as `GOT[ 1b ]` and no reply as `GOT[ ]`.
  return "stty raw -echo min 0 time 5; printf '" + std::string(first) + "'; sleep 0.3; printf '" +
         std::string(second) + "'; sleep 0.5; r=$(dd bs=64 count=1 2>/dev/null | od -An -tx1);" +
         " echo; echo \"GOT[$r ]\"";
}

// With no process left to the user, the worker's thread cannot start: the
// process ends and says why.
void start_without_processes() {
  // Zero leaves no room for one more thread. Below, the group is changed before the user, because
  // a process that has given up root may no longer set its group.
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_NPROC, &none);
  // Root is not held to the limit; a user without rights is.
  if (::geteuid() == 0) {
    (void)::setgid(65534);
    (void)::setuid(65534);
  }
  // Should the thread start after all, the process leaves with status 0, which EXPECT_DEATH counts
  // as a failure instead of hanging.
  kova::os::process::start_detached("never", [] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::_Exit(0);
}

TEST(StartDetachedDeathTest, AThreadThatCannotStartEndsTheProcess) {
  // This style runs the test binary anew for the child instead of going on from a bare fork, which
  // suits a program that uses threads. The lowered limit and the changed user stay in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(start_without_processes(), "failed to spawn thread");
}

TEST(TerminalReader, AnswersACursorRequestOnceWhereverItIsSplit) {
  // The shell's printf turns \033 into the escape byte. The first four rows cut one request at
  // different places; the last sends two requests at once and still expects one reply.
  const char* splits[][2] = {{"\\033[6n", ""},
                             {"\\033", "[6n"},
                             {"\\033[", "6n"},
                             {"\\033[6", "n"},
                             {"\\033[6n\\033[6n", ""}};
  for (const auto& split : splits) {
    const Terminal terminal(request_script(split[0], split[1]));
    // The bytes spell ESC [ 1 ; 1 R, the report for row 1, column 1. The closing bracket is part
    // of the match, so a second reply behind the first would fail it. The script prints no other
    // `]`, so wait_for returns only when the report is complete.
    EXPECT_NE(terminal.wait_for("]").find("GOT[ 1b 5b 31 3b 31 52 ]"), std::string::npos)
        << split[0] << " | " << split[1] << "\n"
        << terminal.output->snapshot();
  }
}

TEST(TerminalReader, NoAnswerOnceTheChildHasExited) {
  // The shell is alive and does ask; only the flag says that it has exited. That isolates the
  // reader's check of the flag.
  const Terminal terminal(request_script("\\033[6n", ""), /*exited_before=*/true);
  EXPECT_NE(terminal.wait_for("]").find("GOT[ ]"), std::string::npos)
      << terminal.output->snapshot();
}

// Whether the thread `tid` of this process is blocked waiting on a lock.
bool waits_on_a_lock(pid_t tid) {
  // For a blocked thread the kernel puts the system call's number first in this file, and the word
  // `running` for one that is not blocked. The added space stops a longer number with the same
  // leading digits from matching.
  const std::string text = kova::testkit::read_file(std::filesystem::path("/proc/self/task") /
                                                    std::to_string(tid) / "syscall");
  return text.starts_with(std::to_string(SYS_futex) + " ");
}

// The cursor request arrives while someone holds the writer, and the close
// begins before the reader gets it: no reply is written into a closing
// terminal.
TEST(TerminalReader, NoAnswerWhenAClosingBeganWhileItAwaitedTheWriter) {
  // Two pipes stand in for the terminal: the reader reads `output`, and its replies would go into
  // `input`.
  int output[2];
  int input[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  // Non-blocking, so that the last read of this test returns at once when no reply is there.
  ASSERT_EQ(::pipe2(input, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd replies(input[0]);
  UniqueFd request(output[1]);
  auto state = std::make_shared<TerminalStatus>();
  auto writer = std::make_shared<TerminalWriter>();
  auto buffer = std::make_shared<TerminalOutputBuffer>();
  writer->input.reset(input[1]);

  // Taken before the reader exists, so it cannot answer before `closing` is set.
  std::unique_lock held(writer->mutex);
  std::atomic<pid_t> reader_tid{0};
  std::thread reader([&, fd = output[0]] {
    reader_tid.store(::gettid());
    terminal_reader(UniqueFd(fd), state, writer, buffer);
  });
  ASSERT_TRUE(kova::os::write_all(request.get(), "\x1b[6n"));
  bool waiting = false;
  // Waits up to about 100 seconds for the reader to block in a futex call. A tid of 0 means that
  // the thread has not stored its number yet.
  for (int i = 0; i < 100'000 && !waiting; ++i) {
    const pid_t tid = reader_tid.load();
    waiting = tid != 0 && waits_on_a_lock(tid);
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(waiting) << "the reader never came to the writer's lock";
  // The order is the point of the test: the flag is set while the lock is still held, so the
  // reader finds it set as soon as it gets the lock.
  state->closing.store(true);
  held.unlock();
  // Closing the only write end gives the reader its end of file; without it join would wait
  // forever.
  request.reset();
  reader.join();

  // The request itself still reaches the output buffer; only the answer is withheld.
  EXPECT_EQ(buffer->snapshot(), "\x1b[6n");
  char reply[16];
  // An empty pipe whose write end is open gives -1; a reply would give its length.
  EXPECT_EQ(::read(replies.get(), reply, sizeof reply), -1) << "a reply was written";
}

TEST(TerminalReader, TheRingKeepsTheNewestMebibyteAndCountsTheRest) {
  // 1,000 `o` and then 1,048,576 `n` make 1,049,576 bytes. The ring holds 1,048,576, so exactly
  // the `o` bytes must fall out. Raw mode keeps the terminal from altering the stream.
  const Terminal terminal(
      "stty raw -echo; head -c 1000 /dev/zero | tr '\\0' o; "
      "head -c 1048576 /dev/zero | tr '\\0' n");
  for (int i = 0; i < 1000 && !terminal.state->exited.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The exit is noted by the waiter thread and the output by the reader thread, so the last bytes
  // may come after the exit and need a wait of their own.
  for (int i = 0; i < 1000 && terminal.output->total() < 1'049'576; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(terminal.output->total(), 1'049'576U);
  EXPECT_EQ(terminal.output->dropped(), 1000U);
  EXPECT_EQ(terminal.output->snapshot(), std::string(1'048'576, 'n'));
  const std::lock_guard lock(terminal.state->mutex);
  EXPECT_EQ(terminal.state->exit_code, 0U);
}

TEST(CursorRequestScanner, KeepsThreeBytesSoEverySplitIsFoundOnce) {
  CursorRequestScanner scanner;
  // The kept bytes are ESC, `[` and `6`, so the single `n` of the next feed completes the request.
  // The two feeds after it must not report the same request again.
  EXPECT_FALSE(scanner.feed("ab\x1b[6"));
  EXPECT_TRUE(scanner.feed("n"));
  EXPECT_FALSE(scanner.feed(""));
  EXPECT_FALSE(scanner.feed("x"));
}

TEST(ReadOutput, RealGitWritingMoreThanTheLimitIsCutAtACharacterBoundary) {
  const kova::testkit::TempDir dir;
  // "aя" is three bytes, so 262,144 falls inside a character.
  std::string content;
  while (content.size() < 300'000) content += "aя";
  // 300,000 is a multiple of three, so the file ends on a whole character.
  content.resize(300'000);
  ASSERT_TRUE(kova::testkit::write_file(dir.path() / "big.txt", content));
  // Stored in a new repository, then shown back by git through its pipe.
  const std::string script = "cd '" + dir.path().string() +
                             "' && export HOME=\"$PWD\" GIT_CONFIG_NOSYSTEM=1 && git init -q && "
                             "git cat-file blob $(git hash-object -w big.txt)";
  auto git = OwnedProcess::spawn({.argv = {"sh", "-c", script}, .pipe_out = true});
  ASSERT_TRUE(git.has_value());
  std::promise<std::expected<GitOutput, kova::os::OsError>> result;
  std::promise<void> released;
  start_detached(
      "kova-git-output", [fd = std::make_shared<UniqueFd>(git->take_stdout()), &result, &released] {
        git_output_reader(
            std::move(*fd),
            [&](std::expected<GitOutput, kova::os::OsError> r) { result.set_value(std::move(r)); },
            [&] { released.set_value(); });
      });
  const auto output = result.get_future().get();
  // The thread refers to both promises on this stack, so the test waits for the second callback
  // too before it goes on.
  released.get_future().wait();
  ASSERT_TRUE(output.has_value());
  EXPECT_TRUE(output->truncated);
  EXPECT_LE(output->text.size(), kTranscriptBytes);
  // A UTF-8 character has at most four bytes, so cutting back to a boundary drops at most three.
  EXPECT_GE(output->text.size(), kTranscriptBytes - 3);
  EXPECT_TRUE(kova::base::utf8::is_valid(output->text));
  // What is kept is the beginning of the output, unlike the terminal's ring, which keeps the end.
  EXPECT_EQ(output->text, content.substr(0, output->text.size()));
  EXPECT_EQ(WEXITSTATUS(*git->wait()), 0);
}

TEST(VerificationOutputReader, KeepsTheNewestBytesOfBothPipes) {
  // The pause lets `err` arrive first, so it is the oldest text and the first to be dropped.
  auto command = OwnedProcess::spawn(
      {.argv = {"sh", "-c",
                "echo err >&2; sleep 0.2; head -c 1048576 /dev/zero | tr '\\0' x; printf END"},
       .pipe_out = true,
       .pipe_err = true});
  ASSERT_TRUE(command.has_value());
  auto transcript = std::make_shared<VerificationTranscript>();
  std::promise<bool> out_done;
  std::promise<bool> err_done;
  auto start = [&](UniqueFd fd, std::promise<bool>& done) {
    start_detached("verification",
                   [fd = std::make_shared<UniqueFd>(std::move(fd)), transcript, &done] {
                     verification_output_reader(std::move(*fd), transcript,
                                                [&](bool ended) { done.set_value(ended); });
                   });
  };
  start(command->take_stdout(), out_done);
  start(command->take_stderr(), err_done);
  // Both readers add to the same transcript, so both must have ended before its text and counts
  // are checked.
  EXPECT_TRUE(out_done.get_future().get());
  EXPECT_TRUE(err_done.get_future().get());
  EXPECT_EQ(WEXITSTATUS(*command->wait()), 0);
  const std::string text = transcript->text();
  EXPECT_EQ(text.size(), kTranscriptBytes);
  EXPECT_TRUE(text.ends_with("END"));
  EXPECT_TRUE(transcript->truncated());
  // Dropped bytes count too: 1,048,576 `x`, four for `err` with its line feed and three for `END`,
  // 1,048,583 in all.
  EXPECT_EQ(transcript->total(), 1'048'576U + 4 + 3);
}

TEST(LoginReaper, ReapsTheProgramSoNoZombieStays) {
  auto login = OwnedProcess::spawn({.argv = {"sh", "-c", "exit 0"}, .pipe_out = true});
  ASSERT_TRUE(login.has_value());
  const pid_t pid = login->pid();
  auto held = std::make_shared<OwnedProcess>(std::move(*login));
  start_detached("kova-agent-login", [held] { login_reaper(std::move(*held)); });
  const std::string entry = "/proc/" + std::to_string(pid);
  // An ended process keeps its /proc entry as a zombie until someone waits for it, so the entry
  // goes only once login_reaper has done so.
  for (int i = 0; i < 500 && ::access(entry.c_str(), F_OK) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(::access(entry.c_str(), F_OK), 0);
}

TEST(JobQueue, RunsJobsInOrderAndFinishesQueuedOnesAfterTheLastSenderGoes) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<std::string> finished;
  auto order = std::make_shared<std::string>();
  {
    JobSender sender = JobSender::start("kova-jobs");
    // The first job blocks until the gate opens, so the other two are still queued when `sender`
    // goes out of scope.
    sender.send([opened, order] {
      opened.wait();
      *order += "1";
    });
    sender.send([order] { *order += "2"; });
    sender.send([order, &finished] { finished.set_value(*order + "3"); });
  }
  // Opened only after the sender is gone. A sender whose destructor waited for the jobs would hang
  // this test.
  gate.set_value();
  EXPECT_EQ(finished.get_future().get(), "123");
}

}  // namespace workers_test
