// The games actions: each reads the coach's status or queues one command,
// and shows the observer screen again.
#include <string>
#include <utility>
#include <variant>

#include "kova/node_host/scene_host.h"
#include "kova/place_games/place.h"

namespace kova::place_games {
namespace {

using node_host::Answer;
using node_host::GamesCommand;

const node_host::PlaceModule kGamesModule{.name = kPlaceName,
                                          .make = node_host::make_place<GamesPlace>};

session::OfferAction games_offering(session::Offers& offers) {
  return [&offers](session::SessionAction a) { return offers.offer(std::move(a)); };
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kGamesModule;
}

session::GamesObserverStatus observer_status(const node_host::GamesStatus& status) {
  session::GamesObserverStatus out;
  out.watching_dota = status.dota2_enabled;
  out.watching_cs2 = status.cs2_enabled;
  if (status.game == node_host::GamesGame::Dota2) out.current_game = session::ObservedGame::Dota2;
  if (status.game == node_host::GamesGame::Cs2) out.current_game = session::ObservedGame::Cs2;
  out.intensity = status.intensity;
  out.state = static_cast<std::uint8_t>(status.state);
  out.last_outcome = static_cast<std::uint8_t>(status.detail);
  return out;
}

node_host::PlaceRoutes GamesPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::GameWatcher);
  routes.take_action<session::action::Games>();
  return routes;
}

Answer GamesPlace::open(const session::PaletteEntry&) {
  return games_screen_act(session::kGamesCheck, 0);
}

Answer GamesPlace::act(const session::SessionAction& action) {
  const auto* games = std::get_if<session::action::Games>(&action);
  if (games == nullptr) return std::unexpected(wire::Refusal::Stale);
  return games_screen_act(games->sub_action, games->argument);
}

node_host::GamesRuntime* GamesPlace::runtime() noexcept {
  return node_.scene_host().games();
}

void GamesPlace::games_screen(std::optional<wire::Line> outcome) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.set_current_place(wire::Place::Talk);
  node_host::GamesRuntime* games = runtime();
  if (games == nullptr) {
    node_.present(wire::NodeView{.kind = wire::NodeView::Kind::Object,
                                 .line = {std::string(kGamesOffLine), wire::Mark::None}});
    return;
  }
  shown_ = shown_status();
  wire::NodeView view = session::games_observer_view(shown_, games_offering(offers));
  if (outcome) view.line = *std::move(outcome);
  node_.present(std::move(view));
  shown_at_ = node_.presented();
}

session::GamesObserverStatus GamesPlace::shown_status() {
  node_host::GamesRuntime* games = runtime();
  session::GamesObserverStatus status = observer_status(games->status());
  if (!asked_) return status;
  bool& watching = asked_->dota ? status.watching_dota : status.watching_cs2;
  if (watching == asked_->on) {
    asked_.reset();
    return status;
  }
  watching = asked_->on;
  if (asked_->on && status.state == 0) status.state = 1;  // "запускается"
  return status;
}

std::optional<std::chrono::steady_clock::time_point> GamesPlace::next_poll_due() const {
  const bool on_display = shown_at_ && *shown_at_ == node_.presented();
  if (on_display && (asked_ || shown_.state == 1))
    return std::chrono::steady_clock::time_point::min();
  return std::nullopt;
}

void GamesPlace::poll() {
  if (!shown_at_ || *shown_at_ != node_.presented() || runtime() == nullptr) return;
  if (shown_status() != shown_) games_screen(std::nullopt);
}

Answer GamesPlace::games_screen_act(std::uint8_t sub_action, std::uint8_t argument) {
  node_host::GamesRuntime* games = runtime();
  switch (sub_action) {
    case session::kGamesDota:
    case session::kGamesCs2: {
      const GamesCommand command{sub_action == session::kGamesDota
                                     ? GamesCommand::Tag::SetDota2Enabled
                                     : GamesCommand::Tag::SetCs2Enabled,
                                 static_cast<std::uint8_t>(argument != 0 ? 1 : 0)};
      std::optional<wire::Line> outcome;
      if (games == nullptr || !games->send(command)) {
        outcome = wire::Line{std::string(kGamesNotStartedLine), wire::Mark::Failed};
      } else {
        asked_ = Asked{.dota = sub_action == session::kGamesDota, .on = argument != 0};
      }
      games_screen(std::move(outcome));
      return {};
    }
    case session::kGamesCheck:
      games_screen(std::nullopt);
      return {};
    case session::kGamesIntensityScreen: {
      if (games == nullptr) return std::unexpected(wire::Refusal::Stale);
      session::Offers& offers = node_.screen_offers();
      offers.clear();
      node_.set_current_place(wire::Place::Talk);
      node_.present(
          session::games_intensity_view(games->status().intensity, games_offering(offers)));
      return {};
    }
    default:
      break;
  }
  if (sub_action < session::kGamesSetIntensity) return std::unexpected(wire::Refusal::Stale);
  std::optional<wire::Line> outcome;
  if (games == nullptr ||
      !games->send(GamesCommand{GamesCommand::Tag::SetCoachIntensity, argument})) {
    outcome = wire::Line{std::string(kGamesChoiceLostLine), wire::Mark::Failed};
  }
  games_screen(std::move(outcome));
  return {};
}

}  // namespace kova::place_games
