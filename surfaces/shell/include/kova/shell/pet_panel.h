// The pet panel: while the main window is closed, the character floats in
// a frameless, transparent tool window of 280 × 360 on top of the others,
// 24 pixels in from the bottom-right corner of the screen's free area, with
// its speech plate above the orb (PetView.qml). It takes no keyboard focus
// until the user writes to it, and on X11 it shows on every desktop. Its
// position is remembered in QSettings ("kova.pet").
//
//   PetPanel pet(model, theme, scheduler, [&] { pet.dock(); window.present(); });
//   pet.show_pet();     // on screen, without taking the focus
//   pet.dock();         // off screen
#pragma once

#include <QMenu>
#include <QQuickView>
#include <functional>

#include "kova/surface_session/scheduler.h"
#include "kova/views/pet.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"

namespace kova::shell {

class PetPanel final : public QQuickView {
  Q_OBJECT
  Q_PROPERTY(bool plate READ plate NOTIFY plateChanged)
  Q_PROPERTY(bool typing READ typing WRITE set_typing NOTIFY plateChanged)
  Q_PROPERTY(bool focused READ focused WRITE set_focused NOTIFY focusedChanged)

 public:
  static constexpr int kWidth = 280;
  static constexpr int kHeight = 360;
  static constexpr int kInset = 24;

  // `open` docks the pet and shows the main window; the pet calls it only
  // while it is shown.
  PetPanel(views::SessionModel& model, views::Theme& theme, surface_session::Scheduler& scheduler,
           std::function<void()> open);
  ~PetPanel() override;

  // Refits, then shows the panel without taking the focus.
  void show_pet();
  // Shows the panel and takes the keyboard for the plate's input line.
  void write();
  // Ends typing and takes the panel off screen.
  void dock();
  // Moves and shrinks the panel into its screen's free area.
  void refit();
  [[nodiscard]] bool is_shown() const noexcept { return shown_; }

  [[nodiscard]] bool plate() const;
  [[nodiscard]] bool typing() const noexcept { return typing_; }
  void set_typing(bool typing);
  // Whether the plate's input line has the keyboard; kept equal to
  // `typing`: losing it ends typing, and ending typing takes it away.
  [[nodiscard]] bool focused() const;
  void set_focused(bool focused);

  // The guarded open: only while the pet is shown.
  Q_INVOKABLE void openWindow();
  // Drags the panel by its background.
  Q_INVOKABLE void startMove();
  // The orb's context menu at a point of the orb.
  Q_INVOKABLE void menu(double x, double y);

  // The orb's context menu: Открыть Кову, Написать, Скрыть, Поверх всех
  // окон (checked while the pet floats on top), a separator, Выйти из Ковы.
  [[nodiscard]] QMenu& context_menu() { return menu_; }
  // Run by the menu's quit item.
  std::function<void()> quit;

 signals:
  void plateChanged();
  void focusedChanged();

 private:
  void place();
  void follow(int property);
  void take_focus(bool take);
  [[nodiscard]] QQuickItem* field() const;
  void follow_focus();
  void build_menu();
  // On X11: on every desktop (_NET_WM_DESKTOP all, _NET_WM_STATE sticky).
  void stick();

  views::SessionModel& model_;
  views::Theme& theme_;
  std::function<void()> open_;
  views::RecentLine recent_;
  bool shown_ = false;
  bool typing_ = false;
  bool focused_ = false;
  QMenu menu_;
  QAction* on_top_ = nullptr;
};

}  // namespace kova::shell
