// The games settings file: the reading rules as a table, a damaged file put
// aside, the store's sweep of its leftovers, and the cue sink's outcomes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "games_test_support.h"
#include "host_test_support.h"
#include "kova/node_games/games.h"
#include "kova/node_games/games_runtime.h"
#include "kova/testkit/files.h"

namespace kova::node_host {
namespace games_settings_test {

namespace fs = std::filesystem;
using games::GamesSettings;
using kova::games::CoachIntensity;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

std::vector<std::string> games_folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GamesSettingsFile, ReadsWhatTheRulesAllowAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<GamesSettings> read;  // none: damaged
  };
  const GamesSettings defaults{};
  const std::vector<Case> cases{
      {"{}", defaults},
      {R"({"dota2Enabled": true})", GamesSettings{true, false, CoachIntensity::Balanced}},
      {" {\"cs2Enabled\":true,\"coachIntensity\":\"verbose\"}\n\t",
       GamesSettings{false, true, CoachIntensity::Verbose}},
      {R"({"coachIntensity": {"silent": null}})",
       GamesSettings{false, false, CoachIntensity::Silent}},
      {R"([true])", GamesSettings{true, false, CoachIntensity::Balanced}},
      {R"([false, true, "critical"])", GamesSettings{false, true, CoachIntensity::Critical}},
      {"[]", defaults},
      {R"({"dota2Enabled": "yes"})", std::nullopt},
      {R"({"volume": 3})", std::nullopt},
      {R"({"coachIntensity": "quiet"})", std::nullopt},
      {R"({"coachIntensity": 2})", std::nullopt},
      {R"({"coachIntensity": {"silent": 1}})", std::nullopt},
      {R"({"dota2Enabled": true, "dota2Enabled": false})", std::nullopt},
      {R"([true, false, "balanced", 1])", std::nullopt},
      {R"({} x)", std::nullopt},
      {"true", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = games::parse_settings(c.text);
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      EXPECT_FALSE(read.has_value()) << c.text;
    }
  }
}

TEST(GamesSettingsFile, AnUnknownIntensityIsQuotedWithTheAllowedNames) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"a string", R"({"coachIntensity": "quiet"})", "\"quiet\""},
      {"a one-member object", R"({"coachIntensity": {"Silent": null}})", "\"Silent\""},
      {"the array form", R"([false, false, "loud"])", "\"loud\""},
  };
  for (const Case& c : cases) {
    const auto read = games::parse_settings(c.text);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_NE(read.error().find(c.quoted), std::string::npos) << c.name << ": " << read.error();
    for (const char* allowed : {"`silent`", "`critical`", "`balanced`", "`verbose`"}) {
      EXPECT_NE(read.error().find(allowed), std::string::npos) << c.name << ": " << read.error();
    }
  }
}

TEST(GamesSettingsFile, IsWrittenWholeWithEveryKeyInItsOrder) {
  TempFolder dir;
  ASSERT_TRUE(games::store(dir.path(), GamesSettings{}));
  EXPECT_EQ(read_text(dir.path() / "games.json"),
            "{\n  \"dota2Enabled\": false,\n  \"cs2Enabled\": false,\n  \"coachIntensity\": "
            "\"balanced\"\n}");
  const GamesSettings changed{true, false, CoachIntensity::Critical};
  ASSERT_EQ(games::store(dir.path(), changed), changed);
  EXPECT_EQ(games::load(dir.path()), changed);
  EXPECT_EQ(games_folder_names(dir.path()), std::vector<std::string>{"games.json"});
}

TEST(GamesSettingsFile, AMissingFileIsTheDefaultsAndADamagedOneIsPutAside) {
  TempFolder dir;
  EXPECT_EQ(games::load(dir.path()), GamesSettings{});
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing written for a missing file";

  write_text(dir.path() / "games.json", R"({"dota2Enabled": "yes"})");
  EXPECT_EQ(games::load(dir.path()), GamesSettings{});
  const std::vector<std::string> names = games_folder_names(dir.path());
  ASSERT_EQ(names.size(), 1U);
  EXPECT_TRUE(names[0].starts_with("games.json.") && names[0].ends_with(".damaged")) << names[0];
  EXPECT_EQ(read_text(dir.path() / names[0]), R"({"dota2Enabled": "yes"})");
  // The next store writes a fresh file beside the damaged one.
  ASSERT_TRUE(games::store(dir.path(), GamesSettings{true, true, CoachIntensity::Silent}));
  EXPECT_EQ(games::load(dir.path()), (GamesSettings{true, true, CoachIntensity::Silent}));
}

TEST(GamesSettingsFile, AStoreSweepsOnlyItsOwnLeftovers) {
  TempFolder dir;
  for (const char* name :
       {".games.json.1.tmp", ".games.json.2.tmp", ".games.jsonx.tmp", "games.json.tmp"}) {
    write_text(dir.path() / name, "left");
  }
  ASSERT_TRUE(games::store(dir.path(), GamesSettings{}));
  EXPECT_EQ(games_folder_names(dir.path()),
            (std::vector<std::string>{".games.jsonx.tmp", "games.json", "games.json.tmp"}));
}

TEST(GamesSettingsFile, AFailedStoreLeavesTheOldFile) {
  TempFolder dir;
  ASSERT_TRUE(games::store(dir.path(), GamesSettings{true, false, CoachIntensity::Verbose}));
  const std::string before = read_text(dir.path() / "games.json");
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const bool refused = !games::store(dir.path(), GamesSettings{}).has_value();
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  EXPECT_TRUE(refused);
  EXPECT_EQ(read_text(dir.path() / "games.json"), before);
}

TEST(GamesCueSink, RecordsEachCueWithItsOutcomeAndLatency) {
  using node_runtime::diag::LatencyBucket;
  struct Case {
    std::uint64_t created;
    std::uint64_t now;
    LatencyBucket bucket;
  };
  for (const Case& c : std::vector<Case>{{1000, 1000, LatencyBucket::Under1ms},
                                         {2000, 1000, LatencyBucket::Under1ms},
                                         {1000, 1004, LatencyBucket::Under5ms},
                                         {1000, 1005, LatencyBucket::Under25ms},
                                         {1000, 1099, LatencyBucket::Under100ms},
                                         {1000, 1100, LatencyBucket::Above100ms}}) {
    EXPECT_EQ(games_session::latency_bucket(c.created, c.now), c.bucket) << c.now - c.created;
  }

  TempFolder dir;
  auto clock = std::make_shared<games_testing::VirtualGameClock>();
  auto [lines, spoken] = node_runtime::make_channel<Announcement>(1);
  games_session::AnnouncementCueSink sink(lines, dir.path(), clock);
  kova::games::GameCue cue{.issued_at_ms = clock->now_ms(),
                           .kind = kova::games::GameCueKind::CriticalHealth};
  sink.submit(cue);  // delivered
  sink.submit(cue);  // the channel holds one line
  sink.cancel_session(cue.session_id);
  (void)spoken.try_recv();
  cue.kind = kova::games::GameCueKind::BombTimer;
  sink.submit(cue);  // after the stop: never offered
  EXPECT_FALSE(spoken.try_recv().has_value());
  EXPECT_EQ(
      games_testing::diag_lines(dir.path()),
      (std::vector<std::string>{
          R"({"event":"games.cue","cue":"dota_critical_health","outcome":"delivered","latency":"under_1ms"})",
          R"({"event":"games.cue","cue":"dota_critical_health","outcome":"queue_full","latency":"under_1ms"})",
          R"({"event":"games.cue","cue":"cs2_bomb_planted_timer","outcome":"cancelled","latency":"under_1ms"})"}));
}

}  // namespace games_settings_test
}  // namespace kova::node_host
