// Body: the body of a surface object, one of eight kinds, and the number of
// display lines it takes.
//
//   Body body{std::string("Купить молоко\nи хлеб")};
//   reading_lines(body);   // 2
//   Body steps{std::vector<Step>{{"Открыть", StepState::Done}, {"Сохранить", StepState::Now}}};
//   steps.kind();          // Body::Kind::Steps
//
// These are plain values built by the node; nothing here is validated or
// limited. The JSON form belongs to the wire layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/types/action.h"

namespace kova::types {

// ---- Rows of a screen list ----

enum class RowMark : std::uint8_t { None, New, Selected };

// A row's tick: whether it is done and the action that toggles it.
struct Check {
  bool done;
  ActionText action;
  friend bool operator==(const Check&, const Check&) = default;
};

enum class StatusKind : std::uint8_t { Granted, Ask, Denied, Unavailable, Working };

// A status badge of a row.
struct RowStatus {
  StatusKind kind;
  std::string text;
  friend bool operator==(const RowStatus&, const RowStatus&) = default;
};

// Eighteen icons, in this order (also the icons of the palette entries).
enum class IconName : std::uint8_t {
  Event,
  Note,
  Mail,
  Person,
  File,
  Memory,
  Project,
  History,
  Phone,
  User,
  Speaker,
  Brain,
  Shield,
  Refresh,
  Gear,
  Bell,
  Microphone,
  Info,
};

// The icon word of a row or palette entry, kept as it was sent: the daemon
// names an IconName; a newer one may send a word outside them, which is kept
// (and shows no icon) so that entries differing only in it still differ. The
// reader keeps a word as `other` only when it names no IconName, so one word
// has one form.
class IconWord {
 public:
  IconWord(IconName name) noexcept : word_(name) {}
  [[nodiscard]] static IconWord other(std::string word) { return IconWord(std::move(word)); }
  // The IconName the word names; none for another word.
  [[nodiscard]] std::optional<IconName> name() const noexcept {
    if (const IconName* known = std::get_if<IconName>(&word_)) return *known;
    return std::nullopt;
  }
  // The word as sent when it names no IconName.
  [[nodiscard]] const std::string* other_word() const noexcept {
    return std::get_if<std::string>(&word_);
  }
  friend bool operator==(const IconWord&, const IconWord&) = default;

 private:
  explicit IconWord(std::string word) : word_(std::move(word)) {}
  std::variant<IconName, std::string> word_;
};

// One line of a list.
struct Row {
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> meta;
  RowMark mark = RowMark::None;
  std::optional<ActionText> open;
  std::optional<Check> check;
  std::optional<RowStatus> status;
  std::optional<IconWord> icon;
  friend bool operator==(const Row&, const Row&) = default;
};

// ---- Bodies ----

// A step done, the one under way, one still to come, or one that failed
// (the run stopped there).
enum class StepState : std::uint8_t { Done, Now, Next, Failed };

// One step of a procedure.
struct Step {
  std::string text;
  StepState state;
  friend bool operator==(const Step&, const Step&) = default;
};

// A before-and-after change.
struct Change {
  std::string before;
  std::string after;
  std::optional<std::string> note;
  friend bool operator==(const Change&, const Change&) = default;
};

// One field of a form.
struct Field {
  FieldText id;
  std::string label;
  std::string value;  // the field's current text
  std::string placeholder;
  bool secret;
  bool multiline;
  friend bool operator==(const Field&, const Field&) = default;
};

enum class SlotState : std::uint8_t { Past, Now, Next };

// One entry of a timeline.
struct Slot {
  std::string time;  // the time as text
  std::string title;
  std::optional<std::string> detail;
  SlotState state;
  friend bool operator==(const Slot&, const Slot&) = default;
};

// A group of rows with an optional title.
struct RowGroup {
  std::optional<std::string> title;
  std::vector<Row> rows;
  friend bool operator==(const RowGroup&, const RowGroup&) = default;
};

// One calendar event placed in a day. start and end count minutes after the
// start of the day (0 to 1440); they are not checked.
struct GridEvent {
  std::string title;
  std::uint16_t start;
  std::uint16_t end;
  std::optional<std::string> open;  // the action a tap sends, as the node wrote it
  friend bool operator==(const GridEvent&, const GridEvent&) = default;
};

struct WeekDay {
  std::string label;
  bool today;
  std::vector<GridEvent> events;
  friend bool operator==(const WeekDay&, const WeekDay&) = default;
};

// A calendar week.
struct Week {
  std::vector<WeekDay> days;
  friend bool operator==(const Week&, const Week&) = default;
};

// One cell of the month grid.
struct MonthDay {
  std::uint8_t day;  // the day of the month
  bool outside;      // the day lies outside the month shown
  bool today;
  std::vector<std::string> events;  // titles of the day's events
  std::uint16_t more;               // the day's events not listed in `events`
  std::optional<std::string> open;  // the action a tap sends, as the node wrote it
  friend bool operator==(const MonthDay&, const MonthDay&) = default;
};

// A calendar month: a title and the week rows of its grid.
struct Month {
  std::string title;
  std::vector<std::vector<MonthDay>> weeks;
  friend bool operator==(const Month&, const Month&) = default;
};

// The body of a surface object. `v` holds one of the eight kinds, in this
// order, so v.index() is the kind's number:
//   0 text      std::string
//   1 steps     std::vector<Step>
//   2 change    Change
//   3 fields    std::vector<Field>
//   4 timeline  std::vector<Slot>
//   5 groups    std::vector<RowGroup>
//   6 week      Week
//   7 month     Month
struct Body {
  enum class Kind : std::uint8_t { Text, Steps, Change, Fields, Timeline, Groups, Week, Month };

  std::variant<std::string, std::vector<Step>, Change, std::vector<Field>, std::vector<Slot>,
               std::vector<RowGroup>, Week, Month>
      v;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(v.index()); }

  // The number of display lines the body takes (see reading_lines below).
  [[nodiscard]] std::uint64_t reading_lines() const noexcept;

  friend bool operator==(const Body&, const Body&) = default;
};

// The number of display lines of a body:
//   text      split at every U+000A (n line feeds give n + 1 pieces, empty ones
//             included); each piece counts ceil(characters / 60), at least 1;
//             summed. A carriage return is an ordinary character.
//   steps     the number of steps
//   change    2
//   fields    twice the number of fields
//   timeline  the number of slots
//   groups    per group its rows, plus 1 if it has a title; summed
//   week      the largest number of events on one day; 0 without days
//   month     twice the number of weeks
// Characters are Unicode scalar values (ill-formed bytes count as U+FFFD).
[[nodiscard]] std::uint64_t reading_lines(const Body& body) noexcept;

// The line count of a text body alone.
[[nodiscard]] std::uint64_t text_reading_lines(std::string_view text) noexcept;

}  // namespace kova::types
