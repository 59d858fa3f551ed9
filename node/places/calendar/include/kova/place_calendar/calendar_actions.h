// The buttons of the calendar screens: one place step for the calendar
// scene's actions and one for the overview of a period.
//
//   offers.offer(calendar_action({.kind = CalendarAction::Kind::Add}));
//   offers.offer(overview_action(date, CalendarSpan::Month));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/calendar.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/session/session_action.h"

namespace kova::place_calendar {

inline constexpr std::string_view kPlaceName = "calendar";

enum class CalendarSpan : std::uint8_t { Day, Week, Month };

// What a button of the calendar scene asks; `event` for Open (and for Add,
// the new event the editor opens filled with), `decline`,
// `operation` and `confirmation` for Decide, `operation` for CheckOutcome,
// `calendar` for Pick.
struct CalendarAction {
  enum class Kind : std::uint8_t {
    Close,
    Connect,
    OpenSettings,
    Add,
    Open,
    Save,
    Edit,
    Remove,
    Decide,
    CheckOutcome,
    ChooseCalendar,
    Pick,
  };
  Kind kind = Kind::Close;
  std::optional<contracts::calendar::CalendarEvent> event{};
  bool decline = false;
  contracts::Uuid operation{};
  contracts::Uuid confirmation{};
  std::string calendar{};
  friend bool operator==(const CalendarAction&, const CalendarAction&) = default;
};

// The overview of the period of `span` that holds `date`.
struct OverviewStep {
  contracts::CivilDate date{};
  CalendarSpan span = CalendarSpan::Week;
  friend bool operator==(const OverviewStep&, const OverviewStep&) = default;
};

// The calendar's file and planning tools: the import of an iCalendar file
// (`path`), the export of the events of the period of `span` around `date`
// into the data folder, and the proposal of a day's plan for `date`.
struct ToolStep {
  enum class Kind : std::uint8_t { ImportForm, Import, Export, ProposeDay, SaveImported };
  Kind kind = Kind::ImportForm;
  std::string path{};
  contracts::CivilDate date{};
  CalendarSpan span = CalendarSpan::Month;
  friend bool operator==(const ToolStep&, const ToolStep&) = default;
};

[[nodiscard]] inline session::SessionAction calendar_action(CalendarAction action) {
  return session::action::PlaceStep::of(kPlaceName, std::move(action));
}
[[nodiscard]] inline session::SessionAction calendar_action(CalendarAction::Kind kind) {
  return calendar_action(CalendarAction{.kind = kind});
}
[[nodiscard]] inline session::SessionAction overview_action(contracts::CivilDate date,
                                                            CalendarSpan span) {
  return session::action::PlaceStep::of(kPlaceName, OverviewStep{.date = date, .span = span});
}
[[nodiscard]] inline session::SessionAction tool_action(ToolStep step) {
  return session::action::PlaceStep::of(kPlaceName, std::move(step));
}

}  // namespace kova::place_calendar
