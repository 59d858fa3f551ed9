// The app's surfaces headless (offscreen platform): closing the main window
// brings the pet up at the bottom-right corner, the summon key's choice
// between the window and the pet, and the pet's hand-over to the main
// window, which happens only while the pet shows.
#include "kova/shell/pet_panel.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <chrono>
#include <functional>
#include <string>

#include "kova/link/node_start.h"
#include "kova/shell/kova_app.h"
#include "kova/testkit/temp_dir.h"
#include "offscreen_app.h"

namespace kova::shell {
namespace pet_panel_test {

// The application and fresh settings come before the app's objects.
bool fresh_application() {
  offscreen::application();
  QSettings().remove("kova.pet");
  QSettings().remove("kova.window");
  return true;
}

struct App {
  bool ready = fresh_application();
  testkit::TempDir dir;
  KovaApp kova{dir.path(), link::BundledNode{std::nullopt}};
};

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void show_screen(surface_session::Session& session, std::uint64_t seq, wire::NodeView::Kind kind,
                 wire::Size size) {
  wire::NodeView view;
  view.kind = kind;
  view.line = wire::Line{"Готово"};
  session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      seq, wire::Event{wire::Event::Show{view, seq, size, wire::Turn{seq, std::nullopt}}}}}});
  settle();
}

TEST(PetPanel, ClosingTheMainWindowBringsThePetToTheBottomRight) {
  App app;
  app.kova.window().present();
  settle();
  EXPECT_FALSE(app.kova.pet().isVisible());
  app.kova.window().close();
  settle();
  EXPECT_FALSE(app.kova.window().isVisible());
  EXPECT_TRUE(app.kova.pet().isVisible());
  EXPECT_TRUE(app.kova.pet().is_shown());
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect pet = app.kova.pet().geometry();
  EXPECT_EQ(pet.size(), QSize(280, 360));
  EXPECT_EQ(pet.x() + 280, area.x() + area.width() - 24);
  EXPECT_EQ(pet.y() + 360, area.y() + area.height() - 24);
  // Not away from live here: the plate is open, so the pet says why.
  EXPECT_TRUE(app.kova.pet().plate());
  // The orb is a 72-point spot at the bottom centre, the plate as wide as
  // the panel with its card corners, 12 points above the orb.
  QQuickItem* root = app.kova.pet().rootObject();
  ASSERT_NE(root, nullptr);
  const auto* orb = root->findChild<QQuickItem*>("petOrb");
  const auto* plate = root->findChild<QQuickItem*>("petPlate");
  ASSERT_NE(orb, nullptr);
  ASSERT_NE(plate, nullptr);
  EXPECT_EQ(QRectF(orb->x(), orb->y(), orb->width(), orb->height()), QRectF(104, 288, 72, 72));
  EXPECT_EQ(plate->width(), 280);
  EXPECT_EQ(plate->y() + plate->height(), orb->y() - 12);
  EXPECT_EQ(plate->property("radius").toDouble(), 16);
  EXPECT_TRUE(plate->inherits("kova::views::ContinuousRect"));

  // Opening the window docks the pet.
  app.kova.open_window();
  settle();
  EXPECT_TRUE(app.kova.window().isVisible());
  EXPECT_FALSE(app.kova.pet().isVisible());
  EXPECT_FALSE(app.kova.pet().is_shown());

  std::string warnings;
  for (const QString& m : offscreen::warnings()) {
    if (m.contains("qrc:")) warnings += m.toStdString() + "\n";
  }
  EXPECT_EQ(warnings, "");
}

TEST(PetPanel, SummonSettlesTheActiveWindowElseBringsThePet) {
  App app;
  app.kova.window().present();
  app.kova.window().requestActivate();
  settle();
  ASSERT_TRUE(app.kova.window().isActive());
  app.kova.session().expand();
  app.kova.summon();
  settle();
  EXPECT_EQ(app.kova.session().size(), wire::Size::Rest);
  EXPECT_TRUE(app.kova.window().isVisible());
  EXPECT_FALSE(app.kova.pet().is_shown());

  app.kova.window().close();
  app.kova.pet().dock();
  settle();
  app.kova.session().expand();
  app.kova.summon();
  settle();
  EXPECT_TRUE(app.kova.pet().is_shown());
  EXPECT_FALSE(app.kova.window().isVisible());
  EXPECT_EQ(app.kova.session().size(), wire::Size::Screen);
}

TEST(PetPanel, HandsOverToTheWindowOnlyWhileShown) {
  using Kind = wire::NodeView::Kind;
  App app;
  // Docked: a decision opens nothing.
  show_screen(app.kova.session(), 1, Kind::Decision, wire::Size::Reply);
  EXPECT_FALSE(app.kova.window().isVisible());
  app.kova.pet().openWindow();
  EXPECT_FALSE(app.kova.window().isVisible());

  app.kova.pet().show_pet();
  show_screen(app.kova.session(), 2, Kind::Answer, wire::Size::Reply);
  EXPECT_TRUE(app.kova.pet().is_shown());
  EXPECT_FALSE(app.kova.window().isVisible());
  show_screen(app.kova.session(), 3, Kind::Setup, wire::Size::Reply);
  EXPECT_FALSE(app.kova.pet().is_shown());
  EXPECT_TRUE(app.kova.window().isVisible());

  app.kova.window().close();
  settle();
  ASSERT_TRUE(app.kova.pet().is_shown());
  show_screen(app.kova.session(), 4, Kind::List, wire::Size::Screen);
  EXPECT_FALSE(app.kova.pet().is_shown());
  EXPECT_TRUE(app.kova.window().isVisible());
}

TEST(PetPanel, TypingTakesTheKeyboardAndEndsWhenTheInputEmpties) {
  App app;
  app.kova.pet().write();
  settle();
  EXPECT_TRUE(app.kova.pet().typing());
  EXPECT_FALSE(app.kova.pet().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  app.kova.session().set_input("купи");
  app.kova.session().set_input("");
  settle();
  EXPECT_FALSE(app.kova.pet().typing());
  EXPECT_TRUE(app.kova.pet().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  app.kova.pet().write();
  app.kova.pet().dock();
  EXPECT_FALSE(app.kova.pet().typing());
}

QQuickItem* input_field(PetPanel& pet) {
  return pet.rootObject() == nullptr
             ? nullptr
             : pet.rootObject()->findChild<QQuickItem*>(QStringLiteral("inputField"));
}

void click(QWindow& window, QQuickItem* item) {
  offscreen::press_and_release(window, item);
  settle();
}

// The plate's field has the keyboard exactly while the user writes: each
// way of ending typing also takes the focus out of the field (so that it
// does not come back with the next activation), and the field losing it
// ends typing.
TEST(PetPanel, TheFieldHasTheKeyboardOnlyWhileTyping) {
  struct Case {
    const char* name;
    std::function<void(KovaApp&)> end;
  };
  const Case cases[] = {
      {"the whole text erased",
       [](KovaApp& kova) {
         kova.session().set_input("купи");
         kova.session().set_input("");
       }},
      {"typing ended", [](KovaApp& kova) { kova.pet().set_typing(false); }},
      {"the field losing the keyboard",
       [](KovaApp& kova) { kova.pet().rootObject()->forceActiveFocus(); }},
      {"the pet docked", [](KovaApp& kova) { kova.pet().dock(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    PetPanel& pet = app.kova.pet();
    QQuickItem* field = input_field(pet);
    ASSERT_NE(field, nullptr);
    pet.write();
    settle();
    ASSERT_TRUE(pet.typing());
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(pet.focused());
    c.end(app.kova);
    settle();
    EXPECT_FALSE(pet.typing());
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(pet.focused());
  }
}

// A plate opened by a line, not by the user, leaves the field without the
// keyboard; a click into the empty field starts typing and keeps it.
TEST(PetPanel, AClickIntoTheEmptyFieldStartsTypingAndKeepsIt) {
  App app;
  PetPanel& pet = app.kova.pet();
  pet.show_pet();
  show_screen(app.kova.session(), 2, wire::NodeView::Kind::Answer, wire::Size::Reply);
  settle();
  ASSERT_TRUE(pet.plate());
  QQuickItem* field = input_field(pet);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->isVisible());
  EXPECT_FALSE(pet.typing());
  EXPECT_FALSE(field->hasFocus());

  click(pet, field);
  EXPECT_TRUE(pet.typing());
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_TRUE(app.kova.session().input().empty());
}

void key(QWindow& window, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::ControlModifier);
  QCoreApplication::sendEvent(&window, &down);
  settle();
}

TEST(PetPanel, WindowShortcutsCloseToThePetHideAllAndOpenThePalette) {
  App app;
  app.kova.window().present();
  settle();
  key(app.kova.window(), Qt::Key_W);
  EXPECT_FALSE(app.kova.window().isVisible());
  EXPECT_TRUE(app.kova.pet().is_shown());

  // The palette docks the pet and comes up in the main window.
  app.kova.show_palette();
  settle();
  EXPECT_FALSE(app.kova.pet().is_shown());
  EXPECT_TRUE(app.kova.window().isVisible());
  EXPECT_TRUE(app.kova.window().palette().shown());
  app.kova.window().palette().set_shown(false);

  key(app.kova.window(), Qt::Key_H);
  EXPECT_FALSE(app.kova.window().isVisible());
  EXPECT_FALSE(app.kova.pet().isVisible());
}

TEST(PetPanel, TheSurfaceCycleMovesBetweenWindowAndPetAndEndsInTheWindow) {
  App app;
  app.kova.window().present();
  settle();
  int pet_shown = 0;
  QObject::connect(&app.kova.pet(), &QWindow::visibleChanged, [&](bool visible) {
    if (visible) ++pet_shown;
  });
  qputenv("KOVA_CYCLE_SURFACES", "+2");
  app.kova.cycle_surfaces();
  qunsetenv("KOVA_CYCLE_SURFACES");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pet_shown < 2 || app.kova.pet().isVisible()) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    offscreen::wait_for_events(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(pet_shown, 2);
  EXPECT_TRUE(app.kova.window().isVisible());
}

TEST(PetPanel, TheOrbsMenuOpensWritesHidesAndLowersThePet) {
  App app;
  QMenu& menu = app.kova.pet().context_menu();
  std::vector<std::string> titles;
  for (QAction* action : menu.actions()) {
    titles.push_back(action->isSeparator() ? "—" : action->text().toStdString());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Открыть Кову", "Написать", "Скрыть",
                                              "Поверх всех окон", "—", "Выйти из Ковы"}));
  const auto item = [&](int index) { return menu.actions().at(index); };

  app.kova.pet().show_pet();
  emit menu.aboutToShow();
  EXPECT_TRUE(item(3)->isChecked());
  item(3)->trigger();
  EXPECT_FALSE(app.kova.pet().flags().testFlag(Qt::WindowStaysOnTopHint));
  emit menu.aboutToShow();
  EXPECT_FALSE(item(3)->isChecked());
  item(3)->trigger();
  EXPECT_TRUE(app.kova.pet().flags().testFlag(Qt::WindowStaysOnTopHint));

  item(1)->trigger();
  EXPECT_TRUE(app.kova.pet().typing());
  item(2)->trigger();
  EXPECT_FALSE(app.kova.pet().is_shown());
  EXPECT_FALSE(app.kova.pet().typing());
  // Open does nothing while the pet is docked; shown, it hands over.
  item(0)->trigger();
  settle();
  EXPECT_FALSE(app.kova.window().isVisible());
  app.kova.pet().show_pet();
  item(0)->trigger();
  settle();
  EXPECT_TRUE(app.kova.window().isVisible());
  EXPECT_FALSE(app.kova.pet().is_shown());
}

// Every visible text under `item`.
void visible_texts(QQuickItem* item, std::string& out) {
  if (!item->isVisible()) return;
  if (item->property("textFormat").isValid()) {
    out += offscreen::shown_text(item).toStdString() + "\n";
  }
  for (QQuickItem* child : item->childItems()) visible_texts(child, out);
}

TEST(PetPanel, ThePlateTellsOfTheTurnBeingWorkedOn) {
  App app;
  app.kova.pet().show_pet();
  settle();
  surface_session::Session& session = app.kova.session();
  session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      1, wire::Event{wire::Event::Working{true, 7, "купи хлеб", "Ищу в заметках"}}}}});
  settle();
  std::string texts;
  visible_texts(app.kova.pet().rootObject(), texts);
  EXPECT_NE(texts.find("купи хлеб"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Ищу в заметках"), std::string::npos) << texts;

  // Finished, and an earlier turn: only the assistant's line is left.
  session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      2, wire::Event{wire::Event::Working{false, 7, std::nullopt, std::nullopt}}}}});
  show_screen(session, 3, wire::NodeView::Kind::Answer, wire::Size::Rest);
  texts.clear();
  visible_texts(app.kova.pet().rootObject(), texts);
  EXPECT_EQ(texts.find("купи хлеб"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("Ищу в заметках"), std::string::npos) << texts;
}

}  // namespace pet_panel_test
}  // namespace kova::shell
