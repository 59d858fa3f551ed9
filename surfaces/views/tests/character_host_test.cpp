// The character host and its surfaces headless (offscreen platform,
// software scene graph): the renderer follows the surface shown last and
// goes back when it hides, with its trace lines; the display link pauses at
// rest and resumes on new input; the session's changes reach the renderer
// as events.
#include "kova/views/character_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "kova/character/player.h"
#include "kova/link/node_start.h"
#include "kova/surface_session/scheduler.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/qt_leak_suppressions.h"
#include "kova/testkit/temp_dir.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"

namespace kova::views {
namespace character_host_test {

using namespace std::chrono_literals;

// One application for the process, never destroyed. Its two screens differ
// in scale: the first (primary) at 1, the second at 2.
QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "kova_views_tests";
  static char* argv[] = {name, nullptr};
  static testkit::TempDir dir;
  static QGuiApplication* app = [] {
    const std::string config = dir.file("screens.json");
    // The second screen's dots per inch are twice the base: scale 2.
    std::ofstream(config) << R"({"screens": [
      {"name": "one", "x": 0, "y": 0, "width": 1920, "height": 1080,
       "logicalDpi": 96, "logicalBaseDpi": 96},
      {"name": "two", "x": 1920, "y": 0, "width": 1920, "height": 1080,
       "logicalDpi": 192, "logicalBaseDpi": 96}]})";
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    qputenv("QT_QUICK_BACKEND", "software");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class StillLook final : public SystemLook {
 public:
  [[nodiscard]] bool dark() const override { return true; }
  [[nodiscard]] bool reduce_motion() const override { return still; }
  bool still = true;
};

struct Scene {
  testkit::TempDir dir;
  surface_session::RunLoop loop;
  surface_session::SystemNodePorts ports{dir.path()};
  link::BundledNode starter{std::nullopt};
  surface_session::Session session{loop, ports, starter};
  SessionModel model{session};
  StillLook look;
  Theme theme{look};
};

struct Window {
  QQuickWindow window;
  CharacterSurface* surface;
  Window(Scene& scene, const char* mode, QRectF place) {
    window.resize(200, 150);
    surface = new CharacterSurface(window.contentItem());
    surface->setSize({200, 150});
    surface->set_mode(mode);
    surface->set_place(place);
    surface->set_session(&scene.model);
    surface->set_theme(&scene.theme);
  }
};

TEST(CharacterHost, FollowsTheLastShownSurfaceAndPausesAtRest) {
  application();
  ::setenv("KOVA_DEBUG_CHARACTER", "", 1);
  CharacterHost& host = CharacterHost::shared();
  Scene scene;
  auto main = std::make_unique<Window>(scene, "window", QRectF(52, 27, 96, 96));
  auto pet = std::make_unique<Window>(scene, "pet", QRectF(64, 39, 72, 72));

  testing::internal::CaptureStderr();
  main->window.show();
  ASSERT_TRUE(spin_until([&] { return host.attached() == main->surface; }));
  ASSERT_TRUE(spin_until([&] { return main->surface->presented() > 0; }));
  EXPECT_EQ(main->surface->frame().size(), QSize(200, 150));
  // The window's background fills the corner; the character stands at its place.
  EXPECT_EQ(main->surface->frame().pixel(1, 1), qRgba(0x0A, 0x0A, 0x0B, 0xFF));
  EXPECT_EQ(main->surface->input().reduced_motion, 1);

  pet->window.show();
  ASSERT_TRUE(spin_until([&] { return host.attached() == pet->surface; }));
  ASSERT_TRUE(spin_until([&] { return pet->surface->presented() > 0; }));
  EXPECT_EQ(qAlpha(pet->surface->frame().pixel(1, 1)), 0) << "the pet's surface is transparent";
  EXPECT_EQ(host.surfaces().size(), 2u);

  pet->window.hide();
  ASSERT_TRUE(spin_until([&] { return host.attached() == main->surface; }));
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("character.show\ncharacter.attach true 200x150@1.0\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("character.hide\ncharacter.attach true 200x150@1.0\n"), std::string::npos)
      << trace;

  // Still (reduced motion): the renderer reports rest and the link pauses;
  // new input resumes it.
  ASSERT_TRUE(spin_until([&] { return !host.running(); }));
  const int before = main->surface->presented();
  scene.session.set_input("ж");
  EXPECT_TRUE(host.running());
  EXPECT_EQ(main->surface->input().editing, 1);
  ASSERT_TRUE(spin_until([&] { return main->surface->presented() > before; }));
  ASSERT_TRUE(spin_until([&] { return !host.running(); }));

  // A failed line reaches the renderer as an error; the size going to
  // reply as an arrival.
  const kova::character::Player& player = host.player()->player;
  EXPECT_FALSE(player.presence().error.has_value());
  EXPECT_FALSE(player.presence().arrival.has_value());
  wire::NodeView failed;
  failed.line = {"Не вышло.", wire::Mark::Failed};
  scene.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
      1,
      wire::Event{wire::Event::Show{failed, 1, wire::Size::Reply, wire::Turn{1, std::nullopt}}}}}});
  EXPECT_TRUE(player.presence().error.has_value());
  EXPECT_TRUE(player.presence().arrival.has_value());
  EXPECT_TRUE(host.running());

  // A surface beyond the pixel cap: the attach fails, nothing stays
  // attached and no link runs; a later show attaches again.
  auto huge = std::make_unique<Window>(scene, "window", QRectF());
  huge->surface->setSize({17000, 150});
  testing::internal::CaptureStderr();
  huge->window.show();
  ASSERT_TRUE(spin_until([&] { return host.surfaces().size() == 2; }));
  const std::string refused = testing::internal::GetCapturedStderr();
  EXPECT_NE(refused.find("character.attach false 17000x150@1.0\n"), std::string::npos) << refused;
  EXPECT_EQ(host.attached(), nullptr);
  EXPECT_FALSE(host.running());
  host.show(main->surface);
  EXPECT_EQ(host.attached(), main->surface);
  huge.reset();
  EXPECT_EQ(host.attached(), main->surface) << "a surface not attached only leaves the list";

  // Hiding the last surface leaves nothing attached and no link.
  main->window.hide();
  ASSERT_TRUE(spin_until([&] { return host.attached() == nullptr; }));
  EXPECT_FALSE(host.running());
  EXPECT_TRUE(host.surfaces().empty());
  pet.reset();
  main.reset();
  ::unsetenv("KOVA_DEBUG_CHARACTER");
}

TEST(CharacterHost, AtRestTheLinkTicksAtTheBreathingRateAndOnlyTheOrbIsUploaded) {
  application();
  CharacterHost& host = CharacterHost::shared();
  Scene scene;
  scene.look.still = false;
  auto main = std::make_unique<Window>(scene, "window", QRectF(52, 27, 96, 96));
  main->window.show();
  ASSERT_TRUE(spin_until([&] { return host.attached() == main->surface; }));
  EXPECT_EQ(host.interval(), host.refresh_interval());
  // The easings settle within a second or two; then the character only
  // breathes and the link slows to a frame each time the breath has moved
  // the orb a quarter of a pixel: five a second at most.
  ASSERT_TRUE(spin_until([&] { return host.interval() >= 200; }, 10000ms));
  EXPECT_TRUE(host.running());
  const int before = main->surface->presented();
  ASSERT_TRUE(spin_until([&] { return main->surface->presented() > before + 3; }, 10000ms));
  // What the scene takes is the orb's part of the frame, not the window.
  const QRect uploaded = main->surface->uploaded();
  EXPECT_FALSE(uploaded.isEmpty());
  EXPECT_TRUE(QRect(52 - 20, 27 - 20, 96 + 40, 96 + 40).contains(uploaded))
      << uploaded.x() << "," << uploaded.y() << " " << uploaded.width() << "x" << uploaded.height();

  // New input wants the next refresh at once.
  scene.session.set_input("ж");
  EXPECT_EQ(host.interval(), host.refresh_interval());
  EXPECT_TRUE(host.running());

  main->window.hide();
  ASSERT_TRUE(spin_until([&] { return host.attached() == nullptr; }));
  EXPECT_FALSE(host.running());
}

TEST(CharacterHost, AWindowCoveredWholeGivesTheRendererToAnotherAndTakesItBack) {
  application();
  CharacterHost& host = CharacterHost::shared();
  Scene scene;
  auto main = std::make_unique<Window>(scene, "window", QRectF(52, 27, 96, 96));
  auto pet = std::make_unique<Window>(scene, "pet", QRectF(64, 39, 72, 72));
  main->window.show();
  ASSERT_TRUE(spin_until([&] { return host.attached() == main->surface; }));
  pet->window.show();
  ASSERT_TRUE(spin_until([&] { return host.attached() == pet->surface; }));

  host.covered(&pet->window, true);
  EXPECT_EQ(host.attached(), main->surface) << "the covered pet gives the renderer up";
  EXPECT_EQ(host.surfaces(), std::vector<CharacterSurface*>{main->surface});
  host.covered(&pet->window, false);
  EXPECT_EQ(host.attached(), pet->surface) << "shown again, the pet takes it back";

  pet->window.hide();
  ASSERT_TRUE(spin_until([&] { return host.attached() == main->surface; }));
  host.covered(&main->window, true);
  EXPECT_EQ(host.attached(), nullptr) << "no other surface is visible";
  EXPECT_FALSE(host.running());
  host.covered(&main->window, false);
  EXPECT_EQ(host.attached(), main->surface);

  main->window.hide();
  ASSERT_TRUE(spin_until([&] { return host.attached() == nullptr; }));
}

TEST(CharacterHost, AWindowMovedToAScreenOfAnotherScaleRedrawsAtThatScale) {
  application();
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  QScreen* one = QGuiApplication::screens()[0];
  QScreen* two = QGuiApplication::screens()[1];
  ASSERT_EQ(one->devicePixelRatio(), 1.0);
  ASSERT_EQ(two->devicePixelRatio(), 2.0);
  CharacterHost& host = CharacterHost::shared();
  Scene scene;
  auto main = std::make_unique<Window>(scene, "window", QRectF(52, 27, 96, 96));
  main->window.setScreen(one);
  main->window.show();
  ASSERT_TRUE(spin_until([&] { return host.attached() == main->surface; }));
  ASSERT_TRUE(spin_until([&] { return main->surface->frame().size() == QSize(200, 150); }));

  // The size stays; only the scale differs.
  main->window.setScreen(two);
  ASSERT_EQ(main->window.devicePixelRatio(), 2.0);
  EXPECT_EQ(main->surface->scale(), 2.0f);
  EXPECT_TRUE(spin_until([&] { return main->surface->frame().size() == QSize(400, 300); }))
      << main->surface->frame().width() << "x" << main->surface->frame().height();

  main->window.setScreen(one);
  EXPECT_TRUE(spin_until([&] { return main->surface->frame().size() == QSize(200, 150); }))
      << main->surface->frame().width() << "x" << main->surface->frame().height();

  main->window.hide();
  ASSERT_TRUE(spin_until([&] { return host.attached() == nullptr; }));
}

}  // namespace character_host_test
}  // namespace kova::views
