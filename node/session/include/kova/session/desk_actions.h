// The actions of the desk and communication screens (the operation history,
// one operation's status, its cancellation; the mail draft), kept with the
// offer and carried out by the node when the app acts on it.
//
//   SessionAction more = action::Desk{desk_action::ReadHistory{.before = cursor}};
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/mail/composer.h"
#include "kova/memory/presentation.h"
#include "kova/notes/presentation.h"

namespace kova::session {

namespace desk_action {

// Read one page of the operation history: from the start without a cursor,
// else the journal rows below `before`.
struct ReadHistory {
  std::optional<std::int64_t> before;
  friend bool operator==(const ReadHistory&, const ReadHistory&) = default;
};
// Read where one operation stands; its screen is the status screen.
struct ReadOperationStatus {
  contracts::OperationId operation;
  friend bool operator==(const ReadOperationStatus&, const ReadOperationStatus&) = default;
};
// Answer an operation's pending confirmation with cancel.
struct CancelOperation {
  contracts::ConfirmationId confirmation;
  contracts::OperationId operation;
  friend bool operator==(const CancelOperation&, const CancelOperation&) = default;
};

// Open the given letter as a new draft (a fresh id, no recipient person).
struct OpenDraft {
  mail::composer::Draft draft;
  friend bool operator==(const OpenDraft&, const OpenDraft&) = default;
};
// Check the session's draft.
struct CheckDraft {
  friend bool operator==(const CheckDraft&, const CheckDraft&) = default;
};
// Save the draft as a communication draft (never sent).
struct SaveDraft {
  mail::composer::Draft draft;
  friend bool operator==(const SaveDraft&, const SaveDraft&) = default;
};
// Answer whether the draft's recipient may be added as a person.
struct DecideRecipient {
  mail::composer::Draft draft;
  contracts::ConfirmationIntent decision;
  friend bool operator==(const DecideRecipient&, const DecideRecipient&) = default;
};
// Drop the draft and show the saved drafts.
struct CloseDraft {
  friend bool operator==(const CloseDraft&, const CloseDraft&) = default;
};

// Run the morning or the evening review of the day.
struct DayReview {
  bool evening = false;
  friend bool operator==(const DayReview&, const DayReview&) = default;
};

// Open the memory editor on the draft (a fresh field id).
struct OpenMemory {
  memory::presentation::Draft draft;
  friend bool operator==(const OpenMemory&, const OpenMemory&) = default;
};
// Check the memory editor's draft.
struct CheckMemory {
  friend bool operator==(const CheckMemory&, const CheckMemory&) = default;
};
// Save the checked memory: a remember or an update.
struct SaveMemory {
  contracts::knowledge_memory::Intent intent;
  friend bool operator==(const SaveMemory&, const SaveMemory&) = default;
};
// Leave the editor for the memory list.
struct BackFromMemory {
  friend bool operator==(const BackFromMemory&, const BackFromMemory&) = default;
};
// Delete the stored episode the editor holds.
struct DeleteStoredMemory {
  friend bool operator==(const DeleteStoredMemory&, const DeleteStoredMemory&) = default;
};
// Choose the project the new memory is linked with.
struct LinkMemoryProject {
  friend bool operator==(const LinkMemoryProject&, const LinkMemoryProject&) = default;
};
// Open the project the draft is linked with.
struct OpenLinkedProject {
  contracts::Uuid project;
  friend bool operator==(const OpenLinkedProject&, const OpenLinkedProject&) = default;
};
// Save the name typed in the people form as a new person.
struct SavePerson {
  friend bool operator==(const SavePerson&, const SavePerson&) = default;
};

// Answer the pending deletion of a memory: delete it, or keep it.
struct DecideMemoryDeletion {
  bool keep = false;
  contracts::ConfirmationId confirmation;
  contracts::OperationId operation;
  friend bool operator==(const DecideMemoryDeletion&, const DecideMemoryDeletion&) = default;
};
// Read the saved memories (all of the newest for a blank query).
struct RecallMemory {
  std::string query;
  friend bool operator==(const RecallMemory&, const RecallMemory&) = default;
};
// Read the people.
struct ListPeople {
  friend bool operator==(const ListPeople&, const ListPeople&) = default;
};
// Show one person's card.
struct OpenPerson {
  contracts::communications_meetings::PersonRecordProjection person;
  friend bool operator==(const OpenPerson&, const OpenPerson&) = default;
};
// Show the form that names a new person.
struct AddPerson {
  friend bool operator==(const AddPerson&, const AddPerson&) = default;
};
// Answer the pending creation of a person: confirm or cancel.
struct DecidePerson {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const DecidePerson&, const DecidePerson&) = default;
};
// Where a page of notes continues: the note after which it starts.
struct NotesCursor {
  std::string updated_at;
  std::string note_id;
  friend bool operator==(const NotesCursor&, const NotesCursor&) = default;
};
// Read a page of notes, from the newest without a cursor.
struct ReadNotes {
  std::optional<NotesCursor> after;
  friend bool operator==(const ReadNotes&, const ReadNotes&) = default;
};
// Show a stored note or mail draft read-only, with the way back to its list.
struct ShowRecord {
  enum class Kind : std::uint8_t { Note, MailDraft };
  Kind kind = Kind::Note;
  std::string title;
  std::string text;
  friend bool operator==(const ShowRecord&, const ShowRecord&) = default;
};
// Show a stored note with its editing and deletion.
struct ShowNote {
  contracts::knowledge_memory::NoteProjection note;
  friend bool operator==(const ShowNote&, const ShowNote&) = default;
};
// Open the note editor on the draft: a new note, or a copy of a stored one.
struct EditNote {
  notes::presentation::draft::Draft draft;
  friend bool operator==(const EditNote&, const EditNote&) = default;
};
// Check the note editor's draft before it is saved.
struct ReviewNote {
  friend bool operator==(const ReviewNote&, const ReviewNote&) = default;
};
// Save the checked note: the write the draft made when it was checked, and
// the draft to go back to when the write fails.
struct SaveNote {
  notes::presentation::draft::Draft draft;
  contracts::knowledge_memory::Intent intent;
  friend bool operator==(const SaveNote&, const SaveNote&) = default;
};
// Delete a stored note at the version shown.
struct DeleteNote {
  contracts::Uuid note;
  std::uint64_t version = 1;
  std::string title;
  friend bool operator==(const DeleteNote&, const DeleteNote&) = default;
};
// Review the tasks a stored note proposes (its lines "Задача: ..."), the
// note taken as the saved meeting record they come from.
struct CheckNoteTasks {
  contracts::knowledge_memory::NoteProjection note;
  friend bool operator==(const CheckNoteTasks&, const CheckNoteTasks&) = default;
};
// Link the new memory with a project, or with none ("Без связи").
struct ChooseMemoryLink {
  std::optional<contracts::Uuid> project;
  friend bool operator==(const ChooseMemoryLink&, const ChooseMemoryLink&) = default;
};

}  // namespace desk_action

KOVA_COMPILED_VARIANT(DeskAction, desk_action::ReadHistory, desk_action::ReadOperationStatus,
                      desk_action::CancelOperation, desk_action::OpenDraft, desk_action::CheckDraft,
                      desk_action::SaveDraft, desk_action::DecideRecipient, desk_action::CloseDraft,
                      desk_action::DayReview, desk_action::OpenMemory, desk_action::CheckMemory,
                      desk_action::SaveMemory, desk_action::BackFromMemory,
                      desk_action::DeleteStoredMemory, desk_action::LinkMemoryProject,
                      desk_action::OpenLinkedProject, desk_action::SavePerson,
                      desk_action::DecideMemoryDeletion, desk_action::RecallMemory,
                      desk_action::ListPeople, desk_action::AddPerson, desk_action::DecidePerson,
                      desk_action::ReadNotes, desk_action::ShowRecord,
                      desk_action::ChooseMemoryLink, desk_action::OpenPerson, desk_action::ShowNote,
                      desk_action::EditNote, desk_action::ReviewNote, desk_action::SaveNote,
                      desk_action::DeleteNote, desk_action::CheckNoteTasks);

}  // namespace kova::session
