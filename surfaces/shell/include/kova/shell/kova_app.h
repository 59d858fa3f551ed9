// KovaApp: the application's one session, its window and its lifecycle.
//
//   QApplication app(argc, argv);
//   KovaApp kova;          // reads the environment once
//   kova.start();          // shows the window and starts the session
//   return app.exec();     // SIGTERM, SIGINT or the quit commands end it
//
// Closing the main window brings the pet up in its place; the app keeps
// running. Quitting runs Session::quit to its end (at most about 2 s), then
// the event loop ends with status 0.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "kova/link/node_start.h"
#include "kova/shell/cover_watch.h"
#include "kova/shell/global_keys.h"
#include "kova/shell/lifecycle.h"
#include "kova/shell/main_window.h"
#include "kova/shell/pet_panel.h"
#include "kova/shell/portal_look.h"
#include "kova/shell/qt_scheduler.h"
#include "kova/shell/status_item.h"
#include "kova/surface_session/session.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"

namespace kova::shell {

// The count of KOVA_CYCLE_SURFACES: a decimal integer with one optional
// sign, within 64 bits; a negative count is 0. None for anything else.
[[nodiscard]] std::optional<std::int64_t> cycle_count(std::string_view text) noexcept;
// Whether the cycle of `count` is done at `step`: it runs two steps for each
// of the count, over the whole 64-bit range of counts (hence unsigned: twice
// the largest count is past the signed range).
[[nodiscard]] constexpr bool cycle_done(std::uint64_t step, std::int64_t count) noexcept {
  return count <= 0 || step >= 2 * static_cast<std::uint64_t>(count);
}

class KovaApp final : public QObject {
  Q_OBJECT

 public:
  KovaApp(std::filesystem::path data_folder, link::BundledNode starter);
  ~KovaApp() override;

  void start();
  // Runs the session's quit, then ends the event loop; a second call waits
  // for the first.
  void quit();

  // Brings the assistant up and listens: the main window settles to rest
  // and comes up again when it is the active window, else the pet shows.
  void summon();
  // Docks the pet and brings the main window up with the palette open.
  void show_palette();
  // Docks the pet and brings the main window up.
  void open_window();

  // Runs one of the main menu's actions.
  void run(MenuAction action);
  // With KOVA_CYCLE_SURFACES set to a count N: after 2 s, closes the main
  // window (the pet comes up) and brings it back (the pet docks) N times,
  // 0.4 s apart, then traces "cycle done N" (KOVA_DEBUG_CHARACTER).
  void cycle_surfaces();

  [[nodiscard]] MainWindow& window() { return *window_; }
  [[nodiscard]] PetPanel& pet() { return *pet_; }
  [[nodiscard]] StatusItem& status() { return *status_; }
  [[nodiscard]] GlobalKeys& keys() { return *keys_; }
  [[nodiscard]] Lifecycle& lifecycle() { return *lifecycle_; }
  [[nodiscard]] surface_session::Session& session() { return session_; }

 private:
  void install_signals();
  void cycle_step(std::uint64_t step, std::int64_t count);

  QtScheduler scheduler_;
  surface_session::SystemNodePorts ports_;
  link::BundledNode starter_;
  surface_session::Session session_;
  PortalLook look_;
  views::Theme theme_;
  views::SessionModel model_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<PetPanel> pet_;
  std::unique_ptr<StatusItem> status_;
  std::unique_ptr<GlobalKeys> keys_;
  std::unique_ptr<Lifecycle> lifecycle_;
  CoverWatch covers_;
  std::unique_ptr<QSocketNotifier> signals_;
  std::unique_ptr<QSocketNotifier> look_bus_;
  bool quitting_ = false;
};

}  // namespace kova::shell
