// The node host's calendars: the system calendar behind CalendarPort, read
// by the day read, the overviews, the due watch and the calendar screens,
// and the local calendar document's events for when the system calendar
// grants no access. The calendars' runtime (kova/node_calendar/install.h)
// registers both once, at composition, before a node starts; a read without
// them stops the process.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/calendar/scene.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/timestamp.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::node_host {

// The process's calendar access, as the system reports it; only Granted
// allows reading.
enum class CalendarAccess : std::uint8_t { NotDetermined, Restricted, Denied, Granted, Unknown };

// One calendar of the system store, passed through as the store gives it:
// the record the calendar scene keeps in its list of sources.
using CalendarInfo = ::kova::calendar::scene::CalendarSource;

// A system calendar call that failed.
struct CalendarStoreFailure {
  friend bool operator==(const CalendarStoreFailure&, const CalendarStoreFailure&) = default;
};

// The system calendar. Called on the local-domains reader only; the calls
// block it (request_access up to 120 s).
class CalendarPort {
 public:
  CalendarPort() = default;
  CalendarPort(const CalendarPort&) = delete;
  CalendarPort& operator=(const CalendarPort&) = delete;
  virtual ~CalendarPort() = default;

  [[nodiscard]] virtual CalendarAccess permission() = 0;
  // The store's calendars, sorted.
  [[nodiscard]] virtual std::expected<std::vector<CalendarInfo>, CalendarStoreFailure>
  calendars() = 0;
  // The calendar that takes new events, if the store names one.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, CalendarStoreFailure>
  default_calendar(bool granted) = 0;
  // The events between the two moments, sorted, at most 2000.
  [[nodiscard]] virtual std::expected<std::vector<contracts::calendar::CalendarEvent>,
                                      CalendarStoreFailure>
  read_events(contracts::Timestamp from, contracts::Timestamp to) = 0;
  // Asks the system for full calendar access and waits for the answer.
  virtual void request_access() = 0;
  // Opens the calendar privacy settings.
  [[nodiscard]] virtual std::expected<void, CalendarStoreFailure> open_settings() = 0;
};

// The longest window the store is asked for: 120 days.
inline constexpr std::int64_t kCalendarMaxWindowSeconds = 10368000;

// The system calendar.
[[nodiscard]] std::shared_ptr<CalendarPort> system_calendar();
// The local calendar document's events overlapping the window; none when
// the document cannot be read.
[[nodiscard]] std::optional<std::vector<contracts::calendar::CalendarEvent>> local_calendar_events(
    const store::SqliteStore& store, contracts::Timestamp from, contracts::Timestamp to);

namespace calendar_wiring {

struct Wiring {
  // The system calendar (system_calendar).
  std::shared_ptr<CalendarPort> (*system)() = nullptr;
  // The local calendar document's events (local_calendar_events).
  std::optional<std::vector<contracts::calendar::CalendarEvent>> (*local_events)(
      const store::SqliteStore& store, contracts::Timestamp from,
      contracts::Timestamp to) = nullptr;
};
// False when the wiring is incomplete or one was registered before.
bool register_wiring(Wiring wiring) noexcept;

}  // namespace calendar_wiring
}  // namespace kova::node_host
