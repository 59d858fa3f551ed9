#include "kova/relay/settings_watch.h"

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

namespace kova::relay {
namespace {

// The watch is waited on only while the file is missing, so the changes
// that matter are those that bring it into the folder: its creation (a
// write opens it first), a link or a rename into the folder. Writes into
// the folder's other files, which the daemon makes as it runs, are not
// asked for and so wake nothing.
constexpr std::uint32_t kSettingsWatchMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

SettingsWatch::SettingsWatch(std::filesystem::path folder, std::string_view file_name)
    : folder_(std::move(folder)), file_name_(file_name) {
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  notify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (stop_fd_ < 0 || notify_fd_ < 0 ||
      ::inotify_add_watch(notify_fd_, folder_.c_str(), kSettingsWatchMask) < 0) {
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

SettingsWatch::Woken SettingsWatch::wait() {
  if (lost_) return Woken::Unwatched;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    std::array<pollfd, 2> fds{{{notify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      lost_ = true;
      return Woken::Unwatched;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t got = ::read(notify_fd_, buffer.data(), buffer.size());
      if (got < 0 && errno != EAGAIN && errno != EINTR) {
        lost_ = true;
        return Woken::Unwatched;
      }
      bool written = false;
      for (ssize_t at = 0; got > 0 && at < got;) {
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
      if (written) return Woken::Written;
      if (lost_) return Woken::Unwatched;
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) return Woken::Stopped;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      lost_ = true;
      return Woken::Unwatched;
    }
  }
}

void SettingsWatch::stop() noexcept {
  if (stop_fd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
}

}  // namespace kova::relay
