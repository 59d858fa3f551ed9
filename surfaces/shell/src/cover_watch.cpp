#include "kova/shell/cover_watch.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>

#include "kova/views/character_host.h"

namespace kova::shell {

namespace {

xcb_connection_t* display_connection() {
  auto* x11 =
      qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

}  // namespace

CoverWatch::CoverWatch() = default;

CoverWatch::~CoverWatch() {
  if (filtering_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
}

void CoverWatch::watch(QWindow* window) {
  if (window == nullptr || display_connection() == nullptr) return;
  if (!filtering_) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    filtering_ = true;
  }
  windows_.emplace_back(window);
  QObject::connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
    if (visible) ask(window);
  });
  if (window->isVisible()) ask(window);
}

void CoverWatch::ask(QWindow* window) {
  xcb_connection_t* connection = display_connection();
  if (connection == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  // Qt's own events stay; the visibility changes join them.
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, id), nullptr);
  if (attributes == nullptr) return;
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  std::free(attributes);
  xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
}

bool CoverWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
  const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
  for (const QPointer<QWindow>& window : windows_) {
    if (window != nullptr && static_cast<xcb_window_t>(window->winId()) == visibility->window) {
      views::CharacterHost::shared().covered(window,
                                             visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
    }
  }
  return false;
}

}  // namespace kova::shell
