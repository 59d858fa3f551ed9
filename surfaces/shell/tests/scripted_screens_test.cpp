// The main window offscreen (software scene graph) against the scripted test
// node: each screen of tests/screens is shown over the real link and the
// table says which layout and which parts the window shows for it. The
// devices screen's QR picture is read back with zbarimg and its copy button
// pressed; a form sends its drafts before the act.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kova/link/node_start.h"
#include "kova/shell/main_window.h"
#include "kova/shell/qt_scheduler.h"
#include "kova/shell/status_item.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/temp_dir.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"
#include "kova_test_paths.h"
#include "offscreen_app.h"

namespace kova::shell {
namespace scripted_screens_test {

using namespace std::chrono_literals;

// Generous: a sanitized daemon on a busy two-core machine.
constexpr auto kWait = 60s;

bool settle(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    offscreen::wait_for_events(20ms);
  }
  // Let the views take the change in.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return true;
}

// The visible item named `name` under `item`, else null.
QQuickItem* shown(QQuickItem* item, const QString& name) {
  if (item == nullptr || !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = shown(child, name)) return found;
  }
  return nullptr;
}

// The last visible item named `name` under `item` in tree order, else null.
QQuickItem* last_shown(QQuickItem* item, const QString& name) {
  if (item == nullptr || !item->isVisible()) return nullptr;
  const auto children = item->childItems();
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    if (QQuickItem* found = last_shown(*child, name)) return found;
  }
  return item->objectName() == name ? item : nullptr;
}

// Every visible item named `name` under `item`, in tree order.
void all_shown(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found) {
  if (item == nullptr || !item->isVisible()) return;
  if (item->objectName() == name) found.push_back(item);
  for (QQuickItem* child : item->childItems()) all_shown(child, name, found);
}
std::vector<QQuickItem*> all_shown(QQuickItem* item, const QString& name) {
  std::vector<QQuickItem*> found;
  all_shown(item, name, found);
  return found;
}

QRectF scene_rect(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The visible text items under `item` with exactly `text`.
bool has_text(QQuickItem* item, const QString& text) {
  if (item == nullptr || !item->isVisible()) return false;
  if (offscreen::shown_text(item) == text) return true;
  for (QQuickItem* child : item->childItems()) {
    if (has_text(child, text)) return true;
  }
  return false;
}

void press_key(QQuickWindow& window, Qt::Key key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &up);
  QCoreApplication::processEvents();
}

void click(QQuickWindow& window, QQuickItem* item) {
  offscreen::press_and_release(window, item);
  QCoreApplication::processEvents();
}

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct App {
  explicit App(const testkit::TempDir& dir,
               std::filesystem::path node = std::filesystem::path(KOVA_TEST_NODE))
      : ports(dir.path()), starter(std::move(node)) {}
  // The test node the session started quits with it, not outliving the test.
  ~App() {
    bool done = false;
    session.quit([&] { done = true; });
    settle([&] { return done; });
  }
  QtScheduler scheduler;
  surface_session::SystemNodePorts ports;
  link::BundledNode starter;
  surface_session::Session session{scheduler, ports, starter};
  views::EnvironmentLook look;
  views::Theme theme{look};
  views::SessionModel model{session};
  MainWindow window{model, theme};

  // Shows the scripted screen `name` and waits for its turn, and for the
  // feed's glide to its end to be over.
  bool show(const std::string& name, std::uint64_t turn, std::uint64_t version = 1) {
    if (!session.say("screen " + name, wire::Origin::Typed)) return false;
    return settle([&] { return session.turn() == turn && session.version() == version; }) &&
           feed_at_rest();
  }
  bool feed_at_rest() {
    return settle([&] {
      QQuickItem* feed = shown(window.rootObject(), "feedView");
      if (feed == nullptr) return true;
      const auto* glide = feed->findChild<QObject*>("feedGlide");
      return feed->property("lateRequests").toInt() == 0 &&
             (glide == nullptr || !glide->property("running").toBool());
    });
  }
};

// A screen shown in the feed has its parts in the feed's newest turn; a
// split screen has them in the split view.
struct Case {
  const char* screen;
  std::uint64_t turn;
  const char* layout;
  bool split;
  std::vector<const char*> parts;    // shown
  std::vector<const char*> missing;  // not shown
};

TEST(ScriptedScreens, EachScreenGetsItsLayoutAndParts) {
  offscreen::application();
  offscreen::warnings().clear();
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("KOVA_TESTNODE_SCREENS", std::string(KOVA_SCREENS).c_str(), 1);
  ::unsetenv("KOVA_TESTNODE_TRACE");

  App app(dir);
  app.window.present();
  app.session.start();
  ASSERT_TRUE(settle([&] { return app.session.presence() == surface_session::Presence::Live; }));
  QQuickItem* root = app.window.rootObject();
  ASSERT_NE(root, nullptr);

  const std::vector<Case> cases = {
      {"reply", 11, "replyLayout", false, {"bubble", "feedReceipt"}, {"objectView"}},
      {"object", 12, "screenLayout", true, {"sideColumn", "splitObject", "bodyView"}, {}},
      {"month", 13, "screenLayout", true, {"splitObject", "monthView"}, {"sideColumn"}},
      {"week", 14, "screenLayout", true, {"sideColumn", "weekView"}, {}},
      {"list", 15, "screenLayout", false, {"objectRows", "objectColumn"}, {"bodyView"}},
      {"devices", 16, "screenLayout", false, {"objectView", "bodyView"}, {"deviceCode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    ASSERT_TRUE(app.show(c.screen, c.turn));
    QQuickItem* layout = shown(root, c.layout);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(shown(layout, "split") != nullptr, c.split);
    EXPECT_EQ(shown(layout, "feedView") != nullptr, !c.split);
    QQuickItem* scope = c.split ? shown(layout, "split") : last_shown(layout, "turn");
    ASSERT_NE(scope, nullptr);
    for (const char* part : c.parts) EXPECT_NE(shown(scope, part), nullptr) << part;
    for (const char* part : c.missing) EXPECT_EQ(shown(scope, part), nullptr) << part;
  }

  // A new version of a list as long as the last shows its new rows.
  ASSERT_TRUE(app.show("list", 15));
  ASSERT_TRUE(has_text(root, "Позвонить маме"));
  ASSERT_TRUE(app.show("list-next", 15, 2));
  EXPECT_TRUE(has_text(root, "Позвонить папе"));
  EXPECT_FALSE(has_text(root, "Позвонить маме"));

  // The object's split: the column 272 wide (28 in, 12 before the object's
  // scroll area), the object at most 600 wide after a leading inset of 56; a
  // month's object takes the whole width, centred, with no column.
  ASSERT_TRUE(app.show("object", 12));
  // The screen size's frame, whatever the offscreen screen lets it have.
  app.window.resize(1040, 720);
  QCoreApplication::processEvents();
  QQuickItem* split = shown(root, "split");
  ASSERT_NE(split, nullptr);
  QQuickItem* side = shown(root, "sideColumn");
  QQuickItem* object = shown(root, "splitObject");
  ASSERT_NE(side, nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(side->width(), 272);
  EXPECT_EQ(object->width(), 600);
  EXPECT_EQ(side->x(), 28);
  EXPECT_EQ(object->mapToItem(split, QPointF(0, 0)).x(), 28 + 272 + 12 + 56);
  // Its picture from the art resources, stretched to 120 by 120.
  QQuickItem* art = shown(object, "artView");
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->property("source").toString().toStdString(), "qrc:/art/kova-task-list.png");
  EXPECT_EQ(art->size(), QSizeF(120, 120));
  ASSERT_TRUE(app.show("month", 13));
  app.window.resize(1040, 720);
  QCoreApplication::processEvents();
  object = shown(root, "splitObject");
  ASSERT_NE(object, nullptr);
  EXPECT_GT(object->width(), 600);
  EXPECT_EQ(shown(root, "sideColumn"), nullptr);
  // Every art word has its picture among the app's own resources now.
  art = shown(object, "artView");
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->property("source").toString().toStdString(), "qrc:/art/kova-caught-up.png");
  EXPECT_EQ(art->size(), QSizeF(120, 120));

  // With a pairing code the devices screen shows it in place of the body.
  ASSERT_TRUE(app.show("devices", 16));
  ASSERT_TRUE(app.session.say("devices", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return shown(root, "deviceCode") != nullptr; }));
  ASSERT_TRUE(app.feed_at_rest());
  EXPECT_EQ(shown(last_shown(root, "turn"), "bodyView"), nullptr);
  QQuickItem* qr = shown(root, "qrImage");
  ASSERT_NE(qr, nullptr);
  // The encoder's own picture, 29 modules across for this code, scaled only
  // by the view and asked for anew each time (no cached copy).
  EXPECT_EQ(qr->property("sourceSize").toSize(), QSize(29, 29));
  EXPECT_FALSE(qr->property("cache").toBool());
  EXPECT_FALSE(qr->property("smooth").toBool());
  const QImage frame = app.window.grabWindow();
  const QRectF area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
  EXPECT_EQ(area.size(), QSizeF(180, 180));
  const std::filesystem::path picture = dir.path() / "qr.png";
  ASSERT_TRUE(frame.copy(area.toRect()).save(QString::fromStdString(picture.string())));
  QProcess zbar;
  zbar.start("zbarimg", {"--raw", "-q", QString::fromStdString(picture.string())});
  ASSERT_TRUE(zbar.waitForFinished(30000));
  EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), "123-456");

  QQuickItem* copy = shown(root, "copyButton");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(has_text(copy, "Скопировать код"));
  click(app.window, copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "123-456");
  EXPECT_TRUE(has_text(copy, "Код скопирован"));
  // The recovery key and its caption stand in the code's column, 16 apart.
  QQuickItem* code = shown(root, "deviceCode");
  QQuickItem* caption = shown(code, "recoveryCaption");
  QQuickItem* key = shown(code, "recoveryKey");
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(caption->parentItem(), code);
  EXPECT_EQ(key->parentItem(), code);
  EXPECT_EQ(code->property("spacing").toDouble(), 16);
  EXPECT_EQ(caption->property("text").toString(), "КЛЮЧ ВОССТАНОВЛЕНИЯ");
  EXPECT_EQ(caption->property("font").value<QFont>().pixelSize(), 11);
  EXPECT_TRUE(key->property("text").toString().startsWith("seed-"));

  std::string warnings;
  for (const QString& m : offscreen::warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  EXPECT_EQ(warnings, "");
}

TEST(ScriptedScreens, AFormDraftsEachEditAndFillsBeforeTheAct) {
  offscreen::application();
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::filesystem::path trace = dir.path() / "trace.txt";
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("KOVA_TESTNODE_SCREENS", std::string(KOVA_SCREENS).c_str(), 1);
  ::setenv("KOVA_TESTNODE_TRACE", trace.c_str(), 1);

  App app(dir);
  app.window.present();
  app.session.start();
  ASSERT_TRUE(settle([&] { return app.session.presence() == surface_session::Presence::Live; }));
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(app.show("form", 17));
  // Opened with the screen's layout, the form has the keyboard in its
  // first empty field.
  EXPECT_TRUE(settle([&] {
    const QQuickItem* focused = app.window.activeFocusItem();
    return focused != nullptr && focused->objectName() == "field.password";
  }));

  // The node's value in the plain field; a secret one starts empty and
  // masked in a one-line box, even when the node asks for many lines.
  QQuickItem* login = shown(root, "field.login");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->property("text").toString().toStdString(), "кова");
  for (const char* secret : {"password", "code"}) {
    SCOPED_TRACE(secret);
    QQuickItem* field = shown(root, QString("field.") + secret);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString().toStdString(), "");
    EXPECT_EQ(field->property("echoMode").toInt(), 2);  // TextInput.Password
    ASSERT_NE(field->parentItem(), nullptr);
    QQuickItem* box = field->parentItem()->parentItem();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "fieldBox");
    EXPECT_EQ(box->height(), 46);
  }

  // One typed character: one draft with the field's whole text.
  app.window.requestActivate();
  login->forceActiveFocus();
  login->setProperty("cursorPosition", 4);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "ж");
  QCoreApplication::sendEvent(&app.window, &key);
  QCoreApplication::processEvents();
  ASSERT_EQ(app.session.drafts().size(), 1u);
  EXPECT_EQ(app.session.drafts()[0].field, "login");
  EXPECT_EQ(app.session.drafts()[0].value, "коваж");
  EXPECT_EQ(login->property("text").toString().toStdString(), "коваж");

  // What was typed and not sent survives a new version of the screen and
  // another screen shown in between; it goes with the next act.
  const auto login_text = [&] {
    QQuickItem* field = shown(root, "field.login");
    return field == nullptr ? std::string("-") : field->property("text").toString().toStdString();
  };
  struct Step {
    const char* screen;
    std::uint64_t turn;
    std::uint64_t version;
    const char* login;  // shown afterwards; not looked at when null
  };
  const Step kept[] = {
      {"form-next", 17, 2, "коваж"},
      {"object", 12, 1, nullptr},
      {"form", 17, 1, "коваж"},
  };
  for (const Step& step : kept) {
    SCOPED_TRACE(step.screen);
    ASSERT_TRUE(app.show(step.screen, step.turn, step.version));
    if (step.login != nullptr) {
      EXPECT_TRUE(settle([&] { return login_text() == step.login; })) << login_text();
    }
  }
  EXPECT_EQ(app.session.drafts(), (std::vector<surface_session::Draft>{{"login", "коваж"}}));

  // The act sends the draft as a fill first.
  app.session.act("save");
  ASSERT_TRUE(settle([&] { return file_text(trace).find("act save") != std::string::npos; }));
  EXPECT_EQ(file_text(trace), "fill login коваж\nact save\n");

  // Once sent, a new version of the screen shows the node's values.
  ASSERT_TRUE(app.show("form-next", 17, 2));
  EXPECT_TRUE(settle([&] { return login_text() == "кова"; })) << login_text();

  // Typed again, the text gives way to a value the node changed.
  login = shown(root, "field.login");
  ASSERT_NE(login, nullptr);
  login->forceActiveFocus();
  login->setProperty("cursorPosition", 4);
  QCoreApplication::sendEvent(&app.window, &key);
  QCoreApplication::processEvents();
  ASSERT_EQ(login_text(), "коваж");
  ASSERT_TRUE(app.show("form-renamed", 17, 3));
  EXPECT_TRUE(settle([&] { return login_text() == "гость"; })) << login_text();
  EXPECT_TRUE(app.session.drafts().empty());
}

// Opens the main window on the scripted test node with the trace in `dir`.
void open_scripted(const testkit::TempDir& dir) {
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("KOVA_TESTNODE_SCREENS", std::string(KOVA_SCREENS).c_str(), 1);
  ::setenv("KOVA_TESTNODE_TRACE", (dir.path() / "trace.txt").c_str(), 1);
}

// The main window over the scripted test node on a data folder of its own.
struct ScriptedApp {
  ScriptedApp() : app(prepared(dir)) {}
  // Shows the window and starts the session; true once it is live.
  bool live() {
    if (dir.path().empty()) return false;
    app.window.present();
    app.session.start();
    return settle([&] { return app.session.presence() == surface_session::Presence::Live; });
  }

  testkit::TempDir dir;
  App app;

 private:
  static const testkit::TempDir& prepared(const testkit::TempDir& folder) {
    offscreen::application();
    open_scripted(folder);
    return folder;
  }
};

TEST(ScriptedScreens, TheWeekGridDrawsEachBlockWithItsStartTimeOnTheWidenedHours) {
  offscreen::application();
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  open_scripted(dir);
  App app(dir);
  app.window.present();
  app.session.start();
  ASSERT_TRUE(settle([&] { return app.session.presence() == surface_session::Presence::Live; }));
  app.window.resize(1040, 720);
  ASSERT_TRUE(app.show("week-grid", 18));
  QQuickItem* root = app.window.rootObject();
  QQuickItem* week = shown(root, "weekView");
  ASSERT_NE(week, nullptr);

  // 17:00 to 20:10 widens the hours to 09:00 … 21:00: thirteen bands.
  const std::vector<QQuickItem*> hours = all_shown(week, "weekHour");
  ASSERT_EQ(hours.size(), 13u);
  EXPECT_EQ(hours.front()->property("text").toString().toStdString(), "09:00");
  EXPECT_EQ(hours.back()->property("text").toString().toStdString(), "21:00");
  EXPECT_EQ(week->height(), 32 + 13 * 40);

  struct Block {
    const char* clock;
    double top, height;
  };
  // 10:30–11:15 is 60 down and 30 high; 12:00–12:10 gets the half band.
  const Block cases[] = {{"10:30", 60, 30}, {"12:00", 120, 20}, {"17:00", 320, 40 * 190 / 60.0}};
  const std::vector<QQuickItem*> blocks = all_shown(week, "weekEvent");
  ASSERT_EQ(blocks.size(), std::size(cases));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(cases[i].clock);
    QQuickItem* block = blocks[i];
    EXPECT_DOUBLE_EQ(block->y(), cases[i].top);
    EXPECT_DOUBLE_EQ(block->height(), cases[i].height);
    EXPECT_FALSE(block->clip());
    QQuickItem* clock = shown(block, "weekEventClock");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->property("text").toString().toStdString(), cases[i].clock);
    // The block stands 2 in from each side of its column.
    EXPECT_EQ(block->x(), 2);
    EXPECT_EQ(block->width(), block->parentItem()->width() - 4);
  }
  // Today's column (the second) is on the plate; a line leads each column.
  const std::vector<QQuickItem*> days = all_shown(week, "weekDay");
  ASSERT_EQ(days.size(), 3u);
  for (std::size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(shown(days[i], "weekToday") != nullptr, i == 1) << i;
    QQuickItem* line = shown(days[i], "weekLine");
    ASSERT_NE(line, nullptr) << i;
    EXPECT_EQ(line->width(), 1);
    EXPECT_EQ(line->height(), 13 * 40);
  }

  // A tap on a block with an action opens it.
  click(app.window, blocks[0]);
  ASSERT_TRUE(settle([&] {
    return file_text(dir.path() / "trace.txt").find("act open.standup") != std::string::npos;
  }));
}

// Events two minutes apart stand side by side, each text inside its own
// block; half hours one after the other, and the day's later events, keep
// the column, and no block's texts reach past it.
TEST(ScriptedScreens, WeekBlocksThatWouldCoverOneAnotherStandSideBySide) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  app.window.resize(1040, 720);
  ASSERT_TRUE(app.show("week-close", 40));
  QQuickItem* week = shown(app.window.rootObject(), "weekView");
  ASSERT_NE(week, nullptr);
  const std::vector<QQuickItem*> days = all_shown(week, "weekDay");
  ASSERT_EQ(days.size(), 2u);
  struct Block {
    const char* clock;
    int lane, lanes;
  };
  const std::vector<Block> cases[] = {{{"10:00", 0, 2}, {"10:02", 1, 2}, {"13:00", 0, 1}},
                                      {{"10:00", 0, 1}, {"10:30", 0, 1}}};
  for (std::size_t d = 0; d < days.size(); ++d) {
    const std::vector<QQuickItem*> blocks = all_shown(days[d], "weekEvent");
    ASSERT_EQ(blocks.size(), cases[d].size());
    std::vector<QRectF> texts;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(cases[d][i].clock);
      QQuickItem* block = blocks[i];
      const double lane = block->parentItem()->width() / cases[d][i].lanes;
      EXPECT_DOUBLE_EQ(block->x(), 2 + cases[d][i].lane * lane);
      EXPECT_DOUBLE_EQ(block->width(), lane - 4);
      const QRectF inside =
          block->mapRectToItem(week, QRectF(0, 0, block->width(), block->height()));
      for (const char* name : {"weekEventTitle", "weekEventClock"}) {
        QQuickItem* text = shown(block, name);
        ASSERT_NE(text, nullptr) << name;
        const QRectF drawn = text->mapRectToItem(week, QRectF(0, 0, text->width(), text->height()));
        EXPECT_TRUE(inside.contains(drawn)) << name;
        texts.push_back(drawn);
      }
    }
    for (std::size_t a = 0; a < texts.size(); ++a) {
      for (std::size_t b = a + 1; b < texts.size(); ++b) {
        EXPECT_FALSE(texts[a].intersects(texts[b])) << d << ": " << a << " " << b;
      }
    }
  }
}

// The grids' texts take their type steps whole: 13 on an 18 line for the
// week's day labels and the month's day numbers, 12 on a 16 line for
// event titles and a cell's "+N".
TEST(ScriptedScreens, TheGridTextsTakeTheirStepsLineHeights) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  app.window.resize(1040, 720);
  struct Step {
    const char* screen;
    std::uint64_t turn;
    const char* grid;
    const char* text;
    int size;
    double line;
  };
  const Step cases[] = {
      {"week-grid", 18, "weekView", "weekLabel", 13, 18},
      {"week-grid", 18, "weekView", "weekEventTitle", 12, 16},
      {"month", 13, "monthView", "monthDay", 13, 18},
      {"month", 13, "monthView", "monthEvent", 12, 16},
      {"month", 13, "monthView", "monthMore", 12, 16},
  };
  for (const Step& c : cases) {
    SCOPED_TRACE(c.text);
    if (app.session.turn() != c.turn) {
      ASSERT_TRUE(app.show(c.screen, c.turn));
    }
    QQuickItem* grid = shown(app.window.rootObject(), c.grid);
    ASSERT_NE(grid, nullptr);
    const std::vector<QQuickItem*> texts = all_shown(grid, c.text);
    ASSERT_FALSE(texts.empty());
    for (QQuickItem* text : texts) {
      EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), c.size);
      EXPECT_EQ(text->property("lineHeight").toDouble(), c.line);
      // Each line of the text is exactly the step's line high.
      const double height = text->implicitHeight();
      EXPECT_GT(height, 0);
      EXPECT_EQ(std::fmod(height, c.line), 0) << height;
    }
  }
}

// The screen size's input area: at most 752 wide, centred, and at least 56
// in from either side.
TEST(ScriptedScreens, TheScreensInputAreaIsAtMost752WideInsideItsInsets) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("object", 12));
  struct Width {
    int window;
    double area;
  };
  const Width cases[] = {{1040, 752}, {864, 752}, {800, 800 - 112}, {600, 600 - 112}};
  for (const Width& c : cases) {
    SCOPED_TRACE(c.window);
    app.window.resize(c.window, 720);
    ASSERT_TRUE(settle([] { return true; }));
    QQuickItem* layout = shown(app.window.rootObject(), "screenLayout");
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->width(), c.window);
    QQuickItem* area = shown(layout, "inputArea");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->width(), c.area);
    EXPECT_EQ(area->mapToItem(layout, QPointF(0, 0)).x(), (c.window - c.area) / 2);
  }
}

// The split view's scroll area carries its indicators: a vertical one whose
// length and place follow the object scrolled under it and that shows
// while the area moves, and a horizontal one with nothing to scroll.
TEST(ScriptedScreens, TheSplitViewShowsItsScrollIndicators) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("object", 12));
  app.window.resize(1040, 360);
  ASSERT_TRUE(settle([] { return true; }));
  QQuickItem* pane = shown(app.window.rootObject(), "splitPane");
  ASSERT_NE(pane, nullptr);
  // The area spans the whole width beside the column, 12 after it; the
  // object stands in it after the leading inset of 56.
  QQuickItem* split = shown(app.window.rootObject(), "split");
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(pane->x(), 28 + 272 + 12);
  EXPECT_EQ(pane->width(), split->width() - pane->x());
  QQuickItem* object = shown(pane, "splitObject");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->mapToItem(pane, QPointF(0, 0)).x(), 56);
  const double content = pane->property("contentHeight").toDouble();
  ASSERT_GT(content, pane->height()) << "the object must be taller than its area";
  struct Axis {
    const char* name;
    Qt::Orientation orientation;
    double size;
  };
  const Axis cases[] = {{"splitIndicatorV", Qt::Vertical, pane->height() / content},
                        {"splitIndicatorH", Qt::Horizontal, 1.0}};
  for (const Axis& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* indicator = shown(pane, c.name);
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->parentItem(), pane);
    EXPECT_EQ(indicator->property("orientation").toInt(), c.orientation);
    EXPECT_NEAR(indicator->property("size").toDouble(), c.size, 1e-6);
  }
  QQuickItem* vertical = shown(pane, "splitIndicatorV");
  ASSERT_NE(vertical, nullptr);
  // At the area's trailing edge, not the object's.
  EXPECT_EQ(vertical->x() + vertical->width(), pane->width());
  EXPECT_FALSE(vertical->property("active").toBool());
  const double down = content - pane->height();
  pane->setProperty("contentY", down);
  EXPECT_NEAR(vertical->property("position").toDouble(), down / content, 1e-6);
  pane->setProperty("contentY", 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(pane, "flick", Q_ARG(double, 0), Q_ARG(double, -2000)));
  ASSERT_TRUE(pane->property("movingVertically").toBool());
  EXPECT_TRUE(vertical->property("active").toBool());
  // Back at rest once the flick is over.
  EXPECT_TRUE(settle([&] { return !pane->property("moving").toBool(); }));
  EXPECT_FALSE(vertical->property("active").toBool());
}

TEST(ScriptedScreens, TheMoreMenuOpensInsideTheSmallWindowAndTakesTheKeyboard) {
  offscreen::application();
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  open_scripted(dir);
  const std::filesystem::path trace = dir.path() / "trace.txt";
  App app(dir);
  app.window.present();
  app.session.start();
  ASSERT_TRUE(settle([&] { return app.session.presence() == surface_session::Presence::Live; }));
  app.window.resize(420, 360);
  ASSERT_TRUE(app.show("form-more", 19));
  QQuickItem* root = app.window.rootObject();
  const QRectF window(0, 0, app.window.width(), app.window.height());

  // The newest turn's reply shows two actions as buttons: the primary and
  // the first quiet one; the menu holds the rest.
  const std::vector<std::string> verbs = {"Выбрать файл", "Открыть файл", "Отменить"};
  const auto open_menu = [&]() -> std::vector<QQuickItem*> {
    QQuickItem* more = last_shown(root, "moreButton");
    if (more == nullptr) return {};
    click(app.window, more);
    settle([] { return true; });
    QQuickItem* menu = shown(app.window.contentItem(), "moreMenu");
    return menu == nullptr ? std::vector<QQuickItem*>{} : all_shown(menu, "moreItem");
  };
  std::vector<QQuickItem*> items = open_menu();
  ASSERT_EQ(items.size(), verbs.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(verbs[i]);
    EXPECT_TRUE(has_text(items[i], QString::fromStdString(verbs[i])));
    const QRectF at = scene_rect(items[i]);
    EXPECT_TRUE(window.contains(at))
        << at.x() << "," << at.y() << " " << at.width() << "×" << at.height() << " in "
        << window.width() << "×" << window.height();
  }
  // By mouse: the last item, which the window's edge used to cut.
  click(app.window, items[2]);
  ASSERT_TRUE(settle([&] { return file_text(trace).find("act cancel") != std::string::npos; }));
  EXPECT_EQ(shown(app.window.contentItem(), "moreMenu"), nullptr);

  // By keyboard: down once and Return chooses the second; Escape closes.
  items = open_menu();
  ASSERT_EQ(items.size(), verbs.size());
  press_key(app.window, Qt::Key_Down);
  press_key(app.window, Qt::Key_Return);
  ASSERT_TRUE(settle([&] { return file_text(trace).find("act open") != std::string::npos; }));
  // The input line has the keyboard once clicked into.
  QQuickItem* line = last_shown(root, "inputField");
  ASSERT_NE(line, nullptr);
  click(app.window, line);
  ASSERT_EQ(app.window.activeFocusItem(), line);
  items = open_menu();
  ASSERT_EQ(items.size(), verbs.size());
  press_key(app.window, Qt::Key_Escape);
  EXPECT_EQ(shown(app.window.contentItem(), "moreMenu"), nullptr);
  // Escape was the menu's: the window did not go back, and the keyboard
  // is with the input line again.
  EXPECT_EQ(app.session.size(), wire::Size::Screen);
  QQuickItem* field = app.window.activeFocusItem();
  EXPECT_TRUE(field != nullptr && field->objectName() == "inputField");

  // A menu open when its layout goes closes with it at once, and the
  // keyboard is with the layout that comes.
  items = open_menu();
  ASSERT_EQ(items.size(), verbs.size());
  app.session.back();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(app.window.contentItem(), "moreMenu"), nullptr);
  QQuickItem* focus = app.window.activeFocusItem();
  while (focus != nullptr && focus->objectName() != "restLayout") focus = focus->parentItem();
  EXPECT_NE(focus, nullptr) << "the keyboard is not with the rest layout";
}

TEST(ScriptedScreens, AScreenTallerThanTheFeedOpensAtItsTop) {
  offscreen::application();
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  open_scripted(dir);
  App app(dir);
  app.window.present();
  app.session.start();
  ASSERT_TRUE(settle([&] { return app.session.presence() == surface_session::Presence::Live; }));
  app.window.resize(420, 360);
  ASSERT_TRUE(app.show("reply", 11));
  ASSERT_TRUE(app.show("long-list", 20));
  QQuickItem* root = app.window.rootObject();
  QQuickItem* feed = shown(root, "feedView");
  ASSERT_NE(feed, nullptr);
  QQuickItem* newest = last_shown(feed, "turn");
  ASSERT_NE(newest, nullptr);
  ASSERT_GT(newest->height(), feed->height());
  // The newest turn's top stands at the feed's top, not above it.
  const double top = newest->mapToItem(feed, QPointF(0, 0)).y();
  EXPECT_GE(top, 0);
  EXPECT_LE(top, 24);
  EXPECT_TRUE(has_text(newest, "Окно 1"));
}

// The visible item under `item` whose text holds `part`, else null.
QQuickItem* text_item(QQuickItem* item, const QString& part) {
  if (item == nullptr || !item->isVisible()) return nullptr;
  if (offscreen::shown_text(item).contains(part)) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = text_item(child, part)) return found;
  }
  return nullptr;
}

// In the rest window a spoken line too long for the room above the input
// line shows the lines that fit over its action, the last cut with "…", and
// the group stays at least 16 above the input line.
TEST(ScriptedScreens, ALongRestLineKeepsSixteenAboveTheInputLine) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  app.window.resize(420, 360);
  ASSERT_TRUE(app.show("rest-long", 25));
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(settle([&] { return shown(root, "restLayout") != nullptr; }));
  QQuickItem* speech = shown(root, "restSpeech");
  QQuickItem* input = shown(root, "restInput");
  ASSERT_NE(speech, nullptr);
  ASSERT_NE(input, nullptr);
  QQuickItem* line = shown(speech, "lineText");
  ASSERT_NE(line, nullptr);
  // Laid out once the window has drawn.
  ASSERT_TRUE(settle([&] { return speech->height() > 0 && line->height() > 48; }));
  QQuickItem* button = text_item(speech, "Открыть календарь");
  ASSERT_NE(button, nullptr) << "the action is not shown";
  button = button->parentItem();
  const QRectF group = scene_rect(speech);
  const QRectF field = scene_rect(input);
  EXPECT_EQ(field.bottom(), 360 - 24);
  EXPECT_EQ(field.height(), 44);
  EXPECT_LE(scene_rect(button).bottom() + 16, field.top());
  EXPECT_LE(group.bottom() + 16, field.top());
  EXPECT_EQ(group.top(), 40 + 96 + 24);
  // Two whole lines of 24 are shown over the action; the rest is cut off.
  QQuickItem* face = line->parentItem();
  EXPECT_EQ(face->height(), 48);
  EXPECT_TRUE(face->clip());
  EXPECT_GT(line->height(), 48);
}

// A turn that leaves the screen size for the reply size drops its body
// (the screen has rows): no blank band stays where the body stood, the
// turn's line follows its rows.
TEST(ScriptedScreens, AnEarlierTurnThatDropsItsBodyLeavesNoBlankBand) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  app.window.resize(1040, 720);
  ASSERT_TRUE(app.show("rows-text", 21));
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(has_text(root, "Одна игра одновременно."));
  ASSERT_TRUE(app.show("rows-text-after", 22));
  QQuickItem* feed = shown(root, "feedView");
  ASSERT_NE(feed, nullptr);
  QQuickItem* earlier = nullptr;
  for (QQuickItem* turn : all_shown(feed, "turn")) {
    if (text_item(turn, "Наблюдать Dota 2") != nullptr) earlier = turn;
  }
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(text_item(earlier, "Одна игра одновременно."), nullptr);
  QQuickItem* rows = shown(earlier, "objectRows");
  QQuickItem* line = text_item(earlier, "Наблюдение выключено.");
  ASSERT_NE(rows, nullptr);
  ASSERT_NE(line, nullptr);
  const double gap = scene_rect(line).top() - scene_rect(rows).bottom();
  EXPECT_GE(gap, 0);
  EXPECT_LE(gap, 40) << "a blank band of " << gap << " px below the rows";
}

// The object's column: 16 between its parts, the picture centred, the
// caption in capitals tracked 0.88, each fact its label, a middle dot and
// its value, 8 apart, the facts 8 apart.
TEST(ScriptedScreens, TheObjectSetsItsCaptionFactsAndSpacing) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("object", 12));
  QQuickItem* root = app.window.rootObject();
  QQuickItem* object = shown(root, "splitObject");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->property("spacing").toDouble(), 16);

  QQuickItem* art = shown(object, "artView");
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->width(), 120);
  EXPECT_NEAR(art->x() + art->width() / 2, object->width() / 2, 1);

  QQuickItem* caption = shown(object, "objectCaption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->property("text").toString(), "ЗАДАЧА");
  // The font keeps its tracking in 64ths of a pixel.
  EXPECT_NEAR(caption->property("font").value<QFont>().letterSpacing(), 0.88, 1.0 / 64);

  QQuickItem* facts = shown(object, "factsView");
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->property("spacing").toDouble(), 8);
  QQuickItem* line = shown(facts, "factLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->property("spacing").toDouble(), 8);
  QStringList texts;
  for (QQuickItem* child : line->childItems()) {
    if (child->isVisible() && child->property("text").isValid()) {
      texts.append(child->property("text").toString());
    }
  }
  EXPECT_EQ(texts, (QStringList{"Срок", QString::fromUtf8("·"), "сегодня"}));
}

// A body's paragraphs and the user's own words in the feed keep their
// fixed line heights, a line feed breaking a paragraph's line, and the user
// selects one with the mouse and copies it with Ctrl+C.
TEST(ScriptedScreens, TheUserSelectsAndCopiesAParagraphOrTheirOwnWords) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();
  struct Selection {
    const char* name;
    const char* screen;
    std::uint64_t turn;
    const char* item;  // the item's name; a paragraph's under the split object
    std::size_t paragraph;
    const char* text;
    double line_height;
    int lines;
  };
  const Selection cases[] = {
      {"a paragraph of one line", "object", 12, "bodyParagraph", 0, "Белый и чёрный.", 25, 1},
      {"a paragraph with a line feed", "object", 12, "bodyParagraph", 1, "В пекарне\nу дома.", 25,
       2},
      {"the user's words", "reply", 11, "bubbleSaid", 0, "купи хлеб", 24, 1},
  };
  std::string screen;
  for (const Selection& c : cases) {
    SCOPED_TRACE(c.name);
    if (screen != c.screen) {
      ASSERT_TRUE(app.show(c.screen, c.turn));
      screen = c.screen;
    }
    QQuickItem* item = nullptr;
    if (std::string_view(c.item) == "bodyParagraph") {
      const std::vector<QQuickItem*> paragraphs =
          all_shown(shown(root, "splitObject"), "bodyParagraph");
      ASSERT_GT(paragraphs.size(), c.paragraph);
      item = paragraphs[c.paragraph];
    } else {
      item = last_shown(root, c.item);
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(offscreen::shown_text(item).toStdString(), c.text);
    EXPECT_EQ(item->property("lineHeight").toDouble(), c.line_height);
    EXPECT_EQ(item->property("lineCount").toInt(), c.lines);
    EXPECT_EQ(item->height(), c.line_height * c.lines);

    // From the start of the first line to past the end of the last.
    const QPointF from = item->mapToScene(QPointF(0, c.line_height / 2));
    const QPointF to =
        item->mapToScene(QPointF(item->width() - 1, item->height() - c.line_height / 2));
    QMouseEvent press(QEvent::MouseButtonPress, from, from, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&app.window, &press);
    QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app.window, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, to, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&app.window, &release);
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->clear();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QCoreApplication::sendEvent(&app.window, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier, "c");
    QCoreApplication::sendEvent(&app.window, &up);
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.text);

    // Typing goes on in the input line: the text holds the keyboard only to
    // copy from it.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("ж"));
    QCoreApplication::sendEvent(&app.window, &letter);
    QKeyEvent letter_up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("ж"));
    QCoreApplication::sendEvent(&app.window, &letter_up);
    QCoreApplication::processEvents();
    QQuickItem* input = app.window.activeFocusItem();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->objectName().toStdString(), "inputField");
    EXPECT_TRUE(offscreen::shown_text(input).endsWith(QStringLiteral("ж")))
        << offscreen::shown_text(input).toStdString();
  }
}

// The feed's turns stand 16 apart in a column of at most 600, their parts 8
// apart; the user's words are a bubble of at most 468 at the trailing edge,
// 17 on 24 over the name of the screen they were said on.
TEST(ScriptedScreens, TheFeedSetsTheBubbleAndItsSpacing) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("object", 12));
  ASSERT_TRUE(app.show("reply", 11));
  QQuickItem* root = app.window.rootObject();
  QQuickItem* column = shown(root, "feedColumn");
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->property("spacing").toDouble(), 16);
  EXPECT_LE(column->width(), 600);
  QQuickItem* turn = last_shown(column, "turn");
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->property("spacing").toDouble(), 8);
  QQuickItem* bubble = shown(turn, "bubble");
  ASSERT_NE(bubble, nullptr);
  // Continuous corners of 18, but 6 at the lower trailing one.
  EXPECT_TRUE(bubble->inherits("kova::views::ContinuousRect"));
  EXPECT_EQ(bubble->property("radius").toDouble(), 18);
  EXPECT_EQ(bubble->property("bottomRightRadius").toDouble(), 6);
  EXPECT_LE(bubble->width(), 468);
  EXPECT_NEAR(scene_rect(bubble).right(), scene_rect(turn).right(), 1);
  QQuickItem* said = shown(bubble, "bubbleSaid");
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->property("font").value<QFont>().pixelSize(), 17);
  EXPECT_EQ(said->property("lineHeight").toDouble(), 24);
  QQuickItem* from = shown(bubble, "bubbleFrom");
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->property("text").toString(), "Купить хлеб");
  EXPECT_LT(from->y(), said->y());
  // In a narrow window the column keeps 32 from either side.
  app.window.resize(420, 520);
  QCoreApplication::processEvents();
  EXPECT_NEAR(scene_rect(column).left(), 32, 1);
  EXPECT_NEAR(scene_rect(column).right(), 420 - 32, 1);
}

// A body takes the type of its kind: paragraphs 17 on 25, 16 apart; steps
// 12 apart with their marks; a form's labels in capitals over 46-high
// fields rounded 12; a timeline's rows 12 apart, the time 48 wide on the
// title's baseline and the present row's bar 12 before it. No view warns.
TEST(ScriptedScreens, EachBodyTakesItsTypeAndSpacing) {
  offscreen::application();
  offscreen::warnings().clear();
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();

  ASSERT_TRUE(app.show("object", 12));
  QQuickItem* body = shown(shown(root, "splitObject"), "bodyView");
  ASSERT_NE(body, nullptr);
  const std::vector<QQuickItem*> paragraphs = all_shown(body, "bodyParagraph");
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_NEAR(scene_rect(paragraphs[1]).top() - scene_rect(paragraphs[0]).bottom(), 16, 0.5);
  EXPECT_EQ(paragraphs[0]->property("font").value<QFont>().pixelSize(), 17);
  EXPECT_EQ(paragraphs[0]->property("lineHeight").toDouble(), 25);

  // Steps 12 apart, each marked by its state: a check and a circle in the
  // quiet colour, a dot in the assistant's; only the step to come is
  // secondary.
  ASSERT_TRUE(app.show("steps", 26));
  body = last_shown(root, "bodyView");
  ASSERT_NE(body, nullptr);
  const std::vector<QQuickItem*> steps = all_shown(body, "bodyStep");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_NEAR(scene_rect(steps[1]).top() - scene_rect(steps[0]).bottom(), 12, 0.5);
  std::vector<QColor> marks;
  std::vector<QColor> texts;
  const char* icons[] = {"check", "dot", "circle"};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    QQuickItem* mark = shown(steps[i], "stepMark");
    QQuickItem* text = shown(steps[i], "stepText");
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(mark->property("name").toString(), icons[i]);
    EXPECT_EQ(mark->width(), 16);
    marks.push_back(mark->property("color").value<QColor>());
    texts.push_back(text->property("color").value<QColor>());
  }
  EXPECT_EQ(marks[0], marks[2]);
  EXPECT_NE(marks[0], marks[1]);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_NE(texts[1], texts[2]);

  ASSERT_TRUE(app.show("form", 17));
  QQuickItem* fields = shown(root, "fieldsView");
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->property("spacing").toDouble(), 16);
  QQuickItem* label = shown(fields, "fieldLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), "ИМЯ");
  EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 11);
  QQuickItem* box = shown(fields, "fieldBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->height(), 46);
  EXPECT_EQ(box->property("radius").toDouble(), 12);
  EXPECT_TRUE(box->inherits("kova::views::ContinuousRect"));

  ASSERT_TRUE(app.show("timeline", 18));
  body = last_shown(root, "bodyView");
  ASSERT_NE(body, nullptr);
  const std::vector<QQuickItem*> timeline = all_shown(body, "bodySlot");
  ASSERT_EQ(timeline.size(), 3u);
  EXPECT_NEAR(scene_rect(timeline[1]).top() - scene_rect(timeline[0]).bottom(), 12, 0.5);
  EXPECT_NEAR(scene_rect(timeline[2]).top() - scene_rect(timeline[1]).bottom(), 12, 0.5);
  EXPECT_EQ(shown(timeline[0], "slotNow"), nullptr);
  QQuickItem* bar = shown(timeline[1], "slotNow");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->x(), -12);
  EXPECT_EQ(bar->width(), 2);
  QQuickItem* time = shown(timeline[1], "slotTime");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->width(), 48);
  EXPECT_NE(shown(timeline[1], "slotDetail"), nullptr);
  EXPECT_EQ(shown(timeline[0], "slotDetail"), nullptr);
  QQuickItem* title = shown(timeline[1], "slotTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 17);
  // The 13-point time stands on the 17-point title's first baseline.
  for (QQuickItem* slot : timeline) {
    QQuickItem* at = shown(slot, "slotTime");
    QQuickItem* heading = shown(slot, "slotTitle");
    ASSERT_NE(at, nullptr);
    ASSERT_NE(heading, nullptr);
    EXPECT_NEAR(at->mapToScene(QPointF(0, at->baselineOffset())).y(),
                heading->mapToScene(QPointF(0, heading->baselineOffset())).y(), 0.5)
        << at->property("text").toString().toStdString();
  }

  std::string warnings;
  for (const QString& m : offscreen::warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  EXPECT_EQ(warnings, "");
}

// The offered actions: a primary button is a capsule 44 high, 24 in from
// each end of its semibold 17-point verb; quiet and danger ones are their
// medium text alone; the rest wait behind a 24 by 24 "more" button.
TEST(ScriptedScreens, TheActionsTakeTheirRolesLook) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  app.window.resize(420, 360);
  ASSERT_TRUE(app.show("form-more", 19));
  QQuickItem* root = app.window.rootObject();
  QQuickItem* more = last_shown(root, "moreButton");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->width(), 24);
  EXPECT_EQ(more->height(), 24);
  const std::vector<QQuickItem*> labels = all_shown(root, "verbLabel");
  ASSERT_FALSE(labels.empty());
  bool primary = false;
  for (QQuickItem* label : labels) {
    QQuickItem* button = label->parentItem();
    const QString role = button->property("role").toString();
    SCOPED_TRACE(label->property("text").toString().toStdString());
    const QFont font = label->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 17);
    if (role == "primary") {
      primary = true;
      EXPECT_EQ(font.weight(), QFont::DemiBold);
      EXPECT_EQ(button->height(), button->property("small").toBool() ? 38 : 44);
      EXPECT_EQ(button->width(), label->width() + 48);
    } else {
      EXPECT_EQ(font.weight(), QFont::Medium);
      EXPECT_EQ(button->height(), label->height());
    }
  }
  EXPECT_TRUE(primary);
  // Each place shows its own number of buttons: the newest turn of the feed
  // two, the rest layout one.
  EXPECT_EQ(all_shown(last_shown(root, "turn"), "verbLabel").size(), 2u);
  app.session.settle(wire::Size::Rest);
  ASSERT_TRUE(settle([&] { return shown(root, "restLayout") != nullptr; }));
  EXPECT_EQ(all_shown(shown(root, "restLayout"), "verbLabel").size(), 1u);
}

// The input line while listening: a word not understood reads «Не
// расслышал…» in the warning colour; a pause fills the ring outside the
// round action, which stops in the stop form.
TEST(ScriptedScreens, TheInputLineTellsAnUnclearWordAndAPause) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();
  QQuickItem* round = shown(root, "roundAction");
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(round->width(), 36);
  ASSERT_NE(shown(root, "paletteButton"), nullptr);

  ASSERT_TRUE(app.session.say("voice unclear", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return app.session.voice().unclear; }));
  QCoreApplication::processEvents();
  QQuickItem* heard = shown(root, "heardLine");
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(heard->property("text").toString(), "Не расслышал. Скажите ещё раз или напишите");
  EXPECT_EQ(heard->property("color").value<QColor>(), app.theme.warning());

  ASSERT_TRUE(app.session.say("voice pausing", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return app.session.voice().pausing; }));
  ASSERT_TRUE(settle([&] { return round->property("ring").toDouble() > 0; }));
  EXPECT_NE(shown(root, "pauseRing"), nullptr);
  ASSERT_TRUE(app.session.say("voice off", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return !app.session.voice().listening; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(round->property("ring").toDouble(), 0);
}

// Rows stand 4 apart, each padded 8 and 12 and rounded 10, the title 17
// on 22 over its detail; a status takes its kind's look (granted: a check
// before it; ask: medium weight); a done check is 24 across and strikes
// the title.
TEST(ScriptedScreens, RowsTakeTheirPaddingTypeAndStatusLook) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("rows", 21));
  QQuickItem* root = app.window.rootObject();
  QQuickItem* rows = last_shown(root, "objectRows");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->property("spacing").toDouble(), 4);
  const std::vector<QQuickItem*> row = all_shown(rows, "rowView");
  ASSERT_EQ(row.size(), 4u);
  struct Look {
    const char* status;
    QColor color;
    QFont::Weight weight;
  };
  const Look looks[] = {{"Разрешено", app.theme.success(), QFont::Normal},
                        {"Спросить", app.theme.text(), QFont::Medium},
                        {"Запрещено", app.theme.warning(), QFont::Normal}};
  for (std::size_t i = 0; i < std::size(looks); ++i) {
    SCOPED_TRACE(looks[i].status);
    EXPECT_EQ(row[i]->property("radius").toDouble(), 10);
    EXPECT_TRUE(row[i]->inherits("kova::views::ContinuousRect"));
    QQuickItem* title = shown(row[i], "rowTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(scene_rect(title).top() - scene_rect(row[i]).top(), 8);
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 17);
    EXPECT_EQ(scene_rect(title).left() - scene_rect(row[i]).left(), 12);
    QQuickItem* trailing = shown(row[i], "rowTrailing");
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ(trailing->property("text").toString(), looks[i].status);
    EXPECT_EQ(trailing->property("color").value<QColor>(), looks[i].color);
    EXPECT_EQ(trailing->property("font").value<QFont>().weight(), looks[i].weight);
    // The row's three parts stand at its top padding.
    QQuickItem* tail = shown(row[i], "rowTail");
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(scene_rect(tail).top() - scene_rect(row[i]).top(), 8);
    EXPECT_EQ(shown(row[i], "rowStatusCheck") != nullptr, i == 0);
  }
  EXPECT_EQ(row[0]->height(), 8 + 22 + 2 + 18 + 8);
  QQuickItem* lead = shown(row[3], "rowLead");
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(lead->width(), 24);
  QQuickItem* struck = shown(row[3], "rowTitle");
  ASSERT_NE(struck, nullptr);
  EXPECT_TRUE(struck->property("font").value<QFont>().strikeOut());
  // The meta value is 13-point secondary text whose digits all take the
  // widest digit's width.
  QQuickItem* meta = shown(row[3], "rowMeta");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->property("text").toString(), "10:00");
  const QFontMetricsF metrics([] {
    QFont font;
    font.setPixelSize(13);
    return font;
  }());
  double widest = 0;
  for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
  int digits = 0;
  for (QQuickItem* glyph : meta->childItems()) {
    const QString text = glyph->property("text").toString();
    if (text.size() != 1 || !text[0].isDigit()) continue;
    ++digits;
    EXPECT_DOUBLE_EQ(glyph->width(), widest) << text.toStdString();
    EXPECT_EQ(glyph->property("color").value<QColor>(), app.theme.secondary());
    EXPECT_EQ(glyph->property("font").value<QFont>().pixelSize(), 13);
  }
  EXPECT_EQ(digits, 4);
}

// Rows hand their action identifiers to their host, which sends them: a
// row that opens, a row's check, the side column's row; "Все" raises the
// size to the screen.
TEST(ScriptedScreens, RowsActThroughTheActionTheirHostGives) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("rows-act", 25));
  // Tall enough for the reply's feed to show the object's column whole.
  app.window.resize(600, 900);
  settle([] { return true; });
  QQuickItem* root = app.window.rootObject();
  const std::filesystem::path trace = scripted.dir.path() / "trace.txt";
  struct Choice {
    const char* name;
    std::function<QQuickItem*()> target;
    const char* traced;
  };
  const auto object_row = [&](std::size_t i) -> QQuickItem* {
    const std::vector<QQuickItem*> rows =
        all_shown(last_shown(last_shown(root, "turn"), "objectRows"), "rowView");
    return i < rows.size() ? rows[i] : nullptr;
  };
  const Choice cases[] = {
      {"a row that opens", [&] { return object_row(0); }, "act open.bread"},
      {"a row's check", [&] { return shown(object_row(1), "rowLead"); }, "act check.milk"},
      {"the object's column row",
       [&] { return shown(last_shown(root, "objectColumn"), "rowView"); }, "act open.shop"},
  };
  for (const Choice& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* target = c.target();
    ASSERT_NE(target, nullptr);
    click(app.window, target);
    EXPECT_TRUE(settle([&] { return file_text(trace).find(c.traced) != std::string::npos; }))
        << scene_rect(target).y() << " in " << app.window.height();
  }
  // The reply shows three of the four rows; "Все" shows the screen.
  EXPECT_EQ(all_shown(last_shown(last_shown(root, "turn"), "objectRows"), "rowView").size(), 3u);
  QQuickItem* all = last_shown(last_shown(root, "turn"), "allRows");
  ASSERT_NE(all, nullptr);
  click(app.window, all);
  ASSERT_TRUE(settle([&] { return app.session.size() == wire::Size::Screen; }));
  ASSERT_TRUE(settle([&] { return shown(root, "sideColumn") != nullptr; }));
  QQuickItem* side = shown(shown(root, "sideColumn"), "rowView");
  ASSERT_NE(side, nullptr);
  const auto opened = [&] {
    const std::string text = file_text(trace);
    std::size_t count = 0;
    for (auto at = text.find("act open.shop"); at != std::string::npos;
         at = text.find("act open.shop", at + 1)) {
      ++count;
    }
    return count;
  };
  const std::size_t before = opened();
  click(app.window, side);
  EXPECT_TRUE(settle([&] { return opened() == before + 1; }));
}

// The screen's side column heads its rows with its title in capitals, 12
// in, and lets them scroll; an object's own column keeps its title, count
// and rule.
// An earlier turn's rows keep their look, a row that opens still a button
// that lights up under the pointer, but choosing one or its check sends
// nothing: the node has replaced that screen.
TEST(ScriptedScreens, AnEarlierTurnsRowsShowAsSentAndSendNothing) {
  QAccessible::setActive(true);
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("rows-act", 25));
  ASSERT_TRUE(app.show("reply", 11));
  // Tall enough for the feed to show both turns whole.
  app.window.resize(600, 900);
  ASSERT_TRUE(app.feed_at_rest());
  QQuickItem* root = app.window.rootObject();
  QQuickItem* feed = shown(root, "feedView");
  ASSERT_NE(feed, nullptr);
  std::vector<QQuickItem*> turns = all_shown(feed, "turn");
  ASSERT_EQ(turns.size(), 2u);
  const std::vector<QQuickItem*> rows = all_shown(turns.front(), "rowView");
  ASSERT_GE(rows.size(), 2u);
  QQuickItem* opens = rows[0];
  QQuickItem* checked = rows[1];
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(opens);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  // Under the pointer the row that opens takes the plate. The pointer is
  // moved onto the row's middle again until it does: the row may still be
  // moving to its place after the resize when the first move comes.
  settle([&] {
    const QPointF middle = opens->mapToScene(QPointF(opens->width() / 2, opens->height() / 2));
    QMouseEvent move(QEvent::MouseMove, middle, middle, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app.window, &move);
    return opens->property("color").value<QColor>() == app.theme.plate();
  });
  EXPECT_EQ(opens->property("color").value<QColor>(), app.theme.plate());

  const std::filesystem::path trace = scripted.dir.path() / "trace.txt";
  click(app.window, opens);
  click(app.window, shown(checked, "rowLead"));
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Requests go out in order: once this one is in, the clicks' would be.
  app.session.act("after.clicks");
  ASSERT_TRUE(
      settle([&] { return file_text(trace).find("act after.clicks") != std::string::npos; }));
  EXPECT_EQ(file_text(trace).find("act open.bread"), std::string::npos);
  EXPECT_EQ(file_text(trace).find("act check.milk"), std::string::npos);
}

TEST(ScriptedScreens, TheSideColumnHeadsItsRowsInCapitals) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("object", 12));
  QQuickItem* side = shown(app.window.rootObject(), "sideColumn");
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->property("spacing").toDouble(), 12);
  QQuickItem* title = shown(side, "sideTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), "ПРОЕКТ");
  EXPECT_EQ(title->x(), 12);
  EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 11);
  EXPECT_EQ(shown(side, "columnRule"), nullptr);
  QQuickItem* rows = shown(side, "sideRows");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(all_shown(rows, "rowView").size(), 2u);

  // In a turn of the feed the column heads its rows with its title and
  // count at the meta step (13 on 18), from the column's own edge.
  ASSERT_TRUE(app.show("list", 15));
  QQuickItem* column = shown(last_shown(app.window.rootObject(), "turn"), "objectColumn");
  ASSERT_NE(column, nullptr);
  struct Head {
    const char* name;
    const char* text;
  };
  const Head heads[] = {{"columnTitle", "Проекты"}, {"columnCount", "1"}};
  for (const Head& h : heads) {
    SCOPED_TRACE(h.name);
    QQuickItem* text = shown(column, h.name);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(h.text));
    EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 13);
    EXPECT_EQ(text->property("lineHeight").toDouble(), 18);
    EXPECT_EQ(text->height(), 18);
  }
  EXPECT_EQ(scene_rect(shown(column, "columnTitle")).left(), scene_rect(column).left());
}

// Groups stand 24 apart; in each, 8 apart, its title (13 semibold) comes
// first and the rule under it; an untitled first group has neither, a
// later untitled one only the rule.
TEST(ScriptedScreens, GroupsSetTheirTitleAboveTheRuleAndStandApart) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("groups", 12));
  QQuickItem* groups = shown(app.window.rootObject(), "groupsView");
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->property("spacing").toDouble(), 24);
  const std::vector<QQuickItem*> group = all_shown(groups, "rowGroup");
  struct Head {
    bool title;
    bool rule;
  };
  const Head cases[] = {{false, false}, {false, true}, {true, true}};
  ASSERT_EQ(group.size(), std::size(cases));
  for (std::size_t i = 0; i < group.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(group[i]->property("spacing").toDouble(), 8);
    QQuickItem* title = shown(group[i], "groupTitle");
    QQuickItem* rule = shown(group[i], "groupRule");
    EXPECT_EQ(title != nullptr, cases[i].title);
    EXPECT_EQ(rule != nullptr, cases[i].rule);
    if (title == nullptr || rule == nullptr) continue;
    EXPECT_LT(title->y(), rule->y());
    const QFont font = title->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
  }
}

// A turn's line is set from its inline markup at the 17 on 24 step: the
// strong text and the link are marked, the spaced asterisks and the
// underscores inside a word stay as they are.
TEST(ScriptedScreens, TheLineShowsItsInlineMarkup) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("markup", 23));
  QQuickItem* turn = last_shown(shown(app.window.rootObject(), "feedView"), "turn");
  ASSERT_NE(turn, nullptr);
  QQuickItem* line = shown(turn, "lineText");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->property("text").toString(),
            "<b>Готово:</b> 2 * 3 * 4 = 24, см. <a href=\"https://example.org/log\">журнал</a> и "
            "snake_case_name");
  EXPECT_EQ(line->property("lineHeight").toDouble(), 24);
  EXPECT_EQ(line->property("font").value<QFont>().pixelSize(), 17);
}

// The daemon's word on the update reaches the status menu as the item
// after the login item, whatever the screen; an empty word takes the item
// away.
TEST(ScriptedScreens, TheStatusMenuShowsTheUpdatesState) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  bool opened = false;
  StatusItem status(app.theme,
                    StatusItem::Actions{.open = [&] { opened = true; },
                                        .pet = {},
                                        .quit = {},
                                        .update_line = [&] { return app.session.update_line(); }},
                    scripted.dir.path() / "autostart.desktop", "/usr/bin/true");
  const auto update_item = [&] { return status.menu().actions().at(4); };
  status.refresh();
  EXPECT_FALSE(update_item()->isVisible());
  ASSERT_TRUE(app.show("reply", 11));
  ASSERT_TRUE(app.session.say("screen update-failed", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return !app.session.update_line().empty(); }));
  status.refresh();
  EXPECT_TRUE(update_item()->isVisible());
  EXPECT_EQ(update_item()->text(), "Обновление Ковы: проверка не удалась");
  EXPECT_EQ(app.session.turn(), 11u);  // the reply stays the screen
  update_item()->trigger();
  EXPECT_TRUE(opened);
  ASSERT_TRUE(app.session.say("screen update-none", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return app.session.update_line().empty(); }));
  status.refresh();
  EXPECT_FALSE(update_item()->isVisible());
}

// The palette of the real daemon in the small window: its list fills the
// window, and typing narrows it.
TEST(ScriptedScreens, ThePaletteListFillsTheSmallWindow) {
  offscreen::application();
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  std::ofstream(dir.path() / "onboarding-permissions.done") << "1\n";
  App app(dir, std::filesystem::path(KOVAD));
  app.window.present();
  app.session.start();
  ASSERT_TRUE(settle([&] { return app.session.presence() == surface_session::Presence::Live; }));
  app.window.resize(420, 360);
  app.window.palette().set_shown(true);
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(settle([&] { return all_shown(root, "paletteEntry").size() > 20; }));
  QQuickItem* panel = shown(root, "palettePanel");
  ASSERT_NE(panel, nullptr);
  const QRectF box = scene_rect(panel);
  const QRectF window(0, 0, app.window.width(), app.window.height());
  EXPECT_TRUE(window.contains(box));
  const auto whole_rows = [&] {
    std::size_t rows = 0;
    for (QQuickItem* entry : all_shown(root, "paletteEntry")) {
      if (box.contains(scene_rect(entry))) ++rows;
    }
    return rows;
  };
  EXPECT_GE(whole_rows(), 6u);
  EXPECT_GE(box.height(), window.height() - 24 - 1);
  // Scrolled to its end, the list leaves the search field where it was, at
  // the panel's top.
  QQuickItem* field = shown(root, "paletteField");
  QQuickItem* list = shown(root, "paletteList");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(list, nullptr);
  const QRectF before = scene_rect(field);
  EXPECT_TRUE(box.contains(before));
  list->setProperty("contentY", list->property("contentHeight").toDouble() - list->height());
  settle([] { return true; });
  EXPECT_GT(list->property("contentY").toDouble(), 100);
  EXPECT_EQ(scene_rect(field), before);

  QQuickItem* palette = shown(root, "paletteView");
  ASSERT_NE(palette, nullptr);
  palette->setProperty("query", "зам");
  settle([] { return true; });
  const std::size_t narrowed = all_shown(root, "paletteEntry").size();
  EXPECT_GE(narrowed, 1u);
  EXPECT_LT(narrowed, 10u);
}

// A multi-line field grows from 4 to 12 lines; past 12 its text scrolls,
// following the cursor, so that the line being typed stays in sight.
TEST(ScriptedScreens, AMultiLineFieldScrollsPastTwelveLines) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(app.show("form-long", 23));
  QQuickItem* text = shown(root, "field.text");
  ASSERT_NE(text, nullptr);
  QQuickItem* box = shown(root, "fieldBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text->property("lineCount").toInt(), 20);
  QQuickItem* scroller = text->parentItem() ? text->parentItem()->parentItem() : nullptr;
  ASSERT_NE(scroller, nullptr);
  ASSERT_TRUE(scroller->property("contentY").isValid()) << "the text has no scrolling area";
  // Twelve lines show, as high as they are drawn: the row step's 22.
  const double line = text->property("contentHeight").toDouble() / 20;
  EXPECT_NEAR(line, 22, 0.01);
  EXPECT_NEAR(scroller->height(), 12 * line, 0.5);
  EXPECT_NEAR(box->height(), 12 * line + 24, 0.5);

  struct Cursor {
    const char* name;
    int cursor;  // where the cursor is put: the start, the end
    bool scrolled;
  };
  const int end = text->property("length").toInt();
  for (const Cursor& c : {Cursor{"the cursor at the end", end, true},
                          Cursor{"the cursor back at the start", 0, false}}) {
    SCOPED_TRACE(c.name);
    text->setProperty("cursorPosition", c.cursor);
    settle([] { return true; });
    const double y = scroller->property("contentY").toDouble();
    const QRectF cursor = text->property("cursorRectangle").toRectF();
    EXPECT_EQ(y > 0, c.scrolled) << y;
    // The cursor's line lies inside the visible part of the text.
    EXPECT_GE(cursor.top() - y, -0.5);
    EXPECT_LE(cursor.bottom() - y, scroller->height() + 0.5);
  }
}

// Return or Enter in a one-line field sends nothing, not even the form's
// first action, and leaves the text and the keyboard there; in a multi-line
// field it breaks the line. What was typed goes with the user's own act.
TEST(ScriptedScreens, ReturnInAFormSendsNothingAndBreaksTheLineOfAMultiLineField) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(app.show("form-enter", 29));
  app.window.requestActivate();
  struct Press {
    const char* field;
    Qt::Key key;
    const char* typed;
    const char* after;
  };
  const Press presses[] = {
      {"person", Qt::Key_Return, "Анна", "Анна"},
      {"person", Qt::Key_Enter, "Анна", "Анна"},
      {"note", Qt::Key_Return, "строка", "строка\n"},
  };
  for (const Press& c : presses) {
    SCOPED_TRACE(std::string(c.field) + (c.key == Qt::Key_Enter ? " Enter" : " Return"));
    QQuickItem* field = shown(root, QString("field.") + c.field);
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QString::fromUtf8(c.typed));
    field->forceActiveFocus();
    field->setProperty("cursorPosition", field->property("length").toInt());
    press_key(app.window, c.key);
    EXPECT_EQ(field->property("text").toString().toStdString(), c.after);
    EXPECT_EQ(app.window.activeFocusItem(), field);
  }
  const std::filesystem::path trace = scripted.dir.path() / "trace.txt";
  app.session.act("add");
  ASSERT_TRUE(settle([&] { return file_text(trace).find("act add") != std::string::npos; }));
  const std::string sent = file_text(trace);
  EXPECT_EQ(sent.find("act "), sent.find("act add")) << sent;
  EXPECT_EQ(sent.rfind("act "), sent.find("act add")) << sent;
  EXPECT_EQ(sent.rfind("fill person Анна\n", 0), 0U) << sent;
}

// A multi-line field grows line by line as the text is typed, and wraps a
// long line, without a layout that loops on its own height.
TEST(ScriptedScreens, AMultiLineFieldGrowsWithoutABindingLoop) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(app.show("form-long", 23));
  QQuickItem* text = shown(root, "field.text");
  ASSERT_NE(text, nullptr);
  text->forceActiveFocus();
  offscreen::warnings().clear();
  QString typed;
  for (int line = 1; line <= 14; ++line) {
    typed += QString("строка %1 ").arg(line).repeated(line == 7 ? 12 : 1) + "\n";
    text->setProperty("text", typed);
    settle([] { return true; });
  }
  QQuickItem* box = shown(root, "fieldBox");
  ASSERT_NE(box, nullptr);
  EXPECT_NEAR(box->height(), 12 * 22 + 24, 0.5);
  std::string loops;
  for (const QString& m : offscreen::warnings()) {
    if (m.contains("Binding loop")) loops += m.toStdString() + "\n";
  }
  EXPECT_EQ(loops, "");
}

// An empty multi-line field takes the keyboard wherever it is pressed: on
// the lines below its first, and on its margins.
TEST(ScriptedScreens, AnEmptyMultiLineFieldTakesTheKeyboardWhereverItIsPressed) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(app.show("form-long", 23));
  QQuickItem* text = shown(root, "field.text");
  ASSERT_NE(text, nullptr);
  QQuickItem* box = shown(root, "fieldBox");
  ASSERT_NE(box, nullptr);
  text->setProperty("text", QString());
  settle([] { return true; });
  ASSERT_GT(box->height(), 80);

  struct Press {
    const char* name;
    double x;  // from the box's left
    double y;  // up from the box's bottom
  };
  for (const Press& p : {Press{"on the fourth line", 60, 20}, Press{"on the lower margin", 60, 5},
                         Press{"on the left margin", 6, 40}}) {
    SCOPED_TRACE(p.name);
    QQuickItem* input = shown(root, "inputField");
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    settle([] { return true; });
    ASSERT_FALSE(text->hasActiveFocus());
    const QPointF at = box->mapToScene(QPointF(p.x, box->height() - p.y));
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&app.window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&app.window, &release);
    settle([] { return true; });
    EXPECT_TRUE(text->hasActiveFocus());
  }
}

// The feed's controls are buttons that assistive technology can press: the
// receipt's «Отменить» and the footer's «Послушать ещё раз»; the receipt
// itself is a container that keeps them, and the stage row one element.
TEST(ScriptedScreens, TheFeedsButtonsReadAsButtonsAndPress) {
  QAccessible::setActive(true);
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(app.show("receipt-undo", 24));
  ASSERT_TRUE(app.session.say("working on", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return shown(root, "stageRow") != nullptr; }));
  QAccessibleInterface* stage = QAccessible::queryAccessibleInterface(shown(root, "stageRow"));
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->role(), QAccessible::StaticText);
  EXPECT_TRUE(stage->text(QAccessible::Name).startsWith("Работаю, "));
  EXPECT_EQ(stage->childCount(), 0);
  ASSERT_TRUE(app.session.say("working off", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return shown(root, "listenAgain") != nullptr; }));

  QQuickItem* receipt = shown(root, "feedReceipt");
  ASSERT_NE(receipt, nullptr);
  QAccessibleInterface* container = QAccessible::queryAccessibleInterface(receipt);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->role(), QAccessible::Grouping);
  struct Control {
    const char* item;
    const char* name;
    const char* traced;
  };
  const Control cases[] = {{"undoButton", "Отменить", "act task.undo"},
                           {"listenAgain", "Послушать ещё раз", "repeat"}};
  const std::filesystem::path trace = scripted.dir.path() / "trace.txt";
  for (const Control& c : cases) {
    SCOPED_TRACE(c.item);
    QQuickItem* item = shown(root, c.item);
    ASSERT_NE(item, nullptr);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name).toStdString(), c.name);
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(settle([&] { return file_text(trace).find(c.traced) != std::string::npos; }));
  }
  // The undo button stays a child of its receipt for assistive technology.
  bool kept = false;
  for (int i = 0; i < container->childCount(); ++i) {
    kept = kept || container->child(i)->text(QAccessible::Name) == "Отменить";
  }
  EXPECT_TRUE(kept);
}

// How many lines of `text` are exactly `line`.
std::size_t lines_of(const std::string& text, std::string_view line) {
  std::size_t count = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) count += l == line ? 1 : 0;
  return count;
}

// Ctrl+. stops the assistant while it works, with one "stop", at every
// size. The rest layout stays made behind the reply and the screen layouts
// (and a going layout while it fades out), each with an input line of its
// own: only the line of the layout shown may take the keys, or the window
// holds two equal shortcuts and the platform runs neither. The press goes
// through the platform's shortcut map; back at rest it comes before the
// going layout has faded out. Each press is followed by a "listen": once
// it is in the trace, so is every "stop" sent before it.
TEST(ScriptedScreens, CtrlPeriodSendsOneStopAtEverySizeWhileTheAssistantWorks) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  offscreen::warnings().clear();
  app.window.requestActivate();
  ASSERT_TRUE(settle([&] { return QGuiApplication::focusWindow() == &app.window; }));
  ASSERT_TRUE(app.session.say("working on", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return app.session.working(); }));
  const std::filesystem::path trace = scripted.dir.path() / "trace.txt";
  struct Step {
    const char* name;
    std::function<bool()> go;
    wire::Size size;
  };
  const Step steps[] = {
      {"at rest", [] { return true; }, wire::Size::Rest},
      {"a reply", [&] { return app.show("reply", 11); }, wire::Size::Reply},
      {"a screen through the feed", [&] { return app.show("list", 15); }, wire::Size::Screen},
      {"back at rest",
       [&] {
         app.session.settle(wire::Size::Rest);
         return true;
       },
       wire::Size::Rest},
      {"a split screen", [&] { return app.show("object", 12); }, wire::Size::Screen},
      {"a reply after rest",
       [&] {
         app.session.settle(wire::Size::Rest);
         return app.show("reply", 11);
       },
       wire::Size::Reply},
  };
  std::string expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.go());
    ASSERT_EQ(app.session.size(), s.size);
    // A screen of a new turn leaves the working flag as the node set it.
    ASSERT_TRUE(app.session.working());
    QTest::keyClick(&app.window, Qt::Key_Period, Qt::ControlModifier);
    app.session.listen();
    expected += "stop\nlisten\n";
    const std::size_t pressed = &s - steps + 1;
    ASSERT_TRUE(settle([&] { return lines_of(file_text(trace), "listen") == pressed; }));
    EXPECT_EQ(file_text(trace), expected);
    expected = file_text(trace);
  }
  // Once the work is over the key stops nothing.
  ASSERT_TRUE(app.session.say("working off", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return !app.session.working(); }));
  QTest::keyClick(&app.window, Qt::Key_Period, Qt::ControlModifier);
  app.session.listen();
  expected += "listen\n";
  ASSERT_TRUE(settle([&] { return lines_of(file_text(trace), "listen") == std::size(steps) + 1; }));
  EXPECT_EQ(file_text(trace), expected);
  std::string warnings;
  for (const QString& m : offscreen::warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  EXPECT_EQ(warnings, "");
}

// A key pressed and let go with `modifiers`, through the window.
void press_key(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers,
               const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(&window, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(&window, &up);
  QCoreApplication::processEvents();
}

// Whether the control with the keyboard shows it: its own ring, or the
// input line's border.
bool ringed(QQuickItem* item) {
  if (item == nullptr) return false;
  if (item->objectName() == "inputField") return true;
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == "focusRing" && child->isVisible()) return true;
  }
  return false;
}

// Whether `item` shows whole inside `area` (its top, when it is taller).
bool whole_in(QQuickItem* item, QQuickItem* area) {
  const QRectF at = scene_rect(item);
  const QRectF room = scene_rect(area);
  if (at.height() > room.height()) return at.top() >= room.top() - 0.5 && at.top() < room.bottom();
  return at.top() >= room.top() - 0.5 && at.bottom() <= room.bottom() + 0.5;
}

bool inside(QQuickItem* item, QQuickItem* ancestor) {
  for (QQuickItem* p = item; p != nullptr; p = p->parentItem()) {
    if (p == ancestor) return true;
  }
  return false;
}

// An update of the week or the month screen keeps the keyboard on the
// event or the day that has it, its ring shown, as the other screens keep it
// on their buttons and rows: the same view when the update has as many of
// them, the event with the same action when its day has one more.
TEST(ScriptedScreens, AnUpdateOfACalendarScreenKeepsTheKeyboardOnItsCell) {
  struct Update {
    const char* screen;
    std::uint64_t turn;
    const char* later;
    const char* changed;  // a text only the later screen shows
    const char* view;
    const char* cell;
    std::size_t focused;  // which of the cells the keyboard takes
    bool kept;            // the cell's view is kept, not made anew
  };
  const Update cases[] = {
      {"week-grid", 18, "week-grid-later", "Ужин с семьёй", "weekView", "weekEvent", 0, true},
      {"week-grid", 18, "week-grid-added", "Завтрак с командой", "weekView", "weekEvent", 0, false},
      {"month-days", 60, "month-days-later", "Обед с семьёй", "monthView", "monthCell", 1, true},
  };
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  for (const Update& c : cases) {
    SCOPED_TRACE(c.later);
    ASSERT_TRUE(app.show(c.screen, c.turn));
    QQuickItem* view = shown(app.window.rootObject(), c.view);
    ASSERT_NE(view, nullptr);
    std::vector<QQuickItem*> cells;
    for (QQuickItem* cell : all_shown(view, c.cell)) {
      if (cell->activeFocusOnTab()) cells.push_back(cell);
    }
    ASSERT_GT(cells.size(), c.focused);
    const QPointer<QQuickItem> target = cells[c.focused];
    const QString open = target->property("open").toString();
    ASSERT_FALSE(open.isEmpty());
    for (int i = 0; i < 60 && app.window.activeFocusItem() != target; ++i) {
      press_key(app.window, Qt::Key_Tab);
    }
    ASSERT_EQ(app.window.activeFocusItem(), target.data());
    ASSERT_TRUE(app.session.say(std::string("screen ") + c.later, wire::Origin::Typed));
    ASSERT_TRUE(settle([&] { return text_item(view, c.changed) != nullptr; }));
    QQuickItem* focused = app.window.activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName().toStdString(), c.cell);
    EXPECT_EQ(focused->property("open").toString().toStdString(), open.toStdString());
    EXPECT_TRUE(ringed(focused));
    if (c.kept) {
      EXPECT_EQ(focused, target.data()) << "the cell was made anew";
    }
    // Tab goes on from there, and the keyboard stays where it went through
    // the update back to the first screen.
    press_key(app.window, Qt::Key_Tab);
    const QPointer<QQuickItem> moved = app.window.activeFocusItem();
    ASSERT_NE(moved.data(), nullptr);
    ASSERT_NE(moved.data(), focused);
    ASSERT_TRUE(app.session.say(std::string("screen ") + c.screen, wire::Origin::Typed));
    ASSERT_TRUE(settle([&] { return text_item(view, c.changed) == nullptr; }));
    EXPECT_EQ(app.window.activeFocusItem(), moved.data());
  }
}

// A control that has the keyboard and goes with an update of its screen
// (the same turn shows another screen, a new turn takes the actions, a form
// is made anew) leaves the keyboard on the newest turn's first control (a
// form's first empty field), or on the same field made anew, its ring
// shown; not back with the layout, where Tab would start again from the
// window's top. A button that keeps its place while its turn goes on to
// another screen gives the keyboard to that screen's first control too. A
// form that opens while the keyboard waits in the empty input line, and one
// made anew after what was sent from it was turned down, take it into their
// first empty field.
TEST(ScriptedScreens, TheKeyboardGoesOnToTheNewScreenWhenItsControlGoes) {
  struct Update {
    const char* screen;
    std::uint64_t turn;
    const char* from;  // the verb or the name of the control Tab goes to
    const char* next;
    std::uint64_t next_turn;
    std::uint64_t next_version;
    const char* control;  // the name of the control that takes the keyboard
    const char* shows;    // a text of the newest turn
    // The user holds the feed a line up before the update: a form's line
    // comes into view with the field all the same.
    bool held = false;
  };
  const Update cases[] = {
      {"form-more", 19, "Разрешить", "form-more-done", 19, 2, "rowFocus", "отчёт.pdf"},
      // A form's first empty field: its login is filled in already.
      {"form-more", 19, "Разрешить", "form", 17, 1, "field.password", "Заполните."},
      {"form", 17, "field.password", "form-next", 17, 2, "field.password", "Заполните."},
      // The button keeps its place, but its turn shows another screen.
      {"people", 27, "Добавить человека", "people-add", 27, 2, "field.person.name.1",
       "Имя нового человека."},
      // A form opened while the keyboard waits in the empty input line,
      // after a split screen too (the feed comes with it); with no field
      // empty, its first field.
      {"week-grid", 18, "inputField", "form-long", 23, 1, "field.text", "Допишите."},
      {"profile", 30, "inputField", "profile-name", 30, 2, "field.profile.name.1",
       "До 48 букв, пробелы, дефис или апостроф."},
      // The same form again, its password turned down: the button pressed
      // keeps its place, the keyboard goes to the emptied field.
      {"mail-connect", 31, "Разрешить чтение", "mail-refused", 31, 2, "field.mail.password",
       "Сервер почты не принял пароль. Впишите пароль приложения заново.", true},
  };
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  const auto is = [](const QQuickItem* item, const char* name) {
    return item != nullptr && (item->property("verb").toString() == QString::fromUtf8(name) ||
                               item->objectName() == QString::fromUtf8(name));
  };
  for (const Update& c : cases) {
    SCOPED_TRACE(c.next);
    ASSERT_TRUE(app.show(c.screen, c.turn));
    for (int i = 0; i < 60 && !is(app.window.activeFocusItem(), c.from); ++i) {
      press_key(app.window, Qt::Key_Tab);
    }
    const QPointer<QQuickItem> control = app.window.activeFocusItem();
    ASSERT_TRUE(is(control, c.from));
    if (c.held) press_key(app.window, Qt::Key_Up);
    ASSERT_TRUE(app.show(c.next, c.next_turn, c.next_version));
    QQuickItem* newest = last_shown(app.window.rootObject(), "turn");
    ASSERT_NE(newest, nullptr);
    ASSERT_TRUE(has_text(newest, QString::fromUtf8(c.shows)));
    ASSERT_TRUE(settle([&] {
      const QQuickItem* focused = app.window.activeFocusItem();
      return focused != nullptr && focused->objectName() == c.control;
    }));
    QQuickItem* focused = app.window.activeFocusItem();
    EXPECT_TRUE(inside(focused, newest));
    EXPECT_NE(focused, control.data()) << "the keyboard stayed where it was";
    if (c.held) {
      QQuickItem* feed = shown(app.window.rootObject(), "feedView");
      QQuickItem* line = text_item(newest, QString::fromUtf8(c.shows));
      ASSERT_NE(line, nullptr);
      EXPECT_TRUE(whole_in(line, feed));
      EXPECT_TRUE(whole_in(focused, feed));
    }
    if (focused->objectName() == "rowFocus") {
      EXPECT_TRUE(ringed(focused));
      EXPECT_TRUE(has_text(focused->parentItem(), QString::fromUtf8(c.shows)));
    }
  }
}

// A control that keeps the keyboard while a new turn comes (another screen
// chosen in the palette gives the keyboard back to it as the palette closes,
// a shortcut opens another screen) stays behind on a screen that is gone:
// the new turn's first control takes the keyboard, a form's first field.
TEST(ScriptedScreens, AControlOfAnEarlierTurnGivesTheKeyboardToTheNewTurn) {
  struct Handover {
    const char* screen;
    std::uint64_t turn;
    std::uint64_t version;
    const char* from;  // the name of the control that has the keyboard
    const char* next;
    std::uint64_t next_turn;
    const char* control;  // the verb or the name of the control that takes it
    const char* shows;    // a text of the new turn
  };
  const Handover cases[] = {
      {"form", 17, 1, "field.password", "form-long", 23, "field.text", "Допишите."},
      {"form-more-done", 19, 2, "rowFocus", "people", 27, "Добавить человека", "Пока никого."},
  };
  const auto is = [](const QQuickItem* item, const char* name) {
    return item != nullptr && (item->property("verb").toString() == QString::fromUtf8(name) ||
                               item->objectName() == QString::fromUtf8(name));
  };
  for (const Handover& c : cases) {
    SCOPED_TRACE(c.next);
    ScriptedApp scripted;
    ASSERT_TRUE(scripted.live());
    App& app = scripted.app;
    ASSERT_TRUE(app.show(c.screen, c.turn, c.version));
    for (int i = 0; i < 60 && !is(app.window.activeFocusItem(), c.from); ++i) {
      press_key(app.window, Qt::Key_Tab);
    }
    ASSERT_TRUE(is(app.window.activeFocusItem(), c.from));
    ASSERT_TRUE(app.show(c.next, c.next_turn));
    QQuickItem* newest = last_shown(app.window.rootObject(), "turn");
    ASSERT_NE(newest, nullptr);
    ASSERT_TRUE(has_text(newest, QString::fromUtf8(c.shows)));
    EXPECT_TRUE(settle([&] { return is(app.window.activeFocusItem(), c.control); }));
    EXPECT_TRUE(inside(app.window.activeFocusItem(), newest));
  }
}

// The first run on a window smaller than its screen, worked from the
// keyboard alone: End brings its line and «Без микрофона» above the input
// line, and a later update of the same screen leaves them there; Home and
// Page Down scroll; Tab goes round every control, each with its ring and
// scrolled into view, Shift+Tab the other way; Return presses the button
// that has the keyboard, which keeps it through an update of the screen,
// and Space opens a row.
TEST(ScriptedScreens, TheKeysWalkAScreenToItsEnd) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("first-run", 40));
  app.window.resize(1000, 560);
  settle([] { return true; });
  QQuickItem* root = app.window.rootObject();
  const std::filesystem::path trace = scripted.dir.path() / "trace.txt";
  QQuickItem* feed = shown(root, "feedView");
  QQuickItem* input = shown(root, "inputArea");
  ASSERT_NE(feed, nullptr);
  ASSERT_NE(input, nullptr);
  const auto button = [&]() -> QQuickItem* {
    for (QQuickItem* label : all_shown(feed, "verbLabel")) {
      if (label->property("text").toString() == "Без микрофона") return label->parentItem();
    }
    return nullptr;
  };
  ASSERT_NE(button(), nullptr);
  ASSERT_FALSE(whole_in(button(), feed)) << "the screen fits: nothing to scroll";
  const auto line = [&] { return text_item(feed, "Только то, что нужно для работы."); };
  const auto at_end = [&] {
    return line() != nullptr && whole_in(line(), feed) && whole_in(button(), feed) &&
           scene_rect(button()).bottom() <= scene_rect(input).top();
  };

  press_key(app.window, Qt::Key_End);
  EXPECT_TRUE(at_end());
  // The same screen again, one of its facts changed: the place stays.
  ASSERT_TRUE(app.session.say("screen first-run-later", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return text_item(feed, "51,9") != nullptr; }));
  for (int i = 0; i < 20; ++i) offscreen::wait_for_events(20ms);
  EXPECT_TRUE(at_end());
  const double most = feed->property("contentY").toDouble();
  press_key(app.window, Qt::Key_Home);
  EXPECT_EQ(feed->property("contentY").toDouble(), 0);
  press_key(app.window, Qt::Key_PageDown);
  EXPECT_EQ(feed->property("contentY").toDouble(), std::min(most, feed->height() - 40));
  press_key(app.window, Qt::Key_Up);
  EXPECT_EQ(feed->property("contentY").toDouble(), std::min(most, feed->height() - 40) - 40);
  press_key(app.window, Qt::Key_Home);

  // Tab round the screen's controls and back to the first.
  std::vector<QQuickItem*> order;
  for (int i = 0; i < 60; ++i) {
    press_key(app.window, Qt::Key_Tab);
    QQuickItem* focused = app.window.activeFocusItem();
    ASSERT_NE(focused, nullptr);
    if (!order.empty() && focused == order.front()) break;
    order.push_back(focused);
    SCOPED_TRACE(order.size());
    EXPECT_TRUE(ringed(focused)) << focused->objectName().toStdString();
    if (inside(focused, feed)) {
      EXPECT_TRUE(whole_in(focused, feed));
    }
    EXPECT_TRUE(
        QRectF(0, 0, app.window.width(), app.window.height()).contains(scene_rect(focused)));
  }
  const auto has = [&](QQuickItem* item) {
    return std::find(order.begin(), order.end(), item) != order.end();
  };
  const std::vector<QQuickItem*> rows = all_shown(feed, "rowView");
  EXPECT_EQ(rows.size(), 7u);
  for (QQuickItem* row : rows)
    EXPECT_TRUE(has(shown(row, "rowFocus")))
        << offscreen::shown_text(shown(row, "rowTitle")).toStdString();
  for (const char* name : {"barBack", "barCollapse", "paletteButton", "inputField"}) {
    EXPECT_TRUE(has(last_shown(root, name))) << name;
  }
  EXPECT_TRUE(has(button()));
  // Shift+Tab goes the same way back.
  std::vector<QQuickItem*> back;
  for (std::size_t i = 0; i < order.size(); ++i) {
    press_key(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    back.push_back(app.window.activeFocusItem());
  }
  EXPECT_EQ(back, std::vector<QQuickItem*>(order.rbegin(), order.rend()));

  // Space opens the row with the keyboard; Return presses the button.
  while (app.window.activeFocusItem() != shown(rows.front(), "rowFocus")) {
    press_key(app.window, Qt::Key_Tab);
    if (!has(app.window.activeFocusItem())) break;
  }
  ASSERT_EQ(app.window.activeFocusItem(), shown(rows.front(), "rowFocus"));
  press_key(app.window, Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_TRUE(settle([&] { return file_text(trace).find("act grant.mic") != std::string::npos; }));
  while (app.window.activeFocusItem() != button()) {
    press_key(app.window, Qt::Key_Tab);
    if (!has(app.window.activeFocusItem())) break;
  }
  ASSERT_EQ(app.window.activeFocusItem(), button());
  EXPECT_TRUE(at_end());
  // An update of the screen keeps the keyboard on the button.
  QQuickItem* focused = button();
  ASSERT_TRUE(app.session.say("screen first-run", wire::Origin::Typed));
  ASSERT_TRUE(settle([&] { return text_item(feed, "52,0") != nullptr; }));
  EXPECT_EQ(app.window.activeFocusItem(), focused);
  EXPECT_EQ(button(), focused);
  press_key(app.window, Qt::Key_Return);
  EXPECT_TRUE(settle([&] { return file_text(trace).find("act continue") != std::string::npos; }));
}

// In the split view the keys scroll the object's scroll area.
TEST(ScriptedScreens, TheKeysScrollTheSplitView) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("week-grid", 18));
  app.window.resize(800, 420);
  settle([] { return true; });
  QQuickItem* pane = shown(app.window.rootObject(), "splitPane");
  ASSERT_NE(pane, nullptr);
  const double most = pane->property("contentHeight").toDouble() - pane->height();
  ASSERT_GT(most, 0);
  press_key(app.window, Qt::Key_End);
  EXPECT_EQ(pane->property("contentY").toDouble(), most);
  press_key(app.window, Qt::Key_PageUp);
  EXPECT_EQ(pane->property("contentY").toDouble(), std::max(0.0, most - (pane->height() - 40)));
  press_key(app.window, Qt::Key_Home);
  EXPECT_EQ(pane->property("contentY").toDouble(), 0);
  press_key(app.window, Qt::Key_Down);
  EXPECT_EQ(pane->property("contentY").toDouble(), std::min(most, 40.0));
}

// The reply layout keeps the keyboard itself and the keys scroll its feed;
// Tab goes to a control with its ring, and a letter typed there still goes
// to the input line at rest.
TEST(ScriptedScreens, TheReplyLayoutScrollsByKeysAndKeepsItsTyping) {
  ScriptedApp scripted;
  ASSERT_TRUE(scripted.live());
  App& app = scripted.app;
  ASSERT_TRUE(app.show("reply", 11));
  ASSERT_TRUE(app.show("rows-act", 25));
  QQuickItem* root = app.window.rootObject();
  QQuickItem* layout = shown(root, "replyLayout");
  ASSERT_NE(layout, nullptr);
  ASSERT_TRUE(settle([&] { return app.window.activeFocusItem() == layout; }));
  QQuickItem* feed = shown(layout, "feedView");
  ASSERT_NE(feed, nullptr);
  const double most = feed->property("contentHeight").toDouble() - feed->height();
  ASSERT_GT(most, 0);
  press_key(app.window, Qt::Key_Home);
  EXPECT_EQ(feed->property("contentY").toDouble(), 0);
  press_key(app.window, Qt::Key_End);
  EXPECT_EQ(feed->property("contentY").toDouble(), most);
  EXPECT_EQ(app.window.activeFocusItem(), layout);

  press_key(app.window, Qt::Key_Tab);
  QQuickItem* control = app.window.activeFocusItem();
  ASSERT_NE(control, layout);
  EXPECT_TRUE(ringed(control));
  press_key(app.window, Qt::Key_Tab);
  EXPECT_NE(app.window.activeFocusItem(), control);
  EXPECT_TRUE(ringed(app.window.activeFocusItem()));
  QTest::keyClick(&app.window, Qt::Key_A);
  ASSERT_TRUE(settle([&] { return app.session.size() == wire::Size::Rest; }));
  EXPECT_EQ(app.session.input(), "a");
  QQuickItem* field = app.window.activeFocusItem();
  ASSERT_TRUE(settle([&] {
    field = app.window.activeFocusItem();
    return field != nullptr && field->objectName() == "inputField";
  }));
  EXPECT_TRUE(inside(field, root->findChild<QQuickItem*>("restLayout")));
}

// The palette keeps Tab to its field and entries, ringing each entry;
// Return in the field still takes the first match, and Return on an entry
// takes that one.
TEST(ScriptedScreens, TabGoesRoundThePaletteAlone) {
  offscreen::application();
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  std::ofstream(dir.path() / "onboarding-permissions.done") << "1\n";
  App app(dir, std::filesystem::path(KOVAD));
  app.window.present();
  app.session.start();
  ASSERT_TRUE(settle([&] { return app.session.presence() == surface_session::Presence::Live; }));
  app.window.resize(420, 360);
  app.window.palette().set_shown(true);
  QQuickItem* root = app.window.rootObject();
  ASSERT_TRUE(settle([&] { return all_shown(root, "paletteEntry").size() > 20; }));
  QQuickItem* palette = shown(root, "paletteView");
  QQuickItem* field = shown(root, "paletteField");
  QQuickItem* list = shown(root, "paletteList");
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(app.window.activeFocusItem(), field);
  const std::vector<QQuickItem*> entries = all_shown(root, "paletteEntry");
  // Shift+Tab from the field: the last entry, scrolled into view.
  press_key(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(app.window.activeFocusItem(), entries.back());
  EXPECT_TRUE(ringed(entries.back()));
  EXPECT_TRUE(whole_in(entries.back(), list));
  // Tab round: the field, every entry, the field again.
  press_key(app.window, Qt::Key_Tab);
  EXPECT_EQ(app.window.activeFocusItem(), field);
  for (QQuickItem* entry : entries) {
    press_key(app.window, Qt::Key_Tab);
    ASSERT_EQ(app.window.activeFocusItem(), entry);
    EXPECT_TRUE(whole_in(entry, list));
  }
  press_key(app.window, Qt::Key_Tab);
  EXPECT_EQ(app.window.activeFocusItem(), field);
  // The keys scroll the list.
  press_key(app.window, Qt::Key_End);
  EXPECT_GT(list->property("contentY").toDouble(), 100);
  // Return on the second entry takes it (the palette closes).
  press_key(app.window, Qt::Key_Tab);
  press_key(app.window, Qt::Key_Tab);
  EXPECT_EQ(app.window.activeFocusItem(), entries[1]);
  press_key(app.window, Qt::Key_Return);
  EXPECT_TRUE(settle([&] { return !app.window.palette().shown(); }));
  // Return in the field takes the first match.
  app.window.palette().set_shown(true);
  ASSERT_TRUE(settle([&] { return shown(root, "paletteField") != nullptr; }));
  palette = shown(root, "paletteView");
  palette->setProperty("query", "зам");
  settle([] { return true; });
  ASSERT_FALSE(all_shown(root, "paletteEntry").empty());
  press_key(app.window, Qt::Key_Return);
  EXPECT_TRUE(settle([&] { return !app.window.palette().shown(); }));
}

}  // namespace scripted_screens_test
}  // namespace kova::shell
