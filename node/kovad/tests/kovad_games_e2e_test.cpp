// The games coach in the real kovad: with Dota 2 chosen in "games.json" the
// daemon writes its integration file into the game in the Steam folder of
// the home it is given, answers the game's posts on the loopback endpoint
// the file names, and at quit takes the file away and exits 0.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "games_test_support.h"
#include "kova/testkit/files.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

using node_host::games_testing::dota_payload;
using node_host::games_testing::FakeSteam;
using node_host::games_testing::post_status;

TEST_F(DaemonTest, KovadWatchesTheChosenGameAndTakesItsFileAwayAtQuit) {
  past_first_run();
  ASSERT_TRUE(testkit::write_file(data_dir() / "games.json", R"({"dota2Enabled": true})"));
  const FakeSteam steam;
  const std::filesystem::path config = steam.config(games::GsiGame::Dota2);
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"HOME=" + steam.home().string()}));

  std::optional<node_host::games_testing::GsiEndpoint> endpoint;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!endpoint && std::chrono::steady_clock::now() < deadline) {
    endpoint = node_host::games_testing::read_endpoint(config);
    if (!endpoint) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(endpoint.has_value()) << "no integration file in the game";
  EXPECT_EQ(post_status(endpoint->port, dota_payload("not-the-token", 1)), 401);
  EXPECT_EQ(post_status(endpoint->port, dota_payload(endpoint->token, 1)), 204);

  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_EQ(post_status(endpoint->port, dota_payload(endpoint->token, 2)), 0)
      << "the listener went";
  const std::vector<std::string> sessions =
      node_host::games_testing::diag_lines(data_dir(), "games.session");
  EXPECT_EQ(sessions, (std::vector<std::string>{
                          R"({"event":"games.session","kind":"dota2","linked":true})",
                          R"({"event":"games.session","kind":"dota2","linked":false})"}));
}

}  // namespace
}  // namespace kova::daemon::testing
