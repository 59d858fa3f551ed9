// Background jobs and stopping.
#include <algorithm>
#include <utility>
#include <vector>

#include "day_read.h"
#include "domain_worker.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/pending_key_gate.h"
#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {

JobKey LegacyNode::new_job_key() const {
  return JobKey{.job = contracts::Uuid::new_v4(), .session = session_id_};
}

std::vector<LegacyNode::Pending>::iterator LegacyNode::find_pending(const JobKey& key) {
  return std::ranges::find_if(pending_, [&key](const Pending& p) { return p.key == key; });
}

void LegacyNode::admit(const JobKey& key, JobKind kind) {
  pending_.push_back(Pending{
      .key = key, .job = PendingJob{.job = key.job, .kind = kind, .stop_requested = false}});
  // The working line takes the job at once: a job whose reply is in before
  // the next poll would otherwise never show as working.
  poll_progress();
}

Answer LegacyNode::start_job(JobKind kind, const std::function<SceneJob(const JobKey&)>& build) {
  if (pending_.size() >= kMaxPendingJobs) return std::unexpected(wire::Refusal::Busy);
  const JobKey key = new_job_key();
  const bool gated = kind == kCancellableJobKind;
  // Keys withdrawn by "stop" stay in the gate until the worker comes to
  // them: a gate full of them refuses the answer.
  if (gated && !host_.gate().register_key(key)) return std::unexpected(wire::Refusal::Busy);
  SceneJob job = build(key);
  job.gated = gated;
  if (!dispatch_job(std::move(job))) {
    if (gated) host_.gate().observe(key);
    return std::unexpected(wire::Refusal::Busy);
  }
  admit(key, kind);
  return {};
}

Answer LegacyNode::submit_domain_job(JobKind kind, std::shared_ptr<ReaderJob> job) {
  if (pending_.size() >= kMaxPendingJobs) return std::unexpected(wire::Refusal::Busy);
  const JobKey key = new_job_key();
  if (!local_requests_) return std::unexpected(wire::Refusal::Closed);
  if (local_requests_->try_send(LocalJob{.key = key, .job = std::move(job)}) !=
      node_runtime::SendResult::Sent) {
    return std::unexpected(wire::Refusal::Busy);
  }
  admit(key, kind);
  return {};
}

Answer LegacyNode::read_day(bool asked) {
  return submit_domain_job(
      JobKind::ReadDay,
      reader_job([now = options_.clock().utc](
                     ReaderWork& work) { return read_day_on(work.store, work.calendar, now); },
                 [this, asked](DayRead day) { show_day(day, asked); }));
}

Answer LegacyNode::read_unavailable(JobKind kind) {
  struct Unavailable {};
  return submit_domain_job(kind, reader_job([](ReaderWork&) { return Unavailable{}; },
                                            [this](Unavailable) { (void)not_here(); }));
}

std::size_t LegacyNode::pending_jobs() const noexcept {
  return pending_.size();
}

bool LegacyNode::dispatch_job(SceneJob job) {
  return host_.send_job(std::move(job)) == node_runtime::SendResult::Sent;
}

void LegacyNode::stop_speech() {
  voice_error_.reset();
  (void)options_.voice->stop_speaking();
}

void LegacyNode::stop() {
  std::vector<const PlaceModule*> modules = registered_places();
  std::ranges::stable_sort(modules, {}, &PlaceModule::stop_turn);
  // True when a place of this side of the voice said it ended the stop.
  const auto ask_places = [&](bool before_voice) {
    for (const PlaceModule* module : modules) {
      if ((module->stop_turn < 0) != before_voice) continue;
      Place* place = find_place(module->name);
      if (place != nullptr && place->stop()) return true;
    }
    return false;
  };
  // A recording, when one runs, is stopped first and ends the stop.
  if (ask_places(true)) return;

  // Voice.
  voice_error_.reset();
  speak_next_ = false;
  const bool voice_was_running = options_.voice->end_turn();

  // Answers being written are withdrawn in the gate (one not started never
  // runs, one running is told to end) and forgotten; any other job the gate
  // holds (a work run) is withdrawn the same way: one running stays pending,
  // for its place to hear that it ended, and one not started ends here, as
  // its worker drops it unrun and sends nothing; a mail being written is
  // told to stop and stays pending; other jobs go on.
  PendingKeyGate& gate = host_.gate();
  std::vector<JobKey> withdrawn = cancellable_job_keys(pending_);
  for (const Pending& p : pending_) {
    if (p.job.kind != kCancellableJobKind && gate.mark(p.key) == PendingKeyGate::kWanted) {
      withdrawn.push_back(p.key);
    }
  }
  std::vector<JobKey> never_run;
  for (const JobKey& key : withdrawn) {
    if (!gate.withdraw(key)) never_run.push_back(key);
  }
  const bool cancelled_answer = !withdrawn.empty();
  std::erase_if(pending_, [&never_run](Pending& p) {
    if (p.job.kind == kCancellableJobKind) return true;
    if (std::ranges::find(never_run, p.key) != never_run.end()) return true;
    if (p.job.kind == JobKind::WriteMail) p.job.stop_requested = true;
    return false;
  });

  // The calendar scene, an open mail composition, the file chooser, a file
  // move, a web search and indexing, in their places' turns. A place that
  // said what it stopped leaves the node's own line out.
  const std::uint64_t before = presented_;
  if (ask_places(false)) return;

  if (presented_ == before && (cancelled_answer || voice_was_running)) {
    say(wire::NodeView::Kind::Ack, "Остановился.", wire::Mark::None);
  }
}

}  // namespace kova::node_host
