// Whether the command palette is on screen; one per main window. Setting
// the value it already has notifies nobody.
#pragma once

#include <QObject>

namespace kova::views {

class PaletteState final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown WRITE set_shown NOTIFY shownChanged)

 public:
  using QObject::QObject;

  [[nodiscard]] bool shown() const noexcept { return shown_; }
  void set_shown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
  }

 signals:
  void shownChanged();

 private:
  bool shown_ = false;
};

}  // namespace kova::views
