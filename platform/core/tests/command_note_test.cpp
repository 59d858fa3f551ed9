/*
 * Feeds utterances to plan and compares the one-line text it returns for the planned command with
 * an expected line. One test walks a table of openings for recalling, remembering and noting; the
 * other probes the longest argument each of the three accepts. The quoted part of an expected line
 * is what is left once the opening and its separators are cut, so a change to a separator or a
 * limit shows up as a difference in text.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"

namespace kova::core {
namespace {

using testing::plan;
using testing::PlanCase;

TEST(NoteCommandTest, RecallRememberAndNote) {
  // A colon needs a blank after it: «запомни: ключи лежат в куртке» is remembered, while
  // «запомни:ключи» is not understood. A comma straight after «запомни» is not enough by itself,
  // but it passes together with «что» or «пожалуйста». Capitals inside the argument survive,
  // although the opening matches in any case.
  const PlanCase cases[] = {
      {"что я знаю о Марсе", "Recall knowledge «Марсе»"},
      {"что я знаю", "Reply MissingRecallQuery"},
      {"Что ты знаешь о ключах", "Recall knowledge «ключах»"},
      {"Найди в знаниях  План Б ", "Recall knowledge «План Б»"},
      {"найди в памяти ключи", "Recall memory «ключи»"},
      {"вспомни", "Reply MissingRecallQuery"},
      {"поиск в знаниях", "Reply MissingRecallQuery"},
      {"вспомни a\x01z", "Reply MissingRecallQuery"},
      {"запомни: ключи лежат в куртке", "RememberEpisode «ключи лежат в куртке»"},
      {"Запомни что Ключи В Куртке", "RememberEpisode «Ключи В Куртке»"},
      {"запомни, что ключи лежат в куртке", "RememberEpisode «ключи лежат в куртке»"},
      {"запомни, ключи в куртке", "Reply NotUnderstood"},
      {"запомни", "Reply MissingMemoryContent"},
      {"запомни:ключи", "Reply NotUnderstood"},
      {"запомнил что ключи в куртке", "Reply NotUnderstood"},
      {"remember the milk", "RememberEpisode «the milk»"},
      {"заметка: купить краску", "CreateNote «купить краску» «купить краску»"},
      {"Запиши заметку Идеи для Отпуска", "CreateNote «Идеи для Отпуска» «Идеи для Отпуска»"},
      {"новая заметка", "Reply MissingNoteTitle"},
      {"Заметка Купить краску", "CreateNote «Купить краску» «Купить краску»"},
      {"новая заметка: идеи", "CreateNote «идеи» «идеи»"},
      {"запиши заметку: идеи", "CreateNote «идеи» «идеи»"},
      {"запомни, что: ключи", "RememberEpisode «ключи»"},
      {"запомни, пожалуйста: ключи в куртке", "RememberEpisode «ключи в куртке»"},
      {"Запомни пожалуйста, ключи в куртке", "RememberEpisode «ключи в куртке»"},
      {"заметка — купить краску", "CreateNote «купить краску» «купить краску»"},
      {"запомни - ключи в куртке", "RememberEpisode «ключи в куртке»"},
      {"заметка", "Reply MissingNoteTitle"},
      {"заметки", "Navigate knowledge"},
      {"заметками", "Reply NotUnderstood"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(NoteCommandTest, LengthLimits) {
  const std::string query(300, 'q');
  EXPECT_EQ(plan("вспомни " + query), "Recall memory «" + query + "»");
  // A query of 301 characters gets the same reply as an absent one, whereas a title or a content
  // over its limit has an Invalid reply of its own.
  EXPECT_EQ(plan("вспомни " + query + "q"), "Reply MissingRecallQuery");

  const std::string title(300, 'n');
  EXPECT_EQ(plan("заметка: " + title), "CreateNote «" + title + "» «" + title + "»");
  EXPECT_EQ(plan("заметка: " + title + "n"), "Reply InvalidNoteTitle");

  const std::string content(65536, 'm');
  EXPECT_EQ(plan("запомни " + content), "RememberEpisode «" + content + "»");
  EXPECT_EQ(plan("запомни " + content + "m"), "Reply InvalidMemoryContent");
}

}  // namespace
}  // namespace kova::core
