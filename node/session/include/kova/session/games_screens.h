// The games coach's two settings screens: the observer screen "Игровой
// наблюдатель" (its state, the two games and the intensity) and the
// intensity choice "Интенсивность". Pure views over the observer's status;
// their offers are games actions (sub-action, argument):
//
//   wire::NodeView view = games_observer_view(status, offer);
//   // Dota 2 start (0, 1) or stop (0, 0), Counter-Strike 2 (1, 1) or (1, 0),
//   // check (2, 0), the intensity screen (4, 0), set intensity (5, level).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

enum class ObservedGame : std::uint8_t { Dota2, Cs2 };

// Why a game cannot be watched here.
enum class GameUnsupported : std::uint8_t { Platform, NoNativeClient };

struct GamesObserverStatus {
  bool watching_dota = false;
  bool watching_cs2 = false;
  std::optional<ObservedGame> current_game{};
  std::uint8_t intensity = 2;  // 0 "Тихо" to 3 "Подробно"
  // 0 off, 1 starting, 2 watching, 3 silent game, 4 failed.
  std::uint8_t state = 0;
  // 0 local channel not opened, 1 Steam with the game not found, 2 the file
  // not written into the game, 3 stop incomplete, 4 choice not saved, 5 or
  // more nothing special.
  std::uint8_t last_outcome = 5;
  std::optional<GameUnsupported> dota_unsupported{};
  std::optional<GameUnsupported> cs2_unsupported{};
  friend bool operator==(const GamesObserverStatus&, const GamesObserverStatus&) = default;
};

// The sub-actions of the games actions.
inline constexpr std::uint8_t kGamesDota = 0;
inline constexpr std::uint8_t kGamesCs2 = 1;
inline constexpr std::uint8_t kGamesCheck = 2;
inline constexpr std::uint8_t kGamesIntensityScreen = 4;
inline constexpr std::uint8_t kGamesSetIntensity = 5;

// "Тихо", "Только важное", "Баланс", "Подробно"; a larger level names the last.
[[nodiscard]] std::string_view coach_intensity_name(std::uint8_t level) noexcept;

[[nodiscard]] wire::NodeView games_observer_view(const GamesObserverStatus& status,
                                                 const OfferAction& offer);
[[nodiscard]] wire::NodeView games_intensity_view(std::uint8_t intensity, const OfferAction& offer);

}  // namespace kova::session
