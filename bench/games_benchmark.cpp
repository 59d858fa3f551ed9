// GsiIngest::accept of a 4 KB Dota 2 payload in a warm session: the game
// posts up to 64 such bodies a second while the user plays, and the target
// is 50 µs or less per payload. Each iteration patches the body's timestamp
// and gold in place (so every payload is new content, coached in full) and
// moves the manual clock 20 ms on, inside the rate window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kova/games/ingest.h"

namespace {

using namespace kova::games;

class StepClock final : public GameClock {
 public:
  std::string debug_description() const override { return "bench clock"; }
  std::uint64_t now_ms() override { return now; }
  std::uint64_t now = 0;
};

class NullTelemetry final : public GameTelemetrySink {
 public:
  std::string debug_description() const override { return "counted telemetry"; }
  void record(const GameTelemetryRecord&) override { ++records; }
  std::uint64_t records = 0;
};

class NullCues final : public GameCueSink {
 public:
  std::string debug_description() const override { return "counted cues"; }
  void submit(const GameCue&) override { ++cues; }
  void cancel_session(const GsiSessionId&) override {}
  std::uint64_t cues = 0;
};

// A Dota 2 body of about 4 KB: the read sections plus the abilities and
// items the game also sends, which the parser skips. The timestamp and the
// gold (as a digit string, which the game may also send) are patched in place.
std::string dota_body() {
  std::string body =
      R"({"auth":{"token":"tok"},"provider":{"name":"Dota 2","appid":570,"version":47,)"
      R"("timestamp":1000000000},"map":{"name":"start","matchid":"7654321098",)"
      R"("game_time":1234,"clock_time":1200,"daytime":true,"nightstalker_night":false,)"
      R"("radiant_score":12,"dire_score":9,"game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS",)"
      R"("paused":false,"win_team":"none","customgamename":""},"player":{"steamid":"76561198000000000",)"
      R"("accountid":"39734272","name":"player","activity":"playing","kills":5,"deaths":3,)"
      R"("assists":7,"last_hits":120,"denies":10,"kill_streak":0,"commands_issued":4000,)"
      R"("team_name":"radiant","gold":"0000000","gold_reliable":500,"gold_unreliable":1500,)"
      R"("gold_from_hero_kills":900,"gold_from_creep_kills":2400,"gold_from_income":800,)"
      R"("gold_from_shared":100,"gpm":450,"xpm":520},"hero":{"xpos":-1200,"ypos":3400,"id":2,)"
      R"("name":"npc_dota_hero_axe","level":14,"xp":9000,"alive":true,"respawn_seconds":0,)"
      R"("buyback_cost":900,"buyback_cooldown":0,"health":1500,"max_health":2100,)"
      R"("health_percent":71,"mana":400,"max_mana":700,"mana_percent":57,"silenced":false,)"
      R"("stunned":false,"disarmed":false,"magicimmune":false,"hexed":false,"muted":false,)"
      R"("break":false,"aghanims_scepter":false,"aghanims_shard":false,"smoked":false,)"
      R"("has_debuff":false,"talent_1":false,"talent_2":true,"talent_3":false,"talent_4":false})";
  body += R"(,"abilities":{)";
  for (int i = 0; i < 6; ++i) {
    if (i > 0) body += ",";
    body += R"("ability)" + std::to_string(i) + R"(":{"name":"axe_ability_)" + std::to_string(i) +
            R"(","level":3,"can_cast":true,"passive":false,"ability_active":true,"cooldown":0,)"
            R"("ultimate":false})";
  }
  body += R"(},"items":{)";
  for (int i = 0; i < 15; ++i) {
    if (i > 0) body += ",";
    body += R"("slot)" + std::to_string(i) +
            R"(":{"name":"item_blink","purchaser":0,)"
            R"("can_cast":true,"cooldown":0,"passive":false,"charges":1})";
  }
  body += "}";
  while (body.size() < 4095) body += " ";
  body += "}";
  return body;
}

void patch(std::string& body, std::size_t at, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    body[at + width - 1 - i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

void BM_AcceptDotaPayload(benchmark::State& state) {
  auto clock = std::make_shared<StepClock>();
  auto telemetry = std::make_shared<NullTelemetry>();
  auto cues = std::make_shared<NullCues>();
  GsiIngest ingest =
      GsiIngest::with_delivery({1}, GsiGame::Dota2, GsiSessionToken::from_text("tok"), 3,
                               GsiIngestConfig{}, clock, telemetry, cues);
  std::string body = dota_body();
  const std::size_t ts_at = body.find("\"timestamp\":") + 12;
  const std::size_t gold_at = body.find("\"gold\":") + 8;
  std::uint64_t n = 1;
  // Warm: the first payloads set the baseline.
  for (; n < 8; ++n) {
    patch(body, ts_at, 10, 1000000000 + n);
    patch(body, gold_at, 7, n);
    clock->now += 20;
    (void)ingest.accept(body);
  }
  std::uint64_t refused = 0;
  for (auto _ : state) {
    patch(body, ts_at, 10, 1000000000 + n);
    patch(body, gold_at, 7, n % 100000);
    ++n;
    clock->now += 20;
    auto taken = ingest.accept(body);
    refused += taken ? 0 : 1;
    benchmark::DoNotOptimize(taken);
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_AcceptDotaPayload);

}  // namespace

BENCHMARK_MAIN();
