// The games coach's worker over a Steam folder of a temporary home, with the
// real loopback listener posted to as the game would, on a session clock
// the test moves.
#include "kova/node_games/games_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "games_test_support.h"
#include "host_test_support.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "scene_host_test_support.h"

namespace kova::node_host {
namespace games_runtime_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using games_testing::FakeSteam;
using games_testing::GsiEndpoint;
using games_testing::VirtualGameClock;
using kova::games::GsiGame;
using Tag = GamesCommand::Tag;

class GamesRuntimeTest : public ::testing::Test {
 protected:
  void start_runtime() {
    auto [lines, spoken] = node_runtime::make_channel<Announcement>(4);
    spoken_.emplace(std::move(spoken));
    GamesRuntimeOptions options;
    options.clock = [this] {
      clocks_.push_back(std::make_shared<VirtualGameClock>());
      return clocks_.back();
    };
    options.libraries = [this] { return std::vector<fs::path>{steam_.library()}; };
    options.tick_period = 10ms;
    runtime_ = GamesRuntime::start(dir_.path(), std::move(lines), std::move(options));
  }

  // Waits until the status satisfies `wanted`; the last status seen.
  GamesStatus status_once(const std::function<bool(const GamesStatus&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    GamesStatus status = runtime_->status();
    while (!wanted(status) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
      status = runtime_->status();
    }
    return status;
  }

  GamesStatus listening_to(GamesGame game) {
    return status_once([game](const GamesStatus& s) {
      return s.state == GamesState::Listening && s.game == game;
    });
  }

  std::optional<GsiEndpoint> endpoint(GsiGame game) {
    return games_testing::read_endpoint(steam_.config(game));
  }

  testing::TempFolder dir_;
  FakeSteam steam_;
  std::vector<std::shared_ptr<VirtualGameClock>> clocks_;  // the worker's only
  std::optional<node_runtime::Receiver<Announcement>> spoken_;
  std::unique_ptr<GamesRuntime> runtime_;
};

TEST_F(GamesRuntimeTest, WithoutSettingsNothingIsWatched) {
  start_runtime();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runtime_->status(), GamesStatus{});
  EXPECT_FALSE(fs::exists(dir_.path() / "games.json"));
  runtime_->stop();
  EXPECT_FALSE(runtime_->send({Tag::SetDota2Enabled, 1})) << "no worker after the stop";
}

TEST_F(GamesRuntimeTest, TheListenerAnswersTheGameAndTheFeedGoesSilent) {
  start_runtime();
  ASSERT_TRUE(runtime_->send({Tag::SetDota2Enabled, 1}));
  GamesStatus status = listening_to(GamesGame::Dota2);
  ASSERT_EQ(status.state, GamesState::Listening);
  EXPECT_EQ(status.feed, GamesFeed::Waiting);
  EXPECT_TRUE(status.dota2_enabled);
  EXPECT_EQ(games::load(dir_.path()),
            (games::GamesSettings{true, false, kova::games::CoachIntensity::Balanced}));
  const auto gsi = endpoint(GsiGame::Dota2);
  ASSERT_TRUE(gsi.has_value());
  ASSERT_EQ(gsi->token.size(), 64U);
  VirtualGameClock& clock = *clocks_.at(0);

  EXPECT_EQ(games_testing::post_status(gsi->port, games_testing::dota_payload("wrong", 100)), 401);
  EXPECT_EQ(games_testing::post_status(gsi->port, games_testing::dota_payload(gsi->token, 100)),
            204);
  EXPECT_EQ(games_testing::post_status(gsi->port, games_testing::dota_payload(gsi->token, 100)),
            409);
  status = status_once([](const GamesStatus& s) { return s.feed == GamesFeed::Live; });
  EXPECT_EQ(status.state, GamesState::Listening);

  // The hero's health falls: the coach's cue is offered to the announcements.
  clock.advance(10);
  EXPECT_EQ(
      games_testing::post_status(gsi->port, games_testing::dota_payload(gsi->token, 101, 150)),
      204);
  EXPECT_EQ(spoken_->recv_until(std::chrono::steady_clock::now() + 5s),
            std::optional(
                Announcement{.kind = Announcement::Kind::Notice, .text = "Критическое здоровье."}));

  // Sixty-four payloads in one second of the session clock, then a refusal.
  clock.advance(1000);
  int accepted = 0;
  for (std::uint64_t ts = 200; ts < 264; ++ts) {
    accepted +=
        games_testing::post_status(gsi->port, games_testing::dota_payload(gsi->token, ts)) == 204;
  }
  EXPECT_EQ(accepted, 64);
  EXPECT_EQ(games_testing::post_status(gsi->port, games_testing::dota_payload(gsi->token, 264)),
            429);

  clock.advance(5000);
  status = status_once([](const GamesStatus& s) { return s.state == GamesState::Silent; });
  EXPECT_EQ(status.state, GamesState::Silent);
  EXPECT_EQ(status.feed, GamesFeed::Stale);
  clock.advance(1);
  EXPECT_EQ(games_testing::post_status(gsi->port, games_testing::dota_payload(gsi->token, 300)),
            204);
  status = status_once([](const GamesStatus& s) { return s.state == GamesState::Listening; });
  EXPECT_EQ(status.feed, GamesFeed::Live);

  // Switched off: the listener goes, the file is removed, the totals written.
  ASSERT_TRUE(runtime_->send({Tag::SetDota2Enabled, 0}));
  status = status_once([](const GamesStatus& s) { return s.state == GamesState::Off; });
  EXPECT_EQ(status, (GamesStatus{.intensity = 2}));
  EXPECT_FALSE(fs::exists(steam_.config(GsiGame::Dota2)));
  EXPECT_EQ(games_testing::post_status(gsi->port, games_testing::dota_payload(gsi->token, 301)), 0);
  const std::vector<std::string> records = games_testing::diag_lines(dir_.path());
  const std::vector<std::string> expected_tail{
      R"({"event":"games.session","kind":"dota2","linked":false})",
      R"({"event":"games.config","kind":"dota2","action":"remove","outcome":"succeeded"})",
      R"({"event":"games.intake","kind":"dota2","accepted":67,"rejected":3,"events":3,"last_rejection":"rate_limited"})"};
  ASSERT_GE(records.size(), 3U);
  EXPECT_EQ(std::vector<std::string>(records.end() - 3, records.end()), expected_tail);
  EXPECT_NE(
      std::find(records.begin(), records.end(), R"({"event":"games.heartbeat","kind":"dota2"})"),
      records.end());
  EXPECT_NE(
      std::find(
          records.begin(), records.end(),
          R"({"event":"games.cue","cue":"dota_critical_health","outcome":"delivered","latency":"under_1ms"})"),
      records.end());
}

TEST_F(GamesRuntimeTest, SwitchingGamesRewritesTheFilesAndAnIntensityLeavesThemBe) {
  start_runtime();
  ASSERT_TRUE(runtime_->send({Tag::SetCs2Enabled, 1}));
  ASSERT_EQ(listening_to(GamesGame::Cs2).game, GamesGame::Cs2);
  const auto first_cs2 = endpoint(GsiGame::Cs2);
  ASSERT_TRUE(first_cs2.has_value());
  ASSERT_TRUE(runtime_->send({Tag::SetDota2Enabled, 1}));
  // Dota 2 comes first when both are on.
  ASSERT_EQ(listening_to(GamesGame::Dota2).game, GamesGame::Dota2);
  EXPECT_FALSE(fs::exists(steam_.config(GsiGame::Cs2)));
  const auto dota = endpoint(GsiGame::Dota2);
  ASSERT_TRUE(dota.has_value());

  // The same game again, and a new intensity: the session stays as it was.
  ASSERT_TRUE(runtime_->send({Tag::SetDota2Enabled, 1}));
  ASSERT_TRUE(runtime_->send({Tag::SetCoachIntensity, 0}));
  GamesStatus status = status_once([](const GamesStatus& s) { return s.intensity == 0; });
  EXPECT_EQ(status.state, GamesState::Listening);
  EXPECT_EQ(endpoint(GsiGame::Dota2), dota);
  EXPECT_EQ(games::load(dir_.path()),
            (games::GamesSettings{true, true, kova::games::CoachIntensity::Silent}));
  // Silent now: the falling health is taken but not spoken.
  EXPECT_EQ(games_testing::post_status(dota->port, games_testing::dota_payload(dota->token, 1)),
            204);
  clocks_.back()->advance(10);
  EXPECT_EQ(
      games_testing::post_status(dota->port, games_testing::dota_payload(dota->token, 2, 100)),
      204);
  EXPECT_FALSE(spoken_->recv_until(std::chrono::steady_clock::now() + 100ms).has_value());

  // Dota 2 off while Counter-Strike 2 stays on: its session follows.
  ASSERT_TRUE(runtime_->send({Tag::SetDota2Enabled, 0}));
  ASSERT_EQ(listening_to(GamesGame::Cs2).game, GamesGame::Cs2);
  EXPECT_FALSE(fs::exists(steam_.config(GsiGame::Dota2)));
  const auto second_cs2 = endpoint(GsiGame::Cs2);
  ASSERT_TRUE(second_cs2.has_value());

  // Each session has a token of its own, all 32 of its bytes random: two
  // version-4 identifiers side by side would fix the version and variant
  // digits of both halves (one token in 4,096 has them by chance).
  const auto uuid_shaped = [](const std::string& token) {
    const auto variant = [](char c) { return c == '8' || c == '9' || c == 'a' || c == 'b'; };
    return token.size() == 64 && token[12] == '4' && token[44] == '4' && variant(token[16]) &&
           variant(token[48]);
  };
  EXPECT_NE(first_cs2->token, dota->token);
  EXPECT_NE(second_cs2->token, first_cs2->token);
  EXPECT_FALSE(uuid_shaped(first_cs2->token) && uuid_shaped(dota->token) &&
               uuid_shaped(second_cs2->token))
      << first_cs2->token << " " << dota->token << " " << second_cs2->token;

  // The stop takes the last session down with its file.
  runtime_->stop();
  EXPECT_FALSE(fs::exists(steam_.config(GsiGame::Cs2)));
}

TEST_F(GamesRuntimeTest, AGameNoLibraryHoldsFailsAndTheNextOneIsTried) {
  fs::remove_all(steam_.library() / "steamapps" / "common" / "dota 2 beta");
  const games::GamesSettings both{true, true, kova::games::CoachIntensity::Balanced};
  ASSERT_TRUE(games::store(dir_.path(), both));
  start_runtime();
  GamesStatus status = listening_to(GamesGame::Cs2);
  EXPECT_EQ(status.game, GamesGame::Cs2);
  EXPECT_EQ(status.detail, GamesDetail::None);
  runtime_->stop();

  fs::remove_all(steam_.library() / "steamapps" / "common");
  start_runtime();
  // Both games tried in their order; the status tells of the last one.
  status = status_once([](const GamesStatus& s) {
    return s.state == GamesState::Failed && s.game == GamesGame::Cs2;
  });
  EXPECT_EQ(status.state, GamesState::Failed);
  EXPECT_EQ(status.detail, GamesDetail::GameNotFound);
  EXPECT_EQ(status.game, GamesGame::Cs2);
}

TEST(GamesRuntimeCommands, TheNinthCommandWaitingIsRefusedAtOnce) {
  testing::TempFolder dir;
  // The worker is held in its first sweep while the commands queue up.
  std::promise<void> go;
  std::shared_future<void> held = go.get_future().share();
  GamesRuntimeOptions options;
  options.libraries = [held] {
    held.wait();
    return std::vector<fs::path>{};
  };
  auto [lines, spoken] = node_runtime::make_channel<Announcement>(4);
  std::unique_ptr<GamesRuntime> runtime =
      GamesRuntime::start(dir.path(), std::move(lines), std::move(options));
  for (std::uint8_t i = 0; i < kGamesCommandCapacity; ++i) {
    EXPECT_TRUE(runtime->send({Tag::SetCoachIntensity, static_cast<std::uint8_t>(i % 4)})) << i;
  }
  EXPECT_FALSE(runtime->send({Tag::SetCoachIntensity, 1}));
  go.set_value();
  runtime->stop();
  // The eighth, the last one taken, is what was stored.
  EXPECT_EQ(games::load(dir.path()).coach_intensity, kova::games::CoachIntensity::Verbose);
}

TEST_F(GamesRuntimeTest, AChoiceThatCannotBeStoredIsNotTaken) {
  // A folder in place of the settings file: the rename over it fails.
  fs::create_directories(dir_.path() / "games.json" / "x");
  start_runtime();
  ASSERT_TRUE(runtime_->send({Tag::SetDota2Enabled, 1}));
  GamesStatus status =
      status_once([](const GamesStatus& s) { return s.detail == GamesDetail::ChoiceNotSaved; });
  EXPECT_EQ(status.detail, GamesDetail::ChoiceNotSaved);
  EXPECT_EQ(status.state, GamesState::Off);
  EXPECT_FALSE(status.dota2_enabled);
  EXPECT_FALSE(fs::exists(steam_.config(GsiGame::Dota2)));
}

// The coach as the scene host starts it, on a session clock the test moves:
// the game's posts are answered, the cue reaches the node's announcements,
// the feed goes silent, a payload still arriving as the session stops is
// refused, and a cue the node can no longer hear is recorded as cancelled.
TEST(GamesThroughSceneHost, TheHostsCoachAnswersTheGameAndSpeaksItsCues) {
  // The host's due watch speaks no desktop calendar's alarm in between.
  const ::kova::os::calendar::testing::WithoutDesktopCalendar no_desktop_calendar;
  testing::TempFolder dir;
  testing::ScopedDataDir data(dir.path());
  ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir.path()));
  FakeSteam steam;
  auto clock = std::make_shared<VirtualGameClock>();
  GamesRuntimeOptions options;
  options.clock = [clock] { return clock; };
  options.libraries = [&steam] { return std::vector<fs::path>{steam.library()}; };
  SceneHost::Start started = SceneHost::start(&SystemRuntime::system_now, options);
  auto* host = std::get_if<SceneHost>(&started);
  ASSERT_NE(host, nullptr);
  GamesRuntime* coach = host->games();
  ASSERT_NE(coach, nullptr);
  const auto status_once = [coach](const std::function<bool(const GamesStatus&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    GamesStatus status = coach->status();
    while (!wanted(status) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
      status = coach->status();
    }
    return status;
  };

  ASSERT_TRUE(coach->send({Tag::SetDota2Enabled, 1}));
  ASSERT_EQ(status_once([](const GamesStatus& s) { return s.state == GamesState::Listening; }).game,
            GamesGame::Dota2);
  const auto gsi = games_testing::read_endpoint(steam.config(GsiGame::Dota2));
  ASSERT_TRUE(gsi.has_value());
  const auto post = [&gsi](std::uint64_t ts, int health = 900) {
    return games_testing::post_status(gsi->port,
                                      games_testing::dota_payload(gsi->token, ts, health));
  };
  EXPECT_EQ(games_testing::post_status(gsi->port, games_testing::dota_payload("wrong", 100)), 401);
  EXPECT_EQ(post(100), 204);
  EXPECT_EQ(post(100), 409);

  clock->advance(10);
  EXPECT_EQ(post(101, 150), 204);
  std::optional<std::string> heard;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!heard && std::chrono::steady_clock::now() < until) {
    auto line = host->announcements()->recv_until(until);
    if (line && line->text == "Критическое здоровье.") heard = line->text;
  }
  EXPECT_TRUE(heard.has_value()) << "the cue reaches the node's announcements";

  clock->advance(1000);
  int accepted = 0;
  for (std::uint64_t ts = 200; ts < 264; ++ts) accepted += post(ts) == 204;
  EXPECT_EQ(accepted, 64);
  EXPECT_EQ(post(264), 429) << "the 65th payload within one second";

  // 5000 ms of the session clock without a payload: silent on the next tick.
  clock->advance(5000);
  const GamesStatus silent =
      status_once([](const GamesStatus& s) { return s.state == GamesState::Silent; });
  EXPECT_EQ(silent.state, GamesState::Silent);
  EXPECT_EQ(silent.feed, GamesFeed::Stale);

  // A payload the game is still sending as the session stops is refused
  // unread: nothing is spoken after the stop.
  namespace gsock = games_native::gsi_sockets;
  const std::string late = gsock::request(games_testing::dota_payload(gsi->token, 300, 100));
  os::UniqueFd sending = gsock::connect_to(gsi->port);
  ASSERT_TRUE(sending.valid());
  gsock::send_text(sending.get(), std::string_view(late).substr(0, late.size() - 8));
  std::this_thread::sleep_for(100ms);  // the listener is reading it
  ASSERT_TRUE(coach->send({Tag::SetDota2Enabled, 0}));
  std::this_thread::sleep_for(300ms);  // the stop waits for the listener
  gsock::send_text(sending.get(), std::string_view(late).substr(late.size() - 8));
  // 503 when the listener was reading it, closed unanswered when it waited.
  EXPECT_FALSE(gsock::read_all(sending.get()).starts_with("HTTP/1.1 204"));
  const GamesStatus off =
      status_once([](const GamesStatus& s) { return s.state == GamesState::Off; });
  EXPECT_EQ(off.state, GamesState::Off);
  EXPECT_EQ(off.detail, GamesDetail::None);
  EXPECT_EQ(host->announcements()->try_recv(), std::nullopt) << "nothing spoken after the stop";
  EXPECT_FALSE(fs::exists(steam.config(GsiGame::Dota2)));
  EXPECT_EQ(post(301), 0) << "the listener answers nobody";

  // A new session; the node no longer takes announcements: its cue is
  // recorded as cancelled.
  ASSERT_TRUE(coach->send({Tag::SetDota2Enabled, 1}));
  ASSERT_EQ(
      status_once([](const GamesStatus& s) { return s.state == GamesState::Listening; }).state,
      GamesState::Listening);
  const auto again = games_testing::read_endpoint(steam.config(GsiGame::Dota2));
  ASSERT_TRUE(again.has_value());
  host->announcements().reset();
  const auto post_again = [&again](std::uint64_t ts, int health) {
    return games_testing::post_status(again->port,
                                      games_testing::dota_payload(again->token, ts, health));
  };
  clock->advance(20000);  // past the cue's cool-down
  EXPECT_EQ(post_again(400, 900), 204);
  clock->advance(10);
  EXPECT_EQ(post_again(401, 100), 204);
  const std::string cancelled =
      R"({"event":"games.cue","cue":"dota_critical_health","outcome":"cancelled")";
  bool recorded = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       !recorded && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
    for (const std::string& line : games_testing::diag_lines(dir.path())) {
      recorded = recorded || line.starts_with(cancelled);
    }
  }
  EXPECT_TRUE(recorded);

  // The host's stop ends the session first: the game's file is removed.
  started = SceneHost::HandedOver{};
  EXPECT_FALSE(fs::exists(steam.config(GsiGame::Dota2)));
}

}  // namespace games_runtime_test
}  // namespace kova::node_host
