// Starting the listener, and the loops of its acceptor and worker threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "listener_state.h"

namespace kova::games_native {

namespace {

struct Status {
  int code;
  std::string_view reason;
};

std::string reply_text(Status status) {
  std::string out = "HTTP/1.1 ";
  out += std::to_string(status.code);
  out += ' ';
  out += status.reason;
  out += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return out;
}

bool is_loopback(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (addr.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

void close_connection(os::UniqueFd& fd) {
  shutdown(fd.get(), SHUT_RDWR);
  fd.reset();
}

void set_send_timeout(int fd, std::uint64_t ms) {
  if (ms == 0) return;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sends the whole reply; any error, or a send that sends nothing, ends the
// writing silently.
void send_reply(int fd, const std::string& reply) {
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void name_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

// Binds a listening socket on the loopback address of `family`, port 0.
os::UniqueFd bind_loopback(int family) {
  os::UniqueFd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  const int on = 1;
  (void)setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(addr);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(addr);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    len = sizeof v6;
  }
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0 ||
      listen(fd.get(), 128) != 0) {
    fd.reset();
  }
  return fd;
}

struct Acceptor {
  os::UniqueFd listening;
  std::shared_ptr<WorkQueue> work;
  GsiListenerConfig config;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<DoneQueue> done;

  void operator()() {
    name_thread("kova-gsi-accept");
    for (;;) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      os::UniqueFd connection(
          accept4(listening.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
      if (!connection.valid()) {
        if (!running->load(std::memory_order_acquire)) break;
        // An error that lasts (no descriptor left, for one) would otherwise
        // spin a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (!running->load(std::memory_order_acquire)) {
        close_connection(connection);
        break;
      }
      if (!is_loopback(peer)) {
        close_connection(connection);
        continue;
      }
      const WorkQueue::Offer offered = work->offer(connection);
      if (offered == WorkQueue::Offer::Taken) continue;
      if (offered == WorkQueue::Offer::Closed) {
        close_connection(connection);
        break;
      }
      set_send_timeout(connection.get(), config.write_timeout_ms);
      send_reply(connection.get(), gsi_reply(GsiRequestRefusal::QueueOverflow));
      close_connection(connection);
    }
    done->finish();
    listening.reset();
    work->release_sender();
  }
};

struct Worker {
  std::shared_ptr<GsiIngestHandler> handler;
  GsiListenerConfig config;
  std::shared_ptr<WorkQueue> work;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<DoneQueue> done;

  void serve(os::UniqueFd& connection) {
    set_send_timeout(connection.get(), config.write_timeout_ms);
    const int on = 1;
    (void)setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto body = read_request(connection.get(), config, *running);
    if (!body) {
      send_reply(connection.get(), gsi_reply(body.error()));
    } else if (!running->load(std::memory_order_acquire)) {
      send_reply(connection.get(), gsi_reply(GsiRequestRefusal::ListenerClosed));
    } else {
      send_reply(connection.get(), gsi_reply(handler->ingest(std::move(*body))));
    }
    close_connection(connection);
  }

  void operator()() {
    name_thread("kova-gsi-worker");
    while (std::optional<os::UniqueFd> connection = work->take()) {
      if (!running->load(std::memory_order_acquire)) {
        close_connection(*connection);
        continue;
      }
      serve(*connection);
    }
    done->finish();
    work->release_receiver();
    handler.reset();
  }
};

}  // namespace

GsiIngestOutcome gsi_outcome_of(games::GsiRefusal refusal) noexcept {
  using games::GsiRefusal;
  switch (refusal) {
    case GsiRefusal::RateLimited:
      return GsiIngestOutcome::TooManyRequests;
    case GsiRefusal::MissingAuth:
    case GsiRefusal::InvalidToken:
      return GsiIngestOutcome::Unauthorized;
    case GsiRefusal::DuplicatePayload:
    case GsiRefusal::OutOfOrderSequence:
      return GsiIngestOutcome::Conflict;
    default:
      return GsiIngestOutcome::BadRequest;
  }
}

std::string gsi_reply(GsiIngestOutcome outcome) {
  static constexpr std::array<Status, 5> kStatuses = {{{401, "Unauthorized"},
                                                       {409, "Conflict"},
                                                       {429, "Too Many Requests"},
                                                       {400, "Bad Request"},
                                                       {204, "No Content"}}};
  return reply_text(kStatuses[static_cast<std::size_t>(outcome)]);
}

std::string gsi_reply(GsiRequestRefusal refusal) {
  static constexpr std::array<Status, 9> kStatuses = {{{405, "Method Not Allowed"},
                                                       {404, "Not Found"},
                                                       {415, "Unsupported Media Type"},
                                                       {431, "Request Header Fields Too Large"},
                                                       {413, "Content Too Large"},
                                                       {408, "Request Timeout"},
                                                       {503, "Service Unavailable"},
                                                       {503, "Service Unavailable"},
                                                       {400, "Bad Request"}}};
  return reply_text(kStatuses[static_cast<std::size_t>(refusal)]);
}

std::expected<LoopbackGsiListener, GsiListenerError> LoopbackGsiListener::start(
    std::shared_ptr<GsiIngestHandler> handler, GsiListenerConfig config) {
  os::UniqueFd listening = bind_loopback(AF_INET);
  if (!listening.valid()) listening = bind_loopback(AF_INET6);
  if (!listening.valid()) return std::unexpected(GsiListenerError::Bind);

  auto state = std::make_unique<State>();
  state->addr_len = sizeof state->addr;
  if (getsockname(listening.get(), reinterpret_cast<sockaddr*>(&state->addr), &state->addr_len) !=
          0 ||
      !is_loopback(state->addr)) {
    return std::unexpected(GsiListenerError::Bind);
  }
  state->path = config.path;
  state->stop_timeout = std::chrono::milliseconds(config.stop_timeout_ms);
  state->running = std::make_shared<std::atomic<bool>>(true);
  // Senders: the listener's end and the acceptor's.
  state->work = std::make_shared<WorkQueue>(std::max<std::uint64_t>(config.queue_capacity, 1), 2);
  state->holds_sender = true;
  state->done = std::make_shared<DoneQueue>(2);
  state->handles.reserve(2);

  try {
    state->handles.emplace_back(
        Worker{std::move(handler), config, state->work, state->running, state->done});
  } catch (const std::system_error&) {
    return std::unexpected(GsiListenerError::Spawn);
  }
  try {
    state->handles.emplace_back(
        Acceptor{std::move(listening), state->work, config, state->running, state->done});
  } catch (const std::system_error&) {
    // The worker finds its queue closed once both sending ends are gone.
    state->handles.front().detach();
    state->handles.clear();
    state->work->release_sender();  // the acceptor's, never handed over
    state->work->release_sender();  // the listener's
    state->done->release_receiver();
    return std::unexpected(GsiListenerError::Spawn);
  }
  return LoopbackGsiListener(std::move(state));
}

const sockaddr_storage& LoopbackGsiListener::local_addr() const noexcept {
  return state_->addr;
}

const std::string& LoopbackGsiListener::path() const noexcept {
  return state_->path;
}

std::uint16_t LoopbackGsiListener::port() const noexcept {
  const sockaddr_storage& addr = state_->addr;
  if (addr.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
}

std::string LoopbackGsiListener::local_addr_text() const {
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr_storage& addr = state_->addr;
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port());
  }
  inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(port());
}

}  // namespace kova::games_native
