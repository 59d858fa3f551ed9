// Understood input, the palette's entries and the home screen.
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/mail/composer.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/session/task_editor.h"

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
  drop_editors(nullptr);
}

void LegacyNode::take_editor(const Place& taker) {
  drop_editors(&taker);
}

void LegacyNode::drop_editors(const Place* taker) {
  for (const std::unique_ptr<Place>& place : places_) {
    if (place.get() != taker) place->close_editors();
  }
  // The places' editors (the desk's among them) went above. The work and
  // phone drafts, the list editors, the context comparison, the code brief
  // and the naming modes join them with their screens.
}

Answer LegacyNode::handle_understood(std::string_view text, intake::Understood understood) {
  // "Stop" stops whatever runs, whichever screen is shown.
  if (std::holds_alternative<U::Stop>(understood.v)) {
    stop();
    return {};
  }
  // Any other text a place may take as its own input (the terminal on
  // screen) before it is understood as a command.
  for (const std::unique_ptr<Place>& place : places_) {
    if (auto taken = place->understood_first(text)) return *taken;
  }
  new_turn(text);
  for (const std::unique_ptr<Place>& place : places_) place->leave();
  close_editors();
  // A phrase of a place's own («импортируй календарь из файла …») is said
  // in this turn like any other.
  for (const std::unique_ptr<Place>& place : places_) {
    if (auto taken = place->understood_own(text)) return *taken;
  }

  if (const auto entry = palette_.match_text(text)) return open_palette_entry(*entry);
  // «напиши письмо», typed or said, opens the empty draft as the palette's
  // «Написать письмо» does.
  if (mail::composer::requested(text)) {
    return open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::WriteMail});
  }
  return route_understood(text, understood);
}

Answer LegacyNode::carry_out(std::string_view text, intake::Understood understood) {
  if (std::holds_alternative<U::Talk>(understood.v) ||
      std::holds_alternative<U::Stop>(understood.v)) {
    return not_here();
  }
  return route_understood(text, understood);
}

Answer LegacyNode::route_understood(std::string_view text, const intake::Understood& understood) {
  // A section with a screen of its own opens it as its palette entry does.
  if (const auto* screen = std::get_if<U::Screen>(&understood.v)) {
    if (const auto entry = session::section_entry(screen->code)) return open_palette_entry(*entry);
  }
  if (Place* place = routed_place(understood_places_, understood.v.index())) {
    return place->understood(text, understood);
  }

  return std::visit(
      base::Overloaded{
          // The calendar editor on the event, read through the calendar.
          [this](const U::AddEvent&) { return read_unavailable(static_cast<JobKind>(2)); },
          [this](const U::Stop&) -> Answer {
            stop();
            return {};
          },
          [this](const U::Open& open) { return show_home(wire_place(open.place)); },
          // A new task is the tasks' place's.
          [this](const U::CreateTask&) { return not_here(); },
          [this](const U::MoveOverdue&) { return not_here(); },
          [this](const U::ChangeTaskState&) { return not_here(); },
          [this](const U::ChangeTaskDue&) { return not_here(); },
          [this](const U::Overview&) { return not_here(); },
          [this](const U::WeekSummary&) { return not_here(); },
          [this](const U::ProjectStatus&) { return not_here(); },
          // Notes and memories are the desk's; knowledge opens the notes.
          [this](const U::WriteNote&) { return not_here(); },
          [this](const U::Knowledge&) {
            return open_palette_entry(*session::section_entry(core::Section::Knowledge));
          },
          [this](const U::Remember&) { return not_here(); },
          [this](const U::Recall&) { return not_here(); },
          // A file move is its place's.
          [this](const U::MoveFile&) { return not_here(); },
          [this](const U::ChooseVoice&) {
            return open_palette_entry({.kind = session::PaletteKind::Voice});
          },
          // An answer of the language model, written by "kova-scene-host".
          [this](const U::Talk&) -> Answer {
            if (pending_.size() >= kMaxPendingJobs || !host_.has_worker(Worker::Host)) {
              return std::unexpected(wire::Refusal::Busy);
            }
            return not_here();
          },
          [this](const U::CalendarSpan&) { return read_unavailable(static_cast<JobKind>(2)); },
          // A section without a screen of its own.
          [this](const U::Screen&) { return not_here(); },
          [this](const U::NotHere&) { return not_here(); },
      },
      understood.v);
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
    case session::PaletteKind::Voice: {
      // The voice choice, as the client's request for the voice settings
      // shows it.
      const wire::Request voice{wire::Request::VoiceSettings{}};
      if (Place* place = routed_place(request_places_, voice.v.index())) {
        return place->request(voice);
      }
      return not_here();
    }
    case session::PaletteKind::DueTask:
      // The task editor on the task, as a new draft with its own id.
      if (palette_.due_task(entry.due_index) == nullptr || entry.due_index >= due_tasks_.size()) {
        return std::unexpected(wire::Refusal::Stale);
      }
      return dispatch(session::action::EditTask{
          .draft = session::new_task_editor_draft(due_tasks_[entry.due_index])});
    default:
      // The other entries open screens, forms and jobs that come with
      // their own screens.
      return not_here();
  }
}

Answer LegacyNode::show_home(wire::Place place) {
  close_editors();
  back_target_.reset();
  for (const std::unique_ptr<Place>& each : places_) each->leave();
  place_ = place;
  if (Place* home = routed_place(home_places_, static_cast<std::size_t>(place))) {
    return home->home(place);
  }
  switch (place) {
    case wire::Place::Day:
      return read_day(true);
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
