/*
 * Checks how utterances about images, web search and unsupported features are planned, by
 * comparing the one-line description from plan with an expected string. The table covers the
 * choice between similar phrasings, and the second test covers the length limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"

namespace kova::core {
namespace {

using testing::plan;
using testing::PlanCase;

// The longer phrase wins over the plain search verb: "найди во встречах бюджет" is a meeting
// search, while "найди рецепт борща" goes to the web.
TEST(WebCommandTest, ImagesUnsupportedFeaturesAndSearch) {
  const PlanCase cases[] = {
      {"нарисуй кота в шляпе", "GenerateImage «кота в шляпе»"},
      {"Сгенерируй картинку Закат", "GenerateImage «Закат»"},
      {"нарисуй", "Reply MissingImagePrompt"},
      {"найди во встречах бюджет", "Unsupported meeting_search"},
      {"что говорили на планёрке", "Unsupported meeting_search"},
      {"отправь сообщение Оле", "Unsupported telegram_send"},
      {"напиши в телеграм маме", "Unsupported telegram_send"},
      {"нажми на", "Unsupported computer_control"},
      {"кликните сюда", "Unsupported computer_control"},
      {"введи пароль", "Unsupported computer_control"},
      {"введи", "Reply NotUnderstood"},
      {"загугли погоду в Казани", "WebSearch «погоду в Казани»"},
      {"найди рецепт борща", "WebSearch «рецепт борща»"},
      {"Search for Flights", "WebSearch «Flights»"},
      {"найди", "Reply MissingSearchQuery"},
      {"найдите рецепт", "Reply NotUnderstood"},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(plan(c.utterance), c.expected) << c.utterance;
}

// The limits are inclusive: 4000 for a prompt, 300 for a query. One character more gives the same
// reply as a missing text, not a shortened command.
TEST(WebCommandTest, LengthLimits) {
  const std::string prompt(4000, 'p');
  EXPECT_EQ(plan("нарисуй " + prompt), "GenerateImage «" + prompt + "»");
  EXPECT_EQ(plan("нарисуй " + prompt + "p"), "Reply MissingImagePrompt");
  const std::string query(300, 'q');
  EXPECT_EQ(plan("поищи " + query), "WebSearch «" + query + "»");
  EXPECT_EQ(plan("поищи " + query + "q"), "Reply MissingSearchQuery");
}

}  // namespace
}  // namespace kova::core
