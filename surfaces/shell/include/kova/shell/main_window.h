// The main window: the scene of the views in a window titled "Кова" of
// 420 × 360 at rest, following the session's size around the size's anchor
// (animated over 0.42 s unless motion is reduced), kept inside the screen.
// Escape stops the assistant while it works, listens or speaks, else goes
// back. Its frame is remembered in QSettings ("kova.window"). Closing the
// window asks the app to quit.
#pragma once

#include <QQuickView>
#include <QVariantAnimation>
#include <functional>

#include "kova/views/geometry.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"

namespace kova::shell {

class MainWindow final : public QQuickView {
  Q_OBJECT

 public:
  MainWindow(views::SessionModel& model, views::Theme& theme);

  // Brings the window up.
  void present();
  // Called when the user closes the window.
  std::function<void()> closed;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void follow();
  [[nodiscard]] views::Rect frame() const;

  views::SessionModel& model_;
  views::Theme& theme_;
  wire::Size current_ = wire::Size::Rest;
  QVariantAnimation animation_;
};

}  // namespace kova::shell
