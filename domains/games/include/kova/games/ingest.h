// One game coaching session: payloads in, events, cues and telemetry out.
//
//   auto ingest = GsiIngest::with_delivery(session_id, GsiGame::Dota2, token, 2,
//                                          GsiIngestConfig{}, clock, telemetry, cues);
//   auto taken = ingest.accept(body);   // AcceptedPayload or a GsiRefusal
//   ingest.tick();                      // notices a game that went quiet
//   GameFeedSnapshot status = ingest.snapshot();
//
// The ingest owns no thread and no lock; its owner holds it behind one
// mutex. Time comes from the clock; everything that leaves it goes through
// the two sinks, which are called while the owner's mutex is held and must
// never call back into the ingest.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/games/coach.h"
#include "kova/games/state.h"
#include "kova/games/token.h"

namespace kova::games {

using GsiSessionId = std::array<std::uint8_t, 16>;

// A monotonic millisecond clock; its origin does not matter.
class GameClock {
 public:
  virtual ~GameClock() = default;
  [[nodiscard]] virtual std::string debug_description() const = 0;
  [[nodiscard]] virtual std::uint64_t now_ms() = 0;
};

// What the cue sink receives.
struct GameCue {
  std::uint64_t issued_at_ms = 0;
  std::uint64_t hold_until_ms = 0;
  GameCueKind kind = GameCueKind::CriticalHealth;
  std::uint8_t priority = 0;
  GsiSessionId session_id{};
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const GameCue&, const GameCue&) = default;
};

// Speaks cues (the line of cue_line) unless their session was cancelled.
class GameCueSink {
 public:
  virtual ~GameCueSink() = default;
  [[nodiscard]] virtual std::string debug_description() const = 0;
  virtual void submit(const GameCue& cue) = 0;
  // Later cues of the session are dropped without being spoken.
  virtual void cancel_session(const GsiSessionId& session_id) = 0;
};

namespace telemetry {
// Written only by the node's games runtime for its own session events.
struct RuntimeRecord {
  GsiGame game = GsiGame::Dota2;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  friend bool operator==(const RuntimeRecord&, const RuntimeRecord&) = default;
};
struct SessionStarted {
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const SessionStarted&, const SessionStarted&) = default;
};
// Keeps the later records at their numbers.
struct Unused {
  friend bool operator==(const Unused&, const Unused&) = default;
};
struct PayloadAccepted {
  std::uint8_t event_count_class = 0;
  std::uint8_t latency_class = 0;
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const PayloadAccepted&, const PayloadAccepted&) = default;
};
struct PayloadRefused {
  GsiRefusal refusal = GsiRefusal::MalformedJson;
  std::uint8_t latency_class = 0;
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const PayloadRefused&, const PayloadRefused&) = default;
};
struct EventRecorded {
  GameEventKind kind = GameEventKind::HeroDied;
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const EventRecorded&, const EventRecorded&) = default;
};
struct CueEmitted {
  GameCueKind cue = GameCueKind::CriticalHealth;
  std::uint8_t priority = 0;
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const CueEmitted&, const CueEmitted&) = default;
};
struct CueSuppressed {
  GameCueKind cue = GameCueKind::CriticalHealth;
  SuppressionReason reason = SuppressionReason::Silent;
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const CueSuppressed&, const CueSuppressed&) = default;
};
struct StaleFeed {
  GsiGame game = GsiGame::Dota2;
  friend bool operator==(const StaleFeed&, const StaleFeed&) = default;
};
}  // namespace telemetry

// The index is the record's number.
using GameTelemetryEvent =
    std::variant<telemetry::RuntimeRecord, telemetry::SessionStarted, telemetry::Unused,
                 telemetry::PayloadAccepted, telemetry::PayloadRefused, telemetry::EventRecorded,
                 telemetry::CueEmitted, telemetry::CueSuppressed, telemetry::StaleFeed>;

struct GameTelemetryRecord {
  GsiSessionId session_id{};
  std::uint64_t at_ms = 0;
  GameTelemetryEvent event;
  friend bool operator==(const GameTelemetryRecord&, const GameTelemetryRecord&) = default;
};

// Receives every record in the order written; never fails.
class GameTelemetrySink {
 public:
  virtual ~GameTelemetrySink() = default;
  [[nodiscard]] virtual std::string debug_description() const = 0;
  virtual void record(const GameTelemetryRecord& record) = 0;
};

struct GsiIngestConfig {
  std::uint64_t max_payload_bytes = 65536;
  std::uint64_t stale_after_ms = 5000;
  // How far (provider timestamp units) a payload may lag the newest one.
  std::uint64_t timestamp_tolerance = 2;
  std::uint32_t max_payloads_per_window = 64;  // per 1000 ms
};

struct AcceptedPayload {
  std::vector<GameEvent> events;
  CoachDecision decision;
  NormalizedGameState state;  // with its epochs
  std::uint64_t at_ms = 0;
  CoachMode mode = CoachMode::Coaching;
};

enum class FeedState : std::uint8_t { NoPayload, Fresh, Stale };

using CodeCount = std::pair<std::uint8_t, std::uint32_t>;

struct GameFeedSnapshot {
  std::optional<std::uint64_t> last_payload_age_ms;
  FeedState feed = FeedState::NoPayload;
  std::vector<CodeCount> refusals;  // ascending code order, as the others
  std::vector<CodeCount> events_by_kind;
  std::vector<CodeCount> cues_by_kind;
  std::vector<CodeCount> suppressions_by_reason;
  std::vector<GameEvent> recent_events;
  std::optional<NormalizedGameState> latest_state;
  std::optional<ChosenCue> active_cue;
  GsiSessionId session_id{};
  GsiGame game = GsiGame::Dota2;
  std::uint8_t coach_intensity = 0;
  std::uint32_t accepted = 0;
  std::uint32_t refused = 0;
  std::uint32_t events = 0;
  std::uint32_t cues = 0;
  std::uint32_t suppressed = 0;
};

class GsiIngest {
 public:
  // Reads the clock once and writes SessionStarted.
  [[nodiscard]] static GsiIngest with_delivery(GsiSessionId session_id, GsiGame game,
                                               GsiSessionToken token, std::uint8_t coach_intensity,
                                               GsiIngestConfig config,
                                               std::shared_ptr<GameClock> clock,
                                               std::shared_ptr<GameTelemetrySink> telemetry,
                                               std::shared_ptr<GameCueSink> cues);

  // Parses one POST body, refuses what must not be processed (counted and
  // written to telemetry), detects events, lets the coach choose, hands the
  // cue to the cue sink. Runs tick first.
  [[nodiscard]] std::expected<AcceptedPayload, GsiRefusal> accept(std::string_view body);
  // Marks the feed stale once per silence; returns the FeedStale event then.
  std::vector<GameEvent> tick();
  [[nodiscard]] GameFeedSnapshot snapshot() const;
  // The coach speaks at `intensity` from the next payload on.
  void set_coach_intensity(std::uint8_t intensity) noexcept { coach_.set_intensity(intensity); }

 private:
  GsiIngest(GsiSessionId session_id, GsiGame game, GsiSessionToken token,
            std::uint8_t coach_intensity, GsiIngestConfig config, std::shared_ptr<GameClock> clock,
            std::shared_ptr<GameTelemetrySink> telemetry, std::shared_ptr<GameCueSink> cues);

  std::unexpected<GsiRefusal> refuse(GsiRefusal refusal, std::uint64_t now, std::uint64_t latency);
  void write(std::uint64_t at_ms, GameTelemetryEvent event);
  void record_events(const std::vector<GameEvent>& events, std::uint64_t now);
  void deliver(const CoachDecision& decision, std::uint64_t now);

  GsiSessionId session_id_;
  GsiGame game_;
  GsiSessionToken token_;
  GsiIngestConfig config_;
  std::shared_ptr<GameClock> clock_;
  std::shared_ptr<GameTelemetrySink> telemetry_;
  std::shared_ptr<GameCueSink> cues_;

  std::optional<std::uint64_t> last_digest_;
  std::optional<std::uint64_t> last_match_key_;
  std::uint64_t last_map_key_ = 0;
  std::optional<std::uint64_t> last_player_key_;
  std::optional<std::uint64_t> newest_timestamp_;
  std::optional<std::uint64_t> last_payload_at_ms_;
  bool stale_ = false;
  std::uint64_t window_start_ms_ = 0;
  std::uint32_t window_count_ = 0;
  std::optional<NormalizedGameState> previous_state_;
  EventDetector detector_;
  RuleCoach coach_;
  std::uint32_t match_count_ = 0;
  std::uint32_t map_count_ = 0;
  std::vector<GameEvent> recent_events_;  // oldest first, at most 32
  std::uint32_t accepted_ = 0;
  std::uint32_t refused_ = 0;
  std::uint32_t events_ = 0;
  std::uint32_t cues_count_ = 0;
  std::uint32_t suppressed_ = 0;
  std::array<std::uint32_t, kRejectionCodeCount> refusal_counts_{};
  std::array<std::uint32_t, kGameEventKindCount> event_counts_{};
  std::array<std::uint32_t, kGameCueKindCount> cue_counts_{};
  std::array<std::uint32_t, kSuppressionReasonCount> suppression_counts_{};
};

}  // namespace kova::games
