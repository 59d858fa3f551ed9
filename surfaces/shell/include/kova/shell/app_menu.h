// The app's main menu as one model. Linux desktops have no global menu
// bar, so the main window binds the model's keys as window shortcuts (Ctrl
// with the key; an upper-case key adds Shift); the editing items belong to
// the text fields, which bind the same keys themselves.
//
//   for (const Menu& menu : app_menu()) ...
//   if (auto action = menu_shortcut(Qt::Key_K, Qt::ControlModifier)) run(*action);
#pragma once

#include <Qt>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kova::shell {

enum class MenuAction : std::uint8_t {
  Hide,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Palette,
  Minimize,
  Close,
};

// One item; a separator has no title, action or key.
struct MenuItem {
  std::string_view title;
  std::optional<MenuAction> action;
  std::string_view key;  // "" for none; upper case means with Shift
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
  std::string_view title;  // "" for the application's own menu
  std::vector<MenuItem> items;
};

// The application menu (Скрыть, Выйти из Ковы), Правка, Переход (Куда
// перейти или что сделать) and Окно (Свернуть, Закрыть).
[[nodiscard]] const std::vector<Menu>& app_menu();

// Whether the window binds the item's key itself (the editing items are
// the fields').
[[nodiscard]] bool window_binds(MenuAction action) noexcept;

// The action whose window shortcut a key press is, if any.
[[nodiscard]] std::optional<MenuAction> menu_shortcut(int key,
                                                      Qt::KeyboardModifiers modifiers) noexcept;

}  // namespace kova::shell
