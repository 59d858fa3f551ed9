// The games coach as a place of the node: the observer screen ("Игровой
// наблюдатель") over the status of the scene host's games runtime, the
// switches of the two games and the intensity chooser. The node never waits
// for the coach: the status is a short copy and every command is queued
// without waiting, its effect seen on the next look at the screen.
//
//   register_place(place_games::module());   // once, by the composition root
#pragma once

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

 private:
  [[nodiscard]] node_host::GamesRuntime* runtime() noexcept;

  node_host::PlaceContext& node_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_games
