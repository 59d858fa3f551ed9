// Event detection between two states and the rule coach's choice.
#include "kova/games/coach.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace coach_test {

using namespace kova::games;
using K = GameEventKind;

// Equality covers kind and detail but leaves out the event time, so the tables below need no
// timestamps. An entry such as {K::LowHealth} also demands a default detail, because an event with
// an unexpected detail would compare unequal.
struct Ev {
  K kind;
  GameEventDetail detail{};
  friend bool operator==(const Ev&, const Ev&) = default;
};
std::vector<Ev> kinds(const std::vector<GameEvent>& events) {
  std::vector<Ev> out;
  for (const GameEvent& e : events) out.push_back({e.kind, e.detail});
  return out;
}

// Every Dota case starts from an in-progress state, since the hero checks are skipped in other
// phases. A case then sets just the fields it is about.
DotaGameState live() {
  DotaGameState s;
  s.phase = DotaPhase::InProgress;
  return s;
}

// The value is the index of the countdown mark that was passed, not a number of seconds. Going
// from 12 to 4 seconds passes marks 0 and 1, while 10 to 4 passes only mark 1, because a countdown
// already standing at 10 no longer crosses the first.
constexpr GameEventDetail respawn(std::uint8_t v) {
  return {EventDetailKind::RespawnIn, v};
}
// Here too the value is an index: going from level 5 to 13 reaches steps 0 and 1, and 17 to 18
// reaches step 2.
constexpr GameEventDetail ultimate(std::uint8_t v) {
  return {EventDetailKind::UltimateAt, v};
}

TEST(EventDetector, DotaComparisons) {
  struct Case {
    const char* name;
    DotaGameState before;
    DotaGameState after;
    std::vector<Ev> expected;
  };
  // Low health is judged as a share of the maximum and only when the mark is crossed. 300 to 250
  // of 1000 is 30 to 25 percent and raises the event; 250 to 240 starts below the mark and raises
  // nothing. A maximum of 0 gives no share, so no event is expected.
  auto hp = [](std::uint32_t health, std::uint32_t max) {
    DotaGameState s = live();
    s.health = health;
    s.max_health = max;
    return s;
  };
  // The hero is dead unless a case says otherwise. Passing std::nullopt as the earlier alive value
  // shows that an unknown earlier state does not hold the countdown back.
  auto respawning = [](std::uint16_t seconds, std::optional<bool> alive = false) {
    DotaGameState s = live();
    s.alive = alive;
    s.respawn_seconds = seconds;
    return s;
  };
  auto level = [](std::uint8_t n) {
    DotaGameState s = live();
    s.level = n;
    return s;
  };
  auto alive = [](bool a) {
    DotaGameState s = live();
    s.alive = a;
    return s;
  };
  auto day = [](DayCycle d) {
    DotaGameState s = live();
    s.daytime = d;
    return s;
  };
  // Paired with a dead hero in progress, this shows that the phase of the later state decides
  // whether hero checks run: the phase change and the death are both expected.
  DotaGameState pregame = alive(true);
  pregame.phase = DotaPhase::PreGame;
  // The phase here is PostGame. The hero goes from alive to dead, yet only the phase change is
  // expected, because the later state is no longer in progress.
  DotaGameState dying_pregame = alive(false);
  dying_pregame.phase = DotaPhase::PostGame;
  DotaGameState kills1 = live();
  kills1.kills = 1;
  DotaGameState kills2 = live();
  kills2.kills = 2;
  DotaGameState dead_hp = hp(300, 1000);
  // The same fall from 30 to 25 percent raises LowHealth in the first case, so the dead hero is
  // the one reason for silence here.
  DotaGameState dead_low = hp(250, 1000);
  dead_low.alive = false;
  // The expected lists are compared in order. Level 5 to 13 gives one LevelUp for the whole jump,
  // then the ultimate steps from lowest to highest; a phase change comes before the hero events.
  const Case cases[] = {
      {"health 300 to 250 of 1000", hp(300, 1000), hp(250, 1000), {{K::LowHealth}}},
      {"health 250 to 240", hp(250, 1000), hp(240, 1000), {}},
      {"health 300 to 0", hp(300, 1000), hp(0, 1000), {}},
      {"health above max counts as 100", hp(5000, 1000), hp(250, 1000), {{K::LowHealth}}},
      {"low health while dead", dead_hp, dead_low, {}},
      {"max health 0", hp(300, 0), hp(250, 0), {}},
      {"respawn 12 to 4",
       respawning(12),
       respawning(4),
       {{K::RespawnCountdown, respawn(0)}, {K::RespawnCountdown, respawn(1)}}},
      {"respawn 10 to 4", respawning(10), respawning(4), {{K::RespawnCountdown, respawn(1)}}},
      {"respawn with earlier alive empty",
       respawning(12, std::nullopt),
       respawning(8),
       {{K::RespawnCountdown, respawn(0)}}},
      {"respawn 12 to 0", respawning(12), respawning(0), {}},
      {"level 5 to 13",
       level(5),
       level(13),
       {{K::LevelUp}, {K::UltimateLevel, ultimate(0)}, {K::UltimateLevel, ultimate(1)}}},
      {"level 17 to 18", level(17), level(18), {{K::LevelUp}, {K::UltimateLevel, ultimate(2)}}},
      {"level down", level(18), level(17), {}},
      {"died", alive(true), alive(false), {{K::HeroDied}}},
      {"respawned", alive(false), alive(true), {{K::HeroRespawned}}},
      {"night to day", day(DayCycle::Night), day(DayCycle::Day), {{K::DayBegan}}},
      {"day to night", day(DayCycle::Day), day(DayCycle::Night), {{K::NightBegan}}},
      {"kill", kills1, kills2, {{K::KillScored}}},
      {"pre-game to in progress runs the hero checks",
       pregame,
       alive(false),
       {{K::DotaPhaseChanged, {EventDetailKind::NewDotaPhase, 4}}, {K::HeroDied}}},
      {"hero checks skipped when not in progress",
       alive(true),
       dying_pregame,
       {{K::DotaPhaseChanged, {EventDetailKind::NewDotaPhase, 5}}}},
  };
  for (const Case& c : cases) {
    // A new detector for each case keeps one comparison from influencing the next.
    EventDetector detector;
    const auto got =
        detector.observe(NormalizedGameState{c.before}, NormalizedGameState{c.after}, 7);
    EXPECT_EQ(kinds(got), c.expected) << c.name;
    // Ev ignores the time, so it is checked here: each event must carry the 7 passed to observe,
    // not a time taken from the states.
    for (const GameEvent& e : got) EXPECT_EQ(e.at_ms, 7U) << c.name;
  }
}

TEST(EventDetector, Cs2Comparisons) {
  // Leaving the round phase empty makes the detector fall back on the map phase, which is how a
  // bomb planted on a live map counts without any round data.
  auto cs = [](Cs2Phase map, std::optional<Cs2Phase> round = std::nullopt) {
    Cs2GameState s;
    s.map_phase = map;
    s.round_phase = round;
    return s;
  };
  struct Case {
    const char* name;
    Cs2GameState before;
    Cs2GameState after;
    std::vector<Ev> expected;
  };
  Cs2GameState planted = cs(Cs2Phase::Live);
  planted.bomb = BombState::Planted;
  Cs2GameState warm_planted = cs(Cs2Phase::Warmup);
  warm_planted.bomb = BombState::Planted;
  // The map is in warmup but the round is live, and the defusal is still expected. A round phase
  // that is present therefore outweighs the map phase.
  Cs2GameState round_live_defused = cs(Cs2Phase::Warmup, Cs2Phase::Live);
  round_live_defused.bomb = BombState::Defused;
  Cs2GameState round_live_planted = round_live_defused;
  round_live_planted.bomb = BombState::Planted;
  Cs2GameState hp100 = cs(Cs2Phase::Live);
  hp100.health = 100;
  hp100.round_kills = 0;
  hp100.round = 3;
  // Three changes in one step fix the order of events: death, kill, round. Round kills rise from 0
  // to 2, yet a single RoundKill is expected.
  Cs2GameState dead = hp100;
  dead.health = 0;
  dead.round_kills = 2;
  dead.round = 4;
  // A move of the map phase to freezetime yields both the phase change and FreezetimeBegan. When
  // only the round phase moves there, the map phase is still Live, so FreezetimeBegan comes alone.
  const Case cases[] = {
      {"bomb planted while live", cs(Cs2Phase::Live), planted, {{K::BombPlanted}}},
      {"bomb planted during warmup", cs(Cs2Phase::Warmup), warm_planted, {}},
      {"bomb defused in a live round", round_live_planted, round_live_defused, {{K::BombDefused}}},
      {"live to freezetime without round phase",
       cs(Cs2Phase::Live),
       cs(Cs2Phase::Freezetime),
       {{K::Cs2PhaseChanged, {EventDetailKind::NewCs2Phase, 1}}, {K::FreezetimeBegan}}},
      {"round phase freezetime",
       cs(Cs2Phase::Live, Cs2Phase::Over),
       cs(Cs2Phase::Live, Cs2Phase::Freezetime),
       {{K::FreezetimeBegan}}},
      {"died, kills and round", hp100, dead, {{K::PlayerDied}, {K::RoundKill}, {K::RoundChanged}}},
  };
  for (const Case& c : cases) {
    EventDetector detector;
    EXPECT_EQ(
        kinds(detector.observe(NormalizedGameState{c.before}, NormalizedGameState{c.after}, 1)),
        c.expected)
        << c.name;
  }
}

TEST(EventDetector, NoEventsWithoutAPreviousStateOrAcrossGames) {
  EventDetector detector;
  DotaGameState a = live();
  a.alive = true;
  EXPECT_TRUE(detector.observe(std::nullopt, NormalizedGameState{a}, 1).empty());
  EXPECT_TRUE(
      detector.observe(NormalizedGameState{Cs2GameState{}}, NormalizedGameState{a}, 1).empty());
  // Neither call had a comparable earlier state, and neither may leave a key in the memory of the
  // repeat filter.
  EXPECT_EQ(detector.memory_size(), 0U);
}

TEST(EventDetector, RepeatFilter) {
  EventDetector detector;
  const GameEvent low{0, K::LowHealth, {}};
  EXPECT_EQ(detector.filter_repeats({low}, 0).size(), 1U);
  // A key is blocked for 15000 ms after it passed: 14999 is still inside, 15000 is outside. The
  // blocked attempt must not restart the window, or the next line would be refused one millisecond
  // later.
  EXPECT_TRUE(detector.filter_repeats({low}, 14999).empty());
  EXPECT_EQ(detector.filter_repeats({low}, 15000).size(), 1U);
  // The detail is part of the key.
  const GameEvent to_pre{0, K::DotaPhaseChanged, {EventDetailKind::NewDotaPhase, 3}};
  const GameEvent to_live{0, K::DotaPhaseChanged, {EventDetailKind::NewDotaPhase, 4}};
  EXPECT_EQ(detector.filter_repeats({to_pre}, 20000).size(), 1U);
  // Only 500 ms after the other phase event, so a filter that looked at the kind alone would drop
  // this one.
  EXPECT_EQ(detector.filter_repeats({to_live}, 20500).size(), 1U);
  // At most eight per call.
  std::vector<GameEvent> nine;
  for (std::uint8_t i = 0; i < 9; ++i) {
    nine.push_back({0, K::Cs2PhaseChanged, {EventDetailKind::NewCs2Phase, i}});
  }
  const auto passed = detector.filter_repeats(nine, 30000);
  ASSERT_EQ(passed.size(), 8U);
  // The values run from 0 to 8, so a last value of 7 shows that the first eight passed in order
  // and the ninth was dropped.
  EXPECT_EQ(passed.back().detail.value, 7);
  // The memory keeps 64 keys: the oldest gives way.
  EventDetector full;
  // The 64 distinct keys get times 100 to 163. All are still inside the 15 second window at time
  // 500, so it is the size limit, not expiry, that pushes one out there.
  for (std::uint8_t i = 0; i < 64; ++i) {
    (void)full.filter_repeats({{0, K::RoundChanged, {EventDetailKind::NewCs2Phase, i}}}, 100 + i);
  }
  EXPECT_EQ(full.memory_size(), 64U);
  (void)full.filter_repeats({{0, K::LevelUp, {}}}, 500);
  EXPECT_EQ(full.memory_size(), 64U);
  // The entry of time 100 went; the one of time 101 is still blocked.
  EXPECT_EQ(
      full.filter_repeats({{0, K::RoundChanged, {EventDetailKind::NewCs2Phase, 0}}}, 600).size(),
      1U);
  // Letting value 0 back in at 600 needed a slot as well and pushed out value 1, the oldest left.
  // Value 2 dates from 102, only 498 ms earlier, and remains blocked.
  EXPECT_TRUE(
      full.filter_repeats({{0, K::RoundChanged, {EventDetailKind::NewCs2Phase, 2}}}, 600).empty());
}

struct Sup {
  GameCueKind cue;
  SuppressionReason reason;
  friend bool operator==(const Sup&, const Sup&) = default;
};
// Keeps the order of the records, so the tables also check the order in which cues were turned
// down.
std::vector<Sup> reasons(const CoachDecision& d) {
  std::vector<Sup> out;
  for (const SuppressedCue& s : d.suppressed) out.push_back({s.cue, s.reason});
  return out;
}

TEST(RuleCoach, Decisions) {
  using C = GameCueKind;
  using S = SuppressionReason;
  struct Case {
    const char* name;
    std::uint8_t intensity;
    std::vector<GameEvent> events;
    CoachMode mode;
    std::optional<C> cue;
    std::vector<Sup> suppressed;
  };
  const GameEvent countdown{100, K::RespawnCountdown, respawn(0)};
  const GameEvent ult0{100, K::UltimateLevel, ultimate(0)};
  // Steps 1 and 2 both lead to UltimateUpgraded, whereas step 0 leads to UltimateReady. The case
  // with the same cue twice relies on this.
  const GameEvent ult2{100, K::UltimateLevel, ultimate(2)};
  const GameEvent low{100, K::LowHealth, {}};
  const GameEvent bomb{100, K::BombPlanted, {}};
  const GameEvent round{100, K::RoundChanged, {}};
  const GameEvent died{100, K::HeroDied, {}};
  const GameEvent stale{100, K::FeedStale, {}};
  const GameEvent old{50, K::LowHealth, {}};
  // Priority decides, not position: the respawn cue wins although the ultimate event is listed
  // first. A silent rule is reported as Silent even during catch-up, where the health cue gets
  // NotLive.
  const Case cases[] = {
      {"respawn outranks ultimate",
       2,
       {ult0, countdown},
       CoachMode::Coaching,
       C::RespawnSoon,
       {{C::UltimateReady, S::Outranked}}},
      {"intensity 0",
       0,
       {low, countdown, round},
       CoachMode::Coaching,
       std::nullopt,
       {{C::CriticalHealth, S::Intensity},
        {C::RespawnSoon, S::Intensity},
        {C::NewRound, S::Intensity}}},
      {"intensity 1 speaks critical",
       1,
       {countdown, bomb},
       CoachMode::Coaching,
       C::BombTimer,
       {{C::RespawnSoon, S::Intensity}}},
      {"intensity 2 leaves optional",
       2,
       {round},
       CoachMode::Coaching,
       std::nullopt,
       {{C::NewRound, S::Intensity}}},
      {"intensity 9 acts as 3", 9, {round}, CoachMode::Coaching, C::NewRound, {}},
      {"silent rule", 3, {died}, CoachMode::Coaching, std::nullopt, {{C::HeroDown, S::Silent}}},
      {"catch-up",
       3,
       {died, low},
       CoachMode::CatchUp,
       std::nullopt,
       {{C::HeroDown, S::Silent}, {C::CriticalHealth, S::NotLive}}},
      {"no rule leaves no trace", 3, {stale}, CoachMode::Coaching, std::nullopt, {}},
      {"same cue twice in a payload",
       3,
       {ult2, {100, K::UltimateLevel, ultimate(1)}},
       CoachMode::Coaching,
       C::UltimateUpgraded,
       {{C::UltimateUpgraded, S::AlreadyActive}}},
      {"event older than a second",
       3,
       {old},
       CoachMode::Coaching,
       std::nullopt,
       {{C::CriticalHealth, S::EventTooOld}}},
  };
  for (const Case& c : cases) {
    // Holds and cool-downs live in the coach, so each case needs a new one.
    RuleCoach coach(c.intensity);
    // The clock is picked by the case name, so renaming that case must be done here too. At 1051
    // the event from time 50 is 1001 ms old, just over the limit; at 100 it would be 50 ms old and
    // accepted.
    const std::uint64_t now = c.name == std::string_view("event older than a second") ? 1051 : 100;
    const CoachDecision d = coach.decide(c.events, c.mode, now);
    EXPECT_EQ(d.cue ? std::optional<C>(d.cue->kind) : std::nullopt, c.cue) << c.name;
    EXPECT_EQ(reasons(d), c.suppressed) << c.name;
    if (!d.cue) {
      // A decision without a cue must leave the coach without a last cue.
      EXPECT_EQ(coach.last_cue(), std::nullopt) << c.name;
    }
  }
}

TEST(RuleCoach, HoldAndCoolDown) {
  RuleCoach coach(3);
  const auto low = [](std::uint64_t at) { return GameEvent{at, K::LowHealth, {}}; };
  const CoachDecision first = coach.decide({low(0)}, CoachMode::Coaching, 0);
  ASSERT_TRUE(first.cue);
  EXPECT_EQ(first.cue->hold_until_ms, 4000U);
  EXPECT_EQ(first.cue->priority, 0);
  // The hold from the first cue runs until 4000, so 3000 falls inside it and the reason is
  // AlreadyActive. At 16000 the hold is over but the cool-down is not, and the reason changes.
  EXPECT_EQ(reasons(coach.decide({low(3000)}, CoachMode::Coaching, 3000)),
            (std::vector<Sup>{{GameCueKind::CriticalHealth, SuppressionReason::AlreadyActive}}));
  EXPECT_EQ(reasons(coach.decide({low(16000)}, CoachMode::Coaching, 16000)),
            (std::vector<Sup>{{GameCueKind::CriticalHealth, SuppressionReason::CoolingDown}}));
  // Another cue may be chosen while the first is held.
  RuleCoach other(3);
  (void)other.decide({low(0)}, CoachMode::Coaching, 0);
  const CoachDecision round = other.decide({{10, K::RoundChanged, {}}}, CoachMode::Coaching, 10);
  ASSERT_TRUE(round.cue);
  // Hold times belong to the cue: 10 + 8000 here, against 4000 for critical health.
  EXPECT_EQ(round.cue->hold_until_ms, 8010U);
  // The refusals at 3000 and 16000 did not extend the cool-down, which still counts from the cue
  // spoken at 0.
  const CoachDecision again = coach.decide({low(20000)}, CoachMode::Coaching, 20000);
  ASSERT_TRUE(again.cue);
  EXPECT_EQ(again.cue->kind, GameCueKind::CriticalHealth);
  // Catch-up changes nothing.
  const auto before = coach.last_cue();
  (void)coach.decide({low(40000)}, CoachMode::CatchUp, 40000);
  // At 40000 the last spoken cue is 20000 ms old, the same gap that was enough before, so only the
  // catch-up mode keeps the cue back.
  EXPECT_EQ(coach.last_cue(), before);
}

TEST(RuleCoach, TwelveSuppressionsAtMost) {
  RuleCoach coach(3);
  // Each kill leaves one suppression record, so fifteen of them exceed the cap of twelve.
  std::vector<GameEvent> events(15, GameEvent{0, K::KillScored, {}});
  events.push_back({0, K::LowHealth, {}});  // after the twelfth record: not looked at
  const CoachDecision d = coach.decide(events, CoachMode::Coaching, 0);
  EXPECT_EQ(d.suppressed.size(), 12U);
  // Low health would normally be spoken at this intensity. No cue means that the scan itself ends
  // at the cap, rather than just the recording.
  EXPECT_FALSE(d.cue);
}

TEST(CueLines, Exact) {
  EXPECT_EQ(cue_line(GameCueKind::BombTimer), "Бомба установлена. Таймер пошёл.");
  EXPECT_EQ(cue_line(GameCueKind::EnemyDown), "Противник устранён.");
  // Both games share one line for a phase change, so a new wording has to reach both kinds.
  EXPECT_EQ(cue_line(GameCueKind::DotaMatchPhase), cue_line(GameCueKind::Cs2MatchPhase));
  EXPECT_EQ(cue_cooldown_ms(GameCueKind::BuyTime), 12000U);
}

}  // namespace coach_test
