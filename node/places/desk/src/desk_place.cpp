// The operation history and status screens, the notes, the memories, the
// people and the mail draft: each action that reads or writes goes through
// the local-domains reader, and its reply is shown when it arrives
// (desk_replies.cpp). Nothing here sends mail.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desk_reads.h"
#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/local_domains/notes.h"
#include "kova/node_host/project_list.h"
#include "kova/place_desk/place.h"
#include "kova/session/day_review_screens.h"
#include "kova/session/history_screens.h"
#include "kova/session/mail_draft_screens.h"
#include "kova/session/note_screens.h"
#include "kova/session/record_screens.h"
#include "kova/session/session_action.h"

namespace kova::place_desk {
namespace {

using node_host::Answer;
using node_host::JobKind;

// The stored note and version a draft edits; none for a new note.
std::optional<std::pair<contracts::Uuid, std::uint64_t>> note_version(
    const notes::presentation::draft::Draft& draft) {
  // The version is part of the key, so a draft left on version 3 of a note is not taken up by an
  // editor opened on version 4. New notes share the empty key.
  if (!draft.note) return std::nullopt;
  return std::pair{draft.note->note_id, draft.note->version};
}

// The memory a memory editor was offered on, without its field and the
// pick it records: a new one with the words offered, or a stored one as it
// stood.
memory::presentation::Draft memory_offered(memory::presentation::Draft draft) {
  // The field name is made anew for each editor and the pick differs from one recall to the next.
  // Left in, either would make two offers of the same memory compare unequal, and an editor left
  // on it would not be found again.
  draft.field.clear();
  draft.episode_operation.reset();
  return draft;
}

}  // namespace

// The request moves into the part that runs on the reader, and `reply` into the part that runs
// when the reader is done. The handlers thus say beforehand which screen an answer becomes, and
// the returned answer tells only whether the job was taken.
Answer DeskPlace::submit(JobKind kind, DeskRequest request, DeskReply reply) {
  // Taken before `reply` is moved into the completion below, so nothing reads it after the move.
  const bool compose = reply.screen == DeskReply::Screen::Compose;
  Answer submitted = node_.submit_domain_job(
      kind, node_host::reader_job([request = std::move(request)](
                                      node_host::ReaderWork& work) { return serve(request, work); },
                                  [this, reply = std::move(reply)](const DeskRead& got) {
                                    apply_desk_reply(reply, got);
                                  }));
  // Only accepted saves count, since a refused one gets no reply. stop() copies this number: with
  // two saves pending it marks two as stopped, and a third made later raises the count to 3 and is
  // still asked its question.
  if (submitted && compose) ++composes_pending_;
  return submitted;
}

// Handlers that read or write return what submit() answers, and their screen comes later through
// apply_desk_reply. The others present a view at once and return an empty answer. Refusal::Stale
// means that the draft or form the action relies on is no longer held.
Answer DeskPlace::handle_desk_action(const session::DeskAction& action) {
  using Screen = DeskReply::Screen;
  // The views below are handed this same object, so a handler clears it before building the next
  // screen. Otherwise actions of the old screen would stay on offer beside the new ones.
  session::Offers& offers = node_.screen_offers();
  return std::visit(
      base::Overloaded{
          [this](const session::desk_action::ReadHistory& read) {
            // The read is submitted before the slot is taken, because taking it leaves whatever
            // draft is being edited.
            Answer submitted = submit(JobKind::History, desk_requests::HistoryPage{read.before},
                                      DeskReply{Screen::History});
            // A refused read leaves the screen and the slot as they were.
            if (submitted) take_editor(Editor::History);
            return submitted;
          },
          [this](const session::desk_action::ReadOperationStatus& read) {
            // The editor slot is not taken here, so a draft being written stays open while the
            // status is read.
            return submit(JobKind::OperationCheck,
                          desk_requests::OperationStatusScreen{read.operation},
                          DeskReply{Screen::Status});
          },
          [this](const session::desk_action::CancelOperation& cancel) {
            return submit(JobKind::OperationCheck,
                          desk_requests::HostDecision{contracts::ConfirmationIntent{
                              contracts::CancelIntent{cancel.confirmation, cancel.operation}}},
                          DeskReply{Screen::Cancel});
          },
          [this, &offers](const session::desk_action::OpenDraft& open) -> Answer {
            // A busy reader leaves the question to the next draft opened or closed.
            (void)decline_recipient_question();
            // The draft open now, offered for its change from its own
            // check, goes on as opened on the same letter; offered on that
            // letter again, it goes on as it is.
            const bool checked = mail_draft_ && *mail_draft_ == open.draft;
            // Say a letter was offered as A and edited to B. Offering B is the "checked" case, and
            // offering A is "again", which leaves B untouched. Another letter C is neither, and
            // replaces both the origin and the draft.
            const bool again = mail_draft_ && mail_from_ == open.draft;
            // Naming MailDraft keeps mail_draft_ and mail_from_ through the call, so the branches
            // below can still go on with them.
            take_editor(Editor::MailDraft);
            if (checked) {
              // mail_from_ is deliberately left alone: the letter's origin is still the one it was
              // first opened on, and a later offer of that origin must match it.
              mail_draft_ = session::reopened_draft(open.draft, contracts::Uuid::new_v4());
            } else if (!again) {
              // The origin is set together with the draft, because leave_mail_draft keeps a draft
              // only when both are present.
              mail_from_ = open.draft;
              std::optional<mail::composer::Draft> kept = left_mail_.take_up(open.draft);
              // A draft left earlier on this same letter wins over the offered text, so what the
              // user typed before moving to another screen comes back.
              mail_draft_ = kept ? *std::move(kept)
                                 : session::reopened_draft(open.draft, contracts::Uuid::new_v4());
            }
            offers.clear();
            node_.present(
                session::mail_draft_form_view(*mail_draft_, offers, session::kDraftNotSentLine));
            return {};
          },
          [this, &offers](const session::desk_action::CheckDraft&) -> Answer {
            // Without an open draft the action is accepted and the screen stays as it is.
            if (!mail_draft_) return {};
            offers.clear();
            node_.present(session::mail_draft_check_view(*mail_draft_, offers));
            return {};
          },
          [this, &offers](const session::desk_action::SaveDraft& save) -> Answer {
            // Both are reset, not left, so a letter handed over for saving is not put aside in
            // left_mail_. From here on the request carries the text.
            mail_draft_.reset();
            mail_from_.reset();
            offers.clear();
            return submit(JobKind::WriteMail,
                          desk_requests::ComposeDraft{.draft = save.draft, .decision = {}},
                          DeskReply{Screen::Compose});
          },
          [this, &offers](const session::desk_action::DecideRecipient& decide) -> Answer {
            // This action is the answer to the question. If the question stayed, the next draft
            // opened or closed would send a cancel for an operation already decided.
            recipient_question_.reset();
            offers.clear();
            // The draft travels again with the decision, and the Compose screen makes submit()
            // count this as one more save under way.
            return submit(
                JobKind::WriteMail,
                desk_requests::ComposeDraft{.draft = decide.draft, .decision = decide.decision},
                DeskReply{Screen::Compose});
          },
          [this, &offers](const session::desk_action::DayReview& review) -> Answer {
            const auto kind =
                review.evening ? session::DayReviewKind::Evening : session::DayReviewKind::Morning;
            // A review is read in two steps: the tasks first, then the calendar day, with the
            // tasks carried in the reply. The evening flag goes along so that the reply knows
            // which review it belongs to.
            Answer submitted =
                submit(JobKind::ReadDay, desk_requests::ReadTasks{},
                       DeskReply{.screen = Screen::Review, .evening = review.evening});
            // The caption replaces the screen only once the reader has taken the job; after a
            // refusal the old screen and its actions remain usable.
            if (submitted) {
              offers.clear();
              node_.present(session::review_progress_caption(kind, 0));
            }
            return submitted;
          },
          [this, &offers](const session::desk_action::OpenMemory& open) -> Answer {
            // The draft open now, offered for its change from its own
            // check, goes on as offered on the same memory.
            const bool checked = memory_draft_ && *memory_draft_ == open.draft;
            // Naming Memory keeps the open memory draft, while a letter, a note or a person form
            // is put aside for later.
            take_editor(Editor::Memory);
            // A pick is recorded only for a stored memory that came with a recall operation. A new
            // memory, or one offered without that operation, records nothing.
            if (open.draft.episode && open.draft.episode_operation) {
              record_pick(brain_lane::EpisodeSource{open.draft.episode->episode_id,
                                                    *open.draft.episode_operation});
            }
            std::optional<memory::presentation::Draft> kept;
            // When the open draft comes back from its check, memory_from_ keeps the memory it was
            // first offered on. Replacing it with the edited text would make a later offer of the
            // original miss this editor.
            if (!checked) {
              memory_from_ = memory_offered(open.draft);
              kept = left_memory_.take_up(*memory_from_);
            }
            // A kept draft goes on under the field name it already had, and only a fresh one is
            // given a new name.
            if (kept) {
              memory_draft_ = *std::move(kept);
            } else {
              memory_draft_ = open.draft;
              // The random part gives this editor a field name of its own, so a value addressed to
              // an earlier memory editor does not carry the same name.
              memory_draft_->field = "memory." + contracts::Uuid::new_v4().to_string();
            }
            offers.clear();
            node_.present(
                session::memory_editor_view(*memory_draft_, offers, "", memory_link_projects()));
            return {};
          },
          [this, &offers](const session::desk_action::CheckMemory&) -> Answer {
            offers.clear();
            take_editor(Editor::Memory);
            // The slot is Memory even when nothing is being edited, so the draft has to be tested
            // before it is dereferenced.
            if (!memory_draft_) return std::unexpected(wire::Refusal::Stale);
            node_.present(session::memory_check_view(*memory_draft_, offers,
                                                     contracts::Uuid::new_v4(), node_.now().utc,
                                                     memory_link_projects()));
            return {};
          },
          [this, &offers](const session::desk_action::SaveMemory& save) -> Answer {
            // The draft itself stays in memory_draft_ while the save runs.
            take_editor(Editor::Memory);
            // Without its origin the draft is no longer kept by leave_memory: if another screen
            // takes the slot now, a memory already sent for saving is dropped and not offered
            // again as unsaved.
            memory_from_.reset();
            offers.clear();
            return submit(JobKind::RememberMemory,
                          desk_requests::WriteMemory{.intent = save.intent},
                          DeskReply{Screen::MemorySaved});
          },
          [this](const session::desk_action::BackFromMemory&) -> Answer {
            // Cleared before recall_memory, which takes the slot for the list and would otherwise
            // put this draft aside. Going back therefore discards the edits, while moving to
            // another screen keeps them.
            memory_draft_.reset();
            memory_from_.reset();
            return recall_memory("");
          },
          [this, &offers](const session::desk_action::DeleteStoredMemory&) -> Answer {
            offers.clear();
            take_editor(Editor::Memory);
            // Only a stored memory has an episode to delete; a new one that was never saved is
            // answered as stale.
            if (!memory_draft_ || !memory_draft_->episode) {
              return std::unexpected(wire::Refusal::Stale);
            }
            // As with a save, the draft of a memory being deleted must not be kept for a later
            // editor.
            memory_from_.reset();
            return submit(JobKind::RememberMemory,
                          desk_requests::WriteMemory{
                              .intent =
                                  contracts::knowledge_memory::Intent{
                                      contracts::knowledge_memory::DeleteEpisodeIntent{
                                          .intent_id = contracts::Uuid::new_v4(),
                                          .episode_id = memory_draft_->episode->episode_id}}},
                          DeskReply{Screen::MemoryDeleted});
          },
          [this, &offers](const session::desk_action::LinkMemoryProject&) -> Answer {
            // The slot keeps the memory editor; the current screen stays
            // until the list arrives, its actions no longer offered.
            take_editor(Editor::Memory);
            offers.clear();
            // The project list is read from the store on the host worker, not through the
            // local-domains reader, so this job does not go through submit().
            return node_.start_job(JobKind::MemoryProjects, node_host::Worker::Host,
                                   node_host::place_job(
                                       [](node_host::PlaceWork& work) {
                                         return node_host::read_project_list(work.store);
                                       },
                                       [this](const std::optional<session::ProjectList>& list) {
                                         // The list is applied to whatever memory is open when it
                                         // arrives, which may be none if the editor was closed in
                                         // the meantime.
                                         apply_memory_projects(list);
                                       }));
          },
          [this, &offers](const session::desk_action::OpenLinkedProject& open) -> Answer {
            // The editor's buttons go at once, also while the projects are
            // read again.
            take_editor(Editor::Memory);
            offers.clear();
            // The project is looked up in the list last read for the link. Before any such read
            // that list is empty, so the search falls through to the project list below.
            for (const auto& project : memory_projects_.projects) {
              if (project.project_id != open.project) continue;
              // The version is that of the list the project was found in, so the two always belong
              // to the same read.
              return node_.dispatch(session::action::Project{session::project_action::OpenProject{
                  .current = memory_projects_.selected == project.project_id,
                  .version = memory_projects_.version,
                  .project = project}});
            }
            // Also reached when the linked project was archived, since archived projects are
            // removed from the kept list.
            return node_.dispatch(
                session::action::Project{session::project_action::List{.archive = false}});
          },
          [this, &offers](const session::desk_action::SavePerson&) -> Answer {
            // One form saves at most one person.
            if (!person_naming_.index) return std::unexpected(wire::Refusal::Stale);
            // The name is trimmed before it is checked, so spaces around it are neither stored nor
            // enough to make a name.
            auto name = contracts::communications_meetings::DisplayName::try_new(
                std::string(base::unicode::trim(person_naming_.text)));
            if (!name) {
              // Passing a line makes show_person_form start a fresh form: the refused text is
              // cleared and the form gets the next number.
              show_person_form(wire::Line{"Нужно имя.", wire::Mark::Failed});
              return {};
            }
            // Closes the form before the write goes out. A second press finds no index and is
            // refused as stale, and fill_first stops taking values for it.
            person_naming_.index.reset();
            offers.clear();
            // Copied now because the name itself is moved into the intent below, and the reply
            // still needs it as its title.
            std::string typed = name->str();
            return submit(JobKind::SavePerson,
                          desk_requests::WriteCommunication{
                              .intent =
                                  contracts::communications_meetings::Intent{
                                      contracts::communications_meetings::CreatePersonRecordIntent{
                                          .intent_id = contracts::Uuid::new_v4(),
                                          .display_name = std::move(*name)}}},
                          DeskReply{.screen = Screen::PersonSaved, .title = std::move(typed)});
          },
          [this](const session::desk_action::CloseDraft&) -> Answer {
            // Declined first, and a refusal is returned before anything is reset, so the draft and
            // the question both survive a busy reader.
            if (Answer declined = decline_recipient_question(); !declined) return declined;
            // A reset here discards the letter. A caller that wants it kept has to copy it
            // beforehand, as open() does for the palette's drafts entry.
            mail_draft_.reset();
            mail_from_.reset();
            return submit(JobKind::WriteMail, desk_requests::ListDrafts{},
                          DeskReply{Screen::Drafts});
          },
          [this, &offers](const session::desk_action::DecideMemoryDeletion& decide) -> Answer {
            // The draft is held through the decision, so it is still there when the reply arrives.
            take_editor(Editor::Memory);
            // Keeping the memory means cancelling the deletion that is waiting: `keep` sends a
            // CancelIntent and leads to MemoryKept, otherwise a ConfirmIntent leads to
            // MemoryDeleted.
            const contracts::ConfirmationIntent decision =
                decide.keep ? contracts::ConfirmationIntent{contracts::CancelIntent{
                                  decide.confirmation, decide.operation}}
                            : contracts::ConfirmationIntent{
                                  contracts::ConfirmIntent{decide.confirmation, decide.operation}};
            offers.clear();
            return submit(JobKind::RememberMemory, desk_requests::MemoryDecision{decision},
                          DeskReply{decide.keep ? Screen::MemoryKept : Screen::MemoryDeleted});
          },
          [this](const session::desk_action::RecallMemory& recall) -> Answer {
            return recall_memory(recall.query);
          },
          [this](const session::desk_action::ListPeople&) -> Answer {
            // Listing people does not take the editor slot, so an open new-person form is not
            // closed by this handler; its callers see to that.
            return submit(JobKind::ListPeople, desk_requests::ListPeople{},
                          DeskReply{Screen::People});
          },
          [this, &offers](const session::desk_action::OpenPerson& open) -> Answer {
            offers.clear();
            // The card is built from the person carried in the action, so nothing is read again.
            node_.present(
                session::person_card_view(offers, open.person, node_.now().offset_seconds));
            return {};
          },
          [this](const session::desk_action::AddPerson&) -> Answer {
            // No line means an ordinary opening, which may go on with a form left earlier.
            show_person_form(std::nullopt);
            return {};
          },
          [this, &offers](const session::desk_action::DecidePerson& decide) -> Answer {
            offers.clear();
            // One action serves both answers to the question, so the screen is chosen from the
            // decision itself.
            const Screen reply =
                decide.decision.is_confirm() ? Screen::PersonSaved : Screen::PersonKept;
            return submit(JobKind::SavePerson,
                          desk_requests::CommunicationDecision{decide.decision}, DeskReply{reply});
          },
          [this](const session::desk_action::ReadNotes& read) -> Answer {
            std::optional<note_storage::NoteCursor> cursor;
            if (read.after) {
              cursor = note_storage::NoteCursor{.updated_at = read.after->updated_at,
                                                .note_id = read.after->note_id};
            }
            // Worked out before the cursor is moved into the request. A later page, which has a
            // cursor, must not close the note editor.
            const bool first = !cursor;
            Answer submitted =
                submit(JobKind::ReadNotes, desk_requests::ReadNotes{std::move(cursor)},
                       DeskReply{Screen::Notes});
            // Back at the notes from the start, the note editor is left.
            if (submitted && first) note_draft_.reset();
            return submitted;
          },
          [this, &offers](const session::desk_action::ChooseMemoryLink& choose) -> Answer {
            offers.clear();
            take_editor(Editor::Memory);
            if (!memory_draft_) return std::unexpected(wire::Refusal::Stale);
            const auto projects = memory_link_projects();
            // Removing the link changes the draft at once, whereas choosing a project goes through
            // a check view and leaves the draft as it is.
            if (!choose.project) {
              memory_draft_->project.reset();
              node_.present(session::memory_editor_view(*memory_draft_, offers,
                                                        "Запомню без проекта", projects));
              return {};
            }
            // For a stored memory the editor is shown again with the reason, and the draft's
            // project stays unchanged.
            if (memory_draft_->episode) {
              node_.present(session::memory_editor_view(
                  *memory_draft_, offers, "Связь сохранённой записи изменить нельзя", projects));
              return {};
            }
            // The link takes effect only through the saved intent: the draft
            // keeps its own until then.
            node_.present(session::memory_link_check_view(*memory_draft_, *choose.project, offers,
                                                          contracts::Uuid::new_v4(),
                                                          node_.now().utc, projects));
            return {};
          },
          [this, &offers](const session::desk_action::ShowNote& show) -> Answer {
            // Showing a note is reading, not editing, so each open desk editor is put aside, a
            // note editor included.
            take_editor(Editor::None);
            record_pick(brain_lane::NoteSource{show.note.note_id, show.note.version});
            // Back leads to the notes without a cursor, which is the first page.
            node_.set_back(session::action::Desk{session::desk_action::ReadNotes{}});
            offers.clear();
            node_.present(session::note_view(offers, show.note, contracts::Uuid::new_v4()));
            return {};
          },
          [this, &offers](const session::desk_action::EditNote& edit) -> Answer {
            take_editor(Editor::Note);
            // The offered draft is only the starting point: one left on the same note and version
            // replaces it just below.
            note_draft_ = edit.draft;
            if (auto kept = left_note_.take_up(note_version(edit.draft))) {
              note_draft_ = *std::move(kept);
            }
            node_.set_back(session::action::Desk{session::desk_action::ReadNotes{}});
            offers.clear();
            node_.present(session::note_editor_view(
                *note_draft_, offers,
                wire::Line{std::string(session::kNoteUnsavedLine), wire::Mark::None}));
            return {};
          },
          [this, &offers](const session::desk_action::ReviewNote&) -> Answer {
            if (!note_draft_) return {};
            // The way back carries a copy of the draft as it stands now, so returning from the
            // review reopens the editor with the same text.
            node_.set_back(session::action::Desk{session::desk_action::EditNote{*note_draft_}});
            offers.clear();
            // The result is empty when the draft cannot be reviewed; the editor is then shown
            // again with the line that a text is needed.
            auto review =
                session::note_review_view(*note_draft_, offers, contracts::Uuid::new_v4());
            node_.present(review ? std::move(*review)
                                 : session::note_editor_view(
                                       *note_draft_, offers,
                                       wire::Line{std::string(session::kNoteNeedsTextLine),
                                                  wire::Mark::None}));
            return {};
          },
          [this](const session::desk_action::SaveNote& save) -> Answer {
            // The draft stays until the save has ended.
            take_editor(Editor::Note);
            // The reply carries its own copy of the draft, so a failed save can show the editor
            // again even if another screen has taken the slot by then.
            note_draft_ = save.draft;
            DeskReply saved{.screen = Screen::NoteSaved, .note = save.draft};
            // A created note can be deleted again from the receipt.
            if (const auto* create =
                    std::get_if<contracts::knowledge_memory::CreateNoteIntent>(&save.intent.v)) {
              // The new note's identifier is derived from the intent's, so the undo can be
              // prepared before the reply arrives. It expects version 1, that of a note just
              // created. Saving an existing note is no CreateNoteIntent and gets no undo here.
              saved.undo = session::action::Desk{session::desk_action::DeleteNote{
                  .note = local_domains::Notes::created_note_id(create->intent_id),
                  .version = 1,
                  .title = create->title.str()}};
            }
            return submit(JobKind::SaveNote, desk_requests::WriteNote{save.intent},
                          std::move(saved));
          },
          [this](const session::desk_action::DeleteNote& remove) -> Answer {
            // The deletion names the version the user was looking at as the expected one. The
            // title goes with the reply, so the outcome can name the note without reading it.
            return submit(JobKind::DeleteNote,
                          desk_requests::WriteNote{contracts::knowledge_memory::Intent{
                              contracts::knowledge_memory::DeleteNoteIntent{
                                  .intent_id = contracts::Uuid::new_v4(),
                                  .note_id = remove.note,
                                  .expected_version = remove.version}}},
                          DeskReply{.screen = Screen::NoteDeleted, .title = remove.title});
          },
          // The tasks a note proposes are reviewed on the meeting screens,
          // the meetings place's, as a step of its own.
          [this](const session::desk_action::CheckNoteTasks& check) {
            return node_.dispatch(session::action::PlaceStep::of("meetings", check));
          },
          [this, &offers](const session::desk_action::ShowRecord& record) -> Answer {
            offers.clear();
            node_.present(session::record_view(offers, record));
            return {};
          },
      },
      action);
}

// Built anew at each call from the last list read, with archived projects already removed. It is
// empty until a link list has been read, so an editor opened before that is given no projects.
std::vector<session::MemoryProject> DeskPlace::memory_link_projects() const {
  std::vector<session::MemoryProject> projects;
  projects.reserve(memory_projects_.projects.size());
  for (const auto& project : memory_projects_.projects) {
    projects.push_back(
        session::MemoryProject{.name = project.name.str(), .id = project.project_id});
  }
  return projects;
}

// A failed read arrives as an empty optional and leaves the earlier list in place, so the choice
// is still shown from what was known.
void DeskPlace::apply_memory_projects(const std::optional<session::ProjectList>& list) {
  // Cleared again although the request cleared them, because another screen may have added its own
  // offers while the list was being read.
  node_.screen_offers().clear();
  if (list) {
    memory_projects_ = *list;
    // Only the projects are filtered. The list's version and selected project stay as read, and
    // opening a linked project relies on them.
    std::erase_if(memory_projects_.projects, [](const auto& project) { return project.archived; });
  }
  if (!memory_draft_) {
    node_.present(session::memory_link_unread_view());
    return;
  }
  node_.present(session::memory_link_choice_view(memory_draft_->project, memory_link_projects(),
                                                 node_.screen_offers()));
}

// Taking the slot for the list, not for the editor, is what puts an open memory draft aside. One
// whose origin was already cleared is dropped for good.
Answer DeskPlace::recall_memory(std::string_view query) {
  take_editor(Editor::MemoryList);
  node_.screen_offers().clear();
  return submit(JobKind::RecallMemory, desk_requests::RecallMemory{.query = std::string(query)},
                DeskReply{DeskReply::Screen::Memory});
}

void DeskPlace::record_pick(
    std::variant<brain_lane::EpisodeSource, brain_lane::NoteSource> source) {
  // The whole entry is chosen: the empty passage, which every entry holds.
  brain_lane::MemorySelection selection{
      .text = {}, .source = source, .selection_id = contracts::Uuid::new_v4().bytes()};
  // Recorded on "kova-scene-host", one job at a time, so the picks reach the
  // recall state in the order they were made.
  (void)node_.start_job(
      JobKind::RecallMemory, node_host::Worker::Host,
      node_host::place_job(
          [recall = recall_, selection = std::move(selection)](node_host::PlaceWork& work) {
            // The job holds its own share of the recall state and a copy of the selection, so it
            // does not touch this place while it runs on the other worker.
            return recall->record_selected(work.store, selection);
          },
          [](bool) {}));
}

void DeskPlace::show_person_form(std::optional<wire::Line> line) {
  take_editor(Editor::People);
  std::optional<session::PersonNaming> kept;
  // A left form is taken up only on a plain opening: not when a line explains a refused name, and
  // not while a form is already open.
  if (!line && !person_naming_.index) kept = left_person_.take_up({});
  // The counter moves only for a fresh form. If form 1 is left and taken up again it is still 1,
  // and the next fresh one is 2.
  person_naming_ =
      kept ? *std::move(kept) : session::PersonNaming{.index = ++person_forms_, .text = {}};
  node_.screen_offers().clear();
  node_.present(session::person_name_form(node_.screen_offers(), *person_naming_.index,
                                          person_naming_.text, std::move(line)));
  // Back is a step addressed to this place by name; act() unpacks it, closes the form and lists
  // the people.
  node_.set_back(session::action::PlaceStep::of(kPlaceName, CancelPersonForm{}));
}

Answer DeskPlace::remember_said(std::string_view words) {
  memory::presentation::Draft draft{.field = {}, .text = std::string(words)};
  // Without words the memory editor opens on a fresh draft.
  if (base::unicode::trim(words).empty()) {
    // Going through OpenMemory lets an unsaved new memory left earlier be taken up here as well.
    return handle_desk_action(session::desk_action::OpenMemory{std::move(draft)});
  }
  // Said words are remembered at once; words that make no memory open the
  // editor on them with the reason.
  auto intent = draft.intent(contracts::Uuid::new_v4(), node_.now().utc);
  // Reached with words that are not blank and still cannot be made into a memory. The editor is
  // set up here directly, since OpenMemory shows it without a reason.
  if (!intent) {
    take_editor(Editor::Memory);
    // The origin is copied before the draft is moved on the next statement.
    memory_from_ = memory_offered(draft);
    memory_draft_ = std::move(draft);
    memory_draft_->field = "memory." + contracts::Uuid::new_v4().to_string();
    node_.screen_offers().clear();
    node_.present(session::memory_editor_view(*memory_draft_, node_.screen_offers(),
                                              memory::presentation::kNeedText,
                                              memory_link_projects()));
    return {};
  }
  return handle_desk_action(session::desk_action::SaveMemory{std::move(*intent)});
}

// Saving and editing both go through the ordinary actions, so a spoken note gets the same undo,
// failure handling and way back as a typed one.
Answer DeskPlace::write_said_note(std::string title, std::string body) {
  notes::presentation::draft::Draft draft{
      .id = contracts::Uuid::new_v4(), .title = std::move(title), .body = std::move(body)};
  // The intent is built from the draft before the draft is moved into the action, which needs
  // both.
  if (auto intent = draft.request(contracts::Uuid::new_v4())) {
    return handle_desk_action(
        session::desk_action::SaveNote{.draft = std::move(draft), .intent = std::move(*intent)});
  }
  // No intent could be made, so the same title and body are offered in the editor for the user to
  // complete.
  return handle_desk_action(session::desk_action::EditNote{std::move(draft)});
}

// An empty answer means that no question is left waiting, either because there was none or because
// its cancel was accepted. CloseDraft passes a refusal on, while the other callers go ahead
// regardless.
Answer DeskPlace::decline_recipient_question() {
  if (!recipient_question_) return {};
  // A reference into the question itself, so the question may be reset only after the request has
  // been built.
  const contracts::ConfirmationDescriptor& asked = recipient_question_->confirmation;
  // The Declined screen shows nothing and is not Compose, so this job is not counted among the
  // saves under way.
  Answer declined = submit(
      JobKind::WriteMail,
      desk_requests::ComposeDraft{.draft = recipient_question_->draft,
                                  .decision = contracts::ConfirmationIntent{contracts::CancelIntent{
                                      asked.confirmation_id, asked.operation_id}}},
      DeskReply{DeskReply::Screen::Declined});
  if (!declined) return declined;
  recipient_question_.reset();
  node_.screen_offers().clear();
  return {};
}

// Needs both the draft and the letter it was opened on, since the letter is the key under which
// the draft is found again. With one of them missing there is nothing to look it up by, and both
// are dropped.
void DeskPlace::leave_mail_draft() {
  if (mail_draft_ && mail_from_) {
    left_mail_.leave(*std::exchange(mail_from_, std::nullopt),
                     *std::exchange(mail_draft_, std::nullopt));
  }
  mail_draft_.reset();
  mail_from_.reset();
}

// Works as leave_mail_draft does. Saving or deleting clears memory_from_ beforehand, which turns
// this into a plain drop.
void DeskPlace::leave_memory() {
  if (memory_draft_ && memory_from_) {
    left_memory_.leave(*std::exchange(memory_from_, std::nullopt),
                       *std::exchange(memory_draft_, std::nullopt));
  }
  memory_draft_.reset();
  memory_from_.reset();
}

// The node's slot is claimed first, then this place lets go of its own other editors. The node
// cannot tell the desk editors apart, so drop_editors is told which one stays.
void DeskPlace::take_editor(Editor editor) {
  node_.take_editor(*this);
  drop_editors(editor);
}

// Each editor other than the named one is put aside if it holds something, so calling this twice
// in a row does no harm. Editor::None leaves them all.
void DeskPlace::drop_editors(Editor editor) {
  if (editor != Editor::MailDraft) leave_mail_draft();
  if (editor != Editor::Memory) leave_memory();
  if (editor != Editor::People && person_naming_.index) {
    // The form is kept with its number and typed text before the index is reset, since the index
    // is what marks it as open.
    left_person_.leave({}, person_naming_);
    person_naming_.index.reset();
  }
  if (editor != Editor::Note && note_draft_) {
    left_note_.leave(note_version(*note_draft_), *std::exchange(note_draft_, std::nullopt));
  }
  editor_ = editor;
}

}  // namespace kova::place_desk

namespace kova::place_desk {
namespace {

const node_host::PlaceModule kDeskModule{
    .name = kPlaceName, .make = node_host::make_place<DeskPlace>, .stop_turn = 6};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kDeskModule;
}

// These lists have to agree with the code that serves them: a palette kind added here needs a case
// in open(), and a phrase needs a branch in understood(). Without one the request arrives and is
// refused as stale.
node_host::PlaceRoutes DeskPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_action<session::action::Desk>();
  routes.palette = {session::PaletteKind::WriteMail,     session::PaletteKind::Drafts,
                    session::PaletteKind::Notes,         session::PaletteKind::Memory,
                    session::PaletteKind::People,        session::PaletteKind::History,
                    session::PaletteKind::MorningReview, session::PaletteKind::EveningReview};
  routes.take_understood<intake::Understood::WriteNote>();
  routes.take_understood<intake::Understood::Remember>();
  routes.take_understood<intake::Understood::Recall>();
  return routes;
}

Answer DeskPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step != nullptr && step->get<CancelPersonForm>() != nullptr) {
    // The index is reset directly and the form is not left, so cancelling drops the typed name.
    // The list is read after that.
    person_naming_.index.reset();
    return handle_desk_action(session::desk_action::ListPeople{});
  }
  const auto* desk = std::get_if<session::action::Desk>(&action);
  if (desk == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_desk_action(desk->action);
}

Answer DeskPlace::open(const session::PaletteEntry& entry) {
  switch (entry.kind) {
    case session::PaletteKind::WriteMail:
      // The empty letter is the same key each time, so writing a new mail again goes on with the
      // unsent new one already open or left earlier.
      return handle_desk_action(session::desk_action::OpenDraft{mail::composer::Draft({})});
    case session::PaletteKind::Drafts: {
      // The saved drafts opened from the palette leave a draft being
      // written, as any other screen does; its "Отменить" drops it.
      std::optional<mail::composer::Draft> open_draft = mail_draft_;
      // Both are copied because CloseDraft resets them. They are put aside only after the list was
      // accepted, which makes this a departure from the draft and not its cancellation.
      std::optional<mail::composer::Draft> open_from = mail_from_;
      Answer listed = handle_desk_action(session::desk_action::CloseDraft{});
      if (listed && open_draft && open_from) left_mail_.leave(*open_from, *open_draft);
      return listed;
    }
    case session::PaletteKind::Notes: {
      // The notes from the newest; the screen before them is left at rest.
      // An editor open is left, not cancelled.
      std::optional<notes::presentation::draft::Draft> open_note = note_draft_;
      // Reading from the start resets note_draft_ once accepted, hence the copy above. The other
      // steps wait for the same acceptance, so a refused read leaves the open editor alone.
      Answer read = handle_desk_action(session::desk_action::ReadNotes{});
      if (read) {
        if (open_note) left_note_.leave(note_version(*open_note), *std::move(open_note));
        node_.close_editors();
        // Overrides the way back set by an earlier note screen: opened from the palette, the notes
        // lead back home.
        node_.set_back(session::action::Home{});
      }
      return read;
    }
    case session::PaletteKind::Memory:
      return recall_memory("");
    case session::PaletteKind::People:
      // The list read again replaces the new-person form, which closes first.
      if (editor_ == Editor::People) drop_editors(Editor::None);
      return handle_desk_action(session::desk_action::ListPeople{});
    case session::PaletteKind::History:
      return handle_desk_action(session::desk_action::ReadHistory{});
    case session::PaletteKind::MorningReview:
      return handle_desk_action(session::desk_action::DayReview{.evening = false});
    case session::PaletteKind::EveningReview:
      return handle_desk_action(session::desk_action::DayReview{.evening = true});
    default:
      return std::unexpected(wire::Refusal::Stale);
  }
}

Answer DeskPlace::understood(std::string_view, const intake::Understood& phrase) {
  using U = intake::Understood;
  // Notes and memories are served by the local-domains reader.
  if (const auto* note = std::get_if<U::WriteNote>(&phrase.v)) {
    return write_said_note(note->title, note->body);
  }
  if (const auto* remember = std::get_if<U::Remember>(&phrase.v)) {
    return remember_said(remember->text);
  }
  if (const auto* recall = std::get_if<U::Recall>(&phrase.v)) return recall_memory(recall->query);
  return std::unexpected(wire::Refusal::Stale);
}

// There are three outcomes: nothing when no person is being named, so the value may go to another
// form; an empty answer when the name was taken; and a refusal when the value belongs elsewhere.
std::optional<Answer> DeskPlace::fill_first(std::string_view field, const std::string& value) {
  // While a person is being named, only the name of that choice is taken.
  if (!person_naming_.index) return std::nullopt;
  if (session::fill_person_name(person_naming_, field, value)) return Answer{};
  // Refused outright, so that a value meant for an older form does not slip into another draft
  // while a name is awaited.
  return std::unexpected(wire::Refusal::Stale);
}

// The order is the same as in fill_draft, so the rank reported here belongs to the draft that
// would receive the value. A person's name comes first because fill_first deals with it before any
// draft.
std::optional<node_host::FillRank> DeskPlace::open_form() const noexcept {
  if (person_naming_.index) return node_host::FillRank::PersonName;
  if (mail_draft_) return node_host::FillRank::MailComposer;
  if (memory_draft_) return node_host::FillRank::MemoryEditor;
  if (note_draft_) return node_host::FillRank::NoteEditor;
  return std::nullopt;
}

// The first draft held decides alone. If a letter is open and does not know the field, the result
// is false, and the memory and the note are not tried.
bool DeskPlace::fill_draft(std::string_view field, const std::string& value) {
  if (mail_draft_) return mail_draft_->fill(field, value);
  if (memory_draft_) return memory_draft_->fill(field, value);
  return note_draft_ && note_draft_->fill(field, value);
}

void DeskPlace::close_editors() {
  // Drafts are put aside, not discarded, so an editor opened later on the same item can go on with
  // them.
  drop_editors(Editor::None);
  // The recipient question is the mail composition still open: an editor
  // that takes the slot answers it no, so no operation is left waiting on
  // buttons that went with the screen.
  (void)decline_recipient_question();
}

// Only the waiting question is settled. Drafts are not touched, and without a question nothing is
// submitted.
void DeskPlace::leave() {
  (void)decline_recipient_question();
}

bool DeskPlace::stop() {
  // The mail composition is told to close; the stop goes on.
  composes_stopped_ = composes_pending_;
  // Answers a question already on the screen. Saves still under way have none yet, which is why
  // their number is noted separately above.
  leave();
  return false;
}

}  // namespace kova::place_desk
