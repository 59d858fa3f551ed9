#include "kova/node_calendar/install.h"

#include "kova/node_calendar/calendar_provider.h"
#include "kova/node_calendar/local_calendar.h"
#include "kova/node_host/calendar_port.h"

namespace kova::node_calendar {
namespace {

std::optional<std::vector<contracts::calendar::CalendarEvent>> local_events(
    const store::SqliteStore& store, contracts::Timestamp from, contracts::Timestamp to) {
  auto local = node_host::local_calendar::read(store);
  if (!local) return std::nullopt;
  return node_host::local_calendar::events_overlapping(local->events, from, to);
}

}  // namespace

bool install() noexcept {
  return node_host::calendar_wiring::register_wiring(
      {.system = &node_host::desktop_calendar, .local_events = &local_events});
}

}  // namespace kova::node_calendar
