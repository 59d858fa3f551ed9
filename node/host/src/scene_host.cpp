#include "kova/node_host/scene_host.h"

#include <array>
#include <utility>

#include "kova/node_host/host_runtime.h"
#include "kova/node_host/lock_file.h"

namespace kova::node_host {

SceneHost::SceneHost(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.cancels) parts_.cancels = std::make_shared<CancelRegistry>();
}

SceneHost::SceneHost(SceneHost&&) noexcept = default;
SceneHost& SceneHost::operator=(SceneHost&&) noexcept = default;

SceneHost::~SceneHost() {
  // The workers end when their job channels close; the ownership goes last.
  parts_.host_jobs.reset();
  parts_.code_jobs.reset();
  parts_.social_jobs.reset();
  parts_.video_jobs.reset();
  parts_.history_jobs.reset();
  parts_.results.reset();
  parts_.chunks.reset();
  parts_.activations.reset();
  parts_.owner.reset();
}

SceneHost::Start SceneHost::start() {
  namespace lock_file = instance::lock_file;
  auto data_dir = host_runtime::desktop_data_dir();
  if (!data_dir) return Failed{};
  auto coordination = lock_file::coordinate_at_start(*data_dir);
  if (!coordination) return Failed{};
  if (std::holds_alternative<lock_file::HandedOver>(*coordination)) return HandedOver{};

  Parts parts;
  parts.data_dir = *std::move(data_dir);
  parts.owner.emplace(std::get<InstanceOwner>(std::move(*coordination)));
  parts.activations = parts.owner->take_activation_receiver();
  if (!parts.activations) return Failed{};  // a second take is a start error
  parts.owner->set_accepting(true);

  // The store ("kova.sqlite3": opening, migration and the recovery of
  // interrupted operations) comes here, then the worker threads with their
  // channels: the job senders of "kova-scene-host", "kova-scene-code",
  // "kova-scene-social", "kova-scene-video" and "kova-scene-history", and
  // the senders of the results and chunk channels for the workers. Until
  // they exist the host runs without a store and every job sender is absent.
  auto results = make_channel<JobResult>(kResultCapacity);
  auto chunks = make_channel<Chunk>(kChunkCapacity);
  parts.results.emplace(std::move(results.second));
  parts.chunks.emplace(std::move(chunks.second));
  // No worker holds the senders: both channels read as closed.
  return SceneHost(std::move(parts));
}

std::optional<Sender<SceneJob>>& SceneHost::sender(Worker worker) noexcept {
  switch (worker) {
    case Worker::Host:
      return parts_.host_jobs;
    case Worker::Code:
      return parts_.code_jobs;
    case Worker::Social:
      return parts_.social_jobs;
    case Worker::Video:
      return parts_.video_jobs;
    case Worker::History:
      return parts_.history_jobs;
  }
  return parts_.host_jobs;
}

bool SceneHost::has_worker(Worker worker) const noexcept {
  switch (worker) {
    case Worker::Host:
      return parts_.host_jobs.has_value();
    case Worker::Code:
      return parts_.code_jobs.has_value();
    case Worker::Social:
      return parts_.social_jobs.has_value();
    case Worker::Video:
      return parts_.video_jobs.has_value();
    case Worker::History:
      return parts_.history_jobs.has_value();
  }
  return false;
}

bool SceneHost::send_job(SceneJob job) {
  auto& channel = sender(worker_for(job));
  if (!channel) return false;
  return channel->try_send(std::move(job)) == SendResult::Sent;
}

}  // namespace kova::node_host
