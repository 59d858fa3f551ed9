// Understood input, the palette's entries and the home screen.
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/memory/presentation.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/local_jobs.h"
#include "kova/node_host/pending_job.h"
#include "kova/session/memory_screens.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;
using U = intake::Understood;

wire::Place wire_place(intake::Place place) {
  switch (place) {
    case intake::Place::Day:
      return wire::Place::Day;
    case intake::Place::Mail:
      return wire::Place::Mail;
    case intake::Place::Talk:
      break;
  }
  return wire::Place::Talk;
}

wire::Place palette_place(std::uint8_t variant) {
  if (variant == session::place_variant::kDay) return wire::Place::Day;
  if (variant == session::place_variant::kMail) return wire::Place::Mail;
  return wire::Place::Talk;
}

}  // namespace

void LegacyNode::close_editors() {
  take_editor(Editor::None);
}

void LegacyNode::take_editor(Editor editor) {
  drop_editors(editor, nullptr);
}

void LegacyNode::take_editor(const Place& taker) {
  drop_editors(Editor::None, &taker);
}

void LegacyNode::drop_editors(Editor editor, const Place* taker) {
  for (const std::unique_ptr<Place>& place : places_) {
    if (place.get() != taker) place->close_editors();
  }
  // The places' forms went above (the task editor's draft, the brain
  // settings form); here the routine and project forms and the desk
  // editors other than `editor`. The note, work and phone drafts, the list
  // editors, the context comparison, the code brief and the naming modes
  // join them with their screens.
  routine_draft_.reset();
  if (editor != Editor::MailDraft) mail_draft_.reset();
  if (editor != Editor::Memory) memory_draft_.reset();
  if (editor != Editor::People) person_naming_.index.reset();
  if (editor != Editor::Note) note_draft_.reset();
  project_form_.open = false;
  editor_ = editor;
}

Answer LegacyNode::handle_understood(std::string_view text, intake::Understood understood) {
  // While the terminal screen is the current screen, what the user types or
  // says goes to the terminal.
  if (auto typed = terminal_input(text)) return *typed;
  if (std::holds_alternative<U::Stop>(understood.v)) {
    stop();
    return {};
  }
  new_turn(text);
  if (mail_composition_open_) {
    mail_composition_open_ = false;
    (void)submit_domain_job(JobKind::WriteMail, local_jobs::CloseMailDraft{});
    offers_.clear();
  }
  close_editors();

  if (const auto entry = palette_.match_text(text)) return open_palette_entry(*entry);
  if (Place* place = routed_place(understood_places_, understood.v.index())) {
    return place->understood(text, understood);
  }

  return std::visit(
      base::Overloaded{
          // The calendar editor on the event, read through the calendar.
          [this](const U::AddEvent&) {
            return submit_domain_job(static_cast<JobKind>(2), local_jobs::ReadCalendar{});
          },
          [this](const U::Stop&) -> Answer {
            stop();
            return {};
          },
          [this](const U::Open& open) { return show_home(wire_place(open.place)); },
          // A new task is the tasks' place's.
          [this](const U::CreateTask&) { return not_here(); },
          // Notes, knowledge and memories are served by the local-domains reader.
          [this](const U::WriteNote& note) { return write_said_note(note.title, note.body); },
          [this, text](const U::Knowledge&) {
            return submit_domain_job(static_cast<JobKind>(27),
                                     local_jobs::DomainRequest{.words = std::string(text)});
          },
          [this](const U::Remember& remember) { return remember_said(remember.text); },
          [this](const U::Recall& recall) { return recall_memory(recall.query); },
          // A file move is its place's.
          [this](const U::MoveFile&) { return not_here(); },
          // The voice choice screen comes with its screen.
          [this](const U::ChooseVoice&) { return not_here(); },
          // An answer of the language model, written by "kova-scene-host".
          [this](const U::Talk&) -> Answer {
            if (pending_.size() >= kMaxPendingJobs || !host_.has_worker(Worker::Host)) {
              return std::unexpected(wire::Refusal::Busy);
            }
            return not_here();
          },
          [this](const U::CalendarSpan&) {
            return submit_domain_job(static_cast<JobKind>(2), local_jobs::ReadCalendar{});
          },
          // The screens of the core's sections come with those screens.
          [this](const U::Screen&) { return not_here(); },
          [this](const U::NotHere&) { return not_here(); },
      },
      understood.v);
}

Answer LegacyNode::remember_said(std::string_view words) {
  memory::presentation::Draft draft{.field = {}, .text = std::string(words)};
  // Without words the memory editor opens on a fresh draft.
  if (base::unicode::trim(words).empty()) {
    return handle_desk_action(session::desk_action::OpenMemory{std::move(draft)});
  }
  // Said words are remembered at once; words that make no memory open the
  // editor on them with the reason.
  auto intent = draft.intent(contracts::Uuid::new_v4(), options_.clock().utc);
  if (!intent) {
    take_editor(Editor::Memory);
    memory_draft_ = std::move(draft);
    memory_draft_->field = "memory." + contracts::Uuid::new_v4().to_string();
    offers_.clear();
    present(session::memory_editor_view(*memory_draft_, offers_, memory::presentation::kNeedText,
                                        memory_link_projects()));
    return {};
  }
  return handle_desk_action(session::desk_action::SaveMemory{std::move(*intent)});
}

Answer LegacyNode::write_said_note(std::string title, std::string body) {
  notes::presentation::draft::Draft draft{
      .id = contracts::Uuid::new_v4(), .title = std::move(title), .body = std::move(body)};
  if (auto intent = draft.request(contracts::Uuid::new_v4())) {
    return handle_desk_action(
        session::desk_action::SaveNote{.draft = std::move(draft), .intent = std::move(*intent)});
  }
  return handle_desk_action(session::desk_action::EditNote{std::move(draft)});
}

Answer LegacyNode::open_palette_entry(const session::PaletteEntry& entry) {
  if (Place* place = routed_place(palette_places_, static_cast<std::size_t>(entry.kind))) {
    return place->open(entry);
  }
  switch (entry.kind) {
    case session::PaletteKind::Place:
      return show_home(palette_place(entry.variant));
    case session::PaletteKind::Devices:
      // The devices' place opens them; without it their worker is absent.
      return std::unexpected(wire::Refusal::Closed);
    case session::PaletteKind::Projects:
      return list_projects(false, std::nullopt);
    case session::PaletteKind::Code:
      return handle_code_action(session::code_action::ShowTasks{});
    case session::PaletteKind::WriteMail:
      return handle_desk_action(session::desk_action::OpenDraft{mail::compose::Draft({})});
    case session::PaletteKind::Drafts:
      return handle_desk_action(session::desk_action::CloseDraft{});
    case session::PaletteKind::Notes: {
      // The notes from the newest; the screen before them is left at rest.
      Answer read = handle_desk_action(session::desk_action::ReadNotes{});
      if (read) {
        close_editors();
        back_target_ = session::action::Home{};
      }
      return read;
    }
    case session::PaletteKind::Memory:
      return recall_memory("");
    case session::PaletteKind::People:
      return handle_desk_action(session::desk_action::ListPeople{});
    case session::PaletteKind::History:
      return handle_desk_action(session::desk_action::ReadHistory{});
    case session::PaletteKind::MorningReview:
      return handle_desk_action(session::desk_action::DayReview{.evening = false});
    case session::PaletteKind::EveningReview:
      return handle_desk_action(session::desk_action::DayReview{.evening = true});
    case session::PaletteKind::DueTask:
      if (palette_.due_task(entry.due_index) == nullptr) {
        return std::unexpected(wire::Refusal::Stale);
      }
      // The task editor on the due task.
      return not_here();
    default:
      // The other entries open screens, forms and jobs that come with
      // their own screens.
      return not_here();
  }
}

Answer LegacyNode::show_home(wire::Place place) {
  close_editors();
  back_target_.reset();
  if (mail_composition_open_) {
    mail_composition_open_ = false;
    (void)submit_domain_job(JobKind::WriteMail, local_jobs::CloseMailDraft{});
    offers_.clear();
  }
  place_ = place;
  switch (place) {
    case wire::Place::Day:
      return submit_domain_job(JobKind::ReadDay, local_jobs::ReadDay{});
    case wire::Place::Mail:
      // No mail account is set: the mail setup screen.
      offers_.clear();
      return not_here();
    case wire::Place::Talk:
      break;
  }
  offers_.clear();
  present(wire::NodeView{.kind = Kind::Answer,
                         .line = {.text = std::string(kHomeLine), .mark = wire::Mark::None}});
  return {};
}

}  // namespace kova::node_host
