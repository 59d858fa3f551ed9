// The operation history and status screens and the mail draft: each action
// that reads or writes goes through the local-domains reader, and its reply
// is shown when it arrives (legacy_node_desk_replies.cpp). Nothing here sends
// mail.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/local_domains/notes.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/local_jobs.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/project_list.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/session/day_review_screens.h"
#include "kova/session/history_screens.h"
#include "kova/session/mail_draft_screens.h"
#include "kova/session/note_screens.h"
#include "kova/session/record_screens.h"

namespace kova::node_host {

// Runs the one lambda that matches the action. Some build their screen at once from the action or
// from held drafts; others submit a job whose Desk continuation names the screen to show when the
// reply arrives. An empty Answer means the action was handled, an unexpected one carries the
// refusal. Most branches clear offers_ before they build a view, because the view functions take
// it and offers of the screen being left must not remain in it.
Answer LegacyNode::handle_desk_action(const session::DeskAction& action) {
  using Screen = continuations::Desk::Screen;
  return std::visit(
      base::Overloaded{
          [this](const session::desk_action::ReadHistory& read) {
            Answer submitted =
                submit_domain_job(JobKind::History, local_jobs::HistoryPage{read.before},
                                  continuations::Desk{Screen::History});
            // A refused read leaves the screen and the slot as they were.
            if (submitted) take_editor(Editor::History);
            return submitted;
          },
          [this](const session::desk_action::ReadOperationStatus& read) {
            // Neither the editor slot nor offers_ is touched, so the present screen keeps working
            // until the status arrives.
            return submit_domain_job(JobKind::OperationCheck,
                                     local_jobs::OperationStatusScreen{read.operation},
                                     continuations::Desk{Screen::Status});
          },
          [this](const session::desk_action::CancelOperation& cancel) {
            // A cancellation is sent as a confirmation decision that names both the confirmation
            // and its operation. It shares the job kind of the status check, and the continuation
            // tells the two replies apart.
            return submit_domain_job(
                JobKind::OperationCheck,
                local_jobs::HostDecision{contracts::ConfirmationIntent{
                    contracts::CancelIntent{cancel.confirmation, cancel.operation}}},
                continuations::Desk{Screen::Cancel});
          },
          [this](const session::desk_action::OpenDraft& open) -> Answer {
            take_editor(Editor::MailDraft);
            // Each opening passes a fresh id along with the stored draft, so opening the same
            // draft twice does not reuse one.
            mail_draft_ = session::reopened_draft(open.draft, contracts::Uuid::new_v4());
            offers_.clear();
            present(
                session::mail_draft_form_view(*mail_draft_, offers_, session::kDraftNotSentLine));
            return {};
          },
          [this](const session::desk_action::CheckDraft&) -> Answer {
            // Without a held draft the action counts as handled and the screen stays as it is; the
            // memory actions below refuse as stale in the same situation.
            if (!mail_draft_) return {};
            offers_.clear();
            present(session::mail_draft_check_view(*mail_draft_, offers_));
            return {};
          },
          [this](const session::desk_action::SaveDraft& save) -> Answer {
            // The action brings the draft's full content, so the held copy is no longer needed.
            // The decision is left empty on this first submission; DecideRecipient sends the same
            // kind of job with the decision filled in.
            mail_draft_.reset();
            offers_.clear();
            return submit_domain_job(JobKind::WriteMail,
                                     local_jobs::ComposeDraft{.draft = save.draft, .decision = {}},
                                     continuations::Desk{Screen::Compose});
          },
          [this](const session::desk_action::DecideRecipient& decide) -> Answer {
            // The draft travels in the action together with the decision, so this step does not
            // depend on mail_draft_, which saving has already emptied.
            offers_.clear();
            return submit_domain_job(
                JobKind::WriteMail,
                local_jobs::ComposeDraft{.draft = decide.draft, .decision = decide.decision},
                continuations::Desk{Screen::Compose});
          },
          [this](const session::desk_action::DayReview& review) -> Answer {
            const auto kind =
                review.evening ? session::DayReviewKind::Evening : session::DayReviewKind::Morning;
            // The job only reads tasks and does not know which review it serves. The evening flag
            // therefore goes into the continuation, where the reply can find it.
            Answer submitted = submit_domain_job(
                JobKind::ReadDay, local_jobs::ReadTasks{},
                continuations::Desk{.screen = Screen::Review, .evening = review.evening});
            // The progress caption replaces the screen only once the job is accepted; after a
            // refusal the earlier screen and its offers stay usable.
            if (submitted) {
              offers_.clear();
              present(session::review_progress_caption(kind, 0));
            }
            return submitted;
          },
          [this](const session::desk_action::OpenMemory& open) -> Answer {
            take_editor(Editor::Memory);
            memory_draft_ = open.draft;
            // The field name gets a new id at every opening, for example "memory." followed by a
            // UUID, so input meant for an earlier editor's field does not match this one.
            memory_draft_->field = "memory." + contracts::Uuid::new_v4().to_string();
            offers_.clear();
            present(
                session::memory_editor_view(*memory_draft_, offers_, "", memory_link_projects()));
            return {};
          },
          [this](const session::desk_action::CheckMemory&) -> Answer {
            take_editor(Editor::Memory);
            // The check works on the held draft and not on data in the action, so without a draft
            // the button belongs to a screen that is no longer current.
            if (!memory_draft_) return std::unexpected(wire::Refusal::Stale);
            offers_.clear();
            present(session::memory_check_view(*memory_draft_, offers_, contracts::Uuid::new_v4(),
                                               options_.clock().utc, memory_link_projects()));
            return {};
          },
          [this](const session::desk_action::SaveMemory& save) -> Answer {
            take_editor(Editor::Memory);
            offers_.clear();
            // The intent comes ready-made in the action, so the save does not read memory_draft_,
            // and the draft is not cleared here.
            return submit_domain_job(JobKind::RememberMemory,
                                     local_jobs::WriteMemory{.intent = save.intent},
                                     continuations::Desk{Screen::MemorySaved});
          },
          [this](const session::desk_action::BackFromMemory&) -> Answer {
            // Returns to the list with an empty query, whatever search led to the memory.
            return recall_memory("");
          },
          [this](const session::desk_action::DeleteStoredMemory&) -> Answer {
            take_editor(Editor::Memory);
            // Only a memory that is already stored has an episode. A draft of a new one has
            // nothing to delete and is refused as stale.
            if (!memory_draft_ || !memory_draft_->episode) {
              return std::unexpected(wire::Refusal::Stale);
            }
            offers_.clear();
            // The episode id is taken from the held draft. The intent id is new for each press, so
            // pressing twice submits two separate intents and not a repeat of one.
            return submit_domain_job(
                JobKind::RememberMemory,
                local_jobs::WriteMemory{
                    .intent =
                        contracts::knowledge_memory::Intent{
                            contracts::knowledge_memory::DeleteEpisodeIntent{
                                .intent_id = contracts::Uuid::new_v4(),
                                .episode_id = memory_draft_->episode->episode_id}}},
                continuations::Desk{Screen::MemoryDeleted});
          },
          [this](const session::desk_action::LinkMemoryProject&) -> Answer {
            // The slot keeps the memory editor; the current screen stays
            // until the list arrives.
            take_editor(Editor::Memory);
            // The work is split in two: the first lambda captures nothing and reads through the
            // store it is handed, the second gets the list and changes the node's members.
            return start_job(
                JobKind::MemoryProjects, Worker::Host,
                place_job([](PlaceWork& work) { return read_project_list(work.store); },
                          [this](const std::optional<session::ProjectList>& list) {
                            apply_memory_projects(list);
                          }));
          },
          [this](const session::desk_action::OpenLinkedProject& open) -> Answer {
            // The project's screen, or the list when it is not among those
            // read, is the projects place's.
            for (const auto& project : memory_projects_.projects) {
              if (project.project_id != open.project) continue;
              // The version and the selected project are those of the list read last, not fresh
              // ones, so they can be behind the store by the time the project opens.
              return dispatch_session_action(session::action::Project{
                  session::ProjectAction{session::project_action::OpenProject{
                      .current = memory_projects_.selected == project.project_id,
                      .version = memory_projects_.version,
                      .project = project}}});
            }
            // Reached when the loop finds no match, which includes archived projects, since these
            // are removed when the list is applied.
            return dispatch_session_action(session::action::Project{
                session::ProjectAction{session::project_action::List{.archive = false}}});
          },
          [this](const session::desk_action::SavePerson&) -> Answer {
            // White space around the typed name is removed first, so a name of blanks alone is
            // validated as an empty one.
            auto name = contracts::communications_meetings::DisplayName::try_new(
                std::string(base::unicode::trim(person_naming_.text)));
            if (!name) {
              // Shows the form anew under a new number and with an empty field, so the rejected
              // text is not kept. The action itself counts as handled.
              show_person_form(wire::Line{"Имя нового человека.", wire::Mark::Failed});
              return {};
            }
            // With the index cleared, no person form is current any more, and the save goes on
            // without one.
            person_naming_.index.reset();
            offers_.clear();
            return submit_domain_job(
                JobKind::SavePerson,
                local_jobs::WriteCommunication{
                    .intent =
                        contracts::communications_meetings::Intent{
                            contracts::communications_meetings::CreatePersonRecordIntent{
                                .intent_id = contracts::Uuid::new_v4(),
                                .display_name = std::move(*name)}}},
                continuations::Desk{Screen::PersonSaved});
          },
          [this](const session::desk_action::CloseDraft&) -> Answer {
            // Closing drops the held draft without submitting it. The list of drafts is then read
            // under the mail-writing job kind, although it writes nothing.
            mail_draft_.reset();
            return submit_domain_job(JobKind::WriteMail, local_jobs::ListDrafts{},
                                     continuations::Desk{Screen::Drafts});
          },
          [this](const session::desk_action::DecideMemoryDeletion& decide) -> Answer {
            take_editor(Editor::Memory);
            // Keeping the memory cancels the pending deletion and not keeping it confirms the
            // deletion. The same flag picks the closing screen, so `keep` true sends a
            // CancelIntent and ends on MemoryKept, while false sends a ConfirmIntent and ends on
            // MemoryDeleted.
            const contracts::ConfirmationIntent decision =
                decide.keep ? contracts::ConfirmationIntent{contracts::CancelIntent{
                                  decide.confirmation, decide.operation}}
                            : contracts::ConfirmationIntent{
                                  contracts::ConfirmIntent{decide.confirmation, decide.operation}};
            offers_.clear();
            return submit_domain_job(
                JobKind::RememberMemory, local_jobs::MemoryDecision{decision},
                continuations::Desk{decide.keep ? Screen::MemoryKept : Screen::MemoryDeleted});
          },
          [this](const session::desk_action::RecallMemory& recall) -> Answer {
            return recall_memory(recall.query);
          },
          [this](const session::desk_action::ListPeople&) -> Answer {
            return submit_domain_job(JobKind::ListPeople, local_jobs::ListPeople{},
                                     continuations::Desk{Screen::People});
          },
          [this](const session::desk_action::OpenPerson& open) -> Answer {
            offers_.clear();
            // The action carries the whole person, so the card needs no job. The clock's offset is
            // passed along for the times on the card.
            present(
                session::person_card_view(offers_, open.person, options_.clock().offset_seconds));
            return {};
          },
          [this](const session::desk_action::AddPerson&) -> Answer {
            // Opens the form without a message line; a line is passed only when a name has been
            // rejected.
            show_person_form(std::nullopt);
            return {};
          },
          [this](const session::desk_action::DecidePerson& decide) -> Answer {
            offers_.clear();
            // The decision goes on as it came in the action, and the reply ends on the same screen
            // as a direct save.
            return submit_domain_job(JobKind::SavePerson,
                                     local_jobs::CommunicationDecision{decide.decision},
                                     continuations::Desk{Screen::PersonSaved});
          },
          [this](const session::desk_action::ReadNotes& read) -> Answer {
            std::optional<note_storage::NoteCursor> cursor;
            if (read.after) {
              // The position consists of the update time and the note id, so notes updated at the
              // same moment can still be told apart.
              cursor = note_storage::NoteCursor{.updated_at = read.after->updated_at,
                                                .note_id = read.after->note_id};
            }
            // Noted before the cursor is moved into the job. Only a read from the start leaves the
            // note editor; asking for a further page keeps note_draft_.
            const bool first = !cursor;
            Answer submitted =
                submit_domain_job(JobKind::ReadNotes, local_jobs::ReadNotes{std::move(cursor)},
                                  continuations::Desk{Screen::Notes});
            // Back at the notes from the start, the note editor is left.
            if (submitted && first) note_draft_.reset();
            return submitted;
          },
          [this](const session::desk_action::ChooseMemoryLink& choose) -> Answer {
            take_editor(Editor::Memory);
            if (!memory_draft_) return std::unexpected(wire::Refusal::Stale);
            offers_.clear();
            // Taken once as a list of its own, because both outcomes below show the same projects.
            const auto projects = memory_link_projects();
            // Removing the link takes effect in the draft at once and returns to the editor with a
            // confirming line. Choosing a project goes through the check view first.
            if (!choose.project) {
              memory_draft_->project.reset();
              present(session::memory_editor_view(*memory_draft_, offers_, "Запомню без проекта",
                                                  projects));
              return {};
            }
            // Nothing is assigned to the draft here; the chosen project is only handed to the
            // check view, with a fresh id and the current time.
            present(session::memory_link_check_view(*memory_draft_, *choose.project, offers_,
                                                    contracts::Uuid::new_v4(), options_.clock().utc,
                                                    projects));
            return {};
          },
          [this](const session::desk_action::ShowNote& show) -> Answer {
            // Reading a note needs no editor, so the slot is given up.
            take_editor(Editor::None);
            // The back action has no position in it, so it reads the notes from the start, which
            // also drops a held note draft.
            back_target_ = session::action::Desk{session::desk_action::ReadNotes{}};
            offers_.clear();
            present(session::note_view(offers_, show.note, contracts::Uuid::new_v4()));
            return {};
          },
          [this](const session::desk_action::EditNote& edit) -> Answer {
            take_editor(Editor::Note);
            // The draft is copied from the action, which lets the review's back action restore the
            // text by carrying a draft of its own.
            note_draft_ = edit.draft;
            back_target_ = session::action::Desk{session::desk_action::ReadNotes{}};
            offers_.clear();
            present(session::note_editor_view(
                *note_draft_, offers_,
                wire::Line{std::string(session::kNoteUnsavedLine), wire::Mark::None}));
            return {};
          },
          [this](const session::desk_action::ReviewNote&) -> Answer {
            if (!note_draft_) return {};
            // Back from the review leads to the editor. The action holds a copy of the present
            // draft, so the text survives the round trip.
            back_target_ = session::action::Desk{session::desk_action::EditNote{*note_draft_}};
            offers_.clear();
            auto review =
                session::note_review_view(*note_draft_, offers_, contracts::Uuid::new_v4());
            // The review view is empty when the note has no text to save. The editor is then shown
            // again with a line that says so, and no save can be offered.
            present(review ? std::move(*review)
                           : session::note_editor_view(
                                 *note_draft_, offers_,
                                 wire::Line{std::string(session::kNoteNeedsTextLine),
                                            wire::Mark::None}));
            return {};
          },
          [this](const session::desk_action::SaveNote& save) -> Answer {
            // The draft stays until the save has ended.
            take_editor(Editor::Note);
            note_draft_ = save.draft;
            // The continuation carries the draft as well, so the reply can work with the note as
            // it was submitted.
            continuations::Desk saved{.screen = Screen::NoteSaved, .note = save.draft};
            // A created note can be deleted again from the receipt.
            if (const auto* create =
                    std::get_if<contracts::knowledge_memory::CreateNoteIntent>(&save.intent.v)) {
              // The id of a created note follows from its intent id, so the undo can be prepared
              // before the note exists. Version 1 is what a new note starts with; the delete
              // action sends it on as the expected version.
              saved.undo = session::action::Desk{session::desk_action::DeleteNote{
                  .note = local_domains::Notes::created_note_id(create->intent_id),
                  .version = 1,
                  .title = create->title.str()}};
            }
            return submit_domain_job(JobKind::SaveNote, local_jobs::WriteNote{save.intent},
                                     std::move(saved));
          },
          [this](const session::desk_action::DeleteNote& remove) -> Answer {
            // The title goes into the continuation because the delete intent holds only the id and
            // version, and the closing screen could not name the note from those. The expected
            // version ties the deletion to the state of the note that the user saw.
            return submit_domain_job(
                JobKind::DeleteNote,
                local_jobs::WriteNote{contracts::knowledge_memory::Intent{
                    contracts::knowledge_memory::DeleteNoteIntent{
                        .intent_id = contracts::Uuid::new_v4(),
                        .note_id = remove.note,
                        .expected_version = remove.version}}},
                continuations::Desk{.screen = Screen::NoteDeleted, .title = remove.title});
          },
          // The tasks a note proposes are reviewed on the meeting screens,
          // the meetings place's, as a step of its own.
          [this](const session::desk_action::CheckNoteTasks& check) {
            return dispatch_session_action(session::action::PlaceStep::of("meetings", check));
          },
          [this](const session::desk_action::ShowRecord& record) -> Answer {
            // Everything shown comes from the action, so no job is started and the editor slot
            // stays with its holder.
            offers_.clear();
            present(session::record_view(offers_, record));
            return {};
          },
      },
      action);
}

// Reduces the held projects to name and id for the memory views, in the order of the list. The
// result is a copy, so a later reading of the list does not change a view under construction. It
// is empty until a list has been applied.
std::vector<session::MemoryProject> LegacyNode::memory_link_projects() const {
  std::vector<session::MemoryProject> projects;
  projects.reserve(memory_projects_.projects.size());
  for (const auto& project : memory_projects_.projects) {
    projects.push_back(
        session::MemoryProject{.name = project.name.str(), .id = project.project_id});
  }
  return projects;
}

// Receives the reply to LinkMemoryProject. When the read gave no list, memory_projects_ keeps its
// earlier content and the choice is offered from that.
void LegacyNode::apply_memory_projects(const std::optional<session::ProjectList>& list) {
  offers_.clear();
  if (list) {
    memory_projects_ = *list;
    // Archived projects are removed at this one place, so neither the choices nor
    // OpenLinkedProject has to test for them. The list's version and selection stay as they were
    // read.
    std::erase_if(memory_projects_.projects, [](const auto& project) { return project.archived; });
  }
  // The user may have left the editor while the list was being read. Without a draft there is
  // nothing to link, so a plain notice is shown; the list that was read is kept all the same.
  if (!memory_draft_) {
    present(session::memory_link_unread_view());
    return;
  }
  present(
      session::memory_link_choice_view(memory_draft_->project, memory_link_projects(), offers_));
}

// Serves both the search and the way back from a memory. The query is copied into a string because
// the job can outlive the text the view points at.
Answer LegacyNode::recall_memory(std::string_view query) {
  take_editor(Editor::MemoryList);
  offers_.clear();
  return submit_domain_job(JobKind::RecallMemory,
                           local_jobs::RecallMemory{.query = std::string(query)},
                           continuations::Desk{continuations::Desk::Screen::Memory});
}

void LegacyNode::show_person_form(std::optional<wire::Line> line) {
  take_editor(Editor::People);
  // Each showing gets the next number, also when the form comes back after a rejected name, so one
  // form can be told from the one before it. The typed text starts empty every time.
  person_naming_ = session::PersonNaming{.index = ++person_forms_, .text = {}};
  offers_.clear();
  // The form must be built with the number just stored, since that is the one person_naming_ now
  // holds as current.
  present(session::person_name_form(offers_, *person_naming_.index, "", std::move(line)));
}

}  // namespace kova::node_host
