// The task editor: a form with the task's title and due time as text
// fields, and the review that shows the task before and after the change and
// asks whether to save it.
//
//   TaskEditorDraft draft = task_editor_draft(task, contracts::Uuid::new_v4());
//   wire::NodeView editor = task_editor_screen(draft, offer, kTaskEditorOpenLine);
//   // fields "task.title.<draft>" "Название" and "task.due.<draft>" "Срок";
//   // "Проверить" (ReviewTask) and "Отменить" (Home day)
//   draft.fill(draft.due_field(), "");
//   auto review = task_edit_review_screen(draft, offer, now);
//   // decision "Сохранить изменения задачи?": "Хлеб — 24.09.2026 15:00" -> "Хлеб — Без срока";
//   // none (and nothing offered) when the title or the due text is refused
//
// Local times are read and written in the system time zone (the TZ variable
// and the local zone file, as the C library reads them).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/day.h"
#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/session/task_forms.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

// The editor's line when it opens (also when the review goes back to it).
inline constexpr std::string_view kTaskEditorOpenLine = "Изменения пока не сохранены.";
// The editor's line when the review refused the draft.
inline constexpr std::string_view kTaskReviewRefusedLine =
    "Нужны название и срок в формате даты и времени. Пустой срок можно оставить.";
// The editor's line when the save failed.
inline constexpr std::string_view kTaskSaveFailedLine =
    "Не сохранил. Изменения остались в редакторе.";

// Why a local date-time text gives no moment.
enum class LocalTimeError : std::uint8_t {
  Unreadable,  // neither "DD.MM.YYYY HH:MM" nor "DD.MM HH:MM", or no such date or clock time
  Skipped,     // the clock jumps over that local time (a clock change gap)
  Ambiguous,   // the local time happens twice (the clock is set back)
};

// Reads a local date and time typed by the user:
//   - a blank text (only white space) is no time: an empty optional;
//   - "DD.MM.YYYY HH:MM": that local time;
//   - "DD.MM HH:MM": that local time in the current local year, or in the
//     next year when it is not later than `now`.
// Day, month, hour and minute take one or two digits, the year four; date
// and time are parted by blanks; white space around the text is ignored.
[[nodiscard]] std::expected<std::optional<contracts::Timestamp>, LocalTimeError>
parse_local_datetime(std::string_view text, contracts::Timestamp now);

// `instant` in local time as "DD.MM.YYYY HH:MM".
[[nodiscard]] std::string format_local_datetime(contracts::Timestamp instant);
// The same, and the empty text for no instant.
[[nodiscard]] std::string format_local_datetime(const std::optional<contracts::Timestamp>& instant);

// An entry form of a session screen: its own fields, the due moment read
// from its date field, and its text.
template <class Fields>
struct EntryForm {
  Fields fields;
  std::optional<contracts::Timestamp> due;
  std::string text;
};

// A record made from an entry form: the form's fields, a fresh random
// (version 4) identifier, the due moment as local display text (empty when
// there is none) and the record's own copy of the text.
template <class Fields>
struct StampedRecord {
  Fields fields;
  contracts::Uuid id;
  std::string due_text;
  std::string text;
};

template <class Fields>
[[nodiscard]] StampedRecord<Fields> stamp_new_record(const EntryForm<Fields>& form) {
  return StampedRecord<Fields>{form.fields, contracts::Uuid::new_v4(),
                               format_local_datetime(form.due), form.text};
}

// The task-title check: the title exactly as given (not trimmed), refused
// when empty, not canonical (white space at either end) or longer than 300
// characters.
[[nodiscard]] std::expected<contracts::day::TaskTitle, contracts::ProtocolError> check_task_title(
    std::string_view title);

// A draft on a saved task: the title text is its title, the due text its due
// moment in local time (empty when it has none).
[[nodiscard]] TaskEditorDraft task_editor_draft(const contracts::day::TaskProjection& task,
                                                contracts::Uuid draft_id);
// The same as a new record stamped from the task (the palette's due entry):
// the draft gets a fresh identifier of its own.
[[nodiscard]] TaskEditorDraft new_task_editor_draft(const contracts::day::TaskProjection& task);

// The editor on `draft` with the given line: named after the saved task, the
// title and due fields, "Проверить" (ReviewTask) and "Отменить" (the day
// place).
[[nodiscard]] wire::NodeView task_editor_screen(const TaskEditorDraft& draft,
                                                const OfferAction& offer, std::string_view line);

// The review of `draft` at `now`: the task before and after the change,
// "Сохранить" (SaveTask with a fresh request identifier and a copy of the
// draft) and "Отменить" (EditTask with a copy of the draft). None, with
// nothing offered, when the due text is unreadable or the title is refused.
[[nodiscard]] std::optional<wire::NodeView> task_edit_review_screen(const TaskEditorDraft& draft,
                                                                    const OfferAction& offer,
                                                                    contracts::Timestamp now);

}  // namespace kova::session
