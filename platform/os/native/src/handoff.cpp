#include "kova/os/native/handoff.h"

#include <signal.h>

#include <algorithm>
#include <string>
#include <thread>

#include "bus_calls.h"
#include "code_requests.h"
#include "kova/base/hex.h"
#include "kova/base/overloaded.h"
#include "kova/base/sha.h"
#include "kova/files_native/fingerprint.h"
#include "kova/os/browser/browser.h"
#include "kova/os/calendar_store.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/os/desktop/capture.h"
#include "kova/os/native/machine.h"
#include "kova/os/native/setting_confirm.h"
#include "kova/os/user_dirs.h"

namespace kova::os::native {
namespace {

using Answer = std::expected<NativeOutcome, Unsupported>;

NativeStatus of_desktop(os::desktop::Outcome outcome) {
  switch (outcome) {
    case os::desktop::Outcome::Done:
      return NativeStatus::Done;
    case os::desktop::Outcome::NotDone:
      return NativeStatus::Failed;
    case os::desktop::Outcome::Unknown:
      break;
  }
  return NativeStatus::Unknown;
}

os::desktop::WindowRef window_of(const machine::WindowRef& target) {
  return os::desktop::WindowRef{target.application().str(), target.runtime_id(), target.window_id(),
                                static_cast<std::int32_t>(target.process_id())};
}

NativeStatus open_application(const std::string& name) {
  for (const DesktopEntry& entry : desktop_entries()) {
    if (entry.name == name) return run_tool("gio", {"launch", entry.file});
  }
  return NativeStatus::Failed;
}

NativeStatus quit_application(const std::string& name) {
  const auto processes = application_processes(name);
  if (!processes || processes->empty()) return NativeStatus::Failed;
  for (const int pid : *processes) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
  for (;;) {
    const auto running = application_is_running(name);
    if (!running) return NativeStatus::Unknown;
    if (!*running) return NativeStatus::Done;
    if (std::chrono::steady_clock::now() >= deadline) return NativeStatus::Unknown;
    std::this_thread::sleep_for(kQuitPoll);
  }
}

NativeStatus media_key(machine::MediaAction action) {
  const char* method = nullptr;
  switch (action) {
    case machine::MediaAction::PlayPause:
      method = "PlayPause";
      break;
    case machine::MediaAction::Next:
      method = "Next";
      break;
    case machine::MediaAction::Previous:
      method = "Previous";
      break;
    case machine::MediaAction::Stop:
      return NativeStatus::Failed;
  }
  const auto player = bus::first_player();
  if (!player) return NativeStatus::Failed;
  // A key that may not have arrived was not delivered.
  return bus::call(bus::Bus::Session, player->c_str(), "/org/mpris/MediaPlayer2",
                   "org.mpris.MediaPlayer2.Player", method) == NativeStatus::Done
             ? NativeStatus::Done
             : NativeStatus::Failed;
}

NativeStatus session_control(machine::SessionAction action) {
  if (action == machine::SessionAction::Sleep) {
    return bus::call(bus::Bus::System, bus::kLogind, "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "Suspend", "b", 0);
  }
  return bus::call(bus::Bus::System, bus::kLogind, "/org/freedesktop/login1/session/auto",
                   "org.freedesktop.login1.Session", "Lock");
}

NativeStatus of_capture_error(os::desktop::CaptureError error) {
  return error == os::desktop::CaptureError::Unreadable ? NativeStatus::Unknown
                                                        : NativeStatus::Failed;
}

NativeOutcome capture(const contracts::Uuid& id, const machine::ScreenCaptureEffect& effect) {
  const auto* window = std::get_if<machine::WindowRef>(&effect.target.v);
  if (window != nullptr && window->window_id() == 0) return {id, NativeStatus::Failed, {}};
  auto source = os::desktop::x11_capture_source();
  const std::filesystem::path path(effect.artifact_path);
  // A capture into the desktop's pictures folder makes the folder first when
  // it is not there yet; no other missing folder is made.
  if (const auto pictures = os::pictures_dir();
      pictures && path.parent_path().lexically_normal() == pictures->lexically_normal()) {
    (void)os::made_pictures_dir();
  }
  const auto taken = window != nullptr
                         ? os::desktop::capture_window(*source, window->window_id(), path)
                         : os::desktop::screen_capture(*source, path);
  if (!taken) return {id, of_capture_error(taken.error()), {}};
  const auto proof = os::desktop::capture_evidence(path);
  if (!proof) return {id, NativeStatus::Unknown, {}};
  return {id, NativeStatus::Done, ScreenCaptured{proof->content_hash, proof->width, proof->height}};
}

NativeOutcome read_page(const contracts::Uuid& id, const web::PageReadEffect& effect) {
  const auto page = os::browser::read_page(effect.tab);
  if (!page) return {id, NativeStatus::Failed, {}};
  if (page->node_count == 0 || page->text.size() > 0xFFFF'FFFFu) {
    return {id, NativeStatus::Unknown, {}};
  }
  return {id, NativeStatus::Done,
          PageRead{page->url, page->node_count, static_cast<std::uint32_t>(page->text.size()),
                   base::hex_encode(base::sha256(page->text)), page->captured_at_ms}};
}

NativeOutcome connect_bridge(const contracts::Uuid& id, const web::BridgeConnectEffect& effect) {
  const auto session = os::browser::start_owned_session(effect.max_seconds);
  if (!session || session->browser_pid == 0) return {id, NativeStatus::Unknown, {}};
  return {id, NativeStatus::Done,
          BridgeConnected{session->browser_pid, session->cdp_port, session->session_seconds}};
}

// Without any calendar service nothing can have been attempted: the request
// failed, it is not in doubt.
bool no_calendar(os::calendar::CalendarStore& store) {
  return store.permission() == os::calendar::Access::Unavailable;
}

NativeOutcome save_event(const contracts::Uuid& id, const calendar::SaveEventEffect& effect) {
  auto store = os::calendar::system_calendar_store();
  if (no_calendar(*store)) return {id, NativeStatus::Failed, {}};
  const auto saved = store->save_event(effect.event, effect.span);
  if (!saved) {
    return {id,
            saved.error() == os::calendar::CalendarError::Unavailable ? NativeStatus::Unknown
                                                                      : NativeStatus::Failed,
            {}};
  }
  // Read back: a save the store does not hold afterwards did not happen as
  // far as anyone can tell.
  const auto kept = store->holds(*saved, std::nullopt);
  if (!kept || !*kept) return {id, NativeStatus::Unknown, {}};
  return {id, NativeStatus::Done, EventSaved{*saved}};
}

NativeStatus remove_event(const calendar::RemoveEventEffect& effect) {
  using os::calendar::Access;
  using os::calendar::CalendarError;
  auto store = os::calendar::system_calendar_store();
  if (no_calendar(*store)) return NativeStatus::Failed;
  switch (store->permission()) {
    case Access::Granted:
      break;
    case Access::Denied:
    case Access::NotDetermined:
    case Access::Restricted:
      return NativeStatus::Failed;
    case Access::Undeclared:
    case Access::Unavailable:
      return NativeStatus::Unknown;
  }
  const auto removed = store->remove_event(effect.uid.str(), effect.occurrence, effect.span);
  if (removed) {
    // Read back: the event, or that occurrence, is gone.
    const auto kept = store->holds(effect.uid.str(), effect.occurrence);
    return kept && !*kept ? NativeStatus::Done : NativeStatus::Unknown;
  }
  switch (removed.error()) {
    case CalendarError::NotFound:
      return NativeStatus::NotFound;
    case CalendarError::Unavailable:
      return NativeStatus::Unknown;
    default:
      return NativeStatus::Failed;
  }
}

NativeStatus organize(const machine::FileOrganizeEffect& effect) {
  switch (files_native::organize::organize_file(effect.source.str(), effect.destination.str(),
                                                effect.expected)) {
    case files_native::OrganizeOutcome::Organized:
      return NativeStatus::Done;
    case files_native::OrganizeOutcome::Refused:
      return NativeStatus::Failed;
    case files_native::OrganizeOutcome::Failed:
      break;
  }
  return NativeStatus::Unknown;
}

}  // namespace

Answer SystemNativeHandoff::execute(const NativeRequest& request) {
  const contracts::Uuid& id = request.operation_id;
  const auto done = [&](NativeStatus status) -> Answer { return NativeOutcome{id, status, {}}; };
  return std::visit(
      base::Overloaded{
          [&](const web::OpenWebLinkEffect& e) {
            return done(run_tool("xdg-open", {e.link.str()}));
          },
          [&](const machine::FileOpenEffect& e) {
            return done(run_tool("xdg-open", {e.path.str()}));
          },
          [&](const machine::OpenApplicationEffect& e) {
            return done(open_application(e.application.str()));
          },
          [&](const machine::SetVolumeEffect& e) {
            const std::string level =
                std::to_string(std::min<unsigned>(e.level.value(), 100)) + "%";
            return done(run_tool("pactl", {"set-sink-volume", "@DEFAULT_SINK@", level}));
          },
          [&](const machine::SessionControlEffect& e) { return done(session_control(e.action)); },
          [&](const machine::MediaControlEffect& e) { return done(media_key(e.action)); },
          [&](const machine::QuitApplicationEffect& e) {
            return done(quit_application(e.application.str()));
          },
          [&](const machine::SetSettingEffect& e) {
            return done(apply_setting_confirmed(e.setting));
          },
          [&](const machine::FocusWindowEffect& e) {
            return done(
                of_desktop(os::desktop::desktop_readers().focus_application(e.application.str())));
          },
          [&](const machine::InsertTextEffect& e) {
            return done(of_desktop(os::desktop::desktop_readers().insert_text(
                e.text.str(), window_of(e.target), e.selection)));
          },
          [&](const machine::ActEffect& e) {
            std::optional<os::desktop::ElementFingerprint> expected;
            if (e.expected) expected = e.expected->fingerprint;
            return done(of_desktop(os::desktop::desktop_readers().act(
                window_of(e.target), e.element_runtime_id.str(), e.act, expected)));
          },
          [&](const machine::FileOrganizeEffect& e) { return done(organize(e)); },
          [&](const machine::ScreenCaptureEffect& e) -> Answer { return capture(id, e); },
          [&](const web::BrowserActionEffect& e) {
            switch (os::browser::execute(e.request)) {
              case os::browser::NativeOutcome::Accepted:
                return done(NativeStatus::Done);
              case os::browser::NativeOutcome::Rejected:
                return done(NativeStatus::Failed);
              case os::browser::NativeOutcome::Unknown:
                break;
            }
            return done(NativeStatus::Unknown);
          },
          [&](const web::BridgeConnectEffect& e) -> Answer { return connect_bridge(id, e); },
          [&](const web::PageReadEffect& e) -> Answer { return read_page(id, e); },
          [&](const calendar::SaveEventEffect& e) -> Answer { return save_event(id, e); },
          [&](const calendar::RemoveEventEffect& e) { return done(remove_event(e)); },
          [&](const coding::OpenTerminalEffect& e) -> Answer {
            return code_requests::open_terminal(id, e);
          },
          [&](const coding::CloseTerminalEffect& e) -> Answer {
            return code_requests::close_terminal(id, e);
          },
          [&](const coding::CreateWorktreeEffect& e) -> Answer {
            return code_requests::create_worktree(id, e);
          },
          [&](const coding::RemoveWorktreeEffect& e) -> Answer {
            return code_requests::remove_worktree(id, e);
          },
          [&](const coding::RunAgentEffect& e) -> Answer {
            return code_requests::run_agent(id, e);
          },
          [&](const coding::VerifyAgentEffect& e) -> Answer {
            return code_requests::verify_agent(id, e);
          },
          [&](const coding::AcceptAgentEffect& e) -> Answer {
            return code_requests::accept_agent(id, e);
          },
      },
      request.payload);
}

}  // namespace kova::os::native
