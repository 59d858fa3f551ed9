// The main menu's model and its window shortcuts, and the count of the
// surface cycle.
#include "kova/shell/app_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/shell/kova_app.h"

namespace kova::shell {
namespace app_menu_test {

TEST(AppMenu, FourMenusInOrderWithTheirKeys) {
  std::vector<std::string> shown;
  for (const Menu& menu : app_menu()) {
    std::string line = std::string(menu.title) + ":";
    for (const MenuItem& item : menu.items) {
      line += item.title.empty() ? std::string(" —") : " " + std::string(item.title) + "/" + std::string(item.key);
    }
    shown.push_back(line);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       ": Скрыть/h — Выйти из Ковы/q",
                       "Правка: Отменить/z Повторить/Z — Вырезать/x Скопировать/c Вставить/v "
                       "Выбрать все/a",
                       "Переход: Куда перейти или что сделать/k",
                       "Окно: Свернуть/m Закрыть/w",
                   }));
}

TEST(AppMenu, TheWindowBindsCtrlWithItsOwnKeysOnly) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<MenuAction> action;
  };
  const Case cases[] = {
      {Qt::Key_H, Qt::ControlModifier, MenuAction::Hide},
      {Qt::Key_Q, Qt::ControlModifier, MenuAction::Quit},
      {Qt::Key_K, Qt::ControlModifier, MenuAction::Palette},
      {Qt::Key_M, Qt::ControlModifier, MenuAction::Minimize},
      {Qt::Key_W, Qt::ControlModifier, MenuAction::Close},
      {Qt::Key_K, Qt::ControlModifier | Qt::KeypadModifier, MenuAction::Palette},
      {Qt::Key_K, Qt::NoModifier, std::nullopt},
      {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
      {Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
      // The editing keys stay the fields'.
      {Qt::Key_Z, Qt::ControlModifier, std::nullopt},
      {Qt::Key_C, Qt::ControlModifier, std::nullopt},
      {Qt::Key_A, Qt::ControlModifier, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.modifiers.toInt());
    EXPECT_EQ(menu_shortcut(c.key, c.modifiers), c.action);
  }
}

TEST(CycleSurfaces, ReadsASignedDecimalCountAndTreatsANegativeOneAsZero) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> count;
    std::uint64_t steps = 0;  // 2·count
  };
  const Case cases[] = {
      {"2", 2, 4},
      {"+2", 2, 4},
      {"0", 0, 0},
      {"-1", 0, 0},
      {"-0", 0, 0},
      {"4611686018427387904", 4611686018427387904, 9223372036854775808u},
      {"9223372036854775807", 9223372036854775807, 18446744073709551614u},
      {"-9223372036854775808", 0, 0},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"x", std::nullopt},
      {"2x", std::nullopt},
      {" 2", std::nullopt},
      {"+-2", std::nullopt},
      {"++2", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cycle_count(c.text), c.count);
    // Two steps for each of the count, also past half the signed range.
    if (c.count) {
      EXPECT_TRUE(cycle_done(c.steps, *c.count));
      if (c.steps > 0) {
        EXPECT_FALSE(cycle_done(c.steps - 1, *c.count));
      }
    }
  }
}

}  // namespace app_menu_test
}  // namespace kova::shell
