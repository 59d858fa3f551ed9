// The bodies of the short-lived detached threads that read the pipes and
// terminals of owned children, and the job queue's runner.
//
// Nobody joins these threads: each ends on its own when its pipe ends, its
// child ends or its queue closes, and releases what it holds.
//
//   auto state = std::make_shared<TerminalStatus>();
//   if (!try_start_detached("code-terminal-reader", [=, fd = std::move(master)]() mutable {
//         terminal_reader(std::move(fd), state, writer, output);
//       })) {
//     return setup_failed();
//   }
//
// Thread names longer than the system's 15 bytes are shortened to their
// first 15 ("code-terminal-reader" shows as "code-terminal-r").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/os/file.h"
#include "kova/os/process/owned_process.h"

namespace kova::os::process {

inline constexpr std::size_t kReadChunkBytes = 8192;
inline constexpr std::size_t kTerminalRingBytes = 1'048'576;
inline constexpr std::size_t kTranscriptBytes = 262'144;

// Starts `body` on a detached thread named `name` (cut to 15 bytes). A
// thread that cannot be started ends the process with "failed to spawn
// thread" on standard error.
void start_detached(std::string_view name, std::function<void()> body);

// As start_detached, for callers that have a way out when the thread cannot
// be started: that is answered with the system's error, `body` (and what it
// holds) already dropped.
[[nodiscard]] std::expected<void, OsError> try_start_detached(std::string_view name,
                                                              std::function<void()> body);

// What a terminal session shares with its registry.
struct TerminalStatus {
  std::mutex mutex;
  std::optional<std::uint32_t> exit_code;  // guarded by mutex
  std::atomic<bool> exited{false};
  std::atomic<bool> closing{false};
};

// The terminal's input side, shared by the reader's replies and the
// registry's writes.
struct TerminalWriter {
  std::mutex mutex;
  UniqueFd input;  // guarded by mutex
};

// The newest 1,048,576 bytes a terminal wrote, with the count of every
// byte and of the bytes dropped to make room (both saturating).
class TerminalOutputBuffer {
 public:
  void append(std::string_view chunk);
  // The held bytes, oldest first.
  [[nodiscard]] std::string snapshot() const;
  [[nodiscard]] std::uint64_t total() const;
  [[nodiscard]] std::uint64_t dropped() const;

  // At most `limit` held bytes from the absolute offset `cursor` (offsets
  // count every byte ever appended); a cursor before the oldest held byte
  // starts there and reports the loss.
  struct Slice {
    std::string bytes;
    std::uint64_t next_cursor = 0;
    bool truncated = false;
  };
  [[nodiscard]] Slice read(std::uint64_t cursor, std::size_t limit) const;

 private:
  mutable std::mutex mutex_;
  std::vector<char> ring_;  // grows to kTerminalRingBytes, then wraps
  std::size_t start_ = 0;   // index of the oldest byte once full
  std::uint64_t total_ = 0;
  std::uint64_t dropped_ = 0;
};

// Finds the cursor-position request ESC [ 6 n in a stream read in chunks.
// The last three bytes of each examined text are kept for the next chunk,
// so a request split anywhere across reads is found, and found once.
class CursorRequestScanner {
 public:
  // Whether the chunk, with the kept bytes before it, holds a request.
  [[nodiscard]] bool feed(std::string_view chunk);

 private:
  std::string kept_;
};

// Reads the terminal's output until the read ends or fails: answers a
// cursor-position request with ESC [ 1 ; 1 R (at most once a chunk, never
// once the session's child exited or the session is closing) and keeps the
// output in the ring.
void terminal_reader(UniqueFd output, std::shared_ptr<TerminalStatus> state,
                     std::shared_ptr<TerminalWriter> writer,
                     std::shared_ptr<TerminalOutputBuffer> buffer);

// Waits for the terminal's child, records its exit code and sets the exited
// flag; `keep_alive` (the terminal) is released with the child.
void terminal_waiter(OwnedProcess child, std::shared_ptr<TerminalStatus> state,
                     std::shared_ptr<void> keep_alive);

// The text of one git output pipe: at most 262,144 bytes of UTF-8 (invalid
// sequences replaced), cut at a character boundary, and whether anything
// was left out.
struct GitOutput {
  std::string text;
  bool truncated = false;
};

// Reads the pipe to its end, closes it, sends the result and then frees the
// run's slot.
void git_output_reader(UniqueFd pipe, std::function<void(std::expected<GitOutput, OsError>)> send,
                       std::function<void()> release_slot);

// The newest 262,144 bytes of a verification command's two output pipes.
class VerificationTranscript {
 public:
  void append(std::string_view chunk);
  [[nodiscard]] std::string text() const;
  [[nodiscard]] std::uint64_t total() const;
  [[nodiscard]] bool truncated() const;

 private:
  mutable std::mutex mutex_;
  std::string buffer_;
  std::uint64_t total_ = 0;
  bool truncated_ = false;
};

// Reads one output pipe into the transcript; sends true at the end of the
// stream, false after a read error.
void verification_output_reader(UniqueFd pipe, std::shared_ptr<VerificationTranscript> transcript,
                                std::function<void(bool)> send);

// Reaps a program that runs on its own after its start (the provider
// login), so that it never stays a zombie.
void login_reaper(OwnedProcess child);

// A queue of jobs run one at a time, in order, by one detached runner. The
// runner starts with the queue and ends once every sender is gone and the
// queue is empty.
class JobSender {
 public:
  // A new queue and its runner, named `name`.
  [[nodiscard]] static JobSender start(std::string_view name);
  JobSender(const JobSender& other);
  JobSender& operator=(const JobSender&) = delete;
  ~JobSender();
  // Queues `job` behind the ones already queued.
  void send(std::function<void()> job);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;  // guarded by mutex
    std::size_t senders = 0;                 // guarded by mutex
  };
  explicit JobSender(std::shared_ptr<Queue> queue);
  static void job_runner(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_;
};

}  // namespace kova::os::process
