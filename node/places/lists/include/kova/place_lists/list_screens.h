// The household lists' screens: the chooser of every list, the form that
// names a new list, one list with its items and an add field, one item with
// its reminder form, the decision screens asked before anything is written
// and the replies to each write. A list is a note titled "Список: " and the
// list's name whose body is a checklist (kova/notes/lists.h).
//
//   session::Offers offers;
//   wire::NodeView chooser = lists_chooser_screen(offers, page.notes, false, std::nullopt);
//   std::optional<ListSave> save = item_toggle_save(list, 1);   // the item on line 1
//
// Every builder registers the actions it offers in `offers`; each of them
// is a step of the lists place (list_action.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/place_lists/list_action.h"
#include "kova/session/offers.h"
#include "kova/session/task_forms.h"
#include "kova/wire/view.h"

namespace kova::place_lists {

using contracts::knowledge_memory::NoteProjection;

inline constexpr std::string_view kNeedListName = "Нужно название списка.";
inline constexpr std::string_view kNeedItemText = "Нужен текст пункта.";
inline constexpr std::string_view kNeedReminder = "Нужно время напоминания и допустимый пункт.";
inline constexpr std::string_view kListsUnread = "Не удалось прочитать списки.";

// How a list or reminder write ended.
enum class ListOutcome : std::uint8_t { Succeeded, Conflict, Failed, Unknown };

// A note write's outcome: an engine failure is unknown when the store could
// not be reached (or a schedule window passed) and failed otherwise; an
// ended operation succeeded, failed (a conflict when another version was
// written first) or is unknown; a write still waiting is unknown.
[[nodiscard]] ListOutcome list_job_outcome(
    const engine::EngineResult<engine::OperationOutcome>& result) noexcept;
// The same for a day task's creation.
[[nodiscard]] ListOutcome list_job_outcome(const session::DomainOutcome& outcome) noexcept;

// The list name of a note: the title after "Список: ", empty when the rest
// is blank or the prefix is missing.
[[nodiscard]] std::string_view shown_list_name(const NoteProjection& note) noexcept;

// "Списки": one row per list among `notes`, in order, and "Создать список".
// The line is `pending` when given, else says whether lists were found and
// whether `more` notes were left unread.
[[nodiscard]] wire::NodeView lists_chooser_screen(session::Offers& offers,
                                                  std::span<const NoteProjection> notes, bool more,
                                                  const std::optional<wire::Line>& pending);

// The form that names a new list, with `line`.
[[nodiscard]] wire::NodeView list_name_screen(const notes::lists::NameDraft& draft,
                                              session::Offers& offers, std::string_view line);
// "Сохранить список?"; none when the name is blank or the title too long.
[[nodiscard]] std::optional<wire::NodeView> list_name_review_screen(
    const notes::lists::NameDraft& draft, session::Offers& offers);

// One list: its items as rows (each opens the item and checks or unchecks
// it), the add field and "Добавить".
[[nodiscard]] wire::NodeView list_screen(const NoteProjection& list,
                                         const notes::lists::AddDraft& draft,
                                         session::Offers& offers);
// "Добавить пункт в список?"; none for a blank item or a body too long.
[[nodiscard]] std::optional<wire::NodeView> item_addition_review_screen(
    const NoteProjection& list, const notes::lists::AddDraft& draft, session::Offers& offers);
// "Убрать пункт из списка?"; none when `position` holds no item.
[[nodiscard]] std::optional<wire::NodeView> item_removal_review_screen(session::Offers& offers,
                                                                       const NoteProjection& list,
                                                                       std::size_t position);
// The save that checks or unchecks the item at line `position`; none when
// the line holds no item.
[[nodiscard]] std::optional<ListSave> item_toggle_save(const NoteProjection& list,
                                                       std::size_t position);

// A list write's reply: a line for a success or a conflict (shown on the
// lists read next), a screen for a failure or an unknown outcome.
[[nodiscard]] std::variant<wire::Line, wire::NodeView> list_save_outcome(session::Offers& offers,
                                                                         const ListSave& save,
                                                                         ListOutcome outcome);

// An ack with `line` (failed) and one action.
[[nodiscard]] wire::NodeView list_refusal_screen(session::Offers& offers, std::string_view line,
                                                 ListAction action, std::string_view verb,
                                                 wire::Role role);

// The item at line `position`: its text and whether it is checked; none for
// a plain line or a line past the end.
struct ShownItem {
  std::string text;
  bool checked = false;
};
[[nodiscard]] std::optional<ShownItem> item_at(const NoteProjection& list, std::size_t position);

// One item with the reminder form.
[[nodiscard]] wire::NodeView list_item_screen(const Reminding& remind, session::Offers& offers,
                                              const NoteProjection& list, std::size_t position,
                                              bool checked);
// The reminder the form asks for at `now`: the item as the task's title,
// the due moment read in local time and the repeat; none when one of them
// does not read.
[[nodiscard]] std::optional<ReminderRequest> reminder_request(const Reminding& remind,
                                                              contracts::Timestamp now);
// "Поставить напоминание?"; none when reminder_request gives none.
[[nodiscard]] std::optional<wire::NodeView> reminder_review_screen(const Reminding& remind,
                                                                   session::Offers& offers,
                                                                   contracts::Timestamp now);
// "Напомню DD.MM.YYYY HH:MM." in local time.
[[nodiscard]] std::string reminder_sentence(const ReminderRequest& request);
// The reply to the reminder's task creation.
[[nodiscard]] wire::NodeView reminder_outcome(session::Offers& offers,
                                              const ReminderRequest& request, ListOutcome outcome);

// The identifier of a reminder's task: the same for every retry of one
// request.
[[nodiscard]] contracts::Uuid reminder_task_id(const ReminderRequest& request) noexcept;

}  // namespace kova::place_lists
