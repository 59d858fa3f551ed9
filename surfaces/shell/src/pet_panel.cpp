#include "kova/shell/pet_panel.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QSurfaceFormat>
#include <cstdlib>
#include <cstring>

#include "kova/shell/main_window.h"
#include "kova/views/character_host.h"
#include "kova/views/continuous_rect.h"
#include "kova/views/fixed_lines.h"
#include "kova/views/geometry.h"
#include "kova/views/words.h"

namespace kova::shell {

namespace {

constexpr const char* kPetFrameKey = "kova.pet";

QScreen* pet_screen(const QWindow& window) {
  if (QScreen* screen = window.screen()) return screen;
  return QGuiApplication::primaryScreen();
}

constexpr Qt::WindowFlags kPetFlags = Qt::Tool | Qt::FramelessWindowHint |
                                      Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

}  // namespace

PetPanel::PetPanel(views::SessionModel& model, views::Theme& theme,
                   surface_session::Scheduler& scheduler, std::function<void()> open)
    : model_(model),
      theme_(theme),
      open_(std::move(open)),
      recent_(scheduler, [this](bool) { emit plateChanged(); }) {
  setTitle(QStringLiteral("Кова"));
  setFlags(kPetFlags);
  // See-through where nothing is drawn (on X11 only under a compositor).
  QSurfaceFormat surface = format();
  surface.setAlphaBufferSize(8);
  setFormat(surface);
  setColor(Qt::transparent);
  setResizeMode(QQuickView::SizeRootObjectToView);
  resize(kWidth, kHeight);
  rootContext()->setContextProperty("session", &model_);
  rootContext()->setContextProperty("theme", &theme_);
  rootContext()->setContextProperty("words", view_words());
  rootContext()->setContextProperty("petPanel", this);
  views::register_character_types();
  views::register_text_types();
  views::register_shape_types();
  setSource(QUrl("qrc:/Kova/Views/qml/PetView.qml"));
  place();
  build_menu();

  QObject::connect(&model_, &views::SessionModel::sessionChanged, this,
                   [this](int property) { follow(property); });
  QObject::connect(&model_, &views::SessionModel::changed, this, [this] { emit plateChanged(); });
  // Losing the keyboard ends typing.
  QObject::connect(this, &QWindow::activeChanged, this, [this] {
    if (!isActive() && typing_) set_typing(false);
  });
  QObject::connect(this, &QQuickWindow::activeFocusItemChanged, this, [this] { follow_focus(); });
  QObject::connect(this, &QWindow::xChanged, this, [this] {
    if (shown_) QSettings().setValue(kPetFrameKey, geometry());
  });
  QObject::connect(this, &QWindow::yChanged, this, [this] {
    if (shown_) QSettings().setValue(kPetFrameKey, geometry());
  });
}

// The scene taken down with the window moves the focus; this panel has gone
// by then.
PetPanel::~PetPanel() {
  QObject::disconnect(this, &QQuickWindow::activeFocusItemChanged, this, nullptr);
}

void PetPanel::place() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QPoint origin(area.x() + area.width() - kWidth - kInset,
                area.y() + area.height() - kHeight - kInset);
  const QVariant saved = QSettings().value(kPetFrameKey);
  if (saved.canConvert<QRect>() && saved.toRect().isValid()) origin = saved.toRect().topLeft();
  setGeometry(QRect(origin, QSize(kWidth, kHeight)));
}

void PetPanel::refit() {
  QScreen* screen = pet_screen(*this);
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect g = geometry();
  const views::Rect fitted = views::screen_fit(
      views::Rect{static_cast<double>(g.x()), static_cast<double>(g.y()),
                  static_cast<double>(g.width()), static_cast<double>(g.height())},
      views::Rect{static_cast<double>(area.x()), static_cast<double>(area.y()),
                  static_cast<double>(area.width()), static_cast<double>(area.height())});
  setGeometry(QRect(static_cast<int>(fitted.x), static_cast<int>(fitted.y),
                    static_cast<int>(fitted.width), static_cast<int>(fitted.height)));
}

void PetPanel::show_pet() {
  refit();
  show();
  raise();
  stick();
  shown_ = true;
}

void PetPanel::build_menu() {
  namespace w = views::words;
  const auto text = [](std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
  };
  QObject::connect(menu_.addAction(text(w::open)), &QAction::triggered, this,
                   [this] { openWindow(); });
  QObject::connect(menu_.addAction(text(w::write)), &QAction::triggered, this, [this] { write(); });
  QObject::connect(menu_.addAction(text(w::hide)), &QAction::triggered, this, [this] { dock(); });
  on_top_ = menu_.addAction(text(w::on_top));
  on_top_->setCheckable(true);
  QObject::connect(on_top_, &QAction::triggered, this, [this] {
    setFlag(Qt::WindowStaysOnTopHint, !flags().testFlag(Qt::WindowStaysOnTopHint));
    if (shown_) show();
  });
  menu_.addSeparator();
  QObject::connect(menu_.addAction(text(w::quit)), &QAction::triggered, this, [this] {
    if (quit) quit();
  });
  QObject::connect(&menu_, &QMenu::aboutToShow, this,
                   [this] { on_top_->setChecked(flags().testFlag(Qt::WindowStaysOnTopHint)); });
}

void PetPanel::stick() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const auto atom = [&](const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
    std::free(reply);
    return value;
  };
  const xcb_atom_t desktop = atom("_NET_WM_DESKTOP");
  const xcb_atom_t state = atom("_NET_WM_STATE");
  const xcb_atom_t sticky = atom("_NET_WM_STATE_STICKY");
  const auto window = static_cast<xcb_window_t>(winId());
  const std::uint32_t all = 0xFFFFFFFF;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32,
                      1, &all);
  // A window manager moves a mapped window on being asked.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  for (const auto& [type, data0] : {std::pair{desktop, all}, std::pair{state, 1u}}) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = data0;
    if (type == state) message.data.data32[1] = sticky;
    message.data.data32[type == state ? 3 : 1] = 1;  // from an application
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }
  xcb_flush(connection);
}

void PetPanel::write() {
  show_pet();
  set_typing(true);
}

void PetPanel::dock() {
  set_typing(false);
  hide();
  shown_ = false;
}

bool PetPanel::plate() const {
  return views::pet_plate(views::plate_inputs(model_.session(), typing_, recent_.recent()));
}

void PetPanel::set_typing(bool typing) {
  if (typing == typing_) return;
  typing_ = typing;
  take_focus(typing);
  set_focused(typing);
  emit plateChanged();
}

QQuickItem* PetPanel::field() const {
  QQuickItem* root = rootObject();
  return root == nullptr ? nullptr : root->findChild<QQuickItem*>(QStringLiteral("inputField"));
}

bool PetPanel::focused() const {
  const QQuickItem* input = field();
  return input != nullptr && input->hasActiveFocus();
}

void PetPanel::set_focused(bool focused) {
  QQuickItem* input = field();
  if (input == nullptr) return;
  // Without focus in its scope the field does not take the keyboard back
  // when the panel is next activated.
  if (focused) {
    input->forceActiveFocus();
  } else {
    input->setFocus(false);
  }
}

void PetPanel::follow_focus() {
  const bool now = focused();
  if (now == focused_) return;
  focused_ = now;
  emit focusedChanged();
  if (!now && typing_) set_typing(false);
}

void PetPanel::take_focus(bool take) {
  setFlag(Qt::WindowDoesNotAcceptFocus, !take);
  if (take && isVisible()) requestActivate();
}

void PetPanel::openWindow() {
  if (shown_ && open_) open_();
}

void PetPanel::startMove() {
  startSystemMove();
}

void PetPanel::menu(double x, double y) {
  menu_.popup(mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y))));
}

void PetPanel::follow(int property) {
  using P = surface_session::Session::Property;
  const surface_session::Session& session = model_.session();
  switch (static_cast<P>(property)) {
    case P::Line:
      recent_.line(session.line());
      break;
    case P::Input:
      if (session.input().empty()) {
        set_focused(false);
        set_typing(false);
      }
      break;
    case P::Screen:
      if (views::hands_over(session.screen(), session.size())) openWindow();
      break;
    default:
      break;
  }
}

}  // namespace kova::shell
