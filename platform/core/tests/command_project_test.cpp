/*
 * Checks how utterances about projects become commands, from asking for the current project to
 * adding and closing the records inside one. Each test passes text to plan and compares the
 * returned line. Dates in the expected lines follow from the fixed clock, unless a test hands plan
 * another one made by fixed_now. A name or title that is needed but absent gives a Missing reply,
 * and one that is too long gives an Invalid reply.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"

namespace kova::core {
namespace {

using testing::fixed_now;
using testing::plan;
using testing::PlanCase;

TEST(ProjectCommandTest, QuestionStatusCreateSelect) {
  // A bare «открой проект» opens the projects section, while «что по проекту» and «новый проект»
  // without a name ask for one. The full stop after «Дом у Озера.» does not become part of the
  // name.
  const PlanCase cases[] = {
      {"какой проект сейчас?", "CurrentProject"},
      {"Над чем мы работаем", "CurrentProject"},
      {"что по проекту Дача", "ProjectStatus «Дача»"},
      {"статус проекта Дом у Озера.", "ProjectStatus «Дом у Озера»"},
      {"что по проекту", "Reply MissingProjectName"},
      {"создай проект Ремонт", "CreateProject «Ремонт»"},
      {"новый проект", "Reply MissingProjectName"},
      {"открой проект", "Navigate projects"},
      {"открой проект Дача", "SelectProject «Дача»"},
      {"переключись на проект Работа", "SelectProject «Работа»"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(ProjectCommandTest, NameLimit) {
  const std::string longest(120, 'x');
  EXPECT_EQ(plan("создай проект " + longest), "CreateProject «" + longest + "»");
  EXPECT_EQ(plan("создай проект " + longest + "x"), "Reply InvalidProjectName");
  // The literal is split because a \x escape takes every hex digit that follows, and b is one. The
  // control character alone makes this short name invalid.
  EXPECT_EQ(plan("создай проект a\x7f"
                 "b"),
            "Reply InvalidProjectName");
}

TEST(ProjectCommandTest, RenameArchiveRestoreExportContinue) {
  // A rename needs both names around «в», so «Дача» and «Дача в» each count as a missing name. In
  // «убери проект в архив» the closing words belong to the command and are not taken for a name.
  // Export and continue can go without a name and print none.
  const PlanCase cases[] = {
      {"переименуй проект Дача в Дом у озера", "RenameProject «Дача» «Дом у озера»"},
      {"Переименуй проект Дача В Дом", "RenameProject «Дача» «Дом»"},
      {"переименуй проект Дача", "Reply MissingProjectName"},
      {"переименуй проект Дача в", "Reply MissingProjectName"},
      {"убери проект Дача в архив", "ArchiveProject «Дача»"},
      {"архивируй проект Дача", "ArchiveProject «Дача»"},
      {"убери проект в архив", "Reply MissingProjectName"},
      {"верни проект Дача из архива", "RestoreProject «Дача»"},
      {"восстанови проект из архива", "Reply MissingProjectName"},
      {"экспортируй проект", "ExportProject none"},
      {"экспортируй проект Дача", "ExportProject «Дача»"},
      {"продолжим проект", "ContinueProject none"},
      {"продолжи работу над сайтом", "ContinueProject «над сайтом»"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(ProjectCommandTest, Records) {
  const std::string too_long(121, 'r');
  // The day at the end leaves the title and becomes the due: «к среде», said on Wednesday the
  // 11th, gives the 18th. A stakeholder takes no due, so «завтра» and «к пятнице» stay as its
  // title.
  const PlanCase cases[] = {
      // Wednesday 2026-03-11 10:15 local.
      {"добавь этап смета к пятнице", "CreateProjectRecord milestone 2026-03-13 00:00 «смета»"},
      {"добавь этап смета к среде", "CreateProjectRecord milestone 2026-03-18 00:00 «смета»"},
      {"добавь этап Сдача завтра в 10", "CreateProjectRecord milestone 2026-03-12 10:00 «Сдача»"},
      {"новый этап Приёмка 2026-04-01 в 9:30",
       "CreateProjectRecord milestone 2026-04-01 09:30 «Приёмка»"},
      // A day named without a clock time is due at the start of that day, as a
      // weekday deadline is.
      {"добавь этап смета к завтра", "CreateProjectRecord milestone 2026-03-12 00:00 «смета»"},
      {"добавь риск задержка на послезавтра",
       "CreateProjectRecord risk 2026-03-13 00:00 «задержка»"},
      {"добавь направление Закупки завтра",
       "CreateProjectRecord workstream 2026-03-12 00:00 «Закупки»"},
      {"добавь участника завтра", "CreateProjectRecord stakeholder none «завтра»"},
      {"добавь риск срыв поставки", "CreateProjectRecord risk none «срыв поставки»"},
      {"добавь риск", "Reply MissingRecordTitle"},
      {"добавь участника к пятнице", "CreateProjectRecord stakeholder none «к пятнице»"},
      {"закрой решение подрядчик", "CloseProjectRecord decision «подрядчик»"},
      {"закрой зависимость", "Reply MissingRecordTitle"},
      {"запиши решение берём бетон.", "CreateProjectRecord decision none «берём бетон»"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
  EXPECT_EQ(plan("добавь зависимость " + too_long), "Reply InvalidRecordTitle");
  EXPECT_EQ(plan("закрой риск " + too_long), "Reply InvalidRecordTitle");
  // Blanks between a title and its due are trimmed away however many; a
  // long title with a due is refused.
  EXPECT_EQ(plan("добавь этап Сдача" + std::string(1100, ' ') + "завтра в 10"),
            "CreateProjectRecord milestone 2026-03-12 10:00 «Сдача»");
  EXPECT_EQ(plan("добавь этап " + std::string(1100, 'x') + " завтра в 10"),
            "Reply InvalidRecordTitle");
}

// Adding 2 * 86400 seconds moves the clock from Wednesday the 11th to Friday the 13th. «к пятнице»
// then gives the 20th, not the day already running.
TEST(ProjectCommandTest, WeekdayDeadlineOnTheSameWeekdayIsAWeekAhead) {
  // Friday 2026-03-13 10:15:30 local.
  EXPECT_EQ(plan("добавь этап смета к пятнице", fixed_now(testing::kNowUtcSeconds + 2 * 86400)),
            "CreateProjectRecord milestone 2026-03-20 00:00 «смета»");
}

}  // namespace
}  // namespace kova::core
