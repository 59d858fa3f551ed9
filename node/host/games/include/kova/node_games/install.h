// The games runtime's one entry for the composition root: registers how the
// scene host starts and stops the games coach (kova/node_host/games_slot.h).
//
//   if (!node_games::install()) stop_process("games coach not registered");
#pragma once

namespace kova::node_games {

// False when a starter was registered before.
[[nodiscard]] bool install() noexcept;

}  // namespace kova::node_games
