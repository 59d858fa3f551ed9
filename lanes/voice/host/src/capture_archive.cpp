/*
 * Records one consented meeting session into a journal, from start through append to seal. Consent
 * is read from the store at the start and again for each line, so withdrawing it stops the
 * recording at the next append. The journal mutation lock is tried for starting and sealing but is
 * not held while lines are added.
 */
#include "kova/voice/host/capture_archive.h"

#include <string>
#include <utility>

#include "kova/contracts/wall_clock.h"
#include "kova/os/data_dir.h"
#include "kova/store/sqlite_store.h"

namespace kova::voice::host::capture_archive {
namespace {

namespace c = kova::contracts;
namespace mj = kova::voice::host::meeting_journal;

ArchiveFailure own(ArchiveError kind) noexcept {
  return {kind, std::nullopt};
}

// A store that cannot answer gives Unavailable, while an answer of no gives Refused, so callers
// can tell a failed look-up from missing consent.
std::expected<void, ArchiveFailure> consent_granted(const store::SqliteStore& store,
                                                    const c::Uuid& session) {
  auto granted = store.session_has_granted_consent(c::MeetingSessionId(session));
  if (!granted) return std::unexpected(own(ArchiveError::Unavailable));
  if (!*granted) return std::unexpected(own(ArchiveError::Refused));
  return {};
}

}  // namespace

// A version 5 identifier is computed from its inputs, so the same session gives the same value on
// each call. start relies on this to find notes begun earlier; with another name string it would
// no longer find them.
c::Uuid notes_id(const c::Uuid& session) noexcept {
  return c::Uuid::new_v5(session, "meeting-notes-finish-v2");
}

c::Uuid retry_id(const c::Uuid& session, int retry) noexcept {
  // Retry 2 hashes "meeting-notes-finish-v2-retry-2", so each retry number has its own repeatable
  // identifier, distinct from notes_id.
  std::string name = "meeting-notes-finish-v2-retry-";
  name += std::to_string(retry);
  return c::Uuid::new_v5(session, name);
}

std::expected<CaptureArchive, ArchiveFailure> CaptureArchive::start(const store::SqliteStore& store,
                                                                    const c::Uuid& session) {
  const auto held = mj::mutation::try_lock();
  if (!held.owns_lock()) return std::unexpected(own(ArchiveError::Busy));
  if (session.is_nil()) return std::unexpected(own(ArchiveError::Refused));
  if (auto granted = consent_granted(store, session); !granted) {
    return std::unexpected(granted.error());
  }
  // A session whose notes were begun, whatever became of them, is not
  // recorded again.
  store::SqliteStore handle = store;
  auto begun = handle.lookup(engine::OperationLookup{engine::ByIntent{notes_id(session)}});
  // The one failure here that carries the store's own error along with the kind.
  if (!begun) return std::unexpected(ArchiveFailure{ArchiveError::Unavailable, begun.error()});
  if (begun->has_value()) return std::unexpected(own(ArchiveError::Refused));
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir) return std::unexpected(own(ArchiveError::Unavailable));
  auto journal = mj::mutation::begin_journal(*data_dir, session);
  if (!journal) return std::unexpected(own(ArchiveError::Unavailable));
  return CaptureArchive(*std::move(journal));
}

std::expected<void, ArchiveFailure> CaptureArchive::append(const store::SqliteStore& store,
                                                           std::string_view text, c::Timestamp at) {
  // journal_.id is the session identifier that start passed to begin_journal, so this asks about
  // the session being recorded.
  if (auto granted = consent_granted(store, journal_.id); !granted) return granted;
  if (!mj::mutation::append_line(journal_, mj::mutation::transcript_line(at, text))) {
    return std::unexpected(own(ArchiveError::Unavailable));
  }
  return {};
}

std::expected<void, ArchiveFailure> CaptureArchive::append(const store::SqliteStore& store,
                                                           std::string_view text) {
  return append(store, text, c::wall_clock_now());
}

std::expected<void, ArchiveFailure> CaptureArchive::seal() && {
  // Taken out before the lock is tried, so the archive gives up its journal whatever the answer.
  // After Busy the handles are closed and the files remain unsealed, with their marker.
  mj::OpenJournal journal = std::move(journal_);
  const auto held = mj::mutation::try_lock();
  if (!held.owns_lock()) return std::unexpected(own(ArchiveError::Busy));
  if (!mj::mutation::seal_journal(std::move(journal))) {
    return std::unexpected(own(ArchiveError::Unavailable));
  }
  return {};
}

}  // namespace kova::voice::host::capture_archive
