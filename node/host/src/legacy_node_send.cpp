// Client requests.
#include <algorithm>
#include <utility>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/session/setup_step.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;
using Request = wire::Request;

// The answer for a worker that is absent.
Answer absent_worker() {
  return std::unexpected(wire::Refusal::Closed);
}

}  // namespace

Answer LegacyNode::send(wire::Request request) {
  if (Place* place = routed_place(request_places_, request.v.index())) {
    return place->request(request);
  }
  return std::visit(
      base::Overloaded{
          // The daemon answers these itself.
          [](const Request::Hello&) -> Answer { return {}; },
          [](const Request::Resume&) -> Answer { return {}; },
          [](const Request::Quit&) -> Answer { return {}; },
          [this](const Request::Say& say) -> Answer {
            return handle_understood(say.text, intake::understand(say.text, options_.clock()));
          },
          [this](const Request::Act& a) { return act(a); },
          [this](const Request::Fill& f) { return fill(f); },
          [this](const Request::Open& open) {
            new_turn({});
            return show_home(open.place);
          },
          // The file move's requests belong to its place.
          [this](const Request::FileMove&) { return not_here(); },
          [this](const Request::CheckExternal&) { return not_here(); },
          // The voice choice belongs to the settings place.
          [this](const Request::VoiceSettings&) { return not_here(); },
          [this](const Request::SetVoice&) { return not_here(); },
          // The devices' requests belong to their place; without it the
          // device membership worker is absent.
          [](const Request::Devices&) { return absent_worker(); },
          [](const Request::PairingCode&) { return absent_worker(); },
          [](const Request::SaveRecovery&) { return absent_worker(); },
          [](const Request::PairDevice&) { return absent_worker(); },
          [](const Request::RevokeDevice&) { return absent_worker(); },
          [this](const Request::Choose& choose) -> Answer {
            // Nothing changes on a refusal, so the turn starts only once the
            // item resolves.
            const auto entry = palette_.lookup(choose.item.value(), choose.version);
            if (!entry) return std::unexpected(wire::Refusal::Stale);
            new_turn({});
            return open_palette_entry(*entry);
          },
          [this](const Request::Back&) {
            session::SessionAction target =
                back_target_ ? *std::exchange(back_target_, std::nullopt) : session::action::Home{};
            return dispatch_session_action(std::move(target));
          },
          [this](const Request::Listen&) {
            new_turn({});
            return listen();
          },
          [this](const Request::Stop&) -> Answer {
            stop();
            return {};
          },
          [this](const Request::Repeat&) -> Answer {
            if (last_spoken_) {
              if (auto error = options_.voice->speak_asked(*last_spoken_)) {
                say(Kind::Ack, *error, wire::Mark::Failed);
              }
            }
            return {};
          },
      },
      request.v);
}

Answer LegacyNode::act(const wire::Request::Act& act) {
  if (act.version != offers_.generation()) return std::unexpected(wire::Refusal::Stale);
  if (pending_.size() >= kMaxPendingJobs) return std::unexpected(wire::Refusal::Busy);
  auto action = offers_.take(act.action.value());
  if (!action) return std::unexpected(wire::Refusal::Stale);
  // A refused action changes nothing: while its screen stands, it stays
  // offered (a "Связать" refused for a blank code works once it is typed).
  const std::uint64_t generation = offers_.generation();
  session::SessionAction kept = *action;
  Answer answer = dispatch_session_action(*std::move(action));
  if (!answer && offers_.generation() == generation) {
    offers_.restore(act.action.value(), std::move(kept));
  }
  return answer;
}

Answer LegacyNode::fill(const wire::Request::Fill& fill) {
  const std::string_view field = fill.field.value();
  std::vector<std::pair<FillRank, Place*>> open;
  for (const std::unique_ptr<Place>& place : places_) {
    if (const std::optional<FillRank> rank = place->open_form())
      open.emplace_back(*rank, place.get());
  }
  std::stable_sort(open.begin(), open.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [rank, place] : open) {
    if (rank > FillRank::RoutineEditor) break;
    if (std::optional<Answer> taken = place->fill_first(field, fill.value)) return *taken;
  }
  for (const std::unique_ptr<Place>& place : places_) {
    if (place->fill(field, fill.value)) return {};
  }
  for (const auto& [rank, place] : open) {
    if (rank <= FillRank::RoutineEditor) continue;
    // The first open draft alone: a field it does not have goes nowhere.
    if (place->fill_draft(field, fill.value)) return {};
    break;
  }
  return std::unexpected(wire::Refusal::Stale);
}

Answer LegacyNode::listen() {
  const std::optional<MicrophoneAccess> access = options_.microphone();
  if (access && *access != MicrophoneAccess::Granted) {
    const bool denied = *access == MicrophoneAccess::Denied;
    offers_.clear();
    wire::NodeView view{.kind = Kind::Answer,
                        .line = {.text = "Нужен доступ к микрофону, чтобы слышать вас.",
                                 .mark = wire::Mark::Access}};
    // The button runs the setup step of the permissions screen's row.
    view.actions.push_back(offers_.action(
        session::action::Setup{.step = denied ? session::SetupStep::OpenMicrophoneSettings
                                              : session::SetupStep::AskMicrophone},
        denied ? "Открыть настройки" : "Разрешить", wire::Role::Primary));
    present(std::move(view));
    return {};
  }
  // Granted, or the permission cannot be read: listen. The first run's
  // microphone check holds the audio and gives way to the user's listen.
  if (first_run_) options_.voice->stop_microphone_check();
  voice_error_.reset();
  speak_next_ = false;
  if (auto error = options_.voice->listen()) say(Kind::Ack, *error, wire::Mark::Failed);
  return {};
}

Answer LegacyNode::dispatch_session_action(session::SessionAction action) {
  // A place's own step goes to the place it names; a declared action to the
  // place that declared it.
  if (const auto* step = std::get_if<session::action::PlaceStep>(&action)) {
    Place* place = find_place(step->place());
    if (place == nullptr) return std::unexpected(wire::Refusal::Stale);
    return place->act(action);
  }
  if (Place* place = routed_place(action_places_, action.index())) return place->act(action);
  return std::visit(base::Overloaded{
                        [this](const session::action::Home& home) { return show_home(home.place); },
                        // The setup steps open the system's settings or ask
                        // for access through the native services.
                        [this](const session::action::MicrophoneSetup&) { return not_here(); },
                        // The calendar comes with its screen.
                        [this](const session::action::OpenCalendar&) { return not_here(); },
                        // The devices' steps belong to their place.
                        [](const session::action::Device&) { return absent_worker(); },
                        // The steps of the screens that are places of their own go to
                        // those places; the others come with their screens.
                        [this](const auto&) { return not_here(); },
                    },
                    action);
}

daemon::VoiceFrame LegacyNode::voice_frame() {
  return options_.voice->frame();
}

std::string LegacyNode::heard_text() {
  return options_.voice->heard_text();
}

}  // namespace kova::node_host
