// The owned session as the browser module's parts share it. Not for callers
// outside the module (tests aside).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kova/contracts/ids.h"

namespace kova::os::browser::internal {

using Instant = std::chrono::steady_clock::time_point;

// The module's monotonic clock: the steady clock plus the test offset.
[[nodiscard]] Instant monotonic_now() noexcept;
// Moves the module's clock ahead of the steady clock by `offset` (tests age
// stamps and deadlines with it; nothing else calls it).
void set_clock_offset(std::chrono::nanoseconds offset) noexcept;

struct SnapshotStamp {
  std::string document;
  Instant taken_at;
};

// The browser process: its id, and its wait status once reaped.
struct Child {
  pid_t pid = -1;
  std::optional<int> status;
};

struct OwnedSession {
  Instant deadline;
  std::mutex child_mutex;
  Child child;  // GUARDED_BY(child_mutex)
  // Held by a page operation for its whole run.
  std::mutex action_lock;
  std::mutex stamps_mutex;
  std::map<std::string, SnapshotStamp, std::less<>> stamps;  // GUARDED_BY(stamps_mutex)
  std::uint32_t browser_pid = 0;
  std::uint16_t cdp_port = 0;
  std::atomic<bool> revoked{false};

  // The revoked flag is clear and the deadline ahead.
  [[nodiscard]] bool live() const noexcept;
};

// The registered, live session of `id`.
[[nodiscard]] std::shared_ptr<OwnedSession> live_session(const contracts::Uuid& id);
// Whether `id` is in the revoked list.
[[nodiscard]] bool is_revoked(const contracts::Uuid& id);
// Whether the registry holds an entry (a session, live or ended, or a start
// in progress) for `id`.
[[nodiscard]] bool has_entry(const contracts::Uuid& id);

// The profile folder of `id`: "kova-browser-" and the id in the user's
// runtime folder (XDG_RUNTIME_DIR), else in the temporary folder.
[[nodiscard]] std::string profile_folder(const contracts::Uuid& id);

}  // namespace kova::os::browser::internal
