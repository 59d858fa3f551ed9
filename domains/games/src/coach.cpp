// Event detection between consecutive states and the rule coach.
#include "kova/games/coach.h"

#include <algorithm>
#include <limits>

namespace kova::games {

namespace {

// Turns two consecutive game states into events, then chooses at most one cue from them.
// EventDetector compares the states field by field and drops events repeated too soon, using
// memory_. RuleCoach maps the remaining events to cues, filters them by mode, age, intensity and
// cooldown, and picks the best by priority, recording the others with a reason. memory_,
// cooldowns_ and last_cue_ carry over between calls, so calls should follow time order. Ages are
// clamped at zero, so a clock that steps back looks like no time passing.
constexpr std::uint64_t since(std::uint64_t now, std::uint64_t then) noexcept {
  return now > then ? now - then : 0;
}

std::uint64_t repeat_window_ms(GameEventKind kind) noexcept {
  // Indexed by the enum's value, so the entries must follow the order of GameEventKind. A kind
  // added without an entry would get a window of 0 and never be held back as a repeat.
  static constexpr std::array<std::uint64_t, kGameEventKindCount> kWindows = {
      3000, 3000, 2000, 15000, 1000, 60000, 20000, 20000, 1500,  1000, 1000,
      5000, 5000, 5000, 5000,  3000, 1500,  1000,  10000, 10000, 10000};
  return kWindows[static_cast<std::size_t>(kind)];
}

// Packs kind and value into one byte, with a separate range for each detail kind, so that events
// of one kind with different details are remembered apart. The two respawn countdowns become 16
// and 17, for example. Values have to stay below 16 to keep the ranges from overlapping.
std::uint8_t detail_key(GameEventDetail detail) noexcept {
  switch (detail.kind) {
    case EventDetailKind::NoDetail:
      return 0;
    case EventDetailKind::RespawnIn:
      return static_cast<std::uint8_t>(16 + (detail.value & 1));
    case EventDetailKind::UltimateAt:
      return static_cast<std::uint8_t>(32 + detail.value);
    case EventDetailKind::NewDotaPhase:
      return static_cast<std::uint8_t>(48 + detail.value);
    case EventDetailKind::NewCs2Phase:
      return static_cast<std::uint8_t>(64 + detail.value);
  }
  return 0;
}

// Compares the previous state p with the current state c. Except for the phase, a field counts
// only when the states hold enough to show a change; a value that has just appeared raises no
// event.
void detect_dota(const DotaGameState& p, const DotaGameState& c, std::uint64_t now,
                 std::vector<GameEvent>& out) {
  const auto add = [&](GameEventKind kind, GameEventDetail detail = {}) {
    out.push_back(GameEvent{now, kind, detail});
  };
  if (c.phase != p.phase) {
    add(GameEventKind::DotaPhaseChanged,
        {EventDetailKind::NewDotaPhase, static_cast<std::uint8_t>(c.phase)});
  }
  // Comes after the phase event, so leaving InProgress is still reported while the other
  // comparisons are skipped.
  if (c.phase != DotaPhase::InProgress) return;
  if (p.alive && c.alive) {
    if (*p.alive && !*c.alive) add(GameEventKind::HeroDied);
    if (!*p.alive && *c.alive) add(GameEventKind::HeroRespawned);
  }
  // An empty alive is not equal to false, so a countdown needs a hero known to be dead.
  if (c.alive == false && p.respawn_seconds && c.respawn_seconds) {
    const std::uint16_t before = *p.respawn_seconds;
    const std::uint16_t after = *c.respawn_seconds;
    // Fires on crossing the mark, not on each state below it. A step from 12 to 4 seconds crosses
    // both marks and adds both events; 10 to 9 adds none. Zero is excluded because nothing is left
    // to count down.
    if (before >= 11 && after >= 1 && after <= 10) {
      add(GameEventKind::RespawnCountdown, {EventDetailKind::RespawnIn, 0});
    }
    if (before >= 6 && after >= 1 && after <= 5) {
      add(GameEventKind::RespawnCountdown, {EventDetailKind::RespawnIn, 1});
    }
  }
  // Here an unknown alive passes, unlike in the countdown above. The checks on the maximum keep
  // percent from dividing by zero.
  if (c.alive != false && p.health && p.max_health && c.health && c.max_health &&
      *p.max_health > 0 && *c.max_health > 0) {
    const auto percent = [](std::uint32_t health, std::uint32_t max) {
      // Widened to 64 bits before multiplying, so large values cannot overflow. Health above the
      // maximum is capped at 100, and the division rounds down: 259 of 1000 is 25.
      return static_cast<std::uint64_t>(std::min(health, max)) * 100 / max;
    };
    const std::uint64_t before = percent(*p.health, *p.max_health);
    const std::uint64_t after = percent(*c.health, *c.max_health);
    // Reports only the drop across the mark: 30 to 20 percent fires, 20 to 15 does not.
    if (before > 25 && after >= 1 && after <= 25) add(GameEventKind::LowHealth);
  }
  if (p.level && c.level && *c.level > *p.level) {
    add(GameEventKind::LevelUp);
    static constexpr std::array<std::uint8_t, 3> kUltimateLevels = {6, 12, 18};
    for (std::uint8_t i = 0; i < kUltimateLevels.size(); ++i) {
      // A jump over several marks reports each of them: level 5 to 12 gives one LevelUp and two
      // UltimateLevel events, with details 0 and 1.
      if (*p.level < kUltimateLevels[i] && *c.level >= kUltimateLevels[i]) {
        add(GameEventKind::UltimateLevel, {EventDetailKind::UltimateAt, i});
      }
    }
  }
  if (p.daytime && c.daytime) {
    if (*p.daytime == DayCycle::Night && *c.daytime == DayCycle::Day) add(GameEventKind::DayBegan);
    if (*p.daytime == DayCycle::Day && *c.daytime == DayCycle::Night) {
      add(GameEventKind::NightBegan);
    }
  }
  // One event however many kills were added between the two states.
  if (p.kills && c.kills && *c.kills > *p.kills) add(GameEventKind::KillScored);
}

void detect_cs2(const Cs2GameState& p, const Cs2GameState& c, std::uint64_t now,
                std::vector<GameEvent>& out) {
  const auto add = [&](GameEventKind kind, GameEventDetail detail = {}) {
    out.push_back(GameEvent{now, kind, detail});
  };
  const auto round_phase = [](const Cs2GameState& s) {
    // Falls back to the map phase when the state has no round phase.
    return s.round_phase.value_or(s.map_phase);
  };
  if (c.map_phase != p.map_phase) {
    add(GameEventKind::Cs2PhaseChanged,
        {EventDetailKind::NewCs2Phase, static_cast<std::uint8_t>(c.map_phase)});
  }
  if (round_phase(p) != Cs2Phase::Freezetime && round_phase(c) == Cs2Phase::Freezetime) {
    add(GameEventKind::FreezetimeBegan);
  }
  // Either phase being live is enough, since the round can have its own phase beside the map's.
  if (c.map_phase == Cs2Phase::Live || round_phase(c) == Cs2Phase::Live) {
    // Compares the optionals themselves, so a bomb first seen as planted counts as a change even
    // when the previous state had no bomb value.
    if (c.bomb && c.bomb != p.bomb) {
      if (*c.bomb == BombState::Planted) add(GameEventKind::BombPlanted);
      if (*c.bomb == BombState::Defused) add(GameEventKind::BombDefused);
      if (*c.bomb == BombState::Exploded) add(GameEventKind::BombExploded);
    }
    if (p.health && c.health && *p.health != 0 && *c.health == 0) add(GameEventKind::PlayerDied);
    if (p.round_kills && c.round_kills && *c.round_kills > *p.round_kills) {
      add(GameEventKind::RoundKill);
    }
  }
  // Any difference counts, including a lower number, and it does not need a live phase.
  if (p.round && c.round && *p.round != *c.round) add(GameEventKind::RoundChanged);
}

// The order carries meaning: admits() compares these values with the intensity.
enum class RuleClass : std::uint8_t { Critical, Essential, Optional, Silent };

struct Rule {
  GameCueKind cue;
  std::uint8_t priority;
  RuleClass rule_class;
};

// An empty result means that the event has no cue at all; decide() then skips it without recording
// a suppression.
std::optional<Rule> rule_for(const GameEvent& event) noexcept {
  using K = GameEventKind;
  using C = GameCueKind;
  switch (event.kind) {
    case K::LowHealth:
      return Rule{C::CriticalHealth, 0, RuleClass::Critical};
    case K::BombPlanted:
      return Rule{C::BombTimer, 0, RuleClass::Critical};
    case K::RespawnCountdown:
      return Rule{C::RespawnSoon, 1, RuleClass::Essential};
    case K::FreezetimeBegan:
      return Rule{C::BuyTime, 1, RuleClass::Essential};
    case K::UltimateLevel:
      if (event.detail.kind != EventDetailKind::UltimateAt) return std::nullopt;
      // The value is the index into kUltimateLevels: 0 is level 6, the first unlock, while 1 and 2
      // are levels 12 and 18.
      if (event.detail.value == 0) return Rule{C::UltimateReady, 2, RuleClass::Essential};
      if (event.detail.value <= 2) return Rule{C::UltimateUpgraded, 2, RuleClass::Essential};
      return std::nullopt;
    case K::BombDefused:
    case K::BombExploded:
      return Rule{C::BombOver, 2, RuleClass::Essential};
    case K::DayBegan:
    case K::NightBegan:
      return Rule{C::TimeOfDay, 3, RuleClass::Optional};
    case K::DotaPhaseChanged:
      return Rule{C::DotaMatchPhase, 3, RuleClass::Optional};
    case K::Cs2PhaseChanged:
      return Rule{C::Cs2MatchPhase, 3, RuleClass::Optional};
    case K::RoundChanged:
      return Rule{C::NewRound, 3, RuleClass::Optional};
    case K::HeroDied:
      return Rule{C::HeroDown, 3, RuleClass::Silent};
    case K::KillScored:
      return Rule{C::KillConfirmed, 3, RuleClass::Silent};
    case K::LevelUp:
      return Rule{C::NewLevel, 3, RuleClass::Silent};
    case K::PlayerDied:
      return Rule{C::OperativeDown, 3, RuleClass::Silent};
    case K::RoundKill:
      return Rule{C::EnemyDown, 3, RuleClass::Silent};
    default:
      return std::nullopt;
  }
}

// Intensity 0 admits nothing, 1 Critical, 2 also Essential, and 3 or more also Optional. Silent is
// refused at every level.
bool admits(std::uint8_t intensity, RuleClass rule_class) noexcept {
  const std::uint8_t level = std::min<std::uint8_t>(intensity, 3);
  return rule_class != RuleClass::Silent && static_cast<std::uint8_t>(rule_class) < level;
}

std::uint64_t hold_ms(std::uint8_t priority) noexcept {
  return priority == 0 ? 4000 : priority == 1 ? 6000 : 8000;
}

constexpr std::size_t kMaxEventsPerCall = 8;
constexpr std::size_t kMemoryEntries = 64;
constexpr std::size_t kMaxSuppressed = 12;
constexpr std::size_t kCooldownEntries = 32;

}  // namespace

std::string_view cue_line(GameCueKind kind) noexcept {
  // Indexed by the enum's value: the order must match GameCueKind, and a kind without an entry
  // would yield an empty line.
  static constexpr std::array<std::string_view, kGameCueKindCount> kLines = {
      "Критическое здоровье.",
      "Скоро возрождение.",
      "Ультимейт доступен.",
      "Ультимейт усилен.",
      "Смена времени суток.",
      "Новая фаза матча.",
      "Герой погиб.",
      "Убийство подтверждено.",
      "Новый уровень.",
      "Бомба установлена. Таймер пошёл.",
      "Ситуация с бомбой завершена.",
      "Время покупки.",
      "Новый раунд.",
      "Новая фаза матча.",
      "Оперативник погиб.",
      "Противник устранён.",
  };
  return kLines[static_cast<std::size_t>(kind)];
}

std::uint64_t cue_cooldown_ms(GameCueKind kind) noexcept {
  static constexpr std::array<std::uint64_t, kGameCueKindCount> kCooldowns = {
      20000, 4000,  60000, 60000, 30000, 10000, 5000, 5000,
      5000,  15000, 10000, 12000, 10000, 10000, 5000, 5000};
  return kCooldowns[static_cast<std::size_t>(kind)];
}

// The first state has nothing to be compared with and gives no events. Nor does a switch from one
// game to the other, since both branches need the same game on each side.
std::vector<GameEvent> EventDetector::observe(const std::optional<NormalizedGameState>& previous,
                                              const NormalizedGameState& current,
                                              std::uint64_t now) {
  if (!previous) return {};
  std::vector<GameEvent> found;
  if (const DotaGameState* p = previous->dota(); p != nullptr && current.dota() != nullptr) {
    detect_dota(*p, *current.dota(), now, found);
  } else if (const Cs2GameState* q = previous->cs2(); q != nullptr && current.cs2() != nullptr) {
    detect_cs2(*q, *current.cs2(), now, found);
  }
  if (found.empty()) return found;
  return filter_repeats(found, now);
}

std::vector<GameEvent> EventDetector::filter_repeats(const std::vector<GameEvent>& events,
                                                     std::uint64_t now) {
  std::vector<GameEvent> passed;
  for (const GameEvent& event : events) {
    // Events past the limit are not entered in memory_, so they start no repeat window.
    if (passed.size() >= kMaxEventsPerCall) break;
    const std::uint8_t key = detail_key(event.detail);
    const auto known = std::find_if(memory_.begin(), memory_.end(), [&](const Entry& entry) {
      return entry.kind == event.kind && entry.detail_key == key;
    });
    if (known != memory_.end()) {
      // A dropped repeat does not move last_ms, so the window runs from the last event that
      // passed. With 3000 ms, events at 0, 2000 and 3000 pass, drop and pass.
      if (since(now, known->last_ms) < repeat_window_ms(event.kind)) continue;
      known->last_ms = now;
      passed.push_back(event);
      continue;
    }
    // Makes room by overwriting the oldest entry with the last one and popping the end. This
    // reorders memory_, which is fine because lookups go by kind and key.
    if (memory_.size() >= kMemoryEntries) {
      const auto oldest =
          std::min_element(memory_.begin(), memory_.end(),
                           [](const Entry& a, const Entry& b) { return a.last_ms < b.last_ms; });
      *oldest = memory_.back();
      memory_.pop_back();
    }
    memory_.push_back(Entry{event.kind, key, now});
    passed.push_back(event);
  }
  return passed;
}

// Each event with a rule either becomes a candidate or is recorded with the first reason that
// applies, so the order of the checks decides which reason is reported. A call returns at most one
// cue.
CoachDecision RuleCoach::decide(const std::vector<GameEvent>& events, CoachMode mode,
                                std::uint64_t now) {
  struct Candidate {
    GameCueKind cue;
    std::uint8_t priority;
    std::uint64_t event_at;
  };
  CoachDecision decision;
  std::vector<Candidate> candidates;
  const auto suppress = [&](GameCueKind cue, SuppressionReason reason, std::uint8_t priority) {
    decision.suppressed.push_back(SuppressedCue{now, cue, reason, priority});
  };
  for (const GameEvent& event : events) {
    const std::optional<Rule> rule = rule_for(event);
    if (!rule) continue;
    // Ends the whole scan, not just the recording, so later events cannot become candidates
    // either. EventDetector passes on at most 8 events, fewer than this limit.
    if (decision.suppressed.size() >= kMaxSuppressed) break;
    // In CatchUp nothing can be cued, yet a silent rule keeps Silent as its reason.
    if (rule->rule_class == RuleClass::Silent || mode == CoachMode::CatchUp) {
      suppress(rule->cue,
               rule->rule_class == RuleClass::Silent ? SuppressionReason::Silent
                                                     : SuppressionReason::NotLive,
               rule->priority);
      continue;
    }
    // An age of exactly 1000 ms still passes.
    if (since(now, event.at_ms) > 1000) {
      suppress(rule->cue, SuppressionReason::EventTooOld, rule->priority);
      continue;
    }
    if (!admits(intensity_, rule->rule_class)) {
      suppress(rule->cue, SuppressionReason::Intensity, rule->priority);
      continue;
    }
    // Blocks only the same cue while its hold lasts; a different one may replace it early. At
    // hold_until_ms itself the hold is over.
    if (last_cue_ && last_cue_->kind == rule->cue && last_cue_->hold_until_ms > now) {
      suppress(rule->cue, SuppressionReason::AlreadyActive, rule->priority);
      continue;
    }
    const auto cooling = std::find_if(cooldowns_.begin(), cooldowns_.end(),
                                      [&](const Cooldown& c) { return c.cue == rule->cue; });
    if (cooling != cooldowns_.end() && since(now, cooling->last_ms) < cue_cooldown_ms(rule->cue)) {
      suppress(rule->cue, SuppressionReason::CoolingDown, rule->priority);
      continue;
    }
    // Different events can share a cue, such as BombDefused and BombExploded, and one step can add
    // two respawn countdowns. The first becomes the candidate.
    if (std::any_of(candidates.begin(), candidates.end(),
                    [&](const Candidate& c) { return c.cue == rule->cue; })) {
      suppress(rule->cue, SuppressionReason::AlreadyActive, rule->priority);
      continue;
    }
    candidates.push_back(Candidate{rule->cue, rule->priority, event.at_ms});
  }
  // A lower number is the higher priority; equal priorities fall back to the order of the cue
  // enum.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.priority != b.priority) return a.priority < b.priority;
                     if (a.cue != b.cue) return a.cue < b.cue;
                     return a.event_at < b.event_at;
                   });
  if (candidates.empty()) return decision;
  const Candidate& winner = candidates.front();
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    if (decision.suppressed.size() >= kMaxSuppressed) break;
    suppress(candidates[i].cue, SuppressionReason::Outranked, candidates[i].priority);
  }
  const std::uint64_t hold = hold_ms(winner.priority);
  // Saturates at the largest value, since a wrapped sum would put the end of the hold in the past.
  const std::uint64_t hold_until = now > std::numeric_limits<std::uint64_t>::max() - hold
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : now + hold;
  const auto cooling = std::find_if(cooldowns_.begin(), cooldowns_.end(),
                                    [&](const Cooldown& c) { return c.cue == winner.cue; });
  // Only the winner's cooldown starts or restarts. An outranked cue has none from this call and
  // can win the next one.
  if (cooling != cooldowns_.end()) {
    cooling->last_ms = now;
  } else {
    if (cooldowns_.size() >= kCooldownEntries) {
      const auto oldest = std::min_element(
          cooldowns_.begin(), cooldowns_.end(),
          [](const Cooldown& a, const Cooldown& b) { return a.last_ms < b.last_ms; });
      *oldest = cooldowns_.back();
      cooldowns_.pop_back();
    }
    cooldowns_.push_back(Cooldown{winner.cue, now});
  }
  // Replaces the previous cue even if its hold is still running.
  last_cue_ = ChosenCue{now, hold_until, winner.cue, winner.priority};
  decision.cue = last_cue_;
  return decision;
}

}  // namespace kova::games
