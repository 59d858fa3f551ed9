// The games coach as a place of the node: the observer screen ("Игровой
// наблюдатель") over the status of the scene host's games runtime, the
// switches of the two games and the intensity chooser. The node never waits
// for the coach: the status is a short copy and every command is queued
// without waiting, its effect seen on the next look at the screen.
//
//   register_place(place_games::module());   // once, by the composition root
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kova/node_games/games_runtime.h"
#include "kova/node_host/place.h"
#include "kova/session/games_screens.h"

namespace kova::place_games {

inline constexpr std::string_view kPlaceName = "games";
inline constexpr std::string_view kGamesOffLine = "Наблюдение выключено.";
inline constexpr std::string_view kGamesNotStartedLine = "Наблюдение не поднялось.";
inline constexpr std::string_view kGamesChoiceLostLine = "Выбор не сохранился.";

// The observer screen's status from the runtime's.
[[nodiscard]] session::GamesObserverStatus observer_status(const node_host::GamesStatus& status);

class GamesPlace final : public node_host::Place {
 public:
  explicit GamesPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer act(const session::SessionAction& action) override;

  // Shows the observer screen, with `outcome` in place of its own line.
  void games_screen(std::optional<wire::Line> outcome);
  // The games actions: a game switched on or off, the screen, the
  // intensity chooser ("stale" without a coach) and an intensity chosen.
  node_host::Answer games_screen_act(std::uint8_t sub_action, std::uint8_t argument);
  // While the observer screen is on display, a change of the coach's state
  // shows it again; it is looked at while a choice is being taken up (the
  // node waits for arrivals alone otherwise).
  void poll() override;
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due() const override;

 private:
  [[nodiscard]] node_host::GamesRuntime* runtime() noexcept;
  // The coach's status as the screen shows it: a game switched on or off
  // that the coach has not taken up yet reads as asked.
  [[nodiscard]] session::GamesObserverStatus shown_status();

  node_host::PlaceContext& node_;
  // The game last switched, until the coach's status has it.
  struct Asked {
    bool dota = false;
    bool on = false;
  };
  std::optional<Asked> asked_;
  // The observer screen on display: the node's count of presented views at
  // its showing, and the status it showed.
  std::optional<std::uint64_t> shown_at_;
  session::GamesObserverStatus shown_{};
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_games
