/*
 * Covers timers, tasks, events and changes to their state or due time by passing utterances to
 * plan and comparing the line it returns. Nearly every expected date is worked out from the fixed
 * clock, so moving that clock would invalidate whole tables; one test passes its own moment and
 * offset through fixed_now. The tables pin two results at once: which time was read, and what text
 * is left as the title after the time is cut out. Long fillers check that the same reading holds
 * for texts too long to be read whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"

namespace kova::core {
namespace {

using testing::fixed_now;
using testing::OwnedPlanCase;
using testing::plan;
using testing::PlanCase;

// The fixed clock: Wednesday 2026-03-11, 10:15:30 local time.

TEST(TimerCommandTest, Durations) {
  // 1100 characters is more than the 1024 up to which a text is read whole, so the rows built from
  // these fillers take the path for long texts.
  const std::string long_rest(1100, 'x');
  const std::string blanks(1100, ' ');
  // The duration is added to 10:15:30 with its seconds kept: «час и двадцать минут» is 80 minutes
  // and gives 11:35:30. «24 часа» is accepted and «25 часов» is not, yet «на месяц» is, landing on
  // the same day and time of the next month. A number without a unit, as in «на полтора», is no
  // duration. Words around the duration are dropped, because the title is «таймер» whatever else
  // was said.
  const OwnedPlanCase cases[] = {
      {"поставь таймер на 10 минут", "CreateTask 2026-03-11 10:25:30 «таймер»"},
      {"поставь мне таймер на 5 минут", "CreateTask 2026-03-11 10:20:30 «таймер»"},
      {"таймер пять минут", "CreateTask 2026-03-11 10:20:30 «таймер»"},
      {"заведи таймер на час и двадцать минут", "CreateTask 2026-03-11 11:35:30 «таймер»"},
      {"таймер через 2 часа для пирога", "CreateTask 2026-03-11 12:15:30 «таймер»"},
      {"таймер на 24 часа", "CreateTask 2026-03-12 10:15:30 «таймер»"},
      {"таймер на месяц", "CreateTask 2026-04-11 10:15:30 «таймер»"},
      {"поставь таймер на полчаса", "CreateTask 2026-03-11 10:45:30 «таймер»"},
      {"таймер через пол часа", "CreateTask 2026-03-11 10:45:30 «таймер»"},
      {"таймер полчаса", "CreateTask 2026-03-11 10:45:30 «таймер»"},
      {"таймер на полтора часа для пирога", "CreateTask 2026-03-11 11:45:30 «таймер»"},
      {"поставь таймер", "Reply MissingTimerDuration"},
      {"таймер на полтора", "Reply MissingTimerDuration"},
      {"таймер на чай", "Reply MissingTimerDuration"},
      {"таймер на 25 часов", "Reply MissingTimerDuration"},
      // Capitals, and a sigma that keeps the text from lowering character
      // by character.
      {"ТАЙМЕР НА ЧАС И ДВАДЦАТЬ МИНУТ", "CreateTask 2026-03-11 11:35:30 «таймер»"},
      {"таймер ПЯТЬ МИНУТ", "CreateTask 2026-03-11 10:20:30 «таймер»"},
      {"таймер на 10 минут ΣΣ", "CreateTask 2026-03-11 10:25:30 «таймер»"},
      {"таймер на ΣΣ", "Reply MissingTimerDuration"},
      // However long the rest, a duration at either end of it sets the
      // timer, and padding inside it is no word.
      {"поставь таймер на 10 минут " + long_rest, "CreateTask 2026-03-11 10:25:30 «таймер»"},
      {"таймер для пирога " + long_rest + " через 2 часа",
       "CreateTask 2026-03-11 12:15:30 «таймер»"},
      {"таймер на" + blanks + "10 минут", "CreateTask 2026-03-11 10:25:30 «таймер»"},
      {"таймер " + long_rest, "Reply MissingTimerDuration"},
  };
  // Rows with concatenated text use OwnedPlanCase. Such a string is a temporary that dies once the
  // array is initialised, so a case that held only a view of it would dangle by the time this loop
  // runs. The utterance is streamed to tell which row failed.
  for (const OwnedPlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(TaskCommandTest, TitlesAndDues) {
  // 300 characters is the longest title accepted; the two checks at the end of this test stand on
  // either side of that bound.
  const std::string longest(300, 't');
  const std::string blanks(1100, ' ');
  // A time is read at the start or at the end of the text, and what remains is the title. With the
  // clock at 10:15:30, «в 9» has passed and gives the 12th, while «в 11» is still today. «в среду
  // в 10», said on a Wednesday, gives the 18th. 2026 is no leap year, so 2026-02-29 is not read as
  // a date: it stays in the title and only «в 9» sets the due. A dash is a separator when a blank
  // follows it, so «задача -5 градусов» keeps its minus sign.
  const PlanCase cases[] = {
      {"напомни мне завтра в 9 купить хлеб", "CreateTask 2026-03-12 09:00 «купить хлеб»"},
      {"завтра напомни купить хлеб", "CreateTask none «купить хлеб»"},
      // A reminder that names only its time has nothing to remind of.
      {"напомни завтра в 10", "Reply MissingTaskTitle"},
      {"напомни в пятницу в 10", "Reply MissingTaskTitle"},
      {"напомни сегодня в 10", "Reply MissingTaskTitle"},
      {"напомни в 10 завтра", "Reply MissingTaskTitle"},
      {"напомни через полчаса позвонить маме", "CreateTask 2026-03-11 10:45:30 «позвонить маме»"},
      {"напомни позвонить маме через полтора часа",
       "CreateTask 2026-03-11 11:45:30 «позвонить маме»"},
      {"Кова, Напомни позвонить маме", "CreateTask none «позвонить маме»"},
      {"создай задачу сегодня: купить хлеб", "CreateTask none «купить хлеб»"},
      {"создай задачу на сегодня — полить цветы", "CreateTask none «полить цветы»"},
      {"создай задачу сегодняшний отчёт", "CreateTask none «сегодняшний отчёт»"},
      {"запланируй задачу отчёт", "CreateTask none «отчёт»"},
      {"Задача: Купить хлеб", "CreateTask none «Купить хлеб»"},
      // Typed without the colon, or with one after the longer openings.
      {"Задача Купить хлеб", "CreateTask none «Купить хлеб»"},
      {"задача отчёт до 20 мая", "CreateTask 2026-05-20 00:00 «отчёт»"},
      {"новая задача: купить хлеб", "CreateTask none «купить хлеб»"},
      {"Создай задачу: Купить хлеб завтра в 10", "CreateTask 2026-03-12 10:00 «Купить хлеб»"},
      {"напоминание: позвонить маме в 11", "CreateTask 2026-03-11 11:00 «позвонить маме»"},
      {"напоминание позвонить маме в 11", "CreateTask 2026-03-11 11:00 «позвонить маме»"},
      {"задача", "Reply MissingTaskTitle"},
      {"задача — отчёт до 20 мая", "CreateTask 2026-05-20 00:00 «отчёт»"},
      {"напомни, пожалуйста, позвонить маме в 11", "CreateTask 2026-03-11 11:00 «позвонить маме»"},
      {"напомни пожалуйста, позвонить маме в 11", "CreateTask 2026-03-11 11:00 «позвонить маме»"},
      {"задача -5 градусов", "CreateTask none «-5 градусов»"},
      {"задачи", "Navigate calendar"},
      {"задача выполнена", "CompleteTask completed none"},
      {"задача готова отчёт", "CompleteTask completed «отчёт»"},
      {"задачка купить хлеб", "Reply NotUnderstood"},
      {"напомни", "Reply MissingTaskTitle"},
      {"создай задачу ...", "Reply MissingTaskTitle"},
      {"напомни через 15 минут", "Reply MissingTaskTitle"},
      {"напомни через 15 минут позвонить маме", "CreateTask 2026-03-11 10:30:30 «позвонить маме»"},
      {"напомни позвонить маме через 15 минут.", "CreateTask 2026-03-11 10:30:30 «позвонить маме»"},
      // A clock time already past today is tomorrow.
      {"напомни позвонить маме в 9", "CreateTask 2026-03-12 09:00 «позвонить маме»"},
      {"напомни позвонить маме в 11", "CreateTask 2026-03-11 11:00 «позвонить маме»"},
      {"напомни Позвонить Маме До Завтра в 10.", "CreateTask 2026-03-12 10:00 «Позвонить Маме»"},
      {"напомни сдать отчёт во вторник в 15:00", "CreateTask 2026-03-17 15:00 «сдать отчёт»"},
      {"напомни в среду в 10 созвон", "CreateTask 2026-03-18 10:00 «созвон»"},
      {"напомни в семь вечера выключить духовку",
       "CreateTask 2026-03-11 19:00 «выключить духовку»"},
      {"напомни 2026-04-01 в 9:30 оплатить счёт", "CreateTask 2026-04-01 09:30 «оплатить счёт»"},
      {"напомни оплатить счёт 2026-02-29 в 9",
       "CreateTask 2026-03-12 09:00 «оплатить счёт 2026-02-29»"},
      {"напомни через месяц продлить полис", "CreateTask 2026-04-11 10:15:30 «продлить полис»"},
      // A day without a clock time gives no due: the title keeps the day for
      // the intake. A deadline day («к», «до») is due at the start of that day.
      {"напомни купить хлеб на завтра", "CreateTask none «купить хлеб на завтра»"},
      {"напомни купить хлеб послезавтра", "CreateTask none «купить хлеб послезавтра»"},
      {"напомни купить хлеб на послезавтра.", "CreateTask none «купить хлеб на послезавтра»"},
      {"напомни сдать отчёт к завтра", "CreateTask 2026-03-12 00:00 «сдать отчёт»"},
      {"напомни сдать отчёт до завтра", "CreateTask 2026-03-12 00:00 «сдать отчёт»"},
      {"напомни сдать отчёт к послезавтра", "CreateTask 2026-03-13 00:00 «сдать отчёт»"},
      {"напомни сдать отчёт до послезавтра.", "CreateTask 2026-03-13 00:00 «сдать отчёт»"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
  // Blanks and punctuation between a title and its due are trimmed away
  // however many; inside a title they count.
  const OwnedPlanCase padded[] = {
      {"напомни купить хлеб" + blanks + "завтра в 9", "CreateTask 2026-03-12 09:00 «купить хлеб»"},
      {"напомни завтра в 9" + blanks + "купить хлеб", "CreateTask 2026-03-12 09:00 «купить хлеб»"},
      {"напомни купить хлеб" + std::string(1100, ',') + " через 15 минут",
       "CreateTask 2026-03-11 10:30:30 «купить хлеб»"},
      {"напомни купить хлеб" + blanks + "важно завтра в 9", "Reply InvalidTaskTitle"},
  };
  // The row with «важно» shows the difference: the 1100 blanks now stand between two words of the
  // title, are not trimmed, and push it over the limit. In the other rows the padding touches the
  // due and disappears with it.
  for (const OwnedPlanCase& c : padded) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
  EXPECT_EQ(plan("новая задача " + longest), "CreateTask none «" + longest + "»");
  // One character more is refused outright; the title is not shortened to fit.
  EXPECT_EQ(plan("новая задача " + longest + "t"), "Reply InvalidTaskTitle");
}

// The day named with a clock time, before or after it, is read as the due
// and leaves the title; «сегодня» says no more than the time alone does (a
// time already past is tomorrow's). A word that only holds a day stays.
TEST(TaskCommandTest, TheDayOfTheDueTimeLeavesTheTitle) {
  // Today at 18:00 is still ahead of 10:15:30 and keeps the 11th, while «сегодня в 9» moves on to
  // the 12th. «завтрашнему» is not a day word, so in that row «в 18» alone sets the due and the
  // phrase stays in the title. A text that names two days around one time, «в пятницу в 9 завтра»,
  // gets no due at all and keeps every word.
  const PlanCase cases[] = {
      {"создай задачу позвонить маме сегодня в 18", "CreateTask 2026-03-11 18:00 «позвонить маме»"},
      {"создай задачу позвонить маме сегодня в 9", "CreateTask 2026-03-12 09:00 «позвонить маме»"},
      {"создай задачу позвонить маме на сегодня в 18",
       "CreateTask 2026-03-11 18:00 «позвонить маме»"},
      {"создай задачу позвонить маме завтра в 9", "CreateTask 2026-03-12 09:00 «позвонить маме»"},
      {"создай задачу позвонить маме завтра в 9:30",
       "CreateTask 2026-03-12 09:30 «позвонить маме»"},
      {"создай задачу позвонить маме в пятницу в 18",
       "CreateTask 2026-03-13 18:00 «позвонить маме»"},
      {"создай задачу позвонить маме в 18 сегодня", "CreateTask 2026-03-11 18:00 «позвонить маме»"},
      {"создай задачу позвонить маме в 9:30 завтра.",
       "CreateTask 2026-03-12 09:30 «позвонить маме»"},
      {"создай задачу Позвонить Маме В 9 ПОСЛЕЗАВТРА",
       "CreateTask 2026-03-13 09:00 «Позвонить Маме»"},
      {"создай задачу сегодня в 18 позвонить маме", "CreateTask 2026-03-11 18:00 «позвонить маме»"},
      {"напомни сегодня в 18 позвонить маме", "CreateTask 2026-03-11 18:00 «позвонить маме»"},
      // Not the due's day.
      {"создай задачу купить торт на завтрашний праздник",
       "CreateTask none «купить торт на завтрашний праздник»"},
      {"создай задачу купить торт к завтрашнему празднику в 18",
       "CreateTask 2026-03-11 18:00 «купить торт к завтрашнему празднику»"},
      {"создай задачу созвон в пятницу в 9 завтра",
       "CreateTask none «созвон в пятницу в 9 завтра»"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

// Lowering a capital sigma depends on its place: at the end of a word it becomes ς, elsewhere σ. A
// text with one therefore cannot be lowered a character at a time without looking at the letters
// around it, which is why sigmas stand right before the day words here.
TEST(TaskCommandTest, DaysAndClockMarkersInAnyCaseAndAfterLongTitles) {
  // The words and markers read from the first or last characters of a text
  // alone, in capitals, after sigmas (which lower by their neighbours) and
  // U+0130 (which lowers to two characters), and after titles longer than
  // what is read for them.
  const PlanCase cases[] = {
      {"создай задачу СЕГОДНЯ: купить хлеб", "CreateTask none «купить хлеб»"},
      {"создай задачу На Сегодня, полить цветы", "CreateTask none «полить цветы»"},
      {"создай задачу сегодня", "Reply MissingTaskTitle"},
      {"создай задачу Σ сегодня купить", "CreateTask none «Σ сегодня купить»"},
      {"напомни купить хлеб ΑΣ К ЗАВТРА", "CreateTask 2026-03-12 00:00 «купить хлеб ΑΣ»"},
      {"напомни ΟΔΟΣ к завтра", "CreateTask 2026-03-12 00:00 «ΟΔΟΣ»"},
      {"напомни очень длинное название задачи про отчёт по проекту ΑΣΣ к завтра",
       "CreateTask 2026-03-12 00:00 «очень длинное название задачи про отчёт по проекту ΑΣΣ»"},
      {"напомни очень длинное название задачи про отчёт по проекту и ещё немного слов ΣΣ к завтра",
       "CreateTask 2026-03-12 00:00 «очень длинное название задачи про отчёт по проекту и ещё "
       "немного слов ΣΣ»"},
      {"напомни очень длинное название задачи про отчёт по проекту и ещё немного слов к завтра",
       "CreateTask 2026-03-12 00:00 «очень длинное название задачи про отчёт по проекту и ещё "
       "немного слов»"},
      {"перенеси задачу отчёт по проекту и ещё много разных слов чтобы было длинно НА ЗАВТРА",
       "SetTaskDue 2026-03-12 00:00 day-only «отчёт по проекту и ещё много разных слов чтобы было "
       "длинно»"},
      {"перенеси задачу отчёт на завтра...", "SetTaskDue 2026-03-12 00:00 day-only «отчёт»"},
      {"перенеси задачу \xC4\xB0стамбул на завтра",
       "SetTaskDue 2026-03-12 00:00 day-only «İстамбул н»"},
      {"создай событие обед AT 13 до 14:00",
       "CreateEvent 2026-03-11 13:00 to 2026-03-11 14:00 «обед»"},
      {"создай событие обед В 13 на полчаса",
       "CreateEvent 2026-03-11 13:00 to 2026-03-11 13:30 «обед»"},
      {"создай событие обед НА 13", "CreateEvent 2026-03-11 13:00 to 2026-03-11 14:00 «обед»"},
      {"напомни в 10 позвонить", "CreateTask 2026-03-12 10:00 «позвонить»"},
      {"напомни В 10 позвонить", "CreateTask 2026-03-12 10:00 «позвонить»"},
      {"напомни AT 7 call mom", "CreateTask 2026-03-12 07:00 «call mom»"},
      {"напомни Σ 9 позвонить", "CreateTask none «Σ 9 позвонить»"},
      {"напомадь губы и напомни позвонить", "CreateTask none «позвонить»"},
      {"таймер на ΣΣ", "Reply MissingTimerDuration"},
      // Rests after the phrase that hold characters whose copy has another
      // length: U+0130 lowers to two characters, the Kelvin sign to one byte.
      {"напомни \xC4\xB0стамбул к завтра", "CreateTask 2026-03-12 00:00 «İстамбул к»"},
      {"Напомни \u212A купить хлеб к завтра", "CreateTask 2026-03-12 00:00 «\u212A купить хлеб»"},
      {"напомни сегодня: \xC4\xB0стамбул к завтра", "CreateTask 2026-03-12 00:00 «İстамбул к»"},
      {"НАПОМНИ \xC4\xB0\xC4\xB0 ОТЧЁТ В 10", "CreateTask 2026-03-12 10:00 «İİ ОТЧЁТ В»"},
      {"таймер \u212A на 10 минут", "CreateTask 2026-03-11 10:25:30 «таймер»"},
      {"поставь таймер \xC4\xB0 на 10 минут", "Reply MissingTimerDuration"},
  };
  // The expected titles keep the capitals of the utterance, as in «ΟΔΟΣ», so matching in any case
  // must not leak lowered text into the result. «напомадь губы и напомни позвонить» shows that the
  // opening may stand later in the text and that a word sharing its first letters is passed over.
  // «AT 7» counts as a clock time and, being past, falls on the 12th; «Σ 9» does not and stays in
  // the title.
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(TaskCommandTest, DuesFollowTheOffset) {
  // 23:30 UTC on 2026-03-11 is 02:30 local on the 12th at UTC+3, and 18:30 on
  // the 11th at UTC-5: "завтра" is a different date for each.
  const std::int64_t late_utc = 1773271800;
  // The local date is already the 12th here, so «завтра» is the 13th. Counting from the UTC date
  // would give the 12th.
  EXPECT_EQ(plan("напомни завтра в 9 зарядка", fixed_now(late_utc)),
            "CreateTask 2026-03-13 09:00 «зарядка»");
  // The same instant is still the 11th at this offset, so «завтра» is the 12th. The line also
  // prints the offset in seconds, -5 * 3600 = -18000, which the lines for the default clock leave
  // out.
  EXPECT_EQ(plan("напомни завтра в 9 зарядка", fixed_now(late_utc, -5 * 3600)),
            "CreateTask 2026-03-12 09:00 offset -18000 «зарядка»");
}

TEST(EventCommandTest, StartsEndsAndReplies) {
  // A text too long to be read for its start ends with its title refused,
  // whatever start it names.
  const std::string long_title(1100, 'x');
  // This text and the next one do name a start, so the reply is about the title and not about a
  // missing time.
  const std::string long_event = "встреча " + long_title + " завтра в 10";
  // Here the time is followed by a length, so the start is not the last thing in the text. It must
  // still be noticed, or the reply would ask for a time.
  const std::string long_ranged = "создай событие " + long_title + " в 16 на полчаса";
  const std::string blanks(1100, ' ');
  // An event lasts one hour unless a length («на полчаса») or an end («до 14:30») follows its
  // start; an end alone, as in «обед до 14:00», is no start. The replies show an order: a bare
  // opening asks for the title, then a text without a start asks for the time, and only then is
  // the title judged. So «создай событие завтра» lacks a time and «создай событие завтра в 10»
  // lacks a title. «встреча» and «созвон» can stand in as the title, in that form even when
  // «Встречу» was said; «событие» cannot.
  const OwnedPlanCase cases[] = {
      {"создай событие обед завтра в 13",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 14:00 «обед»"},
      {"создай событие обед завтра в 13 на полчаса",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 13:30 «обед»"},
      {"создай встречу Обед завтра в 13 на полтора часа",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 14:30 «Обед»"},
      {"встреча с Олей завтра в 10 на 2 часа",
       "CreateEvent 2026-03-12 10:00 to 2026-03-12 12:00 «с Олей»"},
      {"ВСТРЕЧА С ОЛЕЙ ЗАВТРА В 10 НА ДВА ЧАСА",
       "CreateEvent 2026-03-12 10:00 to 2026-03-12 12:00 «С ОЛЕЙ»"},
      {"создай событие обед завтра в 13 НА ПОЛЧАСА",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 13:30 «обед»"},
      {"создай событие обед завтра в 13 до 14:30",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 14:30 «обед»"},
      // An end not later than the start is on the next local date.
      {"созвон с Олей завтра в 23 до 01:00",
       "CreateEvent 2026-03-12 23:00 to 2026-03-13 01:00 «с Олей»"},
      {"созвон с командой в 16", "CreateEvent 2026-03-11 16:00 to 2026-03-11 17:00 «с командой»"},
      // A text that names only the time takes its title from the opening,
      // and its day is the start's day, not the title.
      {"встреча завтра в 15 на полчаса",
       "CreateEvent 2026-03-12 15:00 to 2026-03-12 15:30 «встреча»"},
      {"Встреча: завтра в 15", "CreateEvent 2026-03-12 15:00 to 2026-03-12 16:00 «встреча»"},
      {"созвон: с Олей в пятницу в 10",
       "CreateEvent 2026-03-13 10:00 to 2026-03-13 11:00 «с Олей»"},
      {"событие: обед завтра в 13", "CreateEvent 2026-03-12 13:00 to 2026-03-12 14:00 «обед»"},
      {"созвон в пятницу в 10", "CreateEvent 2026-03-13 10:00 to 2026-03-13 11:00 «созвон»"},
      {"созвон в среду в 10", "CreateEvent 2026-03-18 10:00 to 2026-03-18 11:00 «созвон»"},
      {"созвон в 10 в пятницу", "CreateEvent 2026-03-13 10:00 to 2026-03-13 11:00 «созвон»"},
      {"встреча в 10 завтра", "CreateEvent 2026-03-12 10:00 to 2026-03-12 11:00 «встреча»"},
      {"создай встречу послезавтра в 9 до 10:30",
       "CreateEvent 2026-03-13 09:00 to 2026-03-13 10:30 «встреча»"},
      {"Встречу В 16", "CreateEvent 2026-03-11 16:00 to 2026-03-11 17:00 «встреча»"},
      {"созвон сегодня в 16", "CreateEvent 2026-03-11 16:00 to 2026-03-11 17:00 «созвон»"},
      {"созвон сегодня с Олей в 16", "CreateEvent 2026-03-11 16:00 to 2026-03-11 17:00 «с Олей»"},
      {"созвон 2026-03-20 в 10", "CreateEvent 2026-03-20 10:00 to 2026-03-20 11:00 «созвон»"},
      {"создай событие завтра в 10", "Reply MissingTaskTitle"},
      {"создай событие сегодня", "Reply MissingEventTime"},
      {"встреча в пятницу", "Reply MissingEventTime"},
      {"создай событие обед до 14:00", "Reply MissingEventTime"},
      {"создай событие", "Reply MissingTaskTitle"},
      {"создай событие завтра", "Reply MissingEventTime"},
      // A day without a clock time asks for the time instead of midnight.
      {"создай событие обед на завтра", "Reply MissingEventTime"},
      {"создай встречу с Олей в пятницу", "Reply MissingEventTime"},
      {"создай событие обед завтра", "Reply MissingEventTime"},
      {"запланируй задачу отчёт", "CreateTask none «отчёт»"},
      {long_event, "Reply InvalidTaskTitle"},
      {long_ranged, "Reply InvalidTaskTitle"},
      // One that names no start asks for it, however long it is.
      {"создай событие " + long_title, "Reply MissingEventTime"},
      {"встреча " + long_title + " завтра", "Reply MissingEventTime"},
      {"создай событие обед" + blanks + "завтра в 13",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 14:00 «обед»"},
      {"создай событие обед" + blanks + "завтра в 13 на полчаса",
       "CreateEvent 2026-03-12 13:00 to 2026-03-12 13:30 «обед»"},
  };
  // When a start names a weekday, it is the next one after today: «в пятницу» gives the 13th and
  // «в среду» gives the 18th. That holds with the day before the time or after it, as «созвон в 10
  // в пятницу» shows.
  for (const OwnedPlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(TaskStateCommandTest, CloseAndReopen) {
  // Closing and reopening give the same command with a different state, completed or open. The
  // title is optional and prints as none, so a bare «готово» is a full command and not a missing
  // title. Words that only name the kind of thing are cut: «закрой событие встреча Планёрка»
  // leaves «Планёрка», and «у задачи» goes the same way.
  const PlanCase cases[] = {
      {"закрой задачу", "CompleteTask completed none"},
      {"закрой задачу Отчёт.", "CompleteTask completed «Отчёт»"},
      {"закрой событие встреча Планёрка", "CompleteTask completed «Планёрка»"},
      {"отметь готовой у задачи отчёт", "CompleteTask completed «отчёт»"},
      {"готово", "CompleteTask completed none"},
      {"закрыл", "CompleteTask completed none"},
      {"верни задачу в работу отчёт", "CompleteTask open «отчёт»"},
      {"открой задачу", "CompleteTask open none"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
  // The limit of 300 characters for a new title holds for the title of a task to close as well.
  EXPECT_EQ(plan("закрой задачу " + std::string(301, 'x')), "Reply InvalidTaskTitle");
}

TEST(TaskDueCommandTest, RemoveAndChange) {
  const std::string long_title(1100, 'x');
  // Both long texts end in a time that can be read, so they count as changes and fail on the
  // title. Without that ending they would not be understood at all, as a row near the end of the
  // table shows.
  const std::string long_change = "перенеси задачу " + long_title + " на завтра в 10";
  const std::string long_move = "перенеси встречу " + long_title + " на 15:00";
  const std::string blanks(1100, ' ');
  // The first field is the new due and the second the title, so «убери срок» prints none for both.
  // A named day alone is marked day-only and prints midnight, while «через 2 дня» counts from now
  // and gives the 13th at 10:15:30 without the mark. «на 15:00» without a day is today, since that
  // time is still ahead. Naming «встречу» turns the change into MoveEvent.
  const OwnedPlanCase cases[] = {
      {"убери срок у задачи отчёт", "SetTaskDue none «отчёт»"},
      {"убери срок", "SetTaskDue none none"},
      {"снять срок задачи у задачи отчёт", "SetTaskDue none «отчёт»"},
      {"перенеси задачу отчёт на завтра в 10", "SetTaskDue 2026-03-12 10:00 «отчёт»"},
      {"перенеси на завтра в 10", "SetTaskDue 2026-03-12 10:00 none"},
      {"перенеси на завтра", "SetTaskDue 2026-03-12 00:00 day-only none"},
      {"перенеси в пятницу в 9", "SetTaskDue 2026-03-13 09:00 none"},
      // A day without a clock time is said so: the task keeps its own time.
      {"перенеси задачу отчёт на послезавтра", "SetTaskDue 2026-03-13 00:00 day-only «отчёт»"},
      {"перенеси задачу отчёт на послезавтра в 9", "SetTaskDue 2026-03-13 09:00 «отчёт»"},
      {"перенеси на послезавтра", "SetTaskDue 2026-03-13 00:00 day-only none"},
      {"перенеси задачу отчёт на пятницу", "SetTaskDue 2026-03-13 00:00 day-only «отчёт»"},
      {"перенеси отчёт в среду", "SetTaskDue 2026-03-18 00:00 day-only «отчёт»"},
      {"перенеси на пятницу в 9", "SetTaskDue 2026-03-13 09:00 none"},
      {"перенеси на понедельник", "SetTaskDue 2026-03-16 00:00 day-only none"},
      {"перенеси 2026-03-20", "SetTaskDue 2026-03-20 00:00 day-only none"},
      {"перенеси задачу отчёт на полчаса", "SetTaskDue 2026-03-11 10:45:30 «отчёт»"},
      {"поставь срок задачи отчёт через 2 дня", "SetTaskDue 2026-03-13 10:15:30 «отчёт»"},
      {"измени срок через час", "SetTaskDue 2026-03-11 11:15:30 none"},
      {"перенеси встречу на завтра в 10", "MoveEvent 2026-03-12 10:00 none"},
      {"перенеси встречу Планёрка на 15:00", "MoveEvent 2026-03-11 15:00 «Планёрка»"},
      {"перенеси задачу", "Reply NotUnderstood"},
      {long_change, "Reply InvalidTaskTitle"},
      {long_move, "Reply InvalidTaskTitle"},
      // Without a due the phrase is no due change, however long the text.
      {"перенеси задачу " + long_title, "Reply NotUnderstood"},
      {"перенеси задачу отчёт" + blanks + "на завтра в 10", "SetTaskDue 2026-03-12 10:00 «отчёт»"},
      {"перенеси встречу Планёрка" + blanks + "на 15:00", "MoveEvent 2026-03-11 15:00 «Планёрка»"},
  };
  // A phrase with no due gets NotUnderstood and not a Missing reply: «перенеси задачу» alone is
  // not claimed as a due change.
  for (const OwnedPlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(MoveOpenTasksCommandTest, RemainingTasks) {
  // The phrase has to be the whole text apart from capitals and closing punctuation. With a day
  // added, «всё» is no longer special: it becomes the title of a single due change. «перенеси
  // отчёт» is neither a phrase for the open tasks nor a change with a due, so nothing takes it.
  const PlanCase cases[] = {
      {"перенеси всё", "MoveOpenTasks"},
      {"Перенеси просроченные задачи!", "MoveOpenTasks"},
      {"переноси дела", "MoveOpenTasks"},
      // Naming the day hands the text to the due change.
      {"перенеси всё на завтра", "SetTaskDue 2026-03-12 00:00 day-only «всё»"},
      {"перенеси отчёт", "Reply NotUnderstood"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

}  // namespace
}  // namespace kova::core
