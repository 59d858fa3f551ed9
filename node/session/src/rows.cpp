/*
 * Turns plain session data such as tasks, events, notes, drafts and files into the rows, slots and
 * steps that screens show. The row builders keep the input order and, where a row can be opened,
 * call the caller's callback with the item's index, so that index refers to the span passed in.
 * Checklist items are the exception: they are keyed by their line in the note body, which is what
 * checklist_item_at takes to find an item again. Fixed choices go through choice_rows, and times
 * are shown in local time with a UTC fallback.
 */
#include "kova/session/rows.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/capability.h"
#include "kova/notes/lists.h"
#include "kova/session/operation_title.h"

namespace kova::session {
namespace {

using contracts::Timestamp;
using types::Row;

// Stands in the time column of an all-day event, where a clock time would mislead.
constexpr std::string_view kAllDay = "Весь день";
constexpr std::string_view kUntitledDraft = "Черновик письма";

// "HH:MM" of an hour and a minute.
std::string clock_text(int hour, int minute) {
  // Filling the string with colons leaves the separator already in place at index 2; only the four
  // digits are written. 9 and 5 give "09:05". Both numbers must be within 0 to 99, since each gets
  // exactly two digits.
  std::string out(5, ':');
  out[0] = static_cast<char>('0' + hour / 10);
  out[1] = static_cast<char>('0' + hour % 10);
  out[3] = static_cast<char>('0' + minute / 10);
  out[4] = static_cast<char>('0' + minute % 10);
  return out;
}

// One checklist line read as an item, or none for a plain line.
std::optional<ChecklistItem> read_item(std::string_view line, std::size_t index) {
  // Accepts "- [x] text" with optional space before the dash and after it, so "-[ ] text" is an
  // item too. For "  - [x] Milk" the rest becomes "[x] Milk", which gives a done item with the
  // text "Milk".
  std::string_view rest = base::unicode::trim_start(line);
  if (!rest.starts_with('-')) return std::nullopt;
  rest = base::unicode::trim_start(rest.substr(1));
  // The length test comes first because the next two tests index up to position 2. A bare "- [ ]"
  // passes with empty text; callers drop such items.
  if (rest.size() < 3 || rest[0] != '[' || rest[2] != ']') return std::nullopt;
  bool done = false;
  // Either case of x means done and a space means open. Any other character makes the whole line
  // plain text and not an open item.
  if (rest[1] == 'x' || rest[1] == 'X') {
    done = true;
  } else if (rest[1] != ' ') {
    return std::nullopt;
  }
  return ChecklistItem{
      .text = std::string(base::unicode::trim_start(rest.substr(3))),
      .done = done,
      .line = index,
  };
}

Row titled(std::string title) {
  Row row;
  row.title = std::move(title);
  return row;
}

}  // namespace

// Like its two siblings below, takes the row by value and returns it, so calls can be nested
// around a freshly built row.
Row row_with_detail(Row row, std::string_view text) {
  row.detail = std::string(text);
  return row;
}

Row row_with_meta(Row row, std::string_view text) {
  row.meta = std::string(text);
  return row;
}

Row row_with_status(Row row, types::StatusKind kind, std::string_view text) {
  row.status = types::RowStatus{.kind = kind, .text = std::string(text)};
  return row;
}

// Uses localtime_r, which writes into the caller's own struct, so concurrent calls do not
// overwrite each other's result as they could with localtime.
std::string local_time_hm(Timestamp instant) {
  const std::time_t seconds = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  if (localtime_r(&seconds, &local) != nullptr) return clock_text(local.tm_hour, local.tm_min);
  // The C library cannot place the instant (a year beyond its range): show
  // the UTC clock rather than nothing.
  std::int64_t of_day = instant.seconds() % 86400;
  // The remainder takes the sign of the dividend, so instants before 1970 come out negative. One
  // second before the epoch gives -1, then 86399, which reads as 23:59.
  if (of_day < 0) of_day += 86400;
  return clock_text(static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60));
}

// Day and month go through clock_text in the places of hour and minute, so the 7th of March at
// 18:30 becomes "07.03 18:30". The year is not shown.
std::string local_day_month_hm(Timestamp instant) {
  const contracts::CivilDate day = local_date(instant);
  // "DD.MM" is the clock text's form with a dot.
  std::string out = clock_text(static_cast<int>(day.day()), static_cast<int>(day.month()));
  out[2] = '.';
  return out + " " + local_time_hm(instant);
}

// Gives the calendar day in local time, so two instants less than an hour apart can have different
// dates. It is used both for display and for deciding whether a due time falls on today.
contracts::CivilDate local_date(Timestamp instant) {
  const std::time_t seconds = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  if (localtime_r(&seconds, &local) != nullptr) {
    // The C struct counts years from 1900 and months from 0, hence the two corrections; the day of
    // the month already starts at 1.
    if (auto date = contracts::CivilDate::from_ymd(std::int64_t{local.tm_year} + 1900,
                                                   std::int64_t{local.tm_mon} + 1, local.tm_mday)) {
      return *date;
    }
  }
  // Falls back to the UTC day. Division truncates toward zero, so the day must be lowered when a
  // negative remainder is left: -1 second gives 0, then -1, the last day of 1969, while -86400
  // divides evenly and stays at -1.
  std::int64_t days = instant.seconds() / 86400;
  if (instant.seconds() % 86400 < 0) --days;
  // A day beyond the range of CivilDate becomes the default date, so callers always receive a
  // value.
  return contracts::CivilDate::from_days_since_epoch(days).value_or(contracts::CivilDate{});
}

// The start belongs to the event and the end does not. Testing the end first makes an event with
// equal start and end go straight from next to past.
types::SlotState event_slot_state(Timestamp start, Timestamp end, Timestamp now) noexcept {
  if (now >= end) return types::SlotState::Past;
  if (now >= start) return types::SlotState::Now;
  return types::SlotState::Next;
}

// Completion is looked at before the due time, so a finished task is not called overdue. No line
// is returned for a completed task without a completion time or an open one without a due time.
std::optional<std::string> day_task_due_line(const contracts::day::TaskProjection& task,
                                             Timestamp now) {
  if (task.state == contracts::day::TaskState::Completed) {
    if (!task.completed_at) return std::nullopt;
    return "Сделано в " + local_time_hm(*task.completed_at);
  }
  if (!task.due_at) return std::nullopt;
  // A task due exactly now still counts as due and not as overdue.
  if (*task.due_at >= now) {
    // A due on a later day names its day: the time alone reads as today's.
    if (local_date(*task.due_at) != local_date(now)) {
      return "до " + local_day_month_hm(*task.due_at);
    }
    return "до " + local_time_hm(*task.due_at);
  }
  return std::string("Просрочено");
}

// The check carries one toggle action whichever way it is set; done only tells the screen how to
// draw it.
Row day_task_row(const contracts::day::TaskProjection& task, Timestamp now, types::ActionId open,
                 types::ActionId toggle) {
  Row row = titled(task.title.str());
  row.detail = day_task_due_line(task, now);
  row.open = std::move(open);
  row.check = types::Check{
      .done = task.state == contracts::day::TaskState::Completed,
      .action = std::move(toggle),
  };
  return row;
}

// One slot per event, in the given order; nothing is sorted here, so the caller decides the
// sequence of the day.
std::vector<types::Slot> day_event_slots(std::span<const DayEvent> events, Timestamp now) {
  std::vector<types::Slot> slots;
  slots.reserve(events.size());
  for (const DayEvent& event : events) {
    std::optional<std::string> detail;
    // A blank detail is treated as absent, so the slot does not show an empty line.
    if (event.detail && !base::unicode::is_blank(*event.detail)) detail = *event.detail;
    // An all-day event loses its clock time but still gets its past, now or next state from its
    // start and end, so those must be meaningful for it as well.
    slots.push_back(types::Slot{
        .time = event.all_day ? std::string(kAllDay) : local_time_hm(event.start),
        .title = event.title,
        .detail = std::move(detail),
        .state = event_slot_state(event.start, event.end, now),
    });
  }
  return slots;
}

// A note is a list when its title has the prefix and something other than blank space after it.
// The returned view points into the given title, so that string must outlive it.
std::optional<std::string_view> list_name(std::string_view title) noexcept {
  if (!title.starts_with(kListTitlePrefix)) return std::nullopt;
  const std::string_view rest = title.substr(kListTitlePrefix.size());
  if (base::unicode::is_blank(rest)) return std::nullopt;
  return rest;
}

// Returns positions in the given notes. list_rows then passes its callback positions in the
// filtered span, so a caller using both has to map back through this result.
std::vector<std::size_t> list_notes_filter(std::span<const NoteText> notes) {
  std::vector<std::size_t> lists;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (list_name(notes[i].title)) lists.push_back(i);
  }
  return lists;
}

std::vector<ChecklistItem> list_items(std::string_view body) {
  std::vector<ChecklistItem> items;
  std::size_t index = 0;
  while (true) {
    // On the last line there is no newline, and substr with npos takes the whole remainder, so a
    // body without a trailing newline keeps its last item.
    const std::size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    // An item with blank text is skipped, but the line index still advances, so the keys of later
    // items are unaffected.
    if (auto item = read_item(line, index); item && !base::unicode::is_blank(item->text)) {
      items.push_back(std::move(*item));
    }
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
    ++index;
  }
  return items;
}

// Finds one item by the line number that list_items gave it. Both must keep the same line counting
// and the same rule for blank text, or a row could open or toggle a different line.
std::optional<ChecklistItem> checklist_item_at(std::string_view body, std::size_t line) {
  for (std::size_t index = 0; index < line; ++index) {
    const std::size_t end = body.find('\n');
    // The body has fewer lines than asked for, as can happen when the note was shortened after the
    // row was built.
    if (end == std::string_view::npos) return std::nullopt;
    body.remove_prefix(end + 1);
  }
  auto item = read_item(body.substr(0, body.find('\n')), line);
  if (!item || base::unicode::is_blank(item->text)) return std::nullopt;
  return item;
}

std::string list_count_meta(std::size_t count) {
  return notes::lists::copy::count_meta(count);
}

std::vector<Row> note_rows(std::span<const NoteText> notes, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    Row row = titled(notes[i].title);
    row.open = open(i);
    row.icon = types::IconName::Note;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> list_rows(std::span<const NoteText> lists, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const NoteText& note = lists[i];
    // A title that is not in list form is shown whole, so the function also copes with notes that
    // were not filtered first.
    Row row = titled(std::string(list_name(note.title).value_or(note.title)));
    // The count covers done and open items alike, and blank ones are left out because list_items
    // drops them. The body is parsed in full for each row.
    row.meta = list_count_meta(list_items(note.body).size());
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> list_item_rows(std::string_view body, const OfferFor& open,
                                const ToggleFor& toggle) {
  std::vector<Row> rows;
  // The vector returned by list_items lives until the loop ends, so moving the text out of its
  // items is fine.
  for (ChecklistItem& item : list_items(body)) {
    Row row = titled(std::move(item.text));
    // The callbacks receive the line number, not the row number. With a heading on the first line,
    // the first row passes 1.
    row.open = open(item.line);
    // The toggle callback may decline by returning nothing; the row then has no check at all, done
    // or not.
    if (auto action = toggle(item.line)) {
      row.check = types::Check{.done = item.done, .action = std::move(*action)};
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> project_feed_rows(std::span<const ProjectFeedEntry> entries) {
  std::vector<Row> rows;
  rows.reserve(entries.size());
  for (const ProjectFeedEntry& entry : entries) {
    Row row = titled(std::string(operation_title(contracts::id(entry.capability))));
    // There is no default case, so a value outside the enumerators leaves the detail unset.
    switch (entry.outcome) {
      case contracts::ReceiptOutcome::Succeeded:
        row.detail = "Выполнено";
        break;
      case contracts::ReceiptOutcome::Failed:
        row.detail = "Не выполнено";
        break;
      case contracts::ReceiptOutcome::Unknown:
        row.detail = "Исход неизвестен";
        break;
    }
    const contracts::CivilDate day = local_date(entry.at);
    // The date needs five characters and the terminator. Reducing both numbers modulo 100 bounds
    // them to two digits, which shows the compiler that the buffer of eight is enough; real days
    // and months are unchanged.
    char date[8];
    std::snprintf(date, sizeof date, "%02u.%02u", static_cast<unsigned>(day.day()) % 100U,
                  static_cast<unsigned>(day.month()) % 100U);
    row.meta = std::string(date) + " " + local_time_hm(entry.at);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> mail_draft_rows(std::span<const MailDraftText> drafts, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const MailDraftText& draft = drafts[i];
    // A draft without a subject gets a general title, so the row is not blank; a missing address
    // leaves the detail unset.
    Row row = titled(draft.subject.empty() ? std::string(kUntitledDraft) : draft.subject);
    if (!draft.address.empty()) row.detail = draft.address;
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The common builder for fixed choices. The index passed to the callback is the position of the
// label, so the order of a label table is part of its meaning to the caller.
std::vector<Row> choice_rows(std::span<const std::string_view> labels,
                             std::optional<std::size_t> selected, const OfferFor& choose) {
  std::vector<Row> rows;
  rows.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    Row row = titled(std::string(labels[i]));
    // Compares an optional with a number: an empty one equals no index, so no row is marked. An
    // index past the end has the same effect.
    row.mark = selected == i ? types::RowMark::Selected : types::RowMark::None;
    row.open = choose(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> coach_intensity_rows(std::optional<std::size_t> selected, const OfferFor& choose) {
  return choice_rows(kCoachIntensityLabels, selected, choose);
}

std::vector<Row> video_resolution_rows(std::optional<std::size_t> selected,
                                       const OfferFor& choose) {
  return choice_rows(kVideoResolutionLabels, selected, choose);
}

// Works in seconds where the sibling functions take an index, so the selected value is looked up
// in the table first. A duration that is not offered leaves no row selected.
std::vector<Row> video_duration_rows(std::optional<std::uint8_t> selected_seconds,
                                     const OfferFor& choose) {
  std::vector<std::string> labels;
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < kVideoDurationSeconds.size(); ++i) {
    labels.push_back(std::to_string(kVideoDurationSeconds[i]) + " с");
    if (selected_seconds == kVideoDurationSeconds[i]) selected = i;
  }
  // The views are made only after the labels are complete, because a growing vector may move its
  // strings and leave earlier views dangling. The labels live until choice_rows has copied them
  // into the rows.
  const std::vector<std::string_view> views(labels.begin(), labels.end());
  return choice_rows(views, selected, choose);
}

std::vector<Row> comment_filter_rows(std::optional<std::size_t> selected, const OfferFor& choose) {
  return choice_rows(kCommentFilterLabels, selected, choose);
}

// No row is marked, as the rows add something and do not show a current setting.
// routine_step_kinds_view casts the index to a step kind.
std::vector<Row> routine_step_rows(const OfferFor& add) {
  return choice_rows(kRoutineStepLabels, std::nullopt, add);
}

std::vector<Row> selection_edit_rows(std::span<const std::string> labels, const OfferFor& edit) {
  const std::vector<std::string_view> views(labels.begin(), labels.end());
  return choice_rows(views, std::nullopt, edit);
}

std::vector<Row> record_kind_rows(const OfferFor& add) {
  return choice_rows(kRecordKindLabels, std::nullopt, add);
}

std::vector<Row> image_size_rows(std::optional<std::size_t> selected, const OfferFor& choose) {
  return choice_rows(kImageSizeLabels, selected, choose);
}

std::vector<Row> social_platform_rows(const OfferFor& connect) {
  return choice_rows(kSocialPlatformLabels, std::nullopt, connect);
}

std::vector<Row> persona_rows(std::optional<std::size_t> selected, const OfferFor& choose) {
  std::vector<Row> rows = choice_rows(kPersonaLabels, selected, choose);
  // The selected persona is named in words in addition to the mark set by choice_rows, so both
  // have to use the same index.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].meta = selected == i ? "Выбран" : "";
  return rows;
}

std::vector<Row> window_rows(std::span<const WindowText> windows, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Row row = titled(windows[i].owner);
    // The window title is optional and has a fallback text, while the owner is used as the row
    // title unconditionally.
    row.detail = windows[i].title.value_or(std::string(kUntitledWindow));
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> element_rows(std::span<const ElementText> elements, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    Row row = titled(elements[i].label);
    row.detail = elements[i].detail;
    // The callback is called only for actionable elements; the others stay visible but cannot be
    // opened. The index still counts them, so it matches the given span.
    if (elements[i].actionable) row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> errand_rows(std::span<const ErrandText> errands, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(errands.size());
  for (std::size_t i = 0; i < errands.size(); ++i) {
    Row row = titled(errands[i].text);
    // The remainder keeps the index inside the label table whatever number arrives; a number past
    // the end wraps round to an earlier label. The state below is handled the same way.
    row.detail = std::string(kErrandKindLabels[errands[i].kind % kErrandKindLabels.size()]);
    row.meta = std::string(kErrandStateLabels[errands[i].state % kErrandStateLabels.size()]);
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> work_rows(std::span<const WorkText> works, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(works.size());
  for (std::size_t i = 0; i < works.size(); ++i) {
    Row row = titled(works[i].heading);
    // Here a state past the end of the table gets no label at all, unlike in errand_rows, where it
    // wraps to another one.
    if (works[i].state < kWorkStateLabels.size()) {
      row.meta = std::string(kWorkStateLabels[works[i].state]);
    }
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> found_source_rows(std::span<const FoundText> sources, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Row row = titled(sources[i].first);
    row.detail = sources[i].second;
    row.meta = sources[i].third;
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> file_match_rows(std::span<const FileMatchText> matches, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(matches.size());
  for (std::size_t i = 0; i < matches.size(); ++i) {
    Row row = titled(matches[i].first);
    row.detail = matches[i].second;
    row.meta = std::to_string(matches[i].number);
    // Only matches flagged as files get an icon; the number is shown for both sorts.
    if (matches[i].file) row.icon = types::IconName::File;
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> name_rows(std::span<const std::string> names, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    Row row = titled(names[i]);
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> person_rows(std::span<const std::string> names, const OfferFor& open) {
  std::vector<Row> rows = name_rows(names, open);
  // The icon is added after name_rows has built the rows, so the offers are made there, once per
  // name.
  for (Row& row : rows) row.icon = types::IconName::Person;
  return rows;
}

std::vector<Row> coding_task_rows(std::span<const CodingTaskText> tasks, const OfferFor& open) {
  std::vector<Row> rows;
  rows.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    Row row = titled(tasks[i].title.value_or("Терминал"));
    row.detail = std::string(kCodingStateLabels[tasks[i].state % kCodingStateLabels.size()]);
    row.meta = std::string(kCodingPriorityLabels[tasks[i].priority % kCodingPriorityLabels.size()]);
    // Compares the state as it arrived, not the wrapped index used for the label, so a number that
    // merely wraps to the running label does not get the mark.
    if (tasks[i].state == kCodingRunning) row.mark = types::RowMark::New;
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Steps before the current one are done and later ones are next. 0 marks the first as now; a value
// equal to or above the number of steps marks them all done, which can express a finished review.
std::vector<types::Step> review_progress_steps(std::size_t current) {
  std::vector<types::Step> steps;
  steps.reserve(kReviewStepLabels.size());
  for (std::size_t i = 0; i < kReviewStepLabels.size(); ++i) {
    const types::StepState state = i < current    ? types::StepState::Done
                                   : i == current ? types::StepState::Now
                                                  : types::StepState::Next;
    steps.push_back(types::Step{std::string(kReviewStepLabels[i]), state});
  }
  return steps;
}

std::vector<contracts::cortex::Candidate> generator_candidates(std::string_view text,
                                                               std::uint64_t first, bool running) {
  namespace cx = contracts::cortex;
  // The number of lanes comes from the last one, so Coding must stay the highest lane and the
  // values must run from 0 without gaps. A lane added after it would get no candidate.
  constexpr std::uint8_t kLanes = static_cast<std::uint8_t>(cx::Lane::Coding) + 1;
  std::vector<cx::Candidate> out;
  out.reserve(kLanes);
  for (std::uint8_t lane = 0; lane < kLanes; ++lane) {
    const auto which = static_cast<cx::Lane>(lane);
    // Ids continue from the given number: with first at 5, lanes 0 and 1 become "generator-5" and
    // "generator-6". The next call must start at least kLanes higher for its ids to stay distinct.
    out.push_back(cx::Candidate{
        .id = "generator-" + std::to_string(first + lane),
        .lane = which,
        .description = std::string(text),
        .action = cx::CandidateAction{cx::CandidateAction::Generate{which, std::string(text)}},
        .state = running ? cx::CandidateState::Waiting : cx::CandidateState::Ready,
        .requires_ = {},
        .after = {},
    });
  }
  return out;
}

}  // namespace kova::session
