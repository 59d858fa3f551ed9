// The operation history and status screens and the mail draft: each action
// that reads or writes goes through the local-domains reader, and its reply
// is shown when it arrives. Nothing here sends mail.
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/node_host/legacy_node.h"
#include "kova/session/day_review_screens.h"
#include "kova/session/history_screens.h"
#include "kova/session/mail_draft_screens.h"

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

// The saved drafts, newest first: subject (or "Черновик письма") and the
// recipients' names.
wire::NodeView drafts_view(const local_replies::Drafts& read, session::Offers& offers) {
  namespace da = session::desk_action;
  if (!read.drafts) {
    return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                          .line = {"Черновики прочитать не удалось.", wire::Mark::Failed}};
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::List,
                      .name = "Черновики",
                      .line = {read.drafts->empty() ? "Черновиков пока нет." : "",
                               wire::Mark::None}};
  for (const auto& draft : *read.drafts) {
    types::Row row;
    row.title = draft.subject.empty() ? std::string(mail::compose::kUntitled) : draft.subject;
    std::string names;
    for (const std::string& name : draft.recipient_names) {
      names += names.empty() ? name : ", " + name;
    }
    if (!names.empty()) row.detail = std::move(names);
    row.icon = types::IconName::Mail;
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(offers.action(
      session::action::Desk{da::OpenDraft{mail::compose::Draft(contracts::Uuid{})}},
      "Написать письмо", wire::Role::Primary));
  return view;
}

}  // namespace

Answer LegacyNode::handle_desk_action(const session::DeskAction& action) {
  using Screen = continuations::Desk::Screen;
  return std::visit(
      base::Overloaded{
          [this](const session::desk_action::ReadHistory& read) {
            return submit_domain_job(JobKind::History, local_jobs::HistoryPage{read.before},
                                     continuations::Desk{Screen::History});
          },
          [this](const session::desk_action::ReadOperationStatus& read) {
            return submit_domain_job(JobKind::OperationCheck,
                                     local_jobs::OperationStatus{read.operation},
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
            close_editors();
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
            close_editors();
            memory_draft_ = open.draft;
            memory_draft_->field = "memory." + contracts::Uuid::new_v4().to_string();
            offers_.clear();
            present(session::memory_editor_view(*memory_draft_, offers_, "", {}));
            return {};
          },
          [this](const session::desk_action::CheckMemory&) -> Answer {
            if (!memory_draft_) return std::unexpected(wire::Refusal::Stale);
            offers_.clear();
            present(session::memory_check_view(*memory_draft_, offers_, contracts::Uuid::new_v4(),
                                               options_.clock().utc, {}));
            return {};
          },
          [this](const session::desk_action::SaveMemory& save) -> Answer {
            offers_.clear();
            return submit_domain_job(JobKind::RememberMemory,
                                     local_jobs::WriteMemory{.intent = save.intent});
          },
          [this](const session::desk_action::BackFromMemory&) -> Answer {
            memory_draft_.reset();
            offers_.clear();
            return submit_domain_job(JobKind::RecallMemory, local_jobs::RecallMemory{});
          },
          [this](const session::desk_action::DeleteStoredMemory&) -> Answer {
            if (!memory_draft_ || !memory_draft_->episode) {
              return std::unexpected(wire::Refusal::Stale);
            }
            offers_.clear();
            return submit_domain_job(
                JobKind::RememberMemory,
                local_jobs::WriteMemory{.intent = contracts::knowledge_memory::Intent{
                                            contracts::knowledge_memory::DeleteEpisodeIntent{
                                                .intent_id = contracts::Uuid::new_v4(),
                                                .episode_id = memory_draft_->episode->episode_id}}});
          },
          [this](const session::desk_action::LinkMemoryProject&) -> Answer {
            // The projects are listed for the link once the project worker
            // answers that list; until then the link cannot be offered.
            offers_.clear();
            present(session::memory_link_unread_view());
            return {};
          },
          [this](const session::desk_action::OpenLinkedProject&) -> Answer {
            // No project is loaded for the link: the projects list.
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
                    .intent = contracts::communications_meetings::Intent{
                        contracts::communications_meetings::CreatePersonRecordIntent{
                            .intent_id = contracts::Uuid::new_v4(),
                            .display_name = std::move(*name)}}});
          },
          [this](const session::desk_action::CloseDraft&) -> Answer {
            mail_draft_.reset();
            return submit_domain_job(JobKind::WriteMail, local_jobs::ListDrafts{},
                                     continuations::Desk{Screen::Drafts});
          },
      },
      action);
}

void LegacyNode::show_person_form(std::optional<wire::Line> line) {
  close_editors();
  person_naming_ = session::PersonNaming{.index = ++person_forms_, .text = {}};
  offers_.clear();
  present(session::person_name_form(offers_, *person_naming_.index, "", std::move(line)));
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
      if (const auto* read = std::get_if<local_replies::OperationStatus>(&reply.v)) {
        offers_.clear();
        present(session::operation_status_view(offers_, read->status, options_.clock().utc));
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
        present(drafts_view(*drafts, offers_));
      }
      return;
  }
}

}  // namespace kova::node_host
