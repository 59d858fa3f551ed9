// The take-over records of an update: the marker "update/takeover.json"
// that tells the new version an update started it, and the note
// "rollback-note.json" that tells a version a newer one failed.
//
//   if (!update::record_pending(data_dir, "0.2.4", "0.3.0")) undo();
//   ... in the new process, before the store opens:
//   if (auto marker = update::pending_marker_for(data_dir, "0.3.0")) {
//     marker->migrations_ran = true;
//     if (!update::write_marker(data_dir, *marker)) fail_start();
//   }
//
// Reads treat a missing, oversized (over 2048 bytes), unparsable or
// wrong-schema file as absent. Writes replace the file through
// "takeover.tmp", synced, folder included. Deletions ignore every error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/settings.h"
#include "kova/update/swap.h"

namespace kova::update {

using contracts::settings::TakeoverState;

inline constexpr std::size_t kMarkerLimit = 2048;

struct TakeoverMarker {
  std::uint8_t schema_version = 1;
  TakeoverState state = TakeoverState::Pending;
  std::string from_version;
  std::string to_version;
  std::uint32_t attempts = 0;
  bool migrations_ran = false;
  friend bool operator==(const TakeoverMarker&, const TakeoverMarker&) = default;
};

// "update/takeover.json" and "rollback-note.json" of a data folder.
[[nodiscard]] std::filesystem::path marker_path(const std::filesystem::path& data_dir);
[[nodiscard]] std::filesystem::path rollback_note_path(const std::filesystem::path& folder);

// The marker's compact text, fields in their order.
[[nodiscard]] std::string marker_text(const TakeoverMarker& marker);

// Writes {1, "pending", from, to, 0, false}.
[[nodiscard]] bool record_pending(const std::filesystem::path& data_dir, std::string_view from,
                                  std::string_view to);
[[nodiscard]] std::optional<TakeoverMarker> read_marker(const std::filesystem::path& data_dir);
// The marker only when it is "pending" for exactly `version`.
[[nodiscard]] std::optional<TakeoverMarker> pending_marker_for(
    const std::filesystem::path& data_dir, std::string_view version);
[[nodiscard]] bool write_marker(const std::filesystem::path& data_dir,
                                const TakeoverMarker& marker);
namespace marker_file {
// Deletes "update/takeover.json", a missing file included.
void clear(const std::filesystem::path& data_dir) noexcept;
}  // namespace marker_file

// The failed version of a schema-1 note in `folder`.
[[nodiscard]] std::optional<std::string> read_rollback_note(const std::filesystem::path& folder);
void clear_rollback_note(const std::filesystem::path& folder) noexcept;

// Replaces `target` through the file of the same name with the extension
// "tmp": parents created, written, synced, renamed, folder synced. A
// temporary file left by a failed write stays.
[[nodiscard]] bool write_file_atomically(const std::filesystem::path& target,
                                         std::string_view bytes);

// How a failed take-over treats the marker after undoing the swap: before
// the new program was started it goes only with a complete undo, so that a
// half-undone install stays recorded; afterwards it always goes.
enum class MarkerOnUndo { KeepWhenHalfUndone, Clear };

// Runs `undo` in order, stopping at the first failed rename, and deletes the
// marker as `rule` says. True when every rename went back.
[[nodiscard]] bool undo_swap(const std::filesystem::path& data_dir, const std::vector<Rename>& undo,
                             MarkerOnUndo rule);

// A started child; `exit_status` holds the wait status once its exit is
// collected.
struct StartedChild {
  pid_t pid = -1;
  std::optional<int> exit_status;
};

// True when the child ended within `limit` (polled every 50 ms on the
// monotonic clock) or had ended before; its exit status is recorded then.
// False when it still runs at the deadline or the query fails.
[[nodiscard]] bool wait_for_early_death(StartedChild& child, std::chrono::milliseconds limit);

// The start-up step of a daemon run by an update: a pending marker for
// `version` gets migrationsRan and is written back. False only when such a
// marker could not be written (the start fails then).
[[nodiscard]] bool confirm_readiness_for(const std::filesystem::path& data_dir,
                                         std::string_view version);

}  // namespace kova::update
