// Row builders of the list screens: each turns one record into one row (or
// one timeline slot), writes its times as local wall time and attaches the
// actions that the screen offers for it.
//
//   auto offer = [&](std::size_t i) { return offers.offer(open_task(tasks[i])); };
//   types::Row row = day_task_row(task, now, open_id, toggle_id);
//   // {.title = "Хлеб", .detail = "до 09:30", .open = open_id, .check = {false, toggle_id}}
//   std::vector<types::Row> rows = coach_intensity_rows(2, offer);   // "Баланс" selected
//
// The builders know nothing of the node's actions: the caller hands in the
// offered action ids, one per row, through an OfferFor callback that the
// builder calls once per row in row order (so the offers are registered in
// the order the rows appear). Fields a builder does not name stay empty: no
// detail, meta, check, status or icon, mark "none".
//
// Times are written in the system time zone (the TZ variable and the local
// zone file, as the C library reads them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/cortex.h"
#include "kova/contracts/day.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/types/action.h"
#include "kova/types/body.h"

namespace kova::session {

// The offered action of the row at `position` (what the position means is
// said by each builder).
using OfferFor = std::function<types::ActionId(std::size_t position)>;

// ---- Changing a made row ----
//
// A screen makes a row with its fixed parts, then sets what depends on the
// moment; each builder takes the row over, copies the text in (an empty text
// is an empty field, not an absent one), replaces what the field held and
// leaves every other field alone, so calls chain:
//
//   Row mic = row_with_status(row_with_detail(std::move(row), step), StatusKind::Working,
//                             "Проверка микрофона");

[[nodiscard]] types::Row row_with_detail(types::Row row, std::string_view text);
[[nodiscard]] types::Row row_with_meta(types::Row row, std::string_view text);
[[nodiscard]] types::Row row_with_status(types::Row row, types::StatusKind kind,
                                         std::string_view text);

// ---- Times ----

// `instant` as local wall time "HH:MM" in the system time zone.
[[nodiscard]] std::string local_time_hm(contracts::Timestamp instant);
// `instant` as local "DD.MM HH:MM" in the system time zone.
[[nodiscard]] std::string local_day_month_hm(contracts::Timestamp instant);
// The local date of `instant` in the system time zone; the UTC date when the
// C library cannot place it.
[[nodiscard]] contracts::CivilDate local_date(contracts::Timestamp instant);

// "past" when the event has ended (now at or after its end), "now" when it
// has begun and not ended, "next" before its start.
[[nodiscard]] types::SlotState event_slot_state(contracts::Timestamp start,
                                                contracts::Timestamp end,
                                                contracts::Timestamp now) noexcept;

// ---- Day screen ----

// The line under a day task: "Сделано в HH:MM" for a done task with a known
// completion time; "до HH:MM" for an open task due now or later;
// "Просрочено" for an open task due earlier; none otherwise.
[[nodiscard]] std::optional<std::string> day_task_due_line(
    const contracts::day::TaskProjection& task, contracts::Timestamp now);

// The day screen's row of a task: its title, the due line as detail, the
// check (done flag, `toggle`) and `open` (the task editor, which the caller
// offers with a copy of the task and a fresh edit identifier).
[[nodiscard]] types::Row day_task_row(const contracts::day::TaskProjection& task,
                                      contracts::Timestamp now, types::ActionId open,
                                      types::ActionId toggle);

// A calendar event as the day timeline shows it. `detail` is the calendar
// record's detail text as stored.
struct DayEvent {
  std::string title;
  std::optional<std::string> detail;
  contracts::Timestamp start;
  contracts::Timestamp end;
  bool all_day = false;
};

// One slot per event, in order: time "Весь день" for an all-day event, else
// the local start time; the detail when it is not blank; the slot state.
[[nodiscard]] std::vector<types::Slot> day_event_slots(std::span<const DayEvent> events,
                                                       contracts::Timestamp now);

// ---- Notes and lists ----

// The texts of a knowledge note that the note and list screens read.
struct NoteText {
  std::string title;
  std::string body;
};

// The title prefix that makes a note a list.
inline constexpr std::string_view kListTitlePrefix = "Список: ";

// The list name of a note title: the rest after "Список: ", when the title
// starts with it and the rest is not blank; none otherwise.
[[nodiscard]] std::optional<std::string_view> list_name(std::string_view title) noexcept;

// The positions in `notes` of the notes that are lists, in order.
[[nodiscard]] std::vector<std::size_t> list_notes_filter(std::span<const NoteText> notes);

// One checklist item of a list body: the body's lines are split at "\n";
// a line "- [ ] text" is an open item and "- [x] text" ("X" too) a done one,
// white space allowed before and after the "-" and before the text; any
// other line is plain text, not an item.
struct ChecklistItem {
  std::string text;
  bool done = false;
  std::size_t line = 0;  // the item's line index among all lines of the body
  friend bool operator==(const ChecklistItem&, const ChecklistItem&) = default;
};

// The items of `body` whose text is not blank, in order.
[[nodiscard]] std::vector<ChecklistItem> list_items(std::string_view body);

// The item on line `line` (from 0; a final empty piece after the last "\n"
// counts as a line) of `body`; none when the body has fewer lines, the line
// is no checklist line or its text is blank. The text keeps its trailing
// characters.
//
//   checklist_item_at("Покупки\n  -[X] Хлеб", 1);   // {"Хлеб", done, line 1}
[[nodiscard]] std::optional<ChecklistItem> checklist_item_at(std::string_view body,
                                                             std::size_t line);

// The short count text of a list: "пусто" for 0, else the number and
// "пункт", "пункта" or "пунктов" by the Russian plural rule.
[[nodiscard]] std::string list_count_meta(std::size_t count);

// Rows of the notes screen: the note title and icon "note"; `open(i)` is
// the action of notes[i].
[[nodiscard]] std::vector<types::Row> note_rows(std::span<const NoteText> notes,
                                                const OfferFor& open);

// Rows of the lists screen: the list name (the whole title for a note that
// is not a list) and the count text of its non-blank items as meta;
// `open(i)` is the action of lists[i].
[[nodiscard]] std::vector<types::Row> list_rows(std::span<const NoteText> lists,
                                                const OfferFor& open);

// Rows of one list: one per non-blank item, its text as title. `open(line)`
// opens the list at that item; `toggle(line)` is the action that toggles it,
// or none when the toggled list cannot be built (the row then has no
// check). Both are called with the item's line index, open first.
using ToggleFor = std::function<std::optional<types::ActionId>(std::size_t line)>;
[[nodiscard]] std::vector<types::Row> list_item_rows(std::string_view body, const OfferFor& open,
                                                     const ToggleFor& toggle);

// ---- Project feed ----

// One past operation of a project, as the project's feed ("Лента") shows it.
struct ProjectFeedEntry {
  contracts::Capability capability = contracts::Capability::ProjectCreate;
  contracts::ReceiptOutcome outcome = contracts::ReceiptOutcome::Unknown;
  contracts::Timestamp at;
};

// One row per entry, in order, opening nothing: the operation's title for
// its capability, the outcome ("Выполнено", "Не выполнено" or "Исход
// неизвестен") as detail and the local moment "DD.MM HH:MM" as meta.
[[nodiscard]] std::vector<types::Row> project_feed_rows(std::span<const ProjectFeedEntry> entries);

// ---- Mail drafts ----

struct MailDraftText {
  std::string subject;
  std::string address;  // the recipients as the draft holds them
};

// Rows of the saved mail drafts: the subject, or "Черновик письма" when it
// is empty; the address text as detail when it is not empty; `open(i)`
// opens drafts[i] on the mail draft screen.
[[nodiscard]] std::vector<types::Row> mail_draft_rows(std::span<const MailDraftText> drafts,
                                                      const OfferFor& open);

// ---- Choice rows ----
//
// One row per value of a small setting, in the order of the label tables
// below; `choose(i)` sets value i. The row of `selected` has the mark
// "selected" and the others "none" (no row is marked when `selected` is none
// or out of range).

inline constexpr std::array<std::string_view, 4> kCoachIntensityLabels{"Тихо", "Только важное",
                                                                       "Баланс", "Подробно"};
inline constexpr std::array<std::string_view, 3> kVideoResolutionLabels{"480p", "720p", "1080p"};
inline constexpr std::array<std::uint8_t, 5> kVideoDurationSeconds{4, 5, 6, 8, 10};
inline constexpr std::array<std::string_view, 4> kCommentFilterLabels{
    "Все", "Вопросы", "Сотрудничество", "Скрыть тексты"};
// In the order of the routine editor's step kinds (application, link,
// volume), the only steps a routine holds.
inline constexpr std::array<std::string_view, 3> kRoutineStepLabels{"Приложение", "Ссылка",
                                                                    "Громкость"};

// Rows of any label table with the mark rule above.
[[nodiscard]] std::vector<types::Row> choice_rows(std::span<const std::string_view> labels,
                                                  std::optional<std::size_t> selected,
                                                  const OfferFor& choose);

[[nodiscard]] std::vector<types::Row> coach_intensity_rows(std::optional<std::size_t> selected,
                                                           const OfferFor& choose);
[[nodiscard]] std::vector<types::Row> video_resolution_rows(std::optional<std::size_t> selected,
                                                            const OfferFor& choose);
// Labels "4 с", "5 с", ...; `selected_seconds` is the current length.
[[nodiscard]] std::vector<types::Row> video_duration_rows(
    std::optional<std::uint8_t> selected_seconds, const OfferFor& choose);
[[nodiscard]] std::vector<types::Row> comment_filter_rows(std::optional<std::size_t> selected,
                                                          const OfferFor& choose);

// The step kinds a routine draft can add; `add(i)` adds a step of kind i
// (the editor's kind order). These rows are never marked.
[[nodiscard]] std::vector<types::Row> routine_step_rows(const OfferFor& add);

// The edits of a text selection, labels as the screen hands them in
// ("Сократить", "Переформулировать", ...); `edit(i)` runs edit i. Never
// marked.
[[nodiscard]] std::vector<types::Row> selection_edit_rows(std::span<const std::string> labels,
                                                          const OfferFor& edit);

// ---- The places' record lists ----
//
// The lists that the places show of their records: one row per record, in
// record order, `open(i)` called once per row in that order for the action
// of record i (a builder says when a row has none). The places keep what a
// row opens; the texts and marks are these builders'.

// The kinds of a project record, in kind order; `add(i)` adds a record of
// kind i («Добавить запись»). Never marked.
inline constexpr std::array<std::string_view, 6> kRecordKindLabels{
    "Этап", "Риск", "Решение", "Участник", "Направление", "Зависимость"};
[[nodiscard]] std::vector<types::Row> record_kind_rows(const OfferFor& add);

// The picture sizes, in size order; `choose(i)` sets size i.
inline constexpr std::array<std::string_view, 4> kImageSizeLabels{"1K", "2K", "3K", "4K"};
[[nodiscard]] std::vector<types::Row> image_size_rows(std::optional<std::size_t> selected,
                                                      const OfferFor& choose);

// The social platforms a connection is made to, in this order;
// `connect(i)` connects platform i. Never marked.
inline constexpr std::array<std::string_view, 5> kSocialPlatformLabels{"Telegram", "VK", "YouTube",
                                                                       "Instagram", "TikTok"};
[[nodiscard]] std::vector<types::Row> social_platform_rows(const OfferFor& connect);

// The voice personas, in this order; the current one is marked and shows
// "Выбран", the others an empty meta; `choose(i)` chooses persona i.
inline constexpr std::array<std::string_view, 4> kPersonaLabels{"Кова", "Ривовиз", "Мориарти",
                                                                "Стандартный"};
[[nodiscard]] std::vector<types::Row> persona_rows(std::optional<std::size_t> selected,
                                                   const OfferFor& choose);

// Another application's window: its owner's name and its title, if any.
struct WindowText {
  std::string owner;
  std::optional<std::string> title;
};
inline constexpr std::string_view kUntitledWindow = "без заголовка";
// The owner's name, the title (or "без заголовка") as detail.
[[nodiscard]] std::vector<types::Row> window_rows(std::span<const WindowText> windows,
                                                  const OfferFor& open);

// An element of a window: its label, a second text, and whether it can be
// acted on.
struct ElementText {
  std::string label;
  std::string detail;
  bool actionable = false;
};
// The label, the second text as detail; `open(i)` is asked only for an
// element that can be acted on, the others' rows open nothing.
[[nodiscard]] std::vector<types::Row> element_rows(std::span<const ElementText> elements,
                                                   const OfferFor& open);

// An errand sent to the phone: its text, its kind and its state (indices
// into the tables below).
inline constexpr std::array<std::string_view, 3> kErrandKindLabels{"Задача", "Напоминание",
                                                                   "Звонок"};
inline constexpr std::array<std::string_view, 6> kErrandStateLabels{
    "ждёт согласия",   "ждёт передачи",  "ждёт устройства", "подтверждено устройством",
    "телефон отказал", "ответ не пришёл"};
struct ErrandText {
  std::string text;
  std::size_t kind = 0;
  std::size_t state = 0;
};
// The text, the kind as detail, the state as meta.
[[nodiscard]] std::vector<types::Row> errand_rows(std::span<const ErrandText> errands,
                                                  const OfferFor& open);

// A work: the heading of its text and its state.
inline constexpr std::array<std::string_view, 4> kWorkStateLabels{"Идёт", "Приостановлено",
                                                                  "Ждёт проверки", "Завершено"};
struct WorkText {
  std::string heading;
  std::size_t state = 0;
};
// The heading, the state as meta.
[[nodiscard]] std::vector<types::Row> work_rows(std::span<const WorkText> works,
                                                const OfferFor& open);

// A source a web search found, by its three texts as the search place
// orders them: the first as title, the second as detail, the third as meta.
struct FoundText {
  std::string first;
  std::string second;
  std::string third;
};
[[nodiscard]] std::vector<types::Row> found_source_rows(std::span<const FoundText> sources,
                                                        const OfferFor& open);

// A match of a file search: its two texts, a whole number and whether it
// is a file (a folder goes without the file icon, which it is not).
struct FileMatchText {
  std::string first;
  std::string second;
  std::uint64_t number = 0;
  bool file = true;
};
// The first text, the second as detail, the number in decimal as meta.
[[nodiscard]] std::vector<types::Row> file_match_rows(std::span<const FileMatchText> matches,
                                                      const OfferFor& open);

// Names alone (the mail view's), each its own row.
[[nodiscard]] std::vector<types::Row> name_rows(std::span<const std::string> names,
                                                const OfferFor& open);

// The known people by name, with the person icon.
[[nodiscard]] std::vector<types::Row> person_rows(std::span<const std::string> names,
                                                  const OfferFor& open);

// A coding task: its title (none when its target carries none), its state
// and its priority.
inline constexpr std::array<std::string_view, 7> kCodingStateLabels{
    "Готовится", "На проверке", "В очереди", "Идёт", "Завершено", "Прервано", "Отменено"};
inline constexpr std::size_t kCodingRunning = 3;
inline constexpr std::array<std::string_view, 3> kCodingPriorityLabels{"Низкий", "Обычный",
                                                                       "Высокий"};
struct CodingTaskText {
  std::optional<std::string> title;
  std::size_t state = 0;
  std::size_t priority = 0;
};
// The title or "Терминал", the state as detail, the priority as meta; a
// running task is marked new.
[[nodiscard]] std::vector<types::Row> coding_task_rows(std::span<const CodingTaskText> tasks,
                                                       const OfferFor& open);

// ---- Progress steps ----

// The steps of the morning and evening reviews, in the order they run.
inline constexpr std::array<std::string_view, 3> kReviewStepLabels{
    "Читаю задачи", "Смотрю календарь", "Собираю итог"};

// The review's steps while step `current` runs: the steps before it done,
// it now, the later ones next (all done when `current` is past the last).
[[nodiscard]] std::vector<types::Step> review_progress_steps(std::size_t current);

// ---- Work lane ----

// One generation candidate per lane, in lane order: id "generator-N" with N
// counting up from `first`, generating `text` in that lane; waiting while
// `running`, else ready.
//
//   generator_candidates("Отчёт", 0, false);   // "generator-0" Daily .. "generator-5" Coding
[[nodiscard]] std::vector<contracts::cortex::Candidate> generator_candidates(std::string_view text,
                                                                             std::uint64_t first,
                                                                             bool running);

}  // namespace kova::session
