/*
 * Runs a calendar dialogue as a state machine: act, edit_event, stop and receive each return one
 * step, which is a view to show, a request for the caller to carry out, or nothing. Handing out a
 * request sets busy_, and the caller must pass the reply to receive, which clears it; until then
 * act and edit_event ignore input. state_ holds the event and its form, while operation_ tracks a
 * write from confirmation to outcome and, while a confirmation is awaited, diverts other actions
 * back to it. Screen builders clear the offers and then register their own buttons, so building a
 * screen withdraws the buttons of the one before.
 */
#include "kova/place_calendar/calendar_scene.h"

#include <cstdio>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/calendar/validation.h"
#include "kova/place_calendar/calendar_grid.h"
#include "kova/session/task_editor.h"

namespace kova::place_calendar {
namespace {

using contracts::Timestamp;
using contracts::Uuid;
using Kind = CalendarAction::Kind;
using ViewKind = wire::NodeView::Kind;

// Counted in code points, not bytes; see calendar_uid_ok.
constexpr std::size_t kSceneUidChars = 512;
constexpr std::int64_t kSceneDaySeconds = 86'400;

// The view carries just the id; the action itself is handed to offers. Call this after
// offers.clear(), or the new button is withdrawn along with the old ones.
wire::Action scene_button(session::Offers& offers, CalendarAction action, std::string verb,
                          wire::Role role) {
  return wire::Action{.id = offers.offer(calendar_action(std::move(action))),
                      .verb = std::move(verb),
                      .role = role};
}
// For actions that need no payload: everything but the kind keeps its default.
wire::Action scene_button(session::Offers& offers, Kind kind, std::string verb, wire::Role role) {
  return scene_button(offers, CalendarAction{.kind = kind}, std::move(verb), role);
}

wire::NodeView scene_answer(std::string_view line, wire::Mark mark) {
  return wire::NodeView{.kind = ViewKind::Answer,
                        .line = {.text = std::string(line), .mark = mark}};
}

// "%d.%m.%Y %H:%M" read whole, as a UTC date at midnight (the clock time is
// dropped).
std::optional<Timestamp> scene_all_day_moment(std::string_view text) {
  unsigned day = 0, month = 0, year = 0, hour = 0, minute = 0;
  int used = 0;
  // sscanf needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  // %n stores how many characters were read and is not counted in the result, so 5 means all
  // numbers matched. Comparing it with the size refuses trailing text: "24.09.2026 15:00" reads 16
  // of 16, while "24.09.2026 15:00x" reads 16 of 17. The clock time is dropped later but must
  // still be a real one, so 25:00 is refused.
  if (std::sscanf(copy.c_str(), "%2u.%2u.%4u %2u:%2u%n", &day, &month, &year, &hour, &minute,
                  &used) != 5 ||
      static_cast<std::size_t>(used) != copy.size() || hour > 23 || minute > 59) {
    return std::nullopt;
  }
  const auto date = contracts::CivilDate::from_ymd(year, month, day);
  if (!date) return std::nullopt;
  // Whole days times 86400 lands on UTC midnight: 02.01.1970 is day 1, giving 86400.
  return Timestamp::from_parts(date->days_since_epoch() * kSceneDaySeconds, 0);
}

// Counterpart of scene_all_day_moment: the fixed 00:00 keeps the text in the form that function
// reads, so an untouched all-day field parses back to its date.
std::string scene_utc_date(Timestamp moment) {
  const contracts::CivilDate date = moment.utc_date();
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d 00:00", date.day(), date.month(), date.year());
  return text;
}

}  // namespace

// All-day events are written in UTC so that the local zone cannot shift their date; timed events
// use local time. editor_event parses by the same split, so change both together.
std::string calendar_time_text(const CalendarEvent& event, Timestamp moment) {
  if (event.all_day) return scene_utc_date(moment);
  return session::format_local_datetime(moment);
}

// Accepts a non-empty uid without control characters and with at most kSceneUidChars code points.
// Remove relies on it before asking for a deletion.
bool calendar_uid_ok(std::string_view uid) noexcept {
  if (uid.empty()) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < uid.size(); ++i) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // would fail the test for control characters.
    const auto byte = static_cast<unsigned char>(uid[i]);
    if (byte < 32 || byte == 127) return false;
    // U+0080 to U+009F: C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < uid.size()) {
      const auto next = static_cast<unsigned char>(uid[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
    // Bytes of the form 10xxxxxx continue a character and are not counted, so C3 A9 adds one, not
    // two.
    if ((byte & 0xC0) != 0x80) ++chars;
  }
  return chars <= kSceneUidChars;
}

CalendarStep CalendarScene::show(wire::NodeView view) {
  return scene_steps::Show{std::move(view)};
}

// Keeps an open form for later under the uid and occurrence it was opened with, where open_editor
// can find it. Without an open editor nothing is stored. Close and Save in act clear the flag
// directly and so leave no kept form.
void CalendarScene::close_editor() {
  if (state_.editor_open && state_.received) {
    left_.leave({state_.received->uid, state_.received->occurrence},
                LeftForm{.event = state_.event,
                         .received = state_.received,
                         .calendar_label = state_.calendar_label,
                         .editor = state_.editor});
  }
  state_.editor_open = false;
}

// Loads an event into the form state. With go_on a form kept by close_editor is preferred;
// otherwise the form starts afresh from the event. The editor_open flag is left to the caller:
// Open clears it, edit_event sets it.
void CalendarScene::open_editor(const CalendarEvent& event, bool go_on) {
  if (go_on) {
    // The kept parts are restored together, so the edited text stays with the received event it is
    // compared to. The argument then serves as the lookup key alone.
    if (std::optional<LeftForm> kept = left_.take_up({event.uid, event.occurrence})) {
      state_.event = std::move(kept->event);
      state_.received = std::move(kept->received);
      state_.calendar_label = std::move(kept->calendar_label);
      state_.editor = std::move(kept->editor);
      return;
    }
  }
  // Two copies on purpose: event takes the edits, while received stays as it came and later
  // supplies the "before" side and tells a change from a creation.
  state_.event = event;
  state_.received = event;
  state_.calendar_label.clear();
  // Times go in as text, in the format editor_event reads back. The fresh draft id gives this form
  // its own field ids in editor_screen.
  state_.editor = kova::calendar::scene::Editor{
      .title = event.title,
      .start = calendar_time_text(event, event.start),
      .end = calendar_time_text(event, event.end),
      .location = event.location,
      .notes = event.notes,
      .draft_id = Uuid::new_v4(),
  };
}

// The point in time to load around: the current event's start, or now when there is none.
Timestamp CalendarScene::moment(Timestamp now) const {
  return state_.event ? state_.event->start : now;
}

// An unset calendar, sources not yet loaded and an unknown id all count as not writable.
bool CalendarScene::writable(const std::optional<std::string>& calendar) const {
  if (!calendar || !state_.sources) return false;
  for (const CalendarSource& source : *state_.sources) {
    if (source.id == *calendar) return source.writable;
  }
  return false;
}

bool CalendarScene::fill(std::string_view field, std::string_view value) {
  return state_.fill(field, value);
}

// Builds the event from the form text without touching state_. It starts from a copy of the
// current event, so whatever the form does not show, such as uid, occurrence and calendar, is
// carried over. An unreadable time, a failed validation or a read-only event gives nullopt.
std::optional<CalendarEvent> CalendarScene::editor_event(Timestamp now) const {
  if (!state_.event) return std::nullopt;
  CalendarEvent event = *state_.event;
  const kova::calendar::scene::Editor& editor = state_.editor;
  // Only the title is trimmed; location and notes are taken as typed.
  event.title = std::string(base::unicode::trim(editor.title));
  if (event.all_day) {
    const auto start = scene_all_day_moment(editor.start);
    const auto end = scene_all_day_moment(editor.end);
    if (!start || !end) return std::nullopt;
    event.start = *start;
    event.end = *end;
  } else {
    const auto start = session::parse_local_datetime(editor.start, now);
    const auto end = session::parse_local_datetime(editor.end, now);
    // The parser's result has two layers, and both must hold a value before the double dereference
    // below.
    if (!start || !*start || !end || !*end) return std::nullopt;
    event.start = **start;
    event.end = **end;
  }
  event.location = editor.location;
  event.notes = editor.notes;
  if (!kova::calendar::validation::validate_event(event)) return std::nullopt;
  if (event.read_only) return std::nullopt;
  return event;
}

CalendarStep CalendarScene::act(const CalendarAction& action, session::Offers& offers,
                                Timestamp now) {
  // Drops input while a request is out. Otherwise a second press on Save would start another Run
  // under a new operation id.
  if (busy_) return scene_steps::Nothing{};
  // While a confirmation is awaited, other actions just show the question again, so it cannot be
  // left without an answer.
  if (std::holds_alternative<AwaitingOperation>(operation_) && action.kind != Kind::Decide &&
      action.kind != Kind::CheckOutcome) {
    return show(operation_screen(offers));
  }
  switch (action.kind) {
    case Kind::Close: {
      // Must be read before the reset below: afterwards moment would return now, and the list
      // would jump away from the event's date.
      const Timestamp at = moment(now);
      state_.event.reset();
      state_.received.reset();
      state_.editor_open = false;
      showing_event_ = false;
      operation_ = NoOperation{};
      return read_at(at);
    }
    case Kind::Connect:
      busy_ = true;
      return scene_steps::RequestAccess{moment(now)};
    case Kind::OpenSettings:
      busy_ = true;
      return scene_steps::OpenSettings{moment(now)};
    case Kind::Add: {
      // Rounds down to the minute, also before 1970, where % gives a negative remainder. 125
      // becomes 120, so the event runs from 3720 to 7320; -30 becomes -60 rather than 0.
      const std::int64_t minute = now.seconds() - ((now.seconds() % 60) + 60) % 60;
      CalendarEvent event;
      event.start = Timestamp::from_parts(minute + 3600, 0).value_or(now);
      event.end = Timestamp::from_parts(minute + 7200, 0).value_or(now);
      return edit_event(event, offers, true);
    }
    // Fills the form state but shows the event rather than the editor: the flag set here makes
    // receive pick event_screen once the load succeeds. A later Edit then finds the form ready.
    case Kind::Open: {
      if (!action.event) return scene_steps::Nothing{};
      open_editor(*action.event, true);
      state_.editor_open = false;
      showing_event_ = true;
      return read_at(action.event->start);
    }
    case Kind::Save: {
      if (!state_.event) {
        offers.clear();
        return show(scene_answer(kNeedTitleAndTimesLine, wire::Mark::None));
      }
      const std::optional<CalendarEvent> event = editor_event(now);
      // The form is redrawn from state_.editor, so the typed text survives a refused save.
      if (!event) return show(editor_screen(offers, kNeedTitleAndTimesLine));
      // Checked after the text, so a calendar is asked for only once the form itself is valid. The
      // form stays in state_, and Pick returns to it.
      if (!state_.sources || access_ != CalendarAccess::Granted || !writable(event->calendar)) {
        return show(choice_screen(offers));
      }
      // operation_screen later compares this edited version with received, so it has to be stored
      // before the run.
      state_.event = *event;
      removing_ = false;
      // A stop left over from earlier would make receive decline this new operation as soon as it
      // asks for confirmation.
      stop_requested_ = false;
      state_.editor_open = false;
      busy_ = true;
      return scene_steps::Run{.remove = false, .event = *event, .operation = Uuid::new_v4()};
    }
    // Shows the form as it stands in state_.editor, not refilled from the event. It therefore also
    // serves as the way back from choice_screen and from a failed write.
    case Kind::Edit:
      if (!state_.event || state_.event->read_only) return scene_steps::Nothing{};
      state_.editor_open = true;
      operation_ = NoOperation{};
      stop_requested_ = false;
      return show(editor_screen(offers, ""));
    case Kind::Remove: {
      if (!state_.event || state_.event->read_only) return scene_steps::Nothing{};
      if (!calendar_uid_ok(state_.event->uid)) return scene_steps::Nothing{};
      removing_ = true;
      stop_requested_ = false;
      state_.editor_open = false;
      busy_ = true;
      // The request names its target by uid and occurrence alone; the other fields keep their
      // defaults.
      CalendarEvent target;
      target.uid = state_.event->uid;
      target.occurrence = state_.event->occurrence;
      return scene_steps::Run{.remove = true, .event = target, .operation = Uuid::new_v4()};
    }
    // The ids come from the pressed button, so the answer goes to the operation that was on
    // screen.
    case Kind::Decide:
      busy_ = true;
      return scene_steps::Decide{.decline = action.decline,
                                 .operation = action.operation,
                                 .confirmation = action.confirmation};
    case Kind::CheckOutcome:
      busy_ = true;
      return scene_steps::CheckOutcome{action.operation};
    case Kind::ChooseCalendar:
      return show(choice_screen(offers));
    case Kind::Pick: {
      // Checked against the current sources, not those the row was drawn from.
      if (!state_.event || !writable(action.calendar)) return scene_steps::Nothing{};
      // Only the event's calendar changes. The typed text stays in the editor, and editor_event
      // picks up the new calendar when it copies the event.
      state_.event->calendar = action.calendar;
      state_.assign_source();
      return show(editor_screen(offers, ""));
    }
  }
  return scene_steps::Nothing{};
}

// Prepares the form and asks for a load; the editor itself appears when receive gets the Loaded
// reply and finds editor_open set. Add comes through here too.
CalendarStep CalendarScene::edit_event(const CalendarEvent& event, session::Offers& offers,
                                       bool go_on) {
  if (busy_) return scene_steps::Nothing{};
  if (std::holds_alternative<AwaitingOperation>(operation_)) return show(operation_screen(offers));
  open_editor(event, go_on);
  // receive tests this flag before editor_open, so leaving it set would show the event instead of
  // the form.
  showing_event_ = false;
  stop_requested_ = false;
  state_.editor_open = true;
  operation_ = NoOperation{};
  return read_at(event.start);
}

// The only place that sets reading_, so busy_ together with reading_ means that a load, not a
// write, is in progress.
CalendarStep CalendarScene::read_at(Timestamp moment) {
  busy_ = true;
  reading_ = moment;
  return scene_steps::Load{moment};
}

// Three cases. During a load the same load is requested again. If a confirmation is waiting
// unanswered, it is declined. If a write request is still out, nothing is sent now, but the
// remembered flag makes receive decline the confirmation when it arrives.
CalendarStep CalendarScene::stop() {
  stop_requested_ = true;
  if (busy_ && reading_) return scene_steps::Load{*reading_};
  const auto* awaiting = std::get_if<AwaitingOperation>(&operation_);
  if (busy_ || awaiting == nullptr || awaiting->answered) return scene_steps::Nothing{};
  busy_ = true;
  return scene_steps::Decide{
      .decline = true, .operation = awaiting->operation, .confirmation = awaiting->confirmation};
}

CalendarStep CalendarScene::receive(const CalendarReply& reply, session::Offers& offers) {
  // Cleared before the branches run, because the decline branch below sends a new request and sets
  // busy_ again.
  busy_ = false;
  reading_.reset();
  return std::visit(
      base::Overloaded{
          [&](const scene_replies::Unavailable&) -> CalendarStep {
            // operation_ is left as it was: if a confirmation was awaited, the button leads back
            // to it through the guard in act.
            offers.clear();
            wire::NodeView view = scene_answer(kCalendarUnavailableLine, wire::Mark::Offline);
            view.actions.push_back(
                scene_button(offers, Kind::Close, "Открыть календарь", wire::Role::Primary));
            return show(std::move(view));
          },
          [&](const scene_replies::Unknown& unknown) -> CalendarStep {
            offers.clear();
            wire::NodeView view = scene_answer("Исход неизвестен", wire::Mark::Unknown);
            view.actions.push_back(scene_button(
                offers, CalendarAction{.kind = Kind::CheckOutcome, .operation = unknown.operation},
                "Проверить исход", wire::Role::Primary));
            return show(std::move(view));
          },
          [&](const scene_replies::Operation& operation) -> CalendarStep {
            operation_ = operation.operation;
            if (const auto* finished = std::get_if<FinishedOperation>(&operation_)) {
              // Taken from the reply rather than from the last button, so the wording fits the
              // operation reported. state_.event is kept even after a removal, since the receipt
              // needs its title and time.
              removing_ = finished->remove;
              // A removed event leaves the list held until the next snapshot.
              if (removing_ && finished->outcome == WriteOutcome::Succeeded && state_.event) {
                without_event(events_, state_.event->uid);
              }
            }
            if (const auto* awaiting = std::get_if<AwaitingOperation>(&operation_)) {
              removing_ = awaiting->remove;
              // Carries out a stop that came while the request was out: the confirmation is
              // declined without being shown. One already answered can no longer be declined, so
              // nothing is sent.
              if (stop_requested_) {
                if (awaiting->answered) return scene_steps::Nothing{};
                busy_ = true;
                return scene_steps::Decide{.decline = true,
                                           .operation = awaiting->operation,
                                           .confirmation = awaiting->confirmation};
              }
            }
            return show(operation_screen(offers));
          },
          [&](const scene_replies::Loaded& loaded) -> CalendarStep {
            // Only an event without a calendar gets the default, so an earlier pick survives a
            // reload. This comes before assign_source, which should see the filled-in calendar.
            if (state_.event && !state_.event->calendar) {
              state_.event->calendar = loaded.default_calendar;
            }
            state_.sources = loaded.calendars;
            events_ = loaded.events;
            default_calendar_ = loaded.default_calendar;
            access_ = loaded.access;
            state_.assign_source();
            // Order decides the screen: opened event, missing sources, missing access, open
            // editor, then the list.
            if (showing_event_ && state_.sources && access_ == CalendarAccess::Granted) {
              showing_event_ = false;
              return show(event_screen(offers));
            }
            // Cleared on failure too, so that a later load does not jump to an event opened long
            // before.
            showing_event_ = false;
            // Absent sources win over the access state; access_screen is shown only if a source
            // list, even an empty one, came with the reply.
            if (!state_.sources) {
              offers.clear();
              return show(scene_answer(kCalendarUnavailableLine, wire::Mark::Offline));
            }
            if (access_ != CalendarAccess::Granted) return show(access_screen(offers));
            if (state_.editor_open && state_.event) return show(editor_screen(offers, ""));
            return show(list_screen(offers));
          },
      },
      reply);
}

// ---- screens

wire::NodeView CalendarScene::list_screen(session::Offers& offers) const {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::List};
  view.name = "Календарь";
  view.line = {.text = events_.empty() ? "Событий в этом периоде нет" : "",
               .mark = wire::Mark::None};
  for (std::size_t i = 0; i < events_.size() && i < kCalendarRowLimit; ++i) {
    const CalendarEvent& event = events_[i];
    types::Row row{};
    row.title = event.title;
    row.detail = calendar_time_text(event, event.start);
    // The action holds a copy of the event, so opening a row does not depend on events_ staying
    // the same.
    row.open = offers.offer(calendar_action(CalendarAction{.kind = Kind::Open, .event = event}));
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(scene_button(offers, Kind::Add, "Добавить событие", wire::Role::Primary));
  return view;
}

// The line is a message shown with the form, empty when there is nothing to report.
wire::NodeView CalendarScene::editor_screen(session::Offers& offers, std::string_view line) const {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::Object};
  view.name = "Календарь";
  view.caption = state_.calendar_label;
  view.line = {.text = std::string(line), .mark = wire::Mark::None};
  const kova::calendar::scene::Editor& editor = state_.editor;
  const std::string draft = editor.draft_id.to_string();
  // Field ids look like "calendar.title." followed by the draft id, so a new draft gets new ids,
  // while a form taken up again keeps its old ones. The result of try_from is dereferenced
  // directly, so a new field name must be one that it accepts.
  const auto field = [&](std::string_view name, std::string label, const std::string& value,
                         std::string placeholder, bool multiline) {
    return types::Field{
        .id = *types::FieldId::try_from("calendar." + std::string(name) + "." + draft),
        .label = std::move(label),
        .value = value,
        .placeholder = std::move(placeholder),
        .secret = false,
        .multiline = multiline};
  };
  view.body = types::Body{std::vector<types::Field>{
      field("title", "Название", editor.title, "", false),
      field("start", "Начало", editor.start, "24.09.2026 15:00", false),
      field("end", "Конец", editor.end, "24.09.2026 15:00", false),
      field("location", "Место", editor.location, "", false),
      field("notes", "Заметки", editor.notes, "", true),
  }};
  // Saving does not write at once: the run comes back as an operation, which operation_screen puts
  // up for confirmation.
  view.actions.push_back(scene_button(offers, Kind::Save, "Проверить", wire::Role::Primary));
  view.actions.push_back(
      scene_button(offers, Kind::ChooseCalendar, "Выбрать календарь", wire::Role::Quiet));
  // Close resets the event without calling close_editor, so cancelling here discards the draft.
  view.actions.push_back(scene_button(offers, Kind::Close, "Отменить", wire::Role::Quiet));
  return view;
}

wire::NodeView CalendarScene::choice_screen(session::Offers& offers) const {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::List};
  view.name = std::string(kova::calendar::scene::kChooseCalendar);
  if (state_.sources) {
    for (const CalendarSource& source : *state_.sources) {
      if (!source.writable) continue;
      // The limit counts rows added, so read-only sources skipped above do not use it up.
      if (view.rows.size() >= kCalendarRowLimit) break;
      types::Row row{};
      row.title = source.title;
      row.detail = source.account;
      row.open =
          offers.offer(calendar_action(CalendarAction{.kind = Kind::Pick, .calendar = source.id}));
      view.rows.push_back(std::move(row));
    }
  }
  // Edit acts as cancel: it reopens the form with its text and leaves the calendar unchanged.
  view.actions.push_back(scene_button(offers, Kind::Edit, "Отменить", wire::Role::Quiet));
  return view;
}

wire::NodeView CalendarScene::event_screen(session::Offers& offers) const {
  offers.clear();
  if (!state_.event) return scene_answer(kCalendarUnavailableLine, wire::Mark::None);
  const CalendarEvent& event = *state_.event;
  wire::NodeView view{.kind = ViewKind::Object};
  view.name = event.title;
  view.caption =
      calendar_time_text(event, event.start) + " — " + calendar_time_text(event, event.end);
  view.body = types::Body{event.notes};
  // A read-only event offers just the way back to the calendar; act also refuses Edit and Remove
  // for it.
  if (!event.read_only) {
    view.actions.push_back(scene_button(offers, Kind::Edit, "Изменить", wire::Role::Primary));
    view.actions.push_back(scene_button(offers, Kind::Remove, "Удалить", wire::Role::Quiet));
  }
  view.actions.push_back(scene_button(offers, Kind::Close, "Открыть календарь", wire::Role::Quiet));
  return view;
}

// Denied access is sent to the settings, and undecided access to the request itself, as each needs
// a different step.
wire::NodeView CalendarScene::access_screen(session::Offers& offers) const {
  offers.clear();
  switch (access_) {
    case CalendarAccess::Denied: {
      wire::NodeView view = scene_answer("Доступ к календарю закрыт", wire::Mark::Offline);
      view.actions.push_back(
          scene_button(offers, Kind::OpenSettings, "Открыть настройки", wire::Role::Primary));
      return view;
    }
    case CalendarAccess::NotDetermined: {
      wire::NodeView view = scene_answer("Нужен доступ к календарю", wire::Mark::Offline);
      view.actions.push_back(
          scene_button(offers, Kind::Connect, "Подключить календарь", wire::Role::Primary));
      return view;
    }
    // No button here: the view states the condition and offers no step.
    case CalendarAccess::Working:
      return scene_answer("Доступ к календарю закрыт", wire::Mark::Offline);
    // Listed by name rather than under a default, so that a compiler can warn when a new access
    // state is not handled.
    case CalendarAccess::Granted:
    case CalendarAccess::Unavailable:
      break;
  }
  return scene_answer(kCalendarUnavailableLine, wire::Mark::Offline);
}

std::string CalendarScene::event_text(const CalendarEvent& event) const {
  return event.title + " · " + calendar_time_text(event, event.start) + " — " +
         calendar_time_text(event, event.end);
}

// Shows the write in operation_: a question while it waits, then its outcome. It borrows name,
// caption and body from event_screen.
wire::NodeView CalendarScene::operation_screen(session::Offers& offers) const {
  wire::NodeView view = event_screen(offers);
  // event_screen has just offered Edit and Remove; both the offers and the view's actions must go,
  // or those buttons would remain usable during the operation.
  offers.clear();
  view.actions.clear();
  // A lambda, so that the action is offered only on the paths that show the button.
  const auto close = [&] {
    return scene_button(offers, Kind::Close, "Открыть календарь", wire::Role::Quiet);
  };
  if (const auto* awaiting = std::get_if<AwaitingOperation>(&operation_)) {
    const CalendarAction decide{.kind = Kind::Decide,
                                .decline = false,
                                .operation = awaiting->operation,
                                .confirmation = awaiting->confirmation};
    // Both answers carry the same operation and confirmation and differ only in the flag.
    CalendarAction decline = decide;
    decline.decline = true;
    // An answer has been sent but no result is known, so the outcome can be checked but the
    // question is not asked twice.
    if (awaiting->answered) {
      view.line = {.text = "Исход неизвестен", .mark = wire::Mark::Unknown};
      view.actions.push_back(scene_button(
          offers, CalendarAction{.kind = Kind::CheckOutcome, .operation = awaiting->operation},
          "Проверить исход", wire::Role::Primary));
      view.actions.push_back(close());
      return view;
    }
    // With no event there is nothing to show for approval, so declining is the only choice.
    if (!state_.event) {
      wire::NodeView pending =
          scene_answer("Осталось незавершённое подтверждение. Можно отменить.", wire::Mark::None);
      pending.actions.push_back(scene_button(offers, decline, "Отменить", wire::Role::Quiet));
      return pending;
    }
    view.kind = ViewKind::Decision;
    view.line = {.text = removing_ ? "Удалить из календаря?" : "Записать в календарь?",
                 .mark = wire::Mark::None};
    const CalendarEvent& event = *state_.event;
    types::Change change;
    if (removing_) {
      change.before = event_text(event);
      // received is set for new events as well, so a non-empty uid is what marks an existing one.
      // Moving an event from 15:00 to 16:00 shows both versions; a new event shows "Нет события"
      // as its before side.
      change.after = "Нет события";
    } else if (state_.received && !state_.received->uid.empty()) {
      change.before = event_text(*state_.received);
      change.after = event_text(event);
    } else {
      change.before = "Нет события";
      change.after = event_text(event);
    }
    change.note = state_.calendar_label + " · " +
                  "Только это событие. Синхронизацией управляет календарь системы.";
    view.body = types::Body{std::move(change)};
    view.actions.push_back(
        scene_button(offers, decide, removing_ ? "Удалить" : "Записать", wire::Role::Primary));
    view.actions.push_back(scene_button(offers, decline, "Отменить", wire::Role::Quiet));
    return view;
  }
  if (const auto* finished = std::get_if<FinishedOperation>(&operation_)) {
    if (finished->outcome == WriteOutcome::Succeeded) {
      view.line = {.text = removing_ ? "Удалил из календаря" : "Записал в календарь",
                   .mark = wire::Mark::Done};
      if (state_.event) {
        const bool existed = state_.received && !state_.received->uid.empty();
        view.receipt = wire::Receipt{
            .tone = removing_ ? wire::Tone::Removed
                              : (existed ? wire::Tone::Changed : wire::Tone::Created),
            .operation =
                removing_ ? "Событие удалено" : (existed ? "Событие изменено" : "Событие создано"),
            .title = state_.event->title,
            .meta = calendar_time_text(*state_.event, state_.event->start)};
      }
      view.actions.push_back(close());
      return view;
    }
    if (finished->outcome == WriteOutcome::Failed) {
      // A write that was stopped is reported neutrally, without the failure mark.
      view.line = finished->stopped ? wire::Line{.text = "Остановился", .mark = wire::Mark::None}
                                    : wire::Line{.text = "Не удалось изменить календарь",
                                                 .mark = wire::Mark::Failed};
      // Edit needs an event to return to; act ignores it otherwise.
      if (state_.event) {
        view.actions.push_back(scene_button(offers, Kind::Edit, "Изменить", wire::Role::Primary));
      }
      view.actions.push_back(close());
      return view;
    }
  }
  // Reached when there is no operation, or when it finished as neither succeeded nor failed;
  // neither result is claimed.
  view.line = {.text = "Исход неизвестен", .mark = wire::Mark::Unknown};
  view.actions.push_back(close());
  return view;
}

}  // namespace kova::place_calendar
