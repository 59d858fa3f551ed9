#include "kova/node_host/host_runtime.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "kova/node_host/host_core.h"
#include "kova/node_host/store_writes.h"
#include "kova/node_models/models.h"
#include "kova/node_runtime/diag_log.h"

namespace kova::node_host::host_runtime {

std::expected<std::filesystem::path, os::DataDirError> desktop_data_dir() {
  return os::desktop_data_dir();
}

std::optional<std::filesystem::path> native_resource_root(const std::filesystem::path& executable) {
  return node_models::resource_root_of(executable);
}

namespace {

// One recovery pass over `store` with the host's effect ports.
std::expected<std::uint64_t, DesktopFailure> recover(store::SqliteStore& store,
                                                     SystemRuntime::Clock clock) {
  store::SqliteStore journal = store;  // a clone: the same connection
  NativeEffects native;
  if (auto folder = desktop_data_dir()) native.data_dir = std::move(*folder);
  HostEffects effects = HostEffects::assemble(journal, std::move(native));
  HostEngineRuntime runtime{clock};
  return effects.recover_interrupted(runtime);
}

// The counter line of a pass; it names no operation.
void log_unrecovered(const std::filesystem::path& data_dir, node_runtime::diag::RecoveryPass pass,
                     std::uint64_t unrecovered, bool complete) {
  node_runtime::diag::ryx_outcome::write(data_dir, node_runtime::diag::RecoveryUnrecovered{
                                                       .pass = pass,
                                                       .unrecovered = unrecovered,
                                                       .complete = complete,
                                                   });
}

}  // namespace

daemon::StartProblem data_folder_problem(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  using daemon::StartProblem;
  fs::path at = data_dir;
  std::error_code error;
  while (!fs::is_directory(at, error) && at.has_parent_path() && at != at.root_path()) {
    at = at.parent_path();
  }
  struct statvfs volume {};
  if (::statvfs(at.c_str(), &volume) == 0) {
    if ((volume.f_flag & ST_RDONLY) != 0) return StartProblem::ReadOnlyDataFolder;
    if (volume.f_bavail == 0) return StartProblem::DiskFull;
  }
  const auto refusal = [](int number) {
    if (number == EROFS || number == EACCES || number == EPERM) {
      return StartProblem::ReadOnlyDataFolder;
    }
    if (number == ENOSPC || number == EDQUOT || number == EFBIG) return StartProblem::DiskFull;
    return StartProblem::Other;
  };
  // A file without a name where the file system makes one; else a named
  // one, removed at once.
  std::string named;
  int fd = ::open(at.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    named = (at / ".kova-write-probe").string();
    fd = ::open(named.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd < 0) return refusal(errno);
  // As much as a store's first pages: a disk that takes the file's name may
  // have no room for its content.
  static const std::array<char, 65536> kZeros{};
  StartProblem problem = StartProblem::Other;
  std::size_t written = 0;
  while (written < kZeros.size()) {
    const ssize_t n = ::write(fd, kZeros.data() + written, kZeros.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      problem = refusal(n < 0 ? errno : ENOSPC);
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (written == kZeros.size() && ::fsync(fd) != 0) problem = refusal(errno);
  ::close(fd);
  if (!named.empty()) ::unlink(named.c_str());
  if (problem != StartProblem::Other || at != data_dir) return problem;
  // The folder takes writes; the files the node writes in it may not (a
  // backup put back with its modes lost, say).
  const std::string store(kStoreFileName);
  for (const std::string& name :
       {store, store + "-wal", store + "-shm", std::string(node_runtime::kInstanceLockFileName)}) {
    const fs::path file = data_dir / name;
    if (::access(file.c_str(), W_OK) != 0 && errno != ENOENT &&
        refusal(errno) == StartProblem::ReadOnlyDataFolder) {
      return StartProblem::ReadOnlyStore;
    }
  }
  return problem;
}

std::expected<OwnedRuntime, StartError> initialize_owned(node_runtime::InstanceOwner owner,
                                                         SystemRuntime::Clock clock) {
  // The store compares and writes effects through the process's registry:
  // register the domains' modules before the first handle exists.
  (void)host_core::services();

  auto admitted = store::admission::open((owner.data_dir() / kStoreFileName).string());
  if (!admitted) {
    { const node_runtime::InstanceOwner released = std::move(owner); }
    return std::unexpected(StartError{admitted.error()});
  }
  store_writes::watch(*admitted, owner.data_dir());

  const std::expected<std::uint64_t, DesktopFailure> recovered = recover(*admitted, clock);
  if (!recovered) {
    // Close the store (its last handle) before letting go of the folder.
    admitted = std::unexpected(store::AdmissionError::Unavailable);
    { const node_runtime::InstanceOwner released = std::move(owner); }
    return std::unexpected(StartError{recovered.error()});
  }
  if (*recovered > 0) {
    log_unrecovered(owner.data_dir(), node_runtime::diag::RecoveryPass::Start, *recovered, true);
  }
  return OwnedRuntime{std::move(*admitted),
                      std::make_shared<node_runtime::InstanceOwner>(std::move(owner)), *recovered};
}

void retry_recovery(OwnedRuntime& runtime, SystemRuntime::Clock clock) {
  if (runtime.unrecovered == 0) return;
  const std::expected<std::uint64_t, DesktopFailure> recovered = recover(runtime.store, clock);
  // A failed retry is no failure of the start: what it left is logged and
  // stays as it is.
  if (recovered) runtime.unrecovered = *recovered;
  log_unrecovered(runtime.owner->data_dir(), node_runtime::diag::RecoveryPass::Retry,
                  runtime.unrecovered, recovered.has_value());
}

}  // namespace kova::node_host::host_runtime
