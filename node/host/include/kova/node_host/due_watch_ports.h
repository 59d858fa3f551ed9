// What the node host owns of the due watch (kova/node_due/due_watch.h):
// the calendar source its alarm scan reads, which the system calendar and
// the local calendar serve, and the slot of the "kova-due-watch" thread's
// body, which the due watch registers once, at composition
// (kova/node_due/install.h), before a scene host starts it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/timestamp.h"
#include "kova/store/sqlite_store.h"

namespace kova::os {
class Notifier;
}
namespace kova::node_host {
class Announcer;
}
namespace kova::presence {
class PresenceRuntime;
}

namespace kova::node_host::due_watch {

// The events the alarm scan reads, and whether they come from the daemon's
// own local calendar (the desktop's calendar is watched for changes).
// Provisional local events were read because the desktop's calendar has
// not answered yet: the calendar is chosen again on the scan's spacing.
struct UpcomingEvents {
  std::vector<contracts::calendar::CalendarEvent> events;
  bool local = false;
  bool provisional = false;
};

// Where the alarm scan reads upcoming events; none on a platform without a
// calendar, so the scan finds nothing.
class CalendarSource {
 public:
  virtual ~CalendarSource() = default;
  // The events that overlap [from, to]; none when the calendar does not answer.
  [[nodiscard]] virtual std::optional<UpcomingEvents> upcoming(contracts::Timestamp from,
                                                               contracts::Timestamp to) = 0;
  // Calls `changed` (on a thread of the calendar's) whenever the system
  // calendar's events or calendars change, until the watch is dropped;
  // none when it cannot tell changes.
  [[nodiscard]] virtual std::shared_ptr<const void> watch_changes(std::function<void()> changed) {
    (void)changed;
    return nullptr;
  }
};

// The body of the "kova-due-watch" thread (due_watch::run).
using Run = void (*)(Announcer& announcer, store::SqliteStore store, std::filesystem::path data_dir,
                     std::shared_ptr<os::Notifier> notifier,
                     std::shared_ptr<presence::PresenceRuntime> presence);
// False when `run` is none or one was registered before.
bool register_run(Run run) noexcept;
// The registered body; none before a registration.
[[nodiscard]] Run registered_run() noexcept;

}  // namespace kova::node_host::due_watch
