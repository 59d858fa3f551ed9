/*
 * Checks the intake from the inside out: from_draft with hand-made commands, from_words_and_draft
 * with a command that stands out from the phrases' own results, strip_relative_day alone, and then
 * understand with the real planner. Nearly all tests are tables whose rows are compared as whole
 * Understood values, so a wrong tag and a wrong field both fail. The current time is the fixed
 * kNow, and expected days are counted from kToday, so results do not depend on the day of the run.
 * The understand tests also rest on the grammar of plan_command and can fail when that changes.
 */
#include "kova/intake/understand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/command.h"

namespace kova::intake {

// Readable failure output: the tag and the fields that tell values apart.
void PrintTo(const Understood& u, std::ostream* os) {
  *os << "tag " << u.v.index();
  // Alternatives without a branch, such as Stop or Talk, show their tag alone. The function stands
  // in the namespace of Understood, outside the unnamed one below, because GoogleTest finds it by
  // argument-dependent lookup.
  std::visit(
      [os](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        if constexpr (std::is_same_v<A, Understood::CreateTask>) {
          *os << " title «" << alt.title << "» due " << (alt.due ? "set" : "none") << " day "
              << (alt.day ? contracts::format_date(*alt.day) : std::string("none"));
        } else if constexpr (std::is_same_v<A, Understood::Open>) {
          *os << " place " << static_cast<int>(alt.place);
        } else if constexpr (std::is_same_v<A, Understood::Screen>) {
          *os << " code " << static_cast<int>(alt.code);
        } else if constexpr (std::is_same_v<A, Understood::CalendarSpan>) {
          *os << " span " << static_cast<int>(alt.span) << " date "
              << (alt.date ? contracts::format_date(*alt.date) : std::string("none"));
        } else if constexpr (std::is_same_v<A, Understood::WriteNote>) {
          *os << " «" << alt.title << "» «" << alt.body << "»";
        } else if constexpr (std::is_same_v<A, Understood::Remember>) {
          *os << " «" << alt.text << "»";
        } else if constexpr (std::is_same_v<A, Understood::Recall>) {
          *os << " «" << alt.query << "»";
        } else if constexpr (std::is_same_v<A, Understood::AddEvent>) {
          *os << " «" << alt.title << "»";
        }
      },
      u.v);
}

namespace {

using core::PlannedCommand;
using core::Section;
using Cmd = PlannedCommand;

// 2026-05-04 22:30 UTC is already 2026-05-05 01:30 at UTC+3, so the local
// date and the UTC date differ.
const core::LocalNow kNow{*contracts::Timestamp::from_parts(1777933800, 0), 3 * 3600};

// For dates that exist only: the result of from_ymd is dereferenced without a check, as are those
// of the other helpers here.
contracts::CivilDate date(int y, int m, int d) {
  return *contracts::CivilDate::from_ymd(y, m, d);
}
// The local date of kNow, written out by hand so that it checks local_date instead of repeating
// it: 1777933800 + 10800 = 1777944600 seconds, which is day 20578 and 5400 seconds, or 01:30 on 5
// May. A change to kNow has to be followed here.
const contracts::CivilDate kToday = date(2026, 5, 5);
contracts::CivilDate today_plus(int days) {
  return *contracts::CivilDate::from_days_since_epoch(kToday.days_since_epoch() + days);
}

// The argument is in UTC seconds, while the offset is the one kNow has. Equality of the date-times
// in the tables therefore needs expected values built with the same three hours.
contracts::OffsetDateTime at(std::int64_t utc_seconds) {
  return {*contracts::Timestamp::from_parts(utc_seconds, 0), 3 * 3600};
}

contracts::day::TaskTitle task_title(std::string text) {
  return *contracts::day::TaskTitle::try_new(std::move(text));
}

// Wraps one alternative in the command that holds it, so the tables can name just the alternative.
Cmd command(auto alternative) {
  return Cmd{std::move(alternative)};
}

// The day comes before the due here, the other way round from the fields of CreateTask, because
// most rows expect only a day or neither. Rows with a due pass an empty day first.
Understood create_task(std::string title, std::optional<contracts::CivilDate> day,
                       std::optional<contracts::OffsetDateTime> due = std::nullopt) {
  return Understood{Understood::CreateTask{due, day, std::move(title)}};
}

// ------------------------------------------------------------ from_draft

TEST(FromDraft, MapsEveryCommandFamily) {
  // 06:00 UTC on 5 May 2026, which is 09:00 at the offset of three hours; the end is an hour
  // later.
  const auto start = at(1777960800);
  const auto end = at(1777964400);
  // The event and the task with a due both keep «завтра» in their titles, since only a task
  // without a due is searched for a day. «купить  хлеб» keeps its two spaces: words are joined
  // anew only when a phrase is taken off. Both recall sources give the same Recall, as the source
  // is not carried over. An empty CompleteTask has no title and so becomes NotHere, while one with
  // a title becomes ChangeTaskState.
  const struct {
    std::string_view name;
    Cmd command;
    Understood expected;
  } cases[] = {
      {"event copied unchanged",
       command(Cmd::CreateEvent{start, end, task_title("созвон завтра")}),
       {Understood::AddEvent{start, end, "созвон завтра"}}},
      {"task with due keeps its title word for word",
       command(Cmd::CreateTask{start, task_title("купить хлеб завтра")}),
       create_task("купить хлеб завтра", std::nullopt, start)},
      {"task without due takes the relative day off at the local date",
       command(Cmd::CreateTask{std::nullopt, task_title("Завтра купить хлеб")}),
       create_task("купить хлеб", today_plus(1))},
      {"task without due and without a relative day",
       command(Cmd::CreateTask{std::nullopt, task_title("купить  хлеб")}),
       create_task("купить  хлеб", std::nullopt)},
      {"note",
       command(Cmd::CreateNote{*contracts::knowledge_memory::NoteTitle::try_new("Список"),
                               *contracts::knowledge_memory::MemoryText::try_new("Список: хлеб")}),
       {Understood::WriteNote{"Список", "Список: хлеб"}}},
      {"remember",
       command(Cmd::RememberEpisode{
           *contracts::knowledge_memory::MemoryText::try_new("ключи в ящике")}),
       {Understood::Remember{"ключи в ящике"}}},
      {"knowledge search",
       command(Cmd::Recall{core::RecallSource::Knowledge, "отпуск"}),
       {Understood::Recall{"отпуск"}}},
      {"memory search",
       command(Cmd::Recall{core::RecallSource::Memory, "ключи"}),
       {Understood::Recall{"ключи"}}},
      {"day summary", command(Cmd::DaySummary{}), {Understood::Open{Place::Day}}},
      {"week summary", command(Cmd::WeekSummary{}), {Understood::WeekSummary{}}},
      {"project status",
       command(Cmd::ProjectStatus{*contracts::projects::ProjectName::try_new("Дача")}),
       {Understood::ProjectStatus{"Дача"}}},
      {"brief", command(Cmd::MorningBrief{}), {Understood::NotHere{}}},
      {"read screen", command(Cmd::ReadScreen{}), {Understood::NotHere{}}},
      {"press control", command(Cmd::PressControl{"ок"}), {Understood::NotHere{}}},
      {"the task in focus", command(Cmd::CompleteTask{}), {Understood::NotHere{}}},
      {"reopen a task by its title",
       command(Cmd::CompleteTask{core::TaskState::Open, task_title("Отчёт")}),
       {Understood::ChangeTaskState{core::TaskState::Open, "Отчёт"}}},
      {"move a task's due",
       command(Cmd::SetTaskDue{start, task_title("отчёт")}),
       {Understood::ChangeTaskDue{start, "отчёт"}}},
      {"move a task to a day, keeping its time of day",
       command(Cmd::SetTaskDue{start, task_title("отчёт"), true}),
       {Understood::ChangeTaskDue{start, "отчёт", true}}},
      {"take a task's due away",
       command(Cmd::SetTaskDue{std::nullopt, task_title("отчёт")}),
       {Understood::ChangeTaskDue{std::nullopt, "отчёт"}}},
      {"web search", command(Cmd::WebSearch{"погода"}), {Understood::NotHere{}}},
      {"vpn", command(Cmd::SetVpn{true}), {Understood::NotHere{}}},
      {"move the open tasks", command(Cmd::MoveOpenTasks{}), {Understood::MoveOverdue{}}},
      {"unsupported", command(Cmd::Unsupported{}), {Understood::NotHere{}}},
  };
  for (const auto& c : cases) {
    // from_draft takes the command by value and moves out of its own copy, so the row stays
    // intact.
    EXPECT_EQ(from_draft(c.command, kNow), c.expected) << c.name;
  }
}

// Sections reach open_section through a Navigate command, as they do from the planner.
TEST(FromDraft, MapsEveryPlaceCode) {
  const struct {
    Section code;
    Understood expected;
  } cases[] = {
      {Section::Layout, {Understood::Open{Place::Talk}}},
      {Section::Calendar, {Understood::Open{Place::Day}}},
      {Section::Knowledge, {Understood::Knowledge{}}},
      {Section::Connection, {Understood::Screen{Section::Connection}}},
      {Section::Agents, {Understood::Screen{Section::Agents}}},
      {Section::Settings, {Understood::Screen{Section::Settings}}},
      {Section::Projects, {Understood::Screen{Section::Projects}}},
      {Section::Social, {Understood::Screen{Section::Social}}},
      {Section::Mail, {Understood::Open{Place::Mail}}},
      {Section::Files, {Understood::Screen{Section::Files}}},
      {Section::History, {Understood::Screen{Section::History}}},
      {Section::Vpn, {Understood::Screen{Section::Vpn}}},
  };
  // A section added to the core stops the build here until the table has a row for it. Only the
  // number of rows is checked, so a section listed twice would hide one left out.
  static_assert(std::size(cases) == core::kSectionCount);
  for (const auto& c : cases) {
    EXPECT_EQ(from_draft(command(Cmd::Navigate{c.code}), kNow), c.expected)
        << "code " << static_cast<int>(c.code);
  }
}

// Goes through the reasons by number from zero to MissingImagePrompt. A reason numbered after that
// one is not reached until the bound is moved.
TEST(FromDraft, EveryReplyReasonIsTalkCarryingIt) {
  for (int kind = 0; kind <= static_cast<int>(core::ReplyKind::MissingImagePrompt); ++kind) {
    EXPECT_EQ(from_draft(command(Cmd::Reply{static_cast<core::ReplyKind>(kind)}), kNow),
              Understood{Understood::Talk{static_cast<core::ReplyKind>(kind)}})
        << "reply kind " << kind;
  }
}

TEST(FromDraft, TaskDayFollowsTheCallersOffset) {
  // At UTC-3 the same instant is still 2026-05-04.
  const core::LocalNow west{kNow.utc, -3 * 3600};
  // 22:30 UTC less three hours is 19:30 on 4 May, and «сегодня» adds no days, so the task falls on
  // the 4th. With the offset of kNow the same title would give the 5th.
  EXPECT_EQ(
      from_draft(command(Cmd::CreateTask{std::nullopt, task_title("купить хлеб сегодня")}), west),
      create_task("купить хлеб", date(2026, 5, 4)));
}

// ------------------------------------------------------------ from_words_and_draft

TEST(FromWordsAndDraft, FixedAndCalendarPhrasesWinOverTheCommand) {
  // The command stands for whatever the planner made: a files screen, so that
  // a result that comes from it is told apart.
  const Understood from_command{Understood::Screen{Section::Files}};
  // No date is given in either span, which stands for the period of today.
  const Understood week{Understood::CalendarSpan{Span::Week}};
  const Understood month{Understood::CalendarSpan{Span::Month}};
  // Fixed phrases must match with no punctuation, while calendar phrases lose a closing run of
  // «!», «.» and «?». In «неделя ?» the space before the mark remains, and in «моя  неделя» the
  // double space does, so neither matches. «?!.» is empty once its marks are gone, and the last
  // row is empty after trimming, because the no-break space and the em space count as white space.
  // In these cases the command decides.
  const struct {
    std::string_view phrase;
    Understood expected;
  } cases[] = {
      {"  Перемести файл  ", {Understood::MoveFile{}}},
      {"ПЕРЕМЕСТИТЬ ФАЙЛ", {Understood::MoveFile{}}},
      {"перемести файл!", from_command},
      {"\tВыбрать голос\n", {Understood::ChooseVoice{}}},
      {"настройки голоса", {Understood::ChooseVoice{}}},
      {"настройки голоса.", from_command},
      {"Неделя?!", week},
      {"неделя", week},
      {"моя неделя", week},
      {"что на неделе", week},
      {"покажи неделю", week},
      {"календарь на неделю", week},
      {"что у меня на неделе.", week},
      {" Месяц ", month},
      {"покажи месяц?", month},
      {"что в этом месяце", month},
      {"календарь на месяц!!", month},
      {"Что у меня в этом месяце?.!", month},
      {"календарь на месяц, пожалуйста", from_command},
      {"неделя ?", from_command},
      {"моя  неделя", from_command},
      {"?!.", from_command},
      {"", from_command},
      {" \u00a0\u2003", from_command},
  };
  for (const auto& c : cases) {
    // The command is the same for each row, so a result other than the files screen can only come
    // from the words.
    EXPECT_EQ(from_words_and_draft(c.phrase, command(Cmd::Navigate{Section::Files}), kNow),
              c.expected)
        << "«" << c.phrase << "»";
  }
}

// ------------------------------------------------------------ strip_relative_day

TEST(StripRelativeDay, RemovesOneWholeRelativePhraseAtEitherEnd) {
  // Titles go in as they are, without the trimming that phrases get. A day of 0 means «сегодня»
  // was taken off, which is not the same as none. In «на послезавтра» the two-word row needs
  // something besides the phrase and fails, then «послезавтра» matches the end with «на» left as
  // the title. «завтра купить хлеб послезавтра» loses its last word because «послезавтра» stands
  // before «завтра» in the table.
  const struct {
    std::string_view title;
    std::string_view expected_title;
    std::optional<int> days;  // none: no day
  } cases[] = {
      {"Завтра купить хлеб", "купить хлеб", 1},
      {"купить   хлеб на послезавтра", "купить хлеб", 2},
      {"купить хлеб сегодня", "купить хлеб", 0},
      {"купить хлеб на завтра", "купить хлеб", 1},
      {"На Сегодня позвонить  Маме", "позвонить Маме", 0},
      {"ПОСЛЕЗАВТРА сдать отчёт", "сдать отчёт", 2},
      {"купить хлеб  завтра", "купить хлеб", 1},
      // Only one phrase goes; the table order decides which.
      {"завтра купить хлеб послезавтра", "завтра купить хлеб", 2},
      {"сегодня купить хлеб завтра", "сегодня купить хлеб", 1},
      // The phrase needs a neighbouring word.
      {"завтра", "завтра", std::nullopt},
      {"на послезавтра", "на", 2},
      // Whole words only, joined by exactly one space to the rest.
      {"позавтракать", "позавтракать", std::nullopt},
      {"назавтра купить", "назавтра купить", std::nullopt},
      {"купить назавтра", "купить назавтра", std::nullopt},
      {"завтракать в кафе", "завтракать в кафе", std::nullopt},
      {"позавтракать завтра", "позавтракать", 1},
      {"купить хлеб\tзавтра", "купить хлеб\tзавтра", std::nullopt},
      {"завтра\u00a0купить", "завтра\u00a0купить", std::nullopt},
      {"на  завтра купить", "на  завтра купить", std::nullopt},
      // No trimming: surrounding white space keeps the phrase off the ends.
      {" завтра купить ", " завтра купить ", std::nullopt},
      {"купить   хлеб", "купить   хлеб", std::nullopt},
  };
  for (const auto& c : cases) {
    // The expected day is counted from kToday, the same date that is passed in, so the rows hold
    // distances and not dates.
    const StrippedTitle expected{std::string(c.expected_title),
                                 c.days ? std::optional(today_plus(*c.days)) : std::nullopt};
    EXPECT_EQ(strip_relative_day(c.title, kToday), expected) << "«" << c.title << "»";
  }
}

TEST(StripRelativeDay, DaysCrossMonthAndYearAndStopAtTheCalendarsEnd) {
  // Days are added to a running day number, so 31 December plus two becomes 2 January of the next
  // year with no special case.
  EXPECT_EQ(strip_relative_day("на послезавтра отчёт", date(2026, 12, 31)),
            (StrippedTitle{"отчёт", date(2027, 1, 2)}));

  // The last day the calendar can hold: one more day has no date, and the phrase must then stay in
  // the title.
  const contracts::CivilDate last = date(contracts::kMaxYear, 12, 31);
  // Both «на завтра» and the shorter «завтра» match the end, and neither has a day to give. The
  // title must come back with «на» as well, not half stripped.
  EXPECT_EQ(strip_relative_day("купить хлеб на завтра", last),
            (StrippedTitle{"купить хлеб на завтра", std::nullopt}));
  EXPECT_EQ(strip_relative_day("послезавтра купить", last),
            (StrippedTitle{"послезавтра купить", std::nullopt}));
  // «сегодня» adds nothing and stays in range, so the last day itself is still a valid answer.
  EXPECT_EQ(strip_relative_day("купить хлеб сегодня", last), (StrippedTitle{"купить хлеб", last}));
}

// ------------------------------------------------------------ understand

TEST(Understand, FixedPhrasesAndStopComeBeforeThePlanner) {
  // File, voice and stop phrases return before plan_command is called. The week, month and
  // overview rows do reach it, and their words then win over whatever it planned. « покажи обзор.
  // » shows the order of the steps: white space goes first, then the full stop. «Стоп!» is passed
  // to the stop check as it was said, with its capital and its mark.
  const struct {
    std::string_view phrase;
    Understood expected;
  } cases[] = {
      {"  Перемести файл  ", {Understood::MoveFile{}}},
      {"переместить файл", {Understood::MoveFile{}}},
      {"Выбрать голос", {Understood::ChooseVoice{}}},
      {" настройки голоса ", {Understood::ChooseVoice{}}},
      {"Стоп!", {Understood::Stop{}}},
      {"остановись", {Understood::Stop{}}},
      {"Неделя?!", {Understood::CalendarSpan{Span::Week}}},
      {"что у меня в этом месяце", {Understood::CalendarSpan{Span::Month}}},
      {"Обзор", {Understood::Overview{}}},
      {" покажи обзор. ", {Understood::Overview{}}},
      {"Что у меня есть?", {Understood::Overview{}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(understand(c.phrase, kNow), c.expected) << "«" << c.phrase << "»";
  }
}

TEST(Understand, OtherPhrasesGoThroughThePlanner) {
  // The rows that ask about tomorrow come from a Navigate to the calendar and end in « завтра», so
  // they give the single day 6 May. «что у меня сегодня» has no such ending and opens the day
  // place without a date. The mark in «Что на завтра?» is dropped before the ending is looked at.
  // Talk with no argument stands for NotUnderstood, the reason when nothing matched.
  const struct {
    std::string_view phrase;
    Understood expected;
  } cases[] = {
      {"создай задачу купить хлеб на завтра", create_task("купить хлеб", today_plus(1))},
      {"создай задачу завтра купить хлеб", create_task("купить хлеб", today_plus(1))},
      {"создай задачу купить хлеб", create_task("купить хлеб", std::nullopt)},
      {"открой почту", {Understood::Open{Place::Mail}}},
      {"мой день", {Understood::Open{Place::Day}}},
      {"что у меня сегодня", {Understood::Open{Place::Day}}},
      {"что у меня завтра", {Understood::CalendarSpan{Span::Day, today_plus(1)}}},
      {"Что на завтра?", {Understood::CalendarSpan{Span::Day, today_plus(1)}}},
      {"что у меня на завтра", {Understood::CalendarSpan{Span::Day, today_plus(1)}}},
      {"покажи задачи на завтра", {Understood::CalendarSpan{Span::Day, today_plus(1)}}},
      {"итог дня", {Understood::Open{Place::Day}}},
      {"итог недели", {Understood::WeekSummary{}}},
      {"что по проекту Дача", {Understood::ProjectStatus{"Дача"}}},
      {"привет", {Understood::Talk{core::ReplyKind::Greeting}}},
      {"как думаешь, пойдёт дождь", {Understood::Talk{}}},
      {"запомни что ключи в ящике", {Understood::Remember{"ключи в ящике"}}},
      {"найди в знаниях отпуск", {Understood::Recall{"отпуск"}}},
      {"перенеси просроченные", {Understood::MoveOverdue{}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(understand(c.phrase, kNow), c.expected) << "«" << c.phrase << "»";
  }
}

// The expected value is worked out by the planner itself, so the test does not fix what these
// phrases mean there. The two checks after it make sure that the result is neither of the fixed
// requests.
TEST(Understand, PunctuatedFixedPhraseIsLeftToThePlanner) {
  for (const std::string_view phrase : {"перемести файл.", "выбрать голос!"}) {
    const Understood result = understand(phrase, kNow);
    EXPECT_EQ(result, from_draft(core::plan_command(phrase, kNow), kNow)) << phrase;
    EXPECT_FALSE(std::holds_alternative<Understood::MoveFile>(result.v)) << phrase;
    EXPECT_FALSE(std::holds_alternative<Understood::ChooseVoice>(result.v)) << phrase;
  }
}

// A day named without a clock time, at either end, gives a task of that day
// without a due; with a clock time the due stays and the title is the
// planner's. A deadline («к завтра», «до послезавтра») is due at the start of
// its day, so that no «к» or «до» stays in the title.
TEST(Understand, TaskDayPhrasesGiveADayOrADue) {
  // Gives the instant of a local clock time some days from kToday. For tomorrow at 9:00 that is
  // day 20579 times 86400, plus 32400, less 10800 for the offset: 1778047200, or 06:00 UTC on 6
  // May.
  const auto local = [](int day_offset, int hour, int minute) {
    const std::int64_t seconds =
        today_plus(day_offset).days_since_epoch() * 86400 + hour * 3600 + minute * 60 - 3 * 3600;
    return std::optional(at(seconds));
  };
  // Wrapped in an optional, so that a row reads the same way with day(1) as with no_day.
  const auto day = [](int offset) { return std::optional(today_plus(offset)); };
  const std::optional<contracts::CivilDate> no_day;
  // A day comes from strip_relative_day and a due from the planner, and no row has both. Friday is
  // three days on, as 5 May 2026 is a Tuesday. Among the named dates, «12 марта» has passed and
  // moves to 2027, «5 мая» is today and still counts, and «29 февраля» waits for the leap year
  // 2028. «31 апреля» is no date, so it stays in the title. «завтра» alone also stays, because a
  // task needs some title.
  const struct {
    std::string_view phrase;
    Understood expected;
  } cases[] = {
      // At the end, without a time.
      {"создай задачу купить хлеб на сегодня", create_task("купить хлеб", day(0))},
      {"создай задачу купить хлеб сегодня", create_task("купить хлеб", day(0))},
      {"создай задачу купить хлеб на завтра", create_task("купить хлеб", day(1))},
      {"создай задачу купить хлеб завтра", create_task("купить хлеб", day(1))},
      {"создай задачу купить хлеб на послезавтра", create_task("купить хлеб", day(2))},
      {"создай задачу купить хлеб послезавтра", create_task("купить хлеб", day(2))},
      {"создай задачу купить хлеб на завтра.", create_task("купить хлеб", day(1))},
      // At the start, without a time (a leading «сегодня» is the planner's).
      {"создай задачу сегодня купить хлеб", create_task("купить хлеб", no_day)},
      {"создай задачу на сегодня купить хлеб", create_task("купить хлеб", no_day)},
      {"создай задачу завтра купить хлеб", create_task("купить хлеб", day(1))},
      {"создай задачу на завтра купить хлеб", create_task("купить хлеб", day(1))},
      {"создай задачу послезавтра купить хлеб", create_task("купить хлеб", day(2))},
      {"создай задачу на послезавтра купить хлеб", create_task("купить хлеб", day(2))},
      // With a time, at either end.
      {"создай задачу купить хлеб завтра в 9", create_task("купить хлеб", no_day, local(1, 9, 0))},
      {"создай задачу купить хлеб на завтра в 9",
       create_task("купить хлеб", no_day, local(1, 9, 0))},
      {"создай задачу купить хлеб послезавтра в 18:30",
       create_task("купить хлеб", no_day, local(2, 18, 30))},
      {"создай задачу завтра в 9 купить хлеб", create_task("купить хлеб", no_day, local(1, 9, 0))},
      {"создай задачу послезавтра в 9 купить хлеб",
       create_task("купить хлеб", no_day, local(2, 9, 0))},
      {"создай задачу сегодня в 18 купить хлеб",
       create_task("купить хлеб", no_day, local(0, 18, 0))},
      {"создай задачу позвонить маме сегодня в 9",
       create_task("позвонить маме", no_day, local(0, 9, 0))},
      {"создай задачу позвонить маме в 9 завтра",
       create_task("позвонить маме", no_day, local(1, 9, 0))},
      {"создай задачу созвон в пятницу в 10", create_task("созвон", no_day, local(3, 10, 0))},
      {"создай задачу в пятницу в 10 созвон", create_task("созвон", no_day, local(3, 10, 0))},
      // Deadlines.
      {"создай задачу сдать отчёт к завтра", create_task("сдать отчёт", no_day, local(1, 0, 0))},
      {"создай задачу сдать отчёт до завтра", create_task("сдать отчёт", no_day, local(1, 0, 0))},
      {"создай задачу сдать отчёт к послезавтра",
       create_task("сдать отчёт", no_day, local(2, 0, 0))},
      {"создай задачу сдать отчёт до послезавтра",
       create_task("сдать отчёт", no_day, local(2, 0, 0))},
      {"создай задачу сдать отчёт к завтра в 10",
       create_task("сдать отчёт", no_day, local(1, 10, 0))},
      // A date with its month's name (today is 5 May 2026), without a time.
      {"напомни 12 марта позвонить маме", create_task("позвонить маме", date(2027, 3, 12))},
      {"напомни позвонить маме 12 мая", create_task("позвонить маме", date(2026, 5, 12))},
      {"напомни позвонить маме на 5 мая", create_task("позвонить маме", date(2026, 5, 5))},
      {"создай задачу отчёт 29 февраля", create_task("отчёт", date(2028, 2, 29))},
      {"напомни 31 апреля позвонить маме", create_task("31 апреля позвонить маме", no_day)},
      // Not a day of its own.
      {"создай задачу завтра", create_task("завтра", no_day)},
      {"создай задачу позавтракать", create_task("позавтракать", no_day)},
      {"создай задачу позавтракать завтра", create_task("позавтракать", day(1))},
      {"создай задачу купить хлеб назавтра", create_task("купить хлеб назавтра", no_day)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(understand(c.phrase, kNow), c.expected) << "«" << c.phrase << "»";
  }
}

// Compares with the due the planner itself gives, so this holds whatever instant it chooses; what
// is checked is that the due arrives unchanged and no day is added.
TEST(Understand, TaskWithAClockTimeKeepsThePlannersDue) {
  const std::string_view phrase = "напомни завтра в 9 купить хлеб";
  const auto planned = core::plan_command(phrase, kNow);
  // The pointer leads into planned, which is therefore kept in a variable of its own until the
  // last line.
  const auto* task = std::get_if<Cmd::CreateTask>(&planned.v);
  // Asserted and not merely expected: the lines below read through the pointer, so the test has to
  // end here if the planner made some other command.
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(task->due.has_value());
  EXPECT_EQ(understand(phrase, kNow), create_task("купить хлеб", std::nullopt, task->due));
}

}  // namespace
}  // namespace kova::intake
