// The games observer screen through a real node and scene host, whose games
// coach watches the Steam folder of a temporary home: the switches reach
// the coach, the game's posts are answered by its listener and the coach's
// cue is said by the node over the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "games_test_support.h"
#include "kova/node_games/games.h"
#include "kova/place_games/place.h"
#include "kova/testkit/scoped_env.h"
#include "kova/wire/testing/first_run.h"
#include "legacy_node_test_support.h"
#include "node_screens_test_support.h"

namespace kova::place_games {
namespace games_place_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kova::games::GsiGame;
using node_host::games_testing::FakeSteam;
using node_host::games_testing::post_status;
using Show = wire::Event::Show;

std::vector<std::string> games_row_titles(const wire::NodeView& view) {
  std::vector<std::string> titles;
  for (const types::Row& row : view.rows) titles.push_back(row.title);
  return titles;
}

std::optional<std::string> games_fact(const wire::NodeView& view, std::string_view name) {
  for (const wire::Fact& fact : view.facts) {
    if (fact.label == name) return fact.value;
  }
  return std::nullopt;
}


class GamesPlaceTest : public node_host::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    store_.reset();
    node_host::SceneHost::Start started = node_host::SceneHost::start();
    auto* host = std::get_if<node_host::SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    node_host::LegacyNode::Options options;
    options.voice = std::make_unique<node_host::testing::SpokenLines>(spoken_);
    node_ = node_host::LegacyNode::assemble(std::move(*host), std::move(options));
    (void)settle();
  }

  // Polls the node until `line` is said; every line shown meanwhile.
  std::vector<std::string> shown_until_said(std::string_view line) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) lines.push_back(show->view.line.text);
      }
      if (std::find(spoken_->begin(), spoken_->end(), line) != spoken_->end()) break;
      std::this_thread::sleep_for(2ms);
    }
    return lines;
  }

  std::shared_ptr<std::vector<std::string>> spoken_ = std::make_shared<std::vector<std::string>>();

  // Waits for the coach's file in the game; the endpoint it names.
  std::optional<node_host::games_testing::GsiEndpoint> endpoint_once(GsiGame game) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto endpoint = node_host::games_testing::read_endpoint(steam_.config(game))) {
        return endpoint;
      }
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  Show open_games() {
    EXPECT_TRUE(
        node_->send(wire::Request{wire::Request::Say{.text = "Открой игровой наблюдатель"}}));
    return settled();
  }

  FakeSteam steam_;
  testkit::ScopedEnv home_{"HOME", steam_.home().string()};
};

TEST_F(GamesPlaceTest, TheObserverWatchesTheChosenGameThroughTheSceneHost) {
  Show screen = open_games();
  EXPECT_EQ(screen.view.name, "Игровой наблюдатель");
  EXPECT_EQ(screen.view.line.text, "Наблюдение выключено.");
  EXPECT_EQ(games_row_titles(screen.view),
            (std::vector<std::string>{"Наблюдать Dota 2", "Наблюдать Counter-Strike 2",
                                      "Интенсивность"}));

  // Right after the choice the screen has it, before the coach takes it up.
  const Show asked = act(screen, "Наблюдать Dota 2");
  EXPECT_EQ(asked.view.rows.at(0).title, "Остановить Dota 2");
  EXPECT_NE(games_fact(asked.view, "Статус"), "выключено");
  auto dota = endpoint_once(GsiGame::Dota2);
  ASSERT_TRUE(dota.has_value());
  EXPECT_EQ(node_host::games::load(dir_.path()).dota2_enabled, true);
  // The link writes the game's file before it reports the session running.
  const auto running_by = std::chrono::steady_clock::now() + 10s;
  do {
    screen = open_games();
  } while (games_fact(screen.view, "Статус") == "запускается" &&
           std::chrono::steady_clock::now() < running_by);
  EXPECT_EQ(games_fact(screen.view, "Статус"), "идёт");
  EXPECT_EQ(games_fact(screen.view, "Игра"), "Dota 2");
  EXPECT_EQ(screen.view.rows.at(0).title, "Остановить Dota 2");

  using node_host::games_testing::dota_payload;
  EXPECT_EQ(post_status(dota->port, dota_payload("not-the-token", 10)), 401);
  EXPECT_EQ(post_status(dota->port, dota_payload(dota->token, 10)), 204);
  EXPECT_EQ(post_status(dota->port, dota_payload(dota->token, 10)), 409);
  EXPECT_EQ(post_status(dota->port, dota_payload(dota->token, 11, 120)), 204);
  // The cue is said over the observer's screen, which stays.
  const std::vector<std::string> shown = shown_until_said("Критическое здоровье.");
  EXPECT_NE(std::find(spoken_->begin(), spoken_->end(), "Критическое здоровье."), spoken_->end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Критическое здоровье."), shown.end());

  // Counter-Strike 2 on and Dota 2 off: the session moves to it.
  screen = open_games();
  (void)act(screen, "Наблюдать Counter-Strike 2");
  screen = open_games();
  (void)act(screen, "Остановить Dota 2");
  auto cs2 = endpoint_once(GsiGame::Cs2);
  ASSERT_TRUE(cs2.has_value());
  EXPECT_FALSE(fs::exists(steam_.config(GsiGame::Dota2)));
  EXPECT_EQ(post_status(dota->port, dota_payload(dota->token, 12)), 0) << "Dota 2's listener went";
  EXPECT_EQ(node_host::games::load(dir_.path()),
            (node_host::games::GamesSettings{false, true, kova::games::CoachIntensity::Balanced}));

  // The intensity chooser and a choice.
  screen = open_games();
  const Show chooser = act(screen, "Интенсивность");
  EXPECT_EQ(chooser.view.name, "Интенсивность");
  EXPECT_EQ(chooser.view.line.text, "Сколько говорить во время игры?");
  (void)act(chooser, "Подробно");
  // The coach stores the choice first and takes it into its status after:
  // the screen shows it only then.
  const auto taken_by = std::chrono::steady_clock::now() + 10s;
  do {
    screen = open_games();
  } while (games_fact(screen.view, "Интенсивность") != "Подробно" &&
           std::chrono::steady_clock::now() < taken_by);
  EXPECT_EQ(games_fact(screen.view, "Интенсивность"), "Подробно");
  EXPECT_EQ(node_host::games::load(dir_.path()).coach_intensity,
            kova::games::CoachIntensity::Verbose);
  EXPECT_EQ(node_host::games_testing::read_endpoint(steam_.config(GsiGame::Cs2)), cs2)
      << "the intensity leaves the game's file as it was";

  // The node's stop takes the session down with the game's file.
  node_.reset();
  EXPECT_FALSE(fs::exists(steam_.config(GsiGame::Cs2)));
}

// A node over a scene host made of parts has no games coach.
class GamesPlaceWithoutCoach : public node_host::legacy_node_testing::LegacyNodeTest {};

TEST_F(GamesPlaceWithoutCoach, EveryActionButTheChooserSaysTheObservationIsOff) {
  open();
  using session::action::Games;
  for (const Games action : {Games{session::kGamesCheck, 0}, Games{session::kGamesDota, 1},
                             Games{session::kGamesCs2, 0}, Games{session::kGamesSetIntensity, 3}}) {
    SCOPED_TRACE(static_cast<int>(action.sub_action));
    EXPECT_TRUE(node_->dispatch_session_action(action));
    const std::optional<wire::NodeView> view = shown();
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->kind, wire::NodeView::Kind::Object);
    EXPECT_EQ(view->line, (wire::Line{"Наблюдение выключено.", wire::Mark::None}));
    EXPECT_FALSE(view->name.has_value());
    EXPECT_TRUE(view->actions.empty());
  }
  EXPECT_EQ(node_->dispatch_session_action(Games{session::kGamesIntensityScreen, 0}),
            node_host::Answer(std::unexpected(wire::Refusal::Stale)));
}

TEST(GamesPlaceStatus, TheObserverScreenTakesTheCoachStatus) {
  const node_host::GamesStatus status{.dota2_enabled = true,
                                      .cs2_enabled = false,
                                      .game = node_host::GamesGame::Dota2,
                                      .feed = node_host::GamesFeed::Stale,
                                      .intensity = 3,
                                      .state = node_host::GamesState::Silent,
                                      .detail = node_host::GamesDetail::ChoiceNotSaved};
  const session::GamesObserverStatus observed = observer_status(status);
  EXPECT_EQ(observed, (session::GamesObserverStatus{.watching_dota = true,
                                                    .current_game = session::ObservedGame::Dota2,
                                                    .intensity = 3,
                                                    .state = 3,
                                                    .last_outcome = 4}));
  session::Offers offers;
  const wire::NodeView view = session::games_observer_view(
      observed, [&offers](session::SessionAction a) { return offers.offer(std::move(a)); });
  EXPECT_EQ(view.line, (wire::Line{"Выбор не сохранился.", wire::Mark::None}));
  EXPECT_EQ(games_fact(view, "Статус"), "молчит");
}

}  // namespace games_place_test
}  // namespace kova::place_games
