/*
 * Edits a task's title and due time as text and turns that text back into checked values. A draft
 * holds the stored task next to the typed strings; the editor screen shows those strings, and the
 * review screen parses them and offers a save only when both are valid. Due times are read and
 * written in the computer's local zone, and a typed local time must match exactly one instant to
 * be accepted. An empty due text means no due time, which is a valid answer and not an error.
 */
#include "kova/session/task_editor.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/session/screen_action.h"

namespace kova::session {
namespace {

using contracts::CivilDate;
using contracts::Timestamp;

constexpr std::string_view kNoDue = "Без срока";
constexpr std::string_view kDueSeparator = " — ";
constexpr std::int64_t kDay = 86400;

// A date and clock time as typed; the year is absent in the short form.
struct TypedTime {
  // When empty, parse_local_datetime picks the year from the current time.
  std::optional<std::int64_t> year;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// Walks a typed date-time text from its start.
class Cursor {
 public:
  explicit Cursor(std::string_view text) noexcept : text_(text) {}

  // A number of `min` to `max` ASCII digits.
  std::optional<int> number(std::size_t min, std::size_t max) noexcept {
    int value = 0;
    std::size_t count = 0;
    // Reading stops after `max` digits and leaves the rest in place: with a limit of 2, "123"
    // gives 12 and the "3" makes the caller's next check fail. Too few digits give nullopt with
    // the cursor already moved, so callers give up instead of trying another form. The limits used
    // here, at most 4, keep `value` far from overflow.
    while (count < max && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    if (count < min) return std::nullopt;
    return value;
  }

  // A mismatch leaves the position alone, which lets read_typed test for the dot before an
  // optional year and carry on with the short form.
  bool take(char c) noexcept {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // One or more blanks (spaces or tabs).
  bool blanks() noexcept {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    return pos_ > start;
  }

  [[nodiscard]] bool at_end() const noexcept { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// "D.M.YYYY H:M" or "D.M H:M" (one or two digits per part, four for the
// year), without checking the ranges.
std::optional<TypedTime> read_typed(std::string_view text) {
  Cursor in(text);
  TypedTime typed;
  const auto day = in.number(1, 2);
  if (!day || !in.take('.')) return std::nullopt;
  const auto month = in.number(1, 2);
  if (!month) return std::nullopt;
  // A second dot commits to the long form: "5.3. 9:00" is refused, not read as a date without a
  // year.
  if (in.take('.')) {
    const auto year = in.number(4, 4);
    if (!year) return std::nullopt;
    typed.year = *year;
  }
  if (!in.blanks()) return std::nullopt;
  const auto hour = in.number(1, 2);
  if (!hour || !in.take(':')) return std::nullopt;
  const auto minute = in.number(1, 2);
  // Leftover text is an error, so "24.9.2026 15:005" is refused and not read as 15:00.
  if (!minute || !in.at_end()) return std::nullopt;
  typed.day = *day;
  typed.month = *month;
  typed.hour = *hour;
  typed.minute = *minute;
  return typed;
}

// The local offset (seconds east of UTC) at `seconds` after the epoch.
std::optional<std::int64_t> local_offset(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return std::int64_t{local.tm_gmtoff};
}

// The one instant whose local time is `wall` (the local date and time
// counted as seconds from 1970-01-01 00:00). An instant t shows `wall` when
// t + offset(t) == wall; the offset in force at t is one of those in force a
// day around `wall`, since offsets stay below a day and zones do not change
// twice within two days.
std::expected<Timestamp, LocalTimeError> local_instant(std::int64_t wall) {
  std::vector<std::int64_t> found;
  // Say clocks go from UTC+1 to UTC+2 at 02:00. For 02:30 the candidates are 01:30 UTC, which
  // shows 03:30, and 00:30 UTC, which shows 01:30; neither matches, so the time was skipped. When
  // clocks go back from 03:00 to 02:00, 00:30 UTC and 01:30 UTC both show 02:30, so the time is
  // ambiguous.
  for (const std::int64_t probe : {wall - kDay, wall, wall + kDay}) {
    const auto offset = local_offset(probe);
    if (!offset) return std::unexpected(LocalTimeError::Unreadable);
    const std::int64_t candidate = wall - *offset;
    const auto at_candidate = local_offset(candidate);
    if (!at_candidate || candidate + *at_candidate != wall) continue;
    // On an ordinary day all three probes give the same candidate. Without this check it would be
    // stored three times and reported as ambiguous.
    if (std::ranges::find(found, candidate) == found.end()) found.push_back(candidate);
  }
  if (found.empty()) return std::unexpected(LocalTimeError::Skipped);
  if (found.size() > 1) return std::unexpected(LocalTimeError::Ambiguous);
  const auto instant = Timestamp::from_parts(found.front(), 0);
  if (!instant) return std::unexpected(LocalTimeError::Unreadable);
  return *instant;
}

std::expected<Timestamp, LocalTimeError> local_instant(std::int64_t year, const TypedTime& typed) {
  // Only upper limits are needed, since Cursor::number reads digits and cannot give a negative
  // value. Day and month are left to CivilDate::from_ymd.
  if (typed.hour > 23 || typed.minute > 59) return std::unexpected(LocalTimeError::Unreadable);
  const auto date = CivilDate::from_ymd(year, typed.month, typed.day);
  if (!date) return std::unexpected(LocalTimeError::Unreadable);
  // Counts the typed time as if it were UTC; the overload above takes the zone into account. For
  // 2.1.1970 03:04 this is 86400 + 10800 + 240 = 97440.
  return local_instant(date->days_since_epoch() * kDay + std::int64_t{typed.hour} * 3600 +
                       std::int64_t{typed.minute} * 60);
}

// The local calendar fields of `instant`; the UTC ones when the C library
// cannot place it.
std::tm local_fields(Timestamp instant) {
  const auto t = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  if (localtime_r(&t, &local) != nullptr) return local;
  gmtime_r(&t, &local);
  return local;
}

// `value` written with at least `width` digits.
void append_padded(std::string& out, std::int64_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  // Longer numbers are kept whole: 9 at width 2 becomes "09", while a five-digit year keeps its
  // five digits.
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

std::string due_text(const std::optional<Timestamp>& due) {
  return due ? format_local_datetime(*due) : std::string(kNoDue);
}

// One side of the review's comparison, such as "X — 24.09.2026 15:00" or "X — Без срока".
std::string change_side(std::string_view title, const std::optional<Timestamp>& due) {
  std::string side(title);
  side += kDueSeparator;
  side += due_text(due);
  return side;
}

// The id must be one that FieldId::try_from accepts, because its result is dereferenced directly.
types::Field text_field(std::string id, std::string label, std::string value,
                        std::string placeholder) {
  return types::Field{.id = *types::FieldId::try_from(std::move(id)),
                      .label = std::move(label),
                      .value = std::move(value),
                      .placeholder = std::move(placeholder),
                      .secret = false,
                      .multiline = false};
}

}  // namespace

// The result has two layers: an error means the text was refused, while a value holding an empty
// optional means the user wants no due time. Check the outer layer before looking at the inner
// one.
std::expected<std::optional<Timestamp>, LocalTimeError> parse_local_datetime(std::string_view text,
                                                                             Timestamp now) {
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.empty()) return std::optional<Timestamp>{};
  const auto typed = read_typed(trimmed);
  if (!typed) return std::unexpected(LocalTimeError::Unreadable);
  // A typed year is taken as it stands, so a full date may lie in the past.
  if (typed->year) return local_instant(*typed->year, *typed);

  // This year's moment when it is still ahead, else next year's; a moment a
  // clock change skipped or repeated this year is refused, past or not.
  const std::int64_t this_year = std::int64_t{local_fields(now).tm_year} + 1900;
  const auto this_time = local_instant(this_year, *typed);
  if (!this_time) return std::unexpected(this_time.error());
  // The comparison is strict. At exactly 24.09.2026 15:00, "24.9 15:00" means 2027, while "24.9
  // 15:01" still means 2026.
  if (*this_time > now) return *this_time;
  return local_instant(this_year + 1, *typed);
}

// Writes the long form that read_typed accepts, so a stored due time can be shown in the field and
// parsed again. Seconds are left out. The C library counts months from 0 and years from 1900,
// hence the additions.
std::string format_local_datetime(Timestamp instant) {
  const std::tm local = local_fields(instant);
  std::string out;
  append_padded(out, local.tm_mday, 2);
  out += '.';
  append_padded(out, std::int64_t{local.tm_mon} + 1, 2);
  out += '.';
  append_padded(out, std::int64_t{local.tm_year} + 1900, 4);
  out += ' ';
  append_padded(out, local.tm_hour, 2);
  out += ':';
  append_padded(out, local.tm_min, 2);
  return out;
}

// No instant becomes an empty string, which parse_local_datetime reads back as no due time.
std::string format_local_datetime(const std::optional<Timestamp>& instant) {
  return instant ? format_local_datetime(*instant) : std::string();
}

std::expected<contracts::day::TaskTitle, contracts::ProtocolError> check_task_title(
    std::string_view title) {
  return contracts::day::TaskTitle::try_new(std::string(title));
}

// The typed texts start as copies of the stored values, so editing them leaves `task` as the
// reference for the review's before side. The caller supplies the draft id here, whereas
// new_task_editor_draft takes it from the stamped record.
TaskEditorDraft task_editor_draft(const contracts::day::TaskProjection& task,
                                  contracts::Uuid draft_id) {
  return TaskEditorDraft{
      .task = task,
      .title_text = task.title.str(),
      .due_text = task.due_at ? format_local_datetime(*task.due_at) : std::string(),
      .draft_id = draft_id,
  };
}

TaskEditorDraft new_task_editor_draft(const contracts::day::TaskProjection& task) {
  StampedRecord<contracts::day::TaskProjection> record = stamp_new_record(
      EntryForm<contracts::day::TaskProjection>{task, task.due_at, task.title.str()});
  return TaskEditorDraft{.task = std::move(record.fields),
                         .title_text = std::move(record.text),
                         .due_text = std::move(record.due_text),
                         .draft_id = record.id};
}

// The heading keeps the stored title while the fields show the draft's texts exactly as typed,
// even if they would not parse, so a refused entry can be shown again for correction. `line` is
// the caller's message above the fields.
wire::NodeView task_editor_screen(const TaskEditorDraft& draft, const OfferAction& offer,
                                  std::string_view line) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object};
  view.name = draft.task.title.str();
  view.line = wire::Line{.text = std::string(line), .mark = wire::Mark::None};
  view.body = types::Body{std::vector<types::Field>{
      text_field(draft.title_field(), "Название", draft.title_text, ""),
      text_field(draft.due_field(), "Срок", draft.due_text,
                 "24.09.2026 15:00 — пустое поле убирает срок"),
  }};
  view.actions.push_back(
      offer_screen_action(offer, screen_action::ReviewEdit{}, "Проверить", wire::Role::Primary));
  view.actions.push_back(
      offer_screen_action(offer, screen_action::CancelEdit{}, "Отменить", wire::Role::Quiet));
  return view;
}

// Returns nullopt when either the due text or the title is refused, without saying which. The
// reasons come from parse_local_datetime and check_task_title. A due text without a year is
// resolved against `now`.
std::optional<wire::NodeView> task_edit_review_screen(const TaskEditorDraft& draft,
                                                      const OfferAction& offer, Timestamp now) {
  const auto due = parse_local_datetime(draft.due_text, now);
  if (!due) return std::nullopt;
  // Made anew each time this screen is built and stored in the save action, so the id belongs to
  // this one review.
  const contracts::Uuid request_id = contracts::Uuid::new_v4();
  auto title = check_task_title(draft.title_text);
  if (!title) return std::nullopt;

  wire::NodeView view{.kind = wire::NodeView::Kind::Decision};
  view.name = draft.task.title.str();
  view.line = wire::Line{.text = "Сохранить изменения задачи?", .mark = wire::Mark::None};
  view.body = types::Body{types::Change{
      .before = change_side(draft.task.title.str(), draft.task.due_at),
      .after = change_side(draft.title_text, *due),
      .note = std::nullopt,
  }};
  TaskSave save{
      .task = draft.task, .title = *std::move(title), .due_at = *due, .request_id = request_id};
  view.actions.push_back(
      offer_screen_action(offer, screen_action::SaveTask{.save = std::move(save), .draft = draft},
                          "Сохранить", wire::Role::Primary));
  // Unlike the editor's button with the same verb, which leads to the day screen, this one carries
  // the draft back to editing, so the typed text is kept.
  view.actions.push_back(offer_screen_action(offer, screen_action::EditTask{.draft = draft},
                                             "Отменить", wire::Role::Quiet));
  return view;
}

}  // namespace kova::session
