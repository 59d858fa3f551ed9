// The update screen in each stage of the update worker.
#include "kova/session/update_screen.h"

#include <gtest/gtest.h>

#include "kova/session/setup_step.h"
#include "session_test_support.h"

namespace kova::session {
namespace update_screen_test {

TEST(UpdateScreen, LineAndButtonOfEachStage) {
  struct Case {
    UpdateScreen screen;
    std::string line;
    wire::Mark mark;
    std::optional<SetupStep> step;  // the button's step; none: no button
    std::string verb;
  };
  const Case cases[] = {
      {{.stage = UpdateStage::Idle}, "Установлена свежая версия.", wire::Mark::Done,
       SetupStep::UpdateCheck, "Проверить обновление"},
      {{.stage = UpdateStage::Installed}, "Установлена свежая версия.", wire::Mark::Done,
       SetupStep::UpdateCheck, "Проверить обновление"},
      {{.stage = UpdateStage::Checking}, "Проверяю обновление…", wire::Mark::Loading, std::nullopt,
       ""},
      {{.stage = UpdateStage::Available, .version = "0.3.0"}, "Доступна версия 0.3.0",
       wire::Mark::None, SetupStep::UpdateDownload, "Скачать и установить"},
      {{.stage = UpdateStage::Downloading}, "Скачиваю обновление… 0/0", wire::Mark::Loading,
       std::nullopt, ""},
      {{.stage = UpdateStage::Downloading, .received = 1048576, .total = 5000000},
       "Скачиваю обновление… 1048576/5000000", wire::Mark::Loading, std::nullopt, ""},
      {{.stage = UpdateStage::Installing}, "Устанавливаю обновление…", wire::Mark::Loading,
       std::nullopt, ""},
      {{.stage = UpdateStage::Failed}, "Обновление не получилось.", wire::Mark::Failed,
       SetupStep::UpdateCheck, "Проверить обновление"},
  };
  for (const Case& c : cases) {
    testing::Offered offered;
    const wire::NodeView view = update_status_view(c.screen, offered.fn());
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Process) << c.line;
    EXPECT_EQ(view.name, "Обновление Ковы") << c.line;
    EXPECT_EQ(view.line.text, c.line);
    EXPECT_EQ(view.line.mark, c.mark) << c.line;
    EXPECT_FALSE(view.body) << c.line;
    if (!c.step) {
      EXPECT_TRUE(view.actions.empty()) << c.line;
      EXPECT_TRUE(offered.actions.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(view.actions.size(), 1u) << c.line;
    EXPECT_EQ(view.actions[0].verb, c.verb);
    EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
    ASSERT_EQ(offered.actions.size(), 1u);
    const SessionAction expected = action::Setup{.step = *c.step, .model = {}};
    EXPECT_EQ(offered.actions[0], expected) << c.line;
  }
}

}  // namespace update_screen_test
}  // namespace kova::session
