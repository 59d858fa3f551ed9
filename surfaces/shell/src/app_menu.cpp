#include "kova/shell/app_menu.h"

#include "kova/views/words.h"

namespace kova::shell {

namespace w = views::words;

const std::vector<Menu>& app_menu() {
  static const std::vector<Menu> menus{
      {"",
       {{w::hide, MenuAction::Hide, "h"}, {"", std::nullopt, ""}, {w::quit, MenuAction::Quit, "q"}}},
      {w::menu_edit,
       {{w::undo, MenuAction::Undo, "z"},
        {w::redo, MenuAction::Redo, "Z"},
        {"", std::nullopt, ""},
        {w::cut, MenuAction::Cut, "x"},
        {w::copy, MenuAction::Copy, "c"},
        {w::paste, MenuAction::Paste, "v"},
        {w::select_all, MenuAction::SelectAll, "a"}}},
      {w::menu_go, {{w::palette_hint, MenuAction::Palette, "k"}}},
      {w::menu_window, {{w::minimize, MenuAction::Minimize, "m"}, {w::close, MenuAction::Close, "w"}}},
  };
  return menus;
}

bool window_binds(MenuAction action) noexcept {
  switch (action) {
    case MenuAction::Hide:
    case MenuAction::Quit:
    case MenuAction::Palette:
    case MenuAction::Minimize:
    case MenuAction::Close:
      return true;
    default:
      return false;
  }
}

std::optional<MenuAction> menu_shortcut(int key, Qt::KeyboardModifiers modifiers) noexcept {
  const Qt::KeyboardModifiers held =
      modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  for (const Menu& menu : app_menu()) {
    for (const MenuItem& item : menu.items) {
      if (!item.action || !window_binds(*item.action) || item.key.size() != 1) continue;
      const char letter = item.key[0];
      const bool shift = letter >= 'A' && letter <= 'Z';
      const int wanted = Qt::Key_A + ((shift ? letter - 'A' : letter - 'a'));
      const Qt::KeyboardModifiers mods =
          shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::KeyboardModifiers(Qt::ControlModifier);
      if (key == wanted && held == mods) return item.action;
    }
  }
  return std::nullopt;
}

}  // namespace kova::shell
