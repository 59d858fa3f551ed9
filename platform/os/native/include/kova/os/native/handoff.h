// The adapter that performs native requests on this Linux desktop:
//
//   links, files      xdg-open with the text as its one argument
//   applications      the desktop entry of that name, started with
//                     "gio launch"; quit with SIGTERM to its processes,
//                     then up to 3 s of looking every 150 ms
//   volume            pactl on the default sink (at most 100 %)
//   media keys        MPRIS PlayPause, Next, Previous of the first player
//                     on the session bus; "stop" is never sent
//   lock, sleep       logind on the system bus: the caller's session Lock,
//                     the manager's Suspend(false)
//   settings          apply_setting_confirmed
//   focus, typing     the desktop readers; capture through X11
//   page requests     the owned browser; calendar requests the calendar
//                     store (failed when there is no calendar service at
//                     all, as on this platform); file moves organize_file
//   terminals, agents the process's terminal and agent run registries;
//   worktrees         git (a verification in a detached copy of the
//                     candidate, under the worktree's lease)
//
// Element actions act through the desktop readers. No request is refused
// as unsupported. Every program goes through the tool table.
#pragma once

#include <expected>

#include "kova/os/native/executor.h"

namespace kova::os::native {

class SystemNativeHandoff final : public NativeAdapter {
 public:
  [[nodiscard]] std::expected<NativeOutcome, Unsupported> execute(
      const NativeRequest& request) override;
};

inline constexpr std::chrono::milliseconds kQuitWait{3000};
inline constexpr std::chrono::milliseconds kQuitPoll{150};

}  // namespace kova::os::native
