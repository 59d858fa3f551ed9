#include "kova/daemon/rendezvous.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "kova/base/hex.h"
#include "kova/base/utf8.h"
#include "kova/contracts/ids.h"
#include "kova/json/writer.h"
#include "kova/wire/message.h"

namespace kova::daemon {
namespace {

std::unexpected<os::OsError> last_error() noexcept {
  return std::unexpected(os::OsError{errno});
}

// A call interrupted by a signal is repeated; anything else is its result.
template <class Call>
int retry_on_interrupt(Call call) {
  int result = 0;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return result;
}

// The private folder, opened without following a link, when it is a folder
// owned by this user.
std::expected<os::UniqueFd, os::OsError> open_private_dir(const std::filesystem::path& folder) {
  os::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_error();
  if (!S_ISDIR(info.st_mode)) return std::unexpected(os::OsError{ENOTDIR});
  if (info.st_uid != ::geteuid()) return std::unexpected(os::OsError{EPERM});
  return fd;
}

std::string simple_uuid() {
  return base::hex_encode(contracts::Uuid::new_v4().bytes());
}

}  // namespace

Rendezvous prepare_door(const std::filesystem::path& data_dir) {
  Rendezvous door;
  door.folder = data_dir / kPrivateFolderName;
  door.address = base::utf8::to_valid((door.folder / kSocketName).native());
  door.token = simple_uuid();
  door.token += simple_uuid();
  door.node = contracts::Uuid::new_v4().to_string();
  return door;
}

std::expected<void, os::OsError> create_private_dir(const Rendezvous& door) {
  std::error_code error;
  const std::filesystem::path parent = door.folder.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(os::OsError{error.value()});
  }
  // Created private from the first moment; an existing folder is checked below.
  if (::mkdir(door.folder.c_str(), 0700) != 0 && errno != EEXIST) return last_error();

  // The folder will hold the access token. Opened without following a link,
  // so a link planted in its place cannot send the token elsewhere; the mode
  // is then set on this very descriptor.
  const auto fd = open_private_dir(door.folder);
  if (!fd) return std::unexpected(fd.error());
  if (retry_on_interrupt([&] { return ::fchmod(fd->get(), 0700); }) != 0) return last_error();
  return {};
}

std::expected<os::UniqueFd, os::OsError> bind_listener(const Rendezvous& door) {
  const std::string& path = door.address;
  if (path.find('\0') != std::string::npos) return std::unexpected(os::OsError{EINVAL});
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() > kMaxSocketPathLen || path.size() >= sizeof(address.sun_path)) {
    return std::unexpected(os::OsError{ENAMETOOLONG});
  }
  std::memcpy(address.sun_path, path.data(), path.size());

  os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return last_error();
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    return last_error();
  }
  // The kernel caps the backlog at its own limit, so asking for the most an
  // int holds gets the largest the system allows.
  if (::listen(fd.get(), std::numeric_limits<int>::max()) != 0) return last_error();
  if (retry_on_interrupt([&] { return ::chmod(path.c_str(), 0600); }) != 0) return last_error();
  // Clients trust whatever answers at this path with the token: it must be
  // this socket, reachable by this user alone.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600) {
    return std::unexpected(os::OsError{EPERM});
  }
  return fd;
}

std::string door_json(const Rendezvous& door, std::uint32_t pid) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("address");
  w.string(door.address);
  w.key("token");
  w.string(door.token);
  w.key("node");
  w.string(door.node);
  w.key("pid");
  w.u64(pid);
  w.key("protocol");
  w.u64(wire::kProtocolVersion);
  w.end_object();
  return out;
}

std::expected<void, os::OsError> write_door(const Rendezvous& door) {
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const std::string text = door_json(door, pid);
  const std::filesystem::path target = door.folder / kDoorName;
  const std::filesystem::path temporary =
      door.folder / (std::string(kDoorName) + "." + std::to_string(pid));
  ::unlink(temporary.c_str());
  {
    // Created private: a descriptor opened while the file was wider would
    // keep reading the token after the mode is set.
    const os::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return last_error();
    if (retry_on_interrupt([&] { return ::fchmod(fd.get(), 0600); }) != 0) return last_error();
    if (auto written = os::write_all(fd.get(), text); !written) return written;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return last_error();
  return {};
}

void remove_door(const Rendezvous& door) noexcept {
  // Only inside the private folder this run would have used: a link planted
  // in its place, or a folder of another owner, is left alone, so a refused
  // start cannot delete files elsewhere.
  const auto folder = open_private_dir(door.folder);
  if (!folder) return;
  ::unlinkat(folder->get(), std::string(kDoorName).c_str(), 0);
  if (door.address == (door.folder / kSocketName).native()) {
    ::unlinkat(folder->get(), std::string(kSocketName).c_str(), 0);
  } else {
    ::unlink(door.address.c_str());
  }
}

}  // namespace kova::daemon
