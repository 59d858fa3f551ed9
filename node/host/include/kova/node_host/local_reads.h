// Reads and decisions that more than one place runs on the local-domains
// reader (place.h's ReaderWork): where an operation stands, the user's
// decision on one, the calendar overviews and the machine's settings.
//
//   node.submit_domain_job(JobKind::FileOperation, reader_job(
//       [intent](ReaderWork& work) { return decide_operation(work.store, intent); },
//       [this](OperationDecided decided) { show(decided); }));
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/operation.h"
#include "kova/core/setting_command.h"
#include "kova/engine/ports.h"
#include "kova/node_host/host_effects.h"
#include "kova/os/native/machine_state.h"
#include "kova/sql/error.h"

namespace kova::store {
class SqliteStore;
}  // namespace kova::store

namespace kova::node_host {

class CalendarPort;

// The tasks shown now, in the store's order (removed ones and those deleted
// on another device left out), or why they could not be read.
using TaskRead = std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>;
[[nodiscard]] TaskRead read_tasks(const store::SqliteStore& store);
// The same, read at most kTaskReadSlice tasks at a time, each slice under
// its own hold of the store's lock (local_domains::Tasks::read_in_slices).
inline constexpr std::uint32_t kTaskReadSlice = 2000;
[[nodiscard]] TaskRead read_tasks_in_slices(const store::SqliteStore& store);

// Where the operation stands; none for an unknown operation, and when the
// engine could not tell.
using OperationStatusRead = std::optional<contracts::OperationStatusProjection>;
[[nodiscard]] OperationStatusRead operation_status(const store::SqliteStore& store,
                                                   const contracts::OperationId& operation);

// Where the operation stands for its status screen: none for an unknown
// operation, or why the engine could not tell.
using StatusScreenRead = std::expected<OperationStatusRead, DesktopFailure>;
[[nodiscard]] StatusScreenRead operation_status_screen(const store::SqliteStore& store,
                                                       const contracts::OperationId& operation);

// What the user's confirm or cancel of an operation run through the host's
// effects did (or why the engine refused it), and where the operation
// stands after it (none when it cannot be read).
struct OperationDecided {
  std::expected<engine::OperationOutcome, DesktopFailure> outcome;
  OperationStatusRead status;
  friend bool operator==(const OperationDecided&, const OperationDecided&) = default;
};
// The decision is taken by an engine over the host's effects; `adapter`,
// when given, carries out what a confirmed operation asks of the computer
// in place of this computer's hand-off.
[[nodiscard]] OperationDecided decide_operation(
    const store::SqliteStore& store, const contracts::ConfirmationIntent& decision,
    std::shared_ptr<os::native::NativeAdapter> adapter = nullptr);

// The tasks and the calendar events of an overview; no events, and
// `events_read` false, when the window was refused or the calendar could
// not be read.
struct CalendarOverview {
  TaskRead tasks;
  std::vector<contracts::calendar::CalendarEvent> events;
  bool events_read = false;
  friend bool operator==(const CalendarOverview&, const CalendarOverview&) = default;
};
// The calendar events of a month, read from the midnight of the day before
// its first day to the midnight that ends its last, and the tasks.
[[nodiscard]] CalendarOverview month_overview(const store::SqliteStore& store,
                                              CalendarPort& calendar, contracts::CivilDate first,
                                              contracts::CivilDate last);
// The calendar events from 24 hours before `now` to 48 hours after, and the
// tasks.
[[nodiscard]] CalendarOverview three_day_overview(const store::SqliteStore& store,
                                                  CalendarPort& calendar, contracts::Timestamp now);

// The machine's settings (keyboard sources, brightness, mute, dark mode,
// Wi-Fi) and the output volume, none when it cannot be read.
struct MachineReading {
  os::native::MachineState state;
  std::optional<std::uint8_t> volume;
  friend bool operator==(const MachineReading&, const MachineReading&) = default;
};
[[nodiscard]] MachineReading read_machine();
// The machine's state as the setting commands read it.
[[nodiscard]] core::SettingContext setting_context(const os::native::MachineState& state);

}  // namespace kova::node_host
