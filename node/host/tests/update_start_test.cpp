// What a scene host start does for updates and presence: the take-over
// marker step before the store opens, the rollback note at the update
// worker's start, and the presence job of "kova-scene-host".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/testkit/scoped_env.h"
#include "kova/wire/testing/first_run.h"

namespace update_start_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kova::node_host::JobResult;
using kova::node_host::SceneHost;
using kova::node_host::SceneJob;
using kova::node_host::testing::read_text;
using kova::node_host::testing::write_text;
namespace job_results = kova::node_host::job_results;
namespace scene_jobs = kova::node_host::scene_jobs;

// Counts overlapping matches, as the search resumes one character after each hit: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

class UpdateStart : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path())); }

  // Gives the started host, or nullopt when the start ended in any other alternative. The host is
  // moved out, so the caller owns it and ends it by letting it go out of scope.
  std::optional<SceneHost> start() {
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    if (host == nullptr) return std::nullopt;
    return std::move(*host);
  }

  // Declared first because `data_` is built from its path; in the reverse order of destruction the
  // folder also outlasts the environment settings.
  kova::node_host::testing::TempFolder dir_;
  kova::node_host::testing::ScopedDataDir data_{dir_.path()};
  kova::testkit::ScopedEnv takeover_{"KOVA_UPDATE_TAKEOVER", "1"};
};

TEST_F(UpdateStart, OnlyAPendingMarkerForThisVersionIsConfirmed) {
  const std::string pending =
      R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.3","toVersion":"0.2.4","attempts":0,"migrationsRan":false})";
  std::string long_marker = pending;
  // Trailing spaces keep the JSON valid and its fields unchanged, so only the length of 2049 bytes
  // can be the reason this marker is left alone.
  long_marker.append(2049 - long_marker.size(), ' ');
  struct Case {
    std::string name;
    std::string text;
    std::string after;
  };
  // Confirming turns migrationsRan to true and changes nothing else. The other three texts must
  // come back byte for byte; the two in array form would also show a mere rewrite, since a
  // confirmed marker is written as an object.
  const Case cases[] = {
      {"pending for 0.2.4", pending,
       R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.3","toVersion":"0.2.4","attempts":0,"migrationsRan":true})"},
      {"another version", R"([1,"pending","0.2.3","0.2.5",0,false])",
       R"([1,"pending","0.2.3","0.2.5",0,false])"},
      {"stuck", R"([1,"stuck","0.2.3","0.2.4",0,false])", R"([1,"stuck","0.2.3","0.2.4",0,false])"},
      {"2049 bytes", long_marker, long_marker},
  };
  fs::create_directories(dir_.path() / "update");
  for (const Case& c : cases) {
    write_text(dir_.path() / "update" / "takeover.json", c.text);
    {
      // The inner scope ends the host before the marker is read and before the next case starts
      // another one on the same folder.
      auto host = start();
      ASSERT_TRUE(host.has_value()) << c.name;
    }
    EXPECT_EQ(read_text(dir_.path() / "update" / "takeover.json"), c.after) << c.name;
  }
}

TEST_F(UpdateStart, TheMarkerIsConfirmedBeforeTheStoreOpens) {
  fs::create_directories(dir_.path() / "update");
  write_text(dir_.path() / "update" / "takeover.json", R"([1,"pending","0.2.3","0.2.4",0,false])");
  // A store that cannot be opened: the start fails after the marker step.
  fs::create_directories(dir_.path() / "kova.sqlite3" / "in-the-way");
  EXPECT_FALSE(start().has_value());
  // The start failed, yet the marker is already confirmed, which proves the order. The array form
  // is read as well and written back as an object with named fields.
  EXPECT_EQ(
      read_text(dir_.path() / "update" / "takeover.json"),
      R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.3","toVersion":"0.2.4","attempts":0,"migrationsRan":true})");
}

TEST_F(UpdateStart, ARollbackNoteIsReportedOnce) {
  write_text(dir_.path() / "rollback-note.json", R"({"schemaVersion":1,"failedVersion":"0.3.0"})");
  // The first round finds the note and reports it; the second starts again on the same folder and
  // must add nothing.
  for (int round = 0; round < 2; ++round) {
    auto host = start();
    ASSERT_TRUE(host.has_value());
    ASSERT_TRUE(host->updates().has_value());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The note is handled after start() has returned, so the first round polls for its removal for
    // up to 10 s. The second round has no note to wait for.
    while (round == 0 && fs::exists(dir_.path() / "rollback-note.json") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    // Leaves time for the event and the state to follow the removal, and in the second round for a
    // wrong second report to appear.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(dir_.path() / "rollback-note.json"));
    // The log is kept between the rounds, so a count of 1 in the second round means that start
    // reported nothing new.
    EXPECT_EQ(count_of(read_text(dir_.path() / "diag" / "events.jsonl"), "update.start_failed"),
              1u);
    if (round == 0) {
      EXPECT_EQ(host->updates()->state(),
                kova::node_host::UpdateState(kova::node_host::update_states::Failed{7}));
    }
  }
  // A note of another schema is left alone.
  write_text(dir_.path() / "rollback-note.json", R"({"schemaVersion":2,"failedVersion":"0.3.0"})");
  {
    auto host = start();
    ASSERT_TRUE(host.has_value());
    // Nothing is expected to happen, so there is no change to poll for and a fixed pause is used
    // instead.
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(fs::exists(dir_.path() / "rollback-note.json"));
  // Still the single report from the first round above.
  EXPECT_EQ(count_of(read_text(dir_.path() / "diag" / "events.jsonl"), "update.start_failed"), 1u);
}

TEST_F(UpdateStart, ThePresenceJobChangesTwoSettingsInTheFile) {
  auto host = start();
  ASSERT_TRUE(host.has_value());
  ASSERT_TRUE(host->presence() != nullptr);
  const kova::node_host::JobKey key{kova::contracts::Uuid::new_v4(),
                                    kova::contracts::Uuid::new_v4()};
  ASSERT_EQ(
      host->send_job(SceneJob{key, scene_jobs::PresenceToggle{scene_jobs::PresenceToggle::Switches{
                                       .shown = false, .calm = true}}}),
      kova::node_runtime::SendResult::Sent);
  std::optional<JobResult> result;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // try_recv does not wait, so the result is polled every 5 ms, and the deadline turns a lost job
  // into a failure instead of a hang.
  while (!result && std::chrono::steady_clock::now() < deadline) {
    result = host->results()->try_recv();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(result.has_value());
  // Two variants are opened in turn: the result must be that of a presence toggle, and its outcome
  // must be the shown snapshot. The ASSERTs guard the dereferences that follow.
  const auto* toggle = std::get_if<job_results::PresenceToggle>(&result->v);
  ASSERT_NE(toggle, nullptr);
  const auto* shown = std::get_if<job_results::PresenceShown>(&toggle->outcome);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->snapshot.enabled);
  // Compared byte for byte, layout included. `shown` = false became "enabled": false and `calm` =
  // true became "displayMode": "calm"; the other three keys were not part of the job.
  EXPECT_EQ(
      read_text(dir_.path() / "presence.json"),
      "{\n  \"enabled\": false,\n  \"displayMode\": \"calm\",\n  \"anchor\": \"top-center\",\n"
      "  \"clickThroughWhenIdle\": true,\n  \"ambientAnimationId\": \"idle_01_loop\"\n}");
}

}  // namespace update_start_test
