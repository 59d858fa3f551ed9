// "kova-scene-host" and "kova-scene-history": one job at a time, one result
// per job.
#include "scene_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/brain/brain_settings.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/wall_clock.h"
#include "kova/node_host/coding_hooks.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/decisions.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/source_revoke.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/local_voice.h"
#include "kova/os/keychain.h"
#include "kova/session/brain_form.h"
#include "kova/sql/vocabulary.h"
#include "kova/task_storage/current_tasks.h"
#include "scene_brain.h"
#include "worker_delivery.h"

namespace kova::node_host {
namespace {

using Clock = std::chrono::steady_clock;

// The next job; none once the channel is closed and empty. Only a job or
// the channel's close ends the wait: a worker at rest never wakes.
std::optional<SceneJob> next_job(node_runtime::Receiver<SceneJob>& jobs) {
  return jobs.recv_until(Clock::time_point::max());
}

job_results::OpenTaskCount open_task_count(const JobKey& key, const store::SqliteStore& store) {
  auto tasks = task_storage::current_task_projections(store);
  if (!tasks) return {.key = key, .count = std::unexpected(sql::to_store_failure(tasks.error()))};
  // A removed task keeps its last state; it is no longer open work.
  const auto open = std::ranges::count_if(*tasks, [](const contracts::day::TaskProjection& task) {
    return task.state == contracts::day::TaskState::Open && !task.removed_at;
  });
  return {.key = key, .count = static_cast<std::uint64_t>(open)};
}

job_results::OperationHistory operation_history(const JobKey& key, const store::SqliteStore& store,
                                                const scene_jobs::OperationHistory& read) {
  return {.key = key, .page = decisions::recent_page(store, read.before)};
}

job_results::PendingOperations pending_operations(const JobKey& key,
                                                  const store::SqliteStore& store,
                                                  const scene_jobs::PendingOperations& request) {
  return {.key = key, .outcome = decisions::run_decision_job(store, request.request)};
}

// Reads the presence, or shows or hides it and makes it calm or animated.
decltype(job_results::PresenceToggle::outcome) presence_job(
    const std::shared_ptr<presence::PresenceRuntime>& presence,
    const scene_jobs::PresenceToggle& toggle) {
  if (!presence) return job_results::PresenceUnavailable{};
  presence::PresenceSnapshot now = presence->snapshot();
  if (!toggle.switches) return job_results::PresenceShown{std::move(now)};
  presence::PresenceSettings changed = now.settings;
  changed.enabled = toggle.switches->shown;
  changed.display_mode = toggle.switches->calm ? presence::PresenceDisplayMode::Calm
                                               : presence::PresenceDisplayMode::Animated;
  auto after = presence->update_settings(std::move(changed));
  if (!after) return job_results::PresenceNotChanged{after.error()};
  return job_results::PresenceShown{*std::move(after)};
}

// The setup's check phrase put to the chosen model as a conversation turn
// would put it: answered when the model gave an answer.
job_results::ModelAnswer model_check(const brain_lane::BrainLaneState& shared,
                                     const brain::BrainSettingsStore& settings) {
  // The lane's handle shares its state: the dialogue access is the settings'.
  brain_lane::BrainLaneState lane = shared;
  const brain::DialogueAccess access = settings.dialogue_access();
  lane.configure_dialogue(
      brain_lane::DialogueAccess{.cloud_dialogue = access.enabled, .cloud_key = access.key});
  const brain_lane::ConversationReply reply = brain_lane::personal_conversation(
      lane, session::kModelCheckUtterance, brain_lane::TurnContext{}, nullptr);
  if (const auto* answer = std::get_if<brain_lane::ConversationReply::Answer>(&reply.v)) {
    return answer->text.empty() ? job_results::ModelAnswer::Unsure
                                : job_results::ModelAnswer::Answered;
  }
  if (std::holds_alternative<brain_lane::ConversationReply::Failed>(reply.v)) {
    return job_results::ModelAnswer::Failed;
  }
  return job_results::ModelAnswer::Unsure;
}

// The result of one job of "kova-scene-host"; none for a job that answers
// nothing.
std::optional<JobResult> run_host_job(
    const SceneJob& job, store::SqliteStore& job_store, const std::filesystem::path& data_dir,
    brain::BrainSettingsStore& brain_settings,
    const std::shared_ptr<presence::PresenceRuntime>& presence,
    const std::shared_ptr<const brain_lane::BrainLaneState>& brain,
    meeting_requests::AudioLeaseGate& lease) {
  return std::visit(
      base::Overloaded{
          [&job, &brain,
           &brain_settings](const scene_jobs::ModelCheck&) -> std::optional<JobResult> {
            return JobResult{job_results::ModelCheck{
                .key = job.key, .answer = model_check(*brain, brain_settings)}};
          },
          [&job, &presence](const scene_jobs::PresenceToggle& toggle) -> std::optional<JobResult> {
            return JobResult{job_results::PresenceToggle{
                .key = job.key, .outcome = presence_job(presence, toggle)}};
          },
          [&job, &job_store](const scene_jobs::OpenTaskCount&) -> std::optional<JobResult> {
            return JobResult{open_task_count(job.key, job_store)};
          },
          [&job, &job_store](const scene_jobs::OperationHistory& read) -> std::optional<JobResult> {
            return JobResult{operation_history(job.key, job_store, read)};
          },
          [&job,
           &job_store](const scene_jobs::PendingOperations& request) -> std::optional<JobResult> {
            return JobResult{pending_operations(job.key, job_store, request)};
          },
          [&job](const scene_jobs::Code&) -> std::optional<JobResult> {
            // Coding requests are "kova-scene-code"'s; one that strays here
            // is refused as an unsupported request.
            return unsupported_code_request(job);
          },
          [&job, &job_store, &data_dir, &brain, &lease, &presence,
           &brain_settings](const scene_jobs::Place& placed) -> std::optional<JobResult> {
            if (!placed.job) return std::nullopt;
            PlaceWork work{.store = job_store,
                           .data_dir = data_dir,
                           .brain = brain,
                           .lease = lease,
                           .presence = presence,
                           .brain_settings = brain_settings};
            placed.job->run(work);
            return JobResult{job_results::Place{.key = job.key, .job = placed.job}};
          },
      },
      job.v);
}

}  // namespace

void run_scene_host_worker(SceneWorkerInputs inputs) {
  // Run alone (tests), the worker has a lane and a flag of its own.
  run_scene_host_worker(std::move(inputs), std::make_shared<const brain_lane::BrainLaneState>(
                                               brain_lane::BrainLaneState::with_cancellation(
                                                   std::make_shared<std::atomic<bool>>(false))));
}

namespace {

// The work item a job works for: a place's job names its own; the other
// kinds work for none.
std::optional<contracts::WorkId> work_item_of(const SceneJob& job) {
  const auto* placed = std::get_if<scene_jobs::Place>(&job.v);
  if (placed == nullptr || !placed->job) return std::nullopt;
  return placed->job->work_item();
}

// Hands the admitted local brain bundle to the lane (whose handles share
// one state); false only when the lane did not take the folder, so that it
// is tried again.
bool refresh_brain_bundle(const brain_lane::BrainLaneState& brain) {
  const std::optional<std::filesystem::path> folder =
      node_voice::admitted_brain_bundle(std::nullopt);
  if (!folder) return true;
  brain_lane::BrainLaneState lane = brain;
  return lane.set_bundle_dir(*folder);
}

// One job at a time until the channel closes; `installs` says whether the
// brain settings read at the start are handed to the coding agent and the
// media services (only "kova-scene-host" does).
void serve_scene_jobs(SceneWorkerInputs inputs,
                      std::shared_ptr<const brain_lane::BrainLaneState> brain, bool installs) {
  // The lane lives as long as the worker; the summary runs it starts
  // write their summaries through it.
  // The brain settings are read once, as the worker starts, and their
  // effective provider settings handed to the built-in coding agent and the
  // media services. The provider key is an item of the secret store.
  const std::unique_ptr<os::Keychain> keychain = os::secret_service_keychain();
  const std::unique_ptr<brain::BrainSettingsStore> brain_settings =
      brain::BrainSettingsStore::load(inputs.data_dir, *keychain, brain::build_cloud_service());
  if (installs) brain_settings->install();
  // The meeting journals are managed under the same audio lease as every
  // listener and the read-aloud.
  ProcessAudioLeaseGate lease;
  // The local brain: the admitted bundle goes into the lane as the worker
  // starts, and again before a job that may call the brain while the lane
  // has none (a bundle installed meanwhile). Checking the bundles re-reads
  // their files, so other jobs do not ask.
  bool brain_pending = installs && !refresh_brain_bundle(*brain);
  // The core skill pack is admitted now, beside the rest of the start, not
  // by the first typed task.
  if (installs) skills::prime_native();

  while (std::optional<SceneJob> job = next_job(inputs.jobs)) {
    const auto* placed = std::get_if<scene_jobs::Place>(&job->v);
    const bool asks_brain = job->gated || std::holds_alternative<scene_jobs::ModelCheck>(job->v) ||
                            (placed != nullptr && placed->job && placed->job->asks_brain());
    if (installs && asks_brain && (brain_pending || !brain->brain_admitted())) {
      brain_pending = !refresh_brain_bundle(*brain);
    }
    // The job's own handle on the shared connection, bound to the work item
    // that a place's job works for, so that what it admits is the item's.
    store::SqliteStore job_store = inputs.store.for_work(work_item_of(*job));
    // A gated job runs only when the gate arms its key; one withdrawn by
    // "stop" is dropped with no result: the node ended its pending entry when
    // it withdrew the key. A place's job whose key is refused while still
    // wanted (another key holds the gate) comes back unrun instead, so that
    // its pending entry ends all the same. A place's job is gated as well
    // when its place entered its key in the gate (a work request).
    const std::optional<std::uint8_t> mark =
        inputs.gate ? inputs.gate->mark(job->key) : std::optional<std::uint8_t>{};
    const bool gated = job->gated || mark.has_value();
    std::optional<JobResult> result;
    if (!gated || (inputs.gate && inputs.gate->arm(job->key))) {
      result = run_host_job(*job, job_store, inputs.data_dir, *brain_settings, inputs.presence,
                            brain, lease);
      if (gated) inputs.gate->observe(job->key);
    } else if (placed != nullptr && mark == PendingKeyGate::kWanted) {
      result = JobResult{job_results::Place{.key = job->key, .job = placed->job}};
    }
    if (!result) continue;
    // Nobody takes the results any more: the node is gone. A grant the
    // result held open is revoked, so that none stays active for an answer
    // nobody received.
    if (!worker::deliver(inputs.results, *result)) {
      if (const std::optional<contracts::Uuid> grant = carried_grant(*result)) {
        (void)job_store.revoke_context_grant(*grant, contracts::wall_clock_now());
      }
      return;
    }
  }
}

}  // namespace

void run_scene_host_worker(SceneWorkerInputs inputs,
                           std::shared_ptr<const brain_lane::BrainLaneState> brain) {
  serve_scene_jobs(std::move(inputs), std::move(brain), true);
}

void run_place_worker(SceneWorkerInputs inputs,
                      std::shared_ptr<const brain_lane::BrainLaneState> brain) {
  if (!brain) {
    brain = std::make_shared<const brain_lane::BrainLaneState>(
        brain_lane::BrainLaneState::with_cancellation(std::make_shared<std::atomic<bool>>(false)));
  }
  serve_scene_jobs(std::move(inputs), std::move(brain), false);
}

namespace {

// The result of a read-only job; none for any other kind, a decision on a
// pending operation among them (it runs the operation's effect).
std::optional<JobResult> history_read(const SceneJob& job, const store::SqliteStore& store) {
  if (std::holds_alternative<scene_jobs::OpenTaskCount>(job.v)) {
    return JobResult{open_task_count(job.key, store)};
  }
  if (const auto* read = std::get_if<scene_jobs::OperationHistory>(&job.v)) {
    return JobResult{operation_history(job.key, store, *read)};
  }
  if (const auto* request = std::get_if<scene_jobs::PendingOperations>(&job.v)) {
    if (std::holds_alternative<decisions::DecideJob>(request->request)) return std::nullopt;
    return JobResult{pending_operations(job.key, store, *request)};
  }
  return std::nullopt;
}

}  // namespace

void run_history_worker(HistoryWorkerInputs inputs) {
  while (std::optional<SceneJob> job = next_job(inputs.jobs)) {
    // Only the read-only kinds belong here; anything else ends the worker.
    std::optional<JobResult> result = history_read(*job, inputs.store);
    if (!result) return;
    if (!worker::deliver(inputs.results, *std::move(result))) return;
  }
}

JobResult unsupported_code_request(const SceneJob& job) {
  std::shared_ptr<CodeJob> code;
  if (const auto* asked = std::get_if<scene_jobs::Code>(&job.v)) code = asked->job;
  if (code) code->refuse(DesktopFailure{DesktopFailureKind::InvalidInput});
  return JobResult{job_results::Code{.key = job.key, .job = std::move(code)}};
}

void run_unserved_code_worker(node_runtime::Receiver<SceneJob> jobs,
                              node_runtime::Sender<JobResult> results) {
  constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();
  while (std::optional<SceneJob> job = jobs.recv_until(kNoDeadline)) {
    if (results.send_until(unsupported_code_request(*job), kNoDeadline) !=
        node_runtime::SendResult::Sent) {
      return;
    }
  }
}

}  // namespace kova::node_host
