/*
 * Builds the shell's surfaces around one session and wires them together through callbacks, then
 * runs until a quit request has gone through that session. The constructor does the wiring and
 * installs the stop signals; start() then starts the session and shows the window. The window and
 * the pet take turns: closing the window shows the pet, while opening the window or the palette
 * docks it. The menu, the pet, the status item and the stop signals all end in quit(), which acts
 * once.
 */
#include "kova/shell/kova_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <string>

#include "kova/shell/login_item.h"
#include "kova/views/character_host.h"

namespace kova::shell {

namespace {

// The write end of the self-pipe: the signal handler only writes a byte.
int signal_pipe_write = -1;

// Runs in signal context, where write() is allowed but Qt and session calls are not. A write that
// fails on a full pipe loses nothing, since the bytes already waiting will wake the reader.
void on_stop_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe_write, &byte, 1);
}

}  // namespace

KovaApp::KovaApp(std::filesystem::path data_folder, link::BundledNode starter)
    : ports_(std::move(data_folder)),
      starter_(std::move(starter)),
      session_(scheduler_, ports_, starter_),
      theme_(look_),
      model_(session_) {
  // A later change of the desktop's colour scheme restyles every surface.
  look_.changed = [this] { theme_.system_changed(); };
  if (look_.descriptor() >= 0) {
    look_bus_ = std::make_unique<QSocketNotifier>(look_.descriptor(), QSocketNotifier::Read);
    QObject::connect(look_bus_.get(), &QSocketNotifier::activated, this,
                     [this] { look_.process(); });
    // The notifier reports only bytes still unread on the descriptor; this pass, made once the
    // event loop turns, covers input already taken off it.
    QTimer::singleShot(0, this, [this] { look_.process(); });
  }
  window_ = std::make_unique<MainWindow>(model_, theme_);
  pet_ = std::make_unique<PetPanel>(model_, theme_, scheduler_, [this] { open_window(); });
  covers_.watch(window_.get());
  covers_.watch(pet_.get());
  window_->closed = [this] { pet_->show_pet(); };
  pet_->quit = [this] { quit(); };
  window_->menu = [this](MenuAction action) { run(action); };
  status_ = std::make_unique<StatusItem>(
      theme_,
      StatusItem::Actions{.open = [this] { open_window(); },
                          .pet =
                              [this] {
                                if (pet_->is_shown()) {
                                  pet_->dock();
                                } else {
                                  pet_->show_pet();
                                }
                              },
                          .quit = [this] { quit(); },
                          .update_line = [this] { return session_.update_line(); }},
      login_item::autostart_file(), login_item::this_program());
  keys_ = std::make_unique<GlobalKeys>([this] { summon(); }, [this] { session_.stop(); });
  lifecycle_ = std::make_unique<Lifecycle>(Lifecycle::Actions{
      .sleep = [this] { session_.stop(); },
      .wake =
          [this] {
            session_.wake();
            views::CharacterHost::shared().resume_after_sleep();
          },
      .refit =
          [this] {
            window_->refit();
            pet_->refit();
          }});
  // Asked for a system permission: the app comes to the front; the prompt
  // itself belongs to the desktop.
  session_.on_ask_system([this](wire::SystemAsk) { window_->present(); });
  session_.on_character_click([] { views::CharacterHost::shared().click(); });
  install_signals();
}

KovaApp::~KovaApp() = default;

void KovaApp::install_signals() {
  int fds[2];
  // Non-blocking ends keep the handler from stalling on a full pipe and let the drain loop below
  // finish once the pipe is empty. If no pipe can be made, no handler is installed and both
  // signals keep their previous effect.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Set before sigaction(), so the handler never sees the initial -1.
  signal_pipe_write = fds[1];
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  signals_ = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
  QObject::connect(signals_.get(), &QSocketNotifier::activated, this, [this, read_end = fds[0]] {
    char buffer[16];
    // Emptied first, because the notifier would fire again for as long as bytes remain.
    while (::read(read_end, buffer, sizeof(buffer)) > 0) {
    }
    quit();
  });
}

void KovaApp::start() {
  session_.start();
  window_->present();
  cycle_surfaces();
}

void KovaApp::run(MenuAction action) {
  switch (action) {
    case MenuAction::Hide:
      // hide() sends no Close event, so `closed` does not run and the pet is not brought up;
      // MenuAction::Close takes the path that does show it.
      window_->hide();
      pet_->dock();
      break;
    case MenuAction::Quit:
      quit();
      break;
    case MenuAction::Palette:
      show_palette();
      break;
    case MenuAction::Minimize:
      window_->showMinimized();
      break;
    case MenuAction::Close:
      window_->close();
      break;
    default:
      break;  // the text fields' own
  }
}

// Reads a decimal count with an optional sign: "+5" gives 5, "-5" gives 0, and "", "+" or "5x"
// give nothing.
std::optional<std::int64_t> cycle_count(std::string_view text) noexcept {
  std::int64_t value = 0;
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // from_chars accepts a minus of its own, so without this digit check "--5" would pass as a
  // number.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Only the one value past the positive range is still a 64-bit count.
    if (negative && text == "9223372036854775808") return 0;
    return std::nullopt;
  }
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? 0 : value;
}

void KovaApp::cycle_surfaces() {
  const char* text = std::getenv("KOVA_CYCLE_SURFACES");
  if (text == nullptr) return;
  const auto count = cycle_count(text);
  if (!count) return;
  QTimer::singleShot(2000, this, [this, n = *count] { cycle_step(0, n); });
}

// Even steps close the window, which shows the pet; odd steps open it, which docks the pet. Step 0
// runs 2 s after cycle_surfaces(), step 1 another 400 ms later, and so on until cycle_done() is
// true.
void KovaApp::cycle_step(std::uint64_t step, std::int64_t count) {
  if (cycle_done(step, count)) {
    views::CharacterHost::trace("cycle done " + std::to_string(count));
    return;
  }
  if (step % 2 == 0) {
    window_->close();
  } else {
    open_window();
  }
  QTimer::singleShot(400, this, [this, step, count] { cycle_step(step + 1, count); });
}

void KovaApp::open_window() {
  pet_->dock();
  window_->present();
}

void KovaApp::show_palette() {
  pet_->dock();
  window_->show_palette();
}

// With the window visible and active, listening happens there at the Rest size; otherwise the pet
// is shown, even if the window is open behind another one.
void KovaApp::summon() {
  if (window_->isVisible() && window_->isActive()) {
    session_.settle(wire::Size::Rest);
    window_->present();
  } else {
    pet_->show_pet();
  }
  session_.listen();
}

void KovaApp::quit() {
  // Several sources can ask to quit, so repeats are dropped while the first is in progress. The
  // event loop ends only when the session calls back.
  if (quitting_) return;
  quitting_ = true;
  session_.quit([] { QCoreApplication::exit(0); });
}

}  // namespace kova::shell
