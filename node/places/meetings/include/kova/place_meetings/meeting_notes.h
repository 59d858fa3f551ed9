// A recorded meeting's notes: the sealed journal's transcript is handed to
// the language model and its summary stored as a knowledge note titled
// "Встреча: " + the meeting's title. The transcript itself never enters
// the note; once the note is stored the journal is discarded.
//
//   auto done = capture_archive::finish_notes(store, notes, session, "Планёрка");
//
// The note is created once: under the session's notes intent
// (voice::host::capture_archive::notes_id), or, after a failed note operation,
// under the next of three retry intents. A second call finds the note and
// answers it without asking the model.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "kova/brain/node_failure.h"
#include "kova/contracts/ids.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_meetings::capture_archive {

inline constexpr std::string_view kTitlePrefix = "Встреча: ";
inline constexpr std::string_view kPartialWarning =
    "НЕПОЛНАЯ ЗАПИСЬ: восстановлен только сохранившийся фрагмент.";

// The model's meeting notes for a transcript (the brain lane's
// meeting_notes_for_composition).
using NotesModel =
    std::function<std::expected<std::string, brain::NodeFailure>(std::string_view transcript)>;

// The note's body: the warning line when partial, the heading, the notes,
// the session and the transcript's SHA-256, and that the transcript is not
// kept in the note.
[[nodiscard]] std::string meeting_notes_text(bool partial, std::string_view notes,
                                             const contracts::Uuid& session,
                                             std::string_view transcript_digest);

// Stores the notes of the session's sealed journal in the data folder (the
// folder os::desktop_data_dir names) and discards the journal once the note
// operation succeeded. Failures are desktop errors by class:
// "desktop.invalid_input" refused (no consent, a blank or too long title,
// nothing to summarise, three retries used up), "desktop.operation_in_progress"
// busy (the journal lock is held), "desktop.storage_unavailable" (no data
// folder, or the store or the journal cannot be read); the note lane's and
// the model's failures pass on unchanged.
[[nodiscard]] std::expected<node_host::knowledge_memory::KnowledgeReply, brain::NodeFailure>
finish_notes(const store::SqliteStore& store, const NotesModel& notes,
             const contracts::Uuid& session, std::string_view meeting_title);

}  // namespace kova::place_meetings::capture_archive
