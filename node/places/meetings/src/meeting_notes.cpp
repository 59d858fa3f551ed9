/*
 * Turns the sealed transcript of one recorded meeting into a stored note whose text a model
 * writes. finish_notes makes its cheap checks first, looks up what earlier calls left under four
 * intents tied to the session, runs the model, stores the note and then discards the journal
 * files. The journal lock is held while earlier operations and the transcript are read, and again
 * while the note is stored, but not while the model runs. That gap is why both the consent and the
 * held operation are looked up a second time.
 */
#include "kova/place_meetings/meeting_notes.h"

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/unicode.h"
#include "kova/os/data_dir.h"
#include "kova/voice/host/capture_archive.h"
#include "kova/voice/host/meeting_journal.h"

namespace kova::place_meetings::capture_archive {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
namespace mj = kova::voice::host::meeting_journal;
using brain::DesktopError;
using brain::NodeFailure;
using node_host::DesktopFailure;
namespace knowledge_memory = node_host::knowledge_memory;
namespace projection_limit = node_host::projection_limit;

std::unexpected<NodeFailure> refused() {
  return std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput));
}
std::unexpected<NodeFailure> busy() {
  return std::unexpected(NodeFailure::desktop(DesktopError::OperationInProgress));
}
std::unexpected<NodeFailure> unavailable() {
  return std::unexpected(NodeFailure::desktop(DesktopError::StorageUnavailable));
}
std::unexpected<NodeFailure> passed_on(DesktopFailure failure) {
  return std::unexpected(NodeFailure::desktop(failure.kind));
}

// A failed read and a missing grant give different answers: unavailable for the first, refused for
// the second. finish_notes asks both before and after the model run.
std::expected<void, NodeFailure> consent_granted(const store::SqliteStore& store,
                                                 const c::Uuid& session) {
  auto granted = store.session_has_granted_consent(c::MeetingSessionId(session));
  if (!granted) return unavailable();
  if (!*granted) return refused();
  return {};
}

// The session's journal files go once its notes are stored; what cannot be
// removed stays for the user to discard.
void discard_journal(int folder, const c::Uuid& session) {
  (void)mj::finished::discard(folder, session);
}

// The operation the note lane already holds for `intent`, if any, with the
// session's journal files discarded when it succeeded.
std::optional<std::expected<knowledge_memory::KnowledgeReply, NodeFailure>> held_operation(
    const store::SqliteStore& store, int folder, const c::Uuid& session, const c::Uuid& intent) {
  auto existing = projection_limit::existing_note_result(store, intent);
  if (!existing) return passed_on(existing.error());
  if (!existing->has_value()) return std::nullopt;
  knowledge_memory::KnowledgeReply& reply = **existing;
  // The discard is tried again here, so files left behind by an earlier call that did store the
  // note get another chance to go.
  if (reply.succeeded()) discard_journal(folder, session);
  return std::move(reply);
}

// What the note lane already holds for `intent`: keep it (none), or the
// answer of this call.
struct Earlier {
  std::optional<std::expected<knowledge_memory::KnowledgeReply, NodeFailure>> answer;
  bool failed = false;  // a failed operation: move on to the next intent
};

Earlier look_up(const store::SqliteStore& store, int folder, const c::Uuid& session,
                const c::Uuid& intent) {
  auto held = held_operation(store, folder, session, intent);
  // Just a Failed outcome sends the caller on to the next intent. A lookup error, a success and an
  // operation that has not ended all come back as the answer.
  if (held && *held && (**held).outcome == c::ReceiptOutcome::Failed) return {std::nullopt, true};
  return {std::move(held), false};
}

}  // namespace

std::string meeting_notes_text(bool partial, std::string_view notes, const c::Uuid& session,
                               std::string_view transcript_digest) {
  std::string body;
  if (partial) {
    body += kPartialWarning;
    body += '\n';
  }
  body += "Итоги (предложения модели по транскрипту):\n";
  body += notes;
  body += "\n\nСессия: ";
  body += session.to_string();
  body += ". SHA-256 транскрипта: ";
  body += transcript_digest;
  body += ". Полный транскрипт в заметке не сохраняется.";
  return body;
}

std::expected<knowledge_memory::KnowledgeReply, NodeFailure> finish_notes(
    const store::SqliteStore& store, const NotesModel& notes, const c::Uuid& session,
    std::string_view meeting_title) {
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir) return unavailable();
  auto folder = mj::mutation::directory(*data_dir);
  if (!folder) return unavailable();
  // Session and title are settled before the lock is taken and the model is run, so an unusable
  // title costs neither.
  if (session.is_nil() || base::unicode::is_blank(meeting_title)) return refused();
  std::string title_text(kTitlePrefix);
  title_text += base::unicode::trim(meeting_title);
  auto title = km::NoteTitle::try_new(std::move(title_text));
  if (!title) return refused();

  std::unique_lock held = mj::mutation::try_lock();
  // This tries the lock instead of waiting, so a caller hears busy at once. The early returns
  // below release it through the destructor of held.
  if (!held.owns_lock()) return busy();
  if (auto granted = consent_granted(store, session); !granted)
    return std::unexpected(granted.error());

  // The first intent without a failed note operation; an operation that
  // succeeded or has not ended answers the call.
  const std::array<c::Uuid, 4> intents{voice::host::capture_archive::notes_id(session),
                                       voice::host::capture_archive::retry_id(session, 1),
                                       voice::host::capture_archive::retry_id(session, 2),
                                       voice::host::capture_archive::retry_id(session, 3)};
  std::optional<c::Uuid> chosen;
  // For example, if the first intent and retry 1 both hold failed operations and retry 2 holds
  // nothing, retry 2 is chosen. If retry 2 were still pending, its reply would be returned
  // instead. Once all four have failed, chosen stays empty and the call is refused.
  for (const c::Uuid& intent : intents) {
    Earlier earlier = look_up(store, folder->get(), session, intent);
    if (earlier.answer) return *std::move(earlier.answer);
    if (!earlier.failed) {
      chosen = intent;
      break;
    }
  }
  if (!chosen) return refused();

  auto transcript = mj::finished::read_sealed_transcript(folder->get(), session);
  if (!transcript) return unavailable();
  if (base::unicode::is_blank(transcript->text)) return refused();
  held.unlock();

  // The model runs without the journal lock.
  auto written = notes(transcript->text);
  if (!written) return std::unexpected(written.error());
  // Consent may have been withdrawn while the model was running, so the earlier answer is not
  // reused; without a grant now, the written notes are dropped.
  if (auto granted = consent_granted(store, session); !granted)
    return std::unexpected(granted.error());
  // The digest covers the same text the model was given, so the note can be matched to its
  // transcript without containing it.
  auto body = km::MemoryText::try_new(meeting_notes_text(
      transcript->partial, *written, session, base::hex_encode(base::sha256(transcript->text))));
  if (!body) return refused();

  // An operation made meanwhile under the chosen intent answers the call,
  // whatever its outcome.
  const std::unique_lock again(mj::mutation::MUTATION());
  if (auto meanwhile = held_operation(store, folder->get(), session, *chosen))
    return *std::move(meanwhile);
  auto created =
      projection_limit::create_note_internal(store, *chosen, *std::move(title), *std::move(body));
  if (!created) return passed_on(created.error());
  // An operation that did not succeed keeps the journal, because a later call under the next
  // intent has to read the transcript again.
  if (created->succeeded()) discard_journal(folder->get(), session);
  return *std::move(created);
}

}  // namespace kova::place_meetings::capture_archive
