// Phrase intake: one phrase of the user, typed or spoken, into the small
// closed set of requests the node session knows how to carry out.
//
//   const core::LocalNow now{.utc = current_instant, .offset_seconds = 3 * 3600};
//   Understood u = understand("создай задачу купить хлеб на завтра", now);
//   if (auto* task = std::get_if<Understood::CreateTask>(&u.v)) {
//     // task->title == "купить хлеб", task->day == local date + 1, no due
//   }
//
// Most of the grammar is the core's plan_command; the intake adds a few fixed
// phrases of its own (file move, voice choice, calendar week and month), the
// stop check, the mapping of the planned command onto Understood and the
// relative day ("завтра", "на послезавтра" ...) taken off a new task's title.
//
// Pure: no store, no settings, no clock of its own (the caller passes the
// current time). Never fails: every phrase yields an Understood. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/timestamp.h"
#include "kova/core/command.h"
#include "kova/core/section_phrase.h"
#include "kova/core/spoken_time.h"

namespace kova::intake {

// The places the wire request "open" names, in that order.
enum class Place : std::uint8_t { Talk = 0, Day = 1, Mail = 2 };

// The calendar span to show.
enum class Span : std::uint8_t { Week = 0, Month = 1, Day = 2 };

// What a phrase asks for. The alternatives of `v` are in their fixed order;
// `v.index()` is the tag. Texts are plain UTF-8 strings copied from the
// planned command (a task or event title is its TaskTitle's text, so every
// alternative stays default-constructible); date-times are the core's
// instants with the user's offset, copied without being read.
struct Understood {
  using Instant = core::PlannedCommand::Instant;

  // Open the calendar event editor filled with these.
  struct AddEvent {
    Instant start;
    Instant end;
    std::string title;
    friend bool operator==(const AddEvent&, const AddEvent&) = default;
  };
  // Stop what the assistant is doing.
  struct Stop {
    friend bool operator==(const Stop&, const Stop&) = default;
  };
  struct Open {
    Place place = Place::Talk;
    friend bool operator==(const Open&, const Open&) = default;
  };
  // A new task. `due` set: the planner's due time, the title word for word
  // and no `day`. `due` absent: `day` is the relative day taken off the
  // title, if there was one.
  struct CreateTask {
    std::optional<Instant> due;
    std::optional<contracts::CivilDate> day;
    std::string title;
    friend bool operator==(const CreateTask&, const CreateTask&) = default;
  };
  struct WriteNote {
    std::string title;
    std::string body;
    friend bool operator==(const WriteNote&, const WriteNote&) = default;
  };
  // Open the knowledge place (the core's section 2) through a background job.
  struct Knowledge {
    friend bool operator==(const Knowledge&, const Knowledge&) = default;
  };
  struct Remember {
    std::string text;
    friend bool operator==(const Remember&, const Remember&) = default;
  };
  // Search notes and memory.
  struct Recall {
    std::string query;
    friend bool operator==(const Recall&, const Recall&) = default;
  };
  struct MoveFile {
    friend bool operator==(const MoveFile&, const MoveFile&) = default;
  };
  struct ChooseVoice {
    friend bool operator==(const ChooseVoice&, const ChooseVoice&) = default;
  };
  // Answer in conversation. `reply`: why the planner found no command
  // (NotUnderstood: nothing in the phrase matched).
  struct Talk {
    core::ReplyKind reply = core::ReplyKind::NotUnderstood;
    friend bool operator==(const Talk&, const Talk&) = default;
  };
  struct CalendarSpan {
    Span span = Span::Week;
    // The date whose period is shown; none: today's.
    std::optional<contracts::CivilDate> date{};
    friend bool operator==(const CalendarSpan&, const CalendarSpan&) = default;
  };
  // Open the screen of a core section: 3 to 7 or 9 to 11.
  struct Screen {
    core::Section code = core::Section::Connection;
    friend bool operator==(const Screen&, const Screen&) = default;
  };
  // A command this node cannot carry out.
  struct NotHere {
    friend bool operator==(const NotHere&, const NotHere&) = default;
  };
  // Move the open tasks whose due time has passed on to a new time, once the
  // user has seen where each goes.
  struct MoveOverdue {
    friend bool operator==(const MoveOverdue&, const MoveOverdue&) = default;
  };

  // Today's tasks with the notes and memories, on one screen.
  struct Overview {
    friend bool operator==(const Overview&, const Overview&) = default;
  };

  // The tasks closed over the last seven days, by project.
  struct WeekSummary {
    friend bool operator==(const WeekSummary&, const WeekSummary&) = default;
  };
  // Where the project named `name` stands: its open and overdue tasks and
  // the nearest due.
  struct ProjectStatus {
    std::string name;
    friend bool operator==(const ProjectStatus&, const ProjectStatus&) = default;
  };

  // Close or reopen the task named `title`.
  struct ChangeTaskState {
    core::TaskState state = core::TaskState::Completed;
    std::string title;
    friend bool operator==(const ChangeTaskState&, const ChangeTaskState&) = default;
  };
  // Give the task named `title` the due `due` (none: no due). With
  // `day_only` the due is the start of a day said without a clock time: a
  // task due at a time of day is moved to that day at the same time.
  struct ChangeTaskDue {
    std::optional<Instant> due;
    std::string title;
    bool day_only = false;
    friend bool operator==(const ChangeTaskDue&, const ChangeTaskDue&) = default;
  };

  std::variant<AddEvent, Stop, Open, CreateTask, WriteNote, Knowledge, Remember, Recall, MoveFile,
               ChooseVoice, Talk, CalendarSpan, Screen, NotHere, MoveOverdue, Overview, WeekSummary,
               ProjectStatus, ChangeTaskState, ChangeTaskDue>
      v;

  friend bool operator==(const Understood&, const Understood&) = default;
};

// A task title without its relative-day phrase, and the day it named.
struct StrippedTitle {
  std::string title;
  std::optional<contracts::CivilDate> day;
  friend bool operator==(const StrippedTitle&, const StrippedTitle&) = default;
};

// The request of one raw phrase, typed or spoken: the fixed file-move and
// voice phrases, then the stop check, then plan_command and
// from_words_and_draft. The entry of the node session.
[[nodiscard]] Understood understand(std::string_view phrase, const core::LocalNow& now);

// The request of a phrase whose command plan_command already made (the voice
// lane plans first): the fixed file-move, voice, calendar and overview phrases win over
// the command, otherwise from_draft of it.
[[nodiscard]] Understood from_words_and_draft(std::string_view phrase, core::PlannedCommand command,
                                              const core::LocalNow& now);

// The request of a planned command; `now` gives today's local date for a
// task's relative day.
[[nodiscard]] Understood from_draft(core::PlannedCommand command, const core::LocalNow& now);

// `title` without one relative-day phrase ("на послезавтра", "на завтра",
// "на сегодня", "послезавтра", "завтра", "сегодня", tried in that order) as
// its first or last whole words, with the remaining words joined by single
// spaces, and `local_date` moved by that phrase's days. A phrase that is the
// whole title, or a day outside the calendar's range, does not count. With
// no phrase: the title unchanged and no day.
[[nodiscard]] StrippedTitle strip_relative_day(std::string_view title,
                                               contracts::CivilDate local_date);

}  // namespace kova::intake
