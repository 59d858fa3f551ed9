/*
 * Keeps the on-disk record of an update in progress and watches the child started for it.
 * record_pending writes a marker in the Pending state under the data folder; pending_marker_for
 * finds it again by target version, and confirm_readiness_for notes in it that migrations ran.
 * undo_swap reverses the renames and decides whether the marker goes too. Marker writes pass
 * through write_file_atomically, so a reader meets the old text or the new one, not a part. The
 * rollback note is a separate file, only read and removed here.
 */
#include "kova/update/takeover.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "kova/contracts/json/settings.h"
#include "kova/os/file.h"
#include "update_forms.h"

namespace kova::update {
namespace {

std::optional<std::string> read_small(const std::filesystem::path& path, std::size_t limit) {
  auto text = os::read_file_limited(path, limit);
  if (!text) return std::nullopt;
  return *std::move(text);
}

// The monotonic clock keeps a change of the wall clock from stretching or cutting a wait.
std::chrono::nanoseconds monotonic_now() noexcept {
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::filesystem::path marker_path(const std::filesystem::path& data_dir) {
  return data_dir / "update" / "takeover.json";
}

std::filesystem::path rollback_note_path(const std::filesystem::path& folder) {
  return folder / "rollback-note.json";
}

std::string marker_text(const TakeoverMarker& marker) {
  return json::to_json(marker);
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return false;
  std::filesystem::path temporary = target;
  // The temporary file lies in the target's own folder, as rename cannot cross file systems:
  // "takeover.json" is written as "takeover.tmp". Targets that differ only in extension would
  // share it.
  temporary.replace_extension("tmp");
  os::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return false;
  // The bytes must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!os::write_all(fd.get(), bytes) || !os::sync_file(fd.get())) return false;
  fd.reset();
  if (::rename(temporary.c_str(), target.c_str()) != 0) return false;
  (void)os::sync_folder(target.parent_path());
  return true;
}

bool record_pending(const std::filesystem::path& data_dir, std::string_view from,
                    std::string_view to) {
  return write_marker(data_dir, TakeoverMarker{.schema_version = 1,
                                               .state = TakeoverState::Pending,
                                               .from_version = std::string(from),
                                               .to_version = std::string(to),
                                               .attempts = 0,
                                               .migrations_ran = false});
}

// A file that is absent, too long, not valid JSON or of another schema gives the same empty
// result, so callers cannot tell these apart.
std::optional<TakeoverMarker> read_marker(const std::filesystem::path& data_dir) {
  const auto text = read_small(marker_path(data_dir), kMarkerLimit);
  if (!text) return std::nullopt;
  auto marker = json::from_text<TakeoverMarker>(*text);
  if (!marker || marker->schema_version != 1) return std::nullopt;
  return *std::move(marker);
}

std::optional<TakeoverMarker> pending_marker_for(const std::filesystem::path& data_dir,
                                                 std::string_view version) {
  auto marker = read_marker(data_dir);
  // Versions are compared as text, so the caller must pass the same spelling that record_pending
  // stored.
  if (!marker || marker->state != TakeoverState::Pending || marker->to_version != version) {
    return std::nullopt;
  }
  return marker;
}

bool write_marker(const std::filesystem::path& data_dir, const TakeoverMarker& marker) {
  std::string text;
  text.reserve(128);
  text = marker_text(marker);
  return write_file_atomically(marker_path(data_dir), text);
}

void marker_file::clear(const std::filesystem::path& data_dir) noexcept {
  (void)::unlink(marker_path(data_dir).c_str());
}

// Expects the steps already inverted and in reverse order, as undo_plan returns them.
bool undo_swap(const std::filesystem::path& data_dir, const std::vector<Rename>& undo,
               MarkerOnUndo rule) {
  const bool undone = run_renames(undo);
  // After a failed undo the marker survives unless the rule is Clear; after a full undo it is
  // removed under either rule.
  if (undone || rule == MarkerOnUndo::Clear) marker_file::clear(data_dir);
  return undone;
}

std::optional<std::string> read_rollback_note(const std::filesystem::path& folder) {
  // The note is small; a longer file is not one.
  const auto text = read_small(rollback_note_path(folder), 65536);
  if (!text) return std::nullopt;
  auto note = json::from_text<forms::RollbackNote>(*text);
  if (!note || note->schema_version != 1) return std::nullopt;
  return std::move(note->failed_version);
}

void clear_rollback_note(const std::filesystem::path& folder) noexcept {
  (void)::unlink(rollback_note_path(folder).c_str());
}

// Polls about every 50 ms and returns true once the child has ended. False covers both a child
// still running at the limit and a failed waitpid. With a limit of 120 ms it looks near 0, 50 and
// 100 ms and gives up near 150.
bool wait_for_early_death(StartedChild& child, std::chrono::milliseconds limit) {
  const auto deadline = monotonic_now() + limit;
  for (;;) {
    if (monotonic_now() >= deadline) return false;
    // A child can be reaped only once, so a status stored earlier answers here instead of a second
    // waitpid.
    if (child.exit_status) return true;
    int status = 0;
    const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      child.exit_status = status;
      return true;
    }
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    timespec pause{0, 50'000'000};
    // When a signal interrupts the sleep, nanosleep puts the remaining time in pause, so the loop
    // sleeps only the rest.
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
}

// With no pending marker for this version there is nothing to record, and that counts as success;
// false means the write failed. The state stays Pending and the other fields keep their values.
bool confirm_readiness_for(const std::filesystem::path& data_dir, std::string_view version) {
  auto marker = pending_marker_for(data_dir, version);
  if (!marker) return true;
  marker->migrations_ran = true;
  return write_marker(data_dir, *marker);
}

}  // namespace kova::update
