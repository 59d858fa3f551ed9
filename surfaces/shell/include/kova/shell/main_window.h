// The main window: the scene of the views in a window titled "Кова" of
// 420 × 360 at rest, following the session's size around the size's anchor
// (animated over 0.42 s unless motion is reduced), kept inside the screen's
// work area with the window manager's title bar and borders.
// Escape stops the assistant while it works, listens or speaks, else goes
// back; while the command palette or a menu is open, it takes Escape. On
// X11 the window that was in front gets the focus back when it closes. The
// main menu's keys are the window's shortcuts (app_menu.h). Its
// frame is remembered in QSettings ("kova.window"). Only the session's size
// sizes it: the user cannot resize it, and moves it by its background.
// Closing the window calls `closed`.
#pragma once

#include <QQuickView>
#include <QVariantAnimation>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>

#include "kova/shell/app_menu.h"
#include "kova/views/geometry.h"
#include "kova/views/palette_state.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"

namespace kova::shell {

// The fixed words the views show, by the names QML reads ("words").
[[nodiscard]] QVariantMap view_words();

class MainWindow final : public QQuickView {
  Q_OBJECT

 public:
  MainWindow(views::SessionModel& model, views::Theme& theme);
  // Takes the scene down while the objects it reads still live.
  ~MainWindow() override;

  // Brings the window up.
  void present();
  // Moves and shrinks the window into its screen's free area.
  void refit();
  // Brings the window up with the command palette open over the scene.
  void show_palette();
  // Called when the user closes the window.
  std::function<void()> closed;
  // Runs the main menu's window shortcuts (app_menu.h); unset, the window
  // opens the palette, closes and minimises itself and ignores the rest.
  std::function<void(MenuAction)> menu;

  [[nodiscard]] views::PaletteState& palette() { return palette_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  [[nodiscard]] bool focus_keeps_escape() const;
  void follow();
  // On X11: the window in front before this one came up, unless it is this
  // app's (_NET_ACTIVE_WINDOW and its _NET_WM_PID); it gets the focus back
  // when this window closes.
  void remember_active();
  void give_focus_back();
  [[nodiscard]] views::Rect frame() const;
  // The window manager's title bar and borders around the frame.
  [[nodiscard]] views::Margins decor() const;
  // Sets the frame and holds the window to its size, so that the window
  // manager offers no resizing.
  void place(const QRect& frame);

  views::SessionModel& model_;
  views::Theme& theme_;
  views::PaletteState palette_;
  wire::Size current_ = wire::Size::Rest;
  // The decorations the frame was last fitted with.
  views::Margins fitted_decor_;
  QVariantAnimation animation_;
  std::optional<std::uint32_t> return_to_;
};

}  // namespace kova::shell
