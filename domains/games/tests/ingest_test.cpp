// The ingest of one coaching session on a manual clock, with recording sinks.
#include "kova/games/ingest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ingest_test {

using namespace kova::games;

// Time moves only when a test assigns the public field, which lets the tests hit window edges to
// the millisecond. It is unrelated to the timestamp inside a payload.
class ManualClock final : public GameClock {
 public:
  std::string debug_description() const override { return "manual clock"; }
  std::uint64_t now_ms() override { return now; }
  std::uint64_t now = 1000;
};

class Telemetry final : public GameTelemetrySink {
 public:
  std::string debug_description() const override { return "recorded telemetry"; }
  void record(const GameTelemetryRecord& r) override { records.push_back(r); }
  // Counts records by the position of their alternative in the event variant. The tests pass plain
  // numbers such as 3, 4 and 8, so reordering the alternatives changes what they count.
  std::size_t count(std::size_t index) const {
    std::size_t n = 0;
    for (const auto& r : records) n += r.event.index() == index ? 1 : 0;
    return n;
  }
  std::vector<GameTelemetryRecord> records;
};

class Cues final : public GameCueSink {
 public:
  std::string debug_description() const override { return "recorded cues"; }
  void submit(const GameCue& cue) override { cues.push_back(cue); }
  // Cancelling is ignored, so the list keeps every cue that was submitted.
  void cancel_session(const GsiSessionId&) override {}
  std::vector<GameCue> cues;
};

constexpr GsiSessionId kSession{1, 2, 3};

// The defaults describe a healthy hero at 90 percent in match 7, sent with the token that Session
// expects. Tests override the hero, match or player to change one thing at a time.
std::string dota(std::uint64_t ts,
                 std::string fields = R"("hero":{"health":900,"max_health":1000})",
                 std::string match = "7", std::string player = "me") {
  return R"({"auth":{"token":"tok"},"provider":{"appid":570,"version":1,"timestamp":)" +
         std::to_string(ts) + R"(},"map":{"matchid":")" + match +
         R"(","game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},"player":{"name":")" + player +
         R"("},)" + fields + "}";
}
// 20 percent health: after a default payload this is a fall past the low-health mark.
std::string low(std::uint64_t ts) {
  return dota(ts, R"("hero":{"health":200,"max_health":1000})");
}

std::string cs2(std::uint64_t ts, std::string map_fields) {
  return R"({"auth":{"token":"tok"},"provider":{"appid":730,"version":1,"timestamp":)" +
         std::to_string(ts) + R"(},"map":{"name":"de_dust2","mode":"competitive",)" + map_fields +
         R"(},"player":{"name":"me"}})";
}

struct Session {
  explicit Session(GsiGame game = GsiGame::Dota2, std::uint8_t intensity = 3)
      : ingest(GsiIngest::with_delivery(kSession, game, GsiSessionToken::from_text("tok"),
                                        intensity, GsiIngestConfig{}, clock, telemetry, cues)) {}
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<Telemetry> telemetry = std::make_shared<Telemetry>();
  std::shared_ptr<Cues> cues = std::make_shared<Cues>();
  // Declared last on purpose of order: members are initialised in declaration order, so the clock
  // and both sinks exist by the time the constructor hands them to the ingest.
  GsiIngest ingest;
};

std::vector<GameEventKind> kinds(const std::vector<GameEvent>& events) {
  std::vector<GameEventKind> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

TEST(GsiIngest, FirstPayloadHeartbeatAndDuplicate) {
  Session s;
  // Creating the ingest already records the session start, before any payload arrives.
  ASSERT_EQ(s.telemetry->records.size(), 1U);
  EXPECT_EQ(s.telemetry->records[0].event, GameTelemetryEvent{telemetry::SessionStarted{}});
  EXPECT_EQ(s.ingest.snapshot().feed, FeedState::NoPayload);

  const auto first = s.ingest.accept(dota(100));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->events.empty());
  EXPECT_EQ(first->state.dota()->match_epoch, 1U);
  EXPECT_EQ(s.ingest.snapshot().feed, FeedState::Fresh);

  s.clock->now += 10;
  // The identical payload is refused 10 ms later, whereas the next one differs only in its
  // timestamp and is accepted as a heartbeat without events.
  EXPECT_EQ(s.ingest.accept(dota(100)).error(), GsiRefusal::DuplicatePayload);
  s.clock->now += 10;
  const auto heartbeat = s.ingest.accept(dota(101));
  ASSERT_TRUE(heartbeat);
  EXPECT_TRUE(heartbeat->events.empty());

  const GameFeedSnapshot snap = s.ingest.snapshot();
  EXPECT_EQ(snap.accepted, 2U);
  EXPECT_EQ(snap.refused, 1U);
  // 16 is the numeric value of the duplicate_payload rejection code, and 1 is how often it
  // occurred.
  EXPECT_EQ(snap.refusals, (std::vector<CodeCount>{{16, 1}}));
  EXPECT_EQ(snap.session_id, kSession);
  EXPECT_EQ(s.telemetry->count(4), 1U);  // PayloadRefused
  EXPECT_EQ(s.telemetry->count(3), 2U);  // PayloadAccepted
}

TEST(GsiIngest, TimestampTolerance) {
  Session s;
  ASSERT_TRUE(s.ingest.accept(dota(100)));
  s.clock->now += 10;
  // Two behind the newest timestamp, 100, is still accepted. Accepting 98 must not lower the
  // newest, or 97 would be only one behind and pass as well.
  EXPECT_TRUE(s.ingest.accept(dota(98, R"("hero":{"health":800,"max_health":1000})")));
  s.clock->now += 10;
  EXPECT_EQ(s.ingest.accept(dota(97, R"("hero":{"health":700,"max_health":1000})")).error(),
            GsiRefusal::OutOfOrderSequence);

  Session early;
  ASSERT_TRUE(early.ingest.accept(dota(1)));
  early.clock->now += 10;
  // With 1 as the newest, the lower limit of 1 - 2 must stop at zero; an unsigned wrap would
  // refuse this payload.
  EXPECT_TRUE(early.ingest.accept(dota(0, R"("hero":{"health":800,"max_health":1000})")));
}

TEST(GsiIngest, RateWindow) {
  Session s;
  const std::uint64_t start = s.clock->now;
  for (int i = 0; i < 64; ++i) {
    // Refused by parsing: never counted against the window.
    EXPECT_EQ(s.ingest.accept("{}").error(), GsiRefusal::MissingAuth);
    ASSERT_TRUE(s.ingest.accept(dota(100 + i))) << i;
    s.clock->now += 10;
  }
  // The loop accepted 64 payloads in 640 ms, which fills the window, so the 65th is refused.
  EXPECT_EQ(s.ingest.accept(dota(500)).error(), GsiRefusal::RateLimited);
  s.clock->now = start + 999;
  EXPECT_EQ(s.ingest.accept(dota(501)).error(), GsiRefusal::RateLimited);
  // Exactly 1000 ms after the first accepted payload its slot is free again, while the second slot
  // lasts until start + 1010. Passing here also shows that the two rate-limited attempts took no
  // slots.
  s.clock->now = start + 1000;
  EXPECT_TRUE(s.ingest.accept(dota(502)));
}

TEST(GsiIngest, StaleFeedThenResumedSpeaksNothing) {
  Session s;
  ASSERT_TRUE(s.ingest.accept(dota(100)));
  const std::uint64_t last = s.clock->now;
  // One millisecond short of the limit; silence counts as stale from exactly 5000 ms. Later ticks
  // during the same silence stay quiet.
  s.clock->now = last + 4999;
  EXPECT_TRUE(s.ingest.tick().empty());
  s.clock->now = last + 5000;
  EXPECT_EQ(kinds(s.ingest.tick()), std::vector<GameEventKind>{GameEventKind::FeedStale});
  EXPECT_EQ(s.ingest.snapshot().feed, FeedState::Stale);
  s.clock->now = last + 9000;
  EXPECT_TRUE(s.ingest.tick().empty());
  EXPECT_EQ(s.telemetry->count(8), 1U);  // StaleFeed once

  // Low health after the silence: resumed, nothing spoken.
  const auto resumed = s.ingest.accept(low(110));
  ASSERT_TRUE(resumed);
  // Health fell from 90 to 20 percent across the gap, yet no LowHealth event appears beside the
  // resumption.
  EXPECT_EQ(kinds(resumed->events), std::vector<GameEventKind>{GameEventKind::FeedResumed});
  EXPECT_EQ(resumed->mode, CoachMode::CatchUp);
  EXPECT_TRUE(s.cues->cues.empty());
  // The next payload is coached normally.
  s.clock->now += 100;
  // Brings health back to 90 percent, so that the next low payload is a new crossing. Without it
  // the state would go from low to low and raise nothing.
  const auto next = s.ingest.accept(dota(111, R"("hero":{"health":900,"max_health":1000})"));
  ASSERT_TRUE(next);
  s.clock->now += 100;
  const auto coached = s.ingest.accept(low(112));
  ASSERT_TRUE(coached);
  EXPECT_EQ(coached->mode, CoachMode::Coaching);
  ASSERT_EQ(s.cues->cues.size(), 1U);
  EXPECT_EQ(s.cues->cues[0].kind, GameCueKind::CriticalHealth);
  EXPECT_EQ(s.cues->cues[0].session_id, kSession);
  EXPECT_EQ(s.ingest.snapshot().active_cue->kind, GameCueKind::CriticalHealth);
}

TEST(GsiIngest, PayloadAfterSilenceWithoutTickMarksStaleThenResumes) {
  Session s;
  ASSERT_TRUE(s.ingest.accept(dota(100)));
  s.clock->now += 5000;
  const auto resumed = s.ingest.accept(dota(100));  // same content: not a duplicate here
  ASSERT_TRUE(resumed);
  // accept notices the silence itself when no tick ran. The stale event goes into the recent
  // events but is not returned to the caller.
  EXPECT_EQ(kinds(resumed->events), std::vector<GameEventKind>{GameEventKind::FeedResumed});
  const auto recent = s.ingest.snapshot().recent_events;
  EXPECT_EQ(kinds(recent),
            (std::vector<GameEventKind>{GameEventKind::FeedStale, GameEventKind::FeedResumed}));
}

TEST(GsiIngest, RefusalsAloneLetTheFeedGoStale) {
  Session s;
  ASSERT_TRUE(s.ingest.accept(dota(100)));
  s.clock->now += 3000;
  EXPECT_FALSE(s.ingest.accept("{\"auth\":{\"token\":\"bad\"}}"));
  s.clock->now += 2000;
  // The refusal at 3000 ms did not restart the silence, which now totals 5000 ms. The snapshot
  // shows Stale before any tick, and asking for it does not use up the event that tick then
  // returns.
  EXPECT_EQ(s.ingest.snapshot().feed, FeedState::Stale);
  EXPECT_EQ(kinds(s.ingest.tick()), std::vector<GameEventKind>{GameEventKind::FeedStale});
}

TEST(GsiIngest, Cs2NewMatchWithTheSameMatchKey) {
  Session s(GsiGame::Cs2);
  ASSERT_TRUE(s.ingest.accept(cs2(100, R"("phase":"live","round":29,"team_ct":{"score":16})")));
  s.clock->now += 100;
  ASSERT_TRUE(s.ingest.accept(cs2(101, R"("phase":"gameover","round":30,"team_ct":{"score":16})")));
  s.clock->now += 100;
  // Map name and mode are unchanged, so the new match has to be recognised from its progress:
  // gameover to warmup, round 30 to 0 and score 16 to 0. These drops raise no events of their own,
  // only MatchStarted.
  const auto fresh =
      s.ingest.accept(cs2(102, R"("phase":"warmup","round":0,"team_ct":{"score":0})"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(kinds(fresh->events), std::vector<GameEventKind>{GameEventKind::MatchStarted});
  EXPECT_EQ(fresh->state.cs2()->match_epoch, 2U);
  EXPECT_EQ(fresh->state.cs2()->map_epoch, 1U);
}

TEST(GsiIngest, PlayerChangeClearsTheBaselineQuietly) {
  Session s;
  ASSERT_TRUE(s.ingest.accept(dota(100)));
  s.clock->now += 100;
  // Another player with low health: no event, since there is no previous state.
  const auto other =
      s.ingest.accept(dota(100, R"("hero":{"health":200,"max_health":1000})", "7", "you"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->events.empty());
  // A different player in the same match drops the earlier state but does not open a new match
  // epoch.
  EXPECT_EQ(other->state.dota()->match_epoch, 1U);
  // The newest timestamp stayed: 97 is out of order.
  s.clock->now += 100;
  EXPECT_EQ(
      s.ingest.accept(dota(97, R"("hero":{"health":100,"max_health":1000})", "7", "you")).error(),
      GsiRefusal::OutOfOrderSequence);
  // A new match: MatchStarted and the epoch.
  s.clock->now += 100;
  // Timestamp 50 lies far behind 100 and would be out of order within match 7. The new match id
  // starts the timestamps afresh.
  const auto match =
      s.ingest.accept(dota(50, R"("hero":{"health":100,"max_health":1000})", "8", "you"));
  ASSERT_TRUE(match);
  EXPECT_EQ(kinds(match->events), std::vector<GameEventKind>{GameEventKind::MatchStarted});
  EXPECT_EQ(match->state.dota()->match_epoch, 2U);
}

}  // namespace ingest_test
