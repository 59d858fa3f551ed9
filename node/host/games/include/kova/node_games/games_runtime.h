// The games coach of the node: one worker thread, "kova-games-link", that
// keeps the games settings ("games.json", games.h), runs at most one game
// session at a time and publishes the coach's status. A session is one
// game's state integration: the loopback listener the game posts to, the
// game's integration file naming it, the ingest whose coach picks the cues,
// and the cues spoken through the scene host's announcements.
//
//   auto games = GamesRuntime::start(data_dir, announcements);
//   games->send({GamesCommand::Tag::SetDota2Enabled, 1});   // never waits
//   GamesStatus status = games->status();                   // a short copy
//   games->stop();                                          // joined
//
// The node's thread only reads the status and sends commands; everything
// else happens on the worker and on the listener's threads of the running
// session. The worker ticks its session once a tick period (1 s): a game
// that stops posting shows as silent, and the intake totals are written to
// the diagnostics log at most every 10 s.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/games/ingest.h"
#include "kova/node_games/games.h"
#include "kova/node_host/announcement.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_runtime/diag_event.h"

namespace kova::node_host {

enum class GamesState : std::uint8_t { Off, Starting, Listening, Silent, Failed };
enum class GamesDetail : std::uint8_t {
  ListenerFailed,    // the local listener could not be opened
  GameNotFound,      // no Steam library holds the game
  ConfigNotWritten,  // the integration file could not be written into the game
  StopIncomplete,    // the last stop did not finish cleanly
  ChoiceNotSaved,    // the last settings change could not be stored
  None,
};
enum class GamesFeed : std::uint8_t { Waiting, Live, Stale, None };
enum class GamesGame : std::uint8_t { Dota2, Cs2, None };

// The coach's status as the games screen shows it.
struct GamesStatus {
  bool dota2_enabled = false;
  bool cs2_enabled = false;
  GamesGame game = GamesGame::None;  // of the running or last attempted session
  GamesFeed feed = GamesFeed::None;
  std::uint8_t intensity = 2;  // a kova::games::CoachIntensity
  GamesState state = GamesState::Off;
  GamesDetail detail = GamesDetail::None;
  friend bool operator==(const GamesStatus&, const GamesStatus&) = default;
};

struct GamesCommand {
  enum class Tag : std::uint8_t { SetDota2Enabled, SetCs2Enabled, SetCoachIntensity };
  Tag tag = Tag::SetDota2Enabled;
  std::uint8_t value = 0;  // 0 or 1, or the intensity
  friend bool operator==(const GamesCommand&, const GamesCommand&) = default;
};

inline constexpr std::size_t kGamesCommandCapacity = 8;
// How often the intake totals may be written while a session runs.
inline constexpr std::uint64_t kGamesIntakeFlushMs = 10000;

struct GamesRuntimeOptions {
  // Makes the clock of each new session; the uptime clock when empty.
  std::function<std::shared_ptr<kova::games::GameClock>()> clock;
  // Steam's libraries; those below "HOME" when empty.
  std::function<std::vector<std::filesystem::path>()> libraries;
  std::chrono::milliseconds tick_period{1000};
};

class GamesRuntime {
 public:
  // Starts "kova-games-link" over `data_dir`; cues go to `announcements`
  // without waiting. A runtime whose thread could not be started refuses
  // every command.
  [[nodiscard]] static std::unique_ptr<GamesRuntime> start(
      std::filesystem::path data_dir, node_runtime::Sender<Announcement> announcements,
      GamesRuntimeOptions options = {});

  GamesRuntime(const GamesRuntime&) = delete;
  GamesRuntime& operator=(const GamesRuntime&) = delete;
  // stop()
  ~GamesRuntime();

  [[nodiscard]] GamesStatus status() const;
  // Queues `command` without waiting; false when eight wait already or the
  // worker has ended.
  [[nodiscard]] bool send(GamesCommand command);
  // Closes the commands: the worker stops its session (listener, file,
  // last intake record) and ends, and is joined.
  void stop();

  struct Shared {
    mutable std::mutex mutex;
    GamesStatus status;  // REQUIRES: mutex is held.
  };

 private:
  GamesRuntime() = default;
  std::optional<node_runtime::Sender<GamesCommand>> commands_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread worker_;
};

namespace games_session {

// The bucket of a cue's delay between its making and its submission.
[[nodiscard]] node_runtime::diag::LatencyBucket latency_bucket(std::uint64_t created_ms,
                                                               std::uint64_t now_ms) noexcept;

// The session's cue sink: while the session is live each cue's line is
// offered to the announcements without waiting; every cue leaves a
// "games.cue" record with what became of it.
class AnnouncementCueSink final : public kova::games::GameCueSink {
 public:
  AnnouncementCueSink(node_runtime::Sender<Announcement> announcements,
                      std::filesystem::path data_dir, std::shared_ptr<kova::games::GameClock> clock)
      : announcements_(std::move(announcements)),
        data_dir_(std::move(data_dir)),
        clock_(std::move(clock)) {}

  [[nodiscard]] std::string debug_description() const override { return "announcements"; }
  void submit(const kova::games::GameCue& cue) override;
  void cancel_session(const kova::games::GsiSessionId& session_id) override;

 private:
  node_runtime::Sender<Announcement> announcements_;
  std::filesystem::path data_dir_;
  std::shared_ptr<kova::games::GameClock> clock_;
  std::atomic<bool> live_{true};
};

}  // namespace games_session
}  // namespace kova::node_host
