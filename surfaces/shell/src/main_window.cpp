#include "kova/shell/main_window.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QScreen>
#include <QSettings>
#include <QVariantMap>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "kova/views/character_host.h"
#include "kova/views/continuous_rect.h"
#include "kova/views/fixed_lines.h"
#include "kova/views/qr_code.h"
#include "kova/views/tokens.h"
#include "kova/views/words.h"

namespace kova::shell {

namespace {

constexpr const char* kFrameKey = "kova.window";

// The platform's window colour while its palette is one for the look shown;
// the look's own window colour when it is not (a light platform palette under
// the dark look, or the reverse, as when the look comes from the portal).
QColor background(const views::Theme& theme) {
  const QColor platform = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
  return (platform.lightnessF() < 0.5) == theme.is_dark() ? platform : theme.window();
}

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<views::ScreenArea> screen_areas() {
  std::vector<views::ScreenArea> areas;
  const auto rect = [](const QRect& r) {
    return views::Rect{static_cast<double>(r.x()), static_cast<double>(r.y()),
                       static_cast<double>(r.width()), static_cast<double>(r.height())};
  };
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    areas.push_back({rect(primary->geometry()), rect(primary->availableGeometry())});
  }
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == QGuiApplication::primaryScreen()) continue;
    areas.push_back({rect(screen->geometry()), rect(screen->availableGeometry())});
  }
  return areas;
}

views::Rect rect_of(const QRect& r) {
  return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
          static_cast<double>(r.height())};
}

QRect qrect(const views::Rect& r) {
  return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
               static_cast<int>(r.height));
}

// The X server's connection and root window, when the app runs on X11.
std::optional<std::pair<xcb_connection_t*, xcb_window_t>> x11_root() {
  auto* x11 =
      qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) return std::nullopt;
  return std::pair{connection, screen->root};
}

xcb_atom_t window_atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
  std::free(reply);
  return atom;
}

// The first 32-bit value of a window's property, if it has one.
std::optional<std::uint32_t> property_word(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_atom_t property, xcb_atom_t type) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, window, property, type, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  std::optional<std::uint32_t> value;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return value;
}

// An atom of the app's X connection, interned once per connection.
xcb_atom_t kept_atom(xcb_connection_t* connection, const char* name,
                     std::pair<xcb_connection_t*, xcb_atom_t>& kept) {
  if (kept.first != connection) kept = {connection, window_atom(connection, name)};
  return kept.second;
}

// The window manager's title bar and borders around `window`, read from the
// X server alone: the extents the manager announces, else the window's
// place in the frame it was put in; none while no manager has framed it.
// Qt's own reading sets the server's size against the size its last
// handled configure event gave, which lags the server while a resize is
// under way: it then reports a border of a few pixels that no window
// manager drew, and a frame fitted with it stays off its place. It is read
// on every move and resize: the requests go out together, so that an
// unframed window costs one round trip.
std::optional<QMargins> x11_frame_margins(xcb_window_t window) {
  const auto x11 = x11_root();
  if (!x11) return std::nullopt;
  const auto [connection, root] = *x11;
  static std::pair<xcb_connection_t*, xcb_atom_t> extents_atom{nullptr, XCB_ATOM_NONE};
  static std::pair<xcb_connection_t*, xcb_atom_t> virtual_roots_atom{nullptr, XCB_ATOM_NONE};
  const xcb_get_property_cookie_t extents_cookie = xcb_get_property(
      connection, 0, window, kept_atom(connection, "_NET_FRAME_EXTENTS", extents_atom),
      XCB_ATOM_CARDINAL, 0, 4);
  const xcb_query_tree_cookie_t tree_cookie = xcb_query_tree(connection, window);
  xcb_get_property_reply_t* extents = xcb_get_property_reply(connection, extents_cookie, nullptr);
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, tree_cookie, nullptr);
  std::optional<QMargins> margins;
  xcb_window_t parent = tree == nullptr ? xcb_window_t{XCB_WINDOW_NONE} : tree->parent;
  if (extents != nullptr && extents->format == 32 && xcb_get_property_value_length(extents) >= 16) {
    // Left, right, top, bottom.
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
    margins = QMargins(static_cast<int>(words[0]), static_cast<int>(words[2]),
                       static_cast<int>(words[1]), static_cast<int>(words[3]));
  } else if (tree != nullptr && (parent == root || parent == XCB_WINDOW_NONE)) {
    margins = QMargins();
  }
  std::free(extents);
  std::free(tree);
  if (margins || parent == XCB_WINDOW_NONE) return margins;
  // Put in a frame: the frame is the window's ancestor that is a child of
  // the root, or of a virtual root the manager lists.
  std::vector<xcb_window_t> roots{root};
  const xcb_get_property_cookie_t virtual_cookie = xcb_get_property(
      connection, 0, root, kept_atom(connection, "_NET_VIRTUAL_ROOTS", virtual_roots_atom),
      XCB_ATOM_WINDOW, 0, 64);
  if (xcb_get_property_reply_t* listed =
          xcb_get_property_reply(connection, virtual_cookie, nullptr)) {
    if (listed->format == 32) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(listed));
      roots.insert(roots.end(), ids, ids + xcb_get_property_value_length(listed) / 4);
    }
    std::free(listed);
  }
  xcb_window_t frame = window;
  while (std::find(roots.begin(), roots.end(), parent) == roots.end()) {
    frame = parent;
    xcb_query_tree_reply_t* up =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
    if (up == nullptr) return std::nullopt;
    parent = up->parent;
    std::free(up);
    if (parent == XCB_WINDOW_NONE) break;
  }
  if (frame == window) return QMargins();
  const auto offset_cookie = xcb_translate_coordinates(connection, window, frame, 0, 0);
  const auto outer_cookie = xcb_get_geometry(connection, frame);
  const auto inner_cookie = xcb_get_geometry(connection, window);
  xcb_translate_coordinates_reply_t* offset =
      xcb_translate_coordinates_reply(connection, offset_cookie, nullptr);
  xcb_get_geometry_reply_t* outer = xcb_get_geometry_reply(connection, outer_cookie, nullptr);
  xcb_get_geometry_reply_t* inner = xcb_get_geometry_reply(connection, inner_cookie, nullptr);
  if (offset != nullptr && outer != nullptr && inner != nullptr) {
    const int border = outer->border_width;
    margins = QMargins(offset->dst_x + border, offset->dst_y + border,
                       outer->width + border - inner->width - offset->dst_x,
                       outer->height + border - inner->height - offset->dst_y);
  }
  std::free(offset);
  std::free(outer);
  std::free(inner);
  return margins;
}

}  // namespace

QVariantMap view_words() {
  namespace w = views::words;
  return QVariantMap{{"kova", text_of(w::kova)},
                     {"retry", text_of(w::retry)},
                     {"more", text_of(w::more)},
                     {"send", text_of(w::send)},
                     {"stop", text_of(w::stop)},
                     {"field", text_of(w::field)},
                     {"listening", text_of(w::listening)},
                     {"notHeard", text_of(w::not_heard)},
                     {"inputHint", text_of(w::input_hint)},
                     {"speak", text_of(w::speak)},
                     {"undo", text_of(w::undo)},
                     {"working", text_of(w::working)},
                     {"all", text_of(w::all)},
                     {"listenAgain", text_of(w::listen_again)},
                     {"back", text_of(w::back)},
                     {"collapse", text_of(w::collapse)},
                     {"paletteHint", text_of(w::palette_hint)},
                     {"orbHint", text_of(w::orb_hint)},
                     {"write", text_of(w::write)},
                     // The pairing code view's own texts.
                     {"copyCode", QString("Скопировать код")},
                     {"codeCopied", QString("Код скопирован")},
                     {"recoveryKey", QString("Ключ восстановления")}};
}

MainWindow::MainWindow(views::SessionModel& model, views::Theme& theme)
    : model_(model), theme_(theme) {
  setTitle(text_of(views::words::kova));
  setResizeMode(QQuickView::SizeRootObjectToView);
  rootContext()->setContextProperty("session", &model_);
  rootContext()->setContextProperty("theme", &theme_);
  rootContext()->setContextProperty("paletteState", &palette_);
  rootContext()->setContextProperty("words", view_words());
  setColor(background(theme_));
  connect(&theme_, &views::Theme::changed, this, [this] { setColor(background(theme_)); });
  views::register_character_types();
  views::register_text_types();
  views::register_shape_types();
  engine()->addImageProvider("qr", views::qr_provider());
  setSource(QUrl("qrc:/Kova/Views/qml/SceneView.qml"));

  const views::Rect rest = views::frame_size(wire::Size::Rest);
  const QVariant saved = QSettings().value(kFrameKey);
  if (saved.canConvert<QRect>() && saved.toRect().isValid()) {
    place(QRect(saved.toRect().topLeft(),
                QSize(static_cast<int>(rest.width), static_cast<int>(rest.height))));
  } else {
    place(QRect(0, 0, static_cast<int>(rest.width), static_cast<int>(rest.height)));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      setPosition(area.center() - QPoint(width() / 2, height() / 2));
    }
  }

  animation_.setDuration(views::tokens::motion::grow_ms);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, this,
                   [this](const QVariant& value) { place(value.toRect()); });
  QObject::connect(&model_, &views::SessionModel::changed, this, [this] { follow(); });
  // Saved as it moves: a quit from the status menu or the keyboard never
  // closes the window.
  const auto remember = [this] {
    if (isVisible()) QSettings().setValue(kFrameKey, geometry());
  };
  QObject::connect(this, &QWindow::xChanged, this, remember);
  QObject::connect(this, &QWindow::yChanged, this, remember);
}

MainWindow::~MainWindow() {
  setSource(QUrl());
}

views::Rect MainWindow::frame() const {
  return rect_of(geometry());
}

views::Margins MainWindow::decor() const {
  std::optional<QMargins> read;
  if (handle() != nullptr) read = x11_frame_margins(static_cast<xcb_window_t>(winId()));
  const QMargins m = read.value_or(frameMargins());
  return {static_cast<double>(m.left()), static_cast<double>(m.top()),
          static_cast<double>(m.right()), static_cast<double>(m.bottom())};
}

void MainWindow::follow() {
  const auto size = static_cast<wire::Size>(model_.size());
  if (size == current_) return;
  // A resize under way ends here, before anything is decided: the next
  // frame is worked out from the frame it was heading for, which is the
  // current size's frame, and the window then goes there from where it
  // stands. Left running, it would carry the window to the old size.
  views::Rect from = frame();
  if (animation_.state() != QAbstractAnimation::Stopped) {
    const QRect heading = animation_.endValue().toRect();
    animation_.stop();
    from = rect_of(heading);
  }
  const auto areas = screen_areas();
  const views::Rect target = views::frame_for(size, current_, from, areas, decor());
  current_ = size;
  if (target == frame()) return;
  if (theme_.reduce_motion()) {
    place(qrect(target));
    return;
  }
  animation_.setStartValue(geometry());
  animation_.setEndValue(qrect(target));
  animation_.start();
}

void MainWindow::remember_active() {
  const auto x11 = x11_root();
  if (!x11) return;
  const auto [connection, root] = *x11;
  const auto active = property_word(connection, root, window_atom(connection, "_NET_ACTIVE_WINDOW"),
                                    XCB_ATOM_WINDOW);
  if (!active || *active == 0) {
    return_to_.reset();
    return;
  }
  const auto pid =
      property_word(connection, *active, window_atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
  // This app in front keeps what was remembered.
  if (pid && static_cast<pid_t>(*pid) == ::getpid()) return;
  return_to_ = *active;
}

void MainWindow::give_focus_back() {
  const std::optional<std::uint32_t> window = return_to_;
  return_to_.reset();
  const auto x11 = x11_root();
  if (!window || !x11) return;
  const auto [connection, root] = *x11;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = *window;
  message.type = window_atom(connection, "_NET_ACTIVE_WINDOW");
  message.data.data32[0] = 1;  // from an application
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

void MainWindow::present() {
  refit();
  remember_active();
  show();
  raise();
  requestActivate();
}

void MainWindow::refit() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const views::Rect area = rect_of(screen->availableGeometry());
  fitted_decor_ = decor();
  // A resize under way ends in the frame fitted the same way.
  if (animation_.state() != QAbstractAnimation::Stopped) {
    animation_.setEndValue(
        qrect(views::screen_fit(rect_of(animation_.endValue().toRect()), area, fitted_decor_)));
    return;
  }
  place(qrect(views::screen_fit(frame(), area, fitted_decor_)));
}

void MainWindow::place(const QRect& frame) {
  // The bounds move apart before they close on the new size, so that no
  // step holds the window to a size it is not taking.
  setMinimumSize(minimumSize().boundedTo(frame.size()));
  setMaximumSize(maximumSize().expandedTo(frame.size()));
  setMinimumSize(frame.size());
  setMaximumSize(frame.size());
  setGeometry(frame);
}

void MainWindow::show_palette() {
  present();
  palette_.set_shown(true);
}

// An open menu closes on Escape itself: the key is not the window's then.
bool MainWindow::focus_keeps_escape() const {
  for (const QQuickItem* item = activeFocusItem(); item != nullptr; item = item->parentItem()) {
    if (item->property("keepsEscape").toBool()) return true;
  }
  return false;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (const auto action = menu_shortcut(event->key(), event->modifiers())) {
    event->accept();
    if (menu) {
      menu(*action);
    } else if (*action == MenuAction::Palette) {
      show_palette();
    } else if (*action == MenuAction::Close) {
      close();
    } else if (*action == MenuAction::Minimize) {
      showMinimized();
    }
    return;
  }
  if (event->key() == Qt::Key_Escape && !palette_.shown() && !focus_keeps_escape()) {
    model_.escape();
    event->accept();
    return;
  }
  QQuickView::keyPressEvent(event);
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::Close) {
    QSettings().setValue(kFrameKey, geometry());
    // The window is only put away; `present` brings the same one back.
    event->ignore();
    hide();
    give_focus_back();
    if (closed) closed();
    return true;
  }
  if (event->type() == QEvent::ApplicationPaletteChange) setColor(background(theme_));
  const bool handled = QQuickView::event(event);
  // The window manager's title bar and borders are known only once it has
  // taken the window on; they have to fit on the screen too.
  if ((event->type() == QEvent::Expose || event->type() == QEvent::Move ||
       event->type() == QEvent::Resize) &&
      isVisible() && decor() != fitted_decor_) {
    refit();
  }
  return handled;
}

}  // namespace kova::shell
