// Game state payloads of Dota 2 and Counter-Strike 2 and the normalised state
// they become.
//
//   auto state = dota::parse_payload(GsiGame::Dota2, token, body, 65536);
//   if (!state) return state.error();                 // one GsiRefusal
//   std::uint64_t digest = state->content_digest();   // skips unchanged content
//
// A record holds no text: the names and identifiers that tell one match, map
// or player from another are folded into 64-bit identity keys while parsing,
// so a record is a fixed-size plain value, copied freely.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "kova/games/games.h"

namespace kova::games {

class GsiSessionToken;

// The game the integration serves; one at a time.
enum class GsiGame : std::uint8_t { Dota2, Cs2 };

// Steam's application id of the game: 570 or 730.
[[nodiscard]] std::uint32_t steam_app_id(GsiGame game) noexcept;

// The ordinals of these enumerations enter the content digest and the game
// events' details.
enum class DotaPhase : std::uint8_t {
  Waiting,
  HeroSelection,
  StrategyTime,
  PreGame,
  InProgress,
  PostGame,
  Unknown,
};
enum class DayCycle : std::uint8_t { Day, Night };
enum class Cs2Phase : std::uint8_t {
  Warmup,
  Freezetime,
  Live,
  Over,
  Intermission,
  Gameover,
  Unknown,
};
enum class Cs2Mode : std::uint8_t { Competitive, Casual, Wingman, Deathmatch, Custom, Other };
enum class BombState : std::uint8_t { Carried, Dropped, Planted, Defused, Exploded, Other };
enum class Cs2Team : std::uint8_t { Ct, T };

// "map"/"game_state" read exactly as the game writes it.
[[nodiscard]] DotaPhase dota_phase_from_game_state(std::string_view game_state) noexcept;

// The fields in the order the content digest takes them.
struct DotaGameState {
  std::uint32_t match_epoch = 0;  // set by the ingest
  DotaPhase phase = DotaPhase::Waiting;
  std::optional<std::int32_t> clock_time;
  std::optional<DayCycle> daytime;
  std::optional<std::uint16_t> radiant_score;
  std::optional<std::uint16_t> dire_score;
  std::optional<std::uint8_t> level;
  std::optional<bool> alive;
  std::optional<std::uint16_t> respawn_seconds;
  std::optional<std::uint32_t> health;
  std::optional<std::uint32_t> max_health;
  std::optional<std::uint32_t> mana;
  std::optional<std::uint32_t> max_mana;
  std::optional<std::uint16_t> kills;
  std::optional<std::uint16_t> deaths;
  std::optional<std::uint16_t> assists;
  std::optional<std::uint32_t> gold;
  std::optional<std::uint32_t> gpm;
  std::optional<std::uint32_t> xpm;
  // Not in the digest.
  std::uint64_t timestamp = 0;
  std::uint64_t match_key = 0;
  std::uint64_t map_key = 0;
  std::uint64_t player_key = 0;
  friend bool operator==(const DotaGameState&, const DotaGameState&) = default;
};

struct Cs2GameState {
  std::uint32_t match_epoch = 0;  // set by the ingest
  std::uint32_t map_epoch = 0;    // set by the ingest
  Cs2Mode mode = Cs2Mode::Other;
  Cs2Phase map_phase = Cs2Phase::Unknown;
  std::optional<Cs2Phase> round_phase;
  std::optional<std::uint16_t> round;
  std::optional<Cs2Team> team;
  std::optional<std::uint16_t> health;
  std::optional<std::uint16_t> armor;
  std::optional<std::uint32_t> money;
  std::optional<std::uint16_t> round_kills;
  std::optional<std::uint16_t> kills;
  std::optional<std::uint16_t> deaths;
  std::optional<std::uint16_t> assists;
  std::optional<BombState> bomb;
  std::optional<Cs2Team> win_team;
  std::optional<std::uint16_t> ct_score;
  std::optional<std::uint16_t> t_score;
  // Not in the digest.
  std::uint64_t timestamp = 0;
  std::uint64_t match_key = 0;
  std::uint64_t map_key = 0;
  std::uint64_t player_key = 0;
  friend bool operator==(const Cs2GameState&, const Cs2GameState&) = default;
};

// One normalised payload of either game.
struct NormalizedGameState {
  std::variant<DotaGameState, Cs2GameState> v;

  [[nodiscard]] GsiGame game() const noexcept { return static_cast<GsiGame>(v.index()); }
  [[nodiscard]] const DotaGameState* dota() const noexcept { return std::get_if<0>(&v); }
  [[nodiscard]] const Cs2GameState* cs2() const noexcept { return std::get_if<1>(&v); }
  [[nodiscard]] std::uint64_t timestamp() const noexcept;
  [[nodiscard]] std::uint64_t match_key() const noexcept;
  [[nodiscard]] std::uint64_t map_key() const noexcept;
  [[nodiscard]] std::uint64_t player_key() const noexcept;

  // 64-bit FNV-1a over the digested fields (not the timestamp and the keys):
  // equal for payloads whose content did not change.
  [[nodiscard]] std::uint64_t content_digest() const noexcept;

  friend bool operator==(const NormalizedGameState&, const NormalizedGameState&) = default;
};

namespace dota {

// Turns one POST body into a record (both epochs 0) or the refusal of the
// first check that fails: the length against `max_bytes`, the JSON text,
// "auth"/"token" against `token`, "provider" (application id, version,
// timestamp), then the game's fields and their bounds. Serves both games;
// reads no clock and keeps nothing.
[[nodiscard]] std::expected<NormalizedGameState, GsiRefusal> parse_payload(
    GsiGame game, const GsiSessionToken& token, std::string_view body, std::uint64_t max_bytes);

}  // namespace dota

// 64-bit FNV-1a, the games domain's one hash.
struct Fnv1a {
  std::uint64_t value = 14695981039346656037ULL;
  void byte(std::uint8_t b) noexcept {
    value ^= b;
    value *= 1099511628211ULL;
  }
  void bytes(std::string_view text) noexcept {
    for (const char c : text) byte(static_cast<std::uint8_t>(c));
  }
  void u32_le(std::uint32_t n) noexcept {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(n >> (8 * i)));
  }
};

}  // namespace kova::games
