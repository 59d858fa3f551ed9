#include "server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "frame_io.h"
#include "kova/daemon/daemon.h"

namespace kova::daemon::internal {
namespace {

using Socket = asio::local::stream_protocol::socket;
using Clock = std::chrono::steady_clock;
constexpr auto kUseTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Frames a writer hands to one gathered write.
constexpr std::size_t kWriteBatch = 64;

class AsioLink;

// The links alive on the event loop, so that the end of serving can cancel
// whatever their tasks still wait for. It outlives the event loop.
using LinkRegistry = std::set<AsioLink*>;

// A connection's socket, its writer's wake-up, its close signal and the
// wait of its close path for the writer, shared by the connection task, the
// writer task and (through ConnectionLink) the table entry. The socket is
// closed when the last of them lets go.
class AsioLink final : public ConnectionLink {
 public:
  AsioLink(Socket s, LinkRegistry& registry)
      : socket(std::move(s)),
        writer_wake(socket.get_executor(), Clock::time_point::max()),
        writer_done(socket.get_executor()),
        frame_timer(socket.get_executor()),
        registry_(registry) {
    registry_.insert(this);
  }
  ~AsioLink() override { registry_.erase(this); }

  // End of serving: every wait of both tasks ends now.
  void abort() {
    aborted = true;
    asio::error_code ignored;
    socket.close(ignored);
    writer_wake.cancel();
    writer_done.cancel();
    frame_timer.cancel();
  }

  // Ends the receive under way at `due`, unless it ends before: the frame
  // begun is then not finished within the frame deadline.
  void end_read_at(Clock::time_point due, const std::shared_ptr<AsioLink>& self) {
    const std::uint64_t read = ++read_number;
    frame_timer.expires_at(due);
    frame_timer.async_wait([self, read](const asio::error_code& error) {
      // A late expiry finds a newer receive, which it leaves alone.
      if (!error && self->reading && self->read_number == read) {
        self->read_cancel.emit(asio::cancellation_type::terminal);
      }
    });
  }
  // The receive ended; a pending deadline no longer applies to it.
  void read_ended() {
    reading = false;
    ++read_number;
    frame_timer.cancel();
  }

  // Writes what the connection's request queued, at once and without
  // waiting, while the writer waits for work (it would take the frames only
  // a turn of the loop later). What the socket does not take goes to the
  // writer as its carry.
  void write_now() {
    if (!writer_waiting || aborted || !carry.empty()) return;
    std::array<iovec, kWriteBatch> pieces{};
    std::size_t total = 0;
    while (carry.size() < kWriteBatch) {
      std::optional<SharedFrame> frame = take();
      if (!frame) break;
      const auto bytes = frame->bytes();
      pieces[carry.size()] = iovec{const_cast<char*>(bytes.data()), bytes.size()};
      total += bytes.size();
      carry.push_back(std::move(*frame));
    }
    if (carry.empty()) return;
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = carry.size();
    ssize_t sent = -1;
    do {
      sent = ::sendmsg(socket.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0 && static_cast<std::size_t>(sent) == total) {
      carry.clear();
      written();
      if (queued() > 0) writer_wake.cancel();
      return;
    }
    // The writer sends the rest, or meets the error itself.
    carry_sent = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    writer_wake.cancel();
  }

  Socket socket;
  asio::steady_timer writer_wake;  // never expires; cancelled to wake the writer
  asio::steady_timer writer_done;  // the close path's bounded wait for the writer
  asio::steady_timer frame_timer;  // the deadline of the frame begun
  asio::cancellation_signal read_cancel;
  std::uint64_t read_number = 0;  // counts receives, so a deadline ends only its own
  bool writer_waiting = false;
  bool reading = false;
  bool aborted = false;
  // Set while the connection task handles one of its frames: what the
  // request queues for this connection is written by write_now after it.
  bool handling = false;
  // Frames taken by write_now that the socket did not take whole, and how
  // many of their bytes it took; the writer sends the rest first.
  std::vector<SharedFrame> carry;
  std::size_t carry_sent = 0;

 protected:
  void on_queued() override {
    if (writer_waiting && !handling) writer_wake.cancel();
  }
  void on_dropped() override {
    writer_wake.cancel();
    // The close signal: the pending receive ends, and the connection task
    // goes to its close path. Cancelling completes the receive later, on
    // the loop, never inside the step that dropped the entry.
    if (reading) read_cancel.emit(asio::cancellation_type::terminal);
  }

 private:
  LinkRegistry& registry_;
};

// The node's wake-up, called from any thread: it hands the loop one turn
// at a time (further calls before that turn add nothing) until disarmed,
// which the end of serving does before the loop goes.
class NodeWake {
 public:
  explicit NodeWake(std::function<void()> on_loop) : on_loop_(std::move(on_loop)) {}
  void arm(asio::io_context& io) {
    const std::lock_guard lock(mutex_);
    io_ = &io;
  }
  void disarm() {
    const std::lock_guard lock(mutex_);
    io_ = nullptr;
  }
  void wake() {
    if (posted_.exchange(true, std::memory_order_acq_rel)) return;
    const std::lock_guard lock(mutex_);
    if (io_ == nullptr) return;
    asio::post(*io_, [this] {
      posted_.store(false, std::memory_order_release);
      on_loop_();
    });
  }

 private:
  std::function<void()> on_loop_;
  std::mutex mutex_;
  asio::io_context* io_ = nullptr;  // REQUIRES: mutex_ is held.
  std::atomic<bool> posted_{false};
};

struct Server {
  Server(asio::io_context& io, DaemonState& s, LinkRegistry& links)
      : state(s), registry(links), acceptor(io), accept_retry(io), pump_wait(io), signals(io) {}

  // Ends every wait of every task, so that the loop runs out of work.
  void abort_all() {
    stopping = true;
    asio::error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel();
    pump_wait.cancel();
    signals.cancel(ignored);
    // abort() does not change the registry; links go only when their tasks end.
    for (AsioLink* link : registry) link->abort();
  }

  DaemonState& state;
  LinkRegistry& registry;
  asio::local::stream_protocol::acceptor acceptor;
  asio::steady_timer accept_retry;
  asio::steady_timer pump_wait;  // the main loop's pause between pumps
  // When the main loop's pause ends as it stands.
  Clock::time_point pump_armed = Clock::time_point::min();
  asio::signal_set signals;  // SIGTERM and SIGINT
  bool stopping = false;

  // The main loop decides its pause again only when a request made the next
  // pump due sooner (or asked for the stop).
  void pump_sooner_if_due() {
    if (state.stop_requested || next_pump_at(state, Clock::now()) < pump_armed) {
      pump_wait.cancel();
    }
  }
};

asio::awaitable<void> write_frames(std::shared_ptr<AsioLink> link) {
  std::vector<SharedFrame> batch;
  std::vector<asio::const_buffer> buffers;
  batch.reserve(kWriteBatch);
  buffers.reserve(kWriteBatch);
  while (!link->aborted) {
    batch.clear();
    std::size_t skip = 0;
    if (!link->carry.empty()) {
      batch.swap(link->carry);
      skip = std::exchange(link->carry_sent, 0);
    }
    while (batch.size() < kWriteBatch) {
      std::optional<SharedFrame> frame = link->take();
      if (!frame) break;
      batch.push_back(std::move(*frame));
    }
    if (batch.empty()) {
      if (link->dropped()) break;
      link->writer_waiting = true;
      co_await link->writer_wake.async_wait(kUseTuple);
      link->writer_waiting = false;
      continue;
    }
    buffers.clear();
    for (const SharedFrame& frame : batch) {
      const auto bytes = frame.bytes();
      const std::size_t from = std::min(skip, bytes.size());
      skip -= from;
      if (from < bytes.size()) buffers.emplace_back(bytes.data() + from, bytes.size() - from);
    }
    if (co_await write_whole(link->socket, buffers)) break;
    link->written();
  }
  link->carry.clear();
  link->end_writer();
  link->writer_done.cancel();
}

asio::awaitable<void> serve_connection(Server& server, Socket socket) {
  DaemonState& state = server.state;
  auto link = std::make_shared<AsioLink>(std::move(socket), server.registry);
  const std::optional<std::uint64_t> id = state.connections.admit(link);
  if (!id) {
    // Over the limit: one refusal, written straight to the socket, and close.
    if (auto frame = encode_frame(wire::NodeMessage{
            wire::NodeMessage::Refused{.request = 0, .reason = wire::Refusal::Busy}})) {
      co_await write_frame(link->socket, *frame);
    }
    co_return;
  }

  asio::co_spawn(link->socket.get_executor(), write_frames(link), asio::detached);

  try {
    FrameBuffer in;
    std::vector<char> read_buffer(kReadBufferLen, 0);
    // When the frame begun must be complete; none while no frame is begun,
    // for a greeted connection may wait between frames without limit.
    std::optional<Clock::time_point> frame_due;
    // Until its greeting a connection holds a place it has not earned.
    const Clock::time_point hello_due = Clock::now() + state.hello_deadline;
    // Whether the last read took all the socket held: the next receive then
    // waits until more comes instead of trying a read that would fail. (The
    // wait is begun in the same turn of the loop as that read, so no
    // readiness reported in between can be missed.)
    bool drained = false;
    asio::error_code mode_error;
    link->socket.non_blocking(true, mode_error);
    // One receive of read_frame, bounded by the frame and hello deadlines
    // and cut short by the close signal.
    auto receive =
        [&](std::span<char> into) -> asio::awaitable<std::tuple<asio::error_code, std::size_t>> {
      if (link->dropped() || link->aborted) {
        co_return std::tuple(asio::error_code(asio::error::operation_aborted), std::size_t{0});
      }
      if (!drained && !mode_error) {
        asio::error_code error;
        const std::size_t got =
            link->socket.read_some(asio::buffer(into.data(), into.size()), error);
        if (error != asio::error::would_block) {
          drained = !error && got < into.size();
          co_return std::tuple(error, got);
        }
      }
      if (in.pending() == 0) {
        frame_due.reset();
      } else if (!frame_due) {
        frame_due = Clock::now() + state.frame_deadline;
      }
      std::optional<Clock::time_point> read_due = frame_due;
      if (state.connections.stage(*id) == ConnectionStage::New) {
        read_due = std::min(read_due.value_or(hello_due), hello_due);
      }
      link->reading = true;
      if (read_due) link->end_read_at(*read_due, link);
      for (;;) {
        if (mode_error) {
          auto result = co_await link->socket.async_read_some(
              asio::buffer(into.data(), into.size()),
              asio::bind_cancellation_slot(link->read_cancel.slot(), kUseTuple));
          link->read_ended();
          co_return result;
        }
        auto [waited] = co_await link->socket.async_wait(
            Socket::wait_read, asio::bind_cancellation_slot(link->read_cancel.slot(), kUseTuple));
        asio::error_code error = waited;
        std::size_t got = 0;
        if (!error) got = link->socket.read_some(asio::buffer(into.data(), into.size()), error);
        // A readiness already taken by the read before: wait again.
        if (error == asio::error::would_block) continue;
        link->read_ended();
        drained = !error && got < into.size();
        co_return std::tuple(error, got);
      }
    };
    for (;;) {
      if (link->dropped() || link->aborted) break;
      FrameRead frame = co_await read_frame(in, read_buffer, receive);
      // End of stream, "frame too long", an end inside a frame, a read
      // error, the close signal, the frame or the hello deadline: closed
      // without a reply.
      if (!frame || !*frame) break;
      frame_due.reset();
      link->handling = true;
      const bool keep = handle_frame(state, *id, std::move(**frame));
      link->handling = false;
      link->write_now();
      if (!keep) break;
      // A request may set work going or a timer of the node's.
      server.pump_sooner_if_due();
    }
  } catch (...) {
    // Whatever failed here ends this connection only.
  }

  // Close path: the queue closes, the writer writes what it still holds (a
  // refusal sent just before included) and ends; it is given a bounded time.
  state.connections.remove(*id);
  (void)note_watchers(state);
  if (!link->writer_ended() && !link->aborted) {
    link->writer_done.expires_after(kWriterGrace);
    co_await link->writer_done.async_wait(kUseTuple);
  }
  state.connections.task_ended();
}

asio::awaitable<void> accept_connections(Server& server) {
  for (;;) {
    auto [error, socket] = co_await server.acceptor.async_accept(kUseTuple);
    if (server.stopping) co_return;
    if (error) {
      server.accept_retry.expires_after(kAcceptRetryDelay);
      co_await server.accept_retry.async_wait(kUseTuple);
      if (server.stopping) co_return;
      continue;
    }
    // The node may start child programs; a client's socket must not live on in them.
    const int fd = socket.native_handle();
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    asio::co_spawn(server.acceptor.get_executor(), serve_connection(server, std::move(socket)),
                   asio::detached);
  }
}

// A termination signal stops the daemon the way "quit" does: the stop flag
// is set and the main loop wakes to run its stop sequence at once.
asio::awaitable<void> stop_on_signal(Server& server) {
  auto [error, signal] = co_await server.signals.async_wait(kUseTuple);
  (void)signal;
  if (error || server.stopping) co_return;
  server.state.stop_requested = true;
  server.pump_wait.cancel();
}

asio::awaitable<void> main_loop(Server& server) {
  DaemonState& state = server.state;
  asio::steady_timer& timer = server.pump_wait;
  for (;;) {
    pump_node(state);
    if (state.stop_requested) break;
    // The pause until the next pump; a wake-up, a request or a stop ends it
    // early and it is decided again (a request may leave it as it was).
    const Clock::time_point last = Clock::now();
    for (;;) {
      const Clock::time_point next = next_pump_at(state, last);
      if (state.stop_requested || next <= Clock::now()) break;
      if (next != server.pump_armed) timer.expires_at(next);
      server.pump_armed = next;
      co_await timer.async_wait(kUseTuple);
    }
    server.pump_armed = Clock::time_point::min();
  }

  // Stop: every connection is dropped; their tasks get a bounded time to
  // write what is queued (the reply to "quit" included) and close.
  state.connections.clear();
  const Clock::time_point deadline = Clock::now() + kStopGrace;
  while (state.connections.live_tasks() > 0 && Clock::now() < deadline) {
    timer.expires_after(kStopGraceStep);
    co_await timer.async_wait(kUseTuple);
  }
}

std::unexpected<os::OsError> as_error(const std::error_code& error) {
  return std::unexpected(os::OsError{error.value() != 0 ? error.value() : EIO});
}

// Runs the loop until every task has ended, for at most `limit`; tasks left
// then are destroyed with the loop.
void drain(asio::io_context& io, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (io.run_one_until(deadline) > 0) {
  }
}

std::expected<void, os::OsError> main_task(asio::io_context& io, DaemonState& state,
                                           const Rendezvous& door, LinkRegistry& links) {
  Server server(io, state, links);
  // Taken before the socket and the door exist, so that no signal that
  // could leave them behind ends the process any more.
  asio::error_code error;
  server.signals.add(SIGTERM, error);
  if (!error) server.signals.add(SIGINT, error);
  if (error) return as_error(error);

  if (auto made = create_private_dir(door); !made) return std::unexpected(made.error());
  auto listener = bind_listener(door);
  if (!listener) return std::unexpected(listener.error());

  server.acceptor.assign(asio::local::stream_protocol(), listener->get(), error);
  if (error) return as_error(error);
  (void)listener->release();
  asio::co_spawn(io, accept_connections(server), asio::detached);
  asio::co_spawn(io, stop_on_signal(server), asio::detached);

  if (auto written = write_door(door); !written) {
    server.abort_all();
    drain(io, kStopGrace);
    return std::unexpected(written.error());
  }

  // Nobody looks yet.
  (void)note_watchers(state);
  // The node's arrivals wake the main loop from its pause.
  const auto wake = std::make_shared<NodeWake>([&server] {
    server.state.node_woke = true;
    server.pump_wait.cancel();
  });
  wake->arm(io);
  state.node->set_waker([wake] { wake->wake(); });

  bool done = false;
  std::exception_ptr failure;
  asio::co_spawn(io, main_loop(server), [&](std::exception_ptr e) {
    done = true;
    failure = e;
  });
  while (!done && io.run_one() > 0) {
  }
  state.node->set_waker({});
  wake->disarm();
  server.abort_all();
  drain(io, kStopGrace);
  if (failure || !done) return std::unexpected(os::OsError{EIO});
  return {};
}

}  // namespace

std::expected<void, os::OsError> serve(DaemonState& state, const Rendezvous& door) {
  // Asio reports some failures by exception; none leaves the daemon library.
  try {
    LinkRegistry links;
    std::optional<asio::io_context> io;
    try {
      io.emplace(1);
    } catch (const std::system_error& e) {
      return as_error(e.code());
    }
    return main_task(*io, state, door, links);
  } catch (const std::system_error& e) {
    return as_error(e.code());
  } catch (...) {
    return std::unexpected(os::OsError{EIO});
  }
}

}  // namespace kova::daemon::internal
