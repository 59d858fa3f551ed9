// On X11: whether a window of the app is covered whole by other windows.
// The X server tells a window that asks for it (its visibility changes);
// Qt does not ask, so the watch adds that to each watched window's events
// and tells the character host, which draws nothing for a covered window.
// Under a compositing manager every window counts as uncovered.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <vector>

namespace kova::shell {

class CoverWatch final : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  CoverWatch();
  ~CoverWatch() override;

  // Watches `window` from now on (its visibility events are asked for each
  // time it is shown).
  void watch(QWindow* window);

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  void ask(QWindow* window);

  std::vector<QPointer<QWindow>> windows_;
  bool filtering_ = false;
};

}  // namespace kova::shell
