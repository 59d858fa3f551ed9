#include "kova/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace kova::shell {

namespace {

// What one later start may send: its arguments, each ended by a NUL.
constexpr std::size_t kMostBytes = 64 * 1024;
constexpr std::size_t kMostPeers = 8;

std::optional<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Hands the arguments to the app listening at `socket`; false when none
// listens there before `deadline`.
bool hand_over(const std::filesystem::path& socket, std::span<const std::string> arguments,
               std::chrono::steady_clock::time_point deadline) {
  const auto address = address_of(socket);
  if (!address) return false;
  std::string message;
  for (const std::string& a : arguments) {
    message += a;
    message += '\0';
  }
  if (message.size() > kMostBytes) message.clear();
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      const bool sent = send_all(fd, message);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
      return sent;
    }
    ::close(fd);
    // The running app may still be starting: its socket comes soon.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

struct SingleInstance::Peer {
  int fd = -1;
  std::string bytes;
  std::unique_ptr<QSocketNotifier> reading;
};

SingleInstance::Claim SingleInstance::claim(const std::filesystem::path& data_folder,
                                            std::span<const std::string> arguments,
                                            std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::filesystem::path folder = data_folder / "app";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  ::chmod(folder.c_str(), 0700);
  const std::filesystem::path lock_path = folder / "lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return {};
  int locked = -1;
  do {
    locked = ::flock(lock, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    return {Outcome::First,
            std::unique_ptr<SingleInstance>(new SingleInstance(lock, folder / "socket"))};
  }
  const int why = errno;
  ::close(lock);
  if (why != EWOULDBLOCK) return {};
  // The app that holds the lock runs: it hears the arguments, or it is
  // still starting and comes up anyway.
  hand_over(folder / "socket", arguments, deadline);
  return {Outcome::HandedOver, nullptr};
}

SingleInstance::SingleInstance(int lock, std::filesystem::path socket)
    : lock_(lock), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() {
  for (auto& peer : peers_) {
    peer->reading.reset();
    ::close(peer->fd);
  }
  accepting_.reset();
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(socket_.c_str());
  }
  if (lock_ >= 0) ::close(lock_);
}

bool SingleInstance::listen(std::function<void(std::vector<std::string>)> arrived) {
  arrived_ = std::move(arrived);
  const auto address = address_of(socket_);
  if (!address || listener_ >= 0) return false;
  // The lock is held: a socket file left by an app that ended is stale.
  ::unlink(socket_.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const mode_t mask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::umask(mask);
  if (!bound || ::listen(fd, 4) != 0) {
    ::close(fd);
    return false;
  }
  listener_ = fd;
  accepting_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(accepting_.get(), &QSocketNotifier::activated, [this] { accept_peer(); });
  return true;
}

void SingleInstance::accept_peer() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const bool same_user = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                           credentials.uid == ::geteuid();
    if (!same_user || peers_.size() >= kMostPeers) {
      ::close(fd);
      continue;
    }
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    peer->reading = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    Peer* raw = peer.get();
    QObject::connect(peer->reading.get(), &QSocketNotifier::activated,
                     [this, raw] { read_peer(raw); });
    peers_.push_back(std::move(peer));
  }
}

void SingleInstance::read_peer(Peer* peer) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(peer->fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 || peer->bytes.size() + static_cast<std::size_t>(n) > kMostBytes) {
      drop_peer(peer);
      return;
    }
    if (n == 0) break;
    peer->bytes.append(buffer, static_cast<std::size_t>(n));
  }
  std::vector<std::string> arguments;
  std::size_t from = 0;
  for (std::size_t end = peer->bytes.find('\0'); end != std::string::npos;
       end = peer->bytes.find('\0', from)) {
    arguments.push_back(peer->bytes.substr(from, end - from));
    from = end + 1;
  }
  drop_peer(peer);
  if (arrived_) arrived_(std::move(arguments));
}

void SingleInstance::drop_peer(Peer* peer) {
  const auto at =
      std::find_if(peers_.begin(), peers_.end(), [&](const auto& p) { return p.get() == peer; });
  if (at == peers_.end()) return;
  // This runs inside the notifier's signal: it goes on the next turn of
  // the loop, and hears nothing more before.
  QSocketNotifier* notifier = (*at)->reading.release();
  notifier->setEnabled(false);
  notifier->deleteLater();
  ::close((*at)->fd);
  peers_.erase(at);
}

}  // namespace kova::shell
