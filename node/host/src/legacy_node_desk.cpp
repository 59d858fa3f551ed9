// The operation history and status screens and the mail draft: each action
// that reads or writes goes through the local-domains reader, and its reply
// is shown when it arrives. Nothing here sends mail.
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
#include "kova/session/day_review_screens.h"
#include "kova/session/history_screens.h"
#include "kova/session/mail_draft_screens.h"
#include "kova/session/note_screens.h"
#include "kova/session/record_screens.h"

namespace kova::node_host {
namespace {

// What a save of the draft came to: an engine error that may have written
// is unknown, any other failed; otherwise the receipt's outcome.
session::DraftSaved draft_saved(const engine::EngineResult<engine::OperationOutcome>& result) {
  if (!result) {
    return result.error().kind() == engine::EngineError::Kind::Journal
               ? session::DraftSaved::Unknown
               : session::DraftSaved::Failed;
  }
  const auto* ended = std::get_if<engine::TerminalOutcome>(&result->v);
  if (ended == nullptr) return session::DraftSaved::Unknown;
  switch (ended->receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return session::DraftSaved::Saved;
    case contracts::ReceiptOutcome::Failed:
      return session::DraftSaved::Failed;
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  return session::DraftSaved::Unknown;
}

// The saved drafts as their list shows them: the recipients' names joined.
std::expected<std::vector<session::SavedDraft>, sql::StoreFailure> saved_drafts(
    const local_replies::Drafts& read) {
  if (!read.drafts) return std::unexpected(read.drafts.error());
  std::vector<session::SavedDraft> drafts;
  drafts.reserve(read.drafts->size());
  for (const auto& draft : *read.drafts) {
    std::string names;
    for (const std::string& name : draft.recipient_names) {
      names += names.empty() ? name : ", " + name;
    }
    drafts.push_back(session::SavedDraft{
        .subject = draft.subject, .body = draft.body, .address = std::move(names)});
  }
  return drafts;
}

std::expected<std::vector<session::MemoryRecord>, sql::StoreFailure> memory_records(
    const local_replies::Recalled& read) {
  if (!read.episodes) return std::unexpected(read.episodes.error());
  std::vector<session::MemoryRecord> records;
  records.reserve(read.episodes->size());
  for (const auto& recalled : *read.episodes) {
    records.push_back(session::MemoryRecord{.episode = recalled.episode,
                                            .conflicted = recalled.conflicted,
                                            .operation = recalled.operation});
  }
  return records;
}

std::expected<session::NotesPage, sql::StoreFailure> notes_page(const local_replies::Notes& read) {
  if (!read.page) return std::unexpected(read.page.error());
  session::NotesPage page{.notes = read.page->notes, .next = std::nullopt};
  if (read.page->next) {
    page.next = session::desk_action::NotesCursor{.updated_at = read.page->next->updated_at,
                                                  .note_id = read.page->next->note_id};
  }
  return page;
}

}  // namespace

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
            return submit_domain_job(JobKind::OperationCheck,
                                     local_jobs::OperationStatusScreen{read.operation},
                                     continuations::Desk{Screen::Status});
          },
          [this](const session::desk_action::CancelOperation& cancel) {
            return submit_domain_job(
                JobKind::OperationCheck,
                local_jobs::HostDecision{contracts::ConfirmationIntent{
                    contracts::CancelIntent{cancel.confirmation, cancel.operation}}},
                continuations::Desk{Screen::Cancel});
          },
          [this](const session::desk_action::OpenDraft& open) -> Answer {
            take_editor(Editor::MailDraft);
            mail_draft_ = session::reopened_draft(open.draft, contracts::Uuid::new_v4());
            offers_.clear();
            present(session::mail_draft_form_view(*mail_draft_, offers_, session::kDraftNotSentLine));
            return {};
          },
          [this](const session::desk_action::CheckDraft&) -> Answer {
            if (!mail_draft_) return {};
            offers_.clear();
            present(session::mail_draft_check_view(*mail_draft_, offers_));
            return {};
          },
          [this](const session::desk_action::SaveDraft& save) -> Answer {
            mail_draft_.reset();
            offers_.clear();
            return submit_domain_job(JobKind::WriteMail,
                                     local_jobs::ComposeDraft{.draft = save.draft, .decision = {}},
                                     continuations::Desk{Screen::Compose});
          },
          [this](const session::desk_action::DecideRecipient& decide) -> Answer {
            offers_.clear();
            return submit_domain_job(
                JobKind::WriteMail,
                local_jobs::ComposeDraft{.draft = decide.draft, .decision = decide.decision},
                continuations::Desk{Screen::Compose});
          },
          [this](const session::desk_action::DayReview& review) -> Answer {
            const auto kind = review.evening ? session::DayReviewKind::Evening
                                             : session::DayReviewKind::Morning;
            Answer submitted = submit_domain_job(
                JobKind::ReadDay, local_jobs::ReadTasks{},
                continuations::Desk{.screen = Screen::Review, .evening = review.evening});
            if (submitted) {
              offers_.clear();
              present(session::review_progress_caption(kind, 0));
            }
            return submitted;
          },
          [this](const session::desk_action::OpenMemory& open) -> Answer {
            take_editor(Editor::Memory);
            memory_draft_ = open.draft;
            memory_draft_->field = "memory." + contracts::Uuid::new_v4().to_string();
            offers_.clear();
            present(
                session::memory_editor_view(*memory_draft_, offers_, "", memory_link_projects()));
            return {};
          },
          [this](const session::desk_action::CheckMemory&) -> Answer {
            take_editor(Editor::Memory);
            if (!memory_draft_) return std::unexpected(wire::Refusal::Stale);
            offers_.clear();
            present(session::memory_check_view(*memory_draft_, offers_, contracts::Uuid::new_v4(),
                                               options_.clock().utc, memory_link_projects()));
            return {};
          },
          [this](const session::desk_action::SaveMemory& save) -> Answer {
            take_editor(Editor::Memory);
            offers_.clear();
            return submit_domain_job(JobKind::RememberMemory,
                                     local_jobs::WriteMemory{.intent = save.intent},
                                     continuations::Desk{Screen::MemorySaved});
          },
          [this](const session::desk_action::BackFromMemory&) -> Answer {
            return recall_memory("");
          },
          [this](const session::desk_action::DeleteStoredMemory&) -> Answer {
            take_editor(Editor::Memory);
            if (!memory_draft_ || !memory_draft_->episode) {
              return std::unexpected(wire::Refusal::Stale);
            }
            offers_.clear();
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
            return start_job(JobKind::MemoryProjects, [](const JobKey& key) {
              return SceneJob{key, scene_jobs::Project{scene_jobs::Project::List{}}};
            });
          },
          [this](const session::desk_action::OpenLinkedProject& open) -> Answer {
            for (const auto& project : memory_projects_.projects) {
              if (project.project_id != open.project) continue;
              return handle_project_action(
                  session::ProjectAction{session::project_action::OpenProject{
                      .current = memory_projects_.selected == project.project_id,
                      .version = memory_projects_.version,
                      .project = project}});
            }
            return list_projects(false, std::nullopt);
          },
          [this](const session::desk_action::SavePerson&) -> Answer {
            auto name = contracts::communications_meetings::DisplayName::try_new(
                std::string(base::unicode::trim(person_naming_.text)));
            if (!name) {
              show_person_form(wire::Line{"Имя нового человека.", wire::Mark::Failed});
              return {};
            }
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
            mail_draft_.reset();
            return submit_domain_job(JobKind::WriteMail, local_jobs::ListDrafts{},
                                     continuations::Desk{Screen::Drafts});
          },
          [this](const session::desk_action::DecideMemoryDeletion& decide) -> Answer {
            take_editor(Editor::Memory);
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
            present(session::person_card_view(offers_, open.person,
                                              options_.clock().offset_seconds));
            return {};
          },
          [this](const session::desk_action::AddPerson&) -> Answer {
            show_person_form(std::nullopt);
            return {};
          },
          [this](const session::desk_action::DecidePerson& decide) -> Answer {
            offers_.clear();
            return submit_domain_job(JobKind::SavePerson,
                                     local_jobs::CommunicationDecision{decide.decision},
                                     continuations::Desk{Screen::PersonSaved});
          },
          [this](const session::desk_action::ReadNotes& read) -> Answer {
            std::optional<note_storage::NoteCursor> cursor;
            if (read.after) {
              cursor = note_storage::NoteCursor{.updated_at = read.after->updated_at,
                                                .note_id = read.after->note_id};
            }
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
            const auto projects = memory_link_projects();
            if (!choose.project) {
              memory_draft_->project.reset();
              present(session::memory_editor_view(*memory_draft_, offers_, "Запомню без проекта",
                                                  projects));
              return {};
            }
            present(session::memory_link_check_view(*memory_draft_, *choose.project, offers_,
                                                    contracts::Uuid::new_v4(), options_.clock().utc,
                                                    projects));
            return {};
          },
          [this](const session::desk_action::ShowNote& show) -> Answer {
            take_editor(Editor::None);
            back_target_ = session::action::Desk{session::desk_action::ReadNotes{}};
            offers_.clear();
            present(session::note_view(offers_, show.note, contracts::Uuid::new_v4()));
            return {};
          },
          [this](const session::desk_action::EditNote& edit) -> Answer {
            take_editor(Editor::Note);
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
            back_target_ = session::action::Desk{session::desk_action::EditNote{*note_draft_}};
            offers_.clear();
            auto review =
                session::note_review_view(*note_draft_, offers_, contracts::Uuid::new_v4());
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
            continuations::Desk saved{.screen = Screen::NoteSaved, .note = save.draft};
            // A created note can be deleted again from the receipt.
            if (const auto* create =
                    std::get_if<contracts::knowledge_memory::CreateNoteIntent>(&save.intent.v)) {
              saved.undo = session::action::Desk{session::desk_action::DeleteNote{
                  .note = local_domains::Notes::created_note_id(create->intent_id),
                  .version = 1,
                  .title = create->title.str()}};
            }
            return submit_domain_job(JobKind::SaveNote, local_jobs::WriteNote{save.intent},
                                     std::move(saved));
          },
          [this](const session::desk_action::DeleteNote& remove) -> Answer {
            return submit_domain_job(
                JobKind::DeleteNote,
                local_jobs::WriteNote{contracts::knowledge_memory::Intent{
                    contracts::knowledge_memory::DeleteNoteIntent{
                        .intent_id = contracts::Uuid::new_v4(),
                        .note_id = remove.note,
                        .expected_version = remove.version}}},
                continuations::Desk{.screen = Screen::NoteDeleted, .title = remove.title});
          },
          [this](const session::desk_action::CheckNoteTasks& check) {
            return check_note_tasks(check.note);
          },
          [this](const session::desk_action::ShowRecord& record) -> Answer {
            offers_.clear();
            present(session::record_view(offers_, record));
            return {};
          },
      },
      action);
}

std::vector<session::MemoryProject> LegacyNode::memory_link_projects() const {
  std::vector<session::MemoryProject> projects;
  projects.reserve(memory_projects_.projects.size());
  for (const auto& project : memory_projects_.projects) {
    projects.push_back(
        session::MemoryProject{.name = project.name.str(), .id = project.project_id});
  }
  return projects;
}

void LegacyNode::apply_memory_projects(const job_results::Project& result) {
  offers_.clear();
  if (const auto* list = std::get_if<session::ProjectList>(&result.outcome)) {
    memory_projects_ = *list;
    std::erase_if(memory_projects_.projects, [](const auto& project) { return project.archived; });
  }
  if (!memory_draft_) {
    present(session::memory_link_unread_view());
    return;
  }
  present(
      session::memory_link_choice_view(memory_draft_->project, memory_link_projects(), offers_));
}

Answer LegacyNode::recall_memory(std::string_view query) {
  take_editor(Editor::MemoryList);
  offers_.clear();
  return submit_domain_job(JobKind::RecallMemory,
                           local_jobs::RecallMemory{.query = std::string(query)},
                           continuations::Desk{continuations::Desk::Screen::Memory});
}

void LegacyNode::show_person_form(std::optional<wire::Line> line) {
  take_editor(Editor::People);
  person_naming_ = session::PersonNaming{.index = ++person_forms_, .text = {}};
  offers_.clear();
  present(session::person_name_form(offers_, *person_naming_.index, "", std::move(line)));
}

void LegacyNode::apply_note_saved(const continuations::Desk& desk,
                                  const engine::EngineResult<engine::OperationOutcome>& result) {
  using Screen = continuations::Desk::Screen;
  if (!desk.note) return;
  switch (session::write_end(result)) {
    case session::WriteEnd::Done: {
      // The notes read again show what was saved; the editor is left.
      note_draft_.reset();
      back_target_ = session::action::Home{};
      const bool read = submit_domain_job(
                            JobKind::ReadNotes, local_jobs::ReadNotes{},
                            continuations::Desk{
                                .screen = Screen::Notes,
                                .line = wire::Line{std::string(session::kNoteSavedLine),
                                                   wire::Mark::Done},
                                .receipt = session::note_saved_receipt(*desk.note),
                                .undo = desk.undo})
                            .has_value();
      if (!read) {
        offers_.clear();
        say(wire::NodeView::Kind::Ack, kStillBusyLine, wire::Mark::Offline);
      }
      return;
    }
    case session::WriteEnd::Failed:
      // The editor again on the unsaved draft.
      take_editor(Editor::Note);
      note_draft_ = desk.note;
      back_target_ = session::action::Desk{session::desk_action::ReadNotes{}};
      offers_.clear();
      present(session::note_editor_view(
          *note_draft_, offers_,
          wire::Line{std::string(session::kNoteSaveFailedLine), wire::Mark::Failed}));
      return;
    case session::WriteEnd::Unknown:
    case session::WriteEnd::Waiting:
      break;
  }
  note_draft_.reset();
  offers_.clear();
  present(session::note_save_unknown_view(offers_));
}

void LegacyNode::apply_desk_reply(const continuations::Desk& desk, const LocalReply& reply) {
  using Screen = continuations::Desk::Screen;
  // A reply of another kind than the screen expects is dropped.
  switch (desk.screen) {
    case Screen::History:
      if (const auto* history = std::get_if<local_replies::History>(&reply.v)) {
        offers_.clear();
        present(session::history_view(offers_, history->page));
      }
      return;
    case Screen::Status:
      // An engine that could not tell shows as no status read.
      if (const auto* read = std::get_if<local_replies::StatusScreen>(&reply.v)) {
        offers_.clear();
        present(session::operation_status_view(offers_, read->status.value_or(std::nullopt),
                                               options_.clock().utc));
      } else if (const auto* old = std::get_if<local_replies::OperationStatus>(&reply.v)) {
        offers_.clear();
        present(session::operation_status_view(offers_, old->status, options_.clock().utc));
      }
      return;
    case Screen::Cancel:
      if (const auto* decided = std::get_if<local_replies::HostDecision>(&reply.v)) {
        engine::EngineResult<engine::OperationOutcome> answer =
            std::unexpected(engine::EngineError::integrity());
        if (decided->outcome) answer = *decided->outcome;
        offers_.clear();
        present(session::cancel_outcome_view(offers_, answer));
      }
      return;
    case Screen::Compose:
      if (const auto* composed = std::get_if<local_replies::Composed>(&reply.v)) {
        offers_.clear();
        const auto* waiting =
            composed->result
                ? std::get_if<engine::AwaitingConfirmationOutcome>(&composed->result->v)
                : nullptr;
        if (waiting != nullptr) {
          present(session::mail_recipient_decision_view(
              composed->draft, waiting->confirmation.descriptor, offers_));
        } else {
          present(session::mail_draft_saved_view(composed->draft, draft_saved(composed->result),
                                                 offers_));
        }
      }
      return;
    case Screen::Review:
      if (const auto* read = std::get_if<local_replies::Tasks>(&reply.v)) {
        const core::LocalNow now = options_.clock();
        offers_.clear();
        // This build reads no calendar: the review has no event count.
        present(session::day_review_view(
            offers_, desk.evening ? session::DayReviewKind::Evening : session::DayReviewKind::Morning,
            read->tasks, false, 0, tasks::LocalNow{.utc = now.utc, .offset_seconds = now.offset_seconds}));
      }
      return;
    case Screen::Drafts:
      if (const auto* drafts = std::get_if<local_replies::Drafts>(&reply.v)) {
        offers_.clear();
        present(session::drafts_view(offers_, saved_drafts(*drafts)));
      }
      return;
    case Screen::Memory:
      if (const auto* recalled = std::get_if<local_replies::Recalled>(&reply.v)) {
        offers_.clear();
        present(session::memory_list_view(offers_, memory_records(*recalled)));
      }
      return;
    case Screen::MemorySaved:
    case Screen::MemoryDeleted:
    case Screen::MemoryKept:
      if (const auto* written = std::get_if<local_replies::EngineOutcome>(&reply.v)) {
        const session::MemoryWrite write =
            desk.screen == Screen::MemorySaved  ? session::MemoryWrite::Save
            : desk.screen == Screen::MemoryKept ? session::MemoryWrite::Keep
                                                : session::MemoryWrite::Delete;
        offers_.clear();
        present(session::memory_write_view(offers_, write, written->result));
      }
      return;
    case Screen::People:
      if (const auto* people = std::get_if<local_replies::People>(&reply.v)) {
        offers_.clear();
        present(session::people_view(offers_, people->people));
      }
      return;
    case Screen::PersonSaved:
      if (const auto* written = std::get_if<local_replies::EngineOutcome>(&reply.v)) {
        offers_.clear();
        present(session::person_saved_view(offers_, written->result));
      }
      return;
    case Screen::Notes:
      if (const auto* notes = std::get_if<local_replies::Notes>(&reply.v)) {
        offers_.clear();
        wire::NodeView view = session::notes_view(offers_, notes_page(*notes), desk.line);
        if (notes->page && desk.receipt) {
          view.receipt = desk.receipt;
          if (desk.undo) view.receipt->undo = offers_.offer(*desk.undo);
        }
        present(std::move(view));
      }
      return;
    case Screen::NoteSaved:
      if (const auto* written = std::get_if<local_replies::EngineOutcome>(&reply.v)) {
        apply_note_saved(desk, written->result);
      }
      return;
    case Screen::NoteDeleted:
      if (const auto* written = std::get_if<local_replies::EngineOutcome>(&reply.v)) {
        const session::WriteEnd end = session::write_end(written->result);
        // On the day place the day is read again and says the outcome with
        // its receipt; only when that read is refused is the outcome shown.
        if (place_ == wire::Place::Day) {
          const wire::NodeView ack = session::note_deleted_ack(desk.title, end);
          if (submit_domain_job(JobKind::ReadDay, local_jobs::ReadDay{},
                                continuations::DayRefresh{
                                    .line = ack.line, .receipt = ack.receipt, .undo = {}})) {
            return;
          }
        }
        offers_.clear();
        present(session::note_deleted_view(offers_, desk.title, end));
      }
      return;
  }
}

}  // namespace kova::node_host
