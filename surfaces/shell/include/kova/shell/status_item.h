// The status item: a 10-pixel filled circle in the desktop's tray with the
// app's menu — Открыть Кову, Кова на столе, Оформление ▸ (Как в системе,
// Светлая, Тёмная), Открывать при входе (checked while the autostart entry
// is on, read each time the menu opens), the update's state while the
// daemon has one to tell (it opens the window), a separator, Выйти из Ковы.
// QSystemTrayIcon puts it on D-Bus as a StatusNotifierItem with its menu
// where a watcher runs, in an XEmbed tray elsewhere, and nowhere when the
// desktop has neither. Linux has no Dock: this item stands in for it.
#pragma once

#include <QActionGroup>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <filesystem>
#include <functional>
#include <string>

#include "kova/views/theme.h"

namespace kova::shell {

class StatusItem final : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> open;  // docks the pet, shows the main window
    std::function<void()> pet;   // shows the pet, or docks it when shown
    std::function<void()> quit;
    // The update's state as the menu shows it; empty: no such item.
    std::function<std::string()> update_line;
  };

  // `autostart` is the autostart entry and `program` this program's path.
  StatusItem(views::Theme& theme, Actions actions, std::filesystem::path autostart,
             std::filesystem::path program);

  [[nodiscard]] QMenu& menu() { return menu_; }
  [[nodiscard]] QSystemTrayIcon& tray() { return tray_; }
  // Sets the login item's check from the autostart entry and the update
  // item from the update's state.
  void refresh();

  // The tray's picture: a filled circle of 10 × 10 pixels.
  [[nodiscard]] static QIcon circle(const QColor& color);

 private:
  views::Theme& theme_;
  Actions actions_;
  std::filesystem::path autostart_;
  std::filesystem::path program_;
  QMenu menu_;
  QMenu appearance_;
  QActionGroup appearances_{this};
  QAction* login_ = nullptr;
  QAction* update_ = nullptr;
  QSystemTrayIcon tray_;
};

}  // namespace kova::shell
