// Game events between two consecutive states, and the rule coach that picks
// at most one short spoken cue per payload.
//
//   EventDetector detector;
//   RuleCoach coach(2);   // critical and essential cues
//   auto events = detector.observe(previous, current, now_ms);
//   CoachDecision decision = coach.decide(events, CoachMode::Coaching, now_ms);
//   if (decision.cue) speak(cue_line(decision.cue->kind));
//
// Both are deterministic state machines over bounded lists; they read no
// clock and do no input or output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kova/games/state.h"

namespace kova::games {

// The ordinals are counted and written to telemetry.
enum class GameEventKind : std::uint8_t {
  HeroDied,
  HeroRespawned,
  RespawnCountdown,
  LowHealth,
  LevelUp,
  UltimateLevel,
  DayBegan,
  NightBegan,
  KillScored,
  DotaPhaseChanged,
  Cs2PhaseChanged,
  FreezetimeBegan,
  BombPlanted,
  BombDefused,
  BombExploded,
  PlayerDied,
  RoundKill,
  RoundChanged,
  FeedStale,
  FeedResumed,
  MatchStarted,
};
inline constexpr std::size_t kGameEventKindCount = 21;

// RespawnIn: 0 ten seconds, 1 five seconds. UltimateAt: 0, 1, 2 for hero
// level 6, 12, 18. NewDotaPhase / NewCs2Phase: the phase's ordinal.
enum class EventDetailKind : std::uint8_t {
  NoDetail,
  RespawnIn,
  UltimateAt,
  NewDotaPhase,
  NewCs2Phase
};

struct GameEventDetail {
  EventDetailKind kind = EventDetailKind::NoDetail;
  std::uint8_t value = 0;
  friend bool operator==(const GameEventDetail&, const GameEventDetail&) = default;
};

struct GameEvent {
  std::uint64_t at_ms = 0;
  GameEventKind kind = GameEventKind::HeroDied;
  GameEventDetail detail{};
  friend bool operator==(const GameEvent&, const GameEvent&) = default;
};

// Names what happened between two records and drops repeats within each
// kind's window (at most 8 events per call; a memory of at most 64 keys).
class EventDetector {
 public:
  // The events between `previous` and `current`, stamped `now`, after the
  // repeat filter; none without a previous record or across games.
  [[nodiscard]] std::vector<GameEvent> observe(const std::optional<NormalizedGameState>& previous,
                                               const NormalizedGameState& current,
                                               std::uint64_t now);
  // The events that pass, in input order; records their keys.
  [[nodiscard]] std::vector<GameEvent> filter_repeats(const std::vector<GameEvent>& events,
                                                      std::uint64_t now);
  void clear() noexcept { memory_.clear(); }
  [[nodiscard]] std::size_t memory_size() const noexcept { return memory_.size(); }

 private:
  struct Entry {
    GameEventKind kind;
    std::uint8_t detail_key;
    std::uint64_t last_ms;
  };
  std::vector<Entry> memory_;
};

enum class GameCueKind : std::uint8_t {
  CriticalHealth,
  RespawnSoon,
  UltimateReady,
  UltimateUpgraded,
  TimeOfDay,
  DotaMatchPhase,
  HeroDown,
  KillConfirmed,
  NewLevel,
  BombTimer,
  BombOver,
  BuyTime,
  NewRound,
  Cs2MatchPhase,
  OperativeDown,
  EnemyDown,
};
inline constexpr std::size_t kGameCueKindCount = 16;

// The line the cue sink speaks for the cue, and the cue's cool-down.
[[nodiscard]] std::string_view cue_line(GameCueKind kind) noexcept;
[[nodiscard]] std::uint64_t cue_cooldown_ms(GameCueKind kind) noexcept;

enum class CoachMode : std::uint8_t { Coaching = 1, CatchUp = 2 };

enum class SuppressionReason : std::uint8_t {
  Silent,
  Intensity,
  CoolingDown,
  AlreadyActive,
  EventTooOld,
  NotLive,
  Outranked,
};
inline constexpr std::size_t kSuppressionReasonCount = 7;

struct SuppressedCue {
  std::uint64_t at_ms = 0;
  GameCueKind cue = GameCueKind::CriticalHealth;
  SuppressionReason reason = SuppressionReason::Silent;
  std::uint8_t priority = 0;
  friend bool operator==(const SuppressedCue&, const SuppressedCue&) = default;
};

struct ChosenCue {
  std::uint64_t issued_at_ms = 0;
  std::uint64_t hold_until_ms = 0;
  GameCueKind kind = GameCueKind::CriticalHealth;
  std::uint8_t priority = 0;
  friend bool operator==(const ChosenCue&, const ChosenCue&) = default;
};

struct CoachDecision {
  std::vector<SuppressedCue> suppressed;  // at most 12
  std::optional<ChosenCue> cue;
  friend bool operator==(const CoachDecision&, const CoachDecision&) = default;
};

// Chooses at most one cue per payload within the intensity (0 nothing, 1
// critical, 2 and essential, 3 or more and optional), its cool-downs and
// the hold of the last cue; explains every cue it drops.
class RuleCoach {
 public:
  explicit RuleCoach(std::uint8_t intensity) : intensity_(intensity) {}

  [[nodiscard]] CoachDecision decide(const std::vector<GameEvent>& events, CoachMode mode,
                                     std::uint64_t now);
  // Forgets cool-downs and the last cue (the ingest's baseline resets).
  void reset() noexcept {
    cooldowns_.clear();
    last_cue_.reset();
  }
  [[nodiscard]] std::uint8_t intensity() const noexcept { return intensity_; }
  // The next decision is made at `intensity`; cool-downs and the last cue stay.
  void set_intensity(std::uint8_t intensity) noexcept { intensity_ = intensity; }
  [[nodiscard]] const std::optional<ChosenCue>& last_cue() const noexcept { return last_cue_; }

 private:
  struct Cooldown {
    GameCueKind cue;
    std::uint64_t last_ms;
  };
  std::vector<Cooldown> cooldowns_;
  std::optional<ChosenCue> last_cue_;
  std::uint8_t intensity_;
};

}  // namespace kova::games
