// The calendar scene: the events of the last snapshot, the one event editor
// (on the calendar domain's scene state), the pending write and its
// confirmation. Every button of the calendar screens becomes a step: a
// screen to show at once, or a request for the calendar job, whose reply
// comes back through receive() and becomes the next step.
//
//   CalendarScene scene;
//   CalendarStep step = scene.act({.kind = CalendarAction::Kind::Add}, offers, now);
//   // scene_steps::Load at the new event's start; the job's snapshot then
//   step = scene.receive(scene_replies::Loaded{...}, offers);   // the editor form
//
// Only the node's thread touches a scene. `busy` keeps one job at a time:
// every step that starts a job sets it, and only receive() clears it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/calendar/scene.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/place_calendar/calendar_actions.h"
#include "kova/session/left_editor.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::place_calendar {

using contracts::calendar::CalendarEvent;
using kova::calendar::scene::CalendarSource;

// The screen lines the scene's answers share.
inline constexpr std::string_view kNeedTitleAndTimesLine =
    "Нужно название и время окончания после начала";
inline constexpr std::string_view kCalendarUnavailableLine = "Календарь недоступен";

// The calendar access of the last snapshot.
enum class CalendarAccess : std::uint8_t { Granted, Denied, NotDetermined, Working, Unavailable };

enum class WriteOutcome : std::uint8_t { Succeeded, Failed, Unknown };

// The last write: none, waiting for the user's decision (`answered`: a
// decision went out, or it can no longer be given), or ended.
struct NoOperation {
  friend bool operator==(const NoOperation&, const NoOperation&) = default;
};
struct AwaitingOperation {
  contracts::Uuid operation{};
  contracts::Uuid confirmation{};
  bool remove = false;
  bool answered = false;
  friend bool operator==(const AwaitingOperation&, const AwaitingOperation&) = default;
};
struct FinishedOperation {
  bool remove = false;
  WriteOutcome outcome = WriteOutcome::Unknown;
  bool stopped = false;  // a failure because the user stopped or declined it
  friend bool operator==(const FinishedOperation&, const FinishedOperation&) = default;
};
using CalendarOperation = std::variant<NoOperation, AwaitingOperation, FinishedOperation>;

namespace scene_steps {
// Read a snapshot around the moment.
struct Load {
  contracts::Timestamp moment{};
  friend bool operator==(const Load&, const Load&) = default;
};
struct RequestAccess {
  contracts::Timestamp moment{};
  friend bool operator==(const RequestAccess&, const RequestAccess&) = default;
};
struct OpenSettings {
  contracts::Timestamp moment{};
  friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
};
// Write the event (a removal needs only its uid and occurrence).
struct Run {
  bool remove = false;
  CalendarEvent event{};
  contracts::Uuid operation{};
  friend bool operator==(const Run&, const Run&) = default;
};
struct Decide {
  bool decline = false;
  contracts::Uuid operation{};
  contracts::Uuid confirmation{};
  friend bool operator==(const Decide&, const Decide&) = default;
};
struct CheckOutcome {
  contracts::Uuid operation{};
  friend bool operator==(const CheckOutcome&, const CheckOutcome&) = default;
};
struct Show {
  wire::NodeView view{};
  friend bool operator==(const Show&, const Show&) = default;
};
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
}  // namespace scene_steps

using CalendarStep =
    std::variant<scene_steps::Load, scene_steps::RequestAccess, scene_steps::OpenSettings,
                 scene_steps::Run, scene_steps::Decide, scene_steps::CheckOutcome,
                 scene_steps::Show, scene_steps::Nothing>;

namespace scene_replies {
// The job lost track of the operation.
struct Unknown {
  contracts::Uuid operation{};
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
// A snapshot; no calendars: the store could not be read.
struct Loaded {
  std::optional<std::vector<CalendarSource>> calendars{};
  std::vector<CalendarEvent> events{};
  std::optional<std::string> default_calendar{};
  CalendarAccess access = CalendarAccess::Unavailable;
  friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Operation {
  CalendarOperation operation{};
  friend bool operator==(const Operation&, const Operation&) = default;
};
// The job failed.
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
}  // namespace scene_replies

using CalendarReply = std::variant<scene_replies::Unknown, scene_replies::Loaded,
                                   scene_replies::Operation, scene_replies::Unavailable>;

// How the editor and the calendar screens write a moment of `event`: the
// UTC date and "00:00" for an all-day event, else local "%d.%m.%Y %H:%M".
[[nodiscard]] std::string calendar_time_text(const CalendarEvent& event,
                                             contracts::Timestamp moment);

// Whether `uid` may name an event to remove: 1 to 512 characters, none of
// them a control character.
[[nodiscard]] bool calendar_uid_ok(std::string_view uid) noexcept;

class CalendarScene {
 public:
  // One button of the calendar screens; `now` is the current moment.
  [[nodiscard]] CalendarStep act(const CalendarAction& action, session::Offers& offers,
                                 contracts::Timestamp now);
  // The calendar job's answer.
  [[nodiscard]] CalendarStep receive(const CalendarReply& reply, session::Offers& offers);
  // Opens the editor on `event` (a new one from a typed or spoken request);
  // `go_on`: on the editor left on the same event, if there is one.
  [[nodiscard]] CalendarStep edit_event(const CalendarEvent& event, session::Offers& offers,
                                        bool go_on = false);
  // A form fill: taken only while the editor form is open.
  bool fill(std::string_view field, std::string_view value);
  [[nodiscard]] static CalendarStep show(wire::NodeView view);

  // The user asked to stop: while a reading runs, the same reading again
  // (Load); else the pending decision to decline, if one waits unanswered
  // (the step is then Decide and the scene busy); else Nothing.
  [[nodiscard]] CalendarStep stop();
  // A job step could not start: the scene is no longer busy with it.
  void job_refused() noexcept {
    busy_ = false;
    reading_.reset();
  }
  // Another editor or screen took the node's editor slot: the form closes
  // (the event stays for its screen) and is kept for the next editor of the
  // same event, or of a new one added when it was new.
  void close_editor();

  // The editor turned back into an event ("Проверить"); none when its
  // texts do not read, the event does not validate or it is read-only.
  [[nodiscard]] std::optional<CalendarEvent> editor_event(contracts::Timestamp now) const;

  [[nodiscard]] const kova::calendar::scene::Calendar& state() const noexcept { return state_; }
  [[nodiscard]] const std::vector<CalendarEvent>& events() const noexcept { return events_; }
  [[nodiscard]] const CalendarOperation& operation() const noexcept { return operation_; }
  [[nodiscard]] bool busy() const noexcept { return busy_; }
  [[nodiscard]] bool editing() const noexcept { return state_.editor_open; }
  [[nodiscard]] bool stop_requested() const noexcept { return stop_requested_; }

  // The screens, each from a cleared `offers`.
  [[nodiscard]] wire::NodeView list_screen(session::Offers& offers) const;
  [[nodiscard]] wire::NodeView editor_screen(session::Offers& offers, std::string_view line) const;
  [[nodiscard]] wire::NodeView choice_screen(session::Offers& offers) const;
  [[nodiscard]] wire::NodeView event_screen(session::Offers& offers) const;
  [[nodiscard]] wire::NodeView access_screen(session::Offers& offers) const;
  [[nodiscard]] wire::NodeView operation_screen(session::Offers& offers) const;

 private:
  // `go_on`: the editor goes on with the one left on the same event.
  void open_editor(const CalendarEvent& event, bool go_on);
  [[nodiscard]] CalendarStep read_at(contracts::Timestamp moment);
  [[nodiscard]] contracts::Timestamp moment(contracts::Timestamp now) const;
  [[nodiscard]] bool writable(const std::optional<std::string>& calendar) const;
  [[nodiscard]] std::string event_text(const CalendarEvent& event) const;

  kova::calendar::scene::Calendar state_;  // editor_open: the form is open
  std::vector<CalendarEvent> events_{};
  std::optional<std::string> default_calendar_{};
  CalendarAccess access_ = CalendarAccess::Unavailable;
  CalendarOperation operation_{};
  bool busy_ = false;
  // The moment of the snapshot being read while busy with a reading.
  std::optional<contracts::Timestamp> reading_{};
  bool stop_requested_ = false;
  bool showing_event_ = false;
  bool removing_ = false;
  // An editor another screen took the place of: its event as edited and as
  // received, and its texts, by the uid and occurrence it was opened on.
  struct LeftForm {
    std::optional<CalendarEvent> event;
    std::optional<CalendarEvent> received;
    std::string calendar_label;
    kova::calendar::scene::Editor editor;
  };
  session::LeftEditor<std::pair<std::string, std::optional<contracts::Timestamp>>, LeftForm> left_;
};

}  // namespace kova::place_calendar
