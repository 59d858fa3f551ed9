// Reads and decisions that more than one place runs on the local-domains
// reader.
#include "kova/node_host/local_reads.h"

#include <limits>
#include <utility>

#include "kova/engine/engine.h"
#include "kova/local_domains/tasks.h"
#include "kova/node_host/calendar_port.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/host_runtime.h"
#include "kova/os/native/machine.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {
namespace {

// An engine error is dropped and reads as none. operation_status_screen keeps the error instead,
// as a DesktopFailure.
OperationStatusRead status_of(const engine::OperationEngine& engine,
                              const contracts::OperationId& operation) {
  auto status = engine.operation_status(engine::ByOperation{operation});
  if (!status) return std::nullopt;
  return *std::move(status);
}

// The tasks and the events of [start, end), read only when the window is
// ordered and at most 120 days long; the tasks are read either way.
CalendarOverview overview(const store::SqliteStore& store, CalendarPort& calendar,
                          std::optional<contracts::Timestamp> start,
                          std::optional<contracts::Timestamp> end) {
  CalendarOverview reply{.tasks = {}, .events = {}, .events_read = false};
  // The order is tested before the length, so a reversed window is refused and not taken for a
  // short one. A start or end that could not be computed also skips the events.
  if (start && end && *start < *end &&
      end->seconds() - start->seconds() <= kCalendarMaxWindowSeconds) {
    if (auto events = calendar.read_events(*start, *end)) {
      reply.events = *std::move(events);
      // Set only after a successful read, so a caller can tell a window without events from one
      // that was not read.
      reply.events_read = true;
    }
  }
  reply.tasks = read_tasks(store);
  return reply;
}

// Counts from 1970-01-01 with no zone offset, so day 1 gives second 86400, midnight UTC. Day
// counts beyond about 106751991167300 either way would overflow the product and give none.
std::optional<contracts::Timestamp> midnight_of(std::int64_t days) {
  constexpr std::int64_t kDay = 86400;
  if (days > std::numeric_limits<std::int64_t>::max() / kDay ||
      days < std::numeric_limits<std::int64_t>::min() / kDay) {
    return std::nullopt;
  }
  return contracts::Timestamp::from_parts(days * kDay, 0);
}

}  // namespace

TaskRead read_tasks(const store::SqliteStore& store) {
  return local_domains::Tasks(store).read();
}

// Reads the tasks through read_in_slices, kTaskReadSlice at a time, where read_tasks makes one
// plain read.
TaskRead read_tasks_in_slices(const store::SqliteStore& store) {
  return local_domains::Tasks(store).read_in_slices(kTaskReadSlice);
}

OperationStatusRead operation_status(const store::SqliteStore& store,
                                     const contracts::OperationId& operation) {
  // The store comes in const, so the engine is given a local copy. It must outlive the call, which
  // it does because with_host_engine returns the finished reply.
  store::SqliteStore clone = store;
  return with_host_engine(
      clone, [&operation](const engine::OperationEngine& e) { return status_of(e, operation); });
}

StatusScreenRead operation_status_screen(const store::SqliteStore& store,
                                         const contracts::OperationId& operation) {
  store::SqliteStore clone = store;
  return with_host_engine(clone, [&operation](const engine::OperationEngine& e) {
    // Starts as none only to have a value; both branches replace it, so the screen gets either a
    // status or a failure.
    StatusScreenRead reply = std::nullopt;
    auto status = e.operation_status(engine::ByOperation{operation});
    if (status) {
      reply = *std::move(status);
    } else {
      reply = std::unexpected(DesktopFailure::from_engine(status.error()));
    }
    return reply;
  });
}

// Applies the user's decision and reads the status in the same engine call, so both parts of the
// reply come from one engine. Unlike the plain status reads it assembles HostEffects with the
// native adapter, since a confirmation may have effects to carry out.
OperationDecided decide_operation(const store::SqliteStore& store,
                                  const contracts::ConfirmationIntent& decision,
                                  std::shared_ptr<os::native::NativeAdapter> adapter) {
  store::SqliteStore clone = store;
  NativeEffects native;
  // Without a desktop data folder the field keeps its default and the decision still goes ahead.
  if (auto folder = host_runtime::desktop_data_dir()) native.data_dir = std::move(*folder);
  native.adapter = std::move(adapter);
  HostEffects effects = HostEffects::assemble(clone, std::move(native));
  return with_host_engine(effects, [&decision](const engine::OperationEngine& e) {
    // The outcome begins as a failure, so no path can report success by omission.
    OperationDecided reply{.outcome = std::unexpected(DesktopFailure{}), .status = {}};
    if (auto outcome = e.handle_confirmation(decision)) {
      reply.outcome = *std::move(outcome);
    } else {
      reply.outcome = std::unexpected(DesktopFailure::from_engine(outcome.error()));
    }
    // Read after the decision and also when it failed, so the caller sees where the operation
    // stands now.
    reply.status = status_of(e, decision.operation_id());
    return reply;
  });
}

// The month grid shows local days: its window starts at the midnight of
// the day before the first and ends at the midnight that ends the last.
CalendarOverview month_overview(const store::SqliteStore& store, CalendarPort& calendar,
                                contracts::CivilDate first, contracts::CivilDate last) {
  // With first on day 100 and last on day 130 the window runs from 99 * 86400 = 8553600 to 131 *
  // 86400 = 11318400, its end not included.
  return overview(store, calendar, midnight_of(first.days_since_epoch() - 1),
                  midnight_of(last.days_since_epoch() + 1));
}

// From 24 hours before `now` to 48 hours after it, 259200 seconds in all. The window moves with
// the time of day and is not cut at midnights.
CalendarOverview three_day_overview(const store::SqliteStore& store, CalendarPort& calendar,
                                    contracts::Timestamp now) {
  return overview(store, calendar,
                  contracts::Timestamp::from_parts(now.seconds() - 86400, now.nanos()),
                  contracts::Timestamp::from_parts(now.seconds() + 172800, now.nanos()));
}

MachineReading read_machine() {
  return MachineReading{.state = os::native::machine_state(),
                        .volume = os::native::system_volume()};
}

core::SettingContext setting_context(const os::native::MachineState& state) {
  core::SettingContext context{.input_sources = {},
                               .current_input_source = state.current,
                               .brightness = state.brightness,
                               .muted = state.mute,
                               .dark_mode = state.dark_mode,
                               .wifi = state.wifi,
                               .bluetooth = state.bluetooth,
                               .do_not_disturb = state.do_not_disturb};
  // The sources are pairs in the machine state and InputSource values in the context, so they are
  // converted one by one, in the same order.
  for (const auto& [id, language] : state.sources) {
    context.input_sources.push_back(core::InputSource{.id = id, .language = language});
  }
  return context;
}

}  // namespace kova::node_host
