// Kova: the desktop app. No arguments; the environment names the data
// folder (KOVA_DESKTOP_DATA_DIR) and the daemon (KOVA_NODE, else kovad
// beside this program). One app runs per data folder: a second start hands
// its arguments to the running one, which comes to the front, and ends
// with status 0.
#include <QApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>
#include <string>
#include <vector>

#include "kova/link/door.h"
#include "kova/link/environment.h"
#include "kova/link/node_start.h"
#include "kova/shell/kova_app.h"
#include "kova/shell/single_instance.h"

int main(int argc, char** argv) {
  // The environment, read once: the data folder and the daemon starter are
  // both made from this one reading. The daemon this app starts inherits the
  // environment and the working folder, so it names the same folder (and
  // makes a relative one absolute for itself).
  const kova::link::Environment environment = kova::link::process_environment();
  const auto folder = kova::link::Door::data_folder(environment);
  if (!folder) return 2;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto claim = kova::shell::SingleInstance::claim(*folder, arguments);
  if (claim.outcome == kova::shell::SingleInstance::Outcome::HandedOver) return 0;
  // The scene is drawn by Qt's software renderer unless QT_QUICK_BACKEND
  // says otherwise: it repaints only what changed (the character's orb at
  // rest), where an OpenGL scene graph, on the processor as it is without
  // a graphics card, renders the whole window for each frame.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  // Widgets for the status item's menu.
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Kova");
  QCoreApplication::setApplicationName("Kova");
  // The installed desktop entry (kova.desktop) and the icon theme's "kova".
  QGuiApplication::setDesktopFileName("kova");
  QGuiApplication::setWindowIcon(QIcon::fromTheme("kova"));
  // Closing the main window brings the pet up; only the quit commands end the app.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  kova::shell::KovaApp kova(*folder, kova::link::BundledNode::from_environment(environment));
  kova.start();
  // The app takes no arguments yet: a later start brings it to the front.
  if (claim.instance)
    claim.instance->listen([&kova](std::vector<std::string>) { kova.open_window(); });
  return app.exec();
}
