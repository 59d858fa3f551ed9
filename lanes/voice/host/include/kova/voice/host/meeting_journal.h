// The meeting journals: every agreed line of a meeting being captured goes
// to disk at once, flushed to stable storage, so a crash loses at most the
// line being written.
//
// On disk, in "meeting-transcripts" of the data folder (a real folder, never
// a link), three files per journal, named by its identifier in canonical
// lower-case text:
//   <id>.open    empty marker: the journal is not sealed yet
//   <id>.jsonl   one line per utterance: {"at":"<UTC, +00:00>","text":"…"}\n
//   <id>.sealed  {"digest":"<SHA-256 of the .jsonl, lower hex>","partial":false}
// Every file is created exclusively (O_EXCL) and opened without following
// links; anything but a regular file is refused.
//
// Limits: 2000 lines and 262,144 bytes a journal, 256 bytes a seal, 128
// entries in the folder, 32 journals when a new one begins, and a journal
// last written more than 7 days ago is no longer read ("expired").
//
//   auto open = mutation::begin_journal(data_dir, session_id);   // holding the lock
//   TRY(mutation::append_line(*open, mutation::transcript_line(now, "Привет")));
//   TRY(mutation::seal_journal(std::move(*open)));
//   auto read = finished::read_sealed_transcript(folder.get(), session_id);
//
// Every check that fails is JournalError::invalid() ("meeting.journal.invalid");
// file-system errors pass through with their errno. Nothing here rewrites a
// journal's lines: a damaged journal stays as it is until it is recovered as
// partial or discarded.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/os/file.h"

namespace kova::voice::host::meeting_journal {

inline constexpr std::string_view kFolderName = "meeting-transcripts";
inline constexpr std::string_view kInvalidText = "meeting.journal.invalid";
inline constexpr std::size_t kMaxLines = 2000;
inline constexpr std::size_t kMaxJournalBytes = 262144;
inline constexpr std::size_t kMaxSealBytes = 256;
inline constexpr std::size_t kMaxFolderEntries = 128;
inline constexpr std::size_t kMaxJournals = 32;
inline constexpr std::chrono::seconds kMaxAge{604800};

using Clock = std::chrono::system_clock;

struct JournalError {
  enum class Kind : std::uint8_t { Io, Invalid };
  Kind kind = Kind::Invalid;
  int os_code = 0;  // errno of an Io error

  [[nodiscard]] static JournalError invalid() noexcept { return {Kind::Invalid, 0}; }
  [[nodiscard]] static JournalError io(int code) noexcept { return {Kind::Io, code}; }
  // "meeting.journal.invalid", or the system's text of the errno.
  [[nodiscard]] std::string message() const;
  friend bool operator==(const JournalError&, const JournalError&) = default;
};

template <class T>
using JournalResult = std::expected<T, JournalError>;

// A journal being written: owned by the one capture that writes it.
struct OpenJournal {
  contracts::Uuid id;
  std::uint64_t lines = 0;
  os::UniqueFd folder;
  os::UniqueFd file;
};

// One row of the listing.
enum class JournalState : std::uint8_t { Sealed, Interrupted, Expired };
struct JournalEntry {
  std::string id;  // canonical lower-case text
  JournalState state = JournalState::Interrupted;
  bool partial = false;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};
// "sealed", "interrupted" or "expired".
[[nodiscard]] std::string_view state_text(JournalState state) noexcept;

// What reading a journal back gives: the texts of its lines joined with
// line feeds, and whether it was sealed as partial.
struct Transcript {
  std::string text;
  bool partial = false;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

namespace mutation {

// The one process-wide lock that orders creating, sealing, recovering,
// discarding and listing journals and storing a meeting's notes. Everybody
// takes it with try_lock and answers busy at once when it is held.
[[nodiscard]] std::mutex& MUTATION() noexcept;
// MUTATION if it is free now; an unowned lock when it is held.
[[nodiscard]] std::unique_lock<std::mutex> try_lock() noexcept;

// The journal folder of `data_dir`, created (0777 less the umask) when
// missing, opened as a directory without following links.
[[nodiscard]] JournalResult<os::UniqueFd> directory(const std::filesystem::path& data_dir);

// Begins the journal `id`: fewer than 32 journals in the folder's listing
// (which reads every journal and completes their pending seals, as
// finished::scan_directory does), none of its three files present; makes
// the marker (flushed) and the empty journal file. REQUIRES: the caller
// holds the lock.
[[nodiscard]] JournalResult<OpenJournal> begin_journal(const std::filesystem::path& data_dir,
                                                       const contracts::Uuid& id);

// Writes one formatted line (ending in a line feed) and flushes the file
// to stable storage (fsync) before it returns. Invalid at the 2001st line or
// when the file would pass 262,144 bytes; the file is then unchanged.
[[nodiscard]] JournalResult<void> append_line(OpenJournal& journal, std::string_view bytes);

// Checks that the journal reads back whole (at least one line, the same
// bytes through the handle and by name) and seals it (partial false).
// Both handles are closed whatever the outcome. REQUIRES: the lock is held.
[[nodiscard]] JournalResult<void> seal_journal(OpenJournal journal,
                                               Clock::time_point now = Clock::now());

// Writes the seal of `bytes` (created exclusively, flushed) and removes the
// marker.
[[nodiscard]] JournalResult<void> write_seal(int folder, const contracts::Uuid& id,
                                             std::string_view bytes, bool partial);

// The journal line of `text` said at `at`: {"at":…,"text":…} and a line
// feed; the time in UTC with "+00:00" and 0, 3, 6 or 9 fraction digits.
[[nodiscard]] std::string transcript_line(contracts::Timestamp at, std::string_view text);

}  // namespace mutation

namespace finished {

// The transcript of journal bytes: every line a segment with a valid time
// and a non-blank text, at most 2000 lines, a final line feed; empty bytes
// give an empty transcript.
[[nodiscard]] JournalResult<std::string> parse_transcript(std::string_view bytes);

// The journal file's bytes by name: a regular file, modified at most 7 days
// before `now` (not after it), at most 262,144 bytes.
[[nodiscard]] JournalResult<std::string> read_journal_bytes(int folder, const contracts::Uuid& id,
                                                            Clock::time_point now = Clock::now());

// Removes a marker left beside a seal that matches the journal; anything
// else is left for recovery.
[[nodiscard]] JournalResult<void> complete_pending_seal(int folder, const contracts::Uuid& id,
                                                        Clock::time_point now = Clock::now());

// The transcript of a sealed journal whose seal matches its bytes; a
// partial seal drops an unterminated last line.
[[nodiscard]] JournalResult<Transcript> read_sealed_transcript(
    int folder, const contracts::Uuid& id, Clock::time_point now = Clock::now());

// Each journal of the folder once, in ascending order of its identifier.
// Invalid at the 129th entry, for a name that is not UTF-8, and for a
// journal file name whose stem is not a canonical non-nil identifier;
// other names are ignored (but counted).
[[nodiscard]] JournalResult<std::vector<JournalEntry>> scan_directory(
    int folder, Clock::time_point now = Clock::now());

// Seals an interrupted journal as partial over all its bytes, once its
// complete lines read as a non-empty transcript. A journal already sealed
// is invalid.
[[nodiscard]] JournalResult<void> recover_partial(int folder, const contracts::Uuid& id,
                                                  Clock::time_point now = Clock::now());

// Removes the seal, the journal and the marker; a missing one is fine.
[[nodiscard]] JournalResult<void> discard(int folder, const contracts::Uuid& id);

// What the node's journal requests answer in place of a journal error.
enum class HostFailure : std::uint8_t { Refused = 0, Busy = 1, Unavailable = 2 };

// The listing of the data folder's journals (the folder os::desktop_data_dir
// names), under the lock (busy when it is held); no data folder, or any
// failure of the journal folder or the listing, is unavailable.
[[nodiscard]] std::expected<std::vector<JournalEntry>, HostFailure> read_journals();

// Recovers (discard false) or discards one journal of the data folder at
// the user's word: refused unless confirmed and `id` is not nil, busy while
// the lock is held, unavailable without a data folder or on any journal
// failure.
[[nodiscard]] std::expected<void, HostFailure> manage(const contracts::Uuid& id, bool discard,
                                                      bool confirmed);

}  // namespace finished

}  // namespace kova::voice::host::meeting_journal
