// The bodies of the scene workers that answer the node's slow requests:
// "kova-scene-host", the general background worker, and
// "kova-scene-history", its read-only neighbour. The scene host runs each on
// its own thread:
//
//   std::thread([inputs = std::move(inputs)]() mutable {
//     run_scene_host_worker(std::move(inputs));
//   });
//
// Both serve one job at a time, in arrival order, and send one JobResult per
// job on the results channel. A body returns when its job channel is closed
// and empty (the scene host's stop), or when a result cannot be delivered
// because the node dropped the results receiver; there is no other stop
// signal. Failures of a job travel inside its result.
//
// What "kova-scene-host" answers while the subsystem behind a kind is absent
// from this build:
//   ModelCheck     -> the check phrase put to the chosen model: Answered,
//                     or Failed without a model to answer;
//   BrainSettings  -> a summary-less BrainSettings result (no brain settings
//                     store): "save" follows the job's change;
//   PresenceToggle -> PresenceUnavailable without a presence runtime (no
//                     file is touched); with one, the presence read, or
//                     shown or hidden, calm or animated, and written;
//   OpenTaskCount  -> the count of open tasks, or the store failure;
//   OperationHistory  -> a page of the operation journal, or Storage;
//   PendingOperations -> what decisions::run_decision_job answers (a
//                     decision is applied and answered with the status).
// A place's job runs with the worker's audio lease, the process-wide one
// (ProcessAudioLeaseGate): a meeting journal's management answers busy
// while a listener, the microphone check, a read-aloud or a capture holds
// it.
// "kova-scene-history" serves the read-only kinds (OpenTaskCount,
// OperationHistory, PendingOperations but for a decision) as
// "kova-scene-host" does; any other job, a decision among them, ends it
// without a result.
// "kova-scene-video" serves the places' jobs sent to it as "kova-scene-host"
// does.
#pragma once

#include <filesystem>
#include <memory>

#include "kova/node_host/pending_key_gate.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_runtime/channel.h"
#include "kova/store/sqlite_store.h"

namespace kova::brain_lane {
class BrainLaneState;
}  // namespace kova::brain_lane

namespace kova::node_host {

struct SceneWorkerInputs {
  node_runtime::Receiver<SceneJob> jobs;
  node_runtime::Sender<JobResult> results;
  node_runtime::Sender<SceneEvent> chunks;  // streamed answer text
  store::SqliteStore store;                 // the shared handle; each job works on a clone
  std::filesystem::path data_dir;
  std::shared_ptr<PendingKeyGate> gate;  // shared with the node
  // The character's presence; none when it could not be loaded.
  std::shared_ptr<presence::PresenceRuntime> presence{};
};

void run_scene_host_worker(SceneWorkerInputs inputs);

// A worker of the places' own ("kova-scene-video": the video jobs; "kova-scene-social": the social
// accounts' jobs): their jobs one at a time, with the same work as on "kova-scene-host" and the
// given brain lane (a lane of its own when none is given; the brain settings it reads are not
// installed again: the host worker did that).
void run_place_worker(SceneWorkerInputs inputs,
                      std::shared_ptr<const brain_lane::BrainLaneState> brain = nullptr);

struct HistoryWorkerInputs {
  node_runtime::Receiver<SceneJob> jobs;
  node_runtime::Sender<JobResult> results;
  store::SqliteStore store;
};

void run_history_worker(HistoryWorkerInputs inputs);

// "kova-scene-code" of a build without the coding lane: every job answered
// as an unsupported request (unsupported_code_request, coding_hooks.h) until
// `jobs` is closed and empty or the node takes no more results.
void run_unserved_code_worker(node_runtime::Receiver<SceneJob> jobs,
                              node_runtime::Sender<JobResult> results);

}  // namespace kova::node_host
