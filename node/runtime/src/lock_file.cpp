#include "kova/node_runtime/lock_file.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "activation_wire.h"
#include "kova/base/hex.h"
#include "kova/node_runtime/owner_record.h"
#include "kova/os/file.h"

namespace kova::node_runtime {

namespace fs = std::filesystem;
namespace activation = activation_wire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kListenerThreads = 4;
constexpr std::chrono::milliseconds kErrorPause{100};
// The hand-over to the node must end this long before the connection's own
// deadline, so the answer still reaches the requester in time.
constexpr std::chrono::milliseconds kHandOverMargin{100};

// The data folder this process prepared last (created, set to 0700, lock
// file set to 0600); later acquisitions of the same folder skip that work.
std::mutex g_claim_mutex;
std::optional<fs::path> g_claimed_folder;  // REQUIRES: g_claim_mutex is held.

// The owner record of the folder; none when it is missing, too large or not
// a record.
std::optional<OwnerRecord> read_owner_record(const fs::path& data_dir) {
  const auto text = os::read_file_limited(data_dir / kOwnerRecordFileName, kOwnerRecordMaxBytes);
  if (!text) return std::nullopt;
  return read_owner_record_json(*text);
}

}  // namespace

bool OwnerRecord::usable() const noexcept {
  return version == 1 && port != 0 && nonce.size() == 32 &&
         std::all_of(nonce.begin(), nonce.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::uint8_t kind_code(InstanceError error) noexcept {
  switch (error) {
    case InstanceError::Listener:
    case InstanceError::TimedOut:
      return 1;
    case InstanceError::Folder:
    case InstanceError::LockFile:
    case InstanceError::ActivationKey:
    case InstanceError::OwnerRecord:
      return 0;
  }
  return 0;
}

std::string_view message(InstanceError error) noexcept {
  switch (error) {
    case InstanceError::Folder:
      return "the data folder could not be prepared";
    case InstanceError::LockFile:
      return "the instance lock file could not be opened or locked";
    case InstanceError::ActivationKey:
      return "the hand-over key could not be read or written";
    case InstanceError::OwnerRecord:
      return "the owner record could not be written";
    case InstanceError::Listener:
      return "the activation listener could not be set up";
    case InstanceError::TimedOut:
      return "another process kept the data folder until the deadline";
  }
  return "unknown instance error";
}

struct InstanceOwner::State {
  fs::path data_dir;
  fs::path record_path;
  os::UniqueFd lock_file;
  os::UniqueFd listener;
  std::uint16_t port = 0;
  activation::Key key{};
  activation::Nonce nonce{};
  std::atomic<bool> accepting{false};
  std::atomic<bool> stop{false};
  // Readable once the owner is released: wakes every listener from its wait.
  os::UniqueFd stop_signal;
  std::vector<std::thread> listener_threads;
  std::mutex receiver_mutex;
  std::optional<Receiver<ActivationRequest>> receiver;  // REQUIRES: receiver_mutex is held.
};

namespace {

// Serves one accepted connection to its end; see lock_file.h for the lines.
void serve_activation(InstanceOwner::State& owner, Sender<ActivationRequest>& requests, int fd) {
  const auto deadline = Clock::now() + activation::kExchangeTime;
  const auto hello = activation::read_line(fd, deadline);
  if (!hello) return;
  if (*hello != activation::hello_line(owner.nonce)) {
    (void)activation::send_all(fd, activation::kReject, deadline);
    return;
  }
  const activation::Challenge challenge = activation::fresh_v4_bytes();
  if (!activation::send_all(fd, activation::challenge_line(challenge), deadline)) return;
  const auto activate = activation::read_line(fd, deadline);
  if (!activate ||
      !activation::is_valid_activate_line(*activate, owner.key, owner.nonce, challenge)) {
    (void)activation::send_all(fd, activation::kReject, deadline);
    return;
  }
  if (!owner.accepting.load()) {
    (void)activation::send_all(fd, activation::kRetry, deadline);
    return;
  }
  // Bounded, unlike a plain blocking send: a listener must never hold the
  // owner's release for ever while nobody drains the activation channel.
  const auto hand_over_deadline = deadline - kHandOverMargin;
  auto [ack, reply] = make_channel<bool>(1);
  const SendResult sent = requests.send_until(ActivationRequest{std::move(ack), hand_over_deadline},
                                              hand_over_deadline);
  std::optional<bool> accepted;
  if (sent == SendResult::Sent) accepted = reply.recv_until(hand_over_deadline);
  if (!accepted || !*accepted || !owner.accepting.load()) {
    (void)activation::send_all(fd, activation::kRetry, deadline);
    return;
  }
  (void)activation::send_all(
      fd,
      activation::activated_line(
          challenge, activation::acknowledgement_mac(owner.key, owner.nonce, challenge)),
      deadline);
}

// Waits until `fd` is readable, the stop signal is, or `timeout_ms` passes
// (-1: no limit); true when `fd` is readable and the owner is not stopping.
bool wait_readable(const InstanceOwner::State& owner, int fd, int timeout_ms) {
  std::array<pollfd, 2> waits{{{.fd = owner.stop_signal.get(), .events = POLLIN, .revents = 0},
                               {.fd = fd, .events = POLLIN, .revents = 0}}};
  const nfds_t count = fd < 0 ? 1 : 2;
  if (::poll(waits.data(), count, timeout_ms) <= 0) return false;
  return waits[0].revents == 0 && count == 2 && waits[1].revents != 0;
}

// Each listener sleeps until a connection or the release arrives. The
// listening socket does not block: another listener may have taken the
// connection first, and then this one only waits again.
void listen_loop(InstanceOwner::State& owner, Sender<ActivationRequest> requests) {
  while (!owner.stop.load()) {
    if (!wait_readable(owner, owner.listener.get(), -1)) continue;
    const os::UniqueFd connection(::accept4(owner.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) {
      serve_activation(owner, requests, connection.get());
      continue;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    // Out of descriptors and the like: a pause, cut short by the release.
    (void)wait_readable(owner, -1, static_cast<int>(kErrorPause.count()));
  }
}

std::optional<os::UniqueFd> open_listener(std::uint16_t* port) {
  os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sockaddr_in is the documented input of bind; the cast is the socket API's.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0) {
    return std::nullopt;
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// The record is written whole and renamed into place, so that a reader
// while this process runs sees all of it or none. It is not forced to disk:
// it names a running process, and one that the system's crash stopped holds
// no lock, so the next owner takes the folder whatever the crash left of
// the record (a missing, empty or torn record is no owner's) and writes it
// anew.
bool write_owner_record(const InstanceOwner::State& owner) {
  const std::string json =
      write_owner_record_json(OwnerRecord{1, owner.port, base::hex_encode(owner.nonce)});
  const fs::path temporary =
      owner.data_dir / ("kova.activation.owner." + base::hex_encode(owner.nonce) + ".tmp");
  {
    auto file = os::create_exclusive(temporary, 0600);
    if (!file) return false;
    if (!os::write_all(file->get(), json)) {
      file->reset();
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (!os::remove_if_exists(owner.record_path) ||
      ::rename(temporary.c_str(), owner.record_path.c_str()) != 0 ||
      ::chmod(owner.record_path.c_str(), 0600) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Steps 1 to 3 of an acquisition, under the process-wide claim mutex.
std::expected<os::UniqueFd, InstanceError> open_lock_file(const fs::path& data_dir) {
  std::lock_guard guard(g_claim_mutex);
  const bool first_claim = !g_claimed_folder || *g_claimed_folder != data_dir;
  if (first_claim) {
    std::error_code error;
    fs::create_directories(data_dir, error);
    if (error || ::chmod(data_dir.c_str(), 0700) != 0) {
      return std::unexpected(InstanceError::Folder);
    }
  }
  os::UniqueFd fd(
      ::open((data_dir / kInstanceLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(InstanceError::LockFile);
  if (first_claim) {
    int changed = 0;
    do {
      changed = ::fchmod(fd.get(), 0600);
    } while (changed != 0 && errno == EINTR);
    if (changed != 0) return std::unexpected(InstanceError::LockFile);
    g_claimed_folder = data_dir;
  }
  return fd;
}

}  // namespace

class InstanceOwnerFactory {
 public:
  static InstanceOwner make(std::unique_ptr<InstanceOwner::State> state) {
    return InstanceOwner(std::move(state));
  }
};

InstanceOwner::InstanceOwner(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
InstanceOwner::InstanceOwner(InstanceOwner&&) noexcept = default;
InstanceOwner& InstanceOwner::operator=(InstanceOwner&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}
InstanceOwner::~InstanceOwner() {
  release();
}

const fs::path& InstanceOwner::data_dir() const noexcept {
  return state_->data_dir;
}
std::uint16_t InstanceOwner::port() const noexcept {
  return state_->port;
}
void InstanceOwner::set_accepting(bool accepting) noexcept {
  state_->accepting.store(accepting);
}
bool InstanceOwner::accepting() const noexcept {
  return state_->accepting.load();
}

std::optional<Receiver<ActivationRequest>> InstanceOwner::take_activation_receiver() {
  std::lock_guard guard(state_->receiver_mutex);
  std::optional<Receiver<ActivationRequest>> taken = std::move(state_->receiver);
  state_->receiver.reset();
  return taken;
}

void InstanceOwner::release() noexcept {
  if (!state_) return;
  State& owner = *state_;
  owner.accepting.store(false);
  owner.stop.store(true);
  // Wakes every listener: the signal stays readable from now on.
  if (owner.stop_signal.valid()) {
    const std::uint64_t one = 1;
    ssize_t written = 0;
    do {
      written = ::write(owner.stop_signal.get(), &one, sizeof one);
    } while (written < 0 && errno == EINTR);
  }
  for (auto thread = owner.listener_threads.rbegin(); thread != owner.listener_threads.rend();
       ++thread) {
    if (thread->joinable()) thread->join();
  }
  owner.listener_threads.clear();
  // A newer owner may already have rewritten the record; only our own goes.
  const auto record = read_owner_record(owner.data_dir);
  if (record && base::hex_decode_fixed<16>(record->nonce) == owner.nonce) {
    (void)os::remove_if_exists(owner.record_path);
  }
  owner.listener.reset();
  owner.lock_file.reset();
  state_.reset();
}

namespace instance::lock_file {

std::expected<std::variant<InstanceOwner, Busy>, InstanceError> try_lock(const fs::path& data_dir) {
  auto lock_file = open_lock_file(data_dir);
  if (!lock_file) return std::unexpected(lock_file.error());
  int locked = 0;
  do {
    locked = ::flock(lock_file->get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return Busy{};
    return std::unexpected(InstanceError::LockFile);
  }

  auto state = std::make_unique<InstanceOwner::State>();
  state->data_dir = data_dir;
  state->record_path = data_dir / kOwnerRecordFileName;
  state->lock_file = std::move(*lock_file);
  auto key = activation::ensure_activation_key(data_dir);
  if (!key) return std::unexpected(key.error());
  state->key = *key;
  state->nonce = activation::fresh_v4_bytes();
  auto listener = open_listener(&state->port);
  if (!listener) return std::unexpected(InstanceError::Listener);
  state->listener = std::move(*listener);
  state->stop_signal = os::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->stop_signal.valid()) return std::unexpected(InstanceError::Listener);
  if (!write_owner_record(*state)) return std::unexpected(InstanceError::OwnerRecord);

  auto [requests, receiver] = make_channel<ActivationRequest>(1);
  state->receiver.emplace(std::move(receiver));
  InstanceOwner::State& shared = *state;
  try {
    for (int i = 0; i < kListenerThreads; ++i) {
      shared.listener_threads.emplace_back(listen_loop, std::ref(shared), requests);
    }
  } catch (const std::system_error&) {
    // No owner may run with fewer than four listeners: the release below
    // stops the ones that started and removes the record.
    InstanceOwner partial = InstanceOwnerFactory::make(std::move(state));
    return std::unexpected(InstanceError::Listener);
  }
  return InstanceOwnerFactory::make(std::move(state));
}

ActivationAttempt activate_owner(const fs::path& data_dir) {
  const auto key = activation::read_activation_key(data_dir);
  if (!key) return ActivationAttempt::Failed;
  const auto record = read_owner_record(data_dir);
  if (!record) return ActivationAttempt::Failed;
  if (!record->usable()) return ActivationAttempt::Refused;
  const auto nonce = base::hex_decode_fixed<16>(record->nonce);
  if (!nonce) return ActivationAttempt::Refused;

  const auto deadline = Clock::now() + activation::kExchangeTime;
  const auto connect_deadline = std::min(deadline, Clock::now() + activation::kConnectTimeLimit);
  if (Clock::now() >= connect_deadline) return ActivationAttempt::Failed;
  const auto connection = activation::connect_loopback(record->port, connect_deadline);
  if (!connection) return ActivationAttempt::Refused;
  const int fd = connection->get();

  if (!activation::send_all(fd, activation::hello_line(*nonce), deadline))
    return ActivationAttempt::Failed;
  const auto challenge_line = activation::read_line(fd, deadline);
  if (!challenge_line) return ActivationAttempt::Refused;
  const auto challenge = activation::parse_challenge_line(*challenge_line);
  if (!challenge) return ActivationAttempt::Refused;

  const auto mac = activation::request_mac(*key, *nonce, *challenge);
  if (!activation::send_all(fd, activation::activate_line(*nonce, *challenge, mac), deadline)) {
    return ActivationAttempt::Failed;
  }
  const auto answer = activation::read_line(fd, deadline);
  if (!answer) return ActivationAttempt::Refused;
  const std::string expected = activation::activated_line(
      *challenge, activation::acknowledgement_mac(*key, *nonce, *challenge));
  if (!activation::same_bytes(*answer, expected)) return ActivationAttempt::Refused;
  return ActivationAttempt::Activated;
}

namespace {

// The acquisition loop of both start-ups; with `ask_owner`, a busy folder's
// owner is asked to take over before each pause.
std::expected<Coordination, InstanceError> acquire_until(const fs::path& data_dir,
                                                         std::chrono::nanoseconds deadline,
                                                         bool ask_owner) {
  const auto start = Clock::now();
  for (;;) {
    auto attempt = try_lock(data_dir);
    if (!attempt) return std::unexpected(attempt.error());
    if (auto* owner = std::get_if<InstanceOwner>(&*attempt)) return std::move(*owner);
    if (ask_owner && activate_owner(data_dir) == ActivationAttempt::Activated) return HandedOver{};
    if (Clock::now() - start >= deadline) return std::unexpected(InstanceError::TimedOut);
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace

std::expected<Coordination, InstanceError> coordinate(const fs::path& data_dir,
                                                      std::chrono::nanoseconds deadline) {
  return acquire_until(data_dir, deadline, true);
}

std::expected<InstanceOwner, InstanceError> coordinate_takeover(const fs::path& data_dir,
                                                                std::chrono::nanoseconds deadline) {
  auto outcome = acquire_until(data_dir, deadline, false);
  if (!outcome) return std::unexpected(outcome.error());
  return std::get<InstanceOwner>(std::move(*outcome));
}

std::expected<Coordination, InstanceError> coordinate_at_start(const fs::path& data_dir) {
  if (std::getenv("KOVA_UPDATE_TAKEOVER") != nullptr) {
    auto owner = coordinate_takeover(data_dir, kTakeoverDeadline);
    if (!owner) return std::unexpected(owner.error());
    return std::move(*owner);
  }
  return coordinate(data_dir, kCoordinateDeadline);
}

}  // namespace instance::lock_file
}  // namespace kova::node_runtime
