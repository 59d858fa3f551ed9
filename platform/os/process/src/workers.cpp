/*
 * Runs the loops that drain children's pipes and terminals, wait for children and work through
 * queued jobs, each meant as the body of a detached thread. The reader loops share one read helper
 * that retries after signals, and they pass bytes into a locked buffer or a local string before
 * reporting the end through a callback. State shared between threads sits behind a mutex or in
 * atomics and is held by shared pointers, so it outlives whichever side finishes first. A job
 * queue's runner lives as long as senders or jobs remain.
 */
#include "kova/os/process/workers.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "kova/base/utf8.h"

namespace kova::os::process {
namespace {

constexpr std::string_view kCursorRequest = "\x1b[6n";
constexpr std::string_view kCursorReply = "\x1b[1;1R";
// Linux refuses a longer thread name outright instead of cutting it, so the cut is made here.
constexpr std::size_t kThreadNameBytes = 15;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t sum = 0;
  // The sum sticks at the maximum: UINT64_MAX plus 1 stays UINT64_MAX. A wrapped count would make
  // stream offsets jump backwards.
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// One read of at most kReadChunkBytes, repeated while a signal interrupts:
// the byte count (0 at the end of the stream) or the error.
std::expected<std::size_t, OsError> read_chunk(int fd, char* buffer) noexcept {
  for (;;) {
    // `buffer` must have room for kReadChunkBytes; the callers here pass a vector of that size.
    const ssize_t got = ::read(fd, buffer, kReadChunkBytes);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(OsError{errno});
  }
}

}  // namespace

std::expected<void, OsError> try_start_detached(std::string_view name, std::function<void()> body) {
  std::thread thread;
  try {
    // The constructor throws std::system_error when the system refuses a thread; the closure is
    // then destroyed along with everything `body` captured.
    thread = std::thread([body = std::move(body)] { body(); });
  } catch (const std::system_error& error) {
    return std::unexpected(OsError{error.code().value()});
  }
  // The copy supplies the terminating null that a string_view does not promise. The thread is
  // already running, so `body` may begin before the name is set.
  const std::string shortened(name.substr(0, kThreadNameBytes));
  (void)::pthread_setname_np(thread.native_handle(), shortened.c_str());
  // Comes after the naming, since a detached object no longer holds the handle. Destroying a
  // thread that is still joinable would end the process.
  thread.detach();
  return {};
}

void start_detached(std::string_view name, std::function<void()> body) {
  if (!try_start_detached(name, std::move(body))) {
    // Whoever asked for the worker cannot go on without it.
    constexpr std::string_view kMessage = "failed to spawn thread\n";
    (void)::write(STDERR_FILENO, kMessage.data(), kMessage.size());
    std::abort();
  }
}

// -- terminal --------------------------------------------------------------

void TerminalOutputBuffer::append(std::string_view chunk) {
  const std::lock_guard lock(mutex_);
  total_ = saturating_add(total_, chunk.size());
  for (const char byte : chunk) {
    // While the ring grows, start_ stays 0 and nothing is lost. Once full, each byte replaces the
    // oldest one and moves start_ on: 3 bytes past the limit fill indexes 0 to 2 and leave start_
    // and dropped_ at 3.
    if (ring_.size() < kTerminalRingBytes) {
      ring_.push_back(byte);
      continue;
    }
    ring_[start_] = byte;
    start_ = (start_ + 1) % kTerminalRingBytes;
    dropped_ = saturating_add(dropped_, 1);
  }
}

std::string TerminalOutputBuffer::snapshot() const {
  const std::lock_guard lock(mutex_);
  std::string out;
  out.reserve(ring_.size());
  // The older run goes from start_ to the end, the newer one from the front up to start_. Before
  // the ring is full the second run is empty.
  out.append(ring_.begin() + static_cast<std::ptrdiff_t>(start_), ring_.end());
  out.append(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(start_));
  return out;
}

TerminalOutputBuffer::Slice TerminalOutputBuffer::read(std::uint64_t cursor,
                                                       std::size_t limit) const {
  const std::lock_guard lock(mutex_);
  // dropped_ is also the absolute offset of the oldest held byte. With 3 dropped, cursor 1 and
  // limit 10 on a full ring, reading starts at 3, next_cursor is 13 and truncated is true.
  const std::uint64_t start = std::max(cursor, dropped_);
  const std::uint64_t skip = start - dropped_;
  // A cursor at or past the end yields no bytes and comes back unchanged as next_cursor.
  const std::uint64_t available = skip < ring_.size() ? ring_.size() - skip : 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(available, limit));
  Slice slice{.bytes = {}, .next_cursor = start + count, .truncated = cursor < dropped_};
  slice.bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // An empty ring gives a count of 0, so this modulo never divides by zero.
    slice.bytes.push_back(ring_[(start_ + static_cast<std::size_t>(skip) + i) % ring_.size()]);
  }
  return slice;
}

std::uint64_t TerminalOutputBuffer::total() const {
  const std::lock_guard lock(mutex_);
  return total_;
}

std::uint64_t TerminalOutputBuffer::dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

bool CursorRequestScanner::feed(std::string_view chunk) {
  std::string examined = std::move(kept_);
  examined.append(chunk);
  const bool found = examined.find(kCursorRequest) != std::string::npos;
  // Three bytes: the longest proper prefix of the request.
  const std::size_t keep = std::min<std::size_t>(examined.size(), kCursorRequest.size() - 1);
  // After ESC [ and then 6 n, the second call finds the request and keeps just [ 6 n. That tail
  // lacks the ESC, so the same request cannot match again.
  kept_ = examined.substr(examined.size() - keep);
  return found;
}

void terminal_reader(UniqueFd output, std::shared_ptr<TerminalStatus> state,
                     std::shared_ptr<TerminalWriter> writer,
                     std::shared_ptr<TerminalOutputBuffer> buffer) {
  CursorRequestScanner scanner;
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    const auto got = read_chunk(output.get(), chunk.data());
    // On Linux, reading a terminal's master side fails with EIO once the other side is fully
    // closed, so an error is an ordinary end here.
    if (!got || *got == 0) break;
    const std::string_view bytes(chunk.data(), *got);
    const auto ended = [&state] { return state->exited.load() || state->closing.load(); };
    // feed() stands first so that the scanner sees every chunk, even when no reply may be sent any
    // more.
    if (scanner.feed(bytes) && !ended()) {
      const std::lock_guard lock(writer->mutex);
      // A close may have begun while the lock was awaited.
      if (!ended() && writer->input.valid()) (void)write_all(writer->input.get(), kCursorReply);
    }
    buffer->append(bytes);
  }
}

void terminal_waiter(OwnedProcess child, std::shared_ptr<TerminalStatus> state,
                     std::shared_ptr<void> keep_alive) {
  const auto status = child.wait();
  if (status) {
    {
      // The code is stored before the flag is raised, so whoever sees `exited` set finds it. An
      // exit with 3 gives 3; a death by SIGKILL (9) gives 137. If the wait fails, neither is set.
      const std::lock_guard lock(state->mutex);
      // The exit status, or 128 plus the signal that ended the child.
      state->exit_code = WIFEXITED(*status) ? static_cast<std::uint32_t>(WEXITSTATUS(*status))
                                            : 128U + static_cast<std::uint32_t>(WTERMSIG(*status));
    }
    state->exited.store(true);
  }
  keep_alive.reset();
}

// -- git -------------------------------------------------------------------

void git_output_reader(UniqueFd pipe, std::function<void(std::expected<GitOutput, OsError>)> send,
                       std::function<void()> release_slot) {
  std::string kept;
  bool truncated = false;
  std::optional<OsError> failure;
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    const auto got = read_chunk(pipe.get(), chunk.data());
    if (!got) {
      failure = got.error();
      break;
    }
    if (*got == 0) break;
    // `kept` never exceeds the limit, so this cannot underflow. Past the limit the loop goes on
    // reading and discards, because a full pipe would block the writer. With 262,000 bytes kept, a
    // read of 8,192 adds 144 and sets truncated.
    const std::size_t room = kTranscriptBytes - kept.size();
    if (*got > room) truncated = true;
    kept.append(chunk.data(), std::min(*got, room));
  }
  pipe.reset();
  if (failure) {
    send(std::unexpected(*failure));
  } else {
    GitOutput result{.text = base::utf8::to_valid(kept), .truncated = truncated};
    // Replacing invalid bytes can lengthen the text beyond what was read, so the limit is applied
    // a second time.
    if (result.text.size() > kTranscriptBytes) {
      std::size_t cut = kTranscriptBytes;
      while (cut > 0 && !base::utf8::is_char_boundary(result.text, cut)) --cut;
      result.text.resize(cut);
      result.truncated = true;
    }
    send(std::move(result));
  }
  // The slot is freed only after send has returned; an empty release_slot is allowed.
  if (release_slot) release_slot();
}

// -- verification ----------------------------------------------------------

void VerificationTranscript::append(std::string_view chunk) {
  const std::lock_guard lock(mutex_);
  total_ = saturating_add(total_, chunk.size());
  if (buffer_.size() + chunk.size() > kTranscriptBytes) {
    // Room is made at the front for the new chunk. With 262,000 bytes held and 8,192 arriving,
    // 253,952 are kept, 8,048 are erased and the result is exactly 262,144. A chunk above the
    // limit empties the buffer and leaves its own tail.
    const std::size_t keep = kTranscriptBytes - std::min(chunk.size(), kTranscriptBytes);
    buffer_.erase(0, buffer_.size() - std::min(buffer_.size(), keep));
    truncated_ = true;
  }
  buffer_.append(chunk.substr(chunk.size() - std::min(chunk.size(), kTranscriptBytes)));
}

// Returns raw bytes: the front is cut by byte count, so the text may begin inside a multi-byte
// character.
std::string VerificationTranscript::text() const {
  const std::lock_guard lock(mutex_);
  return buffer_;
}

std::uint64_t VerificationTranscript::total() const {
  const std::lock_guard lock(mutex_);
  return total_;
}

bool VerificationTranscript::truncated() const {
  const std::lock_guard lock(mutex_);
  return truncated_;
}

void verification_output_reader(UniqueFd pipe, std::shared_ptr<VerificationTranscript> transcript,
                                std::function<void(bool)> send) {
  std::vector<char> chunk(kReadChunkBytes);
  bool ended = false;
  for (;;) {
    const auto got = read_chunk(pipe.get(), chunk.data());
    if (!got) break;
    if (*got == 0) {
      ended = true;
      break;
    }
    transcript->append(std::string_view(chunk.data(), *got));
  }
  // Sent after the last append, so the receiver finds all that this pipe delivered already in the
  // transcript.
  if (send) send(ended);
  pipe.reset();
}

// -- login -----------------------------------------------------------------

void login_reaper(OwnedProcess child) {
  (void)child.wait();
  // Both pipes stay open until the child has ended, since writing to a pipe without a reader
  // raises SIGPIPE.
  child.take_stdout().reset();
  child.take_stderr().reset();
}

// -- job queue -------------------------------------------------------------

JobSender::JobSender(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {
  const std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

// Delegates so that the copy is counted as a sender too; an uncounted one would let the runner end
// early.
JobSender::JobSender(const JobSender& other) : JobSender(other.queue_) {}

JobSender::~JobSender() {
  // Notified under the lock: the runner, once it sees no sender, may free
  // the queue as soon as the lock is released.
  const std::lock_guard lock(queue_->mutex);
  --queue_->senders;
  queue_->ready.notify_all();
}

JobSender JobSender::start(std::string_view name) {
  auto queue = std::make_shared<Queue>();
  // Made before the runner starts, so the count is already 1. A runner that saw no sender and no
  // job would end at once.
  JobSender sender(queue);
  start_detached(name, [queue = std::move(queue)] { job_runner(queue); });
  return sender;
}

void JobSender::send(std::function<void()> job) {
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
  }
  queue_->ready.notify_all();
}

void JobSender::job_runner(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue->mutex);
      queue->ready.wait(lock, [&] { return !queue->jobs.empty() || queue->senders == 0; });
      // Being awake with no job means the last sender is gone. Jobs still queued at that point are
      // run first.
      if (queue->jobs.empty()) return;
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    // Runs without the lock, so a job may itself send to this queue. It is destroyed before the
    // next turn takes the lock, which lets a job hold a JobSender. An exception that leaves a job
    // ends the process.
    job();
  }
}

}  // namespace kova::os::process
