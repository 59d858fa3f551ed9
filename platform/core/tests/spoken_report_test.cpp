/*
 * Pins the exact Russian text that report builders make from counts, titles, project names and
 * dates, down to plural endings and punctuation. A builder with nothing to say gives an empty
 * optional, which text_of keeps apart from an empty line; telephone_report instead returns a line
 * for every row. Dates are worked out from one fixed day, so the real clock plays no part. The
 * last test holds the closed list of speech lines to an ordered table and checks its repeats.
 */
#include "kova/core/spoken_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::core {
namespace spoken_report_test {

namespace chrono = std::chrono;

// Returns its own string, so the comparison does not depend on the temporary SpeechLine that a
// report call yields.
std::optional<std::string> text_of(const std::optional<SpeechLine>& line) {
  if (!line) return std::nullopt;
  return line->str();
}

// Being the first of a month, it puts the day before into another one: days_after(-1) is 28
// February, spoken as 28.02.
constexpr chrono::year_month_day kToday{chrono::year{2026}, chrono::March, chrono::day{1}};

// year_month_day has no arithmetic in days, so the sum goes through sys_days, a plain count of
// days; negative values work as well.
chrono::year_month_day days_after(int days) {
  return chrono::year_month_day{chrono::sys_days(kToday) + chrono::days{days}};
}

// An empty optional in the list is an operation without a capability name, and further is the
// number of operations beyond the listed ones.
DayOperationSummary operations(std::vector<std::optional<std::string>> capabilities,
                               std::uint64_t further) {
  return DayOperationSummary{.capabilities = std::move(capabilities), .further = further};
}

TEST(SpokenReportTest, FormatsEveryReport) {
  const DaySummaryCounts one_closed{.closed_today = 1, .open_today = 0, .overdue = 0};
  // The fourth entry is never spoken, as the week line names the first three projects.
  const ProjectCount four_projects[] = {{"план", 1}, {"сад", 2}, {"дом", 3}, {"дача", 4}};
  // Just the first entry is spoken. The second has no time and the third a blank title, so both
  // are dropped, and the fourth lies past the first three items, which are counted before the
  // dropping. Runs of blanks in a title shrink to one space.
  const MorningPlanItem plan[] = {{"9:00", "  Созвон \t с  командой "},
                                  {"", "без метки"},
                                  {"11:00", "   "},
                                  {"12:00", "четвёртый не читается"}};
  const MorningPlanItem short_plan[] = {{"9:00", "Созвон"}, {"10:00", "Почта"}};
  // Longer than the 120 characters that an event title may take; it is cut, not refused.
  const std::string long_title(200, 'x');
  struct Case {
    std::string_view name;
    // Held as a call, so the report is built in the loop next to its name. Lambdas that need the
    // locals above capture them by reference, so those must live as long as the table.
    std::function<std::optional<SpeechLine>()> report;
    std::optional<std::string> expected;
  };
  // Minutes until an event are spoken in the largest unit that divides them evenly: 90 stays in
  // minutes, 120 is 2 hours, 1500 is 25 hours because it is no whole number of days, and 2880 is 2
  // days. A single unit drops its number, as in "Через час", but 21 keeps it and takes the
  // singular ending. Zero has its own wording, and a title that is blank or holds a control
  // character gives no line.
  const std::vector<Case> cases = {
      {"event now", [] { return spoken_event_due("Созвон с  командой", 0); },
       "Начинается: Созвон с командой."},
      {"event 1", [] { return spoken_event_due("Х", 1); }, "Через минуту — Х."},
      {"event 2", [] { return spoken_event_due("Х", 2); }, "Через 2 минуты — Х."},
      {"event 5", [] { return spoken_event_due("Х", 5); }, "Через 5 минут — Х."},
      {"event 21", [] { return spoken_event_due("Х", 21); }, "Через 21 минуту — Х."},
      {"event 60", [] { return spoken_event_due("Х", 60); }, "Через час — Х."},
      {"event 90", [] { return spoken_event_due("Х", 90); }, "Через 90 минут — Х."},
      {"event 120", [] { return spoken_event_due("Х", 120); }, "Через 2 часа — Х."},
      {"event 1440", [] { return spoken_event_due("Х", 1440); }, "Через день — Х."},
      {"event 1500", [] { return spoken_event_due("Х", 1500); }, "Через 25 часов — Х."},
      {"event 2880", [] { return spoken_event_due("Х", 2880); }, "Через 2 дня — Х."},
      {"event 7200", [] { return spoken_event_due("Х", 7200); }, "Через 5 дней — Х."},
      {"event blank title", [] { return spoken_event_due(" \t ", 5); }, std::nullopt},
      {"event blank title now", [] { return spoken_event_due("  ", 0); }, std::nullopt},
      {"event title cut to 120", [&] { return spoken_event_due(long_title, 0); },
       "Начинается: " + std::string(120, 'x') + "."},
      {"event control in title", [] { return spoken_event_due("a\x01b", 0); }, std::nullopt},
      {"day summary",
       [] {
         return spoken_day_summary({2, 1, 0});
       },
       "Сегодня закрыто: 2. Открыто: 1."},
      {"day summary overdue",
       [] {
         // A zero for closed is still spoken when another count is not zero, while a zero for open
         // or overdue is left out.
         return spoken_day_summary({0, 0, 3});
       },
       "Сегодня закрыто: 0. Просрочено: 3."},
      {"day summary all",
       [] {
         // The braces follow the field order closed, open, overdue, yet overdue is spoken before
         // open.
         return spoken_day_summary({1, 2, 3});
       },
       "Сегодня закрыто: 1. Просрочено: 3. Открыто: 2."},
      {"day summary nothing",
       [] {
         return spoken_day_summary({0, 0, 0});
       },
       std::nullopt},
      {"day report both",
       [&] {
         // After a summary the activity is a sentence of its own with a capital letter; without
         // one it continues the word "Сегодня" in lower case.
         return spoken_day_report(one_closed,
                                  operations({"memory.episode.remember", "day.task.create"}, 0));
       },
       "Сегодня закрыто: 1. Сохранил в память, создал задачу."},
      {"day report activity only",
       [] {
         return spoken_day_report(std::nullopt,
                                  operations({"memory.episode.remember", "day.task.create"}, 0));
       },
       "Сегодня сохранил в память, создал задачу."},
      {"day report two further",
       [] { return spoken_day_report(std::nullopt, operations({"project.create"}, 2)); },
       "Сегодня создал проект. И ещё 2 поручения."},
      {"day report one further",
       [&] { return spoken_day_report(one_closed, operations({"project.create"}, 1)); },
       "Сегодня закрыто: 1. Создал проект. И ещё 1 поручение."},
      {"day report unknown and absent",
       [] {
         // Capability names are matched with case, so "Day.Task.Create" falls back to the general
         // wording, just as a missing name does. Repeats are not merged: the fallback is spoken
         // twice.
         return spoken_day_report(
             std::nullopt, operations({"Day.Task.Create", std::nullopt, "web.link.open"}, 0));
       },
       "Сегодня выполнил поручение, выполнил поручение, открыл ссылку."},
      {"day report summary only", [&] { return spoken_day_report(one_closed, operations({}, 4)); },
       "Сегодня закрыто: 1."},
      {"day report empty summary, no operations",
       [] { return spoken_day_report(DaySummaryCounts{}, std::nullopt); }, std::nullopt},
      {"brief today only", [] { return spoken_daily_brief(0, 2, "купить хлеб"); },
       "Доброе утро. На сегодня: 2. Первое — купить хлеб."},
      {"brief both", [] { return spoken_daily_brief(1, 2, "отчёт"); },
       "Доброе утро. Просрочено: 1. На сегодня: 2. Ближайшее — отчёт."},
      {"brief overdue only", [] { return spoken_daily_brief(3, 0, "отчёт"); },
       "Доброе утро. Просрочено: 3. Ближайшее — отчёт."},
      {"brief nothing", [] { return spoken_daily_brief(0, 0, "отчёт"); }, std::nullopt},
      {"week", [&] { return spoken_week_summary(5, std::span(four_projects, 1)); },
       "За неделю закрыто: 5 задач. Проект план — 1."},
      {"week three projects", [&] { return spoken_week_summary(1, four_projects); },
       "За неделю закрыто: 1 задач. Проект план — 1. Проект сад — 2. Проект дом — 3."},
      {"week nothing", [&] { return spoken_week_summary(0, four_projects); }, std::nullopt},
      {"plan first three only", [&] { return morning_plan_intro(plan); },
       "Доброе утро. План: 9:00 — Созвон с командой."},
      {"plan two", [&] { return morning_plan_intro(short_plan); },
       "Доброе утро. План: 9:00 — Созвон, 10:00 — Почта."},
      {"plan nothing", [&] { return morning_plan_intro(std::span(plan).subspan(1, 2)); },
       std::nullopt},
      {"brief one", [] { return spoken_project_brief("план", 1); },
       "По проекту план — 1 открытая задача."},
      {"brief none", [] { return spoken_project_brief("план", 0); }, std::nullopt},
      {"status no open", [] { return spoken_project_status("план", 0, 4, days_after(1), kToday); },
       "По проекту план открытых задач нет."},
      {"status no due", [] { return spoken_project_status("план", 5, 2, std::nullopt, kToday); },
       "По проекту план — 5 открытых задач. Просрочено: 2."},
      {"status today", [] { return spoken_project_status("план", 2, 0, kToday, kToday); },
       "По проекту план — 2 открытые задачи. Ближайшая — сегодня."},
      {"status tomorrow", [] { return spoken_project_status("план", 1, 0, days_after(1), kToday); },
       "По проекту план — 1 открытая задача. Ближайшая — завтра."},
      {"status in two days",
       [] { return spoken_project_status("план", 1, 0, days_after(2), kToday); },
       "По проекту план — 1 открытая задача. Ближайшая — послезавтра."},
      {"status in a week",
       [] { return spoken_project_status("план", 5, 2, days_after(7), kToday); },
       "По проекту план — 5 открытых задач. Просрочено: 2. Ближайшая — 08.03."},
      {"status earlier date",
       [] { return spoken_project_status("план", 1, 1, days_after(-1), kToday); },
       "По проекту план — 1 открытая задача. Просрочено: 1. Ближайшая — 28.02."},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.report()), c.expected) << c.name;
}

TEST(SpokenReportTest, TelephoneReportFallsBackToAFixedLine) {
  struct Case {
    std::optional<std::string> reported;
    bool normal;
    std::string expected;
  };
  // The reported text is cut to 300 characters and set between fixed phrases, the last of which
  // depends on normal. A text with a line break gives way to a fixed line even when the call ended
  // normally. An absent report has its own line, while an empty string still goes through the
  // usual wording.
  const Case cases[] = {
      {"Перезвоню завтра", true, "Собеседник сообщил: Перезвоню завтра. Разговор завершён."},
      {"", true, "Собеседник сообщил: . Разговор завершён."},
      {"Всё.", false,
       "Собеседник сообщил: Всё.. Разговор прерван, результат поручения не подтверждён."},
      {std::nullopt, false, "Разговор завершён без ответа по поручению."},
      {"Первая\nвторая", true, "Разговор завершён без подтверждённого результата."},
      {std::string(1000, 'z'), true,
       "Собеседник сообщил: " + std::string(300, 'z') + ". Разговор завершён."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(telephone_report(c.reported, c.normal).str(), c.expected) << c.expected;
  }
}

TEST(SpokenReportTest, DueFiredLines) {
  EXPECT_EQ(text_of(spoken_due_fired("таймер")), "Время вышло.");
  // The match with "таймер" is exact, so a capital letter turns it into an ordinary title.
  EXPECT_EQ(text_of(spoken_due_fired("Таймер")), "Напоминаю: Таймер.");
  EXPECT_EQ(text_of(spoken_due_fired("купить хлеб")), "Напоминаю: купить хлеб.");
  // The fixed part takes 12 characters, 11 before the title and a full stop after it, so 488
  // letters make a line of 500 and 489 one of 501. Too long a title is refused here, where an
  // event title is cut.
  EXPECT_EQ(text_of(spoken_due_fired(std::string(489, 'a'))), std::nullopt);
  EXPECT_TRUE(spoken_due_fired(std::string(488, 'a')).has_value());
}

TEST(ClosedSpeechLinesTest, HoldsTheFixedListInOrder) {
  // Order and repeats both count. Different entries of the list can share a wording, so the table
  // must not be reduced to distinct texts.
  const std::vector<std::string_view> expected = {
      "Привет! Фраза для ответа — на экране.",
      "Нужно подтверждение.",
      "Запланировано. Для отправки приложение должно работать.",
      "Площадка подтвердила.",
      "Файлы подготовлены.",
      "Черновик подготовлен. Факты требуют проверки.",
      "Метрики получены.",
      "Комментарии получены.",
      "Черновик сохранён.",
      "Наблюдение завершено. Метрики сохранены.",
      "Не выполнено.",
      "Исход неизвестен. Перед повтором нужна проверка на площадке.",
      "Создал.",
      "Поставил. Напомню.",
      "Закрыл.",
      "Срок обновил.",
      "Запомнил.",
      "Запомнил.",
      "Создал проект.",
      "Выбрал проект.",
      "Записал.",
      "Закрыл.",
      "Переименовал.",
      "В архив.",
      "Вернул.",
      "Файл готов.",
      "Запустил.",
      "Не получилось.",
      "Не подтверждено.",
      "Отменил.",
      "Время подтверждения вышло.",
      "Время вышло.",
      "Проект не выбран.",
      "Проекта с таким названием нет.",
      "Несколько проектов с таким названием.",
      "Такой записи нет.",
      "Подходящих записей несколько.",
      "По проекту план — 1 открытая задача.",
      "По проекту план — 5 открытых задач.",
      "По проекту план открытых задач нет.",
      "По проекту план — 3 открытые задачи.",
      "По проекту план — 1 открытая задача. Ближайшая — завтра.",
      "По проекту план — 5 открытых задач. Просрочено: 2.",
      "Сегодня закрыто: 2. Открыто: 1.",
      "Сегодня закрыто: 2. Открыто: 1. Сохранил в память, создал задачу.",
      "За неделю закрыто: 5 задач. Проект план — 2.",
      "Сегодня закрытых задач нет.",
      "За неделю закрытых задач нет.",
      "В брифе нет задач на сегодня.",
      "Не понял.",
      "Привет! Я слушаю.",
      "Пожалуйста.",
      "Не расслышал название задачи.",
      "Такое название не подходит.",
      "Не расслышал, что запомнить.",
      "Такая запись не подходит.",
      "Не расслышал название заметки.",
      "Такое название не подходит.",
      "Не расслышал название проекта.",
      "Такое название не подходит.",
      "Не расслышал название записи.",
      "Такое название не подходит.",
      "На сколько поставить?",
      "На какое время поставить встречу?",
      "Не расслышал, что вспомнить.",
      "Не расслышал, что найти.",
      "Не расслышал, что нарисовать.",
      "Открываю макет.",
      "Открываю календарь.",
      "Открываю память.",
      "Открываю связь.",
      "Открываю агенты.",
      "Открываю настройки.",
      "Открываю проекты.",
      "Открываю настройки VPN.",
      "Пока не умею: поиск по встречам.",
      "Пока не умею: отправка сообщений.",
      "Пока не умею: управление экраном.",
  };
  // Guards the table itself, so a row added or lost here shows up before the comparison.
  ASSERT_EQ(expected.size(), 78U);
  const std::vector<SpeechLine> first = closed_speech_lines();
  // Has to be fatal: the loop indexes first by the length of expected and would run past the end
  // of a shorter list.
  ASSERT_EQ(first.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(first[i].str(), expected[i]) << i;
    EXPECT_TRUE(canonical_speech(first[i].str())) << i;
  }
  // A second call must give the same lines in the same order.
  EXPECT_EQ(closed_speech_lines(), first);
  const auto count = [&first](std::string_view text) {
    return std::ranges::count_if(first, [&](const SpeechLine& line) { return line.str() == text; });
  };
  EXPECT_EQ(count("Такое название не подходит."), 4);
  EXPECT_EQ(count("Запомнил."), 2);
  EXPECT_EQ(count("Закрыл."), 2);
  // The last three differ from the listed "Закрыл." in case or in the closing mark, which shows
  // that the comparison is exact and near matches do not count.
  for (const std::string_view absent :
       {"Позвонил.", "Картинка готова.", "Обновил.", "Ответ отправлен.", "Удалил.",
        "Открываю публикацию.", "закрыл.", "Закрыл", "Закрыл!"}) {
    EXPECT_EQ(count(absent), 0) << absent;
  }
}

}  // namespace spoken_report_test
}  // namespace kova::core
