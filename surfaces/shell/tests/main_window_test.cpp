// The main window headless (offscreen platform, software scene graph): its
// title and size, what the views show for the session's state, typed text
// reaching the session, and Escape going back. No daemon: the session stays
// away from live, so its commands send nothing.
#include "kova/shell/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QEasingCurve>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QSettings>
#include <QtGlobal>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/link/node_start.h"
#include "kova/shell/qt_scheduler.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/qt_leak_suppressions.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/views/character_host.h"
#include "kova/views/icons.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"
#include "kova/views/view_data.h"
#include "offscreen_app.h"

namespace kova::shell {
namespace main_window_test {

using namespace std::chrono_literals;

std::vector<QString>& qml_warnings() {
  return offscreen::warnings();
}

QGuiApplication& application() {
  return offscreen::application();
}

// Every visible text of the scene, in tree order.
void texts(QQuickItem* item, std::vector<std::string>& out) {
  if (!item->isVisible()) return;
  const QString text = offscreen::shown_text(item);
  if (!text.isEmpty() && item->property("textFormat").isValid()) {
    out.push_back(text.toStdString());
  }
  for (QQuickItem* child : item->childItems()) texts(child, out);
}

bool shows(QQuickItem* root, const std::string& wanted) {
  std::vector<std::string> all;
  texts(root, all);
  for (const std::string& t : all) {
    if (t.find(wanted) != std::string::npos) return true;
  }
  return false;
}

struct Window {
  testkit::TempDir dir;
  QtScheduler scheduler;
  surface_session::SystemNodePorts ports{dir.path()};
  link::BundledNode starter{std::nullopt};  // nothing can start
  surface_session::Session session{scheduler, ports, starter};
  views::EnvironmentLook look;
  views::Theme theme{look};
  views::SessionModel model{session};
  MainWindow window{model, theme};
};

std::vector<QQuickItem*> once_alone(QQuickItem* root, const QString& name);
void click_at(QWindow& window, const QQuickItem* item, QPointF at);
std::string view_warnings();

TEST(MainWindow, ShowsTheSessionAndPassesTheUsersGestures) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  EXPECT_EQ(w.window.title().toStdString(), "Кова");
  EXPECT_EQ(w.window.size(), QSize(420, 360));
  QQuickItem* root = w.window.rootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(shows(root, "Просыпаюсь…"));
  EXPECT_TRUE(shows(root, "Спросите или напишите"));

  // Three failed attempts: away, with a retry button.
  w.session.start();
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (w.session.presence() != surface_session::Presence::CannotStart &&
         std::chrono::steady_clock::now() < end) {
    offscreen::wait_for_events(50ms);
  }
  ASSERT_EQ(w.session.presence(), surface_session::Presence::CannotStart);
  QCoreApplication::processEvents();
  EXPECT_TRUE(shows(root, "Не могу проснуться."));
  EXPECT_TRUE(shows(root, "Повторить"));

  // Typed text reaches the session once the line is clicked (at rest with
  // nothing in it, it does not take the keyboard); Escape goes back to rest.
  w.window.requestActivate();
  const std::vector<QQuickItem*> fields = once_alone(root, "inputField");
  ASSERT_EQ(fields.size(), 1u);
  click_at(w.window, fields.front(),
           QPointF(fields.front()->width() / 2, fields.front()->height() / 2));
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "ж");
  QCoreApplication::sendEvent(&w.window, &a);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.session.input(), "ж");
  w.session.expand();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&w.window, &escape);
  EXPECT_EQ(w.session.size(), wire::Size::Rest);
  // Back at rest the input has the keyboard again.
  QCoreApplication::processEvents();
  QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "б");
  QCoreApplication::sendEvent(&w.window, &b);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.session.input(), "жб");

  std::string warnings;
  for (const QString& m : qml_warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  EXPECT_EQ(warnings, "");
}

// The visible text items under `item` whose text is `wanted`.
void items_with_text(QQuickItem* item, const QString& wanted, std::vector<QQuickItem*>& out) {
  if (!item->isVisible()) return;
  if (item->property("textFormat").isValid() && offscreen::shown_text(item) == wanted) {
    out.push_back(item);
  }
  for (QQuickItem* child : item->childItems()) items_with_text(child, wanted, out);
}

TEST(MainWindow, TextsFromTheNodeShowAsSentNotAsMarkup) {
  application();
  Window w;
  w.window.present();
  QQuickItem* root = w.window.rootObject();
  ASSERT_NE(root, nullptr);
  const auto event = [&](std::uint64_t seq, wire::Event e) {
    w.session.receive(
        wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{seq, std::move(e)}}});
    QCoreApplication::processEvents();
  };
  struct Case {
    const char* name;
    QString text;
  };
  const Case cases[] = {
      {"a screen's hint in the empty input line", "<b>Спросите</b> о <i>погоде</i>"},
      {"the streamed reply", "Ответ: <b>жирно</b> <img src=\"x.png\">"},
  };
  wire::NodeView view;
  view.hint = cases[0].text.toStdString();
  event(1, wire::Event{wire::Event::Show{.view = view, .version = 1, .turn = {.id = 1}}});
  event(2, wire::Event{wire::Event::Stream{cases[1].text.toStdString()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QQuickItem*> found;
    items_with_text(root, c.text, found);
    ASSERT_FALSE(found.empty());
    for (QQuickItem* item : found) EXPECT_EQ(item->property("textFormat").toInt(), 0);  // plain
  }
}

// Every visible item named `name` under `item`, in tree order.
bool spin_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    offscreen::wait_for_events(20ms);
  }
  return true;
}

void named(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
  if (!item->isVisible()) return;
  if (item->objectName() == name) out.push_back(item);
  for (QQuickItem* child : item->childItems()) named(child, name, out);
}

// The one item named `name` once the others have gone (a going layout's
// stay while it fades out); more than one when they do not go.
std::vector<QQuickItem*> once_alone(QQuickItem* root, const QString& name) {
  std::vector<QQuickItem*> found;
  spin_until([&] {
    found.clear();
    named(root, name, found);
    return found.size() == 1u;
  });
  return found;
}

// A row reads as one element: its title and detail, a button when it
// opens; a check is a button of its own named by the row's title.
TEST(MainWindow, RowsReadAsOneElementAndOpeningRowsAsButtons) {
  application();
  QAccessible::setActive(true);
  Window w;
  w.window.present();
  const auto row = [](const char* title, const char* detail, const char* open) {
    types::Row made{};
    made.title = title;
    if (detail != nullptr) made.detail = detail;
    if (open != nullptr) made.open = *types::ActionId::try_from(open);
    return made;
  };
  wire::NodeView view;
  view.kind = wire::NodeView::Kind::Object;
  view.name = "Проект";
  view.rows = {row("Купить хлеб", "сегодня", "open.bread"), row("Позвонить", nullptr, nullptr),
               row("Отчёт", nullptr, nullptr)};
  view.rows[2].check = types::Check{false, *types::ActionId::try_from("check.report")};
  view.column = wire::Column{"Задачи", {}};
  w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      1, wire::Event{wire::Event::Show{
             .view = view, .version = 1, .size = wire::Size::Screen, .turn = {.id = 1}}}}}});
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  std::vector<QQuickItem*> rows;
  named(w.window.rootObject(), "rowView", rows);
  struct Case {
    const char* name;
    QAccessible::Role role;
  };
  const Case cases[] = {{"Купить хлеб, сегодня", QAccessible::Button},
                        {"Позвонить", QAccessible::StaticText},
                        {"Отчёт", QAccessible::StaticText}};
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(rows[i]);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), cases[i].name);
    EXPECT_EQ(element->role(), cases[i].role);
  }
  std::vector<QQuickItem*> leads;
  named(rows[2], "rowLead", leads);
  ASSERT_EQ(leads.size(), 1u);
  QAccessibleInterface* check = QAccessible::queryAccessibleInterface(leads.front());
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->role(), QAccessible::Button);
  EXPECT_EQ(check->text(QAccessible::Name).toStdString(), "Отчёт");
}

// A left click at `at`, in `item`'s own coordinates.
void click_at(QWindow& window, const QQuickItem* item, QPointF at) {
  const QPointF scene = item->mapToScene(at);
  QMouseEvent press(QEvent::MouseButtonPress, scene, scene, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, scene, scene, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &release);
  QCoreApplication::processEvents();
}

// A row hands `act` the identifier it carries, as it carries it: an empty
// one is handed over too (the session answers for it); a row that does not
// open hands nothing on a click beside its check.
TEST(MainWindow, ARowHandsItsActionIdentifierToActAsCarried) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  QQuickItem* root = w.window.rootObject();
  const auto row = [](std::optional<const char*> open, std::optional<const char*> check) {
    types::Row made{};
    made.title = "Хлеб";
    if (open) made.open = types::ActionText(*open);
    if (check) made.check = types::Check{false, types::ActionText(*check)};
    return made;
  };
  struct Case {
    const char* name;
    types::Row row;
    bool on_check;  // the click lands on the check, else beside it
    QStringList chosen;
  };
  const Case cases[] = {
      {"a row that opens", row("open.bread", std::nullopt), false, {"open.bread"}},
      {"a row whose open is empty", row("", std::nullopt), false, {""}},
      {"a row that does not open", row(std::nullopt, std::nullopt), false, {}},
      {"a check", row(std::nullopt, "check.milk"), true, {"check.milk"}},
      {"a check whose action is empty", row(std::nullopt, ""), true, {""}},
      {"beside a check, a row that does not open", row(std::nullopt, "check.milk"), false, {}},
      {"beside a check, a row whose open is empty", row("", "check.milk"), false, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQmlComponent component(w.window.engine());
    component.setData(R"(
import QtQuick
Item {
    id: host
    width: 400
    height: 200
    property var chosen: []
    RowView {
        objectName: "rowUnderTest"
        width: 400
        act: (id) => host.chosen = host.chosen.concat([id])
    }
}
)",
                      QUrl("qrc:/Kova/Views/qml/row_view_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* host = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(host, nullptr) << component.errorString().toStdString();
    host->setParentItem(root);
    host->setZ(100);
    std::vector<QQuickItem*> views;
    named(host, "rowUnderTest", views);
    ASSERT_EQ(views.size(), 1u);
    QQuickItem* view = views.front();
    view->setProperty("row", views::row_data(c.row));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    click_at(w.window, view, c.on_check ? QPointF(24, 20) : QPointF(200, view->height() / 2));
    EXPECT_EQ(host->property("chosen").toStringList(), c.chosen);
  }
  EXPECT_EQ(view_warnings(), "");
}

// A list view shows its first `limit` rows, all without one, and offers
// "Все" only with a `more` and rows past the limit; an object's rows offer
// it only while its screen is live.
TEST(MainWindow, ARowsViewCutsItsRowsToItsLimit) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  QQuickItem* root = w.window.rootObject();
  const auto rows = [](int count) {
    std::vector<types::Row> made(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      made[static_cast<std::size_t>(i)].title = "Ряд " + std::to_string(i);
    return made;
  };
  struct Case {
    const char* name;
    int count;
    int limit;  // -1 for none
    bool more;
    int shown;
    bool all;
  };
  const Case cases[] = {
      {"five, limit 3, more", 5, 3, true, 3, true},
      {"five, limit 3, no more", 5, 3, false, 3, false},
      {"five, limit 5, more", 5, 5, true, 5, false},
      {"five, no limit, more", 5, -1, true, 5, false},
      {"limit 0 with rows, more", 2, 0, true, 0, true},
      {"none, limit 0, more", 0, 0, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQmlComponent component(w.window.engine());
    component.setData(QStringLiteral(R"(
import QtQuick
Item {
    id: host
    width: 400
    height: 400
    property int asked: 0
    RowsView {
        objectName: "rowsUnderTest"
        width: 400
        limit: %1
        more: %2 ? () => host.asked++ : null
    }
}
)")
                          .arg(c.limit)
                          .arg(c.more ? "true" : "false")
                          .toUtf8(),
                      QUrl("qrc:/Kova/Views/qml/rows_limit_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* host = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(host, nullptr) << component.errorString().toStdString();
    host->setParentItem(root);
    host->setZ(100);
    std::vector<QQuickItem*> views;
    named(host, "rowsUnderTest", views);
    ASSERT_EQ(views.size(), 1u);
    QVariantList list;
    for (const types::Row& r : rows(c.count)) list.append(views::row_data(r));
    views.front()->setProperty("rows", list);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::vector<QQuickItem*> shown;
    std::vector<QQuickItem*> all;
    named(host, "rowView", shown);
    named(host, "allRows", all);
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(c.shown));
    ASSERT_EQ(all.size(), c.all ? 1u : 0u);
    if (c.all) {
      click_at(w.window, all.front(), QPointF(all.front()->width() / 2, all.front()->height() / 2));
      EXPECT_EQ(host->property("asked").toInt(), 1);
    }
  }
  // An object's rows at the reply size: three of five, "Все" only live.
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "a live object" : "an object no longer live");
    wire::NodeView view;
    view.kind = wire::NodeView::Kind::List;
    view.rows = rows(5);
    QQmlComponent component(w.window.engine());
    component.setData("import QtQuick\nObjectView { width: 400 }",
                      QUrl("qrc:/Kova/Views/qml/object_rows_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* object = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    object->setParentItem(root);
    object->setProperty(
        "data_", views::object_data(view, wire::Size::Reply, false, true, live, std::nullopt));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::vector<QQuickItem*> shown;
    std::vector<QQuickItem*> all;
    named(object, "rowView", shown);
    named(object, "allRows", all);
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(all.size(), live ? 1u : 0u);
  }
  EXPECT_EQ(view_warnings(), "");
}

// The scene's character surface.
views::CharacterSurface* character_surface(QQuickItem* item) {
  if (auto* surface = qobject_cast<views::CharacterSurface*>(item)) return surface;
  for (QQuickItem* child : item->childItems()) {
    if (views::CharacterSurface* found = character_surface(child)) return found;
  }
  return nullptr;
}

// The orb, large at rest and small in the bar, is where the character is
// drawn, calls the assistant from its circle only, and reads as "Кова"
// with the hint "Слушать" and a press action that calls too.
TEST(MainWindow, TheOrbCallsFromItsCircleAndReadsAsKova) {
  application();
  QAccessible::setActive(true);
  Window w;
  int calls = 0;
  w.session.on_character_click([&] { ++calls; });
  w.window.present();
  struct Case {
    const char* name;
    wire::Size size;
    double diameter;
  };
  const Case cases[] = {{"rest", wire::Size::Rest, 96}, {"screen bar", wire::Size::Screen, 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size == wire::Size::Screen) w.session.expand();
    const std::vector<QQuickItem*> orbs = once_alone(w.window.rootObject(), "orbPlace");
    ASSERT_EQ(orbs.size(), 1u);
    QQuickItem* orb = orbs.front();
    EXPECT_EQ(orb->width(), c.diameter);
    EXPECT_EQ(orb->height(), c.diameter);
    views::CharacterSurface* surface = character_surface(w.window.rootObject());
    ASSERT_NE(surface, nullptr);
    const QRectF spot = orb->mapRectToItem(surface, QRectF(0, 0, orb->width(), orb->height()));
    spin_until([&] { return surface->place() == spot; });
    EXPECT_EQ(surface->place(), spot);
    const double r = c.diameter / 2;
    struct Press {
      QPointF at;
      int calls;
    };
    // The middle and a point just inside the circle call; the corners of
    // the square around it do not.
    const Press presses[] = {{{r, r}, 1},
                             {{r, 1}, 1},
                             {{1, 1}, 0},
                             {{c.diameter - 1, c.diameter - 1}, 0},
                             {{r * 0.25, r * 0.25}, 0}};
    for (const Press& p : presses) {
      SCOPED_TRACE(testing::Message() << p.at.x() << "," << p.at.y());
      calls = 0;
      click_at(w.window, orb, p.at);
      EXPECT_EQ(calls, p.calls);
    }
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(orb);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), "Кова");
    EXPECT_EQ(element->text(QAccessible::Description).toStdString(), "Слушать");
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    calls = 0;
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
  }
}

// A press on the window's background starts a move of the window; one on
// the orb is the orb's.
TEST(MainWindow, ItsBackgroundMovesTheWindow) {
  application();
  Window w;
  w.window.present();
  QCoreApplication::processEvents();
  const std::vector<QQuickItem*> drags = once_alone(w.window.rootObject(), "sceneDrag");
  ASSERT_EQ(drags.size(), 1u);
  const std::vector<QQuickItem*> orbs = once_alone(w.window.rootObject(), "orbPlace");
  ASSERT_EQ(orbs.size(), 1u);
  struct Case {
    const char* name;
    QPointF at;  // in the scene
    bool drags;
  };
  const Case cases[] = {
      {"an empty corner", {4, 4}, true},
      {"the orb", orbs.front()->mapToScene({orbs.front()->width() / 2, orbs.front()->height() / 2}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMouseEvent press(QEvent::MouseButtonPress, c.at, c.at, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w.window, &press);
    QCoreApplication::processEvents();
    EXPECT_EQ(drags.front()->property("pressed").toBool(), c.drags);
    QMouseEvent release(QEvent::MouseButtonRelease, c.at, c.at, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&w.window, &release);
    QCoreApplication::processEvents();
  }
}

// The window's background is the platform's window colour while the
// platform's palette is one for the look shown, else the look's own; it
// follows a change of either.
TEST(MainWindow, ItsBackgroundIsThePlatformsWindowColourWhileItFitsTheLook) {
  application();
  Window w;
  const QPalette before = QGuiApplication::palette();
  QPalette light = before;
  light.setColor(QPalette::Window, QColor(0xee, 0xea, 0xe4));
  QPalette dark = before;
  dark.setColor(QPalette::Window, QColor(0x30, 0x2c, 0x28));
  struct Case {
    const char* name;
    const QPalette* platform;
    const char* look;
    bool platforms;  // the platform's colour, else the look's
  };
  const Case cases[] = {
      {"a light platform under the light look", &light, "light", true},
      {"a light platform under the dark look", &light, "dark", false},
      {"a dark platform under the dark look", &dark, "dark", true},
      {"a dark platform under the light look", &dark, "light", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QGuiApplication::setPalette(*c.platform);
    w.theme.set_appearance(c.look);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.window.color(), c.platforms ? c.platform->color(QPalette::Active, QPalette::Window)
                                            : w.theme.window());
  }
  QGuiApplication::setPalette(before);
  w.theme.set_appearance("system");
}

// The largest difference of two colours in one channel.
int channel_distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The lowest row of `area` in `frame` inked at least half as strongly as
// `ink` stands out from `background`; nullopt for none.
std::optional<int> lowest_ink_row(const QImage& frame, QRect area, QColor ink, QColor background) {
  area &= frame.rect();
  const int full = channel_distance(ink, background);
  for (int y = area.bottom(); y >= area.top(); --y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (2 * channel_distance(frame.pixelColor(x, y), background) >= full) return y;
    }
  }
  return std::nullopt;
}

// Whether some pixel of `area` in `frame` shows `ink` at full strength: a
// view still fading in shows none.
bool shows_ink(const QImage& frame, QRect area, QColor ink) {
  area &= frame.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (channel_distance(frame.pixelColor(x, y), ink) < 24) return true;
    }
  }
  return false;
}

// The line's mark stands on the text's first baseline, 8 before it: in a
// turn of the feed, flush left, however many lines the text wraps to; in
// the rest layout's centred speech block, mark and text centred as one.
TEST(MainWindow, TheLinesMarkStandsOnItsFirstBaseline) {
  application();
  Window w;
  w.window.present();
  struct Case {
    const char* name;
    wire::Size size;
    bool centred;
    const char* starts;  // how the line's text begins
  };
  const Case cases[] = {{"earlier feed turn", wire::Size::Reply, false, "Готово"},
                        {"rest, waking", wire::Size::Rest, true, "Просыпаюсь"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size == wire::Size::Reply) {
      wire::NodeView view;
      view.kind = wire::NodeView::Kind::Answer;
      view.line = wire::Line{
          "Готово: задача записана на завтра, напоминание придёт утром, а черновик письма "
          "лежит в почте и ждёт, когда вы его проверите и отправите.",
          wire::Mark::Done};
      // A later turn, so that the first shows its own line.
      for (std::uint64_t turn : {1, 2}) {
        w.session.receive(wire::Incoming{wire::NodeMessage{
            wire::NodeMessage::Event{turn, wire::Event{wire::Event::Show{.view = view,
                                                                         .version = turn,
                                                                         .size = wire::Size::Reply,
                                                                         .turn = {.id = turn}}}}}});
      }
    } else {
      w.session.settle(wire::Size::Rest);
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    std::vector<QQuickItem*> texts;
    std::vector<QQuickItem*> marks;
    named(w.window.rootObject(), "lineText", texts);
    const auto found = std::find_if(texts.begin(), texts.end(), [&](QQuickItem* item) {
      return item->property("text").toString().startsWith(QString::fromUtf8(c.starts));
    });
    ASSERT_NE(found, texts.end());
    QQuickItem* text = *found;
    QQuickItem* line = text->parentItem()->parentItem();
    named(line, "lineMark", marks);
    ASSERT_EQ(marks.size(), 1u);
    QQuickItem* mark = marks.front();
    const QRectF t = text->mapRectToScene(text->boundingRect());
    const QRectF m = mark->mapRectToScene(mark->boundingRect());
    const QRectF l = line->mapRectToScene(line->boundingRect());
    EXPECT_EQ(c.centred, text->height() < 30) << "one line when centred, several otherwise";
    // Its square ends on the baseline the text is drawn on, where the ink
    // of the text's first letter ends (neither letter has a descender),
    // once the layout has faded in and the feed stopped moving.
    const double first_letter = QFontMetricsF(text->property("font").value<QFont>())
                                    .horizontalAdvance(QString::fromUtf8(c.starts).left(1));
    QImage last;
    std::optional<int> drawn;
    double mark_bottom = 0;
    ASSERT_TRUE(spin_until([&] {
      const QImage frame = w.window.grabWindow();
      const QRectF at = text->mapRectToScene(text->boundingRect());
      const QRect area =
          QRectF(at.left(), at.top(), first_letter, text->property("lineHeight").toDouble())
              .toAlignedRect();
      // Above the letter's top: the line's leading.
      const QColor background = frame.pixelColor(area.topLeft());
      drawn = lowest_ink_row(frame, area, w.theme.body(), background);
      mark_bottom = mark->mapRectToScene(mark->boundingRect()).bottom();
      const bool still = frame == last;
      last = frame;
      return still && drawn && shows_ink(frame, area, w.theme.body());
    }));
    EXPECT_NEAR(mark_bottom, *drawn + 1, 1) << "the text's ink ends on row " << *drawn;
    EXPECT_DOUBLE_EQ(t.left() - m.right(), 8);
    EXPECT_GE(m.left(), l.left());
    EXPECT_LE(t.right(), l.right());
    if (c.centred) {
      EXPECT_NEAR(m.left() - l.left(), l.right() - t.right(), 0.5);
    } else {
      EXPECT_DOUBLE_EQ(m.left(), l.left());
    }
  }
}

// A line's wrapped lines stand as asked, leading, centred or trailing, the
// mark before the text; the line reads as one element, its text without
// the markup, the mark and the text not on their own.
TEST(MainWindow, ALineStandsAsItsAlignmentAsksAndReadsAsOneElement) {
  application();
  QAccessible::setActive(true);
  qml_warnings().clear();
  Window w;
  w.window.present();
  QCoreApplication::processEvents();
  struct Case {
    const char* name;
    Qt::Alignment alignment;
    const char* rich;
    const char* reads;
    bool wraps;
  };
  const char* wrapping = "Задача записана на завтра, напоминание придёт утром.";
  const Case cases[] = {
      {"leading", Qt::AlignLeft, "<b>Готово</b>, записал.", "Готово, записал.", false},
      {"centred", Qt::AlignHCenter, "<b>Готово</b>, записал.", "Готово, записал.", false},
      {"trailing", Qt::AlignRight, "<b>Готово</b>, записал.", "Готово, записал.", false},
      {"leading, wrapped", Qt::AlignLeft, wrapping, wrapping, true},
      {"centred, wrapped", Qt::AlignHCenter, wrapping, wrapping, true},
      {"trailing, wrapped", Qt::AlignRight, wrapping, wrapping, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQmlComponent component(w.window.engine());
    component.setData(QStringLiteral(R"(
import QtQuick
LineView {
    width: 300
    text: "%1"
    rich: "%1"
    mark: "done"
    alignment: %2
}
)")
                          .arg(QString::fromUtf8(c.rich))
                          .arg(static_cast<int>(c.alignment))
                          .toUtf8(),
                      QUrl("qrc:/Kova/Views/qml/line_alignment_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* line = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(line, nullptr) << component.errorString().toStdString();
    line->setParentItem(w.window.rootObject());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::vector<QQuickItem*> texts;
    std::vector<QQuickItem*> marks;
    named(line, "lineText", texts);
    named(line, "lineMark", marks);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(marks.size(), 1u);
    QQuickItem* text = texts.front();
    EXPECT_EQ(text->property("horizontalAlignment").toInt(), static_cast<int>(c.alignment));
    EXPECT_EQ(c.wraps, text->height() > 24) << text->height();
    const QRectF t = text->mapRectToScene(text->boundingRect());
    const QRectF m = marks.front()->mapRectToScene(marks.front()->boundingRect());
    const QRectF l = line->mapRectToScene(line->boundingRect());
    EXPECT_DOUBLE_EQ(t.left() - m.right(), 8);
    const double before = m.left() - l.left();
    const double after = l.right() - t.right();
    EXPECT_GE(before, 0);
    EXPECT_GE(after, -0.5);
    if (c.alignment == Qt::AlignLeft) {
      EXPECT_DOUBLE_EQ(before, 0);
    } else if (c.alignment == Qt::AlignHCenter) {
      EXPECT_NEAR(before, after, 0.5);
    } else {
      EXPECT_NEAR(after, 0, 0.5);
    }
    if (!c.wraps && c.alignment != Qt::AlignLeft) {
      EXPECT_GT(before, 20) << "a short line stands apart from the start";
    }

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::StaticText);
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), c.reads);
    EXPECT_EQ(element->childCount(), 0) << "the mark and the text read only as the line";
  }
  EXPECT_EQ(view_warnings(), "");
}

// As drawn, the mark stands on the text's first baseline whatever the type
// step: its square's bottom on the baseline, so that its drawing, which
// ends 17 of the icon's 24 units down (with half the 1.8-point stroke
// below), ends that much above the lowest ink of a text without
// descenders. A text wrapped onto two lines keeps the mark on its first,
// and a first word in another face changes nothing.
TEST(MainWindow, TheLinesMarkStandsOnTheBaselineTheTextIsDrawnOn) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  QCoreApplication::processEvents();
  struct Case {
    const char* name;
    int size;
    int line;
    const char* mark;
    const char* rich;  // the text as shown
    int width;
    bool wraps;
  };
  const Case cases[] = {
      {"the line step, done", 17, 24, "done", "Записал.", 300, false},
      {"the line step, failed", 17, 24, "failed", "Записал.", 300, false},
      {"the line step, wrapped", 17, 24, "done", "Записал. Готово. Записал.", 110, true},
      {"a code span first", 17, 24, "done", "<code>Готово</code>.", 300, false},
      {"a large step", 22, 28, "done", "Готово.", 300, false},
      {"a small step", 13, 18, "failed", "Готово.", 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQmlComponent component(w.window.engine());
    component.setData(QStringLiteral(R"(
import QtQuick
Rectangle {
    width: 400
    height: 200
    z: 1000
    color: theme.window
    LineView {
        x: 20
        y: 20
        width: %1
        step: ({size: %2, line: %3})
        text: "%4"
        rich: "%4"
        mark: "%5"
    }
}
)")
                          .arg(c.width)
                          .arg(c.size)
                          .arg(c.line)
                          .arg(QString::fromUtf8(c.rich), QString::fromUtf8(c.mark))
                          .toUtf8(),
                      QUrl("qrc:/Kova/Views/qml/line_baseline_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* backdrop = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(backdrop, nullptr) << component.errorString().toStdString();
    backdrop->setParentItem(w.window.rootObject());
    std::vector<QQuickItem*> texts;
    std::vector<QQuickItem*> marks;
    named(backdrop, "lineText", texts);
    named(backdrop, "lineMark", marks);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(marks.size(), 1u);
    QQuickItem* text = texts.front();
    QQuickItem* mark = marks.front();
    EXPECT_EQ(c.wraps, text->height() > c.line) << text->height();
    const QRectF t = text->mapRectToScene(text->boundingRect());
    const QRectF m = mark->mapRectToScene(mark->boundingRect());
    const QColor ink = c.mark == std::string_view("done") ? w.theme.kova() : w.theme.error();
    std::optional<int> text_bottom;
    std::optional<int> mark_bottom;
    ASSERT_TRUE(spin_until([&] {
      const QImage frame = w.window.grabWindow();
      text_bottom =
          lowest_ink_row(frame, QRectF(t.left(), t.top(), t.width(), c.line).toAlignedRect(),
                         w.theme.body(), w.theme.window());
      mark_bottom =
          lowest_ink_row(frame, m.adjusted(-1, -1, 1, 1).toAlignedRect(), ink, w.theme.window());
      return text_bottom && mark_bottom;
    }));
    const double above = 16 - (17.0 * 16 / 24 + 0.9);
    EXPECT_NEAR(*text_bottom - *mark_bottom, above, 1)
        << "text ink ends on row " << *text_bottom << ", the mark's on row " << *mark_bottom;
  }
  EXPECT_EQ(view_warnings(), "");
}

// A change is one line: the old text, the arrow standing on the texts'
// first baseline, the new text, 12 apart; a long text wraps within its
// share of the width rather than pushing the arrow onto a line of its own.
TEST(MainWindow, TheChangeLineStandsOnItsFirstBaseline) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  const std::string long_text =
      "Созвон с командой по плану выпуска, вторник, 10:00, переговорная на третьем этаже, "
      "с демонстрацией нового экрана и разбором замечаний";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    bool before_wraps;
    bool after_wraps;
  };
  const Case cases[] = {
      {"two short texts", "10:00", "11:30", false, false},
      {"a long old text", long_text, "Среда, 11:30", true, false},
      {"a long new text", "Вторник", long_text, false, true},
      {"two long texts", long_text, long_text, true, true},
      {"no old text", "", "11:30", false, false},
  };
  std::uint64_t turn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++turn;
    wire::NodeView view;
    view.kind = wire::NodeView::Kind::Object;
    view.name = "Перенос встречи";
    view.body = types::Body{types::Change{c.before, c.after, "Перенесено"}};
    w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
        turn,
        wire::Event{wire::Event::Show{
            .view = view, .version = turn, .size = wire::Size::Screen, .turn = {.id = turn}}}}}});
    // The screen's own line (an earlier screen may stay behind it).
    QQuickItem* line = nullptr;
    std::vector<QQuickItem*> before, arrow, after;
    const auto shows = [](QQuickItem* text, const std::string& wanted) {
      return text->property("text").toString() == QString::fromStdString(wanted);
    };
    ASSERT_TRUE(spin_until([&] {
      std::vector<QQuickItem*> lines;
      named(w.window.rootObject(), "changeLine", lines);
      for (QQuickItem* each : lines) {
        before.clear();
        after.clear();
        named(each, "changeBefore", before);
        named(each, "changeAfter", after);
        if (before.size() == 1u && after.size() == 1u && shows(before[0], c.before) &&
            shows(after[0], c.after)) {
          line = each;
          return true;
        }
      }
      return false;
    }));
    named(line, "changeArrow", arrow);
    ASSERT_EQ(arrow.size(), 1u);
    const auto place = [](QQuickItem* item) {
      return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const QRectF b = place(before[0]);
    const QRectF a = place(arrow[0]);
    const QRectF n = place(after[0]);
    const QRectF body = place(line->parentItem());
    const auto baseline = [](QQuickItem* text) {
      return text->mapToScene(QPointF(0, text->baselineOffset())).y();
    };
    EXPECT_DOUBLE_EQ(a.bottom(), baseline(before[0]));
    EXPECT_DOUBLE_EQ(a.bottom(), baseline(after[0]));
    // An empty old text takes no room, and no spacing before the arrow.
    // A wrapped text is as wide as its widest line.
    EXPECT_DOUBLE_EQ(a.left() - b.right(), c.before.empty() ? 0 : 12);
    EXPECT_DOUBLE_EQ(n.left() - a.right(), 12);
    EXPECT_DOUBLE_EQ(b.left(), body.left());
    EXPECT_LE(n.right(), body.right() + 0.5);
    EXPECT_EQ(before[0]->height() > 25, c.before_wraps) << before[0]->height();
    EXPECT_EQ(after[0]->height() > 25, c.after_wraps) << after[0]->height();
    for (QQuickItem* text : {before[0], after[0]}) {
      EXPECT_LT(text->width() - text->property("contentWidth").toDouble(), 1) << text->width();
    }
  }
  std::string warnings;
  for (const QString& m : qml_warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  EXPECT_EQ(warnings, "");
}

// The rest layout's centred speech block centres the streamed text as a
// whole; a text that wraps keeps its lines flush left, as it is read.
TEST(MainWindow, TheStreamedTextIsCentredWholeWithItsLinesLeading) {
  application();
  Window w;
  w.window.present();
  struct Case {
    const char* name;
    const char* text;
    bool wraps;
  };
  const Case cases[] = {
      {"short", "Ответ готов", false},
      {"long",
       "Ответ длиннее строки: задача записана на завтра, напоминание придёт утром, а черновик "
       "ждёт в почте.",
       true}};
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.session.receive(wire::Incoming{wire::NodeMessage{
        wire::NodeMessage::Event{++seq, wire::Event{wire::Event::Stream{c.text}}}}});
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::vector<QQuickItem*> found;
    named(w.window.rootObject(), "streamedText", found);
    ASSERT_EQ(found.size(), 1u);
    QQuickItem* text = found.front();
    QQuickItem* area = text->parentItem();
    EXPECT_EQ(text->property("horizontalAlignment").toInt(), Qt::AlignLeft);
    EXPECT_EQ(text->height() > 30, c.wraps);
    EXPECT_NEAR(text->x(), area->width() - text->x() - text->width(), 0.5);
    if (!c.wraps) {
      EXPECT_LT(text->width(), area->width());
    }
  }
}

// A streamed text past four lines shows its last four, as they wrap; the
// mark "…" takes the place of the first shown line's first characters, as
// many as it is wide, so that no cut word shows beside it whole.
TEST(MainWindow, ALongStreamedTextShowsItsLastFourLinesWithTheCutMarkOverTheirStart) {
  application();
  Window w;
  w.window.present();
  struct Case {
    const char* name;
    QString text;
    bool cut;
  };
  const QString paragraph = QString::fromUtf8(
      "Сначала проверю календарь на завтра, потом посмотрю почту и найду письмо от Анны, "
      "затем запишу задачу купить хлеб и молоко, после этого напомню о встрече в десять "
      "утра, а в конце соберу короткую сводку дня, чтобы вы могли её прочитать за минуту. "
      "Конец ответа.");
  const Case cases[] = {
      {"four lines", QString::fromUtf8("один\nдва\nтри\nчетыре"), false},
      {"eight lines",
       QString::fromUtf8("строка один\nстрока два\nстрока три\nстрока четыре\n"
                         "Пятая строка\nстрока шесть\nстрока семь\nстрока восемь"),
       true},
      {"a paragraph", paragraph, true},
  };
  std::uint64_t seq = 0;
  // The streamed text's item once `text` alone was streamed: a gap in the
  // events clears what was streamed before.
  const auto stream = [&](const QString& text) -> QQuickItem* {
    seq += 2;
    w.session.receive(wire::Incoming{wire::NodeMessage{
        wire::NodeMessage::Event{seq, wire::Event{wire::Event::Stream{text.toStdString()}}}}});
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::vector<QQuickItem*> found;
    named(w.window.rootObject(), "streamedText", found);
    return found.size() == 1 ? found.front() : nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* text = stream(c.text);
    ASSERT_NE(text, nullptr);
    const QString shown = text->property("text").toString();
    EXPECT_EQ(text->property("lineCount").toInt(), 4);
    EXPECT_DOUBLE_EQ(text->height(), 4 * 24);
    EXPECT_DOUBLE_EQ(text->parentItem()->height(), 4 * 24) << "every shown line in view";
    if (!c.cut) {
      EXPECT_EQ(shown, c.text);
      continue;
    }
    ASSERT_TRUE(shown.startsWith(QString::fromUtf8("…"))) << shown.toStdString();
    // The lines shown are the text's end, as it wrapped.
    QString rest = shown.mid(1);
    QString whole = c.text;
    rest.remove(QLatin1Char('\n'));
    whole.remove(QLatin1Char('\n'));
    EXPECT_TRUE(whole.endsWith(rest)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(c.text.right(20)));
  }
  // The line of the eight that the mark begins: its head is covered, as
  // wide as the mark, and no more.
  const QString head = QString::fromUtf8("Пятая строка");
  QQuickItem* text = stream(cases[1].text);
  ASSERT_NE(text, nullptr);
  const QString first = text->property("text").toString().section(QLatin1Char('\n'), 0, 0);
  const QString kept = first.mid(1);
  ASSERT_TRUE(head.endsWith(kept)) << first.toStdString();
  const QString covered = head.left(head.size() - kept.size());
  ASSERT_FALSE(covered.isEmpty()) << "the mark covers the line's first characters";
  const QFontMetricsF metrics(text->property("font").value<QFont>());
  const double mark = metrics.horizontalAdvance(QString::fromUtf8("…"));
  EXPECT_GE(metrics.horizontalAdvance(covered), mark);
  EXPECT_LT(metrics.horizontalAdvance(covered.chopped(1)), mark);
}

// The palette lies over the layout in front, whatever the size: the dim
// backdrop covers the bar's title, so that none of its dark text shows.
TEST(MainWindow, ThePaletteLiesOverTheLayoutInFront) {
  application();
  Window w;
  w.window.present();
  for (const wire::Size size : {wire::Size::Rest, wire::Size::Screen}) {
    SCOPED_TRACE(static_cast<int>(size));
    if (size == wire::Size::Screen) w.session.expand();
    w.window.palette().set_shown(false);
    const std::vector<QQuickItem*> inputs = once_alone(w.window.rootObject(), "inputField");
    ASSERT_EQ(inputs.size(), 1u);
    // The input line's bar, dark-edged on the light window while the line
    // has the keyboard, under the dim.
    w.window.requestActivate();
    ASSERT_TRUE(spin_until([&] { return inputs.front()->width() > 0; }));
    click_at(w.window, inputs.front(),
             QPointF(inputs.front()->width() / 2, inputs.front()->height() / 2));
    ASSERT_TRUE(inputs.front()->hasActiveFocus());
    QQuickItem* bar = inputs.front()->parentItem()->parentItem();
    // Read afresh each time: the window may still be taking its size.
    const auto darkest = [&] {
      const QRect area = bar->mapRectToScene(bar->boundingRect()).toAlignedRect();
      const QImage frame = w.window.grabWindow();
      int low = 255;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          const QColor c = frame.pixelColor(x, y);
          low = std::min({low, c.red(), c.green(), c.blue()});
        }
      }
      return low;
    };
    // Its border and icons, without the palette, once the layout has faded in.
    ASSERT_TRUE(spin_until([&] { return darkest() < 0x40; }));
    w.window.palette().set_shown(true);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_GT(darkest(), 0x90);
  }
}

// Every icon as the app's own view draws it, once where numbers are written
// the C way and once where they are written the Russian way (the user's
// locale, which the app's start takes on): each draws something, and the
// pictures are the same.
TEST(MainWindow, IconsDrawTheSameInARussianLocale) {
  application();
  Window w;
  w.window.present();
  constexpr int kCell = 32;
  constexpr int kColumns = 8;
  const int rows = static_cast<int>((views::kIconCount + kColumns - 1) / kColumns);
  QString cells;
  for (std::size_t i = 0; i < views::kIconCount; ++i) {
    const std::string_view name = views::icon_name(static_cast<views::Icon>(i));
    cells += QStringLiteral(
                 "        IconView { width: %1; height: %1; side: 24; color: \"black\"; "
                 "name: \"%2\" }\n")
                 .arg(kCell)
                 .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }
  const QString text = QStringLiteral(R"(
import QtQuick
Rectangle {
    color: "white"
    width: %1
    height: %2
    Grid {
        columns: %3
%4    }
}
)")
                           .arg(kColumns * kCell)
                           .arg(rows * kCell)
                           .arg(kColumns)
                           .arg(cells);
  // Whether each cell holds a dark pixel.
  const auto drawn = [&](const QImage& picture) {
    for (std::size_t i = 0; i < views::kIconCount; ++i) {
      const int x0 = static_cast<int>(i % kColumns) * kCell;
      const int y0 = static_cast<int>(i / kColumns) * kCell;
      bool dark = false;
      for (int y = y0; y < y0 + kCell && !dark; ++y) {
        for (int x = x0; x < x0 + kCell && !dark; ++x) dark = qGray(picture.pixel(x, y)) < 0x80;
      }
      if (!dark) return false;
    }
    return true;
  };
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const auto draw = [&](const char* locale) {
    QImage picture;
    if (std::setlocale(LC_NUMERIC, locale) == nullptr) {
      ADD_FAILURE() << "the system has no " << locale << " locale (scripts/setup makes it)";
      return picture;
    }
    QQmlComponent component(w.window.engine());
    component.setData(text.toUtf8(), QUrl("qrc:/Kova/Views/qml/icons_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* host = qobject_cast<QQuickItem*>(made.get());
    if (host == nullptr) {
      ADD_FAILURE() << component.errorString().toStdString();
      return picture;
    }
    host->setParentItem(w.window.rootObject());
    host->setZ(100);
    // The canvases paint in the frames after they come.
    const bool all = spin_until([&] {
      picture = w.window.grabWindow().copy(0, 0, kColumns * kCell, rows * kCell);
      return drawn(picture);
    });
    EXPECT_TRUE(all) << locale << ": an icon draws nothing";
    return picture;
  };
  const QImage plain = draw("C");
  const QImage russian = draw("ru_RU.UTF-8");
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_FALSE(plain.isNull());
  ASSERT_FALSE(russian.isNull());
  for (std::size_t i = 0; i < views::kIconCount; ++i) {
    const QRect cell(static_cast<int>(i % kColumns) * kCell, static_cast<int>(i / kColumns) * kCell,
                     kCell, kCell);
    EXPECT_TRUE(plain.copy(cell) == russian.copy(cell))
        << views::icon_name(static_cast<views::Icon>(i)) << " differs";
  }
}

// With motion, a layout that comes fades in: reply and screen alike, and
// from one of them to the other.
TEST(MainWindow, ALayoutThatComesFadesIn) {
  application();
  const testkit::ScopedEnv motion("KOVA_REDUCE_MOTION", std::nullopt);
  Window w;
  w.window.present();
  QCoreApplication::processEvents();
  struct Case {
    const char* name;
    wire::Size size;
    const char* layout;
  };
  const Case cases[] = {{"rest to reply", wire::Size::Reply, "replyLayout"},
                        {"reply to screen", wire::Size::Screen, "screenLayout"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
        static_cast<std::uint64_t>(c.size),
        wire::Event{
            wire::Event::Show{.view = {}, .version = 1, .size = c.size, .turn = {.id = 1}}}}}});
    std::vector<QQuickItem*> found;
    named(w.window.rootObject(), c.layout, found);
    ASSERT_EQ(found.size(), 1u);
    QQuickItem* layout = found.front();
    EXPECT_LT(layout->opacity(), 1.0);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (layout->opacity() < 1.0 && std::chrono::steady_clock::now() < end) {
      offscreen::wait_for_events(20ms);
    }
    EXPECT_EQ(layout->opacity(), 1.0);
  }
}

// A new line of the assistant comes in ease-out over 0.16 s.
TEST(MainWindow, TheLineComesInEaseOut) {
  application();
  Window w;
  w.window.present();
  std::vector<QQuickItem*> lines;
  items_with_text(w.window.rootObject(), "Просыпаюсь…", lines);
  ASSERT_FALSE(lines.empty());
  QQuickItem* line = lines.front()->parentItem();
  ASSERT_NE(line, nullptr);
  int animations = 0;
  for (QObject* child : line->findChildren<QObject*>()) {
    if (std::string(child->metaObject()->className()) != "QQuickNumberAnimation") continue;
    ++animations;
    SCOPED_TRACE(child->property("property").toString().toStdString());
    EXPECT_EQ(child->property("duration").toInt(), 160);
    EXPECT_EQ(child->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutCubic);
  }
  EXPECT_EQ(animations, 2);  // the fade and the rise
}

// Runs the event loop until `done` or 20 s.
// What the views' own files made Qt warn about.
std::string view_warnings() {
  std::string warnings;
  for (const QString& m : qml_warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  return warnings;
}

std::optional<std::string> motion_setting(bool motion) {
  if (motion) return std::nullopt;
  return "1";
}

void show(surface_session::Session& session, std::uint64_t seq, wire::Size size, std::uint64_t turn,
          const std::string& said = {}, const std::string& line = {}) {
  wire::NodeView view;
  view.line.text = line;
  wire::Turn shown{.id = turn};
  if (!said.empty()) shown.said = said;
  session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      seq,
      wire::Event{wire::Event::Show{.view = view, .version = seq, .size = size, .turn = shown}}}}});
}

// A line that is replaced leaves as a copy of itself over the new one,
// fading out while it sinks 2 points, and is gone after, reduced motion or
// not.
TEST(MainWindow, AReplacedLineFadesOutAndSinksWhileTheNewOneComesIn) {
  application();
  qml_warnings().clear();
  struct Case {
    const char* name;
    bool motion;
  };
  const Case cases[] = {{"with motion", true}, {"reduced motion", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::ScopedEnv reduce("KOVA_REDUCE_MOTION", motion_setting(c.motion));
    Window w;
    w.window.present();
    QCoreApplication::processEvents();
    QQuickItem* root = w.window.rootObject();
    ASSERT_TRUE(shows(root, "Просыпаюсь…"));
    // A daemon too new for the app: the line and its mark change together.
    w.session.receive(
        wire::Incoming{wire::NodeMessage{wire::NodeMessage::Refused{0, wire::Refusal::Protocol}}});
    ASSERT_TRUE(spin_until([&] { return shows(root, "Нужно обновить приложение."); }));
    std::vector<QQuickItem*> leaving;
    named(root, "leavingLine", leaving);
    ASSERT_EQ(leaving.size(), 1u) << "one copy of the old line, not one per changed property";
    QPointer<QQuickItem> copy = leaving.front();
    std::vector<QQuickItem*> old;
    items_with_text(copy, "Просыпаюсь…", old);
    ASSERT_EQ(old.size(), 1u);
    auto* leave = copy->findChild<QObject*>("lineLeave");
    ASSERT_NE(leave, nullptr);
    EXPECT_TRUE(leave->property("running").toBool());
    int animations = 0;
    for (QObject* child : leave->findChildren<QObject*>()) {
      if (std::string(child->metaObject()->className()) != "QQuickNumberAnimation") continue;
      ++animations;
      const std::string property = child->property("property").toString().toStdString();
      SCOPED_TRACE(property);
      EXPECT_EQ(child->property("to").toDouble(), property == "opacity" ? 0.0 : 2.0);
      EXPECT_EQ(child->property("duration").toInt(), 160);
      EXPECT_EQ(child->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutCubic);
    }
    EXPECT_EQ(animations, 2);  // the fade and the fall
    EXPECT_TRUE(spin_until([&] { return copy.isNull(); })) << "the old line stays";
    EXPECT_FALSE(shows(root, "Просыпаюсь…"));
    EXPECT_TRUE(shows(root, "Нужно обновить приложение."));
  }
  EXPECT_EQ(view_warnings(), "");
}

// A line is its text and mark as sent: two texts that read alike once their
// markup is applied are still two lines, and the second replaces the first;
// an equal line leaves the view as it is. The text is set in the step the
// host gives.
TEST(MainWindow, ALineIsReplacedWhenItsTextOrMarkDiffers) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  QCoreApplication::processEvents();
  QQuickItem* root = w.window.rootObject();
  struct Shown {
    const char* text;
    const char* rich;
    const char* mark;
  };
  struct Case {
    const char* name;
    Shown before;
    Shown after;
    bool replaced;
  };
  const Case cases[] = {
      {"texts that render alike", {"a\\*b", "a*b", "none"}, {"a*b", "a*b", "none"}, true},
      {"another mark", {"a", "a", "none"}, {"a", "a", "done"}, true},
      {"another text", {"a", "a", "none"}, {"b", "b", "none"}, true},
      {"an equal line", {"a", "a", "done"}, {"a", "a", "done"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQmlComponent component(w.window.engine());
    component.setData(
        "import QtQuick\nLineView { width: 300; step: theme.tokens.typeScale.reading }",
        QUrl("qrc:/Kova/Views/qml/line_view_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* line = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(line, nullptr) << component.errorString().toStdString();
    line->setParentItem(root);
    const auto set = [&](const Shown& shown) {
      line->setProperty("text", QString::fromUtf8(shown.text));
      line->setProperty("rich", QString::fromUtf8(shown.rich));
      line->setProperty("mark", QString::fromUtf8(shown.mark));
    };
    const auto copies = [&] {
      std::vector<QQuickItem*> out;
      named(line, "leavingLine", out);
      return out.size();
    };
    set(c.before);
    ASSERT_TRUE(spin_until([&] { return !line->property("replacing").toBool(); }));
    set(c.after);
    EXPECT_EQ(copies(), c.replaced ? 1u : 0u);
    ASSERT_TRUE(spin_until([&] { return copies() == 0; }));
    std::vector<QQuickItem*> texts;
    named(line, "lineText", texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front()->property("step").toMap().value("line").toDouble(), 25.0)
        << "the host's step";
  }
  EXPECT_EQ(view_warnings(), "");
}

// A layout's orb slot is the first orb place in view order, in the
// layout's coordinates, and moves with it; a press on the place runs the
// call it was given.
TEST(MainWindow, TheOrbSlotIsTheFirstOrbPlaceAndMovesWithIt) {
  application();
  Window w;
  w.window.present();
  QQmlComponent component(w.window.engine());
  component.setData(R"(
import QtQuick
Item {
    id: layout
    width: 300
    height: 200
    property int calls: 0
    readonly property rect orbSlot: slot.bounds
    OrbSlot { id: slot; layout: layout }
    Column {
        objectName: "column"
        x: 10
        y: 20
        Item { width: 5; height: 7 }
        OrbPlace { diameter: 30; call: () => ++layout.calls }
    }
    OrbPlace { x: 200; diameter: 50; call: () => {} }
}
)",
                    QUrl("qrc:/Kova/Views/qml/orb_slot_test.qml"));
  std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
  auto* layout = qobject_cast<QQuickItem*>(made.get());
  ASSERT_NE(layout, nullptr) << component.errorString().toStdString();
  layout->setParentItem(w.window.rootObject());
  EXPECT_EQ(layout->property("orbSlot").toRectF(), QRectF(10, 27, 30, 30));
  auto* column = layout->findChild<QQuickItem*>("column");
  ASSERT_NE(column, nullptr);
  column->setX(40);
  EXPECT_EQ(layout->property("orbSlot").toRectF(), QRectF(40, 27, 30, 30));
  std::vector<QQuickItem*> orbs;
  named(layout, "orbPlace", orbs);
  ASSERT_EQ(orbs.size(), 2u);
  click_at(w.window, orbs.front(), {15, 15});
  EXPECT_EQ(layout->property("calls").toInt(), 1);
  EXPECT_EQ(view_warnings(), "");
}

// While listening, the wave's bars ease to a new level over 0.08 s,
// reduced motion or not: they grow, not jump.
TEST(MainWindow, TheWavesBarsEaseToANewLevel) {
  application();
  qml_warnings().clear();
  for (const bool motion : {true, false}) {
    SCOPED_TRACE(motion ? "with motion" : "reduced motion");
    const testkit::ScopedEnv reduce("KOVA_REDUCE_MOTION", motion_setting(motion));
    Window w;
    w.window.present();
    QCoreApplication::processEvents();
    QQuickItem* root = w.window.rootObject();
    const auto hear = [&](std::uint8_t level) {
      w.session.receive(wire::Incoming{wire::NodeMessage{
          wire::NodeMessage::Voice{wire::Voice{.listening = true, .level = level}}}});
    };
    hear(0);
    std::vector<QQuickItem*> bars;
    ASSERT_TRUE(spin_until([&] {
      bars.clear();
      named(root, "waveBar", bars);
      return bars.size() == 5;
    }));
    for (QQuickItem* bar : bars) EXPECT_EQ(bar->height(), 4.0);
    std::vector<QPointer<QQuickItem>> kept(bars.begin(), bars.end());
    hear(100);
    QCoreApplication::processEvents();
    for (const QPointer<QQuickItem>& bar : kept)
      ASSERT_FALSE(bar.isNull()) << "a bar was made anew";
    const QQuickItem* middle = bars[2];
    EXPECT_LT(middle->height(), 18.0) << "the bar jumped to its height";
    EXPECT_TRUE(spin_until([&] { return middle->height() == 18.0; })) << "the bar stays short";
    EXPECT_NEAR(bars[0]->height(), 16.32, 1e-6);
  }
  EXPECT_EQ(view_warnings(), "");
}

// A layout that goes away fades out over 0.22 s, easing out, beside the
// one that comes, and is gone after, reduced motion or not.
TEST(MainWindow, ALayoutThatGoesFadesOut) {
  application();
  qml_warnings().clear();
  struct Case {
    const char* name;
    std::function<void(surface_session::Session&)> change;
    const char* going;  // none when no layout goes
    const char* coming;
  };
  const std::vector<Case> cases = {
      {"rest to reply", [](auto& s) { show(s, 1, wire::Size::Reply, 1); }, nullptr, "replyLayout"},
      {"reply to screen", [](auto& s) { s.expand(); }, "replyLayout", "screenLayout"},
      {"screen to reply", [](auto& s) { s.settle(wire::Size::Reply); }, "screenLayout",
       "replyLayout"},
      {"reply to rest", [](auto& s) { s.settle(wire::Size::Rest); }, "replyLayout", nullptr},
  };
  for (const bool motion : {true, false}) {
    SCOPED_TRACE(motion ? "with motion" : "reduced motion");
    const testkit::ScopedEnv reduce("KOVA_REDUCE_MOTION", motion_setting(motion));
    Window w;
    w.window.present();
    QCoreApplication::processEvents();
    QQuickItem* root = w.window.rootObject();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<QQuickItem*> before;
      if (c.going != nullptr) named(root, c.going, before);
      ASSERT_EQ(before.size(), c.going != nullptr ? 1u : 0u);
      QPointer<QQuickItem> going = before.empty() ? nullptr : before.front();
      c.change(w.session);
      QCoreApplication::processEvents();
      std::vector<QQuickItem*> coming;
      if (c.coming != nullptr) named(root, c.coming, coming);
      EXPECT_EQ(coming.size(), c.coming != nullptr ? 1u : 0u) << "the coming layout";
      auto* leave = root->findChild<QObject*>("layoutLeave");
      ASSERT_NE(leave, nullptr);
      if (c.going == nullptr) {
        EXPECT_FALSE(leave->property("running").toBool());
        // The rest layout, which stays made, fades out on its own.
        std::vector<QQuickItem*> rest;
        named(root, "restLayout", rest);
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_TRUE(rest.front()->isVisible()) << "the rest layout is gone at once";
        EXPECT_GT(rest.front()->opacity(), 0.0);
        EXPECT_FALSE(rest.front()->isEnabled()) << "a going layout takes no input";
        EXPECT_TRUE(spin_until([&] { return !rest.front()->isVisible(); }))
            << "the rest layout stays";
        continue;
      }
      std::vector<QQuickItem*> after;
      named(root, c.going, after);
      EXPECT_EQ(after.size(), 1u);
      ASSERT_FALSE(going.isNull()) << "the going layout is removed at once";
      EXPECT_TRUE(leave->property("running").toBool());
      EXPECT_EQ(leave->property("to").toDouble(), 0.0);
      EXPECT_EQ(leave->property("duration").toInt(), 220);
      EXPECT_EQ(leave->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutCubic);
      EXPECT_FALSE(going->isEnabled()) << "a going layout takes no input";
      EXPECT_TRUE(spin_until([&] { return going.isNull(); })) << "the going layout stays";
      EXPECT_FALSE(leave->property("running").toBool());
      if (c.coming != nullptr) {
        EXPECT_EQ(coming.front()->opacity(), 1.0);
        EXPECT_TRUE(coming.front()->isEnabled());
      }
      // The keyboard is with the layout shown, not the one that went.
      std::vector<QQuickItem*> holder;
      named(root, c.coming != nullptr ? c.coming : "restLayout", holder);
      ASSERT_EQ(holder.size(), 1u);
      QQuickItem* focus = w.window.activeFocusItem();
      while (focus != nullptr && focus != holder.front()) focus = focus->parentItem();
      EXPECT_NE(focus, nullptr) << "the keyboard is not with the layout shown";
    }
  }
  EXPECT_EQ(view_warnings(), "");
}

// The reply layout, not its input line, holds the keyboard: a printable
// press (shifted or not, several scalars whole) goes to the input and
// settles the window to rest, where the line takes the next key; control
// keys, Ctrl chords and repeats leave reply as it is.
TEST(MainWindow, APrintableKeyInReplyGoesToRestWithIt) {
  application();
  qml_warnings().clear();
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    bool repeat;
    bool taken;
  };
  const Case cases[] = {
      {"a letter", Qt::Key_A, Qt::NoModifier, "ж", false, true},
      {"a shifted letter", Qt::Key_A, Qt::ShiftModifier, "Ж", false, true},
      {"two scalars at once", Qt::Key_unknown, Qt::NoModifier, "e\xcc\x81", false, true},
      {"a Ctrl chord", Qt::Key_A, Qt::ControlModifier, "\x01", false, false},
      {"return", Qt::Key_Return, Qt::NoModifier, "\r", false, false},
      {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", false, false},
      {"delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", false, false},
      {"a repeated letter", Qt::Key_A, Qt::NoModifier, "ж", true, false},
  };
  Window w;
  w.window.present();
  w.window.requestActivate();
  QCoreApplication::processEvents();
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.session.set_input("");
    ++seq;
    show(w.session, seq, wire::Size::Reply, seq);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.session.size(), wire::Size::Reply);
    QQuickItem* focus = w.window.activeFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName().toStdString(), "replyLayout");
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text), c.repeat);
    QCoreApplication::sendEvent(&w.window, &press);
    QCoreApplication::processEvents();
    if (!c.taken) {
      EXPECT_EQ(w.session.size(), wire::Size::Reply);
      EXPECT_EQ(w.session.input(), "");
      w.session.settle(wire::Size::Rest);
      QCoreApplication::processEvents();
      continue;
    }
    EXPECT_EQ(w.session.size(), wire::Size::Rest);
    EXPECT_EQ(w.session.input(), c.text);
    QKeyEvent next(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "б");
    QCoreApplication::sendEvent(&w.window, &next);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.session.input(), std::string(c.text) + "б");
  }
  EXPECT_EQ(view_warnings(), "");
}

// Whether the input line has the keyboard is the scene's, not a layout's:
// the screen layout finds it as the layout before left it (given up in
// reply), and a click into a line carries over as well. The rest layout
// gives the line the keyboard only when text waits in it.
TEST(MainWindow, TypingKeepsItsValueWhenTheLayoutChanges) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  w.window.requestActivate();
  QCoreApplication::processEvents();
  QQuickItem* root = w.window.rootObject();
  struct Step {
    const char* name;
    std::function<void()> change;
    const char* layout;  // the layout shown, which holds the keyboard
    bool typing;         // its input line has it
  };
  const std::vector<Step> steps = {
      {"the window opens at rest, the line empty", [] {}, "restLayout", false},
      {"rest to screen", [&] { w.session.expand(); }, "screenLayout", false},
      {"screen to reply", [&] { w.session.settle(wire::Size::Reply); }, "replyLayout", false},
      {"reply to screen", [&] { w.session.expand(); }, "screenLayout", false},
      {"a click into the screen's line",
       [&] {
         const std::vector<QQuickItem*> fields = once_alone(root, "inputField");
         ASSERT_EQ(fields.size(), 1u);
         click_at(w.window, fields.front(),
                  QPointF(fields.front()->width() / 2, fields.front()->height() / 2));
       },
       "screenLayout", true},
      {"screen to reply again", [&] { w.session.settle(wire::Size::Reply); }, "replyLayout", false},
      {"reply to rest, the line empty", [&] { w.session.settle(wire::Size::Rest); }, "restLayout",
       false},
      {"text typed at screen size, then back to rest",
       [&] {
         w.session.expand();
         QCoreApplication::processEvents();
         w.session.set_input("ж");
         w.session.settle(wire::Size::Rest);
       },
       "restLayout", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    QCoreApplication::processEvents();
    const std::vector<QQuickItem*> layout = once_alone(root, step.layout);
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_EQ(root->property("typing").toBool(), step.typing);
    QQuickItem* focus = w.window.activeFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName() == "inputField", step.typing)
        << "the keyboard is with " << focus->objectName().toStdString();
    while (focus != nullptr && focus != layout.front()) focus = focus->parentItem();
    EXPECT_NE(focus, nullptr) << "the keyboard is not with the layout shown";
  }
  EXPECT_EQ(view_warnings(), "");
}

// Where the layout itself holds the keyboard (at start, at rest with an
// empty line, on a screen such as the first run's), the letters typed go
// into the input line, which takes the keyboard: nothing typed before a
// click is lost.
TEST(MainWindow, LettersTypedBeforeAnyClickGoToTheInputLine) {
  application();
  qml_warnings().clear();
  struct Case {
    const char* name;
    std::function<void(Window&)> show;
    const char* layout;
  };
  const Case cases[] = {
      {"at rest, as the window opens", [](Window&) {}, "restLayout"},
      {"on a screen", [](Window& w) { w.session.expand(); }, "screenLayout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.window.present();
    w.window.requestActivate();
    QCoreApplication::processEvents();
    c.show(w);
    QCoreApplication::processEvents();
    QQuickItem* focus = w.window.activeFocusItem();
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(focus->objectName().toStdString(), c.layout);
    for (const char* letter : {"д", "е", "л", "о"}) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(letter));
      QCoreApplication::sendEvent(&w.window, &press);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(w.session.input(), "дело");
    focus = w.window.activeFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName().toStdString(), "inputField");
    EXPECT_TRUE(w.window.rootObject()->property("typing").toBool());
  }
  EXPECT_EQ(view_warnings(), "");
}

// The bar's title ends where the stack's spacing of 16 on both sides of
// its flexible space leaves room for what stands after it: the working
// badge while the node works, else the collapse button. Before it stand a
// gap of 76, the orb and back, 16 apart.
TEST(MainWindow, TheBarTitleLeavesRoomForTheBadgeAndCollapse) {
  application();
  qml_warnings().clear();
  struct Case {
    const char* name;
    bool working;
    const char* after;  // what the title leaves its room to
  };
  const Case cases[] = {{"working", true, "workingBadge"}, {"idle", false, "barCollapse"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.window.present();
    wire::NodeView view;
    view.kind = wire::NodeView::Kind::Object;
    view.name = std::string(200, 'w');
    w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
        1, wire::Event{wire::Event::Show{
               .view = view, .version = 1, .size = wire::Size::Screen, .turn = {.id = 1}}}}}});
    w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
        2, wire::Event{wire::Event::Working{.active = c.working, .turn = 1}}}}});
    QQuickItem* root = w.window.rootObject();
    const std::vector<QQuickItem*> titles = once_alone(root, "barTitle");
    ASSERT_EQ(titles.size(), 1u);
    const std::vector<QQuickItem*> after = once_alone(root, c.after);
    ASSERT_EQ(after.size(), 1u);
    ASSERT_TRUE(spin_until([&] { return titles.front()->width() > 100; }));
    const QRectF title = titles.front()->mapRectToScene(
        QRectF(0, 0, titles.front()->width(), titles.front()->height()));
    const QRectF next = after.front()->mapRectToScene(QRectF(0, 0, after.front()->width(), 1));
    EXPECT_DOUBLE_EQ(next.left() - title.right(), 32);
    EXPECT_TRUE(titles.front()->property("truncated").toBool());
    // From the leading edge: a gap of 76, then the orb, back and the title,
    // each 16 after the one before.
    const std::vector<QQuickItem*> bars = once_alone(root, "screenBar");
    ASSERT_EQ(bars.size(), 1u);
    const double edge = bars.front()->mapToScene(QPointF(0, 0)).x();
    double at = edge + 76 + 16;
    for (const char* name : {"orbPlace", "barBack"}) {
      SCOPED_TRACE(name);
      std::vector<QQuickItem*> found;
      named(bars.front(), name, found);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_DOUBLE_EQ(found.front()->mapToScene(QPointF(0, 0)).x(), at);
      at += found.front()->width() + 16;
    }
    EXPECT_DOUBLE_EQ(title.left(), at);
  }
  EXPECT_EQ(view_warnings(), "");
}

// The offered actions stand in role order (primary, quiet, danger, the
// node's order within a role), the first `limit` as buttons and the rest
// in the "Ещё" menu, danger marked; each hands the chosen action to the
// `act` its host gives. A primary capsule takes clicks inside its rounded
// ends only; the menu's icon takes the platform's secondary label colour.
TEST(MainWindow, ActionsStandInRoleOrderAndGoToTheirHostsAct) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  w.window.requestActivate();
  QQuickItem* root = w.window.rootObject();
  const auto action = [](const char* id, const char* role) {
    return QVariantMap{{"id", id}, {"verb", QString(id).toUpper()}, {"role", role}};
  };
  // quiet A, primary B, danger C, primary D
  const QVariantList offered{action("a", "quiet"), action("b", "primary"), action("c", "danger"),
                             action("d", "primary")};
  const QVariantList two_quiet{action("d", "danger"), action("q1", "quiet"), action("p", "primary"),
                               action("q2", "quiet")};
  struct Case {
    const char* name;
    QVariantList actions;
    int limit;
    QStringList buttons;
    QStringList menu;
    QString danger;  // the verb marked destructive
  };
  const Case cases[] = {
      {"a limit of four", offered, 4, {"B", "D", "A", "C"}, {}, "C"},
      {"a limit of two", offered, 2, {"B", "D"}, {"A", "C"}, "C"},
      {"a limit of none", offered, 0, {}, {"B", "D", "A", "C"}, "C"},
      {"a limit past the count", offered, 5, {"B", "D", "A", "C"}, {}, "C"},
      {"two of a role in the node's order", two_quiet, 2, {"P", "Q1"}, {"Q2", "D"}, "D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQmlComponent component(w.window.engine());
    component.setData(R"(
import QtQuick
Item {
    id: host
    width: 600
    height: 300
    property var chosen: []
    ActionsView {
        objectName: "actionsUnderTest"
        y: 100
        act: (action) => host.chosen = host.chosen.concat([action.id])
    }
}
)",
                      QUrl("qrc:/Kova/Views/qml/actions_view_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* host = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(host, nullptr) << component.errorString().toStdString();
    host->setParentItem(root);
    std::vector<QQuickItem*> views;
    named(host, "actionsUnderTest", views);
    ASSERT_EQ(views.size(), 1u);
    QQuickItem* view = views.front();
    view->setProperty("actions", c.actions);
    view->setProperty("limit", c.limit);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // Drawn once, so that the row has laid its buttons out where the user
    // sees them before clicking one.
    w.window.grabWindow();
    std::vector<QQuickItem*> buttons;
    QStringList verbs;
    for (QQuickItem* child : view->childItems()) {
      if (child->isVisible() && child->property("verb").isValid()) {
        buttons.push_back(child);
        verbs << child->property("verb").toString();
      }
    }
    EXPECT_EQ(verbs, c.buttons);
    const std::vector<QQuickItem*> more = [&] {
      std::vector<QQuickItem*> found;
      named(view, "moreButton", found);
      return found;
    }();
    ASSERT_EQ(more.size(), c.menu.isEmpty() ? 0u : 1u);
    const auto chosen = [&] { return host->property("chosen").toStringList(); };
    QStringList expected;
    // A button's click reaches `act` with its action.
    if (!buttons.empty()) {
      click_at(w.window, buttons.front(), QPointF(buttons.front()->width() / 2, 22));
      expected << c.buttons.front().toLower();
      EXPECT_EQ(chosen(), expected);
    }
    if (more.empty()) continue;
    EXPECT_EQ(more.front()->width(), 24);
    EXPECT_EQ(more.front()->height(), 24);
    std::vector<QQuickItem*> icons;
    named(more.front(), "moreIcon", icons);
    ASSERT_EQ(icons.size(), 1u);
    // The platform's palette is a light one here: under the light look the
    // icon takes its secondary label colour, under the dark look the look's
    // own secondary colour.
    const QPalette platform = QGuiApplication::palette();
    ASSERT_GT(platform.color(QPalette::Active, QPalette::Window).lightnessF(), 0.5);
    for (const char* look : {"light", "dark"}) {
      SCOPED_TRACE(look);
      w.theme.set_appearance(look);
      QCoreApplication::processEvents();
      EXPECT_EQ(icons.front()->property("color").value<QColor>(),
                std::string_view(look) == "light"
                    ? platform.color(QPalette::Active, QPalette::PlaceholderText)
                    : w.theme.secondary());
    }
    w.theme.set_appearance("system");
    for (int k = 0; k < c.menu.size(); ++k) {
      click_at(w.window, more.front(), QPointF(12, 12));
      std::vector<QQuickItem*> items;
      named(w.window.contentItem(), "moreItem", items);
      ASSERT_EQ(items.size(), static_cast<std::size_t>(c.menu.size()));
      for (int i = 0; i < c.menu.size(); ++i) {
        std::vector<QQuickItem*> entry;
        for (QQuickItem* child : items[i]->childItems()) {
          if (child->property("verb").isValid()) entry.push_back(child);
        }
        ASSERT_EQ(entry.size(), 1u);
        EXPECT_EQ(entry.front()->property("verb").toString(), c.menu[i]);
        EXPECT_EQ(entry.front()->property("role").toString() == "danger", c.menu[i] == c.danger);
      }
      click_at(w.window, items[k], QPointF(items[k]->width() / 2, items[k]->height() / 2));
      expected << c.menu[k].toLower();
      EXPECT_EQ(chosen(), expected);
    }
  }

  // A primary capsule 44 high: its middle and its rounded end's inside
  // act; the corners of its rectangle do not.
  QQmlComponent component(w.window.engine());
  component.setData(R"(
import QtQuick
Item {
    id: host
    width: 400
    height: 200
    property int presses: 0
    VerbButton {
        objectName: "capsuleUnderTest"
        y: 50
        verb: "Сохранить"
        role: "primary"
        onPressed: ++host.presses
    }
}
)",
                    QUrl("qrc:/Kova/Views/qml/verb_button_test.qml"));
  std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
  auto* host = qobject_cast<QQuickItem*>(made.get());
  ASSERT_NE(host, nullptr) << component.errorString().toStdString();
  host->setParentItem(root);
  std::vector<QQuickItem*> found;
  named(host, "capsuleUnderTest", found);
  ASSERT_EQ(found.size(), 1u);
  QQuickItem* capsule = found.front();
  ASSERT_EQ(capsule->height(), 44);
  const double width = capsule->width();
  struct Press {
    const char* name;
    QPointF at;
    int presses;
  };
  const Press presses[] = {{"the middle", {width / 2, 22}, 1},
                           {"inside the left end", {4, 22}, 1},
                           {"inside the right end", {width - 4, 22}, 1},
                           {"the top left corner", {2, 2}, 0},
                           {"the bottom right corner", {width - 2, 42}, 0}};
  for (const Press& p : presses) {
    SCOPED_TRACE(p.name);
    host->setProperty("presses", 0);
    click_at(w.window, capsule, p.at);
    EXPECT_EQ(host->property("presses").toInt(), p.presses);
  }
  EXPECT_EQ(view_warnings(), "");
}

// Every change of the newest turn moves the feed to its end with a glide
// of 0.16 s, easing out, that ends with the feed's end at the view's
// bottom; under reduced motion too.
TEST(MainWindow, TheFeedGlidesToANewTurn) {
  application();
  qml_warnings().clear();
  struct Case {
    const char* name;
    bool motion;
  };
  const Case cases[] = {{"with motion", true}, {"reduced motion", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::ScopedEnv reduce("KOVA_REDUCE_MOTION", motion_setting(c.motion));
    Window w;
    w.window.present();
    QCoreApplication::processEvents();
    QQuickItem* root = w.window.rootObject();
    std::uint64_t turn = 1;
    for (; turn <= 6; ++turn) {
      show(w.session, turn, wire::Size::Reply, turn, "вопрос " + std::to_string(turn),
           "Ответ номер " + std::to_string(turn) + ".");
    }
    std::vector<QQuickItem*> feeds;
    ASSERT_TRUE(spin_until([&] {
      feeds.clear();
      named(root, "feedView", feeds);
      return feeds.size() == 1 && w.window.size() == QSize(720, 360);
    }));
    QQuickItem* feed = feeds.front();
    auto* glide = feed->findChild<QObject*>("feedGlide");
    ASSERT_NE(glide, nullptr);
    const auto end = [&] { return feed->property("contentHeight").toDouble() - feed->height(); };
    const auto at_end = [&] {
      return !glide->property("running").toBool() && feed->property("contentY").toDouble() == end();
    };
    ASSERT_TRUE(spin_until(at_end));
    ASSERT_GT(end(), 0) << "the feed does not overflow its view";

    const double before = feed->property("contentY").toDouble();
    const double grown_before = end();
    show(w.session, turn, wire::Size::Reply, turn, "ещё вопрос", "Ещё ответ.");
    bool glided = false;
    ASSERT_TRUE(spin_until([&] {
      glided = glided || glide->property("running").toBool();
      return end() > grown_before && glided;
    })) << "the feed did not glide";
    EXPECT_LT(feed->property("contentY").toDouble(), end()) << "the feed jumped";
    EXPECT_GE(feed->property("contentY").toDouble(), before);
    EXPECT_EQ(glide->property("duration").toInt(), 160);
    EXPECT_EQ(glide->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutCubic);
    EXPECT_TRUE(spin_until(at_end)) << "the glide does not end at the feed's end";
    std::vector<QQuickItem*> marker;
    named(feed, "feed.end", marker);
    ASSERT_EQ(marker.size(), 1u);
    EXPECT_NEAR(marker.front()->mapToItem(feed, QPointF(0, 1)).y(), feed->height() - 12, 0.5);
    // The feed that overflows its view has a vertical scroll indicator, at
    // its end and shorter than the whole.
    auto* indicator = feed->findChild<QObject*>("feedIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->property("orientation").toInt(), Qt::Vertical);
    EXPECT_LT(indicator->property("size").toDouble(), 1.0);
    EXPECT_NEAR(indicator->property("position").toDouble() + indicator->property("size").toDouble(),
                1.0, 0.01);
  }
  EXPECT_EQ(view_warnings(), "");
}

// A feed of six turns that overflows its view, at rest at its end, with a
// watch on its glide: how many ran to where they were going and how many
// stopped short.
struct FeedAtEnd {
  QQuickItem* feed = nullptr;
  QObject* glide = nullptr;
  std::unique_ptr<QObject> watch;
  std::uint64_t next = 7;  // the next turn and sequence number

  [[nodiscard]] double end() const {
    return feed->property("contentHeight").toDouble() - feed->height();
  }
  [[nodiscard]] bool at_rest_at_end() const {
    return !glide->property("running").toBool() && feed->property("waitingGlides").toInt() == 0 &&
           feed->property("lateRequests").toInt() == 0 && !feed->property("moving").toBool() &&
           feed->property("contentY").toDouble() == end();
  }
  [[nodiscard]] int counted(const char* name) const { return watch->property(name).toInt(); }
};

void open_feed_at_end(Window& w, FeedAtEnd& out) {
  w.window.present();
  QCoreApplication::processEvents();
  QQuickItem* root = w.window.rootObject();
  for (std::uint64_t turn = 1; turn <= 6; ++turn) {
    show(w.session, turn, wire::Size::Reply, turn, "вопрос " + std::to_string(turn),
         "Ответ номер " + std::to_string(turn) + ".");
  }
  std::vector<QQuickItem*> feeds;
  ASSERT_TRUE(spin_until([&] {
    feeds.clear();
    named(root, "feedView", feeds);
    return feeds.size() == 1 && w.window.size() == QSize(720, 360);
  }));
  out.feed = feeds.front();
  out.glide = out.feed->findChild<QObject*>("feedGlide");
  ASSERT_NE(out.glide, nullptr);
  ASSERT_TRUE(spin_until([&] { return out.at_rest_at_end(); }));
  ASSERT_GT(out.end(), 0) << "the feed does not overflow its view";
  QQmlComponent component(w.window.engine());
  component.setData(R"(
import QtQuick
QtObject {
    property QtObject glide
    property Item feed
    property int ended: 0
    property int cut: 0
    property Connections watch: Connections {
        target: glide
        function onRunningChanged() {
            if (glide.running) return
            if (feed.contentY === glide.to) ++ended
            else ++cut
        }
    }
}
)",
                    QUrl("qrc:/Kova/Views/qml/feed_glide_watch.qml"));
  out.watch.reset(component.create(w.window.rootContext()));
  ASSERT_NE(out.watch, nullptr) << component.errorString().toStdString();
  out.watch->setProperty("glide", QVariant::fromValue(out.glide));
  out.watch->setProperty("feed", QVariant::fromValue(static_cast<QObject*>(out.feed)));
}

void wait_real(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) offscreen::wait_for_events(5ms);
}

// Two new turns 50 ms apart: the second one's glides wait for the glide
// under way, and every glide runs to where it was going, the last to the
// feed's end as it is by then.
TEST(MainWindow, FeedGlidesAskedForWhileOneRunsWaitAndEachRunsToItsEnd) {
  application();
  qml_warnings().clear();
  Window w;
  FeedAtEnd f;
  ASSERT_NO_FATAL_FAILURE(open_feed_at_end(w, f));
  show(w.session, f.next, wire::Size::Reply, f.next, "ещё вопрос", "Ещё ответ.");
  ++f.next;
  ASSERT_TRUE(spin_until([&] { return f.glide->property("running").toBool(); }));
  wait_real(50ms);
  show(w.session, f.next, wire::Size::Reply, f.next, "и ещё вопрос", "И ещё ответ.");
  ASSERT_TRUE(spin_until([&] { return f.at_rest_at_end(); }));
  EXPECT_GE(f.counted("ended"), 2) << "both new turns glide";
  EXPECT_EQ(f.counted("cut"), 0) << "a glide was cut short";
  std::vector<QQuickItem*> marker;
  named(f.feed, "feed.end", marker);
  ASSERT_EQ(marker.size(), 1u);
  EXPECT_NEAR(marker.front()->mapToItem(f.feed, QPointF(0, 1)).y(), f.feed->height() - 12, 0.5);
  EXPECT_EQ(view_warnings(), "");
}

// The user's own scrolling stops a glide where it is; the glides still
// asked for wait until the feed rests and then take it to its end.
TEST(MainWindow, TheUsersScrollingStopsAFeedGlideAndTheRestFollowOnceItRests) {
  application();
  qml_warnings().clear();
  Window w;
  FeedAtEnd f;
  ASSERT_NO_FATAL_FAILURE(open_feed_at_end(w, f));
  show(w.session, f.next, wire::Size::Reply, f.next, "ещё вопрос", "Ещё ответ.");
  ASSERT_TRUE(spin_until([&] { return f.glide->property("running").toBool(); }));
  // A flick towards the feed's beginning, as a user's swipe starts one.
  ASSERT_TRUE(QMetaObject::invokeMethod(f.feed, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, 1500)));
  EXPECT_TRUE(f.feed->property("moving").toBool());
  EXPECT_FALSE(f.glide->property("running").toBool());
  EXPECT_EQ(f.counted("cut"), 1);
  // The flick has more speed than the feed has room above: left alone, it
  // takes the feed to its beginning.
  double highest = f.feed->property("contentY").toDouble();
  ASSERT_TRUE(spin_until([&] {
    highest = std::min(highest, f.feed->property("contentY").toDouble());
    return f.at_rest_at_end();
  }));
  EXPECT_LE(highest, 0.5) << "a glide cut the user's flick short";
  EXPECT_GE(f.counted("ended"), 1) << "no glide took the feed back to its end";
  EXPECT_EQ(view_warnings(), "");
}

// A receipt keeps its one row while the row has room for its parts at
// their natural widths 8 apart, with at least 8 more between the title and
// the tail, whose meta and «Отменить» stand 8 apart; a point less and the
// title goes to a second line.
TEST(MainWindow, AReceiptKeepsOneRowWhileItsPartsFitTheirSpacing) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  QQuickItem* root = w.window.rootObject();
  struct Case {
    const char* name;
    const char* meta;  // empty for none
    bool undo;
  };
  const Case cases[] = {{"meta and undo", "завтра в 9:00", true},
                        {"meta without undo", "завтра в 9:00", false},
                        {"undo without meta", "", true},
                        {"neither", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQmlComponent component(w.window.engine());
    component.setData(R"(
import QtQuick
Item {
    width: 700
    height: 100
    ReceiptRow { objectName: "receiptUnderTest" }
}
)",
                      QUrl("qrc:/Kova/Views/qml/receipt_row_test.qml"));
    std::unique_ptr<QObject> made(component.create(w.window.rootContext()));
    auto* host = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(host, nullptr) << component.errorString().toStdString();
    host->setParentItem(root);
    std::vector<QQuickItem*> rows;
    named(host, "receiptUnderTest", rows);
    ASSERT_EQ(rows.size(), 1u);
    QQuickItem* row = rows.front();
    const QString meta = QString::fromUtf8(c.meta);
    row->setProperty(
        "receipt",
        QVariantMap{{"operation", "Задача"},
                    {"title", "Купить хлеб"},
                    {"meta", meta},
                    {"undo", c.undo},
                    {"secondLine", meta.isEmpty() ? "Купить хлеб" : "Купить хлеб · " + meta}});
    row->setWidth(700);
    QCoreApplication::processEvents();
    const auto width_of = [&](const QString& text) {
      std::vector<QQuickItem*> found;
      items_with_text(row, text, found);
      if (found.empty()) return -1.0;
      return QFontMetricsF(found.front()->property("font").value<QFont>()).horizontalAdvance(text);
    };
    const double operation = width_of("Задача");
    const double dot = width_of("·");
    const double title = width_of("Купить хлеб");
    const double meta_width = meta.isEmpty() ? 0 : width_of(meta);
    const double undo = c.undo ? width_of("Отменить") : 0;
    ASSERT_GT(operation, 0);
    ASSERT_GT(dot, 0);
    ASSERT_GT(title, 0);
    ASSERT_GE(meta_width, 0);
    ASSERT_GE(undo, 0);
    const double tail = meta_width + (c.undo && !meta.isEmpty() ? 8 : 0) + undo;
    const double needed = 16 + 8 + operation + 8 + dot + 8 + title + 8 + 8 + 8 + tail;
    row->setWidth(needed + 0.01);
    QCoreApplication::processEvents();
    EXPECT_EQ(row->implicitHeight(), 28) << "one row at " << needed;
    row->setWidth(needed - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(row->implicitHeight(), 38) << "two rows a point under " << needed;
  }
  EXPECT_EQ(view_warnings(), "");
}

// The frame is remembered as the window moves, not only when it closes:
// quitting from the status menu or the keyboard never closes it.
TEST(MainWindow, RemembersWhereItWasMovedWithoutBeingClosed) {
  application();
  QSettings().remove("kova.window");
  {
    Window w;
    w.window.present();
    QCoreApplication::processEvents();
    w.window.setPosition(137, 91);
    // The display server confirms the move when it gets to it; on a busy
    // machine that is after an event of the first placement.
    const auto remembered = [] {
      return QSettings().value("kova.window").toRect().topLeft() == QPoint(137, 91);
    };
    ASSERT_TRUE(spin_until(remembered)) << "the move was not remembered";
    for (const auto until = std::chrono::steady_clock::now() + 300ms;
         std::chrono::steady_clock::now() < until;) {
      offscreen::wait_for_events(20ms);
    }
    ASSERT_TRUE(spin_until(remembered)) << "a later event took the move back";
    ASSERT_EQ(w.window.position(), QPoint(137, 91));
  }
  Window again;
  EXPECT_EQ(again.window.position(), QPoint(137, 91));
  EXPECT_EQ(again.window.size(), QSize(420, 360));
  QSettings().remove("kova.window");
}

void press(QWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(&window, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(&window, &up);
  QCoreApplication::processEvents();
}

void type(QWindow& window, const QString& text) {
  for (const QChar c : text) press(window, Qt::Key_unknown, Qt::NoModifier, QString(c));
}

// A palette entry is 36 high: its title at the row step (17 on 22), its
// detail at the meta step (13 on 18) and its shortcut in 13-point mono.
TEST(MainWindow, ThePalettesEntriesTakeTheirSteps) {
  application();
  QAccessible::setActive(true);
  Window w;
  w.window.present();
  wire::PaletteItem made{.id = *types::ActionId::try_from("go.day"), .title = "День"};
  made.detail = "План и встречи";
  made.shortcut = "Ctrl+1";
  w.session.receive(wire::Incoming{wire::NodeMessage{
      wire::NodeMessage::Event{1, wire::Event{wire::Event::Palette{4, {}, {made}}}}}});
  w.window.palette().set_shown(true);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  std::vector<QQuickItem*> entries;
  named(w.window.rootObject(), "paletteEntry", entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front()->height(), 36);
  struct Case {
    const char* name;
    const char* text;
    int size;
    double line;  // 0: the font's own
    bool mono;
  };
  const Case cases[] = {{"paletteTitle", "День", 17, 22, false},
                        {"paletteDetail", "План и встречи", 13, 18, false},
                        {"paletteShortcut", "Ctrl+1", 13, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QQuickItem*> found;
    named(entries.front(), c.name, found);
    ASSERT_EQ(found.size(), 1u);
    QQuickItem* text = found.front();
    EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(c.text));
    const QFont font = text->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), c.size);
    EXPECT_EQ(font.family() == "monospace", c.mono);
    if (c.line > 0) {
      EXPECT_EQ(text->height(), c.line);
    }
    const QRectF at = text->mapRectToScene(text->boundingRect());
    const QRectF entry = entries.front()->mapRectToScene(entries.front()->boundingRect());
    EXPECT_NEAR(at.center().y(), entry.center().y(), 0.5);
  }
  // An entry is a button that assistive technology can press: it chooses.
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(entries.front());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "День");
  ASSERT_NE(button->actionInterface(), nullptr);
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.window.palette().shown());
}

// Every palette title starts in one column, 40 into its entry, with or
// without an icon, current or in the catalogue.
TEST(MainWindow, PaletteTitlesLineUpWithOrWithoutAnIcon) {
  application();
  Window w;
  w.window.present();
  const auto item = [](const char* id, const char* title, std::optional<types::IconWord> icon) {
    wire::PaletteItem made{.id = *types::ActionId::try_from(id), .title = title};
    made.icon = std::move(icon);
    return made;
  };
  w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      1, wire::Event{wire::Event::Palette{4,
                                          {item("due.1", "Срок: хлеб", std::nullopt)},
                                          {item("go.day", "День", types::IconName::Event),
                                           item("go.web", "Найти в интернете", std::nullopt),
                                           item("go.odd", "Окно",
                                                types::IconWord::other("unknown-word"))}}}}}});
  w.window.palette().set_shown(true);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  std::vector<QQuickItem*> entries;
  named(w.window.rootObject(), "paletteEntry", entries);
  ASSERT_EQ(entries.size(), 4u);
  for (QQuickItem* entry : entries) {
    std::vector<QQuickItem*> titles;
    named(entry, "paletteTitle", titles);
    ASSERT_EQ(titles.size(), 1u);
    SCOPED_TRACE(titles.front()->property("text").toString().toStdString());
    EXPECT_EQ(titles.front()->mapToItem(entry, QPointF(0, 0)).x(), 40);
  }
}

// A title longer than its entry's room ends in an ellipsis inside the
// entry, clear of its detail and shortcut, as a current item (a due task
// with its whole name) and as a catalogue entry; a short title is whole.
TEST(MainWindow, ALongPaletteTitleEndsInAnEllipsisInsideItsEntry) {
  application();
  Window w;
  w.window.present();
  const std::string long_title =
      "Срок: позвонить в управляющую компанию насчёт протечки на кухне и в ванной";
  wire::PaletteItem due{.id = *types::ActionId::try_from("due.1"), .title = long_title};
  wire::PaletteItem entry{.id = *types::ActionId::try_from("go.long"), .title = long_title};
  entry.detail = "План и встречи";
  entry.shortcut = "Ctrl+9";
  wire::PaletteItem day{.id = *types::ActionId::try_from("go.day"), .title = "День"};
  day.shortcut = "Ctrl+2";
  w.session.receive(wire::Incoming{wire::NodeMessage{
      wire::NodeMessage::Event{1, wire::Event{wire::Event::Palette{4, {due}, {entry, day}}}}}});
  w.window.palette().set_shown(true);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  std::vector<QQuickItem*> entries;
  named(w.window.rootObject(), "paletteEntry", entries);
  ASSERT_EQ(entries.size(), 3u);
  const auto scene = [](const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<QQuickItem*> titles;
    named(entries[i], "paletteTitle", titles);
    ASSERT_EQ(titles.size(), 1u);
    QQuickItem* title = titles.front();
    const bool longer = title->property("text").toString().size() > 10;
    EXPECT_EQ(title->property("truncated").toBool(), longer);
    const QRectF at = scene(title);
    EXPECT_LE(at.right(), scene(entries[i]).right() - 12 + 0.5);
    EXPECT_LE(title->property("contentWidth").toDouble(), title->width() + 0.5);
    for (const char* trailing : {"paletteDetail", "paletteShortcut"}) {
      std::vector<QQuickItem*> found;
      named(entries[i], trailing, found);
      for (QQuickItem* item : found) {
        if (item->isVisible()) {
          EXPECT_LE(at.right(), scene(item).left() - 12 + 0.5) << trailing;
        }
      }
    }
  }
}

// A turn shows the user's bubble when it carries what was said, even an
// empty text, and its stage as the node named it, «Работаю» only when it
// named none; the elapsed time's digits all take one width.
TEST(MainWindow, ATurnShowsItsBubbleAndStageByPresence) {
  application();
  QAccessible::setActive(true);
  struct Case {
    const char* name;
    std::optional<std::string> said;
    std::optional<std::string> stage;
    bool bubble;
    const char* stage_name;  // how the stage row reads, up to the time
  };
  const Case cases[] = {
      {"said and stage", "купи хлеб", "Ищу", true, "Ищу, "},
      {"said and stage empty", "", "", true, ", "},
      {"neither", std::nullopt, std::nullopt, false, "Работаю, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.window.present();
    w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
        1, wire::Event{wire::Event::Working{
               .active = true, .turn = 1, .said = c.said, .stage = c.stage}}}}});
    w.session.expand();
    std::vector<QQuickItem*> rows;
    ASSERT_TRUE(spin_until([&] {
      rows.clear();
      named(w.window.rootObject(), "stageRow", rows);
      return rows.size() == 1u;
    }));
    std::vector<QQuickItem*> turns = once_alone(w.window.rootObject(), "turn");
    ASSERT_EQ(turns.size(), 1u);
    std::vector<QQuickItem*> bubbles;
    named(turns.front(), "bubble", bubbles);
    EXPECT_EQ(bubbles.size(), c.bubble ? 1u : 0u);
    rows.clear();
    named(turns.front(), "stageRow", rows);
    ASSERT_EQ(rows.size(), 1u);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows.front());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->childCount(), 0);
    const QString read = row->text(QAccessible::Name);
    EXPECT_TRUE(read.startsWith(QString::fromUtf8(c.stage_name))) << read.toStdString();
    EXPECT_TRUE(read.endsWith(" с")) << read.toStdString();

    std::vector<QQuickItem*> elapsed;
    named(rows.front(), "stageElapsed", elapsed);
    ASSERT_EQ(elapsed.size(), 1u);
    std::vector<double> widths;
    for (QQuickItem* glyph : elapsed.front()->childItems()) {
      const QString text = glyph->property("text").toString();
      if (text.size() == 1 && text[0].isDigit()) widths.push_back(glyph->width());
    }
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(std::count(widths.begin(), widths.end(), widths.front()),
              static_cast<std::ptrdiff_t>(widths.size()));
  }
}

TEST(MainWindow, CtrlKOpensThePaletteWhichTakesTypingReturnAndEscape) {
  application();
  qml_warnings().clear();
  Window w;
  w.window.present();
  QQuickItem* root = w.window.rootObject();
  ASSERT_NE(root, nullptr);
  const auto item = [](const char* id, std::string title, const char* group) {
    wire::PaletteItem made{.id = *types::ActionId::try_from(id), .title = std::move(title)};
    made.group = group;
    return made;
  };
  w.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      1,
      wire::Event{wire::Event::Palette{
          4, {}, {item("go.tasks", "Задачи", "Переход"), item("go.day", "День", "Переход")}}}}}});

  EXPECT_FALSE(shows(root, "Куда перейти или что сделать"));
  press(w.window, Qt::Key_K, Qt::ControlModifier);
  EXPECT_TRUE(w.window.palette().shown());
  EXPECT_TRUE(shows(root, "Куда перейти или что сделать"));
  EXPECT_TRUE(shows(root, "ПЕРЕХОД"));
  EXPECT_TRUE(shows(root, "День"));

  // Typing narrows the entries and leaves the session's input alone.
  type(w.window, "зад");
  EXPECT_TRUE(shows(root, "Задачи"));
  EXPECT_FALSE(shows(root, "День"));
  EXPECT_EQ(w.session.input(), "");

  // Escape closes the palette and is not the window's: the size stays.
  w.session.expand();
  press(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.palette().shown());
  EXPECT_EQ(w.session.size(), wire::Size::Screen);
  EXPECT_FALSE(shows(root, "Куда перейти или что сделать"));

  // Opened again it starts empty; Return with no match keeps it open, with
  // a match chooses and closes.
  press(w.window, Qt::Key_K, Qt::ControlModifier);
  EXPECT_TRUE(shows(root, "День"));
  type(w.window, "xyz");
  press(w.window, Qt::Key_Return);
  EXPECT_TRUE(w.window.palette().shown());
  press(w.window, Qt::Key_Backspace);
  press(w.window, Qt::Key_Backspace);
  press(w.window, Qt::Key_Backspace);
  type(w.window, "день");
  press(w.window, Qt::Key_Return);
  EXPECT_FALSE(w.window.palette().shown());

  std::string warnings;
  for (const QString& m : qml_warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  EXPECT_EQ(warnings, "");
}

}  // namespace main_window_test
}  // namespace kova::shell
