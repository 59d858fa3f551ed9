// Stopping the listener, and the queues its threads report through.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "listener_state.h"

namespace kova::games_native {

WorkQueue::Offer WorkQueue::offer(os::UniqueFd& connection) {
  std::lock_guard lock(mutex_);
  if (!receiver_) return Offer::Closed;
  if (items_.size() >= capacity_) return Offer::Full;
  items_.push_back(std::move(connection));
  ready_.notify_one();
  return Offer::Taken;
}

std::optional<os::UniqueFd> WorkQueue::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !items_.empty() || senders_ == 0; });
  if (items_.empty()) return std::nullopt;
  os::UniqueFd next = std::move(items_.front());
  items_.pop_front();
  return next;
}

void WorkQueue::release_sender() {
  std::lock_guard lock(mutex_);
  if (--senders_ == 0) ready_.notify_all();
}

void WorkQueue::release_receiver() {
  std::deque<os::UniqueFd> dropped;
  std::lock_guard lock(mutex_);
  receiver_ = false;
  dropped.swap(items_);
}

void DoneQueue::finish() {
  std::lock_guard lock(mutex_);
  if (receiver_) ++messages_;
  --senders_;
  ready_.notify_all();
}

bool DoneQueue::wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  ready_.wait_until(lock, deadline, [&] { return messages_ > 0 || senders_ == 0; });
  if (messages_ == 0) return false;
  --messages_;
  return true;
}

void DoneQueue::release_receiver() {
  std::lock_guard lock(mutex_);
  receiver_ = false;
}

namespace {

// Opens and closes one connection to the listener, so that its blocking
// accept returns; gives up after 250 ms.
void wake_acceptor(const sockaddr_storage& addr, socklen_t len) {
  os::UniqueFd fd(socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return;
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    if (errno != EINPROGRESS) return;
    pollfd p{fd.get(), POLLOUT, 0};
    if (poll(&p, 1, 250) != 1) return;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return;
  }
  shutdown(fd.get(), SHUT_RDWR);
}

}  // namespace

std::expected<void, GsiListenerError> LoopbackGsiListener::stop() {
  State& s = *state_;
  if (s.handles.empty()) return {};
  if (s.running->exchange(false)) {
    wake_acceptor(s.addr, s.addr_len);
    if (s.holds_sender) {
      s.holds_sender = false;
      s.work->release_sender();
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + s.stop_timeout;
  while (s.finished < s.handles.size()) {
    if (!s.done->wait(deadline)) return std::unexpected(GsiListenerError::StopTimeout);
    ++s.finished;
  }
  for (std::thread& handle : s.handles) handle.join();
  s.handles.clear();
  return {};
}

LoopbackGsiListener::LoopbackGsiListener(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}

LoopbackGsiListener::LoopbackGsiListener(LoopbackGsiListener&&) noexcept = default;

LoopbackGsiListener::~LoopbackGsiListener() {
  if (!state_) return;
  (void)stop();
  for (std::thread& handle : state_->handles) handle.detach();
  state_->done->release_receiver();
}

}  // namespace kova::games_native
