#include "kova/node_games/games_runtime.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/base/random.h"
#include "kova/core/speech.h"
#include "kova/games_native/config.h"
#include "kova/games_native/listener.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/node_runtime/spawn_named.h"

namespace kova::node_host {
namespace {

namespace fs = std::filesystem;
namespace run_diag = node_runtime::diag;
namespace gn = games_native;
using kova::games::GameClock;
using kova::games::GsiGame;
using kova::games::GsiIngest;

void games_diag(const fs::path& data_dir, const run_diag::DiagEvent& event) {
  run_diag::ryx_outcome::write(data_dir, event);
}

run_diag::Game games_diag_game(GsiGame game) noexcept {
  return game == GsiGame::Dota2 ? run_diag::Game::Dota2 : run_diag::Game::Cs2;
}

// Milliseconds since the session began on the uptime clock, which stands
// still while the computer sleeps.
class GamesUptimeClock final : public GameClock {
 public:
  [[nodiscard]] std::string debug_description() const override { return "uptime clock"; }
  [[nodiscard]] std::uint64_t now_ms() override {
    const auto elapsed = std::chrono::steady_clock::now() - origin_;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  }

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

// The session's telemetry: configuration and silence records go to the
// diagnostics log at once; payloads and events are counted into the intake
// batch, which the worker writes at most every 10 s and at the stop.
class DiagGamesTelemetry final : public kova::games::GameTelemetrySink {
 public:
  DiagGamesTelemetry(fs::path data_dir, GsiGame game, std::shared_ptr<GameClock> clock)
      : data_dir_(std::move(data_dir)), game_(game), clock_(std::move(clock)) {}

  [[nodiscard]] std::string debug_description() const override { return "diagnostics log"; }

  void record(const kova::games::GameTelemetryRecord& record) override {
    namespace t = kova::games::telemetry;
    std::lock_guard lock(mutex_);
    const auto bump = [](std::uint32_t& counter) {
      if (counter != UINT32_MAX) ++counter;
    };
    switch (record.event.index()) {
      case 0: {
        const auto& runtime = std::get<t::RuntimeRecord>(record.event);
        games_diag(data_dir_, run_diag::GamesConfig{games_diag_game(runtime.game),
                                                static_cast<run_diag::ConfigAction>(runtime.first),
                                                static_cast<run_diag::ConfigOutcome>(runtime.second)});
        break;
      }
      case 3:
        bump(accepted_);
        dirty_ = true;
        break;
      case 4:
        bump(rejected_);
        last_rejection_ = std::get<t::PayloadRefused>(record.event).refusal;
        dirty_ = true;
        break;
      case 5:
        bump(events_);
        dirty_ = true;
        break;
      case 8:
        games_diag(data_dir_, run_diag::GamesHeartbeat{
                                  games_diag_game(std::get<t::StaleFeed>(record.event).game)});
        break;
      default:
        break;
    }
  }

  // Writes the intake totals when they changed since the last record and
  // either `force` or the flush period since then.
  void flush(bool force) {
    std::lock_guard lock(mutex_);
    if (!dirty_) return;
    const std::uint64_t now = clock_->now_ms();
    if (!force && now - last_flush_ms_ < kGamesIntakeFlushMs) return;
    games_diag(data_dir_, run_diag::GamesIntake{games_diag_game(game_), accepted_, rejected_, events_,
                                            last_rejection_});
    dirty_ = false;
    last_flush_ms_ = now;
  }

 private:
  fs::path data_dir_;
  GsiGame game_;
  std::shared_ptr<GameClock> clock_;
  std::mutex mutex_;
  std::uint64_t last_flush_ms_ = 0;  // REQUIRES: mutex_ is held (and below).
  std::uint32_t accepted_ = 0;
  std::uint32_t rejected_ = 0;
  std::uint32_t events_ = 0;
  std::optional<kova::games::RejectionCode> last_rejection_;
  bool dirty_ = false;
};

// The session's ingest behind its mutex, as the listener's handler. The
// sinks are called inside accept and tick, so the core is always taken
// before the telemetry batch.
class GamesSessionCore final : public gn::GsiIngestHandler {
 public:
  explicit GamesSessionCore(GsiIngest ingest) : ingest_(std::move(ingest)) {}

  [[nodiscard]] gn::GsiIngestOutcome ingest(std::string body) override {
    std::lock_guard lock(mutex_);
    auto taken = ingest_.accept(body);
    if (taken) return gn::GsiIngestOutcome::Accepted;
    return gn::gsi_outcome_of(taken.error());
  }

  kova::games::FeedState tick() {
    std::lock_guard lock(mutex_);
    (void)ingest_.tick();
    return ingest_.snapshot().feed;
  }

  void set_intensity(std::uint8_t intensity) {
    std::lock_guard lock(mutex_);
    ingest_.set_coach_intensity(intensity);
  }

 private:
  std::mutex mutex_;
  GsiIngest ingest_;  // REQUIRES: mutex_ is held.
};

struct GamesRunningSession {
  GsiGame game = GsiGame::Dota2;
  kova::games::GsiSessionId id{};
  std::shared_ptr<GameClock> clock;
  std::shared_ptr<DiagGamesTelemetry> telemetry;
  std::shared_ptr<games_session::AnnouncementCueSink> cues;
  std::shared_ptr<GamesSessionCore> core;
  std::optional<gn::LoopbackGsiListener> listener;
  gn::InstalledGsiConfig config;
};

// 16 random bytes shaped as a version-4 UUID.
std::array<std::uint8_t, 16> games_random_uuid() {
  std::array<std::uint8_t, 16> bytes{};
  base::fill_random(std::span<std::uint8_t>(bytes));
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

GamesGame games_status_game(GsiGame game) noexcept {
  return game == GsiGame::Dota2 ? GamesGame::Dota2 : GamesGame::Cs2;
}

GamesFeed games_status_feed(kova::games::FeedState feed) noexcept {
  switch (feed) {
    case kova::games::FeedState::NoPayload:
      return GamesFeed::Waiting;
    case kova::games::FeedState::Fresh:
      return GamesFeed::Live;
    case kova::games::FeedState::Stale:
      return GamesFeed::Stale;
  }
  return GamesFeed::None;
}

class GamesWorker {
 public:
  GamesWorker(fs::path data_dir, node_runtime::Sender<Announcement> announcements,
              std::shared_ptr<GamesRuntime::Shared> shared, GamesRuntimeOptions options)
      : data_dir_(std::move(data_dir)),
        announcements_(std::move(announcements)),
        shared_(std::move(shared)),
        options_(std::move(options)) {}

  void run(node_runtime::Receiver<GamesCommand> commands) {
    sweep();
    const games::GamesSettings settings = games::load(data_dir_);
    update_status([&](GamesStatus& status) { take_settings(status, settings); });
    if (settings.dota2_enabled || settings.cs2_enabled) start_session(settings);

    // Ticks only while a session runs: at rest the worker waits for a
    // command or the close of the channel alone.
    auto next_tick = std::chrono::steady_clock::now() + options_.tick_period;
    for (;;) {
      const bool had_session = session_.has_value();
      const auto deadline =
          had_session ? next_tick : std::chrono::steady_clock::now() + std::chrono::hours(24);
      if (auto command = commands.recv_until(deadline)) {
        apply(*command);
        if (!had_session) next_tick = std::chrono::steady_clock::now() + options_.tick_period;
      } else if (commands.disconnected()) {
        break;
      }
      if (session_ && std::chrono::steady_clock::now() >= next_tick) {
        tick();
        next_tick = std::chrono::steady_clock::now() + options_.tick_period;
      }
    }
    stop_session();
  }

 private:
  template <class F>
  void update_status(F change) {
    std::lock_guard lock(shared_->mutex);
    change(shared_->status);
  }

  static void take_settings(GamesStatus& status, const games::GamesSettings& settings) {
    status.dota2_enabled = settings.dota2_enabled;
    status.cs2_enabled = settings.cs2_enabled;
    status.intensity = static_cast<std::uint8_t>(settings.coach_intensity);
  }

  std::vector<fs::path> libraries() const {
    return options_.libraries ? options_.libraries() : gn::discover_steam_libraries();
  }

  void sweep() {
    if (!gn::remove_all_gsi_configs(libraries())) games_diag(data_dir_, run_diag::GamesSweepFailed{});
  }

  void apply(const GamesCommand& command) {
    games::GamesSettings settings = games::load(data_dir_);
    switch (command.tag) {
      case GamesCommand::Tag::SetDota2Enabled:
        settings.dota2_enabled = command.value != 0;
        break;
      case GamesCommand::Tag::SetCs2Enabled:
        settings.cs2_enabled = command.value != 0;
        break;
      case GamesCommand::Tag::SetCoachIntensity:
        // A value past the last intensity is the most talkative one.
        settings.coach_intensity =
            static_cast<kova::games::CoachIntensity>(std::min<std::uint8_t>(command.value, 3));
        break;
    }
    auto stored = games::store(data_dir_, settings);
    if (!stored) {
      update_status([](GamesStatus& status) { status.detail = GamesDetail::ChoiceNotSaved; });
      return;
    }
    update_status([&](GamesStatus& status) {
      take_settings(status, *stored);
      if (status.detail == GamesDetail::ChoiceNotSaved) status.detail = GamesDetail::None;
    });
    if (command.tag == GamesCommand::Tag::SetCoachIntensity) {
      if (session_)
        session_->core->set_intensity(static_cast<std::uint8_t>(stored->coach_intensity));
      return;
    }
    std::optional<GsiGame> wanted;
    if (stored->dota2_enabled) {
      wanted = GsiGame::Dota2;
    } else if (stored->cs2_enabled) {
      wanted = GsiGame::Cs2;
    }
    if (!wanted) {
      stop_session();
    } else if (!session_) {
      start_session(*stored);
    } else if (session_->game != *wanted) {
      stop_session();
      start_session(*stored);
    }
  }

  void start_session(const games::GamesSettings& settings) {
    for (GsiGame game : {GsiGame::Dota2, GsiGame::Cs2}) {
      const bool enabled = game == GsiGame::Dota2 ? settings.dota2_enabled : settings.cs2_enabled;
      if (enabled && try_start(game, settings)) return;
    }
  }

  bool try_start(GsiGame game, const games::GamesSettings& settings) {
    update_status([&](GamesStatus& status) {
      status.state = GamesState::Starting;
      status.detail = GamesDetail::None;
      status.game = games_status_game(game);
      status.feed = GamesFeed::None;
    });
    sweep();

    GamesRunningSession session;
    session.game = game;
    session.clock = options_.clock ? options_.clock() : std::make_shared<GamesUptimeClock>();
    std::array<std::uint8_t, 32> token_bytes{};
    base::fill_random(token_bytes);
    const kova::games::GsiSessionToken token =
        kova::games::GsiSessionToken::from_random(token_bytes);
    session.id = games_random_uuid();

    session.telemetry = std::make_shared<DiagGamesTelemetry>(data_dir_, game, session.clock);
    session.cues = std::make_shared<games_session::AnnouncementCueSink>(announcements_, data_dir_,
                                                                        session.clock);
    session.core = std::make_shared<GamesSessionCore>(GsiIngest::with_delivery(
        session.id, game, token, static_cast<std::uint8_t>(settings.coach_intensity),
        kova::games::GsiIngestConfig{}, session.clock, session.telemetry, session.cues));

    const auto failed = [&](GamesDetail detail) {
      update_status([&](GamesStatus& status) {
        status.state = GamesState::Failed;
        status.detail = detail;
      });
      games_diag(data_dir_, run_diag::GamesSession{games_diag_game(game), false});
      return false;
    };
    auto listener = gn::LoopbackGsiListener::start(session.core, gn::GsiListenerConfig{});
    if (!listener) return failed(GamesDetail::ListenerFailed);
    session.listener.emplace(*std::move(listener));

    const std::string endpoint =
        "http://" + session.listener->local_addr_text() + session.listener->path();
    const auto record_config = [&](bool succeeded) {
      session.telemetry->record(kova::games::GameTelemetryRecord{
          session.id, session.clock->now_ms(),
          kova::games::telemetry::RuntimeRecord{
              game, static_cast<std::uint8_t>(run_diag::ConfigAction::Install),
              static_cast<std::uint8_t>(succeeded ? run_diag::ConfigOutcome::Succeeded
                                                  : run_diag::ConfigOutcome::Failed)}});
    };
    auto installed = gn::install_gsi_config(game, endpoint, token.text(), libraries());
    if (!installed) {
      record_config(false);
      session.cues->cancel_session(session.id);
      (void)session.listener->stop();
      const bool missing =
          std::holds_alternative<gn::GsiConfigError::NotInstalled>(installed.error().v);
      return failed(missing ? GamesDetail::GameNotFound : GamesDetail::ConfigNotWritten);
    }
    record_config(true);
    session.config = *std::move(installed);
    update_status([&](GamesStatus& status) {
      status.state = GamesState::Listening;
      status.detail = GamesDetail::None;
      status.game = games_status_game(game);
      status.feed = GamesFeed::Waiting;
    });
    games_diag(data_dir_, run_diag::GamesSession{games_diag_game(game), true});
    session_.emplace(std::move(session));
    return true;
  }

  void stop_session() {
    if (!session_) return;
    GamesRunningSession& session = *session_;
    session.cues->cancel_session(session.id);
    const bool listener_stopped = session.listener->stop().has_value();
    games_diag(data_dir_, run_diag::GamesSession{games_diag_game(session.game), false});
    const bool removed = session.config.remove().has_value();
    session.telemetry->record(kova::games::GameTelemetryRecord{
        session.id, session.clock->now_ms(),
        kova::games::telemetry::RuntimeRecord{
            session.game, static_cast<std::uint8_t>(run_diag::ConfigAction::Remove),
            static_cast<std::uint8_t>(removed ? run_diag::ConfigOutcome::Succeeded
                                              : run_diag::ConfigOutcome::Failed)}});
    session.telemetry->flush(true);
    update_status([&](GamesStatus& status) {
      status.state = GamesState::Off;
      status.game = GamesGame::None;
      status.feed = GamesFeed::None;
      status.detail = listener_stopped && removed ? GamesDetail::None : GamesDetail::StopIncomplete;
    });
    session_.reset();
  }

  void tick() {
    if (!session_) return;
    const kova::games::FeedState feed = session_->core->tick();
    session_->telemetry->flush(false);
    const GamesGame game = games_status_game(session_->game);
    update_status([&](GamesStatus& status) {
      status.state =
          feed == kova::games::FeedState::Stale ? GamesState::Silent : GamesState::Listening;
      status.feed = games_status_feed(feed);
      status.game = game;
    });
  }

  fs::path data_dir_;
  node_runtime::Sender<Announcement> announcements_;
  std::shared_ptr<GamesRuntime::Shared> shared_;
  GamesRuntimeOptions options_;
  std::optional<GamesRunningSession> session_;
};

}  // namespace

std::unique_ptr<GamesRuntime> GamesRuntime::start(fs::path data_dir,
                                                  node_runtime::Sender<Announcement> announcements,
                                                  GamesRuntimeOptions options) {
  std::unique_ptr<GamesRuntime> runtime(new GamesRuntime());
  auto [commands, received] = node_runtime::make_channel<GamesCommand>(kGamesCommandCapacity);
  auto worker = node_runtime::spawn_named(
      "kova-games-link", [received = std::move(received),
                          body = std::make_shared<GamesWorker>(
                              std::move(data_dir), std::move(announcements), runtime->shared_,
                              std::move(options))]() mutable { body->run(std::move(received)); });
  // Without its thread the runtime refuses every command.
  if (worker) {
    runtime->commands_.emplace(std::move(commands));
    runtime->worker_ = *std::move(worker);
  }
  return runtime;
}

GamesRuntime::~GamesRuntime() {
  stop();
}

GamesStatus GamesRuntime::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

bool GamesRuntime::send(GamesCommand command) {
  if (!commands_) return false;
  return commands_->try_send(command) == node_runtime::SendResult::Sent;
}

void GamesRuntime::stop() {
  commands_.reset();
  if (worker_.joinable()) worker_.join();
}

namespace games_session {

run_diag::LatencyBucket latency_bucket(std::uint64_t created_ms, std::uint64_t now_ms) noexcept {
  if (created_ms >= now_ms) return run_diag::LatencyBucket::Under1ms;
  const std::uint64_t late = now_ms - created_ms;
  if (late < 5) return run_diag::LatencyBucket::Under5ms;
  if (late < 25) return run_diag::LatencyBucket::Under25ms;
  if (late < 100) return run_diag::LatencyBucket::Under100ms;
  return run_diag::LatencyBucket::Above100ms;
}

void AnnouncementCueSink::submit(const kova::games::GameCue& cue) {
  const run_diag::LatencyBucket latency = latency_bucket(cue.issued_at_ms, clock_->now_ms());
  run_diag::CueOutcome outcome = run_diag::CueOutcome::Cancelled;
  if (live_.load(std::memory_order_acquire)) {
    auto line = core::canonical_speech(kova::games::cue_line(cue.kind));
    if (!line) stop_process("closed game cue line is canonical");
    switch (announcements_.try_send(Announcement{.text = std::move(*line).into_string()})) {
      case node_runtime::SendResult::Sent:
        outcome = run_diag::CueOutcome::Delivered;
        break;
      case node_runtime::SendResult::TimedOut:
        outcome = run_diag::CueOutcome::QueueFull;
        break;
      case node_runtime::SendResult::Closed:
        outcome = run_diag::CueOutcome::Cancelled;
        break;
    }
  }
  // The coach's cues are the log's, in the same order.
  games_diag(data_dir_, run_diag::GamesCue{static_cast<run_diag::Cue>(cue.kind), outcome, latency});
}

void AnnouncementCueSink::cancel_session(const kova::games::GsiSessionId&) {
  live_.store(false, std::memory_order_release);
}

}  // namespace games_session
}  // namespace kova::node_host
