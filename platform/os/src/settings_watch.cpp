#include "kova/os/settings_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace kova::os {
namespace {

// The changes that bring the file into the folder: its creation (a write
// opens it first), a link or a rename into the folder. Writes into the
// folder's other files, which the daemon makes as it runs, are not asked
// for and so wake nothing.
constexpr std::uint32_t kSettingsWatchArrivals =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A file made in place is empty when it is made: a reader that must not
// take a half-written file for a bad one waits for the writer to close it.
constexpr std::uint32_t kSettingsWatchWrites =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

SettingsWatch::SettingsWatch(std::filesystem::path folder, std::string_view file_name,
                             Changes changes)
    : folder_(std::move(folder)), file_name_(file_name) {
  const std::uint32_t mask =
      changes == Changes::Writes ? kSettingsWatchWrites : kSettingsWatchArrivals;
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  notify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (stop_fd_ < 0 || notify_fd_ < 0 ||
      ::inotify_add_watch(notify_fd_, folder_.c_str(), mask) < 0) {
    lost_ = true;
  }
}

SettingsWatch::~SettingsWatch() {
  if (notify_fd_ >= 0) ::close(notify_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool SettingsWatch::watching() const noexcept {
  return !lost_;
}

int SettingsWatch::descriptor() const noexcept {
  return lost_ ? -1 : notify_fd_;
}

void SettingsWatch::arm() noexcept {
  if (lost_) return;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  while (::read(notify_fd_, buffer.data(), buffer.size()) > 0) {
  }
}

bool SettingsWatch::absent() const {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(folder_ / file_name_, error);
  return status.type() == std::filesystem::file_type::not_found;
}

SettingsWatch::Drained SettingsWatch::drain() noexcept {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  bool written = false;
  for (;;) {
    const ssize_t got = ::read(notify_fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) {
      lost_ = true;
      break;
    }
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        lost_ = true;
      } else if (event.len > 0 &&
                 file_name_ == std::string_view(name, ::strnlen(name, event.len))) {
        written = true;
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  if (written) return Drained::Written;
  return lost_ ? Drained::Lost : Drained::Nothing;
}

bool SettingsWatch::changed() {
  if (lost_) return true;
  return drain() != Drained::Nothing;
}

SettingsWatch::Woken SettingsWatch::wait() {
  if (lost_) return Woken::Unwatched;
  for (;;) {
    std::array<pollfd, 2> fds{{{notify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      lost_ = true;
      return Woken::Unwatched;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const Drained drained = drain();
      if (drained == Drained::Written) return Woken::Written;
      if (drained == Drained::Lost) return Woken::Unwatched;
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      // A stop leaves the counter up, so every later wait ends too; a wake
      // is taken down.
      if (stopped_.load()) return Woken::Stopped;
      std::uint64_t count = 0;
      (void)!::read(stop_fd_, &count, sizeof count);
      if (stopped_.load()) {
        stop();
        return Woken::Stopped;
      }
      return Woken::Nudged;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      lost_ = true;
      return Woken::Unwatched;
    }
  }
}

void SettingsWatch::wake() noexcept {
  if (stop_fd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
}

void SettingsWatch::stop() noexcept {
  stopped_.store(true);
  wake();
}

}  // namespace kova::os
