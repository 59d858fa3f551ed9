/*
 * Covers short commands: greetings, reading the screen, summaries, pressing a control and
 * switching the VPN. Each case goes through plan, so the expected line also shows which command
 * family took the text when several could.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"

namespace kova::core {
namespace {

using testing::plan;
using testing::PlanCase;

TEST(SmallTalkCommandTest, WholePhrases) {
  // These phrases match as a whole. Closing punctuation and capitals do not matter, but one extra
  // word does: «спасибо!» is thanked and «спасибо за помощь» is not understood.
  const PlanCase cases[] = {
      {"Привет!", "Reply Greeting"},
      {"добрый вечер.", "Reply Greeting"},
      {"привет, как дела", "Reply NotUnderstood"},
      {"спасибо!", "Reply Thanks"},
      {"Большое спасибо", "Reply Thanks"},
      {"спасибо за помощь", "Reply NotUnderstood"},
      {"что на экране?", "ReadScreen describe"},
      {"прочитай экран", "ReadScreen text"},
      {"прочитай текст на экране", "ReadScreen text"},
      {"запусти рабочий набор", "StartWorkingSet"},
      {"итоги дня", "DaySummary"},
      {"Как прошёл мой день?", "DaySummary"},
      {"как прошла неделя?", "WeekSummary"},
      {"бриф", "MorningBrief"},
      {"повтори утренний бриф", "MorningBrief"},
      {"итоги дня и недели", "Reply NotUnderstood"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

TEST(SmallTalkCommandTest, ControlLabelIsLowerCaseAndBounded) {
  const std::string longest(128, 'a');
  const PlanCase cases[] = {
      {"нажми кнопку Отправить", "PressControl «отправить»"},
      {"Кликни на  Сохранить ", "PressControl «сохранить»"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
  EXPECT_EQ(plan("нажми кнопку " + longest), "PressControl «" + longest + "»");
  // Too long a label is no control: the later families read the text.
  EXPECT_EQ(plan("нажми кнопку " + longest + "a"), "Reply NotUnderstood");
  // The same over-long label ends differently after «нажми на», because a later family takes that
  // opening as an unsupported feature.
  EXPECT_EQ(plan("нажми на " + longest + "a"), "Unsupported computer_control");
}

TEST(SmallTalkCommandTest, VpnSwitching) {
  // A negation turns the verb round: «не выключи впн» switches on, «vpn не включи» switches off.
  // Where no single direction comes out, as with both verbs at once, the VPN section opens
  // instead. Reminders and memories that mention the VPN keep their own commands.
  const PlanCase cases[] = {
      {"включи vpn", "SetVpn on"},
      {"Выключи VPN", "SetVpn off"},
      {"подключи впн, пожалуйста", "SetVpn on"},
      {"не выключай впн", "Navigate vpn"},
      {"не выключи впн", "SetVpn on"},
      {"vpn не включи", "SetVpn off"},
      {"вырубай впн", "SetVpn off"},
      {"включи и выключи vpn", "Navigate vpn"},
      {"что там с vpn", "Navigate vpn"},
      {"vpnка включи", "Reply NotUnderstood"},
      {"напомни включить vpn", "CreateTask none «включить vpn»"},
      {"запомни что vpn включён", "RememberEpisode «vpn включён»"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

}  // namespace
}  // namespace kova::core
