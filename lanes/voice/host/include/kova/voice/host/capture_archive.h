// The journal of one meeting being recorded with the consent of everyone
// in it: opened when the recording starts, one line per recognised
// utterance, sealed when the recording ends. Consent is read from the store
// before the journal opens and before every line.
//
//   auto archive = CaptureArchive::start(store, session);  // holds MUTATION while it runs
//   if (!archive->append(store, "Решили запускать в мае.")) stop_recording();
//   auto sealed = std::move(*archive).seal();               // busy while MUTATION is held
//
// The notes of a sealed journal are written later by the node
// (`node_host::capture_archive::finish_notes`), under the notes identifier
// below; a session whose notes were begun is never recorded again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/voice/host/meeting_journal.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::voice::host::capture_archive {

// 0 refused (no consent, invalid input, notes already begun), 1 busy (the
// journal lock is held), 2 unavailable (the store or the journal cannot be
// read or written).
enum class ArchiveError : std::uint8_t { Refused = 0, Busy = 1, Unavailable = 2 };

// A failure of the archive: its class, and when the note lookup failed, the
// lookup's own failure, passed on (its class is then Unavailable).
struct ArchiveFailure {
  ArchiveError kind = ArchiveError::Unavailable;
  std::optional<engine::JournalFailure> lookup;

  friend bool operator==(const ArchiveFailure&, const ArchiveFailure&) = default;
  // Only a failure of the archive's own is just its class.
  friend bool operator==(const ArchiveFailure& failure, ArchiveError kind) noexcept {
    return !failure.lookup && failure.kind == kind;
  }
};

// The intent under which a session's notes are created: uuid5(session,
// "meeting-notes-finish-v2"); retry n (1 to 3) adds "-retry-" and n.
[[nodiscard]] contracts::Uuid notes_id(const contracts::Uuid& session) noexcept;
[[nodiscard]] contracts::Uuid retry_id(const contracts::Uuid& session, int retry) noexcept;

class CaptureArchive {
 public:
  // Opens the session's journal in the data folder (the folder
  // os::desktop_data_dir names): the lock free, the session's consent
  // granted, no operation under its notes identifier (a failed lookup is
  // passed on), and a new journal (Unavailable without a data folder or on
  // any journal failure).
  [[nodiscard]] static std::expected<CaptureArchive, ArchiveFailure> start(
      const store::SqliteStore& store, const contracts::Uuid& session);

  // One utterance said at `at`, after the consent check (without the lock);
  // Unavailable when the journal refuses or fails it.
  [[nodiscard]] std::expected<void, ArchiveFailure> append(const store::SqliteStore& store,
                                                           std::string_view text,
                                                           contracts::Timestamp at);
  [[nodiscard]] std::expected<void, ArchiveFailure> append(const store::SqliteStore& store,
                                                           std::string_view text);

  // Seals the journal. Busy while the lock is held: the journal stays open
  // for recovery. The handles close in every case.
  [[nodiscard]] std::expected<void, ArchiveFailure> seal() &&;

  [[nodiscard]] const contracts::Uuid& session() const noexcept { return journal_.id; }
  [[nodiscard]] std::uint64_t lines() const noexcept { return journal_.lines; }

 private:
  explicit CaptureArchive(meeting_journal::OpenJournal journal) noexcept
      : journal_(std::move(journal)) {}

  meeting_journal::OpenJournal journal_;
};

}  // namespace kova::voice::host::capture_archive
