// Kova: the desktop app. No arguments; the environment names the data
// folder (KOVA_DESKTOP_DATA_DIR) and the daemon (KOVA_NODE, else kovad
// beside this program).
#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "kova/link/door.h"
#include "kova/os/data_dir.h"
#include "kova/shell/kova_app.h"

int main(int argc, char** argv) {
  // The started daemon inherits the environment: a relative data folder is
  // made absolute for both.
  if (!kova::os::anchor_desktop_data_dir()) return 2;
  const auto folder = kova::link::data_folder();
  if (!folder) return 2;
  // Widgets for the status item's menu.
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Kova");
  QCoreApplication::setApplicationName("Kova");
  // The installed desktop entry (kova.desktop) and the icon theme's "kova".
  QGuiApplication::setDesktopFileName("kova");
  QGuiApplication::setWindowIcon(QIcon::fromTheme("kova"));
  // Closing the main window brings the pet up; only the quit commands end the app.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  kova::shell::KovaApp kova(*folder, kova::link::BundledNode::from_environment());
  kova.start();
  return app.exec();
}
