/*
 * Runs one socket connection with two threads around a shared state. Sending frames a request on
 * the caller's thread and queues it for the writer; the reader decodes incoming bytes into a
 * message queue that the consumer empties, prompted by the notify callback. Each direction has its
 * own mutex, so a consumer taking messages does not contend with senders. Closing only shuts the
 * socket down, which also wakes a blocked reader; the descriptor itself is closed after both
 * threads have been joined.
 */
#include "kova/link/node_link.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/wire/envelope.h"
#include "kova/wire/frame.h"

namespace kova::link {

namespace {

// The longest a frame may take to be written, all its writes together.
constexpr std::chrono::seconds kFrameWriteDeadline{2};

void name_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

// Writes the whole frame; false on a failure, a write of 0 bytes or the deadline.
bool write_frame(int fd, const std::string& frame) {
  const auto deadline = std::chrono::steady_clock::now() + kFrameWriteDeadline;
  std::size_t done = 0;
  while (done < frame.size()) {
    // The send time-out alone does not stop a peer that accepts a few bytes at a time, since each
    // such write succeeds; this check bounds the frame as a whole.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const ssize_t wrote = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::expected<std::string, SendFailure> client_frame(const wire::ClientMessage& message) {
  auto frame = wire::frame_bytes(wire::write_client_envelope(message));
  if (!frame) return std::unexpected(SendFailure::TooLong);
  return std::move(*frame);
}

struct NodeLink::State {
  int fd = -1;
  Notify notify;

  // Guards the writer's fields and the decision to shut the socket down.
  std::mutex writing;
  std::condition_variable work;
  std::uint64_t next_id = 0;
  std::size_t queued_bytes = 0;
  // Counts the frame being written as well as those in `jobs`, because the writer lowers it only
  // after the write.
  std::size_t queued_frames = 0;
  bool closed = false;
  bool stopping = false;  // the writer thread ends
  std::deque<std::string> jobs;

  std::mutex reading;
  std::deque<wire::Incoming> messages;
  bool finished = false;

  std::thread reader;
  std::thread writer;

  // REQUIRES: `writing` held.
  void shut_down_locked() {
    // Several paths end here: close(), the destructor, the end of the reader and a failed write.
    // The flag lets just the first one reach the socket.
    if (closed) return;
    closed = true;
    ::shutdown(fd, SHUT_RDWR);
  }

  void shut_down() {
    const std::lock_guard lock(writing);
    shut_down_locked();
  }

  // Offers a message to the consumer; false when 64 are already waiting.
  bool deliver(wire::Incoming message) {
    {
      const std::lock_guard lock(reading);
      if (messages.size() >= kMaxBufferedMessages) return false;
      messages.push_back(std::move(message));
    }
    // Called after `reading` is released, so the callback may call take() or ended(), which lock
    // it again. It runs on the reader thread, so it must not destroy the link: the destructor
    // joins that thread.
    if (notify) notify();
    return true;
  }

  void read_loop() {
    name_thread("kova.node.read");
    std::vector<char> buffer(wire::kReadBufferLen);
    wire::FrameBuffer frames;
    bool going = true;
    while (going) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      frames.append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      // One read may carry several frames or only part of one, so complete frames are drained
      // until none is left, and the remainder waits for the next read.
      while (going) {
        auto frame = frames.decode_frame();
        if (!frame) {
          going = false;  // an over-long frame ends the connection
        } else if (!*frame) {
          break;
        } else {
          going = deliver(wire::read_node_frame(**frame));
        }
      }
    }
    {
      const std::lock_guard lock(reading);
      // Set after the last deliver(), so a consumer that sees the flag and an empty queue has
      // missed nothing that was buffered.
      finished = true;
    }
    if (notify) notify();
    shut_down();
  }

  void write_loop() {
    name_thread("kova.node.write");
    std::unique_lock lock(writing);
    while (true) {
      work.wait(lock, [&] { return stopping || !jobs.empty(); });
      // Stopping alone does not end the thread while jobs remain. The destructor sets `closed`
      // first, so those leftovers are skipped rather than written.
      if (jobs.empty()) return;
      const std::string frame = std::move(jobs.front());
      jobs.pop_front();
      const bool skip = closed;
      // The write may block, so the lock is dropped to let send() and close() proceed meanwhile.
      lock.unlock();
      const bool written = skip || write_frame(fd, frame);
      lock.lock();
      // The frame may have gone out in part, and the peer could not find the start of the next
      // one, so the connection cannot go on.
      if (!written) shut_down_locked();
      queued_bytes -= frame.size();
      queued_frames -= 1;
    }
  }
};

NodeLink::NodeLink(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<NodeLink>, LinkFailure> NodeLink::connect(const std::string& path,
                                                                        Notify notify) {
  if (path.size() > kMaxAddressLen)
    return std::unexpected(LinkFailure{LinkFailure::Kind::Address, 0});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The length check above leaves room in sun_path, and the zeroed struct supplies the terminating
  // NUL.
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(LinkFailure{LinkFailure::Kind::Connect, errno});
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Saved first because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(LinkFailure{LinkFailure::Kind::Connect, error});
  }
  return adopt(fd, std::move(notify));
}

std::unique_ptr<NodeLink> NodeLink::adopt(int fd, Notify notify) {
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->notify = std::move(notify);
  // A blocking write to a peer that stopped reading gives up after 1 s.
  const timeval timeout{.tv_sec = 1, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  // The threads hold a plain pointer to the heap object, which stays put when the unique_ptr moves
  // into the link; the destructor joins them before the state is freed.
  State* raw = state.get();
  state->writer = std::thread([raw] { raw->write_loop(); });
  state->reader = std::thread([raw] { raw->read_loop(); });
  return std::unique_ptr<NodeLink>(new NodeLink(std::move(state)));
}

NodeLink::~NodeLink() {
  {
    const std::lock_guard lock(state_->writing);
    state_->shut_down_locked();
    state_->stopping = true;
  }
  // Wakes a writer waiting on an empty queue; the shutdown above does the same for a reader
  // blocked in read().
  state_->work.notify_all();
  state_->reader.join();
  state_->writer.join();
  ::close(state_->fd);
}

std::expected<std::uint64_t, SendFailure> NodeLink::send(const wire::Request& request) {
  State& s = *state_;
  // Held from choosing the id to queueing the frame, so concurrent senders cannot put id 2 on the
  // wire before id 1.
  const std::lock_guard lock(s.writing);
  if (s.closed || s.queued_frames >= kMaxQueuedFrames) return std::unexpected(SendFailure::Write);
  const std::uint64_t id = s.next_id + 1;
  // TRY returns TooLong from here, before any field has changed, so the next request gets the same
  // id.
  std::string frame = TRY(client_frame(wire::ClientMessage{id, request}));
  if (s.queued_bytes + frame.size() > kMaxQueuedBytes) return std::unexpected(SendFailure::Write);
  s.next_id = id;
  s.queued_bytes += frame.size();
  s.queued_frames += 1;
  s.jobs.push_back(std::move(frame));
  s.work.notify_one();
  return id;
}

void NodeLink::close() {
  state_->shut_down();
}

std::optional<wire::Incoming> NodeLink::take() {
  const std::lock_guard lock(state_->reading);
  if (state_->messages.empty()) return std::nullopt;
  wire::Incoming message = std::move(state_->messages.front());
  state_->messages.pop_front();
  return message;
}

bool NodeLink::ended() {
  const std::lock_guard lock(state_->reading);
  // Buffered messages outlive the connection: with three left after end of file, this stays false
  // until the third take().
  return state_->finished && state_->messages.empty();
}

std::size_t NodeLink::queued_frames() {
  const std::lock_guard lock(state_->writing);
  return state_->queued_frames;
}

}  // namespace kova::link
