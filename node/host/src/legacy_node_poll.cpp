// The poll cycle: everything that reaches the node between requests.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>
#include <variant>

#include "domain_worker.h"
#include "kova/base/overloaded.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/settings_worker.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;

}  // namespace

void LegacyNode::poll(std::vector<wire::Event>& outbox) {
  poll_voice();
  poll_chunks();
  poll_results();
  // The source revocations, then the settings worker's replies and the
  // update state.
  for (const std::unique_ptr<Place>& place : places_) place->poll_replies();
  poll_announcements();
  poll_activations();
  poll_local_replies();
  // The places' own channels, by their turns: a meeting's recording, the
  // file chooser, the first-run permission re-check, microphone check and
  // model downloads, then the device membership's state.
  for (Place* place : polled_places_) place->poll();
  poll_progress();
  outbox.insert(outbox.end(), std::make_move_iterator(outbox_.begin()),
                std::make_move_iterator(outbox_.end()));
  outbox_.clear();
}

void LegacyNode::set_waker(std::function<void()> wake) {
  if (auto& results = host_.results()) results->on_arrival(wake);
  if (auto& chunks = host_.chunks()) chunks->on_arrival(wake);
  if (auto& announcements = host_.announcements()) announcements->on_arrival(wake);
  if (auto& settings = host_.settings_replies()) settings->on_arrival(wake);
  if (auto& revocations = host_.revoke_replies()) revocations->on_arrival(wake);
  if (auto& activations = host_.activation_requests()) activations->on_arrival(wake);
  if (auto& models = host_.model_replies()) models->on_arrival(wake);
  for (const std::unique_ptr<Place>& place : places_) place->set_waker(wake);
  if (local_replies_) local_replies_->on_arrival(std::move(wake));
}

std::optional<std::chrono::steady_clock::time_point> LegacyNode::next_poll_due() {
  using Clock = std::chrono::steady_clock;
  if (voice_error_ || options_.voice->needs_polling()) return Clock::time_point::min();
  std::optional<Clock::time_point> due;
  for (const std::unique_ptr<Place>& place : places_) {
    const std::optional<Clock::time_point> own = place->next_poll_due();
    if (own && (!due || *own < *due)) due = own;
  }
  return due;
}

void LegacyNode::poll_voice() {
  if (voice_error_) {
    say(Kind::Ack, *std::exchange(voice_error_, std::nullopt), wire::Mark::Failed);
    return;
  }
  VoiceBackend::PollOutcome heard = options_.voice->poll();
  std::visit(base::Overloaded{
                 [](VoiceBackend::Nothing) {},
                 [this](VoiceBackend::Heard& utterance) {
                   speak_next_ = true;
                   // The first spoken request ends the first run, and with
                   // it the microphone check of its screen.
                   if (finish_first_run()) options_.voice->stop_microphone_check();
                   // Spoken text goes to the terminal on screen, as typed text does.
                   const Answer taken =
                       handle_understood(utterance.text, std::move(utterance.understood));
                   if (!taken) {
                     say(Kind::Ack, "Ещё занят предыдущим.", wire::Mark::Offline);
                   }
                 },
                 [this](VoiceBackend::Stopped) {
                   stop();
                   say(Kind::Ack, "Остановился.", wire::Mark::None);
                 },
                 [this](VoiceBackend::Failed& failure) {
                   say(Kind::Ack, failure.text, wire::Mark::Failed);
                 },
             },
             heard);
}

void LegacyNode::poll_chunks() {
  auto& chunks = host_.chunks();
  if (!chunks) return;
  while (std::optional<SceneEvent> chunk = chunks->try_recv()) {
    // Text of a job that was cancelled or has finished is dropped.
    if (find_pending(chunk->key) == pending_.end()) continue;
    outbox_.push_back(wire::Event{wire::Event::Stream{.text = std::move(chunk->text)}});
  }
}

void LegacyNode::poll_results() {
  auto& results = host_.results();
  if (!results) return;
  while (std::optional<JobResult> result = results->try_recv()) {
    apply_job_result(*std::move(result));
  }
}

void LegacyNode::poll_announcements() {
  auto& announcements = host_.announcements();
  if (!announcements) return;
  while (std::optional<Announcement> announcement = announcements->try_recv()) {
    switch (announcement->kind) {
      case Announcement::Kind::Notice:
        // A notice of a service thread (a due task, an alarm, a workflow
        // waking up, the phone): the line where the user is at rest, else
        // said over the screen that stands; then the day read again, which
        // lists a due task in the palette's "now".
        if (at_rest()) {
          say(Kind::Ack, announcement->text, wire::Mark::None);
          rest_shown_at_ = presented_;
        } else {
          (void)options_.voice->speak(announcement->text);
        }
        (void)read_day();
        break;
      case Announcement::Kind::Report:
        if (input_shown_) {
          (void)options_.voice->speak(announcement->text);
        } else {
          say(Kind::Ack, announcement->text, wire::Mark::None);
        }
        break;
      case Announcement::Kind::Spoken:
        // Said over the screen that stands (a closed social job's line,
        // whose result shows its own screen); a line that cannot be said
        // leaves that screen as it is.
        (void)options_.voice->speak(announcement->text);
        break;
    }
  }
}

void LegacyNode::poll_local_replies() {
  if (!local_replies_) return;
  while (std::optional<LocalReply> reply = local_replies_->try_recv()) {
    apply_local_reply(*std::move(reply));
  }
}

void LegacyNode::poll_activations() {
  // A later copy asking this owner to come forward is dropped unanswered:
  // its listener answers "RETRY" and that copy does not start.
  auto& activations = host_.activation_requests();
  if (!activations) return;
  while (activations->try_recv()) {
  }
}

void LegacyNode::poll_progress() {
  const auto place_working = [](const std::unique_ptr<Place>& place) { return place->working(); };
  WorkingState now{
      .active = !pending_.empty() || std::ranges::any_of(places_, place_working) ||
                options_.voice->active(),
      .stage = {},
  };
  if (!pending_.empty()) now.stage = std::string(stage_caption(pending_.front().job.kind));
  if (now == last_working_) return;
  outbox_.push_back(wire::Event{wire::Event::Working{
      .active = now.active, .turn = turn_, .said = said_, .stage = now.stage}});
  last_working_ = std::move(now);
}

}  // namespace kova::node_host
