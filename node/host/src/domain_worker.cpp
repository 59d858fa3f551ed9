// The node's local-domains reader.
#include "domain_worker.h"

#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/engine/engine.h"
#include "kova/local_domains/communications.h"
#include "kova/local_domains/memory.h"
#include "kova/local_domains/notes.h"
#include "kova/local_domains/tasks.h"
#include "kova/node_host/calendar_provider.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_host/task_operations.h"
#include "kova/os/native/machine.h"
#include "kova/types/origin.h"
#include "vpn_runtime.h"
#include "worker_delivery.h"

namespace kova::node_host {
namespace {

using Status = std::optional<contracts::OperationStatusProjection>;

// The entries of one page of the operation history.
constexpr std::uint32_t kHistoryPageEntries = 20;

// Where the operation stands; an unknown operation and an engine failure
// both read as none.
Status status_of(const engine::OperationEngine& engine, const contracts::OperationId& operation) {
  auto status = engine.operation_status(engine::ByOperation{operation});
  if (!status) return std::nullopt;
  return *std::move(status);
}

local_replies::HostDecision decide(const engine::OperationEngine& engine,
                                   const contracts::ConfirmationIntent& decision) {
  local_replies::HostDecision reply{.outcome = std::unexpected(DesktopFailure{}), .status = {}};
  if (auto outcome = engine.handle_confirmation(decision)) {
    reply.outcome = *std::move(outcome);
  } else {
    reply.outcome = std::unexpected(DesktopFailure::from_engine(outcome.error()));
  }
  reply.status = status_of(engine, decision.operation_id());
  return reply;
}

// The tasks and the events of [start, end), read only when the window is
// ordered and at most 120 days long; the tasks are read either way.
local_replies::Overview overview(const store::SqliteStore& store, CalendarPort& calendar,
                                 std::optional<contracts::Timestamp> start,
                                 std::optional<contracts::Timestamp> end) {
  local_replies::Overview reply{.tasks = {}, .events = {}, .events_read = false};
  if (start && end && *start < *end &&
      end->seconds() - start->seconds() <= kCalendarMaxWindowSeconds) {
    if (auto events = calendar.read_events(*start, *end)) {
      reply.events = *std::move(events);
      reply.events_read = true;
    }
  }
  reply.tasks = local_domains::Tasks(store).read();
  return reply;
}

std::optional<contracts::Timestamp> midnight_of(std::int64_t days) {
  constexpr std::int64_t kDay = 86400;
  if (days > std::numeric_limits<std::int64_t>::max() / kDay ||
      days < std::numeric_limits<std::int64_t>::min() / kDay) {
    return std::nullopt;
  }
  return contracts::Timestamp::from_parts(days * kDay, 0);
}

decltype(LocalReply::v) serve(const LocalJob& job, const store::SqliteStore& store,
                              vpn::VpnLane& vpn_lane, CalendarPort& calendar) {
  using Reply = decltype(LocalReply::v);
  return std::visit(
      base::Overloaded{
          [&store](const local_jobs::ReadDay&) -> Reply {
            return local_replies::Day{.tasks = local_domains::Tasks(store).read(),
                                      .events_read = false};
          },
          [&store](const local_jobs::ReadTasks&) -> Reply {
            return local_replies::Tasks{.tasks = local_domains::Tasks(store).read()};
          },
          [&store](const local_jobs::OperationStatus& request) -> Reply {
            store::SqliteStore clone = store;
            return local_replies::OperationStatus{
                .status = with_host_engine(clone, [&request](const engine::OperationEngine& e) {
                  return status_of(e, request.operation);
                })};
          },
          [&store](const local_jobs::HostDecision& request) -> Reply {
            store::SqliteStore clone = store;
            return with_host_engine(clone, [&request](const engine::OperationEngine& e) {
              return decide(e, request.decision);
            });
          },
          [&store](const local_jobs::TaskOperation& operation) -> Reply {
            store::SqliteStore clone = store;
            return local_replies::TaskOutcome{
                .outcome = dispatch_task_request(clone, operation.request,
                                                 types::OperationOrigin::manual(),
                                                 host_effects::canonical_host_now())};
          },
          [&vpn_lane](const local_jobs::VpnStatus&) -> Reply {
            return local_replies::Vpn{.answer = vpn_lane.read_status()};
          },
          [&vpn_lane](const local_jobs::VpnSetEnabled& request) -> Reply {
            return local_replies::Vpn{.answer = vpn_lane.set_enabled(request.on)};
          },
          [&store, &calendar](const local_jobs::CalendarProvider& request) -> Reply {
            return local_replies::CalendarProvider{
                .reply = calendar_provider_job(store, calendar, request.request)};
          },
          // The month grid shows local days: its window reaches a day past
          // the month on each side, the end covering the whole day after
          // the last.
          [&store, &calendar](const local_jobs::MonthOverview& month) -> Reply {
            return overview(store, calendar, midnight_of(month.first.days_since_epoch() - 1),
                            midnight_of(month.last.days_since_epoch() + 2));
          },
          [&store, &calendar](const local_jobs::ThreeDayOverview&) -> Reply {
            const contracts::Timestamp now = SystemRuntime::system_now();
            return overview(store, calendar,
                            contracts::Timestamp::from_parts(now.seconds() - 86400, now.nanos()),
                            contracts::Timestamp::from_parts(now.seconds() + 172800, now.nanos()));
          },
          [&store](const local_jobs::ComposeDraft& request) -> Reply {
            auto composed =
                local_domains::Communications(store).compose(request.draft, request.decision);
            return local_replies::Composed{.draft = std::move(composed.draft),
                                           .result = std::move(composed.result)};
          },
          [&store](const local_jobs::ListDrafts&) -> Reply {
            return local_replies::Drafts{.drafts = local_domains::Communications(store).drafts()};
          },
          [&store](const local_jobs::ListPeople&) -> Reply {
            return local_replies::People{.people = local_domains::Communications(store).people()};
          },
          [&store](const local_jobs::CommunicationDecision& request) -> Reply {
            store::SqliteStore clone = store;
            return local_replies::EngineOutcome{
                .result = local_domains::decide_confirmation(clone, request.decision)};
          },
          [&store](const local_jobs::WriteCommunication& request) -> Reply {
            return local_replies::EngineOutcome{
                .result = local_domains::Communications(store).submit(
                    request.intent, types::OperationOrigin::manual())};
          },
          [&store](const local_jobs::RecallMemory& request) -> Reply {
            return local_replies::Recalled{.episodes =
                                               local_domains::Memory(store).recall(request.query)};
          },
          [&store](const local_jobs::WriteMemory& request) -> Reply {
            return local_replies::EngineOutcome{
                .result = local_domains::Memory(store).submit(request.intent,
                                                              types::OperationOrigin::manual())};
          },
          [&store](const local_jobs::MemoryDecision& request) -> Reply {
            store::SqliteStore clone = store;
            return local_replies::EngineOutcome{
                .result = local_domains::decide_confirmation(clone, request.decision)};
          },
          [&store](const local_jobs::ReadNotes& request) -> Reply {
            auto read = local_domains::Notes(store).read_with_heads(request.cursor);
            if (!read) return local_replies::Notes{.page = std::unexpected(read.error())};
            return local_replies::Notes{.page = std::move(read->page),
                                        .heads = std::move(read->heads)};
          },
          [&store](const local_jobs::WriteNote& request) -> Reply {
            return local_replies::EngineOutcome{
                .result = local_domains::Notes(store).submit(request.intent,
                                                             types::OperationOrigin::manual())};
          },
          [&store](const local_jobs::HistoryPage& request) -> Reply {
            return local_replies::History{
                .page = store.with_connection([&request](sql::Connection& db) {
                  return history::page::read_page(db, kHistoryPageEntries, request.before);
                })};
          },
          [](const local_jobs::MachineState&) -> Reply {
            return local_replies::Machine{.state = os::native::machine_state(),
                                          .volume = os::native::system_volume()};
          },
          [&store](const local_jobs::OperationStatusScreen& request) -> Reply {
            store::SqliteStore clone = store;
            return with_host_engine(clone, [&request](const engine::OperationEngine& e) {
              local_replies::StatusScreen reply{.status = std::nullopt};
              auto status = e.operation_status(engine::ByOperation{request.operation});
              if (status) {
                reply.status = *std::move(status);
              } else {
                reply.status = std::unexpected(DesktopFailure::from_engine(status.error()));
              }
              return reply;
            });
          },
          // The calendar is read through the calendar provider.
          [](const local_jobs::CheckCalendarOperation&) -> Reply {
            return local_replies::Unavailable{};
          },
          [](const local_jobs::ReadCalendar&) -> Reply { return local_replies::Unavailable{}; },
          [](const local_jobs::CloseMailDraft&) -> Reply { return local_replies::Unavailable{}; },
          [](const local_jobs::DomainRequest&) -> Reply { return local_replies::Unavailable{}; },
      },
      job.v);
}

// The next job, waited for without end; none once the channel is closed and
// empty. The wait wakes each second only to look at the channel again.
std::optional<LocalJob> next_job(node_runtime::Receiver<LocalJob>& jobs) {
  for (;;) {
    if (auto job = jobs.recv_until(node_runtime::Receiver<LocalJob>::Clock::now() +
                                   std::chrono::seconds(1))) {
      return job;
    }
    if (jobs.disconnected()) return std::nullopt;
  }
}

}  // namespace

void run_domain_worker(DomainWorkerInputs inputs) {
  // The store compares effects with this build's planners.
  (void)host_core::services();
  const std::shared_ptr<CalendarPort> calendar =
      inputs.calendar ? inputs.calendar : system_calendar();
  // The VPN runtime lives as long as this thread; its shutdown runs when the
  // lane ends with it.
  vpn::VpnLane vpn_lane;
  while (std::optional<LocalJob> job = next_job(inputs.jobs)) {
    const LocalReply reply{.key = job->key, .v = serve(*job, inputs.store, vpn_lane, *calendar)};
    // A reply the node no longer takes is dropped; the reader goes on.
    (void)worker::deliver(inputs.replies, reply);
  }
}

}  // namespace kova::node_host
