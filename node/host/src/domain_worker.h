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
// Each job is a place's ReaderJob (place.h), run here with the reader's
// ReaderWork; its reply carries the job back, and the node finishes it. The
// VPN lane lives as long as the reader, and its shutdown runs when the
// reader ends.
#pragma once

#include <memory>

#include "kova/node_host/calendar_port.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/place.h"
#include "kova/node_runtime/channel.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

// A job for the local-domains reader, and the same job run, as its reply.
struct LocalJob {
  JobKey key;
  std::shared_ptr<ReaderJob> job;
};
struct LocalReply {
  JobKey key;
  std::shared_ptr<ReaderJob> job;
};

struct DomainWorkerInputs {
  node_runtime::Receiver<LocalJob> jobs;
  node_runtime::Sender<LocalReply> replies;
  store::SqliteStore store;
  // The system calendar the calendar provider reads.
  std::shared_ptr<CalendarPort> calendar = system_calendar();
};

void run_domain_worker(DomainWorkerInputs inputs);

}  // namespace kova::node_host
