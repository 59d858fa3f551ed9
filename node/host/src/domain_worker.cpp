// The node's local-domains reader.
#include "domain_worker.h"

#include <atomic>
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
#include "kova/node_host/calendar_port.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_host/task_operations.h"
#include "kova/node_host/vpn_lane.h"
#include "kova/os/native/machine.h"
#include "kova/types/origin.h"
#include "worker_delivery.h"

namespace kova::node_host {
namespace {

// The next job, waited for without end; none once the channel is closed and
// empty, which ends the wait at once.
std::optional<LocalJob> next_job(node_runtime::Receiver<LocalJob>& jobs) {
  return jobs.recv_until(node_runtime::Receiver<LocalJob>::Clock::time_point::max());
}

std::atomic<vpn::LaneMaker> lane_maker{nullptr};

}  // namespace

bool vpn::register_lane_maker(LaneMaker make) noexcept {
  LaneMaker none = nullptr;
  return make != nullptr && lane_maker.compare_exchange_strong(none, make);
}

std::shared_ptr<vpn::VpnLane> vpn::make_lane() {
  const LaneMaker make = lane_maker.load();
  return make != nullptr ? make() : nullptr;
}

void run_domain_worker(DomainWorkerInputs inputs) {
  // The store compares effects with this build's planners.
  (void)host_core::services();
  // Before its first job (the opening's day read, which waits for about a
  // millisecond more) the reader prepares what the first create needs, so
  // that a create typed as soon as the door opens finds it ready.
  prepare_create_road(inputs.store);
  const std::shared_ptr<CalendarPort> calendar =
      inputs.calendar ? inputs.calendar : system_calendar();
  // The VPN runtime lives as long as this thread; its shutdown runs when the
  // lane ends with it.
  const std::shared_ptr<vpn::VpnLane> vpn_lane = vpn::make_lane();
  if (!vpn_lane) stop_process("no VPN lane registered");
  ReaderWork work{.store = inputs.store, .calendar = *calendar, .vpn = *vpn_lane};
  while (std::optional<LocalJob> job = next_job(inputs.jobs)) {
    if (job->job) job->job->run(work);
    const LocalReply reply{.key = job->key, .job = std::move(job->job)};
    // A reply the node no longer takes is dropped; the reader goes on.
    (void)worker::deliver(inputs.replies, reply);
  }
}

}  // namespace kova::node_host
