// The body of the node's local-domains reader: the unnamed thread that serves
// the quick reads and decisions of the node's own screens. The node keeps the
// sending end of the job channel and the receiving end of the replies, and
// takes each reply without blocking.
//
//   auto [jobs_tx, jobs_rx] = make_channel<LocalJob>(16);
//   auto [replies_tx, replies_rx] = make_channel<LocalReply>(16);
//   std::thread reader([in = DomainWorkerInputs{std::move(jobs_rx), std::move(replies_tx),
//                                               store}]() mutable {
//     run_domain_worker(std::move(in));
//   });
//
// One job at a time, in arrival order, one reply per job carrying its key.
// The body returns once the job channel is closed and empty; a reply the node
// no longer takes is dropped and the loop goes on.
//
// Replies by job:
//   ReadDay                 -> Day: the tasks to show (or the store failure),
//                              no events;
//   ReadTasks               -> Tasks: the tasks to show, or the store failure;
//                              both read through the day-task facade
//                              (kova/local_domains/tasks.h), which leaves out
//                              removed and sync-deleted tasks;
//   OperationStatus         -> OperationStatus: the status, none when unknown
//                              or when the engine failed;
//   HostDecision            -> HostDecision: the engine outcome and the status
//                              after it;
//   TaskOperation           -> TaskOutcome: the request run through the engine
//                              with the origin "manual", planned now (UTC,
//                              whole milliseconds; task_operations.h);
//   VpnStatus, VpnSetEnabled
//                           -> Vpn: the VPN lane's screen facts or code
//                              (vpn_runtime.h); the lane's runtime lives as
//                              long as the reader, and its shutdown runs
//                              when the reader ends;
//   CalendarProvider        -> CalendarProvider: the request served by
//                              calendar_provider_job over `calendar`
//                              (calendar_provider.h);
//   MonthOverview, ThreeDayOverview
//                           -> Overview: the calendar events of the month
//                              (from the day before its first day to the
//                              end of the day after its last) or of 24 hours
//                              back to 48 hours ahead, read through
//                              `calendar` when the window is ordered and at
//                              most 120 days long, and the tasks either way;
//   MachineState            -> Machine: the machine's settings and output
//                              volume (kova/os/native/machine.h);
//   CheckCalendarOperation, ReadCalendar
//                           -> Unavailable: the start-up check and the day
//                              screen's calendar read do not read the
//                              calendar yet; nothing is run;
//   CloseMailDraft, DomainRequest
//                           -> Unavailable: their domains are not in this
//                              build, and nothing is run.
#pragma once

#include <memory>

#include "kova/node_host/calendar_provider.h"
#include "kova/node_host/local_jobs.h"
#include "kova/node_runtime/channel.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

struct DomainWorkerInputs {
  node_runtime::Receiver<LocalJob> jobs;
  node_runtime::Sender<LocalReply> replies;
  store::SqliteStore store;
  // The system calendar the calendar provider reads.
  std::shared_ptr<CalendarPort> calendar = system_calendar();
};

void run_domain_worker(DomainWorkerInputs inputs);

}  // namespace kova::node_host
