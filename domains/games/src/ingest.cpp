// The game state ingest of one coaching session.
#include "kova/games/ingest.h"

#include <limits>

namespace kova::games {

namespace {

// Takes the payloads of one session through parsing, a rate window, duplicate and order checks,
// event detection and coaching, and reports the outcome to a telemetry sink and a cue sink.
// accept() drives this path and first runs tick(), which notices a feed gone silent; both pass
// events to record_events() and decisions to deliver(). The last keys, digest, timestamp and state
// carry over from one accepted payload to the next and change only once a payload has passed the
// checks. snapshot() reads counters and state without changing them.
constexpr std::uint64_t elapsed(std::uint64_t now, std::uint64_t then) noexcept {
  return now > then ? now - then : 0;
}

// Stops at 4294967295 instead of wrapping to 0, so a count that was once non-zero stays visible in
// listed().
constexpr void bump(std::uint32_t& counter) noexcept {
  if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Telemetry gets a coarse class instead of the time itself: 0 ms is class 0, 4 is class 1, 5 is
// class 2, 99 is class 3 and 100 is class 4.
constexpr std::uint8_t latency_class(std::uint64_t ms) noexcept {
  if (ms == 0) return 0;
  if (ms <= 4) return 1;
  if (ms <= 24) return 2;
  if (ms <= 99) return 3;
  return 4;
}

constexpr std::uint8_t event_count_class(std::size_t n) noexcept {
  if (n == 0) return 0;
  if (n <= 4) return 1;
  if (n <= 16) return 2;
  if (n <= 64) return 3;
  if (n <= 256) return 4;
  return 5;
}

// Returns the non-zero counts in ascending code order: {0, 3, 0, 1} gives (1, 3) and (3, 1). The
// index is narrowed to 8 bits, so N must not exceed 256.
template <std::size_t N>
std::vector<CodeCount> listed(const std::array<std::uint32_t, N>& counts) {
  std::vector<CodeCount> out;
  for (std::size_t code = 0; code < N; ++code) {
    if (counts[code] != 0) out.emplace_back(static_cast<std::uint8_t>(code), counts[code]);
  }
  return out;
}

constexpr std::size_t kRecentEvents = 32;

}  // namespace

// The clock and both sinks are used later with no null check, so all three must be set. Nothing is
// reported here; with_delivery() adds the session start.
GsiIngest::GsiIngest(GsiSessionId session_id, GsiGame game, GsiSessionToken token,
                     std::uint8_t coach_intensity, GsiIngestConfig config,
                     std::shared_ptr<GameClock> clock, std::shared_ptr<GameTelemetrySink> telemetry,
                     std::shared_ptr<GameCueSink> cues)
    : session_id_(session_id),
      game_(game),
      token_(std::move(token)),
      config_(config),
      clock_(std::move(clock)),
      telemetry_(std::move(telemetry)),
      cues_(std::move(cues)),
      coach_(coach_intensity) {
  recent_events_.reserve(kRecentEvents);
}

GsiIngest GsiIngest::with_delivery(GsiSessionId session_id, GsiGame game, GsiSessionToken token,
                                   std::uint8_t coach_intensity, GsiIngestConfig config,
                                   std::shared_ptr<GameClock> clock,
                                   std::shared_ptr<GameTelemetrySink> telemetry,
                                   std::shared_ptr<GameCueSink> cues) {
  GsiIngest ingest(session_id, game, std::move(token), coach_intensity, config, std::move(clock),
                   std::move(telemetry), std::move(cues));
  // The clock argument has been moved from by now, so the time is read through the new object.
  const std::uint64_t now = ingest.clock_->now_ms();
  ingest.write(now, telemetry::SessionStarted{game});
  return ingest;
}

void GsiIngest::write(std::uint64_t at_ms, GameTelemetryEvent event) {
  telemetry_->record(GameTelemetryRecord{session_id_, at_ms, event});
}

// Touches counters and telemetry only, so a refused payload neither refreshes the feed's age nor
// replaces the baseline state.
std::unexpected<GsiRefusal> GsiIngest::refuse(GsiRefusal refusal, std::uint64_t now,
                                              std::uint64_t latency) {
  bump(refused_);
  bump(refusal_counts_[static_cast<std::size_t>(refusal)]);
  write(now, telemetry::PayloadRefused{refusal, latency_class(latency), game_});
  return std::unexpected(refusal);
}

void GsiIngest::record_events(const std::vector<GameEvent>& events, std::uint64_t now) {
  for (const GameEvent& event : events) {
    bump(events_);
    bump(event_counts_[static_cast<std::size_t>(event.kind)]);
    // Drops the oldest entry before adding, so the list holds the latest 32 events at most.
    if (recent_events_.size() >= kRecentEvents) recent_events_.erase(recent_events_.begin());
    recent_events_.push_back(event);
    write(now, telemetry::EventRecorded{event.kind, game_});
  }
}

void GsiIngest::deliver(const CoachDecision& decision, std::uint64_t now) {
  if (decision.cue) {
    const ChosenCue& cue = *decision.cue;
    bump(cues_count_);
    bump(cue_counts_[static_cast<std::size_t>(cue.kind)]);
    write(now, telemetry::CueEmitted{cue.kind, cue.priority, game_});
    cues_->submit(
        GameCue{cue.issued_at_ms, cue.hold_until_ms, cue.kind, cue.priority, session_id_, game_});
  }
  for (const SuppressedCue& suppressed : decision.suppressed) {
    bump(suppressed_);
    bump(suppression_counts_[static_cast<std::size_t>(suppressed.reason)]);
    write(now, telemetry::CueSuppressed{suppressed.cue, suppressed.reason, game_});
  }
}

// Reports a silent feed once per gap: stale_ blocks repeats until accept() takes a payload. With a
// limit of 5000 and the last payload at 1000, a tick at 5999 does nothing and one at 6000 reports.
// Before the first accepted payload there is nothing to go stale.
std::vector<GameEvent> GsiIngest::tick() {
  const std::uint64_t now = clock_->now_ms();
  if (stale_ || !last_payload_at_ms_ ||
      elapsed(now, *last_payload_at_ms_) < config_.stale_after_ms) {
    return {};
  }
  stale_ = true;
  write(now, telemetry::StaleFeed{game_});
  std::vector<GameEvent> events =
      detector_.filter_repeats({GameEvent{now, GameEventKind::FeedStale, {}}}, now);
  record_events(events, now);
  deliver(coach_.decide(events, CoachMode::CatchUp, now), now);
  return events;
}

std::expected<AcceptedPayload, GsiRefusal> GsiIngest::accept(std::string_view body) {
  const std::uint64_t now = clock_->now_ms();
  // Uses the same bound as tick(). The tick that follows must come before stale_ is cleared below,
  // or a gap first noticed by this payload would leave no FeedStale event.
  const bool resumed =
      last_payload_at_ms_ && elapsed(now, *last_payload_at_ms_) >= config_.stale_after_ms;
  (void)tick();

  auto parsed = dota::parse_payload(game_, token_, body, config_.max_payload_bytes);
  if (!parsed) return refuse(parsed.error(), now, elapsed(clock_->now_ms(), now));
  NormalizedGameState state = *parsed;

  // The window is fixed, not sliding: one opened at 1000 still counts a payload at 1999, and 2000
  // opens the next. Bodies that failed to parse never reach this count, while duplicates do.
  if (elapsed(now, window_start_ms_) > 999) {
    window_start_ms_ = now;
    window_count_ = 0;
  }
  if (window_count_ >= config_.max_payloads_per_window) {
    return refuse(GsiRefusal::RateLimited, now, 0);
  }
  ++window_count_;

  const bool match_changed = last_match_key_ && *last_match_key_ != state.match_key();
  const bool map_changed = last_map_key_ != state.map_key();
  bool new_match = false;
  // A rematch on the same map and mode can leave the match key unchanged, so it is recognised by
  // the step from intermission or gameover to a warmup whose scores and round are zero or absent.
  if (previous_state_ && previous_state_->cs2() != nullptr && state.cs2() != nullptr) {
    const Cs2GameState& before = *previous_state_->cs2();
    const Cs2GameState& after = *state.cs2();
    const auto zero = [](const std::optional<std::uint16_t>& n) { return !n || *n == 0; };
    new_match =
        (before.map_phase == Cs2Phase::Intermission || before.map_phase == Cs2Phase::Gameover) &&
        after.map_phase == Cs2Phase::Warmup && zero(after.ct_score) && zero(after.t_score) &&
        zero(after.round);
  }
  const bool player_changed = last_player_key_ && *last_player_key_ != state.player_key();

  // Taken before the epochs are stamped below; a digest taken afterwards would vary with this
  // session's counters as well as the payload's content.
  const std::uint64_t digest = state.content_digest();
  const std::uint64_t ts = state.timestamp();

  if (!resumed && !match_changed && !new_match && !player_changed) {
    // Equal content with a newer timestamp is not a duplicate and goes on, which keeps an
    // unchanging game from looking stale.
    if (last_digest_ == digest && last_match_key_ == state.match_key() &&
        last_map_key_ == state.map_key() && (!newest_timestamp_ || ts <= *newest_timestamp_)) {
      return refuse(GsiRefusal::DuplicatePayload, now, elapsed(clock_->now_ms(), now));
    }
    if (newest_timestamp_) {
      // With newest 100 and tolerance 5, a timestamp of 95 passes and 94 is refused. The
      // comparison first keeps the unsigned subtraction from wrapping when newest is within the
      // tolerance.
      const std::uint64_t floor = *newest_timestamp_ > config_.timestamp_tolerance
                                      ? *newest_timestamp_ - config_.timestamp_tolerance
                                      : 0;
      if (ts < floor) {
        return refuse(GsiRefusal::OutOfOrderSequence, now, elapsed(clock_->now_ms(), now));
      }
    }
  }

  // The first accepted payload becomes match 1 and map 1 without a MatchStarted event, since there
  // is no earlier key to differ from.
  if (!last_match_key_) {
    bump(match_count_);
    bump(map_count_);
  } else {
    if (match_changed || new_match) bump(match_count_);
    if (map_changed) bump(map_count_);
  }

  std::optional<GameEventKind> special;
  // Comparing across a new match, a gap or another player would mix unrelated states, so detector,
  // coach and previous state are dropped together.
  const auto reset_baseline = [&] {
    detector_.clear();
    coach_.reset();
    previous_state_.reset();
  };
  if (match_changed || new_match) {
    reset_baseline();
    newest_timestamp_.reset();
    special = GameEventKind::MatchStarted;
  } else if (resumed) {
    reset_baseline();
    newest_timestamp_.reset();
    last_digest_.reset();
    special = GameEventKind::FeedResumed;
  } else if (player_changed) {
    // The newest timestamp is kept here, unlike in the two branches above, so later payloads are
    // still held to it.
    reset_baseline();
    last_digest_.reset();
  }
  std::vector<GameEvent> events;
  if (special) events = detector_.filter_repeats({GameEvent{now, *special, {}}}, now);

  stale_ = false;
  last_payload_at_ms_ = now;

  if (auto* dota = std::get_if<DotaGameState>(&state.v)) {
    dota->match_epoch = match_count_;
  } else if (auto* cs2 = std::get_if<Cs2GameState>(&state.v)) {
    cs2->match_epoch = match_count_;
    cs2->map_epoch = map_count_;
  }

  std::vector<GameEvent> observed = detector_.observe(previous_state_, state, now);
  events.insert(events.end(), observed.begin(), observed.end());
  // Depends on the gap alone: a new match found after a gap reports MatchStarted, yet is still
  // coached as CatchUp.
  const CoachMode mode = resumed ? CoachMode::CatchUp : CoachMode::Coaching;
  CoachDecision decision = coach_.decide(events, mode, now);

  // Saved only after observe() has compared the old state with the new one.
  previous_state_ = state;
  last_digest_ = digest;
  last_match_key_ = state.match_key();
  last_map_key_ = state.map_key();
  last_player_key_ = state.player_key();
  newest_timestamp_ = newest_timestamp_ ? std::max(*newest_timestamp_, ts) : ts;
  bump(accepted_);

  record_events(events, now);
  deliver(decision, now);

  const std::uint64_t done = clock_->now_ms();
  write(now, telemetry::PayloadAccepted{event_count_class(events.size()),
                                        latency_class(elapsed(done, now)), game_});
  return AcceptedPayload{std::move(events), std::move(decision), std::move(state), now, mode};
}

GameFeedSnapshot GsiIngest::snapshot() const {
  const std::uint64_t now = clock_->now_ms();
  GameFeedSnapshot out;
  // Freshness comes from the payload's age and not from stale_, so it is right even if tick() has
  // not run since the limit passed.
  if (last_payload_at_ms_) {
    out.last_payload_age_ms = elapsed(now, *last_payload_at_ms_);
    out.feed =
        *out.last_payload_age_ms < config_.stale_after_ms ? FeedState::Fresh : FeedState::Stale;
  }
  out.refusals = listed(refusal_counts_);
  out.events_by_kind = listed(event_counts_);
  out.cues_by_kind = listed(cue_counts_);
  out.suppressions_by_reason = listed(suppression_counts_);
  out.recent_events = recent_events_;
  out.latest_state = previous_state_;
  // A cue whose hold ends exactly now is no longer active.
  if (coach_.last_cue() && coach_.last_cue()->hold_until_ms > now)
    out.active_cue = coach_.last_cue();
  out.session_id = session_id_;
  out.game = game_;
  out.coach_intensity = coach_.intensity();
  out.accepted = accepted_;
  out.refused = refused_;
  out.events = events_;
  out.cues = cues_count_;
  out.suppressed = suppressed_;
  return out;
}

}  // namespace kova::games
