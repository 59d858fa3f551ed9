// The state behind the node's calendar screen and event editor: the event
// being edited, the editor's text buffers (nothing is parsed until the user
// saves), the calendars read from the system and the label of the chosen one.
//
//   scene.editor_open = true;
//   scene.fill("calendar.notes." + scene.editor.draft_id.to_string(), "текст");   // taken
//   scene.assign_source();   // "Работа · user@example.org", or "Выбрать календарь"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/ids.h"

namespace kova::calendar::scene {

inline constexpr std::string_view kChooseCalendar = "Выбрать календарь";

// One calendar of the system calendar store.
struct CalendarSource {
  std::string id;
  std::string title;
  std::string account;
  bool writable = true;  // takes new and changed events
  friend bool operator==(const CalendarSource&, const CalendarSource&) = default;
};

// What the user typed into the event editor of one draft.
struct Editor {
  std::string title;
  std::string start;
  std::string end;
  std::string location;
  std::string notes;
  contracts::Uuid draft_id;  // fresh for every opened draft

  // Replaces the buffer that `field_id` names ("calendar." + the field name +
  // "." + the draft identifier in canonical form) with `value`; false, and
  // nothing changed, when it names no field of this draft.
  bool fill(std::string_view field_id, std::string_view value);
};

struct Calendar {
  std::optional<contracts::calendar::CalendarEvent> event;  // the event being edited
  // The event as the editor was opened on it: a uid says it is in the store.
  std::optional<contracts::calendar::CalendarEvent> received;
  std::string calendar_label;
  Editor editor;
  std::optional<std::vector<CalendarSource>> sources;  // none until read from the system
  bool editor_open = false;

  // The editor's fill while it is open on an event; otherwise false.
  bool fill(std::string_view field_id, std::string_view value);

  // With an event being edited: the label of the source that holds its
  // calendar ("<title> · <account>"), else "Выбрать календарь". Without an
  // event the label stays as it was.
  void assign_source();
};

}  // namespace kova::calendar::scene
